// Start-up wiring. Until the workspace decides about unsaved work, a close request simply
// ends the application.
'use strict';

applyPlatformLabels();

// The start-up file is asked for at once: the host restores its grants before the window
// exists, and the open-file listener and the tree are wired just before. Nothing else the
// load needs waits on a timer (the language texts that follow after 100 ms are not read by it).
function startUI() {
  initSettings();
  initMinimapEvents();
  initUIEventListeners();
  initWindowStateTracking();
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

if (lumoraBridge.available) {
  const exit = () => lumoraBridge.invoke('exit_application');
  lumoraBridge.window.onCloseRequested(exit);
  lumoraBridge.listen('request-app-exit', exit);
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', startUI);
else startUI();
