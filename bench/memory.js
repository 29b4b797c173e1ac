// Memory of the web process after loading the 800,000-record document, against
// a bare JSON.parse of the same text held in another fresh app (target ≤ 1.3 ×).
// RSS is read from /proc after the page has been idle for a few seconds.
// Usage: xvfb-run -a -s "-screen 0 1600x1000x24" node bench/memory.js [folder for generated inputs]
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { startApp, sleep } = require('../tests/e2e/harness');
const { inputFolder, records } = require('./inputs');
const { webProcessRss } = require('./measure');

const file = records(inputFolder());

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

(async () => {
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
  const mb = (n) => (n / 1048576).toFixed(0) + ' MiB';
  console.log(`${path.basename(file)} (${(fs.statSync(file).size / 1e6).toFixed(0)} MB), web process RSS:`);
  console.log(`  bare JSON.parse held   ${mb(bare)}`);
  console.log(`  loaded in the viewer   ${mb(loaded)}   ratio ${(loaded / bare).toFixed(2)} (target ≤ 1.3)`);
})();
