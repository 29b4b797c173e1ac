// Flatten, unflatten and a five-step pipeline on the 800,000-record document, in Node, each
// against a bare hand-written walk that builds the same result, in the same run:
//   flatten                 against a recursive walk building the same flat records (target <= 2)
//   flatten in slices       the same, with its longest slice (the longest the window would wait)
//   unflatten               against the same bare rebuild (target <= 2); and the worker route
//                           (structured copy in, unflatten, copy back) against bare rebuild + copy in
//   pipeline of five steps  against a deep copy of the document (target <= 3)
//
//   node --harmony-json-parse-with-source --max-old-space-size=8192 bench/transform.mjs [FOLDER] [RUNS]
//
// The input is generated into FOLDER (default /tmp/lumora-bench) by gen-records.mjs and kept.

import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import WorkspaceCore from '../ui/core/workspace-core.js';
import PipelineCore from '../ui/core/pipeline-core.js';

const require = createRequire(import.meta.url);
const { inputFolder, records } = require('./inputs.js');

const dir = inputFolder();
const runs = Number(process.argv[3] || 3);
const data = JSON.parse(readFileSync(records(dir), 'utf8'));

async function median(fn, count = runs) {
  const times = [];
  let result;
  for (let i = 0; i < count; i++) {
    result = undefined;
    if (globalThis.gc) globalThis.gc();
    const t = performance.now();
    result = await fn();
    times.push(performance.now() - t);
  }
  times.sort((a, b) => a - b);
  return { ms: times[count >> 1], result };
}

// Baselines: what one would write by hand for exactly these records (no escaping, no checks).
const { deepCopy, bareFlatten, bareUnflatten } = require('./measure.js');

const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
const ratio = (a, b) => (a / b).toFixed(2);
const line = (label, ms, base, baseLabel, target) =>
  console.log(`${label.padEnd(26)} ${ms.toFixed(0).padStart(6)} ms   ${baseLabel.padEnd(30)} ${base.toFixed(0).padStart(6)} ms   ratio ${ratio(ms, base)}${target ? `  (target <= ${target})` : ''}`);

console.log(`${data.length} records, median of ${runs}\n`);

// Flatten
const bareF = await median(() => bareFlatten(data));
const flat = await median(() => WorkspaceCore.flattenData(data, { separator: '.', arrays: 'preserve' }));
if (!same(flat.result, bareF.result)) throw new Error('flatten result differs from the baseline');
line('flattenData', flat.ms, bareF.ms, 'bare recursive flatten', 2);

let longest = 0;
const sliced = await median(async () => {
  let last = performance.now();
  longest = 0;
  const result = await WorkspaceCore.flattenDataAsync(data, { separator: '.', arrays: 'preserve' }, {
    indexKeys: () => {},
    progress: () => {
      const t = performance.now();
      if (t - last > longest) longest = t - last;
      last = t;
    },
  });
  return result;
});
line('flattenDataAsync (slices)', sliced.ms, bareF.ms, 'bare recursive flatten', 2);
console.log(`${''.padEnd(26)} longest slice with its timer turn: ${longest.toFixed(1)} ms (target <= 50)`);

// Unflatten
const flatData = flat.result;
const bareU = await median(() => bareUnflatten(flatData));
const unflat = await median(() => WorkspaceCore.unflattenData(flatData, { separator: '.' }));
if (!same(unflat.result, data) || !same(bareU.result, data)) throw new Error('unflatten does not give back the document');
line('unflattenData', unflat.ms, bareU.ms, 'bare rebuild', 2);

const cloneIn = await median(() => structuredClone(flatData));
const workerRoute = await median(() => {
  const request = structuredClone({ source: flatData, options: { operation: 'unflatten', separator: '.' } });
  const reply = WorkspaceCore.handleWorkerRequest(request);
  return structuredClone(reply);
});
line('worker route (copies)', workerRoute.ms, bareU.ms + cloneIn.ms, 'bare rebuild + copy in', 2);

// Pipeline
const FIVE = [
  { op: 'trim', field: 'name' },
  { op: 'rename', field: 'id', target: 'key' },
  { op: 'convert', field: 'ratio', type: 'string' },
  { op: 'merge', field: 'name, on', target: 'label', separator: ' / ' },
  { op: 'flatten', separator: '.', arrays: 'preserve' },
];
const deep = await median(() => deepCopy(data));
const pipe = await median(() => PipelineCore.run(data, FIVE, { indexKeys: () => {} }));
if (pipe.result.length !== data.length || typeof pipe.result[7]['geo.x'] !== 'number' || typeof pipe.result[7].ratio !== 'string') {
  throw new Error('pipeline result is not what the steps make');
}
line('pipeline, five steps', pipe.ms, deep.ms, 'deep copy', 3);
