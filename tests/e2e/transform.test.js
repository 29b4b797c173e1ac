// Flatten / unflatten and the transformation assistant in the real app: a flatten applied in
// place and undone from the keyboard; an unflatten opened as a new tab beside an unchanged
// source; a three-step pipeline applied as one undo step; a profile saved, read again after a
// restart with the same home folder, and applied; cancelling long runs of both dialogs.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { startApp, makeHome } = require('./harness');
const { grantFiles, press, click, typeText } = require('./ui-helpers');

async function openWith(home, file) {
  const app = await startApp({ home });
  assert.strictEqual(await app.run('return await loadFileFromPath(args[0])', file), true);
  await app.waitFor(`return !ui.documentBusy && document.getElementById('virtualList') !== null &&
    !document.getElementById('btnTransform').disabled`, 60000);
  return app;
}

function writeDoc(home, name, content) {
  const file = path.join(home, name);
  fs.writeFileSync(file, typeof content === 'string' ? content : JSON.stringify(content));
  return file;
}

const doc = (app) => app.exec('return JSON.stringify(state.jsonData)');
// The keys of the rows below the root row (which shows the file name).
const rowKeys = (app) => app.exec(`return [...document.querySelectorAll('.virtual-item .key')].slice(1).map((k) => k.textContent)`);

// A list is chosen as the user's choice arrives: its value changes and it says so.
const choose = (app, selector, value) => app.exec(`const s = document.querySelector(arguments[0]);
  s.value = arguments[1]; s.dispatchEvent(new Event('change', { bubbles: true })); return s.value`, selector, value);

async function typeInto(app, selector, text) {
  await click(app, selector);
  await typeText(app, text);
}

const NESTED = { user: { name: 'Ada', city: 'Graz' }, 'a.b': 1, big: JSON.parse('{"n":12345678901234567890}'), list: [{ x: 1 }] };
// The file's text keeps the exact number as written.
const NESTED_TEXT = '{"user":{"name":"Ada","city":"Graz"},"a.b":1,"big":{"n":12345678901234567890},"list":[{"x":1}]}';

