// A file larger than the page can hold, opened in the real app as an indexed document: a
// generated record file (default 10 GiB, in the folder given, removed afterwards unless
// --keep). Measures, in one run:
//   - the first rows from the app process's start (target ≤ 3 s);
//   - the memory of all the app's processes, sampled every 50 ms throughout: private memory
//     (anonymous and shared) against the target (≤ 1.5 GB), and beside it the file pages the
//     mapping has resident (page cache the kernel takes back under pressure);
//   - the longest gap between two painted frames while opening, scrolling to the end,
//     searching a rare word and saving one edited value (target ≤ 100 ms each);
//   - the search against `grep -c` of the same word, and the save against `cp` + `sync` of
//     the file, with `cmp -l` of the saved file against the original.
// It runs only with at least 10 GiB of memory available and 25 GB free on the folder's disk
// (it needs two copies of the file there).
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" node bench/indexed-page.js [FOLDER=/tmp/indexpage-bench] [GiB=10] [--keep]
'use strict';
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { startApp, sleep } = require('../tests/e2e/harness');
const { answerSaveDialog, grantFiles } = require('../tests/e2e/ui-helpers');
const { copyAndSyncMs, processStart, statusBytes, treeSum, watchFrames } = require('./measure');

const args = process.argv.slice(2);
const keep = args.includes('--keep');
const plain = args.filter((a) => !a.startsWith('--'));
const dir = plain[0] || '/tmp/indexpage-bench';
const gib = Number(plain[1] || 10);
const RARE = 'xylophonist';

function availableBytes() {
  const m = /MemAvailable:\s+(\d+) kB/.exec(fs.readFileSync('/proc/meminfo', 'utf8'));
  return m ? Number(m[1]) * 1024 : 0;
}

function freeDiskBytes(folder) {
  const out = execFileSync('df', ['-B1', '--output=avail', folder], { encoding: 'utf8' }).trim().split('\n');
  return Number(out[out.length - 1]);
}

// The records of bench/index.cpp, one rare word in record 777,777.
function record(i) {
  const words = ['alpha', 'bravo', 'charlie', 'delta', 'echo', 'foxtrot', 'golf', 'hotel'];
  return `  {"id": ${i}, "name": "user ${words[i % 8]} ${(i * 7919) % 100000}", "email": "u${i}@example.org", ` +
    `"active": ${i % 3 ? 'true' : 'false'}, "score": ${((i % 1000) / 7).toFixed(6)}, "tags": ["${words[i % 5]}", ` +
    `"${words[Math.floor(i / 5) % 8]}"], "address": {"city": "City ${i % 977}", "zip": "${10000 + (i % 89999)}"}, ` +
    `"note": "caf\\u00e9 ${i === 777777 ? RARE : 'plain'} text"}`;
}

function generate(file, bytes) {
  const fd = fs.openSync(file, 'w');
  let written = 0;
  let buf = '[\n';
  for (let i = 0; written + buf.length < bytes; i++) {
    buf += (i ? ',\n' : '') + record(i);
    if (buf.length > 1 << 22) {
      fs.writeSync(fd, buf);
      written += buf.length;
      buf = '';
    }
  }
  fs.writeSync(fd, buf + '\n]\n');
  fs.closeSync(fd);
}

// The app's processes together: resident private memory and resident file pages.
function treeMemory(pid) {
  const sum = treeSum(pid, (status) => ({
    own: statusBytes(status, 'RssAnon') + statusBytes(status, 'RssShmem'), file: statusBytes(status, 'RssFile'),
  }));
  return { own: sum.own || 0, file: sum.file || 0 };
}

const longGaps = (watched) => (watched.long.length ? `, gaps over 50 ms at [ms after its start, ms]: ${JSON.stringify(watched.long)}` : '');
const gb = (n) => (n / 1e9).toFixed(2) + ' GB';

