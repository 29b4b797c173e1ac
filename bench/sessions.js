// Two documents of about 160 MB side by side in the real page, each in its own session: an
// edit in one must leave the other's caches alone. The window query of document A (a root
// object of 800,000 records, fully expanded, one record collapsed: its sorted keys, prefix
// sums and collapse index) is timed before and right after each kind of edit in document B
// (the 800,000-record array): a value, a new member (new keys), and a whole change that
// measures B again. Baseline: the same 200 windows of A before the edit, in the same run.
// Target: after / before ≤ 1.2; A's sorted keys and prefix sums are the same objects after.
// Usage: xvfb-run -a -s "-screen 0 1600x1000x24" node bench/sessions.js [folder of records.json]
'use strict';
const { startApp } = require('../tests/e2e/harness');
const { inputFolder, records } = require('./inputs');

const file = records(inputFolder());

const PAGE = `
  const [file] = args;
  const pause = () => new Promise((resolve) => setTimeout(resolve, 0));
  const settle = async (s) => { while (s.pendingMeasurement) await new Promise((r) => setTimeout(r, 20)); };
  if (!(await loadFileFromPath(file))) throw new Error('load failed');
  await settle(state);
  // A: the same records as members of a root object.
  const object = {};
  state.jsonData.forEach((record, i) => { object['k' + String(i).padStart(6, '0')] = record; });
  await finalizeLoad({ jsonData: object, name: 'object.json', fileSize: 0, nodeCount: 0, parseTime: 0 }, null, performance.now());
  await settle(state);
  const a = state;
  expandAll();
  toggle('root.k000010');
  // B: the array, loaded again.
  if (!(await loadFileFromPath(file))) throw new Error('load failed');
  await settle(state);
  const b = state;
  if (a === b) throw new Error('one session');

  let seed = 99;
  const rnd = () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648; };
  const n = RowModel.getVisibleRowCount(a);
  const offsets = Array.from({ length: 1000 }, () => Math.floor(rnd() * (n - 60)));
  const windows = () => {
    const t = performance.now();
    for (const o of offsets) if (RowModel.getExpandedRowsInRange(a, o, o + 60).length !== 60) throw new Error('short window');
    return performance.now() - t;
  };
  const median = (v) => v.slice().sort((x, y) => x - y)[v.length >> 1];
  windows(); // warm
  // Each as the UI makes it: the change, then the rows drawn (which goes on measuring).
  const edits = {
    value: () => { setValueAtPath('root[5].name', 'edited'); renderTree(); },
    member: () => { setValueAtPath('root[6].extra', 1); renderTree(); },
    whole: () => { setValueAtPath('root', b.jsonData); renderTree(); },
  };
  // What A's windows rest on, by identity: its root's sorted keys and prefix sums.
  const caches = () => [JsonCore.sortedKeys(a.jsonData, a.keys), a.memo.prefix.get(a.jsonData), a.memo.version];
  const same = (x, y) => x.every((v, i) => v === y[i]);
  const out = { rows: n, kinds: {} };
  for (const [kind, edit] of Object.entries(edits)) {
    await pause();
    const held = caches();
    const before = median([windows(), windows(), windows()]);
    edit();
    const first = windows(); // pays whatever the edit dropped
    await settle(b); // a whole change measures B again in slices
    await pause();
    const measured = windows();
    out.kinds[kind] = { before, first, measured, kept: same(held, caches()) };
  }
  out.same = a !== state && b === state;
  return out;
`;

(async () => {
  const app = await startApp({ args: [file] }); // the start-up argument grants the file
  try {
    await app.waitFor('return state.jsonData !== undefined && !ui.documentBusy && !state.pendingMeasurement', 10 * 60 * 1000);
    const r = await app.run(PAGE, file);
    const ms = (v) => `${v.toFixed(1).padStart(6)} ms`;
    console.log(`two sessions of records.json: A as an 800,000-member object (${r.rows.toLocaleString('en')} rows, expanded), B as the array`);
    console.log('  1000 windows of 60 rows in A, before an edit in B and right after it:');
    for (const [kind, k] of Object.entries(r.kinds)) {
      const worst = Math.max(k.first, k.measured);
      console.log(`  ${kind.padEnd(7)} before ${ms(k.before)}   after ${ms(k.first)}   after B measured ${ms(k.measured)}` +
        `   ratio ${(worst / k.before).toFixed(2)} (target ≤ 1.2), A's caches kept: ${k.kept}`);
    }
  } finally {
    await app.quit();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
