// Undo the size of the change, on the 800,000-record document (about 170 MB) in the real page:
//   delete, duplicate and move of one record, each from the call to the rows drawn and laid
//     out (target ≤ 20 ms each), against what a copy of the edited container costs in the
//     same page (the record array: what an undo step took before changes were data);
//   the web process's memory grown by ten such edits (target ≤ 10 MB), each figure taken
//     after a full collection, against a round without edits in the same run;
//   replace-all over a common text ("er": 244,357 matches), its undo and its redo: time and
//     the longest gap between painted frames (target ≤ 100 ms), against a copy of the document;
//   a bulk "add key" on every record and its undo: time and longest frame gap.
// Each long step prints the step its longest frame gap fell in (the job's progress label,
// the search that follows a replace-all, or the result drawn after it), whether the window's
// thread was held through the gap (a long task or a pause of the collector) or free (the
// frame slow to draw), and the web process's memory before and after it.
// Usage: xvfb-run -a -s "-screen 0 1600x1000x24" node bench/history.js [folder of records.json]
'use strict';
const { openInApp } = require('./page');
const { sleep } = require('../tests/e2e/harness');
const { inputFolder, records } = require('./inputs');
const { COLLECT_PAGE, SETTLE_PAGE, gapText, watchSteps, webProcessRss } = require('./measure');

const file = records(inputFolder());

const HELPERS = `
  ${watchSteps}
  const editing = await import(new URL('app/editing.js', document.baseURI).href);
  const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const layout = () => document.getElementById('virtualList').getBoundingClientRect().height;
  const timed = (fn) => { const t = performance.now(); fn(); layout(); return performance.now() - t; };
  const idle = async () => { while (ui.documentBusy) await new Promise((r) => setTimeout(r, 10)); };
  // The function's time to its end (a document operation it queued included), and the
  // longest gap between frames until its result is drawn, with the step it fell in.
  const watched = async (name, fn) => {
    await frame();
    const w = watchSteps();
    await frame();
    w.step(name);
    const t = performance.now();
    await fn();
    w.step(name + ': its promise settled');
    await idle();
    const ms = performance.now() - t;
    w.step(name + ': done, the result drawn');
    await frame();
    const seen = w.stop();
    return { ms, gap: seen.worst, seen };
  };
`;


const SINGLE = `${HELPERS}
  const [from, edit = true] = args;
  const out = { delete: [], duplicate: [], move: [] };
  for (let i = 0; i < 10; i++) {
    if (!edit) { // the same rows drawn and laid out, nothing edited
      for (const kind of Object.keys(out)) out[kind].push(timed(() => {}));
      continue;
    }
    const at = from + i * 1000;
    out.delete.push(timed(() => editing.deleteNode('root[' + at + ']')));
    out.duplicate.push(timed(() => editing.duplicateElement('root[' + (at + 1) + ']')));
    out.move.push(timed(() => editing.moveNode('root[' + (at + 2) + ']', 'root[' + (at + 500) + '].geo')));
  }
  return { ...out, undo: state.undoStack.length };
`;

// What an undo step of a record edit copied before changes were data: the record array.
const COPY = `
  const t = performance.now();
  EditCore.deepCopy(state.jsonData);
  return performance.now() - t;
`;

// The search, then one of its steps per run, so the memory is read between them.
const SEARCH = `
  const [word] = args;
  document.getElementById('searchInput').value = word;
  await search();
  document.getElementById('replaceInput').value = word.toUpperCase();
  return state.searchMatches.length;
`;

const STEP = `${HELPERS}
  const [name] = args;
  const fn = { 'replace-all': () => replaceAllMatches(), undo: () => undo(), redo: () => redo() }[name];
  return watched(name, fn);
`;

const COPY_DOCUMENT = `
  const t = performance.now();
  EditCore.deepCopy(state.jsonData);
  return performance.now() - t;
`;

