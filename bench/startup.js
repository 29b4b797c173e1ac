// Start-up with a file: from the start of the process to the first rendered rows, against the
// same file's load inside a page that started without one (loadFileFromPath to its first
// rows, the first load of that fresh page, as at start-up) in the same run. The difference is
// what start-up adds: WebKit's own start and anything the UI waits for.
//   800,000 records (about 170 MB): read route B
//   4,700,000 records (about 1 GB): the host-side parse
// The process start is read from /proc (10 ms ticks); the first rows are seen by polling the
// page, a few milliseconds late at most.
// Usage: xvfb-run -a -s "-screen 0 1600x1000x24" node bench/startup.js [folder for generated inputs]
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { startApp, makeHome } = require('../tests/e2e/harness');
const { grantFiles } = require('../tests/e2e/ui-helpers');
const { inputFolder, records } = require('./inputs');
const { processStart } = require('./measure');

const IN_PAGE = `
  const [file] = args;
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  await new Promise((r) => setTimeout(r, 500));
  const t = performance.now();
  if (!(await loadFileFromPath(file))) throw new Error('load failed');
  await frame();
  if (!document.querySelector('.tree-node')) throw new Error('no rows rendered');
  return { load: performance.now() - t, route: ui.lastReadRoute };
`;

async function measure(file) {
  const app = await startApp({ args: [file] });
  try {
    const pid = app.pid();
    if (pid === null) throw new Error('app process not found');
    const started = processStart(pid);
    // Polled as fast as the driver answers; the page answers once its work of the moment ends.
    const seen = await app.waitFor(`return document.querySelector('.tree-node') && state.fileName !== '' &&
      { at: performance.timeOrigin + performance.now(), origin: performance.timeOrigin,
        scripts: performance.getEntriesByType('navigation')[0].domContentLoadedEventStart,
        load: parseFloat(document.getElementById('loadTime').textContent.replace(/[^0-9.]/g, '')) * 1000 }`,
    10 * 60 * 1000);
    return { startup: seen.at - started, webkit: seen.origin - started, scripts: seen.scripts, ownLoad: seen.load };
  } finally {
    await app.quit();
  }
}

async function measureInPage(file) {
  const home = makeHome();
  grantFiles(home, [file]);
  const app = await startApp({ home });
  try {
    return await app.run(IN_PAGE, file);
  } finally {
    await app.quit();
  }
}

(async () => {
  const dir = inputFolder();
  const s = (ms) => `${(ms / 1000).toFixed(2)} s`;
  const median = (v) => v.slice().sort((a, b) => a - b)[v.length >> 1];
  // Runs per file, medians reported: the machines are shared and the start-up time moves.
  for (const [count, runs] of [[800000, 3], [4700000, 1]]) {
    const file = records(dir, count);
    const all = [];
    for (let i = 0; i < runs; i++) all.push({ ...(await measure(file)), ...(await measureInPage(file)) });
    const r = Object.fromEntries(Object.keys(all[0]).map((k) =>
      [k, typeof all[0][k] === 'number' ? median(all.map((x) => x[k])) : all[0][k]]));
    const mb = (fs.statSync(file).size / 1e6).toFixed(0);
    console.log(`${path.basename(file)} (${mb} MB, route ${r.route}), ${runs === 1 ? 'one run' : `medians of ${runs} runs`}:`);
    console.log(`  process start to first rows          ${s(r.startup)}`);
    console.log(`    of which process start to the page ${s(r.webkit)}, page to its scripts ${s(r.scripts)}, ` +
      `the load as its status bar reports it ${s(r.ownLoad)}`);
    console.log(`  in-page load to first rows (a fresh page) ${s(r.load)}`);
    console.log(`  ratio start-up / in-page load        ${(r.startup / r.load).toFixed(2)}; ` +
      `start-up minus in-page load ${s(r.startup - r.load)}`);
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
