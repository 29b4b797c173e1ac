// Tree rendering in the real page:
//   800,000 pretty-printed records, fully expanded: renderVisibleItems at 200 random offsets,
//     script time and script plus style and layout (targets: median ≤ 4 ms, worst ≤ 16 ms);
//     expand all, one level step and collapse all, each one full render; the minimap redraw;
//   a 1,000,000-key object root: opens in expand-all mode with limit 1; its first screen;
//   a document nested 10,000 levels deep: loads, expands and renders its deepest rows;
//   a chain 100,000 levels deep: selecting its deepest row (breadcrumb and window, target:
//     within a 16 ms frame) against selecting its second row; in expand-all mode, a click
//     on a deep row, the arrow keys walking 40 rows up from the deepest row (scrolling as
//     they go) and a branch near the root closed and opened again with a deep row selected,
//     each against the same at the top rows, as the longest gap between painted frames
//     (target: at most 100 ms) and as the ratio deep / top.
// Usage: xvfb-run -a -s "-screen 0 1600x1000x24" node bench/render.js [folder for generated inputs]
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { openInApp } = require('./page');
const { nextFrame, watchFrames } = require('./measure');
const { inputFolder, generated, records: recordsOf } = require('./inputs');

const dir = inputFolder();
const records = recordsOf(dir);

const wide = path.join(dir, 'wide-object.json');
generated(wide, (out) => {
  const fd = fs.openSync(out, 'w');
  const parts = [];
  for (let i = 0; i < 1000000; i++) {
    parts.push(`"k${String((i * 7919) % 1000000).padStart(7, '0')}": ${i}`);
    if (parts.length === 50000) {
      fs.writeSync(fd, (i < 50000 ? '{' : ',') + parts.join(','));
      parts.length = 0;
    }
  }
  fs.writeSync(fd, '}');
  fs.closeSync(fd);
});

const deep = path.join(dir, 'deep.json');
generated(deep, (out) => fs.writeFileSync(out, '{"a":'.repeat(10000) + '1' + '}'.repeat(10000)));

const deeper = path.join(dir, 'deep-100k.json');
generated(deeper, (out) => fs.writeFileSync(out, '{"a":'.repeat(100000) + '1' + '}'.repeat(100000)));

// Page-side helpers: timing of a function, and the summary of a list of times.
const HELPERS = `
  const time = (fn) => { const t = performance.now(); fn(); return performance.now() - t; };
  const layout = () => document.getElementById('virtualList').getBoundingClientRect().height;
  const timed = (fn) => { const t = performance.now(); fn(); layout(); return performance.now() - t; };
  const stats = (v) => { const s = v.slice().sort((a, b) => a - b);
    return { median: s[s.length >> 1], worst: s[s.length - 1] }; };
  let seed = 12345;
  const rnd = () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648; };
  // The page clock ticks in whole milliseconds, so besides single renders (worst case) the
  // median is also taken over batches of 10 offsets each, as time per render.
  const offsets = (n) => {
    const script = [], full = [], batches = [];
    const jump = () => { state.scrollTop = Math.floor(rnd() * getMaxScrollTop()); };
    for (let i = 0; i < n; i++) {
      jump();
      script.push(time(renderVisibleItems));
      jump();
      full.push(timed(renderVisibleItems));
      if (i % 10 === 0) batches.push(time(() => { for (let k = 0; k < 10; k++) { jump(); renderVisibleItems(); layout(); } }) / 10);
    }
    return { script: stats(script), withLayout: stats(full), batched: stats(batches) };
  };
`;

const ms = (v) => `${v.toFixed(2)} ms`;
const pair = (s) => `median ${ms(s.median)}, worst ${ms(s.worst)}`;

async function benchRecords() {
  const app = await openInApp(records);
  try {
    const r = await app.run(`${HELPERS}
      const expand = timed(expandAll);
      const rows = getVisibleRowCount();
      const windows = offsets(200);
      toggleMinimap();
      const minimap = timed(() => { state.emit('view'); updateMinimap(); });
      toggleMinimap();
      collapseAll();
      const levelUp = timed(expandLevel);
      const levelRows = getVisibleRowCount();
      const levelDown = timed(collapseLevel);
      const collapse = timed(collapseAll);
      const again = timed(expandAll);
      return { rows, expand, windows, minimap, levelUp, levelRows, levelDown, collapse, again, maxDepth: state.maxDepth };`);
    console.log(`records: ${r.rows.toLocaleString('en')} rows fully expanded (maxDepth ${r.maxDepth})`);
    console.log(`  renderVisibleItems, 200 random offsets, script:      ${pair(r.windows.script)}`);
    console.log(`  renderVisibleItems, 200 random offsets, with layout: ${pair(r.windows.withLayout)}`);
    console.log(`  renderVisibleItems with layout, per render in batches of 10: ${pair(r.windows.batched)}`);
    console.log(`  minimap redraw (200 sampled rows) ${ms(r.minimap)}`);
    console.log(`  expand all ${ms(r.expand)} (again ${ms(r.again)}), level step up ${ms(r.levelUp)} ` +
      `(${r.levelRows.toLocaleString('en')} rows), level step down ${ms(r.levelDown)}, collapse all ${ms(r.collapse)}`);
  } finally {
    await app.quit();
  }
}

async function benchWide() {
  const app = await openInApp(wide);
  try {
    const r = await app.run(`${HELPERS}
      const mode = [state.expandAllMode, state.expandAllDepthLimit, getVisibleRowCount()];
      state.scrollTop = 0;
      const first = timed(() => renderTree());
      const windows = offsets(200);
      return { mode, first, windows };`);
    console.log(`wide object: expand-all mode ${r.mode[0]}, limit ${r.mode[1]}, ${r.mode[2].toLocaleString('en')} rows`);
    console.log(`  first screen (renderTree) ${ms(r.first)}; random offsets with layout: ${pair(r.windows.withLayout)}`);
  } finally {
    await app.quit();
  }
}

