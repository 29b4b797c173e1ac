// Join and smart comparison of two 200,000-record files in the app's page, each against a
// bare keyed merge in the same run (a Map from key to record, then one pass over the other
// side merging each pair shallowly). Target: each at most 3 × the merge, with the longest
// gap between two animation frames at most 50 ms while the sliced job runs.
//   check     JoinCore.analyzeJoinJob on the document's session, as the dialog runs it
//   build     JoinCore.joinRecordsJob (full join, every row a deep copy) on the indexes the
//             check kept, as the dialog builds right after its check, plus replaceAtPath
//   compare   WorkspaceCore.keyedCompareJob on the document's session
// The document is the left file (the start-up file); the second file is chosen once in the
// real open dialog and read through the join's own picker, outside the timed part.
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" node bench/join-page.js [FOLDER] [RUNS]
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { startApp } = require('../tests/e2e/harness');
const { answerOpenDialog } = require('../tests/e2e/ui-helpers');
const { inputFolder, joinRight, records } = require('./inputs');
const { bareKeyedMerge } = require('./measure');

const COUNT = 200000;
const RUNS = Number(process.argv[3] || 3);

const PICK = `
  const picked = await pickSecondJsonFile();
  globalThis.benchSecond = picked;
  return [picked.name, picked.data.length];
`;

// Each run: the merge, then the three jobs on the window's scheduler with a frame watch.
const MEASURE = `
  const [runs] = args;
  const left = JoinCore.findRecordArray(state.jsonData);
  const right = JoinCore.findRecordArray(benchSecond.data);
  const median = (v) => v.slice().sort((a, b) => a - b)[v.length >> 1];
  const pause = () => new Promise((r) => setTimeout(r, 300));
  const bareMerge = ${bareKeyedMerge};
  // The job's time and the longest gap between two animation frames while it ran.
  async function watched(job) {
    let last = performance.now();
    let longest = 0;
    let watching = true;
    const frame = (now) => {
      longest = Math.max(longest, now - last);
      last = now;
      if (watching) requestAnimationFrame(frame);
    };
    await new Promise((r) => requestAnimationFrame((now) => { last = now; r(); }));
    requestAnimationFrame(frame);
    const t = performance.now();
    const result = await state.run(job).promise;
    const time = performance.now() - t;
    await new Promise((r) => requestAnimationFrame(r));
    watching = false;
    longest = Math.max(longest, performance.now() - last);
    return { time, longest, result };
  }
  const series = { merge: [], check: [], build: [], compare: [], checkPlain: [], comparePlain: [] };
  const gaps = { check: 0, build: 0, compare: 0 };
  let figures = null;
  for (let i = 0; i < runs; i++) {
    let t = performance.now();
    const merged = bareMerge(left.rows, right.rows);
    series.merge.push(performance.now() - t);
    await pause();
    const kept = {};
    const check = await watched(JoinCore.analyzeJoinJob(left.rows, right.rows, 'id', { keep: kept }));
    series.check.push(check.time);
    gaps.check = Math.max(gaps.check, check.longest);
    await pause();
    const build = await watched(function* (slice) {
      const rows = yield* JoinCore.joinRecordsJob(left.rows, right.rows, 'id', { mode: 'full', defaultResolution: 'right', indexes: kept })(slice);
      return JoinCore.replaceAtPath(state.jsonData, left.path, rows);
    });
    series.build.push(build.time);
    gaps.build = Math.max(gaps.build, build.longest);
    await pause();
    t = performance.now();
    JoinCore.analyzeJoinSync(left.rows, right.rows, 'id');
    series.checkPlain.push(performance.now() - t);
    await pause();
    t = performance.now();
    WorkspaceCore.keyedCompare(left.rows, right.rows, 'id', []);
    series.comparePlain.push(performance.now() - t);
    await pause();
    const compare = await watched(WorkspaceCore.keyedCompareJob(left.rows, right.rows, 'id', []));
    series.compare.push(compare.time);
    gaps.compare = Math.max(gaps.compare, compare.longest);
    await pause();
    const counts = WorkspaceCore.comparisonCounts(compare.result);
    figures = { merged: merged.length, matched: check.result.matched, conflicts: check.result.conflicts.length,
      built: build.result.length, counts };
  }
  const out = { figures, gaps };
  for (const [name, list] of Object.entries(series)) out[name] = median(list);
  return out;
`;

(async () => {
  const dir = inputFolder();
  const leftFile = records(dir, COUNT);
  const rightFile = joinRight(dir, COUNT);
  const app = await startApp({ args: [leftFile] });
  try {
    await app.waitFor('return state.jsonData !== undefined && !ui.documentBusy && !state.pendingMeasurement', 180000);
    const picking = app.run(PICK);
    await answerOpenDialog('Zweite Datei laden', rightFile);
    const [name, length] = await picking;
    const r = await app.run(MEASURE, RUNS);
    const mb = (file) => (fs.statSync(file).size / 1e6).toFixed(0);
    console.log(`${path.basename(leftFile)} (${mb(leftFile)} MB) ⇔ ${name} (${mb(rightFile)} MB, ${length} records), in the page; medians of ${RUNS} runs:`);
    const f = r.figures;
    console.log(`  merge ${f.merged} pairs; check ${f.matched} matched, ${f.conflicts} conflicting fields; build ${f.built} rows; ` +
      `compare ${f.counts.changed} changed, ${f.counts.added} added, ${f.counts.removed} removed, ${f.counts.unchanged} unchanged`);
    console.log(`  bare keyed merge            ${r.merge.toFixed(0).padStart(6)} ms`);
    for (const [label, key] of [['join check', 'check'], ['join build (full, copies)', 'build'], ['keyed comparison', 'compare']]) {
      console.log(`  ${label.padEnd(27)} ${r[key].toFixed(0).padStart(6)} ms   ratio ${(r[key] / r.merge).toFixed(2)} (target ≤ 3)   longest frame gap ${r.gaps[key].toFixed(0)} ms (target ≤ 50)`);
    }
    for (const [label, key] of [['join check, in one block', 'checkPlain'], ['comparison, in one block', 'comparePlain']]) {
      console.log(`  ${label.padEnd(27)} ${r[key].toFixed(0).padStart(6)} ms   ratio ${(r[key] / r.merge).toFixed(2)} (for scale: the same work without slices)`);
    }
  } finally {
    await app.quit();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
