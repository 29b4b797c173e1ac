import { pairError } from '../core/text-pair.js';

// lumoraBridge: the page's one door to the host. Commands answer a JSON
// value, an ArrayBuffer (raw bytes), or reject with the host's error: its
// one text, or, where the host gives it in German and English, an Error of
// the German text with both in `text`. Without the host (the document opened in a plain browser) every
// call rejects and `available` is false.
export const lumoraBridge = (() => {
  const host = globalThis.__lumoraHost;
  const listeners = new Map();

  // A `content` text this long travels beside the JSON, as UTF-8 in a file
  // descriptor: escaping it here and parsing it in the host cost far more
  // (1 MiB of text full of quotes and line ends: 39 ms as JSON, 8 ms beside
  // it); below, both routes cost the same. Bytes already encoded with
  // `encodeText` always go beside.
  const PAYLOAD_KEY = 'content';
  const PAYLOAD_MIN = 4096; // UTF-16 units

  // UTF-8 of a text in a buffer kept for the next call (a save's 10 MiB chunks
  // allocate once; it is let go 2 s after the last call). The answer is valid
  // until the next call. A lone surrogate has no UTF-8 form: it is refused
  // rather than written as U+FFFD.
  const encoder = new TextEncoder();
  let buffer = null;
  let bufferTimer = 0;

  function encodeText(text) {
    if (!text.isWellFormed()) throw new Error(`„${PAYLOAD_KEY}“ enthält ein einzelnes Surrogat`);
    // Mostly ASCII: a byte per unit and an eighth to spare; the rest grows once.
    const guess = text.length + (text.length >> 3);
    if (!buffer || buffer.length < guess) buffer = new Uint8Array(guess);
    let { read, written } = encoder.encodeInto(text, buffer);
    if (read < text.length) {
      // encodeInto stops between code points, so the rest encodes on its own.
      const larger = new Uint8Array(written + (text.length - read) * 3);
      larger.set(buffer.subarray(0, written));
      buffer = larger;
      written += encoder.encodeInto(text.slice(read), buffer.subarray(written)).written;
    }
    clearTimeout(bufferTimer);
    bufferTimer = setTimeout(() => { buffer = null; }, 2000);
    return buffer.subarray(0, written);
  }

  function call(command, args) {
    if (!host) return Promise.reject('Kein Host verfügbar');
    let text;
    let payload = null;
    try {
      const value = args ?? {};
      const content = typeof value === 'object' && !Array.isArray(value) ? value[PAYLOAD_KEY] : undefined;
      if (content instanceof Uint8Array) payload = content;
      else if (typeof content === 'string' && content.length >= PAYLOAD_MIN) payload = encodeText(content);
      text = JSON.stringify(payload === null ? value : { ...value, [PAYLOAD_KEY]: undefined });
    } catch (e) {
      return Promise.reject(`Ungültige Argumente für ${command}: ${e.message}`);
    }
    // The host copies the payload before send returns, so its buffer is free again at once.
    return new Promise((resolve, reject) => {
      const answer = (kind, value) => {
        if (kind === 'error') reject(value);
        else if (kind === 'error-pair') reject(hostError(value));
        else if (kind === 'json') resolve(JSON.parse(value));
        else resolve(value);
      };
      if (payload === null) host.send(String(command), text, answer);
      else host.send(String(command), text, answer, payload, PAYLOAD_KEY);
    });
  }

  // An error reply given in both languages ({"text": German, "en": English}).
  function hostError(value) {
    try {
      const { text, en } = JSON.parse(value);
      if (typeof text === 'string' && typeof en === 'string') return pairError(text, en);
    } catch {
      // shown as it came
    }
    return value;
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

  return {
    available: Boolean(host),
    invoke: call,
    encodeText,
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
