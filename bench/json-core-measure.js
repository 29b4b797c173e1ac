// measureParse(text, JsonCore, runs): times JSON.parse and JsonCore.parseDocument on the
// same text (`runs` alternating rounds, default 5) and returns their medians in
// milliseconds and the ratio parseDocumentMs / jsonParseMs. A plain script without host
// APIs: Node gets it from require(), a web page from globalThis.measureParse after a
// <script> tag, for example in the UI's web view:
//   const text = await (await fetch(url)).text();
//   measureParse(text, JsonCore, 5)  // -> { jsonParseMs, parseDocumentMs, ratio }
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
    const t0 = now();
    parse(text);
    return now() - t0;
  }

  // performance.now in pages, workers and Node; a bare engine may only have Date.
  const now = typeof performance === 'object' && performance !== null && typeof performance.now === 'function'
    ? () => performance.now()
    : () => Date.now();

  function measureParse(text, JsonCore, runs) {
    const count = Math.max(1, runs || 5);
    const jsonParse = (t) => JSON.parse(t);
    const parseDocument = (t) => JsonCore.parseDocument(t);
    const jsonMs = [];
    const coreMs = [];
    for (let run = 0; run < count; run++) {
      const order = run % 2 === 0 ? [jsonParse, parseDocument] : [parseDocument, jsonParse];
      for (const parse of order) {
        (parse === jsonParse ? jsonMs : coreMs).push(timeOnce(parse, text));
      }
    }
    const jsonParseMs = median(jsonMs);
    const parseDocumentMs = median(coreMs);
    return { jsonParseMs, parseDocumentMs, ratio: parseDocumentMs / jsonParseMs };
  }

  if (typeof module === 'object' && module !== null && module.exports) module.exports = { measureParse };
  global.measureParse = measureParse;
})(typeof globalThis !== 'undefined' ? globalThis : this);
