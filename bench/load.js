// Loading a document to its first rendered rows, against the engine's floor measured in the
// same page and run: read_file_raw, TextDecoder and JSON.parse of the same file. The load
// adds the number check, the node count, the row metadata and the first render on top.
// Each load also reports the longest gap between two frames the window painted while it
// ran (target ≤ 100 ms) and when the first rows were on screen. Before each load the copy
// loaded before is closed; at 1 GB the load waits 15 s for the engine to have collected it
// (which holds the page for up to a few hundred ms), and that gap is reported apart.
//   800,000 records (about 170 MB)
//   1,200,000 records (about 250 MB)
//   with --gigabyte also 4,700,000 records (about 1 GB), against `jq .` of the same file
// Usage: xvfb-run -a -s "-screen 0 1600x1000x24" node bench/load.js [folder for generated inputs] [--gigabyte]
'use strict';
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { startApp } = require('../tests/e2e/harness');
const { records } = require('./inputs');

const gigabyte = process.argv.includes('--gigabyte');
const dir = process.argv[2] && !process.argv[2].startsWith('--') ? process.argv[2] : '/tmp/lumora-bench';
fs.mkdirSync(dir, { recursive: true });

const PAGE = `
  const [file, runs, withFloor, settleMs] = args;
  const median = (v) => v.slice().sort((a, b) => a - b)[v.length >> 1];
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const floor = [], load = [], first = [], gap = [], routes = [], closeGaps = [];
  for (let i = 0; i < runs; i++) {
    let t = performance.now();
    if (withFloor) {
      const bytes = await lumoraBridge.invoke('read_file_raw', { path: file });
      JSON.parse(new TextDecoder().decode(bytes));
      floor.push(performance.now() - t);
      await new Promise((r) => setTimeout(r, 200));
    }
    // An open path only activates its tab: each run loads the file into a fresh one. The
    // engine collects a closed document of a gigabyte seconds later, holding the page for a
    // while of its own: that gap is the close's, told apart from the load's.
    let closeGap = 0;
    {
      let watchingClose = true, lastClose = performance.now();
      const watchClose = () => {
        const now = performance.now();
        closeGap = Math.max(closeGap, now - lastClose);
        lastClose = now;
        if (watchingClose) requestAnimationFrame(watchClose);
      };
      requestAnimationFrame(watchClose);
      for (const e of [...documents]) await closeDocument(e.id);
      await new Promise((r) => setTimeout(r, settleMs));
      watchingClose = false;
    }
    closeGaps.push(closeGap);
    // Frames while loading: the longest gap, and the first frame with rows of the new document.
    let watching = true, last = performance.now(), longest = 0, firstRows = null;
    const watch = () => {
      const now = performance.now();
      longest = Math.max(longest, now - last);
      last = now;
      if (firstRows === null && state.fileName !== '' && document.querySelector('.tree-node')) firstRows = now - t;
      if (watching) requestAnimationFrame(watch);
    };
    requestAnimationFrame(watch);
    t = performance.now();
    if (!(await loadFileFromPath(file))) throw new Error('load failed');
    await frame();
    if (!document.querySelector('.tree-node')) throw new Error('no rows rendered');
    load.push(performance.now() - t);
    watching = false;
    first.push(firstRows === null ? performance.now() - t : firstRows);
    gap.push(longest);
    routes.push(ui.lastReadRoute);
    // The row metadata is measured in the background after the first rows; let it end.
    while (state.pendingMeasurement) await new Promise((r) => setTimeout(r, 50));
    await new Promise((r) => setTimeout(r, 200));
  }
  return { floor: withFloor ? median(floor) : null, load: median(load), first: median(first), gap: median(gap), routes,
    closeGap: median(closeGaps) };
`;

function jqSeconds(file) {
  const t = process.hrtime.bigint();
  execFileSync('sh', ['-c', `jq . "${file}" > /dev/null`], { stdio: 'inherit' });
  return Number(process.hrtime.bigint() - t) / 1e6;
}

(async () => {
  const report = [];
  const counts = gigabyte ? [800000, 1200000, 4700000] : [800000, 1200000];
  for (const count of counts) {
    const file = records(dir, count);
    const huge = count > 2000000;
    const app = await startApp({ args: [file] }); // the start-up file grants it
    try {
      await app.waitFor('return state.jsonData !== undefined && !ui.documentBusy && !state.pendingMeasurement', 600000);
      const runs = huge ? 1 : 3;
      report.push({ file, runs, ...(await app.run(PAGE, file, runs, !huge, huge ? 15000 : 500)), jq: huge ? jqSeconds(file) : null });
    } finally {
      await app.quit();
    }
  }
  for (const r of report) {
    const mb = (fs.statSync(r.file).size / 1e6).toFixed(0);
    console.log(`${path.basename(r.file)} (${mb} MB, route ${r.routes.join('/')}), medians of ${r.runs} runs in one page:`);
    if (r.floor !== null) console.log(`  floor: read_file_raw + TextDecoder + JSON.parse   ${r.floor.toFixed(0)} ms`);
    console.log(`  loadFileFromPath to first rendered rows          ${r.load.toFixed(0)} ms` +
      (r.floor !== null ? `   ratio ${(r.load / r.floor).toFixed(2)} (target ≤ 1.5)` : ''));
    console.log(`  first rows on screen after                       ${r.first.toFixed(0)} ms`);
    console.log(`  longest frame gap during the load                ${r.gap.toFixed(0)} ms (target ≤ 100)`);
    console.log(`  longest frame gap closing the previous copy      ${r.closeGap.toFixed(0)} ms (in the ${r.runs > 1 ? '0.5' : '15'} s before the load)`);
    if (r.jq !== null) console.log(`  jq . of the same file                            ${r.jq.toFixed(0)} ms   jq / load ${(r.jq / r.load).toFixed(2)} (target ≥ 8)`);
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
