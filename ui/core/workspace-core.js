// WorkspaceCore — the one table of the workspace's data operations. Each feature keeps its
// rules in its own module; this table only puts them side by side.
// An ES module: the page and node import the same table.

import WorkspaceTransform from './workspace-transform.js';
import WorkspaceCompare from './workspace-compare.js';
import WorkspaceProfile from './workspace-profile.js';
import WorkspaceViews from './workspace-views.js';

const WorkspaceCore = Object.freeze({
  ...WorkspaceTransform,
  ...WorkspaceCompare,
  ...WorkspaceProfile,
  ...WorkspaceViews,
});

export default WorkspaceCore;
