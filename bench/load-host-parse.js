// Opening a file above 768 MiB end to end, through the host's compact parse,
// reported by parts: host parse, transfer, decode, UI parse, row metadata and
// the first render.
// Usage: xvfb-run -a -s "-screen 0 1600x1000x24" node bench/load-host-parse.js [folder for generated inputs]
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { startApp } = require('../tests/e2e/harness');
const { inputFolder, records } = require('./inputs');

const file = records(inputFolder(), 4700000);

const PAGE = `
  const [file] = args;
  const marks = {};
  const timed = (name, fn) => async (...a) => {
    const t = performance.now();
    try { return await fn(...a); } finally { marks[name] = performance.now() - t; marks[name + 'End'] = performance.now(); }
  };
  const invoke = lumoraBridge.invoke;
  lumoraBridge.invoke = (command, a) => timed(command, invoke)(command, a);
  // The loader's own decode and parse run inside the page's modules, out of reach; the same
  // two steps are timed here on the compact bytes the start-up load of this file left.
  const bytes = await invoke('get_compact_bytes');
  const decodeStart = performance.now();
  let text = new TextDecoder('utf-8').decode(bytes);
  marks.decode = performance.now() - decodeStart;
  const parseStart = performance.now();
  parseJSON(text);
  marks.parse = performance.now() - parseStart;
  text = null;
  // An open path only activates its tab: the measured load goes into a fresh one.
  for (const e of [...documents]) await closeDocument(e.id);
  const t0 = performance.now();
  if (!(await loadFileFromPath(file))) throw new Error('load failed');
  await new Promise((r) => requestAnimationFrame(() => r()));
  const total = performance.now() - t0;
  while (state.pendingMeasurement) await new Promise((r) => setTimeout(r, 50));
  marks.metadata = performance.now() - t0 - total;
  lumoraBridge.invoke = invoke;
  return {
    route: ui.lastReadRoute,
    hostParse: marks.parse_json_compact,
    transfer: marks.get_compact_bytes,
    decode: marks.decode,
    uiParse: marks.parse,
    metadata: marks.metadata,
    total,
  };
`;

(async () => {
  const app = await startApp({ args: [file] });
  try {
    await app.waitFor('return typeof loadFileFromPath === "function"');
    await app.invoke('get_startup_file', {});
    // Let the start-up load of the same file finish first, then measure a load of our own.
    await app.waitFor('return state.jsonData !== undefined && !ui.documentBusy && !state.pendingMeasurement', 600000);
    const r = await app.run(PAGE, file);
    const s = (ms) => (ms / 1000).toFixed(2).padStart(6) + ' s';
    console.log(`${path.basename(file)} (${(fs.statSync(file).size / 1e9).toFixed(2)} GB), route ${r.route}:`);
    console.log(`  host parse (parse_json_compact)   ${s(r.hostParse)}`);
    console.log(`  transfer (get_compact_bytes)      ${s(r.transfer)}`);
    console.log(`  decode                            ${s(r.decode)}`);
    console.log(`  UI parse (parseJSON)              ${s(r.uiParse)}`);
    console.log(`  row metadata (after the first rows)${s(r.metadata)}`);
    console.log(`  total to first rendered rows      ${s(r.total)}`);
  } finally {
    await app.quit();
  }
})();
