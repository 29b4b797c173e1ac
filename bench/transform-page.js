// Flatten, unflatten and a five-step pipeline on the 800,000-record document, in the app's
// page, each against a baseline in the same run:
//   flatten      the cooperative flatten (WorkspaceCore.flattenDataAsync in 8 ms slices, key
//                order seeded as the dialog does) against a bare recursive walk building the
//                same flat records (target <= 2), with the longest gap between two animation
//                frames while it runs (target <= 50 ms)
//   unflatten    the worker route the dialog takes (a module worker from the app's scheme; a
//                record array crosses in pieces both ways, each copy a few milliseconds, sent
//                in 8 ms slices) against the bare rebuild in the page plus the copy to the
//                worker (structuredClone of the flat document) (target <= 2), with its longest
//                frame gap (target <= 50 ms), and the
//                route the dialog takes for a large value that is not a record array:
//                unflatten in 8 ms slices in the page against the bare rebuild (for
//                comparison; the worker route is the one held to 2 x), with its longest
//                frame gap (target <= 50 ms)
//   pipeline     five steps (PipelineCore.run in slices) against a deep copy (target <= 3)
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" node bench/transform-page.js [FOLDER] [RUNS]
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { startApp, makeHome } = require('../tests/e2e/harness');
const { grantFiles } = require('../tests/e2e/ui-helpers');
const { inputFolder, records } = require('./inputs');
const { deepCopy, bareFlatten, bareUnflatten } = require('./measure');

const dir = inputFolder();
const file = records(dir);
const RUNS = Number(process.argv[3] || 3);

// Shared by the measurements in the page: the baselines, median and the frame watcher.
const PRELUDE = `
  const data = state.jsonData;
  ${deepCopy}
  ${bareFlatten}
  ${bareUnflatten}
  // The longest gap between two animation frames while 'work' runs.
  async function watchFrames(work) {
    let longest = 0;
    let last = performance.now();
    let on = true;
    const tick = (t) => {
      if (!on) return;
      if (t - last > longest) longest = t - last;
      last = t;
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    const t0 = performance.now();
    const result = await work();
    const ms = performance.now() - t0;
    on = false;
    return { ms, result, longest };
  }
  const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
  const pause = () => new Promise((r) => setTimeout(r, 200));
`;

const FLATTEN = PRELUDE + `
  const [runs] = args;
  const bare = [], coop = [], gaps = [];
  let same = true;
  for (let i = 0; i < runs; i++) {
    await pause();
    let t = performance.now();
    const expected = bareFlatten(data);
    bare.push(performance.now() - t);
    await pause();
    const keys = JsonCore.createKeyCache();
    const run = await watchFrames(() => WorkspaceCore.flattenDataAsync(data, { separator: '.', arrays: 'preserve' },
      { indexKeys: (o, k) => JsonCore.seedKeys(o, k, keys) }));
    coop.push(run.ms);
    gaps.push(run.longest);
    if (i === 0) same = JSON.stringify(run.result) === JSON.stringify(expected);
  }
  return { bare: median(bare), coop: median(coop), gap: Math.max(...gaps), same };`;

const UNFLATTEN = PRELUDE + `
  const [runs] = args;
  const flat = WorkspaceCore.flattenData(data, { separator: '.', arrays: 'preserve' });
  const options = { operation: 'unflatten', scope: 'document', separator: '.', arrays: 'preserve' };
  // The dialog's own route (record arrays cross in pieces, sent in the window's slices).
  const viaWorker = async (source) => (await unflattenInWorker(source, options, {}).promise).value;
  const bare = [], rebuild = [], route = [], gaps = [], sliced = [], slicedGaps = [];
  let same = true;
  for (let i = 0; i < runs; i++) {
    await pause();
    let t = performance.now();
    structuredClone(flat);
    const c = performance.now();
    const rebuilt = bareUnflatten(flat);
    bare.push(performance.now() - t);
    rebuild.push(performance.now() - c);
    await pause();
    const run = await watchFrames(() => viaWorker(flat));
    route.push(run.ms);
    gaps.push(run.longest);
    await pause();
    const inPage = await watchFrames(() => WorkspaceCore.unflattenDataAsync(flat, options, {}));
    sliced.push(inPage.ms);
    slicedGaps.push(inPage.longest);
    if (i === 0) {
      same = JSON.stringify(run.result) === JSON.stringify(data) && JSON.stringify(rebuilt) === JSON.stringify(data) &&
        JSON.stringify(inPage.result) === JSON.stringify(data);
    }
  }
  return { bare: median(bare), rebuild: median(rebuild), route: median(route), gap: Math.max(...gaps),
    sliced: median(sliced), slicedGap: Math.max(...slicedGaps), same };`;

