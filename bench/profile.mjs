// The data profile and the masked copy of the 800,000-record document, each against a bare
// baseline in the same run:
//   - the full profile (all records, nested fields) against a bare loop over the same records
//     that only counts the types per field (target: at most 2 x), and the longest slice of
//     the profile in slices (target: at most 50 ms);
//   - the masked copy (one member name replaced everywhere) against JSON.stringify of the
//     document with the same indent (target: at most 2 x).
//
//   node --harmony-json-parse-with-source --expose-gc bench/profile.mjs [FOLDER] [RUNS]
//
// The document is generated into FOLDER (default /tmp/lumora-bench) on first use.

import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import JsonCore from '../ui/core/json-core.js';
import SliceScheduler from '../ui/core/slice-scheduler.js';
import WorkspaceCore from '../ui/core/workspace-core.js';

const require = createRequire(import.meta.url);
const { inputFolder, records } = require('./inputs.js');
const { median, timedScheduler, bareTypeCounts } = require('./measure.js');

const file = records(inputFolder());
const runs = Number(process.argv[3] || 5);
const data = JSON.parse(readFileSync(file, 'utf8'));
if (!Array.isArray(data)) throw new Error('expected a record array');

const bare = median(() => bareTypeCounts(data, JsonCore.kindOf), runs);
const profile = median(() => WorkspaceCore.profileDataSync(data, { maxRecords: null, nested: true }), runs);
if (profile.result.fields.length !== bare.result.size) throw new Error('the profile and the baseline see other fields');

// The sliced form: the longest stretch between two turns of the event loop.
const { scheduler, longest } = timedScheduler(SliceScheduler);
const t0 = performance.now();
await WorkspaceCore.profileData(data, { maxRecords: null, nested: true, scheduler });
const slicedMs = performance.now() - t0;
const longestSlice = longest();

const stringify = median(() => JSON.stringify(data, null, 2), runs);
const masked = median(() => WorkspaceCore.serializeMasked(data, ['name'], '[MASKIERT]', 2), runs);
if (masked.result.count !== data.length) throw new Error('masked count');
if (masked.result.text.length !== stringify.result.length - data.reduce((n, r) => n + JSON.stringify(r.name).length, 0) + data.length * 12) {
  throw new Error('masked text length');
}

const f = (ms) => `${ms.toFixed(0).padStart(6)} ms`;
console.log(`${file}: ${data.length} records, ${runs} runs (median)`);
console.log(`  bare type counts per field   ${f(bare.ms)}`);
console.log(`  full profile                 ${f(profile.ms)}   ratio ${(profile.ms / bare.ms).toFixed(2)} (target <= 2)`);
console.log(`  profile in slices            ${f(slicedMs)}   longest slice ${longestSlice.toFixed(1)} ms (target <= 50)`);
console.log(`  JSON.stringify, indent 2     ${f(stringify.ms)}`);
console.log(`  masked copy, indent 2        ${f(masked.ms)}   ratio ${(masked.ms / stringify.ms).toFixed(2)} (target <= 2)`);
