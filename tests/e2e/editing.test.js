// Editing in the real app: inline value and key editors opened by double clicks and driven by
// keys, undo and redo from the keyboard, the toolbar and the menu's entry point, text-field
// undo kept apart from the document's, a real drag and drop move, saving an edited document,
// and the one notification.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const {
  startWithDocument, press, click, doubleClick, typeText, dragOnto, answerSaveDialog,
} = require('./ui-helpers');

const valueOf = (p) => `.value-editable[data-path="${p}"]`;
const keyOf = (p) => `.virtual-item[data-path="${p}"] .key`;

const doc = (app) => app.exec('return JSON.stringify(state.jsonData)');

const facts = (app) => app.exec(`return {
  title: document.title,
  undo: document.getElementById('btnUndo').disabled ? 0 : state.undoStack.length,
  redo: document.getElementById('btnRedo').disabled ? 0 : state.redoStack.length,
  editing: ui.editingPath !== null || ui.editingKey,
}`);

// The inline field has the focus (it takes it on the turn after it opens) …
const fieldOpened = (app) => app.waitFor(`const f = document.activeElement;
  return f !== null && f.classList.contains('edit-input')`).catch(() => false);
// … and is gone again; its commit or cancel rendered the rows.
const fieldClosed = (app) => app.waitFor('return ui.editingPath === null && !ui.editingKey');

// Opens the editor by a double click and answers what the field shows.
async function openEditor(app, selector) {
  await doubleClick(app, selector);
  await fieldOpened(app);
  return app.exec(`const f = document.activeElement;
    return f && f.classList.contains('edit-input')
      ? { value: f.value, type: f.type, selected: f.selectionStart === 0 && f.selectionEnd === f.value.length }
      : null`);
}

async function edit(app, selector, text, key = 'Enter') {
  const field = await openEditor(app, selector);
  assert.ok(field, `an editor opened on ${selector}`);
  await typeText(app, text);
  await press(app, key);
  await fieldClosed(app);
}

const note = (app) => app.exec(`const n = document.querySelector('.notification');
  return n ? { text: n.textContent, role: n.getAttribute('role') } : null`);

