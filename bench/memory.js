// Memory of the app while and after loading.
// 1. The web process after loading the 800,000-record document, against a bare JSON.parse of
//    the same text held in another fresh app (target ≤ 1.3 ×). RSS is read from /proc after
//    the page has been idle for a few seconds.
// 2. The peak of all the app's processes (the app and its web processes, sampled every 20 ms)
//    while loading files from about 100 MB to 1 GB, against the file's size (target ≤ 4 ×),
//    with each process's share at the peak and the peak of their proportional set sizes
//    (the libraries they share counted once);
//    then, on the largest, the peak of all processes during each of three searches for common
//    words and the web process after each (a finished search's matches are let go when the
//    next starts: memory stays level).
// Usage: xvfb-run -a -s "-screen 0 1600x1000x24" node bench/memory.js [folder for generated inputs] [--peaks] [--only-peaks] [--small]
//   --peaks adds part 2 (it generates files up to 1 GB); --only-peaks runs part 2 alone;
//   --small keeps part 2 to the files up to 300 MB.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { startApp, sleep } = require('../tests/e2e/harness');
const { records } = require('./inputs');
const { processTree, statusBytes, webProcessRss } = require('./measure');

const flags = process.argv.slice(2).filter((a) => a.startsWith('--'));
const dir = process.argv[2] && !process.argv[2].startsWith('--') ? process.argv[2] : '/tmp/lumora-bench';
fs.mkdirSync(dir, { recursive: true });
const file = records(dir);

// The web process is a child of the app's process.
// The same small allocations after either run, so the collector has run and
// both figures count live memory rather than garbage not yet collected.
const SETTLE = `
  for (let i = 0; i < 300; i++) {
    let junk = Array.from({ length: 20000 }, (_, k) => ({ k }));
    junk = null;
    await new Promise((r) => setTimeout(r, 10));
  }`;

async function measure(body) {
  const app = await startApp({ args: [file] });
  try {
    await app.waitFor('return typeof loadFileFromPath === "function"');
    await app.run(body + SETTLE, file);
    await sleep(3000);
    return webProcessRss(app.pid());
  } finally {
    await app.quit();
  }
}

