// The data profile and the masked export on the 800,000-record document, in the app's page,
// each against a baseline in the same run:
//   full profile   the dialog's analysis (all records, nested fields, a job of the session in
//                  slices), from the click on "Analysieren" to the status line, against a bare
//                  loop over the records that counts the types per field (target <= 2), and
//                  the longest gap between two painted frames meanwhile (target <= 50 ms)
//   masked export  the export's route once the target is chosen (the masked text made by the
//                  core's serialiser as a job of the session, then written in staged chunks
//                  and committed) against JSON.stringify of the document with the same indent
//                  plus cp + sync of its file (target <= 2)
// The export's target is chosen once in the real save dialog, outside the timed part.
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" node bench/profile-page.js [FOLDER] [RUNS]
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { startApp } = require('../tests/e2e/harness');
const { answerSaveDialog } = require('../tests/e2e/ui-helpers');
const { inputFolder, records } = require('./inputs');
const { copyAndSyncMs, nextFrame, watchFrames, bareTypeCounts } = require('./measure');

const dir = inputFolder();
const file = records(dir);
const RUNS = Number(process.argv[3] || 3);

const PROFILE = `
  const [runs] = args;
  const data = state.jsonData;
  ${bareTypeCounts}
  const median = (v) => v.slice().sort((a, b) => a - b)[v.length >> 1];
  ${nextFrame}
  ${watchFrames}
  // The dialog's own analysis: click to status line, with the frames painted meanwhile.
  async function dialogProfile() {
    showDataProfile();
    const status = document.getElementById('profileStatus');
    document.getElementById('profileCoverage').value = 'all';
    document.getElementById('profileNested').checked = true;
    const painted = watchFrames();
    await nextFrame();
    const done = new Promise((resolve) => {
      const watch = new MutationObserver(() => {
        if (/analysiert|analyzed/.test(status.textContent)) {
          watch.disconnect();
          resolve(performance.now());
        }
      });
      watch.observe(status, { childList: true, characterData: true, subtree: true });
    });
    const t0 = performance.now();
    document.getElementById('btnProfileRun').click();
    const ms = (await done) - t0;
    const seen = painted.stop();
    const fields = document.querySelectorAll('#profileTable tbody tr').length;
    document.getElementById('btnProfileClose').click();
    return { ms, worst: seen.worst, frames: seen.frames, fields };
  }
  const bare = [], dialog = [];
  let fields = 0, bareFields = 0, worst = 0, frames = 0;
  for (let i = 0; i < runs; i++) {
    let t = performance.now();
    bareFields = bareTypeCounts(data, JsonCore.kindOf).size;
    bare.push(performance.now() - t);
    await nextFrame();
    const r = await dialogProfile();
    dialog.push(r.ms);
    fields = r.fields;
    worst = Math.max(worst, r.worst);
    frames += r.frames;
    await nextFrame();
  }
  if (fields !== bareFields) throw new Error('the profile and the baseline see other fields: ' + fields + ' / ' + bareFields);
  return { bare: median(bare), dialog: median(dialog), worst, frames, fields, records: data.length };
`;

const MASKED = `
  const [target, runs] = args;
  const data = state.jsonData;
  const median = (v) => v.slice().sort((a, b) => a - b)[v.length >> 1];
  const pause = () => new Promise((r) => setTimeout(r, 500));
  const stringify = [], route = [];
  let count = 0, length = 0, expected = 0;
  for (let i = 0; i < runs; i++) {
    let t = performance.now();
    expected = JSON.stringify(data, null, 2).length;
    stringify.push(performance.now() - t);
    await pause();
    t = performance.now();
    const masked = await state.run(WorkspaceCore.maskJob(data, ['name'], { indent: 2 })).promise;
    await writeExportFile(target, masked.text);
    route.push(performance.now() - t);
    count = masked.count;
    length = masked.text.length;
    await pause();
  }
  return { stringify: median(stringify), route: median(route), count, length, expected };
`;

(async () => {
  const target = path.join(dir, 'profile-bench-masked.json');
  const app = await startApp({ args: [file] });
  try {
    await app.waitFor('return state.jsonData !== undefined && !ui.documentBusy && !state.pendingMeasurement', 180000);
    const mb = (fs.statSync(file).size / 1e6).toFixed(0);
    console.log(`${path.basename(file)} (${mb} MB), in the page; medians of ${RUNS} runs:`);
    const p = await app.run(PROFILE, RUNS);
    console.log(`  bare type counts per field  ${p.bare.toFixed(0)} ms (${p.records} records, ${p.fields} fields)`);
    console.log(`  full profile (dialog)       ${p.dialog.toFixed(0)} ms   ratio ${(p.dialog / p.bare).toFixed(2)} (target <= 2)` +
      `   longest frame gap ${p.worst.toFixed(1)} ms over ${p.frames} frames (target <= 50)`);

    const answer = app.run(`return await lumoraBridge.invoke('choose_save_path',
      { defaultPath: 'masked.json', filters: [{ name: 'JSON', extensions: ['json'] }] })`);
    await answerSaveDialog(target);
    if ((await answer) !== target) throw new Error('the save dialog answered another path');
    const m = await app.run(MASKED, target, RUNS);
    if (m.count !== p.records) throw new Error(`masked ${m.count} names, expected ${p.records}`);
    const cp = copyAndSyncMs(file, target + '.cp', RUNS);
    const floor = m.stringify + cp;
    const written = fs.statSync(target).size;
    console.log(`  masked export ${m.count} names, ${(written / 1e6).toFixed(0)} MB written: ${m.route.toFixed(0)} ms`);
    console.log(`  JSON.stringify ${m.stringify.toFixed(0)} ms (${m.expected} code units; masked ${m.length}) + cp + sync ` +
      `${cp.toFixed(0)} ms = ${floor.toFixed(0)} ms   ratio ${(m.route / floor).toFixed(2)} (target <= 2)`);
  } finally {
    await app.quit();
    for (const f of [target, target + '.cp']) fs.rmSync(f, { force: true });
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
