// Main UI script. Until the workspace decides about unsaved work, a close
// request simply ends the application.
(() => {
  'use strict';
  const bridge = globalThis.lumoraBridge;
  if (!bridge.available) return;
  bridge.window.onCloseRequested(() => lumoraBridge.invoke('exit_application'));
  bridge.listen('request-app-exit', () => lumoraBridge.invoke('exit_application'));
})();
