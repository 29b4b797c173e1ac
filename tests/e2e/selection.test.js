// The selection in the real app is the selected node, whatever happens to the rows around
// it: branches opened and closed above it, level steps, expand and collapse all, edits, undo
// and a tab switch keep the highlight, the breadcrumb, Ctrl+C and Delete on that node. Wide
// record arrays (more than 10,000 elements, shown in expand-all mode with limit 1) open the
// branches a search, the path dialog, a toggle or a key asks for, and the search results
// export their rows. A tab switch shows the search and JSONPath texts of the tab shown.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { makeHome, startApp } = require('./harness');
const { grantFiles, press, click, typeText, answerSaveDialog, waitForClipboard } = require('./ui-helpers');

const rowOf = (p) => `.virtual-item[data-path="${p}"]`;

const idle = (app) => app.waitFor('return !ui.documentBusy && !document.getElementById("app").inert', 60000);
const load = (app, file) => app.run('return await loadFileFromPath(args[0])', file);

async function startWith(files) {
  const home = makeHome();
  const paths = {};
  for (const [name, text] of Object.entries(files)) {
    paths[name] = path.join(home, name);
    fs.writeFileSync(paths[name], text);
  }
  grantFiles(home, Object.values(paths));
  const app = await startApp({ home });
  return { app, paths, home };
}

// What the user sees of the selection: the highlighted rows, the breadcrumb, and the row the
// commands act on.
const shown = (app) => app.exec(`return {
  highlighted: [...document.querySelectorAll('#virtualContent .virtual-item.selected')].map((el) => el.dataset.path),
  breadcrumb: document.getElementById('breadcrumbBar').textContent,
  index: state.selectedIndex,
  rowAtIndex: state.selectedIndex >= 0 ? getVisibleRow(state.selectedIndex).path : null }`);

const DOC = JSON.stringify({ meta: { a: 1, b: { c: 2 } }, tags: ['x', 'y'], version: '1.2.3' }, null, 2);

test('the selected node stays the one every command acts on while the rows above it change', async () => {
  const { app, paths } = await startWith({ 'doc.json': DOC, 'other.json': '{"z": 1}' });
  try {
    assert.strictEqual(await load(app, paths['doc.json']), true);
    await idle(app);
    const start = async () => {
      await app.exec('collapseAll(); return 1');
      await click(app, rowOf('root.version'));
      assert.deepStrictEqual((await shown(app)).highlighted, ['root.version']);
    };
    // Each way the rows above the selection change, as the user does it.
    const cases = [
      ['the ▶ of the branch above', async () => click(app, `${rowOf('root.meta')} .toggle`), 'root.meta.b'],
      ['+ one level more', async () => press(app, '+'), 'root.meta.a'],
      ['Ctrl+E expand all', async () => press(app, 'Control', 'e'), 'root.meta.b.c'],
      ['- one level less after expand all', async () => { await press(app, 'Control', 'e'); await press(app, '-'); }, 'root.meta.b'],
      ['the collapse button after expand all', async () => { await press(app, 'Control', 'e'); await click(app, '#btnCollapse'); }, null],
      ['the path dialog opening a branch above', async () => {
        await press(app, 'Control', 'p');
        await typeText(app, 'meta.b.c');
        await press(app, 'Enter');
        await click(app, rowOf('root.version'));
      }, 'root.meta.b.c'],
      ['the undo of an edit above', async () => {
        await app.exec("document.getElementById('virtualList').focus(); return 1");
        await press(app, 'Control', 'z');
        await app.waitFor("return Object.keys(state.jsonData.meta).length === 2");
      }, 'root.meta.b', async () => {
        // A property added to meta through its menu, before version is selected.
        await click(app, rowOf('root.meta'));
        await press(app, 'Shift', '\uE03A'); // Shift+F10
        await app.waitFor("return document.getElementById('contextMenu') !== null");
        await app.exec(`[...document.querySelectorAll('#contextMenu > .context-menu-item')]
          .find((el) => el.querySelector('.context-menu-label').textContent === 'Eigenschaft hinzufügen').click(); return 1`);
        await idle(app);
        await app.waitFor("return Object.keys(state.jsonData.meta).length === 3 && !ui.editingKey && !ui.editingPath");
      }],
      ['a tab switch and back', async () => {
        await click(app, `${rowOf('root.meta')} .toggle`);
        await load(app, paths['other.json']);
        await idle(app);
        await click(app, '#documentTabs .document-tab:first-child .tab-label');
        await idle(app);
      }, 'root.meta.b'],
    ];
    for (const [name, change, opened, before] of cases) {
      if (before) await before();
      await start();
      if (before) await app.exec(`if (!state.expandedPaths.has('root.meta')) toggle('root.meta'); return 1`);
      await change();
      await idle(app);
      if (opened) await app.waitFor(`return document.querySelector('${rowOf(opened)}') !== null`);
      const now = await shown(app);
      assert.deepStrictEqual(now.highlighted, ['root.version'], `${name}: highlight`);
      assert.strictEqual(now.breadcrumb, 'root › version', `${name}: breadcrumb`);
      assert.strictEqual(now.rowAtIndex, 'root.version', `${name}: the derived row`);
      await app.exec("document.getElementById('virtualList').focus(); return 1");
      await press(app, 'Control', 'c');
      assert.strictEqual(await waitForClipboard('"1.2.3"'), '"1.2.3"', `${name}: Ctrl+C copies version`);
      await app.exec("navigator.clipboard.writeText('-'); return 1");
    }
    // Delete removes the selected node, not the one that took its old row.
    await start();
    await click(app, `${rowOf('root.meta')} .toggle`);
    await app.exec("document.getElementById('virtualList').focus(); return 1");
    await press(app, '\uE017'); // Delete
    await idle(app);
    const left = await app.exec('return Object.keys(state.jsonData)');
    assert.deepStrictEqual(left, ['meta', 'tags']);
    assert.deepStrictEqual(await app.exec('return state.jsonData.meta.b'), { c: 2 });
  } finally {
    await app.quit();
  }
});

