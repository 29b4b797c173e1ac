// Start-up wiring. Until the workspace decides about unsaved work, a close request simply
// ends the application.
'use strict';

const STARTUP_FILE_DELAY = 1400; // ms after the scripts load: the host has settled its grants

applyPlatformLabels();

function startUI() {
  initSettings();
  initMinimapEvents();
  initUIEventListeners();
  initWindowStateTracking();
  setTimeout(openStartupFile, STARTUP_FILE_DELAY);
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