async function benchDeep() {
  const app = await openInApp(deep);
  try {
    const r = await app.run(`${HELPERS}
      const expand = timed(expandAll);
      const rows = getVisibleRowCount();
      state.scrollTop = getMaxScrollTop();
      const bottom = timed(renderVisibleItems);
      const last = document.querySelector('.virtual-item[data-path$=".a"]') !== null;
      const line = timed(() => goToLine(rows));
      return { rows, expand, bottom, last, line };`);
    console.log(`deep: ${r.rows.toLocaleString('en')} rows; expand all ${ms(r.expand)}; ` +
      `deepest window ${ms(r.bottom)} (rows drawn: ${r.last}); go to last line ${ms(r.line)}`);
  } finally {
    await app.quit();
  }
}

async function benchDeepSelection() {
  const app = await openInApp(deeper);
  try {
    const r = await app.run(`${HELPERS}
      expandAll();
      const rows = getVisibleRowCount();
      goToLine(rows);
      await new Promise((done) => setTimeout(done, 200));
      // Alternating, so each selection moves the marks of the whole window; script alone and
      // with style and layout.
      const deepest = [], shallow = [], deepestLaid = [], shallowLaid = [];
      for (let i = 0; i < 20; i++) {
        deepest.push(time(() => selectRow(rows - 1)));
        shallow.push(time(() => selectRow(1)));
        deepestLaid.push(timed(() => selectRow(rows - 1)));
        shallowLaid.push(timed(() => selectRow(1)));
      }
      return { rows, deepest: stats(deepest), shallow: stats(shallow), deepestLaid: stats(deepestLaid),
        shallowLaid: stats(shallowLaid) };`);
    const ratio = (a, b) => (a.median / Math.max(b.median, 0.1)).toFixed(1);
    const g = await app.run(`${nextFrame}
      ${watchFrames}
      const rows = getVisibleRowCount();
      const list = document.getElementById('virtualList');
      const key = (k) => list.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
      const rowEl = (p) => document.querySelector('.virtual-item[data-path="' + CSS.escape(p) + '"] .key');
      // The longest gap between painted frames while the steps run, one per frame.
      const gaps = async (steps) => {
        await nextFrame();
        const watch = watchFrames();
        for (const step of steps) {
          step();
          await nextFrame();
        }
        return watch.stop().worst;
      };
      const repeat = (n, fn) => Array.from({ length: n }, () => fn);
      const at = (line) => async () => { goToLine(line); await new Promise((done) => setTimeout(done, 200)); };
      const out = {};
      // Arrow keys: 40 rows up from the deepest row, 40 down from the second.
      await at(rows)();
      out.keysDeep = await gaps(repeat(40, () => key('ArrowUp')));
      const deepAfterKeys = state.selectedPath.length;
      await at(2)();
      out.keysTop = await gaps(repeat(40, () => key('ArrowDown')));
      // Clicks on rows of the window: deep rows, then top rows. The tree has the focus before,
      // so its focus ring (one repaint of the window) is not counted as a selection.
      await at(rows)();
      list.focus();
      const deepPaths = [...document.querySelectorAll('.virtual-item')].map((el) => el.dataset.path).slice(-20);
      out.clickDeep = await gaps(deepPaths.map((p) => () => rowEl(p).click()));
      await at(2)();
      list.focus();
      const topPaths = [...document.querySelectorAll('.virtual-item')].map((el) => el.dataset.path).slice(1, 21);
      out.clickTop = await gaps(topPaths.map((p) => () => rowEl(p).click()));
      // A branch near the root closed and opened again: the deep selection's row is found
      // again each time.
      await at(rows)();
      const selectedDeep = state.selectedPath;
      out.toggleDeep = await gaps(repeat(10, () => toggle('root.a.a')));
      const keptDeep = state.selectedPath === selectedDeep && state.selectedIndex === rows - 1;
      await at(2)();
      out.toggleTop = await gaps(repeat(10, () => toggle('root.a.a')));
      return { ...out, deepAfterKeys, keptDeep };`);
    const gap = (a, b) => `deep ${ms(a)}, top ${ms(b)}, ratio ${(a / Math.max(b, 0.1)).toFixed(1)}`;
    console.log(`deep 100k: ${r.rows.toLocaleString('en')} rows, window at the deepest rows`);
    console.log(`  select the deepest row, script ${pair(r.deepest)}; the second row ${pair(r.shallow)}; ` +
      `ratio ${ratio(r.deepest, r.shallow)}`);
    console.log(`  with style and layout: deepest ${pair(r.deepestLaid)}; second ${pair(r.shallowLaid)}; ` +
      `ratio ${ratio(r.deepestLaid, r.shallowLaid)}`);
    console.log('  longest frame gap (target ≤ 100 ms):');
    console.log(`    40 arrow keys, scrolling:      ${gap(g.keysDeep, g.keysTop)} (path ${g.deepAfterKeys.toLocaleString('en')} characters)`);
    console.log(`    20 clicks on rows:             ${gap(g.clickDeep, g.clickTop)}`);
    console.log(`    a branch above closed, opened: ${gap(g.toggleDeep, g.toggleTop)} (deep selection kept: ${g.keptDeep})`);
  } finally {
    await app.quit();
  }
}

(async () => {
  const only = process.env.LUMORA_BENCH_ONLY; // e.g. "deepSelection" to run one part
  const parts = { records: benchRecords, wide: benchWide, deep: benchDeep, deepSelection: benchDeepSelection };
  for (const [name, run] of Object.entries(parts)) if (!only || only === name) await run();
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
