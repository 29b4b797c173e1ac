// What the page benchmarks share around the real app: starting it on a document.
'use strict';
const { startApp } = require('../tests/e2e/harness');

// The app started with `file` as its start-up file, once the document is shown: loaded,
// measured and its rows drawn. A start that does not get there quits the app.
async function openInApp(file, timeoutMs = 10 * 60 * 1000) {
  const app = await startApp({ args: [file] });
  try {
    await app.waitFor(`return state.jsonData !== undefined && !ui.documentBusy && !state.pendingMeasurement &&
      document.getElementById('virtualList') !== null`, timeoutMs);
  } catch (e) {
    await app.quit();
    throw e;
  }
  return app;
}

module.exports = { openInApp };
