// Search and replace in the real app: the search bar driven by its keys, stepping both ways
// across the wrap, the marked rows, the match list and a jump from it, Escape; replacing one
// match and all of them with undo and redo; the counter and notification texts in both
// languages; a long search in slices that keeps the window answering and ends on Escape; a
// chain 100,000 levels deep searched without freezing the window or losing the page.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { startApp, makeHome } = require('./harness');
const { startWithDocument, press, click, typeText, openFile, writeFiles, grantFiles } = require('./ui-helpers');

const DOC = JSON.stringify({
  users: [{ name: 'Anna', city: 'Köln' }, { name: 'Bob', city: 'Bonn' }],
  meta: { name: 'name', count: 10, ratio: 0.1, flag: true, none: null },
  deep: { a: { b: { c: 'the needle' } } },
  texts: ['xABCyabc', '10-20', 'abc'],
});

// What the bar and the rows show now.
const view = (app) => app.exec(`const q = (s) => [...document.querySelectorAll(s)].map((e) => e.dataset.path);
  return {
    info: document.getElementById('searchInfo').textContent,
    field: document.getElementById('searchInput').value,
    marked: q('.virtual-item.search-match'),
    current: q('.virtual-item.current-match'),
    matches: state.searchMatches.slice(),
    index: state.currentMatchIndex,
    next: !document.getElementById('btnNext').disabled,
    list: document.getElementById('matchListPanel').classList.contains('visible'),
  }`);

const notification = (app) => app.waitFor(`const n = document.querySelector('#notifications .notification');
  return n && { text: n.textContent, type: n.className.replace('notification notification-', '') }`);

async function clearNotification(app) {
  await app.exec("document.getElementById('notifications').replaceChildren()");
}

// Focuses the field with Mod+F (which selects its text), types the query and runs it.
async function searchFor(app, query) {
  await app.exec('document.getElementById("virtualList").focus()');
  await press(app, 'Control', 'f');
  await typeText(app, query);
  await press(app, 'Enter');
  await app.waitFor(`return !document.getElementById('searchInfo').classList.contains('searching')`);
}

