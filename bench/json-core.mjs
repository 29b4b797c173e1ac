// Times JSON.parse against JsonCore.parseDocument on one file and prints the ratio.
//
//   node --expose-gc --harmony-json-parse-with-source bench/json-core.mjs FILE [RUNS]
//
// Generate inputs first: node bench/gen-records.mjs /tmp/records.json
//                        node bench/gen-numbers.mjs /tmp/numbers.json

import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import JsonCore from '../ui/core/json-core.js';

const require = createRequire(import.meta.url);
const { measureParse } = require('./json-core-measure.js');

const [file, runsArg] = process.argv.slice(2);
if (!file) {
  console.error('usage: node --expose-gc --harmony-json-parse-with-source bench/json-core.mjs FILE [RUNS]');
  process.exit(2);
}
const runs = runsArg === undefined ? 5 : Number(runsArg);
const text = readFileSync(file, 'utf8');
if (typeof globalThis.gc !== 'function') console.warn('note: without --expose-gc the timings include collector noise');

const { jsonParseMs, parseDocumentMs, ratio } = measureParse(text, JsonCore, runs);
console.log(`${file}: ${(text.length / 1e6).toFixed(1)} M code units, ${runs} runs (median)`);
console.log(`  JSON.parse              ${jsonParseMs.toFixed(0)} ms`);
console.log(`  JsonCore.parseDocument  ${parseDocumentMs.toFixed(0)} ms`);
console.log(`  ratio                   ${ratio.toFixed(2)}`);