test('flatten in place is one undo step; unflatten opens a new tab and leaves the source alone', async () => {
  const home = makeHome();
  const file = writeDoc(home, 'people.json', NESTED_TEXT);
  grantFiles(home, [file]);
  const app = await openWith(home, file);
  try {
    await click(app, '#btnTransform');
    await app.waitFor(`return document.getElementById('transformModal') !== null`);
    // The root is selected by nobody: the scope "selected" is not offered.
    assert.strictEqual(await app.exec(`return document.querySelector('#transformScope option[value="selected"]').disabled`), true);
    await click(app, '#btnTransformPreview');
    await app.waitFor(`return document.getElementById('transformSummary').textContent.startsWith('Stichprobe')`);
    assert.match(await app.exec(`return document.getElementById('transformPreview').textContent`), /"user\.name": "Ada"/);
    assert.strictEqual(await doc(app), NESTED_TEXT, 'a preview changes nothing');

    await click(app, '#btnTransformApply');
    await app.waitFor(`return document.getElementById('transformModal') === null`);
    const flat = '{"user.name":"Ada","user.city":"Graz","a\\\\.b":1,"big.n":12345678901234567890,"list":[{"x":1}]}';
    assert.strictEqual(await doc(app), flat, 'flat keys escaped, the exact number kept');
    // The flat keys show in the order flatten made them, not sorted.
    assert.deepStrictEqual(await rowKeys(app), ['user.name', 'user.city', 'a\\.b', 'big.n', 'list']);
    assert.deepStrictEqual(await app.exec(`return [state.undoStack.length, state.undoStack[0].reference === true,
      document.title.startsWith('● '), document.getElementById('btnUndo').disabled]`), [1, true, true, false]);

    await click(app, '.virtual-item[data-path="root"]'); // the focus leaves the toolbar for the tree
    await press(app, 'Control', 'z');
    await app.waitFor(`return state.undoStack.length === 0`);
    assert.strictEqual(await doc(app), NESTED_TEXT);
    assert.deepStrictEqual(await rowKeys(app), ['a.b', 'big', 'list', 'user']);

    // Unflatten a flat document into a new tab.
    await app.run(`await finalizeLoad({ jsonData: JsonCore.parseValue(args[0]), name: 'flat.json', fileSize: 1, nodeCount: 0, parseTime: 0 }, undefined, performance.now())`,
      '{"id.value":7,"geo.x":1,"geo.y":2,"tags[0]":"a","tags[1]":"b","n":12345678901234567890}');
    await app.waitFor(`return documents.length === 2 && !ui.documentBusy`);
    await click(app, '#btnTransform');
    await app.waitFor(`return document.getElementById('transformModal') !== null`);
    await choose(app, '#transformOperation', 'unflatten');
    assert.strictEqual(await app.exec(`return document.getElementById('transformArrays').disabled`), true);
    await click(app, '#btnTransformNewTab');
    await app.waitFor(`return documents.length === 3 && !ui.documentBusy && state.fileName === 'flat-unflatten.json'`, 20000);
    assert.strictEqual(await doc(app), '{"id":{"value":7},"geo":{"x":1,"y":2},"tags":["a","b"],"n":12345678901234567890}');
    assert.deepStrictEqual(await app.exec(`return [state.isModified, state.currentFilePath, state.undoStack.length,
      document.querySelectorAll('.document-tab').length, document.querySelector('.document-tab.active').textContent]`),
    [true, null, 0, 3, await app.exec(`return document.querySelector('.document-tab.active').textContent`)]);
    assert.match(await app.exec(`return document.querySelector('.document-tab.active').textContent`), /flat-unflatten\.json/);
    // The source tab is as it was.
    await app.exec(`activateDocument(documents[1].id)`);
    await app.waitFor(`return !ui.documentBusy && state.fileName === 'flat.json'`);
    assert.strictEqual(await doc(app), '{"id.value":7,"geo.x":1,"geo.y":2,"tags[0]":"a","tags[1]":"b","n":12345678901234567890}');

    // A contradiction is reported, nothing changes.
    await app.run(`await finalizeLoad({ jsonData: { a: 1, 'a.b': 2 }, name: 'bad.json', fileSize: 1, nodeCount: 0, parseTime: 0 }, undefined, performance.now())`);
    await app.waitFor(`return documents.length === 4 && !ui.documentBusy`);
    await click(app, '#btnTransform');
    await choose(app, '#transformOperation', 'unflatten');
    await click(app, '#btnTransformApply');
    await app.waitFor(`const n = document.querySelector('.notification'); return n && n.textContent === 'Pfadkonflikt bei „a.b“'`);
    assert.strictEqual(await doc(app), '{"a":1,"a.b":2}');
  } finally {
    await app.quit();
  }
});