test('search: keys before values in stored order, stepping across the wrap, list, Escape', async () => {
  const { app } = await startWithDocument(DOC);
  try {
    await searchFor(app, '  name ');
    let v = await view(app);
    const names = ['root.users[0].name', 'root.users[1].name', 'root.meta.name', 'root.meta.name'];
    assert.deepStrictEqual(v.matches, names);
    assert.strictEqual(v.info, '1/4');
    assert.strictEqual(v.field, '  name ', 'the field keeps its text');
    assert.deepStrictEqual(v.current, ['root.users[0].name']);
    assert.deepStrictEqual([...new Set(v.marked)].sort(), [...new Set(names)].sort(), 'the branches opened');

    // Forward and back across both ends; the key and the value match share one row.
    const steps = [
      [['Control', 'g'], '2/4', 'root.users[1].name'],
      [['Control', 'g'], '3/4', 'root.meta.name'],
      [['Control', 'g'], '4/4', 'root.meta.name'],
      [['Control', 'g'], '1/4', 'root.users[0].name'],
      [['Control', 'Shift', 'g'], '4/4', 'root.meta.name'],
      [['Shift', 'Enter'], '3/4', 'root.meta.name'], // in the field
      [['Control', 'Shift', 'g'], '2/4', 'root.users[1].name'],
    ];
    for (const [chord, info, current] of steps) {
      await press(app, ...chord);
      v = await view(app);
      assert.deepStrictEqual([v.info, v.current], [info, [current]], chord.join('+'));
    }
    await click(app, '#btnNext');
    assert.strictEqual((await view(app)).info, '3/4');
    await click(app, '#btnPrev');
    assert.strictEqual((await view(app)).info, '2/4');

    // The list: every entry with path and preview, the current one marked; a click jumps.
    await press(app, 'Control', 'l');
    await app.waitFor(`return document.getElementById('matchListPanel').classList.contains('visible')`);
    const list = await app.exec(`return {
      title: document.getElementById('matchListTitle').textContent,
      entries: [...document.querySelectorAll('.match-list-item')].map((e) =>
        [e.querySelector('.match-list-path').textContent, e.querySelector('.match-list-preview').textContent, e.classList.contains('current')]),
    }`);
    assert.strictEqual(list.title, 'Suchergebnisse (4 Treffer)');
    assert.deepStrictEqual(list.entries, [
      ['root.users[0].name', 'Anna', false], ['root.users[1].name', 'Bob', true],
      ['root.meta.name', 'name', false], ['root.meta.name', 'name', false],
    ]);
    await click(app, '.match-list-item[data-index="3"]');
    v = await view(app);
    assert.deepStrictEqual([v.list, v.info, v.current], [false, '4/4', ['root.meta.name']]);
    // Escape anywhere closes the list.
    await click(app, '#btnMatchList');
    await app.waitFor(`return document.getElementById('matchListPanel').classList.contains('visible')`);
    await press(app, 'Escape');
    await app.waitFor(`return !document.getElementById('matchListPanel').classList.contains('visible')`);

    // A match deep in a collapsed branch: its ancestors open and its row is current.
    await searchFor(app, 'needle');
    v = await view(app);
    assert.deepStrictEqual([v.info, v.current], ['1/1', ['root.deep.a.b.c']]);

    // Numbers by their text, booleans and null never by "1" or "null" as values.
    for (const [query, expected] of [['1', ['root.meta.count', 'root.meta.ratio', 'root.texts[1]']],
      ['null', []], ['true', ['root.meta.flag']]]) {
      await searchFor(app, query);
      assert.deepStrictEqual((await view(app)).matches, expected, query);
    }

    // Escape in the field: the text stays, the marks go.
    await searchFor(app, 'name');
    await press(app, 'Escape');
    v = await view(app);
    assert.deepStrictEqual([v.field, v.marked, v.matches, v.index, v.next], ['name', [], [], -1, false]);
    assert.notStrictEqual(await app.exec('return document.activeElement.id'), 'searchInput');

    // Options: K alone, V switches K off, an invalid expression finds nothing and says nothing.
    await click(app, '#btnSearchKeys');
    assert.deepStrictEqual((await view(app)).matches, names.slice(0, 3));
    await click(app, '#btnSearchValues');
    assert.deepStrictEqual((await view(app)).matches, ['root.meta.name']);
    const colours = await app.exec(`return ['btnSearchKeys', 'btnSearchValues'].map((id) =>
      getComputedStyle(document.getElementById(id)).backgroundColor)`);
    assert.deepStrictEqual(colours, ['rgb(45, 45, 45)', 'rgb(46, 125, 50)']);
    await click(app, '#btnSearchValues');
    await click(app, '#btnSearchRegex');
    await clearNotification(app);
    await searchFor(app, '[');
    v = await view(app);
    assert.deepStrictEqual([v.matches, v.info], [[], 'Keine Treffer']);
    assert.strictEqual(await app.exec('return document.querySelector("#notifications .notification")'), null);
    await app.exec('setLanguage("en")');
    assert.strictEqual((await view(app)).info, 'No matches');
    await app.exec('setLanguage("de")');
    // Whitespace only is an empty field: no matches, no counter.
    await searchFor(app, '   ');
    assert.strictEqual((await view(app)).info, '');
  } finally {
    await app.quit();
  }
});

