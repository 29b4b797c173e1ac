// The transform worker: one request per worker, { source, options } in, one reply out —
// { result, preview } or { error } — after which the page terminates it. A module worker
// (new Worker(url, { type: 'module' })), so it shares the transform rules with the page.

import WorkspaceTransform from './workspace-transform.js';

self.onmessage = (event) => {
  self.onmessage = null; // one request per worker
  let reply = WorkspaceTransform.handleWorkerRequest(event.data);
  try {
    self.postMessage(reply);
  } catch (e) {
    // A result the structured copy cannot carry back; the page learns why instead of waiting.
    reply = { error: (e && e.message) || 'Transformation fehlgeschlagen' };
    self.postMessage(reply);
  }
};