test('a three-step pipeline is one undo step; a saved profile survives a restart and applies', async () => {
  const home = makeHome();
  const file = writeDoc(home, 'orders.json', [
    { id: 1, name: '  Ada ', price: '12.5', user: { city: 'Graz' } },
    // A digit string a double cannot hold: converted to a number with every digit kept.
    { id: 2, name: 'Bob', price: '100000000000000003', user: { city: 'Linz' } },
  ]);
  grantFiles(home, [file]);
  let app = await openWith(home, file);
  const before = await doc(app);
  try {
    await click(app, '#btnPipeline');
    await app.waitFor(`return document.getElementById('pipelineModal') !== null`);
    // Step 1: trim name (the dialog opens with one trim step).
    await typeInto(app, '#pipelineSteps li:nth-child(1) input[data-key="field"]', 'name');
    // Step 2: convert price to number.
    await click(app, '#btnPipelineAddStep');
    await choose(app, '#pipelineSteps li:nth-child(2) .pipeline-op', 'convert');
    await typeInto(app, '#pipelineSteps li:nth-child(2) input[data-key="field"]', 'price');
    await choose(app, '#pipelineSteps li:nth-child(2) select[data-key="type"]', 'number');
    // Step 3: flatten.
    await click(app, '#btnPipelineAddStep');
    await choose(app, '#pipelineSteps li:nth-child(3) .pipeline-op', 'flatten');

    // Saving without a name, then with a step's required field emptied, is refused and says where.
    await click(app, '#btnPipelineSaveProfile');
    assert.deepStrictEqual(await app.exec(`return [document.getElementById('pipelineStatus').textContent,
      document.activeElement.id]`), ['Bitte oben einen Profilnamen eingeben.', 'pipelineProfileName']);
    await typeText(app, 'Bestellungen');
    await click(app, '#btnPipelineAddStep');
    await click(app, '#btnPipelineSaveProfile');
    assert.deepStrictEqual(await app.exec(`return [document.getElementById('pipelineStatus').textContent,
      document.activeElement.matches('#pipelineSteps li:nth-child(4) input.invalid')]`),
    ['Schritt 4: Bitte das markierte Pflichtfeld ausfüllen.', true]);
    await click(app, '#pipelineSteps li:nth-child(4) .pipeline-remove');
    await click(app, '#btnPipelineSaveProfile');
    assert.strictEqual(await app.exec(`return document.getElementById('pipelineStatus').textContent`), 'Profil gespeichert: Bestellungen');
    assert.strictEqual(await app.exec(`return document.getElementById('pipelineProfileSelect').value`), 'Bestellungen');

    await click(app, '#btnPipelinePreview');
    await app.waitFor(`return document.getElementById('pipelineStatus').textContent.startsWith('Stichprobe')`);
    assert.match(await app.exec(`return document.getElementById('pipelinePreview').textContent`), /"user\.city": "Graz"/);
    assert.strictEqual(await doc(app), before, 'a preview changes nothing');

    await click(app, '#btnPipelineApply');
    await app.waitFor(`return document.getElementById('pipelineModal') === null`);
    const after = '[{"id":1,"name":"Ada","price":12.5,"user.city":"Graz"},{"id":2,"name":"Bob","price":100000000000000003,"user.city":"Linz"}]';
    assert.strictEqual(await doc(app), after);
    assert.deepStrictEqual(await app.exec(`return [state.undoStack.length, state.undoStack[0].reference === true, state.isModified,
      JSON.isRawJSON(state.jsonData[1].price), document.querySelector('.notification-warning') === null]`), [1, true, true, true, true]);
    await click(app, '#btnUndo');
    await app.waitFor(`return state.undoStack.length === 0`);
    assert.strictEqual(await doc(app), before);
    assert.strictEqual(await app.exec(`return state.isModified`), false, 'undo back to the loaded document: unmodified again');
    await click(app, '#btnRedo');
    await app.waitFor(`return state.redoStack.length === 0`);
    assert.strictEqual(await doc(app), after);
    assert.strictEqual(await app.exec(`return state.isModified`), true, 'redo away from it: modified');
    await click(app, '#btnUndo');
    await app.waitFor(`return state.undoStack.length === 0`);
  } finally {
    await app.exec(`state.isModified = false`).catch(() => {});
    await app.quit();
  }

  // The same home: the stored profile is offered again and applies to the reopened document;
  // a malformed stored entry beside it is left out.
  app = await openWith(home, file);
  try {
    await app.exec(`const list = JSON.parse(localStorage.getItem('lumora-pipelines'));
      list.push({ name: 'kaputt', steps: [{ op: 'explode' }] }, 'nonsense');
      localStorage.setItem('lumora-pipelines', JSON.stringify(list))`);
    await click(app, '#btnPipeline');
    await app.waitFor(`return document.getElementById('pipelineModal') !== null`);
    assert.deepStrictEqual(await app.exec(`return [...document.querySelectorAll('#pipelineProfileSelect option')].map((o) => o.value)`),
      ['', 'Bestellungen']);
    await choose(app, '#pipelineProfileSelect', 'Bestellungen');
    assert.deepStrictEqual(await app.exec(`return [document.getElementById('pipelineProfileName').value,
      [...document.querySelectorAll('#pipelineSteps .pipeline-op')].map((s) => s.value)]`),
    ['Bestellungen', ['trim', 'convert', 'flatten']]);
    await click(app, '#btnPipelineNewTab');
    await app.waitFor(`return !ui.documentBusy && state.fileName === 'orders-transformed.json'`, 20000);
    assert.strictEqual(await doc(app), '[{"id":1,"name":"Ada","price":12.5,"user.city":"Graz"},{"id":2,"name":"Bob","price":100000000000000003,"user.city":"Linz"}]');

    // A failing step aborts the run with its number, and marks the step.
    await click(app, '#btnPipeline');
    await app.waitFor(`return document.getElementById('pipelineModal') !== null`);
    await choose(app, '#pipelineSteps li:nth-child(1) .pipeline-op', 'rename');
    await typeInto(app, '#pipelineSteps li:nth-child(1) input[data-key="field"]', 'id');
    await typeInto(app, '#pipelineSteps li:nth-child(1) input[data-key="target"]', 'name');
    await click(app, '#btnPipelineApply');
    await app.waitFor(`return document.getElementById('pipelineStatus').classList.contains('error')`);
    assert.deepStrictEqual(await app.exec(`return [document.getElementById('pipelineStatus').textContent,
      document.querySelector('#pipelineSteps li:nth-child(1)').classList.contains('invalid'), state.undoStack.length]`),
    ['Schritt 1: Zielfeld existiert bereits: name', true, 0]);
    await press(app, 'Escape');
    await app.waitFor(`return document.getElementById('pipelineModal') === null`);
  } finally {
    await app.quit();
  }
});