test('replace: one match, all matches, one undo step each, texts in both languages', async () => {
  const { app } = await startWithDocument(DOC);
  const texts = () => app.exec('return state.jsonData.texts.slice()');
  try {
    // Mod+H opens the bar from the search field too.
    await press(app, 'Control', 'f');
    await press(app, 'Control', 'h');
    await app.waitFor(`return document.getElementById('replaceBar').classList.contains('visible')`);
    assert.deepStrictEqual(await app.exec(`const b = document.getElementById('btnToggleReplace');
      return [b.textContent, b.classList.contains('active'), document.activeElement.id]`), ['▼', true, 'searchInput']);
    await typeText(app, 'abc');
    await press(app, 'Enter');
    await app.waitFor('return state.searchMatches.length === 2');
    await click(app, '#replaceInput');
    await typeText(app, 'X');
    await clearNotification(app);
    await press(app, 'Enter'); // in the replacement field: the current match
    assert.deepStrictEqual(await notification(app), { text: '1 ersetzt', type: 'info' });
    assert.deepStrictEqual(await texts(app), ['xXyX', '10-20', 'abc']);
    assert.strictEqual((await view(app)).info, '1/1', 'searched again, the first match current');
    assert.strictEqual(await app.exec('return state.undoStack.length'), 1);

    // Replace all with the bar hidden, by Mod+Shift+H from the tree: the user sees neither the
    // replacement nor the buttons, so the chord asks first; the focus is on "Abbrechen".
    await click(app, '#btnToggleReplace');
    const question = () => app.waitFor(`const d = document.querySelector('.choose-dialog');
      return d && [d.querySelector('h2').textContent, d.querySelector('.choose-dialog-text').textContent,
        [...d.querySelectorAll('.dialog-buttons button')].map((b) => b.textContent), document.activeElement.textContent]`);
    const noDialog = () => app.waitFor(`return document.querySelector('.choose-dialog') === null`);
    // An empty replacement would delete every occurrence: said so, and Escape keeps them.
    await app.exec(`document.getElementById('replaceInput').value = ''; return 1`);
    await app.exec('document.getElementById("virtualList").focus()');
    await press(app, 'Control', 'Shift', 'h');
    assert.deepStrictEqual(await question(), ['Alle Treffer ersetzen?',
      'Die Ersetzungsleiste ist ausgeblendet. Die Ersetzung ist leer: 1 Treffer von „abc“ wird gelöscht.',
      ['Abbrechen', 'Alle ersetzen'], 'Abbrechen']);
    await press(app, 'Escape');
    await noDialog();
    assert.deepStrictEqual(await texts(app), ['xXyX', '10-20', 'abc']);
    assert.strictEqual(await app.exec('return state.undoStack.length'), 1);
    // Enter on the focused "Abbrechen" keeps them too.
    await app.exec('document.getElementById("virtualList").focus()');
    await press(app, 'Control', 'Shift', 'h');
    await question();
    await press(app, 'Enter');
    await noDialog();
    assert.deepStrictEqual(await texts(app), ['xXyX', '10-20', 'abc']);
    // With a replacement, confirmed.
    await app.exec(`document.getElementById('replaceInput').value = 'X'; return 1`);
    await app.exec('document.getElementById("virtualList").focus()');
    await clearNotification(app);
    await press(app, 'Control', 'Shift', 'h');
    assert.deepStrictEqual((await question()).slice(1, 2),
      ['Die Ersetzungsleiste ist ausgeblendet. 1 Treffer von „abc“ wird durch „X“ ersetzt.']);
    await click(app, '.choose-dialog button[data-choice="replace"]');
    await noDialog();
    assert.deepStrictEqual(await notification(app), { text: '1 Treffer ersetzt', type: 'info' });
    assert.deepStrictEqual(await texts(app), ['xXyX', '10-20', 'X']);
    assert.deepStrictEqual((await view(app)).matches, []);

    // Undo takes back the whole replace-all, then the single one; redo brings both back.
    await press(app, 'Control', 'z');
    assert.deepStrictEqual(await texts(app), ['xXyX', '10-20', 'abc']);
    await press(app, 'Control', 'z');
    assert.deepStrictEqual(await texts(app), ['xABCyabc', '10-20', 'abc']);
    await press(app, 'Control', 'Shift', 'z');
    await press(app, 'Control', 'Shift', 'z');
    assert.deepStrictEqual(await texts(app), ['xXyX', '10-20', 'X']);

    // Regex with groups; a number match is not replaced but warned about (in English too).
    await click(app, '#btnToggleReplace');
    await click(app, '#btnSearchRegex');
    await app.exec(`document.getElementById('searchInput').value = '(\\\\d+)-(\\\\d+)';
      document.getElementById('replaceInput').value = '$2-$1'`);
    await app.run('await search()');
    await clearNotification(app);
    await click(app, '#btnReplace');
    assert.deepStrictEqual(await notification(app), { text: '1 ersetzt', type: 'info' });
    assert.deepStrictEqual(await texts(app), ['xXyX', '20-10', 'X']);

    await app.exec('setLanguage("en")');
    await app.exec(`document.getElementById('searchInput').value = '^10$'`);
    await app.run('await search()');
    assert.deepStrictEqual((await view(app)).matches, ['root.meta.count']);
    await clearNotification(app);
    await click(app, '#btnReplace');
    assert.deepStrictEqual(await notification(app), { text: 'Only string values are replaced', type: 'warning' });
    await clearNotification(app);
    await click(app, '#btnReplaceAll');
    assert.deepStrictEqual(await notification(app), { text: '0 matches replaced', type: 'info' });
    assert.strictEqual(await app.exec('return state.jsonData.meta.count'), 10);

    await app.exec(`document.getElementById('searchInput').value = '^xx';
      document.getElementById('replaceInput').value = '$&'`);
    await app.run('await search()');
    await clearNotification(app);
    await click(app, '#btnReplace');
    assert.deepStrictEqual(await notification(app), { text: '1 replaced', type: 'info' });
    assert.deepStrictEqual(await app.exec(`return [document.getElementById('btnReplace').textContent,
      document.getElementById('btnReplaceAll').textContent, document.getElementById('replaceInput').placeholder,
      document.getElementById('searchInput').placeholder]`), ['Replace', 'Replace All', 'Replace with...', 'Search... (Ctrl+F)']);

    // An expression that stops compiling after the search: the error for the current match.
    await app.exec(`document.getElementById('searchInput').value = '(x'`);
    await clearNotification(app);
    await click(app, '#btnReplace');
    const error = await notification(app);
    assert.strictEqual(error.type, 'error');
    assert.match(error.text, /^RegEx error: /);
  } finally {
    await app.quit();
  }
});

