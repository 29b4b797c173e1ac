// The row context menu in the real app: what each kind of row offers, the edits it makes
// (each one undo step), copies read back from the X clipboard by another client, the
// keyboard (menu key, Shift+F10, arrows, Enter, Escape), closing on an outside click, and
// placement inside the window.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { execFileSync } = require('node:child_process');
const { startWithDocument, press, click, waitForClipboard } = require('./ui-helpers');

const rowOf = (p) => `.virtual-item[data-path="${p}"]`;

// A real right click with the X pointer on the middle of a row's key. (WebDriver's own
// pointer reports the release of button 2 as a primary click.)
async function rightClick(app, selector) {
  const at = await app.exec(`const el = document.querySelector(arguments[0] + ' .key');
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]`, selector);
  if (!at) throw new Error(`no element ${selector}`);
  const win = appWindow();
  const [, x, y] = /Position: (-?\d+),(-?\d+)/.exec(execFileSync('xdotool', ['getwindowgeometry', win]).toString()).map(Number);
  // The page sits below the window's menu bar.
  const [dx, dy] = await app.exec('return [window.outerWidth - window.innerWidth, window.outerHeight - window.innerHeight]');
  execFileSync('xdotool', ['mousemove', String(x + dx + at[0]), String(y + dy + at[1])]);
  execFileSync('xdotool', ['click', '3']);
  await app.waitFor(`const m = document.getElementById('contextMenu');
    return m !== null && m.getAttribute('aria-label') === arguments[0]`.replace('arguments[0]', JSON.stringify(selector.match(/data-path="([^"]*)"/)[1])));
}

const appWindow = () => execFileSync('xdotool', ['search', '--name', 'Lumora/Editor$']).toString().trim().split('\n')[0];

// The open menu as the user reads it: top-level labels with their hints, and the type list.
const menuFacts = (app) => app.exec(`const m = document.getElementById('contextMenu');
  if (!m) return null;
  const label = (el) => el.querySelector(':scope > .context-menu-label').textContent;
  return {
    items: [...m.children].map((el) => el.classList.contains('context-menu-separator') ? '—'
      : label(el) + (el.querySelector(':scope > .context-submenu-arrow') ? '▶' : '') + (el.querySelector(':scope > .context-menu-shortcut') ? ' [' + el.querySelector(':scope > .context-menu-shortcut').textContent + ']' : '')),
    types: [...m.querySelectorAll('.context-submenu-content .context-menu-item')].map(label),
    focused: document.activeElement && document.activeElement.closest('#contextMenu') ? label(document.activeElement.closest('.context-menu-item')) : null,
  }`);

// Clicks the top-level entry whose label is `text` (a real click on it).
async function choose(app, text) {
  const index = await app.exec(`return [...document.querySelectorAll('#contextMenu > .context-menu-item')]
    .findIndex((el) => el.querySelector('.context-menu-label').textContent === arguments[0])`, text);
  assert.ok(index >= 0, `menu entry ${text}`);
  await click(app, `#contextMenu > .context-menu-item:nth-child(${await app.exec(`return [...document.getElementById('contextMenu').children]
    .indexOf(document.querySelectorAll('#contextMenu > .context-menu-item')[arguments[0]]) + 1`, index)})`);
  await app.waitFor(`return document.getElementById('contextMenu') === null`);
}

const doc = (app) => app.exec('return JSON.stringify(state.jsonData)');
const undoCount = (app) => app.exec('return state.undoStack.length');
const note = (app) => app.exec(`const n = document.querySelector('.notification'); return n ? n.textContent : null`);

async function undoOnce(app) {
  await app.exec(`document.getElementById('virtualList').focus()`);
  await press(app, 'Control', 'z');
}

test('each kind of row offers what it allows, in both languages', async () => {
  const { app } = await startWithDocument('{"s": "abc", "list": [{"k": 1}, 2], "obj": {}, "nul": [null], "rows": [[1, 2]], "nums": [1, {"k": 1}], "empty": []}');
  try {
    await app.exec('toggle("root.list")');
    await rightClick(app, rowOf('root'));
    const root = await menuFacts(app);
    assert.deepStrictEqual(root.items, ['—', 'Eigenschaft hinzufügen', '—', 'Wert kopieren [Ctrl+C]', 'Pfad kopieren',
      '🔖 Lesezeichen setzen [Ctrl+B]'], 'no rename, type change, delete or duplicate of the root');
    assert.strictEqual(root.focused, 'Eigenschaft hinzufügen', 'the first entry has the focus');
    assert.deepStrictEqual(await app.exec('return [state.selectedPath, state.selectedIndex]'), ['root', 0]);

    await rightClick(app, rowOf('root.s'));
    assert.strictEqual((await app.exec('return document.querySelectorAll("#contextMenu").length')), 1, 'one menu at a time');
    const scalar = await menuFacts(app);
    assert.deepStrictEqual(scalar.items, ['Wert bearbeiten [Doppelklick]', 'Schlüssel umbenennen', 'Typ ändern zu…▶', '—',
      'Löschen [⌫]', '—', 'Wert kopieren [Ctrl+C]', 'Pfad kopieren', '🔖 Lesezeichen setzen [Ctrl+B]', 'Duplizieren']);
    assert.deepStrictEqual(scalar.types, ['String', 'Zahl', 'Boolean (true)', 'Boolean (false)', 'Null', 'Objekt', 'Array']);

    await rightClick(app, rowOf('root.list[0]'));
    assert.deepStrictEqual((await menuFacts(app)).items, ['Typ ändern zu…▶', '—', 'Eigenschaft hinzufügen', 'Löschen [⌫]',
      '—', 'Wert kopieren [Ctrl+C]', 'Pfad kopieren', '🔖 Lesezeichen setzen [Ctrl+B]', 'Duplizieren'],
    'an array element offers no rename');

    await app.exec(`setLanguage('en')`);
    await rightClick(app, rowOf('root.list'));
    assert.deepStrictEqual((await menuFacts(app)).items, ['Rename key', 'Change type to…▶', '—', 'Add element',
      'Delete [⌫]', '—', 'Copy value [Ctrl+C]', 'Copy path', '🔖 Set bookmark [Ctrl+B]', '▦ Table view', 'Duplicate']);

    // The table is offered for a non-empty array whose first element is an object, an array or
    // null, and for no other node.
    const offered = async (p) => {
      await rightClick(app, rowOf(p));
      const items = (await menuFacts(app)).items;
      await press(app, 'Escape');
      await app.waitFor(`return document.getElementById('contextMenu') === null`);
      return items.includes('▦ Table view');
    };
    for (const [p, expected] of [['root.nul', true], ['root.rows', true], ['root.nums', false], ['root.empty', false],
      ['root.obj', false], ['root.s', false], ['root', false], ['root.list[0]', false]]) {
      assert.strictEqual(await offered(p), expected, p);
    }
    await rightClick(app, rowOf('root.s'));
    const english = await menuFacts(app);
    assert.strictEqual(english.items[0], 'Edit value [Double-click]');
    assert.deepStrictEqual(english.types, ['String', 'Number', 'Boolean (true)', 'Boolean (false)', 'Null', 'Object', 'Array']);

    // A press outside closes it, and nothing changed on the way.
    await click(app, '#breadcrumbBar');
    await app.waitFor(`return document.getElementById('contextMenu') === null`);
    assert.strictEqual(await undoCount(app), 0);
  } finally {
    await app.quit();
  }
});

test('"▦ Tabellenansicht" opens the table of the array it was asked on', async () => {
  const { app } = await startWithDocument('{"first": [{"a": 1}], "second": [null, {"b": 2}, {"b": 3}]}');
  try {
    await rightClick(app, rowOf('root.second'));
    await choose(app, '▦ Tabellenansicht');
    await app.waitFor(`return document.getElementById('tableViewTitle')?.textContent === 'Tabellenansicht – root.second (2 Zeilen)'`);
    assert.deepStrictEqual(await app.exec('return [state.selectedPath, state.undoStack.length]'), ['root.second', 0]);
  } finally {
    await app.quit();
  }
});

test('type change, add, delete and duplicate are one undo step each', async () => {
  const { app } = await startWithDocument('{"s": "12", "list": [1, 2], "obj": {}}');
  try {
    const states = [await doc(app)];
    const step = async (expected) => {
      assert.strictEqual(await doc(app), expected);
      assert.strictEqual(await undoCount(app), states.length, 'one undo entry per change');
      states.push(expected);
    };
    // "Zahl" on the string 12 sets the number 0 (not converted), through the submenu.
    await rightClick(app, rowOf('root.s'));
    await app.exec(`document.querySelector('#contextMenu .context-submenu').dispatchEvent(new MouseEvent('mouseenter'))`);
    assert.ok(await app.exec(`return document.querySelector('#contextMenu .context-submenu-content').offsetWidth >= 140`),
      'the type list opens while the pointer rests on its entry');
    await click(app, '#contextMenu .context-submenu-content .context-menu-item:nth-child(2)');
    await app.waitFor(`return document.getElementById('contextMenu') === null`);
    await step('{"s":0,"list":[1,2],"obj":{}}');
    assert.ok((await app.exec('return document.title')).startsWith('● '), 'the document is modified');

    // "Element hinzufügen" on the collapsed array opens it and shows the new null at the end.
    assert.strictEqual(await app.exec(`return document.querySelector(arguments[0])`, rowOf('root.list[2]')), null);
    await rightClick(app, rowOf('root.list'));
    await choose(app, 'Element hinzufügen');
    await step('{"s":0,"list":[1,2,null],"obj":{}}');
    await app.waitFor(`const v = document.querySelector('.value-editable[data-path="root.list[2]"]'); return v && v.textContent === 'null'`);

    await rightClick(app, rowOf('root.obj'));
    await choose(app, 'Eigenschaft hinzufügen');
    await step('{"s":0,"list":[1,2,null],"obj":{"new_property":null}}');
    await rightClick(app, rowOf('root.obj'));
    await choose(app, 'Eigenschaft hinzufügen');
    await step('{"s":0,"list":[1,2,null],"obj":{"new_property":null,"new_property_1":null}}');

    await rightClick(app, rowOf('root.list[0]'));
    await choose(app, 'Löschen');
    await step('{"s":0,"list":[2,null],"obj":{"new_property":null,"new_property_1":null}}');

    await rightClick(app, rowOf('root.list'));
    await choose(app, 'Duplizieren');
    await step('{"s":0,"list":[2,null],"obj":{"new_property":null,"new_property_1":null},"list_copy":[2,null]}');

    // The Delete key on the selected row is the menu's "⌫".
    await click(app, rowOf('root.s'));
    await press(app, '\uE017'); // Delete
    await app.waitFor(`return state.jsonData.s === undefined`);
    await step('{"list":[2,null],"obj":{"new_property":null,"new_property_1":null},"list_copy":[2,null]}');

    for (let i = states.length - 2; i >= 0; i--) {
      await undoOnce(app);
      await app.waitFor(`return state.undoStack.length === ${i}`);
      assert.strictEqual(await doc(app), states[i], `undo back to state ${i}`);
    }
  } finally {
    await app.quit();
  }
});

test('copies reach the clipboard: the value as indented JSON, the path with a notice', async () => {
  const { app } = await startWithDocument('{"s": "abc", "obj": {"a": [1, true], "n": 12345678901234567890}}');
  try {
    await rightClick(app, rowOf('root.s'));
    await choose(app, 'Wert kopieren');
    assert.strictEqual(await waitForClipboard('"abc"'), '"abc"', 'a string with its quotes');

    await rightClick(app, rowOf('root.obj'));
    await choose(app, 'Wert kopieren');
    const objectText = '{\n  "a": [\n    1,\n    true\n  ],\n  "n": 12345678901234567890\n}';
    assert.strictEqual(await waitForClipboard(objectText), objectText, 'an object indented, its exact number as written');

    await rightClick(app, rowOf('root.obj'));
    await choose(app, 'Pfad kopieren');
    assert.strictEqual(await waitForClipboard('root.obj'), 'root.obj');
    assert.strictEqual(await note(app), 'Pfad kopiert: root.obj');

    // Ctrl+C on the selected row copies its value, as the menu's hint says.
    await click(app, rowOf('root.s'));
    await press(app, 'Control', 'c');
    assert.strictEqual(await waitForClipboard('"abc"'), '"abc"');
    assert.strictEqual(await undoCount(app), 0, 'copies change nothing');
  } finally {
    await app.quit();
  }
});

test('the keyboard opens, walks and closes the menu', async () => {
  const { app } = await startWithDocument('{"a": 1, "b": {"c": "x"}}');
  try {
    await click(app, rowOf('root.b'));
    await press(app, 'Shift', '\uE03A'); // Shift+F10
    await app.waitFor(`return document.getElementById('contextMenu') !== null`);
    assert.strictEqual((await menuFacts(app)).focused, 'Schlüssel umbenennen');
    await press(app, '\uE015'); // ArrowDown
    assert.strictEqual((await menuFacts(app)).focused, 'Typ ändern zu…');
    await press(app, '\uE014'); // ArrowRight opens the type list
    assert.strictEqual((await menuFacts(app)).focused, 'String');
    await press(app, 'Escape'); // back to the entry, the menu stays
    assert.strictEqual((await menuFacts(app)).focused, 'Typ ändern zu…');
    await press(app, 'Escape');
    await app.waitFor(`return document.getElementById('contextMenu') === null`);
    assert.ok(await app.exec(`return document.activeElement === document.getElementById('virtualList')`), 'the focus is back on the tree');

    // The keyboard's menu key, then Up wraps to the last entry: Duplicate, on Enter.
    execFileSync('xdotool', ['key', '--window', appWindow(), 'Menu']);
    await app.waitFor(`return document.getElementById('contextMenu') !== null`);
    assert.deepStrictEqual(await app.exec(`return document.getElementById('contextMenu').getAttribute('aria-label')`), 'root.b');
    await press(app, '\uE013'); // ArrowUp
    assert.strictEqual((await menuFacts(app)).focused, 'Duplizieren');
    await press(app, 'Enter');
    await app.waitFor(`return document.getElementById('contextMenu') === null && state.undoStack.length === 1`);
    assert.strictEqual(await doc(app), '{"a":1,"b":{"c":"x"},"b_copy":{"c":"x"}}');

    // Enter on "Pfad kopieren" is a gesture the clipboard takes as well.
    await press(app, 'Shift', '\uE03A');
    await app.waitFor(`return document.getElementById('contextMenu') !== null`);
    for (let i = 0; i < 6; i++) {
      if ((await menuFacts(app)).focused === 'Pfad kopieren') break;
      await press(app, '\uE015');
    }
    await press(app, 'Enter');
    assert.strictEqual(await waitForClipboard('root.b'), 'root.b');
  } finally {
    await app.quit();
  }
});

test('a menu near the bottom right corner opens fully inside the window', async () => {
  const { app } = await startWithDocument('{"a": 1}');
  try {
    const box = await app.exec(`const row = getVisibleRow(1);
      showContextMenu(window.innerWidth - 5, window.innerHeight - 5, row);
      const r = document.getElementById('contextMenu').getBoundingClientRect();
      return { right: window.innerWidth - r.right, bottom: window.innerHeight - r.bottom, width: r.width }`);
    assert.deepStrictEqual({ right: Math.round(box.right), bottom: Math.round(box.bottom) }, { right: 10, bottom: 10 });
    assert.ok(box.width >= 180);
  } finally {
    await app.quit();
  }
});
