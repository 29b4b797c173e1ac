// lumoraBridge: the page's one door to the host. Commands answer a JSON
// value, an ArrayBuffer (raw bytes), or reject with the host's one error
// text. Without the host (the document opened in a plain browser) every
// call rejects and `available` is false.
(() => {
  'use strict';
  const host = globalThis.__lumoraHost;
  const listeners = new Map();

  function call(command, args) {
    if (!host) return Promise.reject('Kein Host verfügbar');
    let text;
    try {
      text = JSON.stringify(args ?? {});
    } catch (e) {
      return Promise.reject(`Ungültige Argumente für ${command}: ${e.message}`);
    }
    return new Promise((resolve, reject) => {
      host.send(String(command), text, (kind, value) => {
        if (kind === 'error') reject(value);
        else if (kind === 'json') resolve(JSON.parse(value));
        else resolve(value);
      });
    });
  }

  function emit(event, payload) {
    for (const handler of [...(listeners.get(event) || [])]) {
      try {
        handler({ event, payload });
      } catch (e) {
        console.error(`Handler für ${event}:`, e);
      }
    }
  }

  // Returns a function that removes the handler again.
  function listen(event, handler) {
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event).add(handler);
    return () => listeners.get(event).delete(handler);
  }

  let facts = { width: innerWidth, height: innerHeight, x: 0, y: 0, scaleFactor: devicePixelRatio || 1 };

  if (host) {
    host.onEvent = (event, payloadText) => {
      let payload = null;
      try {
        payload = JSON.parse(payloadText);
      } catch {
        return;
      }
      if (event === 'window:configure') facts = payload;
      emit(event, payload);
    };
    call('shell:window_facts').then((f) => { if (f) facts = f; }, () => {});
  }

  globalThis.lumoraBridge = {
    available: Boolean(host),
    invoke: call,
    listen,
    dialog: {
      // options: { multiple, title, filters: [{ name, extensions }] }; answers a
      // path, a list of paths (multiple), or null when cancelled.
      open: (options = {}) => call('shell:open_dialog', options),
    },
    window: {
      innerSize: () => ({ width: innerWidth, height: innerHeight }),
      outerPosition: () => ({ x: facts.x, y: facts.y }),
      scaleFactor: () => facts.scaleFactor || devicePixelRatio || 1,
      // The handlers receive { width, height, x, y, scaleFactor }.
      onResized: (handler) => listen('window:configure', ({ payload }) => handler(payload)),
      onMoved: (handler) => listen('window:configure', ({ payload }) => handler(payload)),
      onCloseRequested: (handler) => listen('window:close-requested', () => handler()),
    },
  };
})();