test('a long search runs in slices, keeps the window answering, and Escape ends it', async () => {
  // Texts that make (a+)+$ backtrack for a long while each, among enough values that the
  // search runs in slices.
  const slow = Array.from({ length: 40 }, () => 'a'.repeat(24) + '!');
  const fill = Array.from({ length: 120000 }, (_, i) => ({ n: i, t: i % 1000 === 0 ? 'needle ' + i : 'hay' }));
  const { app } = await startWithDocument(JSON.stringify({ slow, fill }));
  try {
    await app.waitFor('return !state.pendingMeasurement && !state.metadataDirty');
    // A plain search in slices lists exactly what the whole walk lists.
    await searchFor(app, 'needle');
    const sliced = await app.exec(`return { matches: state.searchMatches.slice(),
      whole: SearchCore.search(state.jsonData, 'needle', {}).matches }`);
    assert.strictEqual(sliced.matches.length, 120);
    assert.deepStrictEqual(sliced.matches, sliced.whole);

    await click(app, '#btnSearchRegex');
    await app.exec(`document.getElementById('searchInput').value = '(a+)+$'`);
    await app.exec('document.getElementById("searchInput").focus()');
    await press(app, 'Enter');
    const searching = await app.waitFor(`const i = document.getElementById('searchInfo');
      return i.classList.contains('searching') && state.jobs().length > 0 && i.textContent`);
    assert.match(searching, /^Suche… \d+ %$/);
    // The window answers meanwhile: scripts run and frames are painted.
    const frames = await app.run(`let n = 0; const t0 = performance.now();
      await new Promise((done) => { const tick = () => (++n >= 5 ? done() : requestAnimationFrame(tick)); requestAnimationFrame(tick); });
      return { n, ms: performance.now() - t0, searching: state.jobs().length > 0 }`);
    assert.strictEqual(frames.searching, true, 'the search still runs while frames are painted');
    await press(app, 'Escape');
    await app.waitFor(`return state.jobs().length === 0 &&
      !document.getElementById('searchInfo').classList.contains('searching')`);
    const v = await view(app);
    assert.deepStrictEqual([v.matches, v.marked, v.field], [[], [], '(a+)+$']);
  } finally {
    await app.quit();
  }
});

