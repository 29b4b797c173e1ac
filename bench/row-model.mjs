// Times the row model on large documents: measuring 800,000 records, 60-row windows in
// expand-all mode, index lookups, and a 1,000,000-key root object at depth limit 1. Each
// figure runs beside a baseline doing the least work any implementation must do, and the
// ratio is printed. A guide only: the page itself is measured in the web view.
//
//   node --expose-gc bench/row-model.mjs [RECORDS_FILE]
//
// Without a file the records are generated in memory (the shape of bench/gen-records.mjs).

import { readFileSync } from 'node:fs';
import JsonCore from '../ui/core/json-core.js';
import RowModel from '../ui/core/row-model.js';
import { seededRandom } from './gen-lib.mjs';

const RECORDS = 800000;
const WIDE_KEYS = 1000000;
const WINDOWS = 200;
const WINDOW_ROWS = 60;

const rnd = seededRandom(0x5eed1234);
const WORDS = ['alpha', 'beta', 'gamma', 'Köln', 'Zürich', 'north', 'ember', 'quartz'];
const pick = (list) => list[Math.floor(rnd() * list.length)];

function record(i) {
  const tags = [];
  for (let t = Math.floor(rnd() * 3); t > 0; t--) tags.push(pick(WORDS));
  const r = {
    id: i, name: pick(WORDS), on: rnd() < 0.5, ratio: rnd(), tags,
    geo: { x: rnd() * 180 - 90, y: rnd() * 360 - 180, by: rnd() < 0.3 ? null : 'u' + Math.floor(rnd() * 5000) },
  };
  if (rnd() < 0.1) r.note = 'Zeile 1\n"zwei"';
  return r;
}

function gc() {
  if (typeof globalThis.gc === 'function') globalThis.gc();
}

function time(fn) {
  const t0 = performance.now();
  const result = fn();
  return { ms: performance.now() - t0, result };
}

function stats(samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  return { median: sorted[sorted.length >> 1], worst: sorted[sorted.length - 1] };
}

function fmt(ms) {
  return ms < 1 ? (ms * 1000).toFixed(1) + ' µs' : ms.toFixed(2) + ' ms';
}

function line(label, ours, base) {
  const ratio = base > 0 ? (ours / base).toFixed(2) : '–';
  console.log(`  ${label.padEnd(44)} ${fmt(ours).padStart(10)}   baseline ${fmt(base).padStart(10)}   ratio ${ratio}`);
}

// Baseline of a measurement: a plain post-order count of the values, no tables.
function countValues(root) {
  let n = 0;
  const stack = [root];
  while (stack.length > 0) {
    const v = stack.pop();
    n++;
    if (v !== null && typeof v === 'object') {
      const list = Array.isArray(v) ? v : Object.values(v);
      for (let i = 0; i < list.length; i++) stack.push(list[i]);
    }
  }
  return n;
}

// Baseline of a window: locating its first record by a scan over the record sizes, which is
// what a row model without prefix sums pays before it builds a single row.
function scanToRecord(records, start) {
  let index = 1;
  let i = 0;
  while (i < records.length) {
    const size = RowModel.getNodeSize(records[i]);
    if (index + size > start) break;
    index += size;
    i++;
  }
  return i;
}

// ------------------------------------------------------------------------------------------

const file = process.argv[2];
const { ms: loadMs, result: records } = time(() =>
  file ? JSON.parse(readFileSync(file, 'utf8')) : Array.from({ length: RECORDS }, (_, i) => record(i)));
console.log(`${file ? file : 'in-memory records'}: ${records.length} records (${fmt(loadMs)} to ${file ? 'parse' : 'build'})`);

gc();
const baseCount = time(() => countValues(records));
gc();
const measured = time(() => RowModel.computeSubtreeSizes(records));
console.log(`\nMeasuring (${measured.result} rows):`);
line('computeSubtreeSizes, first pass', measured.ms, baseCount.ms);
gc();
const again = time(() => RowModel.computeSubtreeSizes(records));
line('computeSubtreeSizes, again', again.ms, baseCount.ms);
let slices = 0;
let longest = 0;
const sliced = time(() => {
  const m = RowModel.createMeasurer(records);
  for (;;) {
    const t0 = performance.now();
    const done = m.step(8);
    longest = Math.max(longest, performance.now() - t0);
    slices++;
    if (done) return m.total;
  }
});
line(`in 8 ms slices (${slices} slices, longest ${longest.toFixed(1)} ms)`, sliced.ms, baseCount.ms);

const state = RowModel.createTreeState(records, 'records.json');
RowModel.measureDocument(state);
state.maxDepth = RowModel.calculateMaxDepth(records);
RowModel.expandAll(state);
const count = RowModel.getVisibleRowCount(state);

