// Inspection and bulk operations on the 800,000-record document, in Node:
// - statistics (whole and in 8 ms slices, with the longest slice) against a bare
//   explicit-stack walk that counts types; target at most 1.5 ×, longest slice well under 50 ms;
// - the duplicate search in slices (no target; its longest slice);
// - the raw view's text of the whole document (its first 500,000 characters); target well under
//   100 ms, shown against JSON.stringify of the whole document for scale;
// - a bulk rename over every record against the whole-document copy an undo entry of the
//   document needs (EditCore.deepCopy); target at most 2 ×.
// A guide only: the page itself runs in the web view.
//
//   node --harmony-json-parse-with-source --expose-gc --max-old-space-size=8192 bench/inspect.mjs [FOLDER]
//
// The records file is generated into FOLDER (default /tmp/lumora-bench) on the first run.

import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import InspectCore from '../ui/core/inspect-core.js';
import BulkEdit from '../ui/core/bulk-edit.js';
import EditCore from '../ui/core/edit-core.js';

const require = createRequire(import.meta.url);
const { inputFolder, records } = require('./inputs.js');
const { bestOf, stepInSlices, bareStatsWalk } = require('./measure.js');

const RUNS = 5;
const SLICE_MS = 8;

const fmt = (ms) => ms.toFixed(1).padStart(8) + ' ms';
const line = (label, ours, base, extra = '') =>
  console.log(`  ${label.padEnd(34)} ${fmt(ours)}   baseline ${fmt(base)}   ratio ${(ours / base).toFixed(2)}${extra}`);

const file = records(inputFolder());
let t0 = performance.now();
let data = JSON.parse(readFileSync(file, 'utf8'));
console.log(`${file}: ${data.length} records, parsed in ${fmt(performance.now() - t0).trim()}`);

console.log(`\nStatistics (best of ${RUNS}; target ratio ≤ 1.5, longest slice ≤ 50 ms):`);
const [base, whole, inSlices] = bestOf(RUNS,
  () => bareStatsWalk(data),
  () => InspectCore.computeStatistics(data),
  () => stepInSlices(InspectCore.createStatisticsWalk(data), SLICE_MS));
const s = whole.result;
const same = JSON.stringify(base.result) ===
  JSON.stringify([s.objects, s.arrays, s.strings, s.numbers, s.booleans, s.nulls]);
console.log(`  ${InspectCore.totalNodes(s)} nodes, ${s.uniqueKeys.size} keys, depth ${s.maxDepth}; counts agree with the bare walk: ${same}`);
line('statistics, whole', whole.ms, base.ms);
line(`statistics, ${SLICE_MS} ms slices`, inSlices.ms, base.ms,
  `   (${inSlices.result.slices} slices, longest ${inSlices.result.longest.toFixed(1)} ms)`);

console.log('\nDuplicates (best of 2; no target):');
const [dupes] = bestOf(2, () => stepInSlices(InspectCore.createDuplicatesWalk(data), SLICE_MS));
console.log(`  ${fmt(dupes.ms)}   ${dupes.result.result.groupCount} groups over ${dupes.result.result.containers} containers; ` +
  `${dupes.result.slices} slices, longest ${dupes.result.longest.toFixed(1)} ms`);

console.log(`\nRaw view of the whole document (best of ${RUNS}; target well under 100 ms):`);
const [full, raw] = bestOf(2,
  () => JSON.stringify(data, null, '  ').length,
  () => InspectCore.rawView(data, '  '));
const rawBest = bestOf(RUNS, () => InspectCore.rawView(data, '  '))[0];
const colour = bestOf(RUNS, () => InspectCore.highlightSegments(raw.result.text).length)[0];
line('raw text (500,000 characters)', rawBest.ms, full.ms, `   (whole JSON.stringify as baseline; cut: ${raw.result.truncated})`);
line('  its colouring segments', colour.ms, full.ms, `   (${colour.result} segments)`);

console.log('\nBulk rename over every record (best of 3; target ratio ≤ 2):');
// Each run renames back and forth, so every run changes every record.
let flip = 0;
const [copy, rename] = bestOf(3,
  () => EditCore.deepCopy(data).length,
  () => {
    const [from, to] = flip++ % 2 === 0 ? ['id', 'record_id'] : ['record_id', 'id'];
    const result = BulkEdit.bulkEdit(data, 'renameKey', from, to, '');
    data = result.jsonData;
    return result.count;
  });
console.log(`  ${rename.result} objects renamed`);
line('bulk rename (check + new tree)', rename.ms, copy.ms, '   (baseline: the undo copy of the document)');
