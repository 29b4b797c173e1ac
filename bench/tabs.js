// Tabs of large documents in the real app.
// 1. Switching between two tabs of the 800,000-record document (about 170 MB each, two paths
//    to the same bytes): 20 switches, each from activateDocument to its resolution and on to
//    the next painted frame, against a frame painted without a switch in the same page.
//    Target: a switch ≤ 16 ms plus one window render; the web process grows ≤ 5 MB per switch.
// 2. Start-up with five restored tabs of that size: from the process start to the active
//    tab's first rows, against the same file opened as the start-up argument (the single-file
//    load) in the same run. Target ≤ 1.2 ×; the four others are not loaded until shown.
// Usage: xvfb-run -a -s "-screen 0 1600x1000x24" node bench/tabs.js [folder for generated inputs]
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { startApp, makeHome, sleep } = require('../tests/e2e/harness');
const { grantFiles } = require('../tests/e2e/ui-helpers');
const { inputFolder, records } = require('./inputs');
const { processStart, webProcessRss } = require('./measure');

// Other names for the same bytes, so each tab has a path of its own at no disk cost.
function aliases(file, count) {
  const dir = path.join(path.dirname(file), 'tabs');
  fs.mkdirSync(dir, { recursive: true });
  return Array.from({ length: count }, (_, i) => {
    const alias = path.join(dir, `tab-${i + 1}.json`);
    if (!fs.existsSync(alias)) fs.linkSync(file, alias);
    return alias;
  });
}

// Before each memory reading the page is left idle for a while, allocating nothing itself.
// With over a gigabyte of live documents the collector lets garbage pile up to a few hundred
// megabytes before it runs, so junk allocated here "to make it run" (200 × 20,000 objects)
// stayed in the heap and showed as 150 MB of growth per reading, whatever the switches did;
// the control round below shows what the procedure itself adds. Garbage the switches leave
// uncollected still counts as their growth.
const SETTLE = `for (let i = 0; i < 100; i++) await new Promise((r) => setTimeout(r, 10));`;

const SWITCHES = `
  const [count, switching = true] = args;
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const settle = async () => { while (ui.documentBusy || state.pendingMeasurement) await new Promise((r) => setTimeout(r, 20)); };
  await settle();
  const render = [], call = [], painted = [];
  for (let i = 0; i < count; i++) {
    // The baseline: one window render of the same tree area, a screenful scrolled.
    await frame();
    let t = performance.now();
    scrollTreeTo(state.scrollTop + (i % 2 === 0 ? 1 : -1) * state.containerHeight);
    await frame();
    render.push(performance.now() - t);
    if (!switching) {
      await frame();
      continue;
    }
    const target = documents[i % 2 === 0 ? 0 : 1];
    const held = target.state;
    t = performance.now();
    if (!(await activateDocument(target.id)) || state !== held) throw new Error('switch failed');
    call.push(performance.now() - t);
    await frame();
    painted.push(performance.now() - t);
    if (!document.querySelector('.tree-node')) throw new Error('no rows');
    await settle();
  }
  return { render, call, painted };
`;

async function switching(files) {
  const home = makeHome();
  grantFiles(home, files);
  const app = await startApp({ home });
  try {
    // Both open, the second with everything expanded, so each switch swaps real views.
    await app.run(`for (const f of args) if (!(await loadFileFromPath(f))) throw new Error('load failed');
      while (state.pendingMeasurement) await new Promise((r) => setTimeout(r, 50));
      expandAll(); return 1`, ...files);
    await app.run(SWITCHES, 4); // warm
    await app.run(SETTLE);
    await sleep(2000);
    // The control: the same 20 rounds (frames, window renders, settling) without a switch.
    const idle = webProcessRss(app.pid());
    await app.run(SWITCHES, 20, false);
    await app.run(SETTLE);
    await sleep(2000);
    const before = webProcessRss(app.pid());
    const r = await app.run(SWITCHES, 20);
    await app.run(SETTLE);
    await sleep(2000);
    const after = webProcessRss(app.pid());
    // Forty more: memory the engine keeps once (tiles, caches) shows in the first twenty only.
    await app.run(SWITCHES, 40);
    await app.run(SETTLE);
    await sleep(2000);
    const later = webProcessRss(app.pid());
    return { ...r, idle, before, after, later };
  } finally {
    await app.quit();
  }
}

