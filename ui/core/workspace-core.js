// WorkspaceCore — the one table of the workspace's data operations. Each feature keeps its
// rules in its own module; this table only puts them side by side.
// An ES module: the page and node import the same table.

import WorkspaceViews from './workspace-views.js';

const WorkspaceCore = Object.freeze({
  ...WorkspaceViews,
});

export default WorkspaceCore;
