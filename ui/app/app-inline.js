// The entry of the UI: every module is imported from here, the page globals are assigned, and
// the UI starts on this one path. Module scripts run after the document is parsed, so the
// elements are there. Until the workspace decides about unsaved work, a close request simply
// ends the application.

import { lumoraBridge } from './bridge.js';
import './page-globals.js';
import { applyPlatformLabels, initSettings, initUIEventListeners, initWindowStateTracking } from './shell.js';
import { initTreeView } from './tree.js';
import { initTreeAids } from './gutters.js';
import { initNavigationEvents } from './navigation.js';
import { initEditing } from './editing.js';
import { initDocumentViews, loadFileFromPath } from './document.js';
import { initContextMenu } from './context-menu.js';
import { initBookmarks } from './bookmarks.js';
import { initSearch } from './search.js';
import { initJsonPath } from './jsonpath.js';
import { initExports } from './exports.js';
import { initDownloads } from './downloads.js';
import { initTransform } from './transform.js';
import { initPipeline } from './pipeline.js';

// The start-up file is asked for at once: the host restores its grants before the window
// exists, and the open-file listener and the tree are wired just before. Nothing else the
// load needs waits on a timer (the language texts that follow after 100 ms are not read by it).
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
  initTransform();
  initPipeline();
  initUIEventListeners();
  initWindowStateTracking();
  if (lumoraBridge.available) {
    const exit = () => lumoraBridge.invoke('exit_application');
    lumoraBridge.window.onCloseRequested(exit);
    lumoraBridge.listen('request-app-exit', exit);
  }
  openStartupFile();
}

async function openStartupFile() {
  if (!lumoraBridge.available) return;
  try {
    const path = await lumoraBridge.invoke('get_startup_file');
    if (typeof path === 'string' && path !== '') await loadFileFromPath(path);
  } catch (e) {
    console.warn('get_startup_file:', e);
  }
}

startUI();
