// The transform worker in the real app: a module worker started from the app's own scheme
// under its content policy, one unflatten request and its reply, an error reply, what the
// structured copy does with an exact number (a JSON.rawJSON value), and the dialog's route
// that sends a record array in pieces.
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
    assert.deepStrictEqual(failed, { error: 'Pfadkonflikt bei „a.b“', text: { de: 'Pfadkonflikt bei „a.b“', en: 'Path conflict at “a.b”' } });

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

test('a record array crosses to the worker and back in pieces: the plain result, its failure, cancelling', async () => {
  const app = await startApp();
  try {
    const outcome = await app.run(`
      const options = { operation: 'unflatten', scope: 'document', separator: '.', arrays: 'preserve' };
      const records = Array.from({ length: 5000 }, (_, i) => ({ id: i, 'geo.x': i / 7, 'geo.by': 'u' + i, 'tags': ['a', i], 'e.\\e': {} }));
      const plain = (source) => {
        try { return { text: JSON.stringify(WorkspaceCore.unflattenData(source, options)) }; } catch (e) { return { error: e.message }; }
      };
      const routed = async (source) => {
        try {
          const reply = await unflattenInWorker(source, options).promise;
          return { text: JSON.stringify(reply.value), preview: reply.preview };
        } catch (e) { return { error: e.message }; }
      };
      const ok = await routed(records);
      const failing = records.slice();
      failing.splice(4000, 0, { 'a[1]': 1 }, { a: 1, 'a.b': 2 });
      const failed = await routed(failing);
      // An exact number cannot cross: the same result comes from the window's slices.
      const exact = records.slice();
      exact[4500] = { 'n.v': JSON.rawJSON('12345678901234567890') };
      const withExact = await routed(exact);
      const run = unflattenInWorker(records, options);
      run.cancel();
      return {
        same: ok.text === plain(records).text, preview: ok.preview.slice(0, 45),
        failed, expectedFailure: plain(failing),
        sameExact: withExact.text === plain(exact).text && withExact.text.includes('{"v":12345678901234567890}'),
        cancelled: await run.promise,
      };`);
    assert.strictEqual(outcome.same, true);
    assert.strictEqual(outcome.preview, '[\n  {\n    "id": 0,\n    "geo": {\n      "x": 0,');
    assert.deepStrictEqual(outcome.failed, outcome.expectedFailure);
    assert.deepStrictEqual(outcome.failed, { error: 'Unvollständige Array-Indizes' });
    assert.strictEqual(outcome.sameExact, true);
    assert.strictEqual(outcome.cancelled, null);
  } finally {
    await app.quit();
  }
});
