// Bookmarks in the real app: the old stored list taken over at start-up, Ctrl+B and the context
// menu setting them, the side panel, the lists kept per file across a restart, the jump into
// a collapsed branch (expanded, selected, centred, flashed), a bookmark whose node is gone,
// and a stored record that cannot be read.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { startApp, makeHome } = require('./harness');
const { grantFiles, press, click } = require('./ui-helpers');

const rowOf = (p) => `.virtual-item[data-path="${p}"]`;

async function open(app, file) {
  assert.strictEqual(await app.run('return await loadFileFromPath(args[0])', file), true);
  await app.waitFor(`return !ui.documentBusy && document.getElementById('virtualList') !== null`);
}

const stored = (app) => app.exec(`return [localStorage.getItem('lumora-bookmarks-v2'), localStorage.getItem('lumora-bookmarks')]`);
const note = (app) => app.exec(`const n = document.querySelector('.notification'); return n ? n.textContent : null`);
const panelEntries = (app) => app.exec(`return [...document.querySelectorAll('#bookmarksList .bookmark-item')].map((e) => [
  e.querySelector('.bookmark-path').textContent, e.querySelector('.bookmark-value').textContent,
  e.classList.contains('bookmark-missing')])`);
const panelOpen = (app) => app.exec(`return document.getElementById('bookmarksPanel').classList.contains('visible')`);