// Process start to the first rows of `expect` with nothing else loading.
async function firstRows(app, expect) {
  const started = processStart(app.pid());
  const seen = await app.waitFor(`return document.querySelector('.tree-node') && state.currentFilePath === ${JSON.stringify(expect)} &&
    { at: performance.timeOrigin + performance.now(), loaded: documents.filter((e) => e.state).length, tabs: documents.length }`,
  10 * 60 * 1000);
  return { ms: seen.at - started, loaded: seen.loaded, tabs: seen.tabs };
}

async function startup(files) {
  // The single-file load: the first file as the start-up argument.
  const single = await startApp({ args: [files[0]] });
  let alone;
  try {
    alone = await firstRows(single, files[0]);
  } finally {
    await single.quit();
  }
  // The stored workspace of five tabs, the first active, as the app writes it (loading all
  // five first would only add minutes); the app's own persistence is held off meanwhile. The
  // stored views are those of a freshly opened document, so both starts draw the same rows.
  const home = makeHome();
  grantFiles(home, files);
  let app = await startApp({ home });
  try {
    await app.exec(`workspace.workspaceRestoring = true;
      writePreference('lumora-workspace', WorkspaceModel.workspaceRecord(
        arguments[0].map((path, i) => ({ id: i + 1, path, view: { expanded: ['root'] } })), null));
      return 1`, files);
  } finally {
    await app.quit();
  }
  app = await startApp({ home });
  try {
    const restored = await firstRows(app, files[0]);
    await sleep(3000); // the others stay unloaded while nothing shows them
    const later = await app.exec('return documents.filter((e) => e.state).length');
    const shown = await app.run(`const t = performance.now();
      if (!(await activateDocument(documents[1].id))) throw new Error('lazy load failed');
      return performance.now() - t;`);
    return { alone, restored, later, shown };
  } finally {
    await app.quit();
  }
}

(async () => {
  const file = records(inputFolder());
  const files = aliases(file, 5);
  const mb = (fs.statSync(file).size / 1e6).toFixed(0);
  const median = (v) => v.slice().sort((a, b) => a - b)[v.length >> 1];
  const ms = (v) => `${v.toFixed(1)} ms`;

  const s = await switching(files.slice(0, 2));
  const frame = median(s.render);
  console.log(`tab switch between two documents of ${mb} MB (one fully expanded), 20 switches:`);
  console.log(`  one window render (a screenful scrolled)   median ${ms(frame)}`);
  console.log(`  activateDocument resolved                  median ${ms(median(s.call))}   max ${ms(Math.max(...s.call))}`);
  console.log(`  switch to its painted frame                median ${ms(median(s.painted))}   max ${ms(Math.max(...s.painted))}` +
    `   ratio to (16 ms + one render) ${(median(s.painted) / (16 + frame)).toFixed(2)} (target ≤ 1)`);
  const mib = (n) => `${(n / 1048576).toFixed(0)} MiB`;
  const per = (a, b, n) => `${((b - a) / n / 1048576).toFixed(2)} MiB per switch`;
  console.log(`  web process RSS ${mib(s.before)} → ${mib(s.after)} after 20 (${per(s.before, s.after, 20)}, target ≤ 5)` +
    ` → ${mib(s.later)} after 40 more (${per(s.after, s.later, 40)})`);
  console.log(`  control, the same 20 rounds without a switch: ${mib(s.idle)} → ${mib(s.before)} (${per(s.idle, s.before, 20).replace('switch', 'round')})`);

  const u = await startup(files);
  console.log(`start-up to the active tab's first rows (${mb} MB):`);
  console.log(`  the file as start-up argument   ${ms(u.alone.ms)}`);
  console.log(`  five restored tabs              ${ms(u.restored.ms)}   ratio ${(u.restored.ms / u.alone.ms).toFixed(2)} (target ≤ 1.2)`);
  console.log(`  tabs loaded at first rows: ${u.restored.loaded} of ${u.restored.tabs}; 3 s later: ${u.later};` +
    ` the second tab loads when shown in ${ms(u.shown)}`);
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
