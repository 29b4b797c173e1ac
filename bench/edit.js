// One value edit on the 800,000-record document, fully expanded, in the real page: the
// commit path of the inline editor (undo entry, setValueAtPath, editor closed, rows drawn
// and laid out) at 30 random records, against the same edit followed by the whole-document
// measurement it would need without the update along the edited path. Also: the undo
// step's size (what it holds of the change) against its record and the document, undo of an edit, and whether the rows
// shown equal those of a full measurement. Target: commit to drawn rows within 16 ms.
// Usage: xvfb-run -a -s "-screen 0 1600x1000x24" node bench/edit.js [folder of records.json]
'use strict';
const { openInApp } = require('./page');
const { inputFolder, records } = require('./inputs');

const file = records(inputFolder());

const PAGE = `
  const layout = () => document.getElementById('virtualList').getBoundingClientRect().height;
  const stats = (v) => { const s = v.slice().sort((a, b) => a - b);
    return { median: s[s.length >> 1], worst: s[s.length - 1] }; };
  let seed = 4242;
  const rnd = () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648; };
  const shownRows = () => { const first = Math.floor(state.scrollTop / ROW_HEIGHT);
    return JSON.stringify(getExpandedRowsInRange(first, first + 40).map((r) => [r.path, r.depth, r.value])); };
  // The inline editor opened on the row, the text typed; timed from Enter (entry, value,
  // editor closed) to the rows drawn and laid out.
  const commit = (path, text) => {
    const el = document.querySelector('.value-editable[data-path="' + CSS.escape(path) + '"]');
    startEdit(path, el);
    const field = el.querySelector('input');
    field.value = text;
    layout();
    const t = performance.now();
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    layout();
    return performance.now() - t;
  };
  expandAll();
  const rows = getVisibleRowCount();
  const edit = [], full = [], undoTimes = [];
  let entry = null, record = 0, same = true;
  for (let i = 0; i < 30; i++) {
    const index = Math.floor(rnd() * 800000);
    const path = 'root[' + index + '].name';
    state.scrollTop = Math.max(0, getFlatIndexForPath(path) * ROW_HEIGHT - 200);
    renderTree();
    edit.push(commit(path, 'edited ' + i));
    if (i === 0) {
      const step = state.undoStack.at(-1);
      entry = { path: step.path, size: JSON.stringify(step.ops.map((op) => [op.key, op.before])).length };
      record = JSON.stringify(state.jsonData[index]).length;
    }
    const incremental = shownRows();
    let t = performance.now();
    undo();
    layout();
    undoTimes.push(performance.now() - t);
    redo();
    // The same edit measured over the whole document afterwards.
    t = performance.now();
    const again = commit(path, 'again ' + i);
    t = performance.now();
    cancelMeasurement();
    renderTree();
    layout();
    full.push(again + performance.now() - t);
    undo();
    cancelMeasurement();
    renderTree();
    const measured = shownRows();
    redo();
    cancelMeasurement();
    renderTree();
    if (i % 5 === 0) same = same && incremental === measured.replace('"again ' + i + '"', '"edited ' + i + '"');
  }
  return { rows, edit: stats(edit), full: stats(full), undo: stats(undoTimes), entry, record,
    documentSize: state.fileSize, same };
`;

(async () => {
  const app = await openInApp(file);
  try {
    const r = await app.run(PAGE);
    const ms = (v) => `${v.toFixed(2)} ms`;
    console.log(`records.json: ${r.rows.toLocaleString('en')} rows fully expanded, 30 value edits at random records`);
    console.log(`  commit to drawn rows:                 median ${ms(r.edit.median)}, worst ${ms(r.edit.worst)}` +
      `   (frame 16 ms: ${(r.edit.worst / 16).toFixed(2)} of a frame at worst)`);
    console.log(`  same edit, whole document measured:   median ${ms(r.full.median)}, worst ${ms(r.full.worst)}` +
      `   ratio ${(r.edit.median / r.full.median).toFixed(3)}`);
    console.log(`  undo of an edit (drawn):              median ${ms(r.undo.median)}, worst ${ms(r.undo.worst)}`);
    console.log(`  undo entry: ${r.entry.path}, ${r.entry.size} characters (its record ${r.record}; ` +
      `document ${r.documentSize.toLocaleString('en')} bytes)`);
    console.log(`  rows shown equal those after a full measurement: ${r.same}`);
  } finally {
    await app.quit();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
