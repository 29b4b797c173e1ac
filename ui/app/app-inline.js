// The entry of the UI: every module is imported from here, the page globals are assigned, and
// the UI starts on this one path. Module scripts run after the document is parsed, so the
// elements are there.

import './page-globals.js';
import { applyPlatformLabels, initSettings, initUIEventListeners, initWindowStateTracking } from './shell.js';
import { initTreeView } from './tree.js';
import { initTreeAids } from './gutters.js';
import { initNavigationEvents } from './navigation.js';
import { initEditing } from './editing.js';
import { initDocumentViews } from './document.js';
import { initContextMenu } from './context-menu.js';
import { initBookmarks } from './bookmarks.js';
import { initSearch } from './search.js';
import { initJsonPath } from './jsonpath.js';
import { initExports } from './exports.js';
import { initDownloads } from './downloads.js';
import { initUpdates } from './updates.js';
import { initRestClient } from './rest-client.js';
import { initProfile } from './profile.js';
import { initWorkspace, initializeWorkspace } from './workspace.js';
import { initTableView } from './table.js';
import { initSavedViews } from './saved-views.js';
import { initInspect } from './inspect.js';
import { initRawView } from './raw-view.js';
import { initBulk } from './bulk.js';
import { initSmartDiff } from './smart-diff.js';

// The start-up file (or the saved tabs) is asked for at once: the host restores its grants
// before the window exists, and the open-file listener and the tree are wired just before.
// Nothing else the load needs waits on a timer (the language texts that follow after 100 ms
// are not read by it).
function startUI() {
  applyPlatformLabels();
  initSettings();
  // The views subscribe to the active session's events in the order they draw.
  initDocumentViews();
  initEditing();
  initTreeView();
  initTreeAids();
  initNavigationEvents();
  initContextMenu();
  initBookmarks();
  initSearch();
  initJsonPath();
  initExports();
  initDownloads();
  initTableView();
  initSavedViews();
  initInspect();
  initRawView();
  initBulk();
  initSmartDiff();
  initUIEventListeners();
  initWindowStateTracking();
  initRestClient();
  initProfile();
  initUpdates();
  // The tabs, the close request and the quit request, then the start-up decision.
  initWorkspace();
  initializeWorkspace().catch((e) => console.error('Arbeitsbereich:', e));
}

startUI();
