// Search and replace on the 800,000-record document, in Node: a search for a common and a
// rare word, whole and in 8 ms slices, against a bare walk that lower-cases and tests every
// key and string; replace all over 100,000 matches (its undo copy, the plan and the writes)
// against the whole-document copy that undo entry needs. Targets: search at most 1.5 × the
// walk, replace all at most 2 × the copy. A guide only: the page itself is measured in the
// web view.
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

const RUNS = 5;
const SLICE_MS = 8;
const REPLACED = 100000;
const COMMON = 'alpha';
const RARE = 'u4999';

function gc() {
  if (typeof globalThis.gc === 'function') globalThis.gc();
}

// Runs the functions in turn, RUNS times, and answers each one's best time and last result:
// on a shared machine the best of interleaved runs is the figure least bent by other load.
function bestOf(...fns) {
  const times = fns.map(() => []);
  const results = [];
  for (let r = 0; r < RUNS; r++) {
    fns.forEach((fn, i) => {
      gc();
      const t0 = performance.now();
      results[i] = fn();
      times[i].push(performance.now() - t0);
    });
  }
  return times.map((list, i) => {
    return { ms: Math.min(...list), result: results[i] };
  });
}

// The least any search must do: every key and every string lower-cased and tested.
function bareWalk(root, query) {
  const q = query.toLowerCase();
  let hits = 0;
  const stack = [root];
  while (stack.length > 0) {
    const v = stack.pop();
    if (typeof v === 'string') {
      if (v.toLowerCase().includes(q)) hits++;
    } else if (v !== null && typeof v === 'object') {
      if (Array.isArray(v)) {
        for (let i = v.length - 1; i >= 0; i--) stack.push(v[i]);
      } else {
        for (const k in v) {
          if (k.toLowerCase().includes(q)) hits++;
          stack.push(v[k]);
        }
      }
    }
  }
  return hits;
}

// The job stepped in slices as the scheduler runs it; the longest slice too.
function slicedSearch(root, query, options) {
  const job = SearchCore.createSearchJob(root, query, options);
  let slices = 0;
  let longest = 0;
  for (;;) {
    const t0 = performance.now();
    const done = job.step(t0 + SLICE_MS);
    const took = performance.now() - t0;
    if (took > longest) longest = took;
    slices++;
    if (done) break;
  }
  return { result: job.result, slices, longest };
}

const fmt = (ms) => ms.toFixed(0).padStart(6) + ' ms';
const line = (label, ours, base, extra = '') =>
  console.log(`  ${label.padEnd(34)} ${fmt(ours)}   baseline ${fmt(base)}   ratio ${(ours / base).toFixed(2)}${extra}`);

const file = records(inputFolder());
let t0 = performance.now();
const doc = { jsonData: JSON.parse(readFileSync(file, 'utf8')), undoStack: [], redoStack: [] };
console.log(`${file}: ${doc.jsonData.length} records, parsed in ${fmt(performance.now() - t0).trim()}`);

console.log(`\nSearch (best of ${RUNS}; target ratio ≤ 1.5):`);
for (const [word, options, label] of [[COMMON, {}, 'common'], [RARE, {}, 'rare'], [COMMON, { regex: true }, 'common, regex (no target)']]) {
  const [base, whole, sliced] = bestOf(
    () => bareWalk(doc.jsonData, word),
    () => SearchCore.search(doc.jsonData, word, options),
    () => slicedSearch(doc.jsonData, word, options));
  const same = sliced.result.result.matches.length === whole.result.matches.length &&
    sliced.result.result.matches.every((p, i) => p === whole.result.matches[i]);
  console.log(` "${word}" ${label}: ${whole.result.matches.length} matches (bare walk ${base.result} hits)`);
  line('search, whole', whole.ms, base.ms);
  line(`search, ${SLICE_MS} ms slices`, sliced.ms, base.ms,
    `   (${sliced.result.slices} slices, longest ${sliced.result.longest.toFixed(1)} ms, same list: ${same})`);
}

console.log('\nReplace all (target ratio ≤ 2):');
const matches = SearchCore.search(doc.jsonData, 'quartz', {}).matches.slice(0, REPLACED);
let flip = 0;
const [copy, replace] = bestOf(
  () => EditCore.deepCopy(doc.jsonData).length,
  () => {
    const replacement = flip++ % 2 === 0 ? 'QUARTZ' : 'quartz'; // every run changes every value
    EditCore.saveUndoState(doc, 'root');
    const plan = SearchCore.planReplaceAll(doc.jsonData, matches, 'quartz', {}, replacement);
    for (const c of plan.changes) EditCore.setValueAtPath(doc, c.path, c.value);
    doc.undoStack.length = 0;
    return plan;
  });
console.log(` ${matches.length} matches, ${replace.result.count} strings, ${replace.result.changes.length} changed`);
line('undo copy + plan + writes', replace.ms, copy.ms);
t0 = performance.now();
const plan = SearchCore.planReplaceAll(doc.jsonData, matches, 'quartz', {}, 'Quartz');
line('  of which the plan', performance.now() - t0, copy.ms);
t0 = performance.now();
for (const c of plan.changes) EditCore.setValueAtPath(doc, c.path, c.value);
line('  of which the writes', performance.now() - t0, copy.ms);
