// The shell in English in the real app: every bar, the tree, the dialogs and the help read
// English once English is chosen, German again after switching back, and both after a
// restart with the language stored.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { startApp, makeHome } = require('./harness');
const { grantFiles, openFile, press } = require('./ui-helpers');

// Letters and words only German has; none of them belongs in an English text.
const GERMAN_ONLY = /[äöüÄÖÜß]|\b(Elemente|Knoten|Treffer|Ausführen|Schließen|Zeile|Suchen|Lesezeichen|Datei|Bereit|Ebene|Aufklappen|Zuklappen|Öffnen|Speichern|Abbrechen|Keine|Kein|Wert|Pfad|Geladen|Ergebnisse|Hilfe|Ansicht|wählen|eingeben|oder|und|der|die|das)\b/;

// What a user reads of the shown part of `selector`: the rendered text and the names,
// tooltips and placeholders of every shown element in it, one entry per text.
const readRegion = (app, selector) => app.exec(`const root = document.querySelector(arguments[0]);
  if (!root) return null;
  const shown = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
  const texts = [root.innerText];
  for (const e of [root, ...root.querySelectorAll('*')]) {
    if (!shown(e)) continue;
    for (const name of ['title', 'placeholder', 'aria-label']) if (e.getAttribute(name)) texts.push(e.getAttribute(name));
  }
  return texts.join('\\n');`, selector);

// The regions the user reads, each opened the way a user opens it; answers { name: text }.
async function readAll(app, bad) {
  const seen = {};
  const read = async (name, selector) => {
    const text = await readRegion(app, selector);
    assert.ok(text, `${name} is shown`);
    seen[name] = text;
  };
  await app.exec(`const f = document.getElementById('searchInput'); f.value = 'a'; return 1`);
  await app.run('await search()');
  await app.exec(`toggleJsonPathBar(); const q = document.getElementById('jsonpathInput');
    q.value = '$.users[*].name'; q.dispatchEvent(new Event('input')); return 1`);
  await app.run('await executeJsonPath()');
  await app.exec(`selectRow(findVisibleRowIndex('root.users[0].tags')); return 1`);
  for (const [name, selector] of [['toolbar', '.toolbar'], ['workspace bar', '#workspaceBar'], ['search bar', '#searchBar'],
    ['JSONPath bar', '#jsonpathBar'], ['status bar', '.statusbar'], ['tree', '#treeContainer'],
    ['breadcrumb', '#breadcrumbBar']]) await read(name, selector);
  await app.exec('toggleCSVDropdown(); return 1');
  await read('export menu', '#csvDropdown');
  await app.exec('toggleCSVDropdown(); toggleJsonPathBar(); showMatchList(); return 1');
  await read('match list', '#matchListPanel');
  await app.exec('hideMatchList(); showGotoDialog(); return 1');
  await read('go to path', '#gotoContainer');
  await press(app, '\uE00C');
  await app.exec('showGotoLineDialog(); return 1');
  await read('go to line', '#gotoLineContainer');
  await press(app, '\uE00C');
  await app.exec('showHelp(); return 1');
  await read('help', '#helpModal');
  await press(app, '\uE00C');
  await app.exec('showBookmarks(); return 1');
  await read('bookmarks, empty', '#bookmarksPanel');
  await app.exec(`hideBookmarks(); addBookmark('root.meta'); showBookmarks(); return 1`);
  await read('bookmarks', '#bookmarksPanel');
  await app.exec(`hideBookmarks(); removeBookmark('root.meta');
    showContextMenu(40, 40, getVisibleRow(findVisibleRowIndex('root.meta.count'))); return 1`);
  await read('context menu', '#contextMenu');
  await app.exec('hideContextMenu(false); return 1');
  await app.run('await loadFileFromPath(args[0]); return 1', bad);
  await app.waitFor(`return document.querySelector('.load-error-dialog') !== null`);
  await read('load error', '.load-error-dialog');
  await app.exec(`document.querySelector('.load-error-dialog .load-error-close').click(); return 1`);
  await app.waitFor(`return !ui.documentBusy && document.querySelector('.load-error-dialog') === null`);
  return seen;
}

// A few texts read exactly, in the language of the moment.
const keyTexts = (app) => app.exec(`const $ = (id) => document.getElementById(id);
  const counts = [...document.querySelectorAll('#treeContainer .tree-node')]
    .map((r) => r.querySelector('.count')?.textContent).filter(Boolean);
  return {
    counts: [...new Set(counts)].sort(), run: $('btnJsonPathRun').textContent, help: $('helpTitle').textContent,
    section: document.querySelector('#helpModal .help-section').textContent,
    search: $('searchInput').placeholder, goto: $('gotoInput').placeholder, close: $('btnHelpClose').title,
    loaded: $('loadTime').textContent.replace(/[\\d.]+s$/, '…'), nodes: $('nodeCount').textContent.replace(/^\\d+/, 'n'),
    export: $('csvExportFull').textContent, drop: document.querySelector('.drop-zone-hint')?.textContent ?? null,
  };`);

