// Saving the 800,000-record file (about 170 MB), two routes against their floors:
//   serialise route (text built, 10 MiB chunks over the bridge, staged file committed)
//     against JSON.stringify with the same indent in the same page;
//   copy route (copy_file) against cp + sync of the same file.
// The targets are chosen once in the real save dialog, outside the timed part. The serialise
// route includes its two fixed waits of 100 ms and 50 ms that let the notifications paint.
// Usage: xvfb-run -a -s "-screen 0 1600x1000x24" node bench/save.js [folder of records.json]
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { startApp } = require('../tests/e2e/harness');
const { answerSaveDialog } = require('../tests/e2e/ui-helpers');
const { inputFolder, records } = require('./inputs');
const { copyAndSyncMs } = require('./measure');

const dir = inputFolder();
const file = records(dir);
const RUNS = 3;

// A target the save commands accept: chosen in the real save dialog.
async function choose(app, target) {
  const answer = app.run(`return await lumoraBridge.invoke('choose_save_path',
    { defaultPath: 'x.json', filters: [{ name: 'JSON', extensions: ['json'] }] })`);
  await answerSaveDialog(target);
  const chosen = await answer;
  if (chosen !== target) throw new Error(`dialog answered ${chosen}`);
}

const PAGE = `
  const [target, runs] = args;
  const median = (v) => v.slice().sort((a, b) => a - b)[v.length >> 1];
  const floor = [], route = [];
  let length = 0;
  for (let i = 0; i < runs; i++) {
    let t = performance.now();
    length = JSON.stringify(state.jsonData, null, state.originalIndent).length;
    floor.push(performance.now() - t);
    await new Promise((r) => setTimeout(r, 500));
    t = performance.now();
    await writeStaged({ target, staged: false });
    route.push(performance.now() - t);
    await new Promise((r) => setTimeout(r, 500));
  }
  return { floor: median(floor), route: median(route), length };
`;

const COPY = `
  const [source, dest, runs] = args;
  const times = [];
  for (let i = 0; i < runs; i++) {
    const t = performance.now();
    await lumoraBridge.invoke('copy_file', { source, dest, expected: state.sourceFileId });
    times.push(performance.now() - t);
  }
  return times.sort((a, b) => a - b)[runs >> 1];
`;

(async () => {
  const serialised = path.join(dir, 'save-bench-out.json');
  const copied = path.join(dir, 'save-bench-copy.json');
  const app = await startApp({ args: [file] });
  try {
    await app.waitFor('return state.jsonData !== undefined && !ui.documentBusy && !state.pendingMeasurement', 120000);
    await choose(app, serialised);
    await choose(app, copied);
    const s = await app.run(PAGE, serialised, RUNS);
    if (fs.statSync(serialised).size < s.length) throw new Error('serialised file is short');
    const copy = await app.run(COPY, file, copied, RUNS);
    const cp = copyAndSyncMs(file, copied + '.cp', RUNS);
    const mb = (fs.statSync(file).size / 1e6).toFixed(0);
    console.log(`records.json (${mb} MB, ${s.length} code units serialised), medians of ${RUNS} runs:`);
    console.log(`  floor: JSON.stringify with the indent      ${s.floor.toFixed(0)} ms`);
    console.log(`  serialise route (writeStaged)             ${s.route.toFixed(0)} ms   ratio ${(s.route / s.floor).toFixed(2)}`);
    console.log(`  floor: cp + sync                          ${cp.toFixed(0)} ms`);
    console.log(`  copy route (copy_file)                    ${copy.toFixed(0)} ms   ratio ${(copy / cp).toFixed(2)}`);
  } finally {
    await app.quit();
    for (const f of [serialised, copied, copied + '.cp']) fs.rmSync(f, { force: true });
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
