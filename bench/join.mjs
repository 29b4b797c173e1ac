// Join and keyed comparison of two 200,000-record files, in Node: the join's check, its build
// (full join, every output row a deep copy) and the keyed comparison, each against a bare
// keyed merge (a Map from key to record, then one pass over the other side merging each pair
// shallowly). Target: each at most 3 × the bare merge. The sliced forms run on the slice
// scheduler too, with their longest slice (target: far below a 50 ms frame gap).
//
//   node --harmony-json-parse-with-source --expose-gc --max-old-space-size=8192 bench/join.mjs [FOLDER]
//
// The left file is gen-records.mjs output; the right one is made from it on the first run
// (into FOLDER, default /tmp/lumora-bench): 5 % of the records left out, 10 % with changed
// fields, 5 % new ones, all in a shuffled order.

import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import JoinCore from '../ui/core/join-core.js';
import WorkspaceCore from '../ui/core/workspace-core.js';
import SliceScheduler from '../ui/core/slice-scheduler.js';

const require = createRequire(import.meta.url);
const { inputFolder, generated, records } = require('./inputs.js');

const COUNT = 200000;
const RUNS = 5;

function gc() {
  if (typeof globalThis.gc === 'function') globalThis.gc();
}

// The second side: the same records changed, thinned, extended and shuffled (fixed seed).
function writeRightSide(leftFile, out) {
  let seed = 0x10ad5eed;
  const rnd = () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), seed | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const rows = [];
  for (const row of JSON.parse(readFileSync(leftFile, 'utf8'))) {
    const dice = rnd();
    if (dice < 0.05) continue;
    if (dice < 0.15) {
      row.name = row.name + ' (neu)';
      row.ratio = Math.round(rnd() * 1e6) / 1e6;
      row.geo.by = 'u' + Math.floor(rnd() * 5000);
    }
    rows.push(row);
  }
  for (let i = 0; i < COUNT * 0.05; i++) rows.push({ id: COUNT + i, name: 'neu ' + i, on: true, ratio: 0.5, tags: [], geo: { x: 0, y: 0, by: null } });
  for (let i = rows.length - 1; i > 0; i--) {
    const j = Math.floor(rnd() * (i + 1));
    [rows[i], rows[j]] = [rows[j], rows[i]];
  }
  writeFileSync(out, JSON.stringify(rows, null, 2) + '\n');
}

// The baseline: a Map from key to record, then one pass over the left side.
function bareMerge(left, right) {
  const byKey = new Map();
  for (let i = 0; i < right.length; i++) byKey.set(right[i].id, right[i]);
  const out = [];
  for (let i = 0; i < left.length; i++) {
    const match = byKey.get(left[i].id);
    if (match !== undefined) out.push({ ...left[i], ...match });
  }
  return out;
}

// Interleaved runs; each function's best time (the figure least bent by other load).
function bestOf(fns) {
  const times = fns.map(() => Infinity);
  const results = [];
  for (let r = 0; r < RUNS; r++) {
    fns.forEach((fn, i) => {
      gc();
      const t0 = performance.now();
      results[i] = fn();
      times[i] = Math.min(times[i], performance.now() - t0);
    });
  }
  return { times, results };
}

// A job on a scheduler that notes how long each slice kept the loop: answers the total time
// and the longest slice.
async function sliced(job) {
  let sliceStart = 0;
  let longest = 0;
  const post = (fn) => {
    if (sliceStart > 0) longest = Math.max(longest, performance.now() - sliceStart);
    setImmediate(() => {
      sliceStart = performance.now();
      fn();
    });
  };
  const scheduler = SliceScheduler.createScheduler({ post });
  gc();
  const t0 = performance.now();
  const handle = scheduler.run(job);
  const result = await handle.promise;
  longest = Math.max(longest, performance.now() - sliceStart);
  return { time: performance.now() - t0, longest, result };
}

const dir = inputFolder();
const leftFile = records(dir, COUNT);
const rightFile = generated(path.join(dir, `join-right-${COUNT}.json`), (out) => writeRightSide(leftFile, out));
const left = JSON.parse(readFileSync(leftFile, 'utf8'));
const right = JSON.parse(readFileSync(rightFile, 'utf8'));
console.log(`left ${left.length.toLocaleString('en')} records, right ${right.length.toLocaleString('en')} records`);

const { times, results } = bestOf([
  () => bareMerge(left, right),
  () => JoinCore.analyzeJoinSync(left, right, 'id'),
  () => JoinCore.joinRecordsSync(left, right, 'id', { mode: 'full', defaultResolution: 'right' }),
  () => WorkspaceCore.keyedCompare(left, right, 'id', []),
]);
const [base, check, build, compare] = times;
const analysis = results[1];
const counts = WorkspaceCore.comparisonCounts(results[3]);
console.log(`check: ${analysis.matched} matched, ${analysis.leftOnly} / ${analysis.rightOnly} one-sided, ${analysis.conflicts.length} conflicting fields`);
console.log(`build: ${results[2].length} rows; compare: ${counts.changed} changed, ${counts.added} added, ${counts.removed} removed, ${counts.unchanged} unchanged`);

const rows = [
  ['bare keyed merge', base, null],
  ['join check (analyzeJoin)', check, check / base],
  ['join build (full, deep copies)', build, build / base],
  ['keyed comparison', compare, compare / base],
];
for (const [name, ms, ratio] of rows) {
  console.log(`${name.padEnd(32)} ${ms.toFixed(1).padStart(8)} ms${ratio === null ? '' : `  ${ratio.toFixed(2)} × (target ≤ 3)`}`);
}

for (const [name, job] of [
  ['check in slices', JoinCore.analyzeJoinJob(left, right, 'id')],
  ['build in slices', JoinCore.joinRecordsJob(left, right, 'id', { mode: 'full', defaultResolution: 'right' })],
  ['comparison in slices', WorkspaceCore.keyedCompareJob(left, right, 'id', [])],
]) {
  const run = await sliced(job);
  console.log(`${name.padEnd(32)} ${run.time.toFixed(1).padStart(8)} ms  ${(run.time / base).toFixed(2)} × the merge, longest slice ${run.longest.toFixed(1)} ms`);
}
