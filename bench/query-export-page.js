// JSONPath queries and the CSV export on the 800,000-record document, in the app's page,
// each against a baseline in the same run:
//   $..id and $[*].name   the query (JsonPathCore, as the bar runs it) against a hand-written
//                         walk that selects and counts the same nodes, keeping as many (target <= 1.5)
//   CSV export            the export's write as the menu runs it (the page makes the JSON text
//                         in slices; the host converts it to CSV lines and writes them into
//                         the staged file on threads of the export's own; committed) against
//                         JSON.stringify of the document in the page plus cp + sync of its
//                         file (target <= 2)
// The CSV target is chosen once in the real save dialog, outside the timed part.
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" node bench/query-export-page.js [FOLDER] [RUNS]
'use strict';
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { startApp } = require('../tests/e2e/harness');
const { answerSaveDialog } = require('../tests/e2e/ui-helpers');
const { inputFolder, records } = require('./inputs');

const dir = inputFolder();
const file = records(dir);
const RUNS = Number(process.argv[3] || 3);
const QUERY_RUNS = 15; // queries take milliseconds: the median is past the compiler's warm-up

// In the page: the query and the hand walk, alternating, each run's results compared.
const QUERIES = `
  const [runs] = args;
  const data = state.jsonData;
  const LIMIT = JsonPathCore.RESULT_LIMIT;
  const hasOwn = Object.prototype.hasOwnProperty;
  const append = JsonCore.appendPath;
  const isObject = (v) => JsonCore.kindOf(v) === 'object';
  // The first LIMIT results kept, every one counted, as the query does.
  function recursiveKey(root, key) {
    const out = [];
    let total = 0;
    const walk = (node, at) => {
      if (Array.isArray(node)) {
        for (let i = 0; i < node.length; i++) walk(node[i], at === null ? null : append(at, i));
      } else if (isObject(node)) {
        if (hasOwn.call(node, key)) {
          total++;
          if (out.length < LIMIT) out.push({ path: append(at, key), value: node[key] });
        }
        const full = out.length >= LIMIT;
        for (const k of Object.keys(node)) walk(node[k], full ? null : append(at, k));
      }
    };
    walk(root, 'root');
    return { results: out, total };
  }
  function eachKey(root, key) {
    const out = [];
    let total = 0;
    for (let i = 0; i < root.length; i++) {
      const el = root[i];
      if (isObject(el) && hasOwn.call(el, key)) {
        total++;
        if (out.length < LIMIT) out.push({ path: append(append('root', i), key), value: el[key] });
      }
    }
    return { results: out, total };
  }
  const median = (v) => v.slice().sort((a, b) => a - b)[v.length >> 1];
  const out = {};
  for (const [query, hand] of [['$..id', () => recursiveKey(data, 'id')], ['$[*].name', () => eachKey(data, 'name')]]) {
    const q = [], h = [];
    let count = 0;
    for (let i = 0; i < runs; i++) {
      let t = performance.now();
      const a = JsonPathCore.query(data, query);
      q.push(performance.now() - t);
      t = performance.now();
      const b = hand();
      h.push(performance.now() - t);
      if (a.total !== b.total || a.results.length !== b.results.length ||
          a.results.some((r, k) => r.path !== b.results[k].path || r.value !== b.results[k].value)) {
        throw new Error(query + ': the query and the hand walk disagree');
      }
      count = a.total;
    }
    out[query] = { query: median(q), hand: median(h), count };
  }
  return out;
`;

const CSV = `
  const [target, runs] = args;
  const median = (v) => v.slice().sort((a, b) => a - b)[v.length >> 1];
  const pause = () => new Promise((r) => setTimeout(r, 500));
  const stringify = [], route = [];
  let rows = 0;
  let length = 0;
  for (let i = 0; i < runs; i++) {
    let t = performance.now();
    length = JSON.stringify(state.jsonData).length;
    stringify.push(performance.now() - t);
    await pause();
    t = performance.now();
    rows = await writeCsvFile(state, state.jsonData, target);
    route.push(performance.now() - t);
    await pause();
  }
  return { stringify: median(stringify), route: median(route), rows, length };
`;

(async () => {
  const target = path.join(dir, 'query-export-bench.csv');
  const app = await startApp({ args: [file] });
  try {
    await app.waitFor('return state.jsonData !== undefined && !ui.documentBusy && !state.pendingMeasurement', 180000);
    const mb = (fs.statSync(file).size / 1e6).toFixed(0);
    const q = await app.run(QUERIES, QUERY_RUNS);
    console.log(`${path.basename(file)} (${mb} MB), in the page; medians of ${QUERY_RUNS} query runs and ${RUNS} export runs:`);
    for (const [query, r] of Object.entries(q)) {
      console.log(`  ${query.padEnd(10)} ${r.count} results   query ${r.query.toFixed(1)} ms   hand walk ${r.hand.toFixed(1)} ms   ratio ${(r.query / r.hand).toFixed(2)}`);
    }

    const answer = app.run(`return await lumoraBridge.invoke('choose_save_path',
      { defaultPath: 'export.csv', filters: [{ name: 'CSV', extensions: ['csv'] }] })`);
    await answerSaveDialog(target);
    if ((await answer) !== target) throw new Error('the save dialog answered another path');
    const c = await app.run(CSV, target, RUNS);
    const cp = [];
    for (let i = 0; i < RUNS; i++) {
      const t = process.hrtime.bigint();
      execFileSync('sh', ['-c', 'cp "$0" "$1" && sync', file, target + '.cp']);
      cp.push(Number(process.hrtime.bigint() - t) / 1e6);
    }
    cp.sort((a, b) => a - b);
    const floor = c.stringify + cp[RUNS >> 1];
    const csvBytes = fs.statSync(target).size;
    console.log(`  CSV export ${c.rows} rows, ${(csvBytes / 1e6).toFixed(0)} MB written: ${c.route.toFixed(0)} ms`);
    console.log(`  JSON.stringify ${c.stringify.toFixed(0)} ms (${c.length} code units) + cp + sync ${cp[RUNS >> 1].toFixed(0)} ms = ${floor.toFixed(0)} ms   ratio ${(c.route / floor).toFixed(2)}`);
  } finally {
    await app.quit();
    for (const f of [target, target + '.cp']) fs.rmSync(f, { force: true });
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