const ENGLISH = {
  counts: ['1 item', '2 items'], run: 'Run', help: 'Lumora/Editor Help', section: 'View',
  search: 'Search... (Ctrl+F)', goto: 'Enter a path, e.g. users[0].name', close: 'Close',
  loaded: 'Loaded in …', nodes: 'n nodes', export: 'Export all as CSV', drop: null,
};
const GERMAN = {
  counts: ['1 Element', '2 Elemente'], run: 'Ausführen', help: 'Lumora/Editor Hilfe', section: 'Ansicht',
  search: 'Suchen... (Ctrl+F)', goto: 'Pfad eingeben, z.B. users[0].name', close: 'Schließen',
  loaded: 'Geladen in …', nodes: 'n Knoten', export: 'Komplett als CSV exportieren', drop: null,
};

test('the shell reads English throughout, German again after switching back, both after a restart', async () => {
  const home = makeHome();
  const file = path.join(home, 'people.json');
  fs.writeFileSync(file, JSON.stringify({ users: [{ name: 'Ann', tags: ['a', 'b'] }, { name: 'Bob', tags: ['c'] }],
    meta: { count: 2 } }, null, 2));
  const bad = path.join(home, 'broken.json');
  fs.writeFileSync(bad, '{"a": }');
  grantFiles(home, [file, bad]);
  let app = await startApp({ home });
  try {
    await app.waitFor('return ui.textsApplied'); // the stored language is applied shortly after start
    await app.exec(`setLanguage('en'); return 1`);
    // The empty window first: drop zone and status bar.
    assert.deepStrictEqual(await app.exec(`return [document.querySelector('.drop-zone-hint').textContent,
      document.getElementById('nodeCount').textContent, document.getElementById('status').textContent]`),
    ['Ctrl+O Open', 'No file loaded', 'Ready']);
    await openFile(app, file);
    await app.exec(`expandAll(); return 1`);
    await app.waitFor(`return document.querySelectorAll('#treeContainer .tree-node').length >= 10`);
    const seen = await readAll(app, bad);
    for (const [name, text] of Object.entries(seen)) {
      assert.doesNotMatch(text, GERMAN_ONLY, `${name} reads German in English: ${text}`);
    }
    assert.match(seen['search bar'], /\b1\/\d+\b/);
    assert.match(seen['JSONPath bar'], /\b2 matches\b/);
    assert.match(seen['match list'], /^Search Results \(\d+ matches\)/);
    assert.match(seen['status bar'], /^\d+ nodes/);
    assert.match(seen['bookmarks, empty'], /No bookmarks yet\./);
    assert.match(seen['export menu'], /^Export all as CSV\nExport "tags" as CSV\n/);
    assert.match(seen['context menu'], /Edit value[\s\S]*Change type to…[\s\S]*Copy path[\s\S]*🔖 Set bookmark/);
    assert.match(seen['load error'], /^File could not be loaded\s+✕\s+Error details/);
    assert.match(seen.help, /Object keys are shown sorted\./);
    assert.deepStrictEqual(await keyTexts(app), ENGLISH);

    await app.exec(`setLanguage('de'); return 1`);
    assert.deepStrictEqual(await keyTexts(app), GERMAN);
    const german = await readAll(app, bad);
    assert.match(german['match list'], /^Suchergebnisse \(\d+ Treffer\)/);
    assert.match(german['JSONPath bar'], /\b2 Treffer\b/);
    assert.match(german['export menu'], /^Komplett als CSV exportieren\n"tags" als CSV exportieren\n/);
    assert.match(german['context menu'], /Wert bearbeiten[\s\S]*Typ ändern zu…/);
    assert.match(german['load error'], /^Datei konnte nicht geladen werden/);
    assert.match(german.help, /Objektschlüssel werden sortiert angezeigt\./);
    assert.match(german['bookmarks, empty'], /Keine Lesezeichen vorhanden\./);
    await app.exec(`setLanguage('en'); return 1`);
  } finally {
    await app.quit();
  }

  // English is stored: the restarted window reads English from the start, German after a switch.
  app = await startApp({ home });
  try {
    await app.waitFor('return ui.textsApplied');
    if (!(await app.exec('return state.jsonData !== undefined'))) await openFile(app, file);
    await app.waitFor('return !ui.documentBusy && document.getElementById("virtualList") !== null');
    await app.exec(`expandAll(); return 1`);
    await app.waitFor(`return document.querySelectorAll('#treeContainer .tree-node').length >= 10`);
    assert.deepStrictEqual(await keyTexts(app), ENGLISH);
    for (const [name, selector] of [['toolbar', '.toolbar'], ['search bar', '#searchBar'], ['status bar', '.statusbar'],
      ['tree', '#treeContainer']]) {
      assert.doesNotMatch(await readRegion(app, selector), GERMAN_ONLY, `${name} after the restart`);
    }
    await app.exec(`showHelp(); return 1`);
    assert.doesNotMatch(await readRegion(app, '#helpModal'), GERMAN_ONLY, 'help after the restart');
    await press(app, '\uE00C');
    await app.exec(`setLanguage('de'); return 1`);
    assert.deepStrictEqual(await keyTexts(app), GERMAN);
  } finally {
    await app.quit();
  }
});
