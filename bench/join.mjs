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

import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import JoinCore from '../ui/core/join-core.js';
import WorkspaceCore from '../ui/core/workspace-core.js';
import SliceScheduler from '../ui/core/slice-scheduler.js';

const require = createRequire(import.meta.url);
const { inputFolder, joinRight, records } = require('./inputs.js');

const COUNT = 200000;
const RUNS = 5;

function gc() {
  if (typeof globalThis.gc === 'function') globalThis.gc();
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
const rightFile = joinRight(dir, COUNT);
const left = JSON.parse(readFileSync(leftFile, 'utf8'));
const right = JSON.parse(readFileSync(rightFile, 'utf8'));
console.log(`left ${left.length.toLocaleString('en')} records, right ${right.length.toLocaleString('en')} records`);

// The dialog builds right after its check, on the indexes the check kept.
const kept = {};
SliceScheduler.runSync(JoinCore.analyzeJoinJob(left, right, 'id', { keep: kept }));

const { times, results } = bestOf([
  () => bareMerge(left, right),
  () => JoinCore.analyzeJoinSync(left, right, 'id'),
  () => JoinCore.joinRecordsSync(left, right, 'id', { mode: 'full', defaultResolution: 'right' }),
  () => WorkspaceCore.keyedCompare(left, right, 'id', []),
  () => JoinCore.joinRecordsSync(left, right, 'id', { mode: 'full', defaultResolution: 'right', indexes: kept }),
]);
const [base, check, build, compare, buildKept] = times;
const analysis = results[1];
const counts = WorkspaceCore.comparisonCounts(results[3]);
console.log(`check: ${analysis.matched} matched, ${analysis.leftOnly} / ${analysis.rightOnly} one-sided, ${analysis.conflicts.length} conflicting fields`);
console.log(`build: ${results[2].length} rows; compare: ${counts.changed} changed, ${counts.added} added, ${counts.removed} removed, ${counts.unchanged} unchanged`);

const rows = [
  ['bare keyed merge', base, null],
  ['join check (analyzeJoin)', check, check / base],
  ['join build (full, deep copies)', build, build / base],
  ['join build on the check\'s index', buildKept, buildKept / base],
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
