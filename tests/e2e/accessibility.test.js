// What a screen reader reads of the real app, through AT-SPI (the desktop's accessibility
// interface, read with pyatspi from the running process): the tree with its items' levels,
// positions and states, the toolbar's button names, the tab strip and the table grid; and the
// keyboard rules of the tab strip.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { startApp, makeHome, sleep } = require('./harness');
const { grantFiles, openFile, press, startBus } = require('./ui-helpers');

function readAccessible(app, address) {
  const out = execFileSync('/usr/bin/python3', [path.join(__dirname, 'atspi-read.py'), String(app.pid())],
    { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address }, timeout: 30000 });
  return JSON.parse(out.toString());
}

// Reads until `ready` holds for what was read (the accessible tree follows the page a moment
// later); answers the last reading.
async function readUntil(app, address, ready, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const found = readAccessible(app, address);
    if (found && ready(found)) return found;
    if (Date.now() > end) return found;
    await sleep(200);
  }
}

const DOCUMENT = JSON.stringify({ meta: { name: 'a11y', tags: ['x', 'y'] }, version: 3, list: [1, 2, 3] }, null, 2);
const RECORDS = JSON.stringify([{ id: 1, name: 'a' }, { id: 2, name: 'b' }, { id: 3, name: 'c' }]);

async function withApp(body) {
  const bus = await startBus();
  const home = makeHome();
  const files = { doc: path.join(home, 'doc.json'), records: path.join(home, 'records.json') };
  fs.writeFileSync(files.doc, DOCUMENT);
  fs.writeFileSync(files.records, RECORDS);
  grantFiles(home, Object.values(files));
  const app = await startApp({ home, env: { DBUS_SESSION_BUS_ADDRESS: bus.address } });
  try {
    await body(app, bus.address, files);
  } finally {
    await app.quit();
    bus.stop();
  }
}

test('the tree, its selected item and the toolbar are read through AT-SPI', async () => {
  await withApp(async (app, address, files) => {
    await openFile(app, files.doc);
    await app.exec(`toggle('root.meta'); return 1`);
    await app.exec(`selectRow(findVisibleRowIndex('root.version')); return 1`);
    const found = await readUntil(app, address, (f) => f.trees.length === 1 &&
      f.trees[0].items.some((i) => i.states.includes('selected')));
    assert.strictEqual(found.trees.length, 1);
    const tree = found.trees[0];
    assert.strictEqual(tree.name, 'Dokumentbaum');
    // The rows in display order (keys sorted), each with its level, place and set size.
    assert.deepStrictEqual(tree.items.map((i) => [i.name, i.attributes]), [
      ['doc.json : { 3 Elemente }', { level: '1', posinset: '1', setsize: '1' }],
      ['list : [ 3 Elemente ]', { level: '2', posinset: '1', setsize: '3' }],
      ['meta : { 2 Elemente }', { level: '2', posinset: '2', setsize: '3' }],
      ['name : "a11y"', { level: '3', posinset: '1', setsize: '2' }],
      ['tags : [ 2 Elemente ]', { level: '3', posinset: '2', setsize: '2' }],
      ['version : 3', { level: '2', posinset: '3', setsize: '3' }],
    ]);
    const byName = Object.fromEntries(tree.items.map((i) => [i.name.split(' :')[0], i.states]));
    assert.ok(byName.version.includes('selected'), JSON.stringify(byName));
    assert.ok(!byName.meta.includes('selected'));
    assert.ok(byName.meta.includes('expandable') && byName.meta.includes('expanded'), JSON.stringify(byName.meta));
    assert.ok(byName.list.includes('expandable') && !byName.list.includes('expanded'), JSON.stringify(byName.list));
    assert.ok(!byName.version.includes('expandable'));
    // The list names the selected row as its active descendant.
    assert.strictEqual(await app.exec(`const list = document.getElementById('virtualList');
      return document.getElementById(list.getAttribute('aria-activedescendant')).dataset.path`), 'root.version');

    // Every toolbar button has a name made of words, never a bare symbol.
    const toolbar = found.toolbars.flat();
    for (const name of ['Rückgängig', 'Wiederholen', 'Einrückungslinien ein/aus', 'Statistik', 'Raw JSON',
      'Duplikate finden', 'Tabellenansicht', 'Flatten / Unflatten', 'Hilfe', 'Datei öffnen']) {
      assert.ok(toolbar.includes(name), `${name} in ${JSON.stringify(toolbar)}`);
    }
    assert.deepStrictEqual(toolbar.filter((n) => !/\p{L}{2}/u.test(n)), []);

    // The English names follow the language.
    await app.exec(`setLanguage('en'); return 1`);
    const english = await readUntil(app, address, (f) => f.trees.length === 1 && f.trees[0].name === 'Document tree'
      && f.toolbars.flat().includes('Undo'));
    assert.strictEqual(english.trees[0].name, 'Document tree');
    assert.ok(english.toolbars.flat().includes('Undo'), JSON.stringify(english.toolbars));
  });
});

test('the tab strip is a tab list with one tab stop and arrow keys; the table view is a grid with its counts', async () => {
  await withApp(async (app, address, files) => {
    await openFile(app, files.doc);
    await openFile(app, files.records);
    const tabs = `return [...document.querySelectorAll('#documentTabs [role="tab"]')].map((b) =>
      [b.textContent, b.tabIndex, b.getAttribute('aria-selected')])`;
    assert.deepStrictEqual(await app.exec(tabs), [['doc.json', -1, 'false'], ['records.json', 0, 'true']]);
    const found = await readUntil(app, address, (f) => f.tablists.length === 1 && f.tablists[0].tabs.length === 2);
    assert.deepStrictEqual(found.tablists[0].tabs.map((t) => [t.name, t.states.includes('selected')]),
      [['doc.json', false], ['records.json', true]]);
    // Left moves to the first tab and shows it; Right wraps back.
    await app.exec(`document.querySelector('#documentTabs [role="tab"][aria-selected="true"]').focus(); return 1`);
    await press(app, '\uE012'); // Left
    await app.waitFor(`return document.activeElement.textContent === 'doc.json' && state.fileName === 'doc.json'`);
    assert.deepStrictEqual(await app.exec(tabs), [['doc.json', 0, 'true'], ['records.json', -1, 'false']]);
    await press(app, '\uE012'); // Left wraps to the last
    await app.waitFor(`return document.activeElement.textContent === 'records.json' && state.fileName === 'records.json'`);

    await app.run(`await showTableView(); return true;`);
    await app.waitFor(`const g = document.getElementById('tableGrid'); return g !== null && g.hasAttribute('aria-rowcount')`);
    assert.deepStrictEqual(await app.exec(`const g = document.getElementById('tableGrid');
      return [g.getAttribute('role'), g.getAttribute('aria-rowcount'), g.getAttribute('aria-colcount'),
        [...g.querySelectorAll('tr')].map((r) => r.getAttribute('aria-rowindex'))]`),
    ['grid', '4', '3', ['1', '2', '3', '4']]);
    const grid = await readUntil(app, address, (f) => f.grids.length > 0);
    assert.deepStrictEqual(grid.grids.map((g) => g.attributes), [{ rowcount: '4', colcount: '3' }]);
  });
});