const BULK = `${HELPERS}
  showBulk();
  document.getElementById('bulkOp').value = 'addKey';
  updateBulkUI();
  document.getElementById('bulkKeyFrom').value = 'checked';
  document.getElementById('bulkNewValue').value = 'true';
  let count = 0;
  const apply = await watched('bulk add', async () => { count = await bulkApply(); });
  return { count, apply, view: 'collapsed' };
`;

(async () => {
  const app = await openInApp(file);
  try {
    await app.run('expandAll(); return 1');
    await app.run(SETTLE_PAGE);
    await sleep(2000);
    // A first round warms the caches and the allocator; the second shows what edits keep.
    const warm = await app.run(SINGLE, 100000);
    // Memory after a full collection (a page cannot ask for one, so it waits for it), after
    // the collector's pages went back to the system.
    const settled = async () => {
      if (await app.run(COLLECT_PAGE) < 0) console.log('  (no full collection within a minute: the memory figures hold garbage)');
      await sleep(2000);
      return webProcessRss(app.pid());
    };
    const start = await settled();
    await app.run(SINGLE, 300000, false);
    const before = await settled();
    const single = await app.run(SINGLE, 400000);
    const after = await settled();
    const held = await app.exec('return state.undoStack.slice(-30).reduce((n, e) => n + (e.bytes || 0), 0)');
    single.copy = await app.run(COPY);
    // Each step with the web process's memory before and after it (no collection forced).
    const mib = (bytes) => (bytes / 1048576).toFixed(0);
    const stepped = async (script, arg) => {
      const before = webProcessRss(app.pid());
      const r = await app.run(script, arg);
      r.memory = `memory ${mib(before)} → ${mib(webProcessRss(app.pid()))} MiB`;
      return r;
    };
    const replace = { matches: await app.run(SEARCH, 'er') };
    replace.all = await stepped(STEP, 'replace-all');
    replace.undo = await stepped(STEP, 'undo');
    replace.redo = await stepped(STEP, 'redo');
    replace.copy = await app.run(COPY_DOCUMENT);
    // The bulk operation in the collapsed view: fully expanded, the rows would wait for the
    // whole document's sizes measured again after a change to every record.
    await app.run('collapseAll(); return 1');
    const bulk = await stepped(BULK);
    bulk.undo = await stepped(STEP, 'undo');
    const worst = (v) => Math.max(...v);
    const median = (v) => v.slice().sort((a, b) => a - b)[v.length >> 1];
    const ms = (v) => `${v.toFixed(1)} ms`;
    console.log(`records.json, 800,000 records, fully expanded; a copy of the record array costs ${ms(single.copy)}:`);
    for (const kind of ['delete', 'duplicate', 'move']) {
      console.log(`  ${kind.padEnd(9)} of one record: median ${ms(median(single[kind]))}, worst ${ms(worst(single[kind]))} (target ≤ 20 ms)   ratio to the copy ${(worst(single[kind]) / single.copy).toFixed(3)}`);
    }
    console.log(`  memory grown by 10 each (after a first round of ${warm.undo} steps): ${((after - before) / 1048576).toFixed(1)} MiB (target ≤ 10 MB), by a round without edits ${((before - start) / 1048576).toFixed(1)} MiB; the 30 steps hold about ${(held / 1024).toFixed(0)} KiB`);
    const line = (label, r, extra = '') => console.log(`  ${label}: ${ms(r.ms)}${extra}, ${gapText(r.seen)} (target ≤ 100 ms); ${r.memory}`);
    console.log(`  replace-all of ${replace.matches.toLocaleString('en')} matches (a copy of the document ${ms(replace.copy)}):`);
    line('  replace-all', replace.all, ', the search after it included');
    line('  its undo   ', replace.undo);
    line('  its redo   ', replace.redo);
    console.log(`  bulk add on ${bulk.count.toLocaleString('en')} objects (${bulk.view} view):`);
    line('  bulk add   ', { ...bulk.apply, memory: bulk.memory });
    line('  its undo   ', bulk.undo);
  } finally {
    await app.quit();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
