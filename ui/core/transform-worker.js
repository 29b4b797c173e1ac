// The transform worker: one run per worker, after which the page terminates it. Either one
// request, { source, options } in and one reply out — { result, preview } or { error } — or a
// record array in pieces (WorkspaceTransform.createPieceHandler: each piece answered by its
// results, the end by the preview), so no single copy holds the window. A module worker
// (new Worker(url, { type: 'module' })), so it shares the transform rules with the page.

import WorkspaceTransform from './workspace-transform.js';

function send(reply) {
  try {
    self.postMessage(reply);
  } catch (e) {
    // A result the structured copy cannot carry back; the page learns why instead of waiting.
    self.postMessage({ error: (e && e.message) || 'Transformation fehlgeschlagen' });
    return false;
  }
  return true;
}

self.onmessage = (event) => {
  const request = event.data;
  if (request && request.pieces === true) {
    const handler = WorkspaceTransform.createPieceHandler(request);
    if (handler.failure !== null) {
      self.onmessage = null;
      send(handler.failure);
      return;
    }
    self.onmessage = (next) => {
      const reply = handler.reply(next.data);
      if (reply === null) return; // after a failure the rest is ignored
      if (!send(reply) || reply.error !== undefined || reply.done === true) self.onmessage = null;
    };
    return;
  }
  self.onmessage = null; // one request per worker
  send(WorkspaceTransform.handleWorkerRequest(request));
};