// 10,001 records: the root opens in expand-all mode with limit 1.
function wideRecords() {
  const records = [];
  for (let i = 0; i < 10001; i++) records.push({ id: i, name: i === 9241 ? 'needle' : 'n' + i, tags: ['t' + i] });
  return JSON.stringify(records, null, 2);
}

test('more than 10,000 records: a search, a toggle, a key, the path dialog and the export open and show the records', async () => {
  const { app, paths, home } = await startWith({ 'wide.json': wideRecords() });
  try {
    assert.strictEqual(await load(app, paths['wide.json']), true);
    await idle(app);
    assert.deepStrictEqual(await app.exec('return [state.expandAllMode, state.expandAllDepthLimit, getVisibleRowCount()]'),
      [true, 1, 10002]);

    // A search opens the match's record and marks its row, scrolled into view.
    await click(app, '#searchInput');
    await typeText(app, 'needle');
    await press(app, 'Enter');
    await app.waitFor("return document.getElementById('searchInfo').textContent === '1/1'");
    await app.waitFor(`return document.querySelector('${rowOf('root[9241].name')}.search-match.current-match') !== null`);
    assert.strictEqual(await app.exec(`return document.querySelector('${rowOf('root[9241]')} .toggle').textContent`), '▼');
    assert.strictEqual(await app.exec('return getVisibleRowCount()'), 10005);

    // The export of the search results names the match's row.
    await click(app, '#btnExportFiltered');
    const results = path.join(home, 'results.json');
    await answerSaveDialog(results);
    await idle(app);
    await app.waitFor(`return [...document.querySelectorAll('.notification')].some((n) => n.textContent.includes('Suchergebnisse exportiert'))`);
    const records = JSON.parse(fs.readFileSync(results, 'utf8'));
    const row = await app.exec("return findVisibleRowIndex('root[9241].name')");
    assert.deepStrictEqual(records, [{ zeile: row + 1, pfad: 'root[9241].name', wert: 'needle' }]);
    assert.ok(row > 9241, `row ${row}`);

    // A click on a record's ▶ opens it; a second closes it.
    await app.exec('scrollTreeTo(0); return 1');
    await click(app, `${rowOf('root[2]')} .toggle`);
    await app.waitFor(`return document.querySelector('${rowOf('root[2].tags')}') !== null`);
    assert.strictEqual(await app.exec(`return document.querySelector('${rowOf('root[2]')} .toggle').textContent`), '▼');
    await click(app, `${rowOf('root[2]')} .toggle`);
    await app.waitFor(`return document.querySelector('${rowOf('root[2].tags')}') === null`);

    // Right arrow on a selected record opens it, Left closes it.
    await click(app, rowOf('root[4]'));
    await press(app, '\uE014');
    await app.waitFor(`return document.querySelector('${rowOf('root[4].id')}') !== null`);
    await press(app, '\uE012');
    await app.waitFor(`return document.querySelector('${rowOf('root[4].id')}') === null`);

    // The path dialog opens the way and selects the field.
    await press(app, 'Control', 'p');
    await typeText(app, '[7000].tags[0]');
    await press(app, 'Enter');
    await app.waitFor(`return document.querySelector('${rowOf('root[7000].tags[0]')}.selected') !== null`);
    const s = await shown(app);
    assert.strictEqual(s.rowAtIndex, 'root[7000].tags[0]');
    assert.strictEqual(s.breadcrumb, 'root › 7000 › tags › 0');

    // A bookmark jump opens its record and selects the field.
    assert.strictEqual(await app.exec("return navigateToPath('root[8123].name')"), true);
    await app.waitFor(`return document.querySelector('${rowOf('root[8123].name')}.selected') !== null`);

    // A JSONPath query's results open, and the match list goes to one of them.
    await click(app, '#btnJsonPath');
    await typeText(app, '$[9990].tags');
    await press(app, 'Enter');
    await app.waitFor(`return document.querySelector('${rowOf('root[9990].tags')}.current-match') !== null`);
    assert.strictEqual(await app.exec(`return document.querySelector('${rowOf('root[9990].tags')} .toggle').textContent`), '▼');
    await app.exec("collapseAll(); showMatchList(); return 1");
    await app.waitFor("return document.querySelector('.match-list-item') !== null");
    await click(app, '.match-list-item');
    await app.waitFor(`return document.querySelector('${rowOf('root[9990].tags[0]')}') !== null`);
  } finally {
    await app.quit();
  }
});

