// Search and replace on the 800,000-record document, in Node: a search for a common and a
// rare word, whole and in 8 ms slices, against a bare walk that lower-cases and tests every
// key and string; replace all over 100,000 matches (its undo copy, the plan and the writes)
// against the whole-document copy that undo entry needs; a chain {"a":{"a":…}} of 10,000,
// 30,000 and 100,000 levels searched for "a" (every level a match), whole and in slices, with
// its longest slice. Targets: search at most 1.5 × the walk, replace all at most 2 × the
// copy, the chain's time linear in its depth and no slice over 8 ms by more than one test. A
// guide only: the page itself is measured in the web view.
//
//   node --expose-gc --max-old-space-size=8192 bench/search-core.mjs [FOLDER]
//
// The records file is generated into FOLDER (default /tmp/lumora-bench) on the first run.

import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import SearchCore from '../ui/core/search-core.js';
import EditCore from '../ui/core/edit-core.js';

const require = createRequire(import.meta.url);
const { inputFolder, records } = require('./inputs.js');
const { bestOf, stepInSlices, bareSearchWalk } = require('./measure.js');

const RUNS = 5;
const SLICE_MS = 8;
const REPLACED = 100000;
const COMMON = 'alpha';
const RARE = 'u4999';

const fmt = (ms) => ms.toFixed(0).padStart(6) + ' ms';
const line = (label, ours, base, extra = '') =>
  console.log(`  ${label.padEnd(34)} ${fmt(ours)}   baseline ${fmt(base)}   ratio ${(ours / base).toFixed(2)}${extra}`);

const file = records(inputFolder());
let t0 = performance.now();
const doc = { jsonData: JSON.parse(readFileSync(file, 'utf8')), undoStack: [], redoStack: [] };
console.log(`${file}: ${doc.jsonData.length} records, parsed in ${fmt(performance.now() - t0).trim()}`);

console.log(`\nSearch (best of ${RUNS}; target ratio ≤ 1.5):`);
for (const [word, options, label] of [[COMMON, {}, 'common'], [RARE, {}, 'rare'], [COMMON, { regex: true }, 'common, regex (no target)']]) {
  const [base, whole, sliced] = bestOf(RUNS,
    () => bareSearchWalk(doc.jsonData, word),
    () => SearchCore.search(doc.jsonData, word, options),
    () => stepInSlices(SearchCore.createSearchJob(doc.jsonData, word, options), SLICE_MS));
  const a = sliced.result.result.matches;
  const b = whole.result.matches;
  let same = a.length === b.length;
  for (let i = 0; same && i < b.length; i++) same = a.pathAt(i) === b.pathAt(i);
  console.log(` "${word}" ${label}: ${whole.result.matches.length} matches (bare walk ${base.result} hits)`);
  line('search, whole', whole.ms, base.ms);
  line(`search, ${SLICE_MS} ms slices`, sliced.ms, base.ms,
    `   (${sliced.result.slices} slices, longest ${sliced.result.longest.toFixed(1)} ms, same list: ${same})`);
}

console.log('\nReplace all (target ratio ≤ 2):');
const matches = SearchCore.search(doc.jsonData, 'quartz', {}).matches.paths().slice(0, REPLACED);
let flip = 0;
const [copy, replace] = bestOf(RUNS,
  () => EditCore.deepCopy(doc.jsonData).length,
  () => {
    const replacement = flip++ % 2 === 0 ? 'QUARTZ' : 'quartz'; // every run changes every value
    const plan = SearchCore.planReplaceAll(doc.jsonData, matches, 'quartz', {}, replacement);
    EditCore.setValues(doc, plan.changes); // one undo step holding the replaced texts
    doc.undoStack.length = 0;
    return plan;
  });
console.log(` ${matches.length} matches, ${replace.result.count} strings, ${replace.result.changes.length} changed`);
line('plan + writes as one undo step', replace.ms, copy.ms);
t0 = performance.now();
const plan = SearchCore.planReplaceAll(doc.jsonData, matches, 'quartz', {}, 'Quartz');
line('  of which the plan', performance.now() - t0, copy.ms);
t0 = performance.now();
for (const c of plan.changes) EditCore.setValueAtPath(doc, c.path, c.value);
line('  of which the writes', performance.now() - t0, copy.ms);

console.log('\nA deep chain searched for "a" (time linear in the depth; slices of 8 ms):');
doc.jsonData = null;
let perLevel = null;
for (const levels of [10000, 30000, 100000]) {
  let chain = 'end';
  for (let i = 0; i < levels; i++) chain = { a: chain };
  const [whole, sliced] = bestOf(RUNS,
    () => SearchCore.search(chain, 'a', {}),
    () => stepInSlices(SearchCore.createSearchJob(chain, 'a', {}), SLICE_MS));
  const us = whole.ms * 1000 / levels;
  if (perLevel === null) perLevel = us;
  console.log(`  ${String(levels).padStart(6)} levels: ${whole.result.matches.length} matches, whole ${fmt(whole.ms)}` +
    ` (${us.toFixed(2)} µs a level, ${(us / perLevel).toFixed(2)} × the 10,000-level rate), in slices ${fmt(sliced.ms)},` +
    ` ${sliced.result.slices} slices, longest ${sliced.result.longest.toFixed(1)} ms, opens all: ${whole.result.expandAll}`);
}
