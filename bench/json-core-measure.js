// measureParse(text, JsonCore, runs): times JSON.parse and JsonCore.parseDocument on the
// same text and returns the medians and their ratio. Plain script without host APIs, so the
// same function runs under Node (require) and inside the UI's web page (globalThis).
(function (global) {
  'use strict';

  function median(values) {
    const sorted = values.slice().sort((a, b) => a - b);
    const mid = sorted.length >> 1;
    return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
  }

  // Each parse leaves a large heap behind; a collector that runs inside the next timing
  // would charge it to whichever parse comes next. So the order alternates from run to
  // run, and an exposed gc() (node --expose-gc) clears the heap before every timing.
  function timeOnce(parse, text) {
    if (typeof global.gc === 'function') global.gc();
    const t0 = performance.now();
    const result = parse(text);
    const ms = performance.now() - t0;
    return { ms, result };
  }

  function measureParse(text, JsonCore, runs) {
    const count = Math.max(1, runs || 5);
    const jsonParse = (t) => JSON.parse(t);
    const parseDocument = (t) => JsonCore.parseDocument(t);
    const jsonMs = [];
    const coreMs = [];
    let keep = null;
    for (let run = 0; run < count; run++) {
      const order = run % 2 === 0 ? [jsonParse, parseDocument] : [parseDocument, jsonParse];
      for (const parse of order) {
        const { ms, result } = timeOnce(parse, text);
        (parse === jsonParse ? jsonMs : coreMs).push(ms);
        keep = result; // hold the result so no engine can drop the work
      }
      keep = null;
    }
    const jsonParseMs = median(jsonMs);
    const parseDocumentMs = median(coreMs);
    return { jsonParseMs, parseDocumentMs, ratio: parseDocumentMs / jsonParseMs };
  }

  if (typeof module === 'object' && module !== null && module.exports) module.exports = { measureParse };
  global.measureParse = measureParse;
})(typeof globalThis !== 'undefined' ? globalThis : this);
