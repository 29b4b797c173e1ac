// Saving a large document of CJK text and emoji after one value was edited: the serialise
// route (pieces written straight into 10 MiB chunks by a slice job, sent over the bridge,
// staged file committed), against its floor in the same run: a bare JSON.stringify of the
// same document in the same page plus cp + sync of a file of the written size. Also the
// web process's peak memory during the save against after loading, and the longest gap
// between two painted frames while it runs. Two saves run, each after one edit: the first
// pays what the page does once per session (the first notification's paint), the second
// is what every later save costs. "After loading" is taken after a full collection; a third
// save starts after one too, apart from the garbage the two before it left.
// Targets: time ≤ 1.5 × the floor, peak memory ≤ 1.25 × after loading, frame gap ≤ 100 ms.
// Usage: xvfb-run -a -s "-screen 0 1600x1000x24" node bench/save-big.js [folder] [megabytes, default 1000]
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { openInApp } = require('./page');
const { answerSaveDialog } = require('../tests/e2e/ui-helpers');
const { sleep } = require('../tests/e2e/harness');
const { inputFolder, fromScript } = require('./inputs');
const { COLLECT_PAGE, SETTLE_PAGE, copyAndSyncMs, watchFrames, webProcessRss } = require('./measure');

const dir = inputFolder();
const megabytes = Number(process.argv[3] || 1000);
const file = fromScript(path.join(dir, `cjk-${megabytes}.json`), 'gen-cjk.mjs', String(megabytes));


const SAVE = `
  ${watchFrames}
  const [target, run] = args;
  setValueAtPath('root[' + ((state.jsonData.length >> 1) + run) + '].name', '編集済み ✏️🎉');
  await new Promise((r) => setTimeout(r, 300));
  const watch = watchFrames();
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const t = watch.mark();
  await writeStaged({ target, staged: false });
  const ms = performance.now() - t;
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const frames = watch.stop();
  return { ms, worst: frames.worst, frames: frames.frames, long: frames.long.slice(0, 8) };
`;

// The floor's text: JSON.stringify of the whole document where the engine can hold it,
// else the same calls element by element (the whole text is what a save cannot make).
const FLOOR = `
  const indent = state.originalIndent;
  const t = performance.now();
  let whole = true;
  let units = 0;
  try {
    units = JSON.stringify(state.jsonData, null, indent).length;
  } catch (e) {
    whole = false;
    for (const v of state.jsonData) units += JSON.stringify(v, null, indent).length;
  }
  return { ms: performance.now() - t, whole, units };
`;

(async () => {
  const target = path.join(dir, 'save-big-out.json');
  const app = await openInApp(file, 30 * 60 * 1000);
  let peak = 0;
  try {
    const answer = app.run(`return await lumoraBridge.invoke('choose_save_path',
      { defaultPath: 'x.json', filters: [{ name: 'JSON', extensions: ['json'] }] })`);
    await answerSaveDialog(target);
    if ((await answer) !== target) throw new Error('the dialog answered another path');
    await app.run(SETTLE_PAGE);
    // After loading: live memory after a full collection, not what garbage the collector
    // happened to have left at that moment.
    if (await app.run(COLLECT_PAGE) < 0) console.log('(no full collection within a minute: "after loading" holds garbage)');
    await sleep(2000);
    const pid = app.pid();
    const loaded = webProcessRss(pid);
    const poll = setInterval(() => { peak = Math.max(peak, webProcessRss(pid) || 0); }, 50);
    const saves = [];
    try {
      for (let run = 0; run < 2; run++) saves.push(await app.run(SAVE, target, run));
    } finally {
      clearInterval(poll);
    }
    // A third save from a collected start: what one save holds at its peak, apart from the
    // garbage of the one before it that the collector had not yet taken.
    await app.run(COLLECT_PAGE);
    await sleep(2000);
    const third = webProcessRss(pid);
    let alone = third;
    const poll3 = setInterval(() => { alone = Math.max(alone, webProcessRss(pid) || 0); }, 50);
    try {
      await app.run(SAVE, target, 2);
    } finally {
      clearInterval(poll3);
    }
    const written = fs.statSync(target).size;
    const floor = await app.run(FLOOR);
    const cp = copyAndSyncMs(target, target + '.cp', 1);
    const floorMs = floor.ms + cp;
    const mib = (n) => `${(n / 1048576).toFixed(0)} MiB`;
    console.log(`${path.basename(file)} (${(fs.statSync(file).size / 1e6).toFixed(0)} MB), one value edited, saved (${(written / 1e6).toFixed(0)} MB written):`);
    console.log(`  floor: JSON.stringify${floor.whole ? '' : ' element by element (the whole text fails)'} ${floor.ms.toFixed(0)} ms + cp + sync ${cp.toFixed(0)} ms = ${floorMs.toFixed(0)} ms`);
    saves.forEach((save, i) => {
      console.log(`  save ${i + 1} (writeStaged)            ${save.ms.toFixed(0)} ms   ratio ${(save.ms / floorMs).toFixed(2)} (target ≤ 1.5)`);
      console.log(`    longest frame gap ${save.worst.toFixed(0)} ms over ${save.frames} frames (target ≤ 100)${save.long.length ? ', gaps over 50 ms at [start, ms]: ' + JSON.stringify(save.long) : ''}`);
    });
    console.log(`  web process: after loading ${mib(loaded)}, peak during the saves ${mib(peak)}   ratio ${(peak / loaded).toFixed(2)} (target ≤ 1.25)`);
    console.log(`    a save from a collected start (${mib(third)}): peak ${mib(alone)}   ratio ${(alone / third).toFixed(2)}`);
  } finally {
    await app.quit();
    for (const f of [target, target + '.cp']) fs.rmSync(f, { force: true });
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