(async () => {
  fs.mkdirSync(dir, { recursive: true });
  const bytes = Math.round(gib * 2 ** 30);
  if (availableBytes() < 10 * 2 ** 30 || freeDiskBytes(dir) < 25e9) {
    console.log(`skipped: needs 10 GiB of memory available (has ${gb(availableBytes())}) and 25 GB free in ${dir} (has ${gb(freeDiskBytes(dir))})`);
    return;
  }
  const home = fs.mkdtempSync(path.join(dir, 'home-'));
  const file = path.join(dir, 'records.json');
  const out = path.join(dir, 'saved.json');
  const copy = path.join(dir, 'copy.json');
  try {
    if (!fs.existsSync(file) || fs.statSync(file).size < bytes * 0.99) {
      const t = performance.now();
      generate(file, bytes);
      console.log(`generated ${file} (${gb(fs.statSync(file).size)}) in ${((performance.now() - t) / 1000).toFixed(0)} s`);
    }
    const size = fs.statSync(file).size;
    execFileSync('sh', ['-c', `cat "$0" > /dev/null`, file]); // the page cache warm for every figure alike
    grantFiles(home, [file]);

    // Baseline: the same start-up with a small file read into the page, watched alike.
    const small = path.join(dir, 'small.json');
    fs.writeFileSync(small, '[\n' + Array.from({ length: 100 }, (_, i) => record(i)).join(',\n') + '\n]\n');
    grantFiles(home, [file, small]);
    {
      const app = await startApp({ home, args: [small] });
      try {
        const started = processStart(app.pid());
        await app.exec(`globalThis.benchFrames = (${watchFrames.toString()})(); globalThis.benchFrames.mark(); return true;`);
        await app.waitFor(`return state.jsonData !== undefined && !ui.documentBusy &&
          document.querySelectorAll('#virtualContent .virtual-item').length > 1`, 60000);
        const ms = Date.now() - started;
        const base = await app.exec('return globalThis.benchFrames.stop();');
        console.log(`baseline, a 100-record file read into the page: first rows ${(ms / 1000).toFixed(2)} s after the process started; ` +
          `longest frame gap while opening ${base.worst.toFixed(0)} ms` + longGaps(base));
      } finally {
        await app.quit();
      }
    }
    // A file below the default threshold (a trial run on a small file) is indexed all the same.
    const env = size < 1.5 * 2 ** 30 ? { LUMORA_INDEX_THRESHOLD: String(size) } : {};
    const app = await startApp({ home, args: [file], env });
    try {
      const pid = app.pid();
      const started = processStart(pid);
      let peak = { own: 0, file: 0 };
      let sampling = true;
      const sampler = (async () => {
        while (sampling) {
          const m = treeMemory(pid);
          peak = { own: Math.max(peak.own, m.own), file: Math.max(peak.file, m.file) };
          await sleep(50);
        }
      })();
      const watch = `globalThis.benchFrames = (${watchFrames.toString()})(); return true;`;
      const gaps = async () => app.exec('const r = globalThis.benchFrames.stop(); return r;');
      await app.exec(watch.replace('return true;', 'globalThis.benchFrames.mark(); return true;'));
      const drawn = `return state.indexed !== null && !ui.documentBusy && getVisibleRowCount() > 1 &&
        [...document.querySelectorAll('#virtualContent .virtual-item')].length > 1 &&
        [...document.querySelectorAll('#virtualContent .virtual-item')].every((el) => !el.textContent.includes('…'))`;
      await app.waitFor(drawn, 600000);
      const firstRows = Date.now() - started;
      const opening = await gaps();
      console.log(`first rows ${(firstRows / 1000).toFixed(2)} s after the process started (target ≤ 3 s); ` +
        `longest frame gap while opening ${opening.worst.toFixed(0)} ms over ${opening.frames} frames (target ≤ 100)` +
        longGaps(opening));

      // Open the record array and scroll to its end.
      await app.run('collapseAll();'); // the root open, its records closed
      await app.exec(watch);
      let t = performance.now();
      await app.exec('scrollTreeTo(getMaxScrollTop()); return 1');
      await app.waitFor(drawn.replace('getVisibleRowCount() > 1', 'state.scrollTop > 0'), 120000);
      const scroll = await gaps();
      const last = await app.exec(`return [...document.querySelectorAll('#virtualContent .virtual-item')]
        .sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top)).at(-1).dataset.path`);
      console.log(`scrolled to the end (${last}) in ${(performance.now() - t).toFixed(0)} ms; longest frame gap ${scroll.worst.toFixed(0)} ms (target ≤ 100)`);

      // A rare word over the whole file, against grep -c in the same run.
      await app.exec(watch);
      t = performance.now();
      const count = await app.run(`document.getElementById('searchInput').value = args[0]; await search();
        return state.searchMatches.length;`, RARE);
      const searchMs = performance.now() - t;
      const search = await gaps();
      t = performance.now();
      const grep = execFileSync('sh', ['-c', `grep -c "$0" "$1" || true`, RARE, file], { encoding: 'utf8' }).trim();
      const grepMs = performance.now() - t;
      console.log(`search "${RARE}": ${count} matches in ${searchMs.toFixed(0)} ms, grep -c ${grep} in ${grepMs.toFixed(0)} ms: ` +
        `ratio ${(searchMs / grepMs).toFixed(2)} (target ≤ 1.5); longest frame gap ${search.worst.toFixed(0)} ms (target ≤ 100)`);

      // One value edited and saved, against cp + sync of the file.
      // The same length, so that cmp -l names exactly the edited bytes.
      const name = JSON.parse(record(777777)).name;
      await app.run(`await expandToPath("root[777777].name"); startEdit("root[777777].name", null);`);
      await app.waitFor('return document.querySelector(".edit-input") !== null');
      await app.run(`document.querySelector('.edit-input').value = args[0]; commitOpenField();
        for (let i = 0; i < 200 && state.undoStack.length === 0; i++) await new Promise((r) => setTimeout(r, 10));`, name.toUpperCase());
      // Timed from the closing of the save dialog (the native dialog holds the window's frames
      // while it is open, as any modal dialog does).
      const saving = app.run('await saveFile();');
      const closed = await answerSaveDialog(out);
      await app.exec(watch.replace('return true;', 'globalThis.benchFrames.mark(); return true;'));
      await saving;
      await app.waitFor('return !ui.documentBusy && !state.isModified', 600000);
      const saveMs = Date.now() - closed;
      const save = await gaps();
      const second = 'U' + name.slice(1); // one byte other than the file's
      // The save itself, as bench/save-big.js times writeStaged: a second edit saved to the target
      // the dialog chose, through the same host command the save runs, the window watched.
      await app.run(`startEdit("root[777777].name", null);`);
      await app.waitFor('return document.querySelector(".edit-input") !== null');
      await app.run(`document.querySelector('.edit-input').value = args[0]; commitOpenField();
        for (let i = 0; i < 200 && state.undoStack.length < 2; i++) await new Promise((r) => setTimeout(r, 10));`, second);
      await app.exec(watch.replace('return true;', 'globalThis.benchFrames.mark(); return true;'));
      const direct = await app.run(`const t = performance.now();
        await lumoraBridge.invoke('index_save', { doc: state.indexed.doc, path: args[0] }); return performance.now() - t;`, out);
      const directSave = await gaps();
      const cpMs = copyAndSyncMs(file, copy, 1);
      fs.rmSync(copy, { force: true });
      const differing = execFileSync('sh', ['-c', 'cmp -l "$0" "$1" 2>/dev/null | wc -l', file, out], { encoding: 'utf8' }).trim();
      console.log(`one value edited and saved in ${saveMs.toFixed(0)} ms after the dialog closed, cp + sync ${cpMs.toFixed(0)} ms: ` +
        `ratio ${(saveMs / cpMs).toFixed(2)} (target ≤ 1.5); ` +
        `longest frame gap ${save.worst.toFixed(0)} ms (target ≤ 100)` + longGaps(save));
      console.log(`the save alone (index_save of a second edit to the same target): ${direct.toFixed(0)} ms, ratio ` +
        `${(direct / cpMs).toFixed(2)} (target ≤ 1.5); cmp -l of the result against the file: ${differing} bytes differ (the edit changed 1); ` +
        `longest frame gap ${directSave.worst.toFixed(0)} ms (target ≤ 100)` + longGaps(directSave));
      sampling = false;
      await sampler;
      console.log(`memory of all the app's processes, peak: private ${gb(peak.own)} (target ≤ 1.5 GB), ` +
        `file pages of the mapping resident ${gb(peak.file)} (page cache, reclaimable); file ${gb(size)}`);
    } finally {
      await app.quit();
    }
  } finally {
    fs.rmSync(out, { force: true });
    fs.rmSync(copy, { force: true });
    fs.rmSync(path.join(dir, 'small.json'), { force: true });
    fs.rmSync(home, { recursive: true, force: true });
    if (!keep) fs.rmSync(file, { force: true });
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