test('cancelling long runs leaves the document exactly as it was', async () => {
  const home = makeHome();
  // Enough records that both runs are still going when Escape and Cancel arrive (the
  // assistant's steps run fused, in one pass per record).
  const records = [];
  for (let i = 0; i < 1000000; i++) records.push({ id: i, name: ` n${i} `, geo: { x: i % 360, y: i % 180 }, tags: ['a', 'b'] });
  const file = writeDoc(home, 'big.json', records);
  grantFiles(home, [file]);
  const app = await openWith(home, file);
  try {
    await app.exec(`window.__source = state.jsonData; window.__text = JSON.stringify(state.jsonData)`);

    // The assistant, closed with Escape while a step runs.
    await click(app, '#btnPipeline');
    await app.waitFor(`return document.getElementById('pipelineModal') !== null`);
    await choose(app, '#pipelineSteps li:nth-child(1) .pipeline-op', 'flatten');
    for (let i = 2; i <= 4; i++) {
      await click(app, '#btnPipelineAddStep');
      await typeInto(app, `#pipelineSteps li:nth-child(${i}) input[data-key="field"]`, 'name');
    }
    await click(app, '#btnPipelineApply');
    await app.waitFor(`return /^Schritt \\d \\/ 4$/.test(document.getElementById('pipelineStatus').textContent)`, 20000);
    // The window paints while it runs: animation frames keep coming.
    assert.ok(await app.run(`return await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))`));
    await press(app, 'Escape');
    await app.waitFor(`return document.getElementById('pipelineModal') === null`);
    await app.waitFor('return state.jobs().length === 0', 20000);

    // The transform dialog, cancelled while flatten runs.
    await click(app, '#btnTransform');
    await app.waitFor(`return document.getElementById('transformModal') !== null`);
    await click(app, '#btnTransformApply');
    await app.waitFor(`return / Schritte verarbeitet/.test(document.getElementById('transformSummary').textContent)`, 20000);
    await click(app, '#btnTransformCancel');
    await app.waitFor(`return document.getElementById('transformModal') === null`);

    // Both runs ended without delivering anything.
    await app.waitFor('return state.jobs().length === 0', 20000);
    assert.deepStrictEqual(await app.exec(`return [state.jsonData === window.__source, JSON.stringify(state.jsonData) === window.__text,
      state.undoStack.length, state.isModified, documents.length]`), [true, true, 0, false, 1]);
  } finally {
    await app.quit();
  }
});