test('a new search lets go of the finished search\'s matches before it collects its own', async () => {
  const small = JSON.stringify({ a: ['x1', 'x2', 'x3'], b: 'y' });
  const large = JSON.stringify({ fill: Array.from({ length: 120000 }, (_, i) => (i % 100 === 0 ? 'x' + i : i)) });
  for (const doc of [small, large]) {
    const { app } = await startWithDocument(doc);
    try {
      await app.waitFor('return !state.pendingMeasurement && !state.metadataDirty');
      await searchFor(app, 'x');
      // Each list the session is given, in order, while the next search runs.
      const given = await app.run(`const session = state;
        const lists = [];
        const set = session.setMatches;
        session.setMatches = (matches, ...rest) => { lists.push(matches.length); return set(matches, ...rest); };
        document.getElementById('searchInput').value = 'y';
        await search();
        session.setMatches = set;
        return lists`);
      assert.strictEqual(given[0], 0, 'the old matches go first');
      assert.strictEqual(given.length, 2);
    } finally {
      await app.quit();
    }
  }
});

test('a chain 100,000 levels deep: searched in slices, stepped, the page and the other tab live on', async () => {
  const LEVELS = 100000;
  const home = makeHome();
  const files = writeFiles(home, { 'small.json': { value: 1 } });
  files['deep.json'] = path.join(home, 'deep.json');
  fs.writeFileSync(files['deep.json'], '{"a":'.repeat(LEVELS) + '"end"' + '}'.repeat(LEVELS));
  grantFiles(home, Object.values(files));
  const app = await startApp({ home });
  try {
    // An unsaved edit in the first tab.
    await openFile(app, files['small.json']);
    await app.waitFor('return !!document.querySelector(\'.value-editable[data-path="root.value"]\')');
    await app.exec('startEdit("root.value"); return 1');
    await app.waitFor('return !!document.querySelector(".edit-input")');
    await app.exec('document.querySelector(".edit-input").value = "2"; return 1');
    await openFile(app, files['deep.json']);
    await app.waitFor('return documents.length === 2 && !state.pendingMeasurement && !state.metadataDirty');
    assert.strictEqual(await app.exec('return documents[0].state.isModified'), true);

    // A marker that a reload of the page would lose; frames counted while the search runs.
    await app.exec(`window.__alive = true; window.__framesSearching = 0;
      (function tick() {
        if (document.getElementById('searchInfo').classList.contains('searching')) window.__framesSearching++;
        requestAnimationFrame(tick);
      })(); return 1`);
    await searchFor(app, 'a');
    await app.waitFor(`return document.getElementById('searchInfo').textContent === '1/${LEVELS}'`, 120000);
    assert.deepStrictEqual(await app.exec(`return { alive: window.__alive === true, frames: window.__framesSearching > 0,
      count: state.searchMatches.length, first: state.searchMatches[0], current: state.currentMatchIndex,
      marked: document.querySelectorAll('.virtual-item.search-match').length > 0,
      currentRow: [...document.querySelectorAll('.virtual-item.current-match')].map((e) => e.dataset.path) }`),
    { alive: true, frames: true, count: LEVELS, first: 'root.a', current: 0, marked: true, currentRow: ['root.a'] });

    await press(app, 'Control', 'g');
    assert.deepStrictEqual(await app.exec(`return { info: document.getElementById('searchInfo').textContent,
      currentRow: [...document.querySelectorAll('.virtual-item.current-match')].map((e) => e.dataset.path) }`),
    { info: `2/${LEVELS}`, currentRow: ['root.a.a'] });

    // The other tab's unsaved edit is still there.
    await app.run('await activateDocument(documents[0].id); return 1');
    assert.deepStrictEqual(await app.exec('return [window.__alive, state.jsonData.value, state.isModified]'), [true, 2, true]);
  } finally {
    await app.quit();
  }
});