test('bookmarks are set, kept per file across a restart, and jumped to', async () => {
  const home = makeHome();
  const records = Array.from({ length: 300 }, (_, i) => ({ id: i, tags: ['t' + i] }));
  const file = path.join(home, 'records.json');
  const other = path.join(home, 'other.json');
  fs.writeFileSync(file, JSON.stringify({ meta: { title: 'A long title that goes on beyond thirty characters' }, records }, null, 2));
  fs.writeFileSync(other, '{"x": 1}');
  grantFiles(home, [file, other]);

  // A list in the old format, as an earlier version left it.
  let app = await startApp({ home });
  try {
    await app.exec(`localStorage.setItem('lumora-bookmarks', JSON.stringify(['root.meta', 'root.records[2]'])); return 1`);
  } finally {
    await app.quit();
  }

  app = await startApp({ home });
  try {
    // Taken over at start-up under "__migrated__"; the old key is gone.
    assert.deepStrictEqual(await stored(app), ['{"__migrated__":["root.meta","root.records[2]"]}', null]);
    // The first file opened receives it.
    await open(app, file);
    assert.deepStrictEqual(await app.exec('return state.bookmarks'), ['root.meta', 'root.records[2]']);

    // Ctrl+B on the selected row adds it and confirms; again adds nothing and says nothing.
    await click(app, rowOf('root.records'));
    await press(app, 'Control', 'b');
    assert.strictEqual(await note(app), 'Lesezeichen gesetzt: root.records');
    await app.exec(`document.getElementById('notifications').replaceChildren(); return 1`);
    await press(app, 'Control', 'b');
    assert.strictEqual(await note(app), null);
    assert.deepStrictEqual(await app.exec('return state.bookmarks'), ['root.meta', 'root.records[2]', 'root.records']);

    // The context menu's entry toggles.
    await app.exec(`showContextMenu(20, 20, getVisibleRow(findVisibleRowIndex('root.records'))); return 1`);
    assert.strictEqual(await app.exec(`return [...document.querySelectorAll('#contextMenu .context-menu-label')]
      .map((l) => l.textContent).find((t) => t.startsWith('🔖'))`), '🔖 Lesezeichen entfernen');
    await app.exec(`[...document.querySelectorAll('#contextMenu .context-menu-item')]
      .find((i) => i.textContent.startsWith('🔖')).click(); return 1`);
    assert.deepStrictEqual(await app.exec('return state.bookmarks'), ['root.meta', 'root.records[2]']);
    await app.exec(`addBookmark('root.records[250].tags'); return 1`);

    // Another file has its own list.
    await open(app, other);
    assert.deepStrictEqual(await app.exec('return state.bookmarks'), []);
    await click(app, '#btnBookmarks');
    await app.waitFor(`return document.getElementById('bookmarksPanel').classList.contains('visible')`);
    assert.deepStrictEqual(await app.exec(`return [...document.querySelectorAll('#bookmarksList .bookmarks-empty > div')].map((d) => d.textContent)`),
      ['Keine Lesezeichen vorhanden.', 'Rechtsklick → "Lesezeichen setzen" zum Hinzufügen.']);
    await press(app, 'Escape');
    await app.waitFor(`return !document.getElementById('bookmarksPanel').classList.contains('visible')`);
  } finally {
    await app.quit();
  }

  app = await startApp({ home });
  try {
    await open(app, file);
    // Ctrl+B with nothing selected opens the panel (the restored tab brings its selection back).
    await app.exec(`state.selectedPath = null; document.getElementById('virtualList').focus(); return 1`);
    await press(app, 'Control', 'b');
    await app.waitFor(`return document.getElementById('bookmarksPanel').classList.contains('visible')`);
    assert.deepStrictEqual(await panelEntries(app), [
      ['root.meta', '{1}', false],
      ['root.records[2]', '{2}', false],
      ['root.records[250].tags', '[1]', false],
    ]);

    // A jump into a collapsed branch: the branch opens, the row is selected, centred, flashed.
    assert.strictEqual(await app.exec(`return findVisibleRowIndex('root.records[250].tags')`), -1);
    await click(app, '#bookmarksList .bookmark-item:nth-child(3) .bookmark-path');
    assert.strictEqual(await panelOpen(app), false, 'choosing closes the panel');
    const jump = await app.exec(`const i = findVisibleRowIndex('root.records[250].tags');
      const el = document.querySelector('.virtual-item[data-path="root.records[250].tags"]');
      return { i, selected: state.selectedPath, index: state.selectedIndex, flash: el && el.classList.contains('bookmark-flash'),
        centred: Math.abs(state.scrollTop - (i * ROW_HEIGHT - state.containerHeight / 2)) < 1,
        open: findVisibleRowIndex('root.records[250].tags[0]') >= 0,
        crumb: document.getElementById('breadcrumbBar').textContent }`);
    assert.ok(jump.i > 0);
    assert.deepStrictEqual(jump, { i: jump.i, selected: 'root.records[250].tags', index: jump.i, flash: true, centred: true,
      open: false, crumb: 'root › records › 250 › tags' });
    await app.waitFor(`return state.flashPath === null`);

    // A bookmark whose node went away stays listed and says so when chosen.
    await app.exec(`navigateToPath('root.meta'); document.getElementById('virtualList').focus(); return 1`);
    await press(app, '\uE017'); // Delete
    await app.waitFor(`return state.jsonData.meta === undefined`);
    await click(app, '#btnBookmarks');
    await app.waitFor(`return document.getElementById('bookmarksPanel').classList.contains('visible')`);
    assert.deepStrictEqual((await panelEntries(app))[0], ['root.meta', '', true]);
    await click(app, '#bookmarksList .bookmark-item:nth-child(1) .bookmark-path');
    assert.strictEqual(await note(app), 'Lesezeichen-Pfad nicht gefunden: root.meta');

    // ✕ removes one and leaves the panel open; the overlay closes it.
    await click(app, '#btnBookmarks');
    await app.waitFor(`return document.getElementById('bookmarksPanel').classList.contains('visible')`);
    await click(app, '#bookmarksList .bookmark-item:nth-child(2) .bookmark-remove');
    assert.deepStrictEqual((await panelEntries(app)).map((e) => e[0]), ['root.meta', 'root.records[250].tags']);
    assert.strictEqual(await panelOpen(app), true);
    await app.exec(`document.getElementById('bookmarksOverlay').click(); return 1`);
    assert.strictEqual(await panelOpen(app), false);
    assert.deepStrictEqual(JSON.parse((await stored(app))[0]), {
      __migrated__: [], [file]: ['root.meta', 'root.records[250].tags'],
    });

    // A record that cannot be read counts as empty at the next start.
    await app.exec(`localStorage.setItem('lumora-bookmarks-v2', '{"broken'); return 1`);
  } finally {
    await app.quit();
  }

  // Opened through a link, the file is known by its canonical path, and so is its list.
  const link = path.join(home, 'link.json');
  fs.symlinkSync(file, link);
  grantFiles(home, [file, other, link]);
  app = await startApp({ home });
  try {
    await open(app, link);
    assert.strictEqual(await app.exec('return state.currentFilePath'), file);
    assert.deepStrictEqual(await app.exec('return state.bookmarks'), []);
    await app.exec(`addBookmark('root.records[0]'); return 1`);
    assert.deepStrictEqual(JSON.parse((await stored(app))[0]), { [file]: ['root.records[0]'] });
  } finally {
    await app.quit();
  }
});