const first = time(() => RowModel.getExpandedRowsInRange(state, count >> 1, (count >> 1) + WINDOW_ROWS));
console.log(`\nExpand all, ${count} rows, windows of ${WINDOW_ROWS}:`);
line('first window after expand all', first.ms, time(() => scanToRecord(records, count >> 1)).ms);

function windows(label, st, starts, baseline) {
  const ours = [];
  const base = [];
  for (const start of starts) {
    const t0 = performance.now();
    const rows = RowModel.getExpandedRowsInRange(st, start, start + WINDOW_ROWS);
    ours.push(performance.now() - t0);
    if (rows.length === 0) throw new Error('empty window at ' + start);
    const t1 = performance.now();
    baseline(start);
    base.push(performance.now() - t1);
  }
  const a = stats(ours);
  const b = stats(base);
  line(label + ', median', a.median, b.median);
  line(label + ', worst', a.worst, b.worst);
}

const starts = Array.from({ length: WINDOWS }, () => Math.floor(rnd() * (count - WINDOW_ROWS)));
windows(`${WINDOWS} random windows`, state, starts, (s) => scanToRecord(records, s));

const paths = Array.from({ length: WINDOWS }, () => {
  const i = Math.floor(rnd() * records.length);
  return `root[${i}].geo.by`;
});
const lookups = [];
const lookupBase = [];
for (const p of paths) {
  const t0 = performance.now();
  if (RowModel.findVisibleRowIndex(state, p) < 0) throw new Error('not found: ' + p);
  lookups.push(performance.now() - t0);
  const t1 = performance.now();
  scanToRecord(records, Number(p.slice(5, p.indexOf(']'))) * 10);
  lookupBase.push(performance.now() - t1);
}
line('findVisibleRowIndex, median', stats(lookups).median, stats(lookupBase).median);

state.expandAllDepthLimit = 2;
state._collapsedInExpandAll = new Set(['root[10].geo', 'root[400000]', 'root[799999].tags']);
const limited = RowModel.getVisibleRowCount(state);
const firstLimited = time(() => RowModel.getExpandedRowsInRange(state, limited >> 1, (limited >> 1) + WINDOW_ROWS));
line('first window after a level step to limit 2', firstLimited.ms, time(() => scanToRecord(records, limited >> 1)).ms);
windows(`limit 2 with 3 collapsed (${limited} rows)`, state,
  Array.from({ length: WINDOWS }, () => Math.floor(rnd() * (limited - WINDOW_ROWS))), (s) => scanToRecord(records, s));

// ------------------------------------------------------------------------------------------

const wide = {};
for (let i = 0; i < WIDE_KEYS; i++) wide['key' + ((i * 7919) % WIDE_KEYS)] = i % 3 ? i : { v: i };
const wideState = RowModel.createTreeState(wide, 'wide.json');
const wideMeasure = time(() => RowModel.measureDocument(wideState));
const sortTime = time(() => JsonCore.sortedKeys(wide));
console.log(`\nRoot object with ${WIDE_KEYS} keys at expand-all limit 1:`);
line('measure', wideMeasure.ms, time(() => countValues(wide)).ms);
console.log(`  sorting the keys once (cached afterwards)    ${fmt(sortTime.ms).padStart(10)}`);
const firstBuild = time(() => RowModel.buildVisibleRows(wideState));
console.log(`  first build (wide-root rule)                 ${fmt(firstBuild.ms).padStart(10)}   mode ${wideState.expandAllMode ? 'expand all' : 'materialised'}, limit ${wideState.expandAllDepthLimit}`);
const keys = JsonCore.sortedKeys(wide);
const wideCount = RowModel.getVisibleRowCount(wideState);
windows(`${WINDOWS} random windows`, wideState,
  Array.from({ length: WINDOWS }, () => Math.floor(rnd() * (wideCount - WINDOW_ROWS))),
  (s) => keys.slice(s, s + WINDOW_ROWS).map((k) => wide[k]));

RowModel.expandAll(wideState);
const wideAll = RowModel.getVisibleRowCount(wideState);
const wideFirst = time(() => RowModel.getExpandedRowsInRange(wideState, wideAll >> 1, (wideAll >> 1) + WINDOW_ROWS));
console.log(`\nThe same object fully expanded (${wideAll} rows):`);
line('first window (sums over the sorted keys)', wideFirst.ms, time(() => keys.map((k) => wide[k])).ms);
windows(`${WINDOWS} random windows`, wideState,
  Array.from({ length: WINDOWS }, () => Math.floor(rnd() * (wideAll - WINDOW_ROWS))),
  (s) => keys.slice(s, s + WINDOW_ROWS).map((k) => wide[k]));