test('values and keys are edited in place and every step undoes and redoes', async () => {
  const source = '{\n    "name": "Ada Lovelace, née Byron",\n    "n": 5,\n    "flag": true,\n    "nothing": null,\n' +
    '    "list": [1, 2],\n    "obj": {"a": 1}\n}';
  const { app } = await startWithDocument(source);
  try {
    assert.deepStrictEqual(await facts(app), { title: 'doc.json - Lumora/Editor', undo: 0, redo: 0, editing: false });

    // A string field holds the whole string, selected; typing replaces it.
    assert.deepStrictEqual(await openEditor(app, valueOf('root.name')),
      { value: 'Ada Lovelace, née Byron', type: 'text', selected: true });
    await typeText(app, ' Bob ');
    await press(app, 'Enter');
    await fieldClosed(app);
    assert.deepStrictEqual(await facts(app), { title: '● doc.json - Lumora/Editor', undo: 1, redo: 0, editing: false });
    assert.strictEqual(await app.exec(`return document.querySelector(arguments[0]).textContent`, valueOf('root.name')),
      '" Bob "');

    // Refused numbers: the message, no change, no entry. An accepted one replaces the value.
    // The field is a text field: a numeric one would empty itself on 1e400.
    const numberField = await openEditor(app, valueOf('root.n'));
    assert.deepStrictEqual(numberField, { value: '5', type: 'text', selected: true });
    await press(app, 'Control', 'a');
    await press(app, '\uE003'); // Backspace: an empty number field
    await press(app, 'Enter');
    await fieldClosed(app);
    assert.deepStrictEqual(await note(app), { text: 'Ungültige oder nicht verlustfrei darstellbare Zahl', role: 'alert' });
    await edit(app, valueOf('root.n'), '1e5x');
    assert.match(await doc(app), /"n":5,/);
    await edit(app, valueOf('root.n'), '-2.5e3');
    assert.match(await doc(app), /"n":-2500,/);

    // null takes the type of what is typed; a boolean is true only for "true" in any case.
    await edit(app, valueOf('root.nothing'), '12abc');
    await edit(app, valueOf('root.flag'), 'yes');
    assert.strictEqual(await doc(app),
      '{"name":" Bob ","n":-2500,"flag":false,"nothing":"12abc","list":[1,2],"obj":{"a":1}}');
    assert.strictEqual((await facts(app)).undo, 4);

    // Escape cancels; an unchanged commit pushes no entry.
    await edit(app, valueOf('root.flag'), 'true', 'Escape');
    await edit(app, valueOf('root.n'), '-2500');
    assert.strictEqual((await facts(app)).undo, 4);

    // Keys: trimmed and moved to the end; a taken name or an array index changes nothing.
    assert.deepStrictEqual(await openEditor(app, keyOf('root.obj')), { value: 'obj', type: 'text', selected: true });
    await typeText(app, ' object ');
    await press(app, 'Enter');
    await fieldClosed(app);
    await edit(app, keyOf('root.flag'), 'n');
    await click(app, `.virtual-item[data-path="root.list"] .toggle`);
    await doubleClick(app, keyOf('root.list[0]'));
    assert.strictEqual((await facts(app)).editing, false); // an editor opens within the double click
    // From the keyboard: F2 edits the selected row's value, Shift+F2 its key.
    await click(app, keyOf('root.list[1]'));
    await press(app, 'F2');
    await fieldOpened(app);
    await typeText(app, '3');
    await press(app, 'Enter');
    await fieldClosed(app);
    await click(app, keyOf('root.nothing'));
    await press(app, 'Shift', 'F2');
    await fieldOpened(app);
    await typeText(app, 'text');
    await press(app, 'Enter');
    await fieldClosed(app);
    const edited = '{"name":" Bob ","n":-2500,"flag":false,"list":[1,3],"object":{"a":1},"text":"12abc"}';
    assert.strictEqual(await doc(app), edited);
    assert.strictEqual((await facts(app)).undo, 7);

    // Ctrl+Z in the tree: one step per press, back to the loaded document, unmodified again.
    await click(app, keyOf('root.list'));
    for (let i = 0; i < 7; i++) await press(app, 'Control', 'z');
    assert.strictEqual(await doc(app), JSON.stringify(JSON.parse(source)));
    assert.deepStrictEqual(await facts(app), { title: 'doc.json - Lumora/Editor', undo: 0, redo: 7, editing: false });
    await press(app, 'Control', 'Shift', 'z');
    await press(app, 'Control', 'y');
    assert.match(await doc(app), /"name":" Bob ","n":-2500,"flag":true/);
    for (let i = 0; i < 5; i++) await click(app, '#btnRedo');
    assert.strictEqual(await doc(app), edited);
    await click(app, '#btnUndo');
    assert.deepStrictEqual(await facts(app), { title: '● doc.json - Lumora/Editor', undo: 6, redo: 1, editing: false });

    // In a text field Ctrl+Z undoes the typing, not the document; so does the menu's entry.
    await press(app, 'Control', 'p');
    await app.waitFor(`return document.activeElement === document.getElementById('gotoInput')`);
    await typeText(app, 'abc');
    const before = await doc(app);
    await press(app, 'Control', 'z');
    assert.notStrictEqual(await app.exec('return document.getElementById("gotoInput").value'), 'abc');
    await typeText(app, 'xyz');
    await app.exec('nativeUndo(false); return 1');
    assert.notStrictEqual(await app.exec('return document.getElementById("gotoInput").value'), 'xyz');
    assert.strictEqual(await doc(app), before);
    assert.strictEqual((await facts(app)).undo, 6);
    await press(app, 'Escape');
    await app.exec('document.getElementById("virtualList").focus(); nativeUndo(false); return 1');
    assert.strictEqual((await facts(app)).undo, 5);
    await app.exec('nativeUndo(true); return 1');
    assert.strictEqual((await facts(app)).undo, 6);
  } finally {
    await app.quit();
  }
});

test('a row dragged onto an object or array moves there; other drops change nothing', async () => {
  const { app } = await startWithDocument('{"a": {"x": 1}, "b": {"a": 0}, "list": [], "s": "text"}');
  try {
    await dragOnto(app, keyOf('root.a'), keyOf('root.b'));
    assert.strictEqual(await doc(app), '{"b":{"a":0,"a1":{"x":1}},"list":[],"s":"text"}');
    assert.deepStrictEqual(await facts(app), { title: '● doc.json - Lumora/Editor', undo: 1, redo: 0, editing: false });
    assert.strictEqual(await app.exec('return document.querySelectorAll(".dragging, .drag-over").length'), 0);

    await dragOnto(app, keyOf('root.s'), keyOf('root.list'));
    assert.strictEqual(await doc(app), '{"b":{"a":0,"a1":{"x":1}},"list":["text"]}');

    // Onto a leaf, onto itself and into its own subtree: refused.
    await click(app, `.virtual-item[data-path="root.b"] .toggle`);
    await app.waitFor(`return document.querySelector('.virtual-item[data-path="root.b.a"]') !== null`);
    await dragOnto(app, keyOf('root.list'), keyOf('root.b.a'));
    await dragOnto(app, keyOf('root.b'), keyOf('root.b.a1'));
    assert.strictEqual(await doc(app), '{"b":{"a":0,"a1":{"x":1}},"list":["text"]}');
    assert.strictEqual((await facts(app)).undo, 2);

    await press(app, 'Control', 'z');
    await press(app, 'Control', 'z');
    assert.strictEqual(await doc(app), '{"a":{"x":1},"b":{"a":0},"list":[],"s":"text"}');
    // Sizes measured again after the whole document changed agree with a fresh measurement.
    assert.deepStrictEqual(await app.exec(`expandAll();
      return [getVisibleRowCount(), RowModel.computeSubtreeSizes(EditCore.deepCopy(state.jsonData))]`), [7, 7]);
  } finally {
    await app.quit();
  }
});

