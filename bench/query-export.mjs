// JSONPath queries and the CSV export on the 800,000-record document, in Node, each against
// a baseline in the same run:
//   $..id and $[*].name   against a hand-written walk that selects and counts the same nodes (target <= 1.5)
//   CSV text + write      against JSON.stringify + cp + sync of the document (target <= 2)
//
//   node --harmony-json-parse-with-source --max-old-space-size=8192 bench/query-export.mjs [FOLDER] [RUNS]
//
// The input is generated into FOLDER (default /tmp/lumora-bench) by gen-records.mjs and kept.

import { readFileSync, openSync, writeSync, fsyncSync, closeSync, rmSync, statSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import path from 'node:path';

import JsonCore from '../ui/core/json-core.js';
import JsonPathCore from '../ui/core/jsonpath-core.js';
import ExportCore from '../ui/core/export-core.js';

const require = createRequire(import.meta.url);
const { inputFolder, records } = require('./inputs.js');
const { median: medianOf } = require('./measure.js');

const dir = inputFolder();
const runs = Number(process.argv[3] || 5);
const file = records(dir);
const data = JSON.parse(readFileSync(file, 'utf8'));
const LIMIT = JsonPathCore.RESULT_LIMIT;
const hasOwn = Object.prototype.hasOwnProperty;

// Queries take milliseconds: they run more often, so the median is past the compiler's warm-up.
const QUERY_RUNS = 31;

const median = (fn, count = runs) => medianOf(fn, count, { collect: false });

// The same selections written by hand: the first LIMIT results kept, every one counted.
function handRecursiveKey(root, key) {
  const out = [];
  let total = 0;
  const walk = (node, at) => {
    if (Array.isArray(node)) {
      for (let i = 0; i < node.length; i++) walk(node[i], at === null ? null : JsonCore.appendPath(at, i));
    } else if (node !== null && typeof node === 'object') {
      if (hasOwn.call(node, key)) {
        total++;
        if (out.length < LIMIT) out.push({ path: JsonCore.appendPath(at, key), value: node[key] });
      }
      const full = out.length >= LIMIT;
      for (const k of Object.keys(node)) walk(node[k], full ? null : JsonCore.appendPath(at, k));
    }
  };
  walk(root, 'root');
  return { results: out, total };
}

function handEachKey(root, key) {
  const out = [];
  let total = 0;
  for (let i = 0; i < root.length; i++) {
    const el = root[i];
    if (el !== null && typeof el === 'object' && !Array.isArray(el) && hasOwn.call(el, key)) {
      total++;
      if (out.length < LIMIT) out.push({ path: JsonCore.appendPath(JsonCore.appendPath('root', i), key), value: el[key] });
    }
  }
  return { results: out, total };
}

function sameResults(a, b, what) {
  if (a.total !== b.total || a.results.length !== b.results.length ||
      a.results.some((r, i) => r.path !== b.results[i].path || r.value !== b.results[i].value))
    throw new Error(`${what}: the query and the hand walk disagree`);
}

function writeSynced(target, text) {
  const fd = openSync(target, 'w');
  writeSync(fd, text);
  fsyncSync(fd);
  closeSync(fd);
}

console.log(`${path.basename(file)} (${(statSync(file).size / 1e6).toFixed(0)} MB, ${data.length} records), medians of ${QUERY_RUNS} query runs and ${runs} export runs:`);
for (const [query, hand] of [['$..id', () => handRecursiveKey(data, 'id')], ['$[*].name', () => handEachKey(data, 'name')]]) {
  const q = median(() => JsonPathCore.query(data, query), QUERY_RUNS);
  const h = median(hand, QUERY_RUNS);
  sameResults(q.result, h.result, query);
  console.log(`  ${query.padEnd(10)} ${q.result.results.length} of ${q.result.total} results   query ${q.ms.toFixed(1)} ms   hand walk ${h.ms.toFixed(1)} ms   ratio ${(q.ms / h.ms).toFixed(2)}`);
}

const csvOut = path.join(dir, 'query-export-bench.csv');
const copyOut = path.join(dir, 'query-export-bench.copy');
try {
  const stringify = median(() => JSON.stringify(data).length);
  const cp = median(() => execFileSync('sh', ['-c', 'cp "$0" "$1" && sync', file, copyOut]));
  let csvChars = 0;
  let csvRows = 0;
  const csvBuild = median(() => {
    const { text, rows } = ExportCore.csvExport(data);
    csvChars = text.length;
    csvRows = rows;
    return text;
  });
  const csvWrite = median(() => {
    const { text } = ExportCore.csvExport(data);
    writeSynced(csvOut, text);
  });
  const floor = stringify.ms + cp.ms;
  console.log(`  CSV text ${csvRows} rows, ${csvChars} code units: ${csvBuild.ms.toFixed(0)} ms   JSON.stringify ${stringify.ms.toFixed(0)} ms   ratio ${(csvBuild.ms / stringify.ms).toFixed(2)}`);
  console.log(`  CSV text + write + fsync ${csvWrite.ms.toFixed(0)} ms   JSON.stringify + cp + sync ${floor.toFixed(0)} ms   ratio ${(csvWrite.ms / floor).toFixed(2)}`);
} finally {
  rmSync(csvOut, { force: true });
  rmSync(copyOut, { force: true });
}
