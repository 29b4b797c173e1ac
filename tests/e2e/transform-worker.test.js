// The transform worker in the real app: a module worker started from the app's own scheme
// under its content policy, one unflatten request and its reply, an error reply, and what the
// structured copy does with an exact number (a JSON.rawJSON value).
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { startApp } = require('./harness');

// One request to a fresh worker; the worker is terminated after its reply, as the UI does.
const ROUND_TRIP = `
  const [source, options] = args;
  const worker = new Worker('core/transform-worker.js', { type: 'module' });
  try {
    return await new Promise((resolve, reject) => {
      worker.onmessage = (event) => resolve(event.data);
      worker.onerror = (event) => reject(new Error(event.message || 'Transformation fehlgeschlagen'));
      worker.postMessage({ source, options });
    });
  } finally {
    worker.terminate();
  }`;

test('the module worker unflattens one request and answers errors', async () => {
  const app = await startApp();
  try {
    const options = { operation: 'unflatten', scope: 'document', separator: '.', arrays: 'preserve' };
    const ok = await app.run(ROUND_TRIP, { 'a.b': 1, 'a.c[0]': 'x', 'd\\.e': null }, options);
    assert.deepStrictEqual(ok.result, { a: { b: 1, c: ['x'] }, 'd.e': null });
    // The preview keeps the result's member order (the driver's answer does not).
    assert.strictEqual(ok.preview, '{\n  "a": {\n    "b": 1,\n    "c": [\n      "x"\n    ]\n  },\n  "d.e": null\n}');
    const failed = await app.run(ROUND_TRIP, { a: 1, 'a.b': 2 }, options);
    assert.deepStrictEqual(failed, { error: 'Pfadkonflikt bei „a.b“' });

    // An exact number either crosses as itself or the copy refuses it; it never arrives as
    // a plain object.
    const exact = await app.run(`
      const raw = JSON.rawJSON('12345678901234567890');
      try {
        const copy = structuredClone({ n: raw });
        return { cloned: true, raw: JSON.isRawJSON(copy.n), text: JSON.stringify(copy) };
      } catch (e) {
        return { cloned: false, error: String(e && e.name) };
      }`);
    if (exact.cloned) assert.deepStrictEqual(exact, { cloned: true, raw: true, text: '{"n":12345678901234567890}' });
    else assert.strictEqual(exact.error, 'DataCloneError');
    console.log('structured copy of an exact number:', JSON.stringify(exact));
  } finally {
    await app.quit();
  }
});