test('an edited document saves in its own indent and line ends; undo afterwards marks it again', async () => {
  const source = '[\r\n\t{"id": 1, "tags": ["a"]},\r\n\t{"id": 2.0}\r\n]';
  const { app, home } = await startWithDocument(source, 'tabs.json');
  try {
    await click(app, `.virtual-item[data-path="root[0]"] .toggle`);
    await app.waitFor(`return document.querySelector('.virtual-item[data-path="root[0].id"]') !== null`);
    await edit(app, valueOf('root[0].id'), '10');
    const target = path.join(home, 'out.json');
    await press(app, 'Control', 's');
    await answerSaveDialog(target);
    await app.waitFor('return !ui.documentBusy', 20000);
    assert.strictEqual(fs.readFileSync(target, 'utf8'),
      '[\r\n\t{\r\n\t\t"id": 10,\r\n\t\t"tags": [\r\n\t\t\t"a"\r\n\t\t]\r\n\t},\r\n\t{\r\n\t\t"id": 2\r\n\t}\r\n]');
    assert.deepStrictEqual(await facts(app), { title: 'out.json - Lumora/Editor', undo: 1, redo: 0, editing: false });
    await click(app, '#btnUndo');
    assert.deepStrictEqual(await facts(app), { title: '● out.json - Lumora/Editor', undo: 0, redo: 1, editing: false });
    // Redo back to what was saved: unmodified again; away from it once more: modified.
    await click(app, '#btnRedo');
    assert.deepStrictEqual(await facts(app), { title: 'out.json - Lumora/Editor', undo: 1, redo: 0, editing: false });
    await press(app, 'Control', 'z');
    assert.deepStrictEqual(await facts(app), { title: '● out.json - Lumora/Editor', undo: 0, redo: 1, editing: false });
  } finally {
    await app.quit();
  }
});

test('undo back to the loaded or saved state clears the mark "●", and redo away from it sets it again', async () => {
  const { app, home } = await startWithDocument('{"a": 1, "list": [1, 2, 3]}', 'plain.json');
  try {
    await edit(app, valueOf('root.a'), '2');
    await click(app, `.virtual-item[data-path="root.list"] .toggle`);
    await app.waitFor(`return document.querySelector('.virtual-item[data-path="root.list[1]"]') !== null`);
    await edit(app, valueOf('root.list[1]'), '20');
    assert.deepStrictEqual(await facts(app), { title: '● plain.json - Lumora/Editor', undo: 2, redo: 0, editing: false });
    await press(app, 'Control', 'z');
    assert.strictEqual((await facts(app)).title, '● plain.json - Lumora/Editor');
    await press(app, 'Control', 'z');
    assert.deepStrictEqual(await facts(app), { title: 'plain.json - Lumora/Editor', undo: 0, redo: 2, editing: false });
    assert.strictEqual(await app.exec('return [...document.querySelectorAll(".tab-label")].some((t) => t.textContent.includes("●"))'), false);
    await press(app, 'Control', 'Shift', 'z');
    assert.deepStrictEqual(await facts(app), { title: '● plain.json - Lumora/Editor', undo: 1, redo: 1, editing: false });

    // Saved with one step done: back there by redo and undo, unmodified; a new step in place
    // of an undone one is another document, though as many steps are done.
    const target = path.join(home, 'saved.json');
    await press(app, 'Control', 's');
    await answerSaveDialog(target);
    await app.waitFor('return !ui.documentBusy && !state.isModified', 20000);
    await press(app, 'Control', 'Shift', 'z');
    assert.strictEqual((await facts(app)).title, '● saved.json - Lumora/Editor');
    await press(app, 'Control', 'z');
    assert.deepStrictEqual(await facts(app), { title: 'saved.json - Lumora/Editor', undo: 1, redo: 1, editing: false });
    await press(app, 'Control', 'z');
    await edit(app, valueOf('root.a'), '3');
    assert.deepStrictEqual(await facts(app), { title: '● saved.json - Lumora/Editor', undo: 1, redo: 0, editing: false });
  } finally {
    await app.quit();
  }
});

test('one notification at a time, as text, for as long as asked', async () => {
  const { app } = await startWithDocument('{}');
  try {
    const shown = await app.run(`
      showNotification('<b>erste</b>');
      showNotification('<i>zweite</i>', 'error');
      const list = [...document.querySelectorAll('.notification')].map((n) => [n.textContent, n.getAttribute('role')]);
      showNotification('kurz', 300);
      await new Promise((r) => setTimeout(r, 150));
      const during = document.querySelectorAll('.notification').length;
      await new Promise((r) => setTimeout(r, 500));
      const after = document.querySelectorAll('.notification').length;
      showNotification('warnung', 'warning', -1);
      const role = document.querySelector('.notification').getAttribute('role');
      return { list, during, after, role };`);
    assert.deepStrictEqual(shown, { list: [['<i>zweite</i>', 'alert']], during: 1, after: 0, role: 'status' });
  } finally {
    await app.quit();
  }
});
