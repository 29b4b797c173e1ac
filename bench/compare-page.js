// The smart comparison as the user runs it, in the app's page: a 500,000-record document
// against a 500,000-record second file (5 % left out, 10 % changed, 5 % new, shuffled),
// through the dialog: opened with the second file loaded (both record arrays found, the key
// list filled, the comparison started on "id"), and "Vergleichen" again, each until the
// result is drawn, with the frames watched. Baseline in the same run: a bare keyed merge (a
// Map from key to record, then one pass over the other side merging each pair shallowly),
// and the comparison in one block for scale. Target: the longest gap between two painted
// frames at most 100 ms. The second file is chosen once in the real open dialog; its reading
// and parsing (the loader's, shared with the join) and the first comparison that follows are
// watched as one step (the longest gap, and the step it fell in), outside the medians.
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" node bench/compare-page.js [FOLDER] [RUNS]
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { answerOpenDialog } = require('../tests/e2e/ui-helpers');
const { inputFolder, joinRight, records } = require('./inputs');
const { bareKeyedMerge, gapText, nextFrame, watchSteps } = require('./measure');
const { openInApp } = require('./page');

const COUNT = 500000;
const RUNS = Number(process.argv[3] || 3);

const HELPERS = `${nextFrame}\n${watchSteps}\n`;

// The dialog's own load of the second file, with the first comparison that follows its
// parse, until drawn; the frames are watched from the file chosen (the time in the native
// open dialog is left out).
const LOAD = `${HELPERS}
  showSmartDiffView();
  const frames = watchSteps(['status', 'diffSummary']);
  frames.step('choosing the file');
  const t = performance.now();
  await loadSmartDiffFile();
  await new Promise((resolve) => {
    const check = () => (/ geändert · /.test(document.getElementById('diffSummary').textContent) ? resolve() : setTimeout(check, 20));
    check();
  });
  frames.step('drawn');
  await nextFrame();
  return { summary: document.getElementById('diffSummary').textContent, seen: frames.stop(['choosing the file']), ms: performance.now() - t };
`;

const MEASURE = `${HELPERS}
  const [runs] = args;
  const left = WorkspaceCore.findRecordArray(state.jsonData);
  const right = WorkspaceCore.findRecordArray(benchSecond);
  const median = (v) => v.slice().sort((a, b) => a - b)[v.length >> 1];
  const pause = () => new Promise((r) => setTimeout(r, 300));
  const drawn = () => new Promise((resolve) => {
    const check = () => (/ geändert · /.test(document.getElementById('diffSummary').textContent)
      ? resolve() : setTimeout(check, 5));
    check();
  });
  const bareMerge = ${bareKeyedMerge};
  // \`start()\` begins the step; the step is over once the result is drawn.
  async function watched(start, until = drawn) {
    await nextFrame();
    const frames = watchSteps(['status', 'diffSummary']);
    const t = performance.now();
    const summary = document.getElementById('diffSummary');
    if (summary) summary.textContent = '';
    await start();
    await until();
    const time = performance.now() - t;
    await nextFrame();
    const seen = frames.stop();
    return { time, worst: seen.worst, seen };
  }
  const series = { merge: [], take: [], compare: [], job: [], plain: [] };
  const worst = { take: [], compare: [], job: [] }; // per run
  const long = { take: [], compare: [], job: [] }; // of the last run
  for (let i = 0; i < runs; i++) {
    let t = performance.now();
    bareMerge(left.rows, right.rows);
    series.merge.push(performance.now() - t);
    await pause();
    // Opened again with the second file loaded.
    hideSmartDiffView();
    const take = await watched(() => { showSmartDiffView(); });
    series.take.push(take.time);
    worst.take.push(Math.round(take.worst));
    long.take = take.seen;
    await pause();
    const compare = await watched(() => { runSmartDiff(); });
    series.compare.push(compare.time);
    worst.compare.push(Math.round(compare.worst));
    long.compare = compare.seen;
    await pause();
    const ignored = WorkspaceCore.parseIgnoredFields(document.getElementById('diffIgnoreFields').value);
    let ran = null;
    const job = await watched(() => { ran = state.run(WorkspaceCore.keyedCompareJob(left.rows, right.rows, 'id', ignored)).promise; },
      () => ran);
    series.job.push(job.time);
    worst.job.push(Math.round(job.worst));
    long.job = job.seen;
    await pause();
    t = performance.now();
    WorkspaceCore.keyedCompare(left.rows, right.rows, 'id', WorkspaceCore.parseIgnoredFields(document.getElementById('diffIgnoreFields').value));
    series.plain.push(performance.now() - t);
    await pause();
  }
  const out = { worst, long, summary: document.getElementById('diffSummary').textContent };
  for (const [name, list] of Object.entries(series)) out[name] = median(list);
  return out;
`;

(async () => {
  const dir = inputFolder();
  const leftFile = records(dir, COUNT);
  const rightFile = joinRight(dir, COUNT);
  const app = await openInApp(leftFile);
  try {
    const loading = app.run(LOAD);
    await answerOpenDialog('Zweite Datei laden', rightFile);
    const first = await loading;
    const name = path.basename(rightFile);
    // The second file's records for the baseline, read once more through the same picker.
    const picking = app.run('const picked = await pickSecondJsonFile(); globalThis.benchSecond = picked.data; return 1');
    await answerOpenDialog('Zweite Datei laden', rightFile);
    await picking;
    const r = await app.run(MEASURE, RUNS);
    const mb = (file) => (fs.statSync(file).size / 1e6).toFixed(0);
    console.log(`${path.basename(leftFile)} (${mb(leftFile)} MB) ⇔ ${name} (${mb(rightFile)} MB), in the page; medians of ${RUNS} runs:`);
    console.log(`  ${r.summary}`);
    console.log(`  the second file's load and the first comparison after its parse: ${first.ms.toFixed(0)} ms from the dialog's opening, ${gapText(first.seen)} (target ≤ 100 ms; the time in the open dialog left out)`);
    console.log(`  bare keyed merge (baseline)        ${r.merge.toFixed(0).padStart(6)} ms`);
    for (const [label, key] of [['opened with the second file, drawn', 'take'], ['"Vergleichen", drawn', 'compare'],
      ['the comparison job alone', 'job']]) {
      console.log(`  ${label.padEnd(34)} ${r[key].toFixed(0).padStart(6)} ms   ratio ${(r[key] / r.merge).toFixed(2)}   ` +
        `longest frame gap ${Math.max(...r.worst[key])} ms (target ≤ 100; per run ${r.worst[key].join(', ')})   ` +
        `last run: ${gapText(r.long[key])}`);
    }
    console.log(`  comparison in one block (scale)    ${r.plain.toFixed(0).padStart(6)} ms   ratio ${(r.plain / r.merge).toFixed(2)}`);
  } finally {
    await app.quit();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