test('a tab switch shows the search text, counter and JSONPath text of the tab shown', async () => {
  const { app, paths } = await startWith({
    'one.json': JSON.stringify({ a: 'apple', b: 'apricot', c: 'plum' }),
    'two.json': JSON.stringify({ x: 'kiwi', y: 'fig' }),
  });
  try {
    const fields = () => app.exec(`return [document.getElementById('searchInput').value,
      document.getElementById('searchInfo').textContent, document.getElementById('jsonpathInput').value]`);
    assert.strictEqual(await load(app, paths['one.json']), true);
    await idle(app);
    await click(app, '#searchInput');
    await typeText(app, 'ap');
    await press(app, 'Enter');
    await app.waitFor("return document.getElementById('searchInfo').textContent === '1/2'");
    await click(app, '#btnJsonPath');
    await typeText(app, '$.a');
    assert.deepStrictEqual(await fields(), ['ap', '1/2', '$.a']);

    assert.strictEqual(await load(app, paths['two.json']), true);
    await idle(app);
    assert.deepStrictEqual(await fields(), ['', '', ''], 'a new document starts empty');
    await click(app, '#searchInput');
    await typeText(app, 'fig');
    await press(app, 'Enter');
    await app.waitFor("return document.getElementById('searchInfo').textContent === '1/1'");

    await click(app, '#documentTabs .document-tab:first-child .tab-label');
    await idle(app);
    assert.deepStrictEqual(await fields(), ['ap', '1/2', '$.a']);
    // Enter in the field searches the shown tab's text on its document.
    await click(app, '#searchInput');
    await press(app, 'Enter');
    await app.waitFor("return document.getElementById('searchInfo').textContent === '1/2'");
    assert.deepStrictEqual(await app.exec('return state.searchMatches'), ['root.a', 'root.b']);

    await click(app, '#documentTabs .document-tab:last-child .tab-label');
    await idle(app);
    assert.deepStrictEqual(await fields(), ['fig', '1/1', '']);
  } finally {
    await app.quit();
  }
});
