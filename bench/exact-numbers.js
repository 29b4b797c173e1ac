// Documents with numbers a double cannot hold, in the real page:
//   about 160 MB of records, each with an 18-digit id: load to first rendered rows against
//     JSON.parse of the same text in the same page (target: within 3 x), then, fully
//     expanded, renderVisibleItems at 100 random offsets (targets: median 4 ms, worst 16 ms)
//     and 30 commits of a new id in the inline editor (target: commit to drawn rows 16 ms);
//   the 800,000 records without such numbers, loaded in the same page, for comparison (the
//     load benchmark, bench/load.js, is the before/after measure of that route).
// Usage: xvfb-run -a -s "-screen 0 1600x1000x24" node bench/exact-numbers.js [folder for generated inputs]
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { startApp, makeHome } = require('../tests/e2e/harness');
const { grantFiles } = require('../tests/e2e/ui-helpers');
const { inputFolder, records, recordsWithLongIds } = require('./inputs');

const dir = inputFolder();
const plain = records(dir);
const ids = recordsWithLongIds(dir);

const LOAD = `
  const [file, runs] = args;
  const median = (v) => v.slice().sort((a, b) => a - b)[v.length >> 1];
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const settle = async () => {
    while (state.pendingMeasurement) await new Promise((r) => setTimeout(r, 50));
    await new Promise((r) => setTimeout(r, 200));
  };
  const parse = [], load = [];
  for (let i = 0; i < runs; i++) {
    let text = new TextDecoder().decode(await lumoraBridge.invoke('read_file_raw', { path: file }));
    let t = performance.now();
    JSON.parse(text);
    parse.push(performance.now() - t);
    text = null;
    await new Promise((r) => setTimeout(r, 200));
    t = performance.now();
    if (!(await loadFileFromPath(file))) throw new Error('load failed');
    await frame();
    if (!document.querySelector('.tree-node')) throw new Error('no rows rendered');
    load.push(performance.now() - t);
    await settle();
  }
  return { parse: median(parse), load: median(load), route: ui.lastReadRoute };
`;

// Window renders of the loaded document, fully expanded. The page clock ticks in whole
// milliseconds, so the median is also taken over batches of 10 renders, as time per render.
const RENDER = `
  const layout = () => document.getElementById('virtualList').getBoundingClientRect().height;
  const stats = (v) => { const s = v.slice().sort((a, b) => a - b);
    return { median: s[s.length >> 1], worst: s[s.length - 1] }; };
  let seed = 777;
  const rnd = () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648; };
  const jump = () => { state.scrollTop = Math.floor(rnd() * getMaxScrollTop()); };
  expandAll();
  const single = [], batched = [];
  for (let i = 0; i < 100; i++) {
    jump();
    let t = performance.now();
    renderVisibleItems();
    layout();
    single.push(performance.now() - t);
    if (i % 10 === 0) {
      t = performance.now();
      for (let k = 0; k < 10; k++) { jump(); renderVisibleItems(); layout(); }
      batched.push((performance.now() - t) / 10);
    }
  }
  return { rows: getVisibleRowCount(), single: stats(single), batched: stats(batched) };
`;

const EDIT = `
  const layout = () => document.getElementById('virtualList').getBoundingClientRect().height;
  const stats = (v) => { const s = v.slice().sort((a, b) => a - b);
    return { median: s[s.length >> 1], worst: s[s.length - 1] }; };
  let seed = 777;
  const rnd = () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648; };
  expandAll();
  const shown = [];
  const edit = [];
  const count = state.jsonData.length;
  for (let i = 0; i < 30; i++) {
    const path = 'root[' + Math.floor(rnd() * count) + '].id';
    state.scrollTop = Math.max(0, getFlatIndexForPath(path) * ROW_HEIGHT - 200);
    renderTree();
    const el = document.querySelector('.value-editable[data-path="' + CSS.escape(path) + '"]');
    if (i === 0) shown.push(el.textContent);
    startEdit(path, el);
    const field = el.querySelector('input');
    field.value = String(900000000000000001n + BigInt(i) * 13n);
    layout();
    const t = performance.now();
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    layout();
    edit.push(performance.now() - t);
    if (i === 0) shown.push(document.querySelector('.value-editable[data-path="' + CSS.escape(path) + '"]').textContent);
  }
  return { edit: stats(edit), shown,
    exact: JsonCore.isExactNumber(state.jsonData[0].id) };
`;

(async () => {
  const home = makeHome();
  grantFiles(home, [plain, ids]);
  const app = await startApp({ home });
  let plainLoad;
  let idsLoad;
  let plainRender;
  let idsRender;
  let edits;
  try {
    await app.waitFor('return typeof loadFileFromPath === "function"');
    plainLoad = await app.run(LOAD, plain, 3);
    plainRender = await app.run(RENDER);
    idsLoad = await app.run(LOAD, ids, 3);
    idsRender = await app.run(RENDER);
    edits = await app.run(EDIT);
  } finally {
    await app.quit();
  }
  const mb = (f) => (fs.statSync(f).size / 1e6).toFixed(0);
  const ms = (v) => `${v.toFixed(2)} ms`;
  const line = (name, file, r) => {
    console.log(`${name}: ${path.basename(file)} (${mb(file)} MB, route ${r.route}), medians of 3 runs in one page`);
    console.log(`  JSON.parse of the text                 ${r.parse.toFixed(0)} ms`);
    console.log(`  loadFileFromPath to first rendered rows ${r.load.toFixed(0)} ms   ratio ${(r.load / r.parse).toFixed(2)}`);
  };
  line('without exact numbers', plain, plainLoad);
  line('an 18-digit id in every record', ids, idsLoad);
  console.log(`  target: ratio within 3.00`);
  const render = (name, r) => console.log(`  ${name}: ${r.rows.toLocaleString('en')} rows, renderVisibleItems with layout ` +
    `at 100 offsets: median ${ms(r.single.median)} (batched ${ms(r.batched.median)}), worst ${ms(r.single.worst)}`);
  console.log('fully expanded (targets: median 4 ms, worst 16 ms):');
  render('without exact numbers', plainRender);
  render('with long ids        ', idsRender);
  console.log(`  ratio of batched medians ${(idsRender.batched.median / plainRender.batched.median).toFixed(2)}`);
  console.log(`id edit, commit to drawn rows, 30 records: median ${ms(edits.edit.median)}, worst ${ms(edits.edit.worst)}` +
    `   (target 16 ms); ids kept exact: ${edits.exact}`);
  console.log(`  first edited row showed ${edits.shown[0]}, then ${edits.shown[1]}`);
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