// RSS of `pid` and every process below it, from /proc; with `byName`, also per process name.
// With `pss`, the proportional set size instead: pages the processes share (the WebKit and
// GTK libraries every one of them maps) are counted once in the sum, not once per process.
function treeRss(pid, byName = null, pss = false) {
  let sum = 0;
  for (const p of processTree(pid)) {
    let bytes = 0;
    try {
      bytes = pss
        ? Number((/\nPss:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${p}/smaps_rollup`, 'utf8')) || [0, 0])[1]) * 1024
        : statusBytes(fs.readFileSync(`/proc/${p}/status`, 'utf8'), 'VmRSS');
    } catch {}
    sum += bytes;
    if (byName) {
      let name = '?';
      try {
        name = fs.readFileSync(`/proc/${p}/comm`, 'utf8').trim();
      } catch {}
      byName.set(name, (byName.get(name) || 0) + bytes);
    }
  }
  return sum;
}

// The peak of the app's processes while `work` runs.
// `parts()`: the processes' shares at the peak, by name; `pssPeak()`: the peak of their
// proportional set sizes, sampled less often (the kernel walks every page to tell it).
async function peakWhile(pid, work) {
  let peak = 0;
  let parts = new Map();
  let pssPeak = 0;
  let samples = 0;
  const sample = () => {
    const byName = new Map();
    const now = treeRss(pid, byName);
    if (now > peak) {
      peak = now;
      parts = byName;
    }
    if (samples++ % 5 === 0) pssPeak = Math.max(pssPeak, treeRss(pid, null, true));
  };
  sample();
  let running = true;
  const sampler = (async () => {
    while (running) {
      sample();
      await sleep(20);
    }
  })();
  try {
    return { result: await work(), peak: () => peak, parts: () => parts, pssPeak: () => pssPeak };
  } finally {
    running = false;
    await sampler;
    sample();
  }
}

const mb = (n) => (n / 1048576).toFixed(0) + ' MiB';

async function peaks() {
  // About 100 MB, 200 MB, 300 MB, 765 MB, 1 GB; --small: the first three alone (a shared
  // machine without the memory the big ones take).
  const counts = [460000, 915000, 1372000, 3500000, 4700000].filter((n) => !flags.includes('--small') || n < 2000000);
  // The app's processes without a document: what every figure below holds anyway.
  const idleApp = await startApp({ args: [] });
  let idle;
  let idlePss;
  try {
    await idleApp.waitFor('return typeof loadFileFromPath === "function"');
    await sleep(3000);
    const byName = new Map();
    idle = treeRss(idleApp.pid(), byName);
    idlePss = treeRss(idleApp.pid(), null, true);
    console.log(`all processes of the app without a document: ${mb(idle)} (${[...byName].map(([n, b]) => `${n} ${mb(b)}`).join(', ')}); ` +
      `proportional set size ${mb(idlePss)}`);
  } finally {
    await idleApp.quit();
  }
  for (const count of counts) {
    const input = records(dir, count);
    const size = fs.statSync(input).size;
    // The start-up file grants it and is the load measured: from the app's start to the rows.
    const app = await startApp({ args: [input] });
    try {
      const pid = app.pid();
      const { result, peak, parts, pssPeak } = await peakWhile(pid, () => app.waitFor(`return state.jsonData !== undefined && !ui.documentBusy &&
        !state.pendingMeasurement && { ms: performance.now(), route: ui.lastReadRoute }`, 600000));
      const p = peak();
      console.log(`${path.basename(input)} (${(size / 1e6).toFixed(0)} MB, route ${result.route}, loaded ${(result.ms / 1000).toFixed(1)} s after the page's start): ` +
        `peak of all processes ${mb(p)}, ratio ${(p / size).toFixed(2)} (target ≤ 4); above the idle app ${mb(p - idle)}, ratio ${((p - idle) / size).toFixed(2)}; at the peak ${[...parts()].map(([n, b]) => `${n} ${mb(b)}`).join(', ')}; ` +
        `proportional set size ${mb(pssPeak())}, ratio ${(pssPeak() / size).toFixed(2)}`);
      if (count === counts[counts.length - 1]) {
        const after = [];
        const during = [];
        for (const word of ['summit', 'gamma', 'copper']) {
          const searched = await peakWhile(pid, () =>
            app.run(`document.getElementById('searchInput').value = args[0]; await search();`, word));
          during.push(`${word}: ${mb(searched.peak())}`);
          await app.run(SETTLE);
          await sleep(2000);
          after.push(`${word}: ${mb(webProcessRss(pid))} (${await app.exec('return state.searchMatches.length')} matches)`);
        }
        console.log(`  peak of all processes during each of three searches: ${during.join(', ')}`);
        console.log(`  web process after each of three searches: ${after.join(', ')}`);
      }
    } finally {
      await app.quit();
    }
  }
}

(async () => {
  if (!flags.includes('--only-peaks')) {
    const bare = await measure(`
      await lumoraBridge.invoke('get_startup_file', {});
      let bytes = await lumoraBridge.invoke('read_file_raw', { path: args[0] });
      let text = new TextDecoder().decode(bytes);
      bytes = null;
      globalThis.__held = JSON.parse(text);
      text = null;`);
    const loaded = await measure(`
      await new Promise((r) => setTimeout(r, 2000)); // the start-up load runs first
      while (ui.documentBusy || state.jsonData === undefined) await new Promise((r) => setTimeout(r, 100));`);
    console.log(`${path.basename(file)} (${(fs.statSync(file).size / 1e6).toFixed(0)} MB), web process RSS:`);
    console.log(`  bare JSON.parse held   ${mb(bare)}`);
    console.log(`  loaded in the viewer   ${mb(loaded)}   ratio ${(loaded / bare).toFixed(2)} (target ≤ 1.3)`);
  }
  if (flags.includes('--peaks') || flags.includes('--only-peaks')) await peaks();
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