const PIPELINE = PRELUDE + `
  const [runs] = args;
  const FIVE = [
    { op: 'trim', field: 'name' },
    { op: 'rename', field: 'id', target: 'key' },
    { op: 'convert', field: 'ratio', type: 'string' },
    { op: 'merge', field: 'name, on', target: 'label', separator: ' / ' },
    { op: 'flatten', separator: '.', arrays: 'preserve' },
  ];
  const before = JSON.stringify(data[7]);
  const deep = [], pipe = [], gaps = [];
  let ok = true;
  for (let i = 0; i < runs; i++) {
    await pause();
    let t = performance.now();
    deepCopy(data);
    deep.push(performance.now() - t);
    await pause();
    const keys = JsonCore.createKeyCache();
    const run = await watchFrames(() => PipelineCore.run(data, FIVE, { indexKeys: (o, k) => JsonCore.seedKeys(o, k, keys) }));
    pipe.push(run.ms);
    gaps.push(run.longest);
    const r = run.result[7];
    ok = ok && run.result.length === data.length && typeof r['geo.x'] === 'number' && typeof r.ratio === 'string' &&
      typeof r.key === 'number' && typeof r.label === 'string' && JSON.stringify(data[7]) === before;
  }
  return { deep: median(deep), pipe: median(pipe), gap: Math.max(...gaps), ok };`;

const ratio = (a, b) => (a / b).toFixed(2);
const line = (label, ms, base, baseLabel, target) =>
  console.log(`${label.padEnd(28)} ${ms.toFixed(0).padStart(6)} ms   ${baseLabel.padEnd(34)} ${base.toFixed(0).padStart(6)} ms   ratio ${ratio(ms, base)}${target === null ? '' : `  (target <= ${target})`}`);

(async () => {
  const home = makeHome();
  const local = path.join(home, 'records.json');
  fs.copyFileSync(file, local);
  grantFiles(home, [local]);
  const app = await startApp({ home });
  try {
    if (!(await app.run('return await loadFileFromPath(args[0])', local))) throw new Error('load failed');
    await app.waitFor('return !ui.documentBusy && state.jobs().length === 0', 300000);
    const records = await app.exec('return state.jsonData.length');
    console.log(`${records} records, in the page, median of ${RUNS}\n`);

    const f = await app.run(FLATTEN, RUNS);
    if (!f.same) throw new Error('flatten result differs from the baseline');
    line('flatten (slices)', f.coop, f.bare, 'bare recursive flatten', 2);
    console.log(`${''.padEnd(28)} longest frame gap: ${f.gap.toFixed(1)} ms (target <= 50)`);

    const u = await app.run(UNFLATTEN, RUNS);
    if (!u.same) throw new Error('unflatten does not give back the document');
    line('unflatten (worker route)', u.route, u.bare, 'bare rebuild + copy to the worker', 2);
    console.log(`${''.padEnd(28)} longest frame gap: ${u.gap.toFixed(1)} ms (target <= 50)`);
    line('unflatten (page, slices)', u.sliced, u.rebuild, 'bare rebuild', null);
    console.log(`${''.padEnd(28)} longest frame gap: ${u.slicedGap.toFixed(1)} ms (target <= 50)`);

    const p = await app.run(PIPELINE, RUNS);
    if (!p.ok) throw new Error('pipeline result is not what the steps make, or the source changed');
    line('pipeline, five steps', p.pipe, p.deep, 'deep copy', 3);
    console.log(`${''.padEnd(28)} longest frame gap: ${p.gap.toFixed(1)} ms`);
  } finally {
    await app.quit();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
