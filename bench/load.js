// Loading a document to its first rendered rows, against the engine's floor measured in the
// same page and run: read_file_raw, TextDecoder and JSON.parse of the same file. The load
// adds the number check, the node count, the row metadata and the first render on top.
//   800,000 records (about 170 MB): read route B
//   1,200,000 records (about 250 MB): read route A, 64 MiB chunks
// Usage: xvfb-run -a -s "-screen 0 1600x1000x24" node bench/load.js [folder for generated inputs]
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { startApp } = require('../tests/e2e/harness');
const { inputFolder, records } = require('./inputs');

const dir = inputFolder();

const PAGE = `
  const [file, runs] = args;
  const median = (v) => v.slice().sort((a, b) => a - b)[v.length >> 1];
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const floor = [], load = [], routes = [];
  for (let i = 0; i < runs; i++) {
    let t = performance.now();
    const bytes = await lumoraBridge.invoke('read_file_raw', { path: file });
    JSON.parse(new TextDecoder().decode(bytes));
    floor.push(performance.now() - t);
    await new Promise((r) => setTimeout(r, 200));
    // An open path only activates its tab: each run loads the file into a fresh one.
    for (const e of [...documents]) await closeDocument(e.id);
    t = performance.now();
    if (!(await loadFileFromPath(file))) throw new Error('load failed');
    await frame();
    if (!document.querySelector('.tree-node')) throw new Error('no rows rendered');
    load.push(performance.now() - t);
    routes.push(ui.lastReadRoute);
    // The row metadata is measured in the background after the first rows; let it end.
    while (state.pendingMeasurement) await new Promise((r) => setTimeout(r, 50));
    await new Promise((r) => setTimeout(r, 200));
  }
  return { floor: median(floor), load: median(load), routes };
`;

(async () => {
  const report = [];
  for (const count of [800000, 1200000]) {
    const file = records(dir, count);
    const app = await startApp({ args: [file] }); // the start-up file grants it
    try {
      await app.waitFor('return state.jsonData !== undefined && !ui.documentBusy && !state.pendingMeasurement', 120000);
      report.push({ file, ...(await app.run(PAGE, file, 3)) });
    } finally {
      await app.quit();
    }
  }
  for (const r of report) {
    const mb = (fs.statSync(r.file).size / 1e6).toFixed(0);
    console.log(`${path.basename(r.file)} (${mb} MB, route ${r.routes.join('/')}), medians of 3 runs in one page:`);
    console.log(`  floor: read_file_raw + TextDecoder + JSON.parse   ${r.floor.toFixed(0)} ms`);
    console.log(`  loadFileFromPath to first rendered rows          ${r.load.toFixed(0)} ms   ratio ${(r.load / r.floor).toFixed(2)}`);
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
