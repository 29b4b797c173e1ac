// The native menu bar in the real app: its items as GTK publishes them on the session bus and
// its titles as the window draws them, items chosen through the real GTK menu bar with the
// keyboard (F10, arrows, Return), the rebuild in the UI's language, accelerators that never run
// together with the page's own shortcut, guarded script calls, and a menu save that waits for a
// running load.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const readline = require('node:readline');
const { startApp, makeHome, sleep } = require('./harness');
const { grantFiles, answerSaveDialog, cancelDialog, findWindow, waitForWindow, startBus } = require('./ui-helpers');

const MENU_PATH = '/app/lumora/Editor/menus/menubar';
const GERMAN_TITLES = ['Lumora', 'Datei', 'Bearbeiten', 'Darstellung', 'Fenster', 'Hilfe'];
const ENGLISH_TITLES = ['Lumora', 'File', 'Edit', 'View', 'Window', 'Help'];

async function withApp(options, body) {
  const bus = await startBus();
  try {
    const app = await startApp({ ...options, env: { DBUS_SESSION_BUS_ADDRESS: bus.address } });
    app.busAddress = bus.address;
    try {
      await body(app);
    } finally {
      await app.quit();
    }
  } finally {
    bus.stop();
  }
}

function readMenuBar(app) {
  const out = execFileSync('/usr/bin/python3', [path.join(__dirname, 'menu-bar.py'), String(app.pid()), MENU_PATH],
    { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: app.busAddress } });
  return JSON.parse(out.toString());
}

// The titles of the bar drawn in the window, read through the accessibility interface from
// GTK's own widgets: the published copy can change while the drawn bar keeps its labels.
function readDrawnTitles(app) {
  const out = execFileSync('/usr/bin/python3', [path.join(__dirname, 'drawn-menu-bar.py'), String(app.pid())],
    { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: app.busAddress } });
  return JSON.parse(out.toString());
}

// Waits until the published bar and the drawn one have these menu titles; answers the
// published bar.
async function waitForBar(app, titles, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const bar = readMenuBar(app);
    const published = bar && bar.map((m) => m.label);
    const drawn = readDrawnTitles(app);
    if (JSON.stringify(published) === JSON.stringify(titles) && JSON.stringify(drawn) === JSON.stringify(titles)) return bar;
    if (Date.now() > end) throw new Error(`menu bar is ${JSON.stringify(published)}, drawn ${JSON.stringify(drawn)}`);
    await sleep(100);
  }
}

function focusWindow() {
  const win = execFileSync('xdotool', ['search', '--name', 'Lumora/Editor$']).toString().trim().split('\n')[0];
  execFileSync('xdotool', ['windowfocus', '--sync', win]);
}

// Real key presses to the app window, as a user types them.
function keys(...names) {
  focusWindow();
  execFileSync('xdotool', ['key', '--delay', '120', ...names]);
}

// Chooses an item in the real menu bar by its labels, with the keyboard: F10 opens the first
// menu, Right walks the bar and enters a submenu, Down walks the items (separators skipped).
function chooseFromMenu(bar, labels) {
  const seq = ['F10'];
  const top = bar.findIndex((m) => m.label === labels[0]);
  assert.ok(top >= 0, `no menu ${labels[0]}`);
  for (let i = 0; i < top; i++) seq.push('Right');
  let items = bar[top].submenu.flat();
  for (let depth = 1; depth < labels.length; depth++) {
    const i = items.findIndex((e) => e.label === labels[depth]);
    assert.ok(i >= 0, `no menu item ${labels.slice(0, depth + 1).join(' > ')}`);
    // In an opened menu nothing is selected yet; an entered submenu selects its first item.
    for (let k = 0; k < (depth === 1 ? i + 1 : i); k++) seq.push('Down');
    if (items[i].submenu) {
      seq.push('Right');
      items = items[i].submenu.flat();
    }
  }
  seq.push('Return');
  keys(...seq);
}

const shell = (app) => app.exec(`return { theme: prefs.theme, light: document.documentElement.classList.contains('light')
  && document.body.classList.contains('light'), language: prefs.language, open: document.querySelector('#btnOpen .label').textContent,
  storedTheme: localStorage.getItem('lumora-theme'), storedLang: localStorage.getItem('lumora-lang') }`);

const items = (menu) => menu.submenu.map((section) => section.map((e) => e.submenu
  ? { [e.label]: e.submenu.flat().map((s) => `${s.label}=${s.target}`) } : `${e.label}=${e.target || e.action}${e.accel ? ` ${e.accel}` : ''}`));

test('theme and language from the menu; the bar follows the language and a restart', async () => {
  const home = makeHome();
  const bus = await startBus(); // one bus for both starts
  const start = async () => {
    const app = await startApp({ home, env: { DBUS_SESSION_BUS_ADDRESS: bus.address } });
    app.busAddress = bus.address;
    return app;
  };
  try {
    let app = await start();
    try {
      let bar = await waitForBar(app, GERMAN_TITLES);
      assert.deepStrictEqual(items(bar[0]), [['Über Lumora=app.about'], ['Lumora beenden=app.quit <Control>q']]);
      assert.deepStrictEqual(items(bar[3]), [
        ['Alle aufklappen=expand_all <Control>e', 'Alle zuklappen=collapse_all'],
        ['Gehe zu Zeile...=goto_line <Control><Shift>l'],
        [{ Design: ['Dunkel=theme_dark', 'Hell=theme_light'] }, { Sprache: ['Deutsch=lang_de', 'English=lang_en'] }],
        ['Vollbild=app.fullscreen F11'],
      ]);

      chooseFromMenu(bar, ['Darstellung', 'Design', 'Hell']);
      await app.waitFor('return prefs.theme === "light"');
      chooseFromMenu(bar, ['Darstellung', 'Sprache', 'English']);
      bar = await waitForBar(app, ENGLISH_TITLES);
      assert.deepStrictEqual(await shell(app), {
        theme: 'light', light: true, language: 'en', open: 'Open', storedTheme: 'light', storedLang: 'en',
      });
      assert.deepStrictEqual(items(bar[1]), [['Open...=open <Control>o', 'Save=save <Control>s'], ['Close Tab=close_tab <Control>w']]);
      assert.deepStrictEqual(items(bar[5]), [['Lumora Help=show_help F1', 'Diagnostics=show_diagnostics',
        'Check for Updates…=check_updates']]);

      // About is GTK's about dialog, in the menu's language; Escape closes it.
      chooseFromMenu(bar, ['Lumora', 'About Lumora']);
      assert.ok(await cancelDialog('About Lumora'), 'the about dialog opened and closed');

      // The host rebuilds on request: "en" twice stays English, anything else is German.
      assert.deepStrictEqual(await app.invoke('set_menu_language', { lang: 'en' }), { ok: true, value: null });
      await waitForBar(app, ENGLISH_TITLES);
      assert.deepStrictEqual(await app.invoke('set_menu_language', { lang: 'fr' }), { ok: true, value: null });
      await waitForBar(app, GERMAN_TITLES);
      assert.deepStrictEqual(await app.invoke('set_menu_language', { lang: 'en' }), { ok: true, value: null });
      bar = await waitForBar(app, ENGLISH_TITLES);
      assert.strictEqual((await app.invoke('set_menu_language', {})).ok, false);
    } finally {
      await app.quit();
    }
    // The stored language reaches the bar, built German at start, shortly after the start.
    app = await start();
    try {
      let bar = await waitForBar(app, ENGLISH_TITLES);
      assert.deepStrictEqual(await shell(app), {
        theme: 'light', light: true, language: 'en', open: 'Open', storedTheme: 'light', storedLang: 'en',
      });
      chooseFromMenu(bar, ['View', 'Theme', 'Dark']);
      await app.waitFor('return prefs.theme === "dark"');
      chooseFromMenu(bar, ['View', 'Language', 'Deutsch']);
      bar = await waitForBar(app, GERMAN_TITLES);
      assert.deepStrictEqual(await shell(app), {
        theme: 'dark', light: false, language: 'de', open: 'Öffnen', storedTheme: 'dark', storedLang: 'de',
      });
    } finally {
      await app.quit();
    }
  } finally {
    bus.stop();
  }
});

// Counts the calls of page globals with their first argument. The menu's scripts call the
// global runCommand; the page's own shortcuts call the UI modules' functions directly, so
// every count here is a menu run.
const COUNT_CALLS = `window.menuTest = { calls: [], faults: [] };
  for (const name of args[0]) {
    const f = window[name];
    window[name] = (...a) => { menuTest.calls.push(name + ':' + a[0]); return f(...a); };
  }
  window.addEventListener('error', (e) => menuTest.faults.push(String(e.message)));
  window.addEventListener('unhandledrejection', (e) => menuTest.faults.push(String(e.reason)));`;

test('a key runs its command once: the page first, the menu only for keys the page leaves', async () => {
  const home = makeHome();
  const file = path.join(home, 'doc.json');
  fs.writeFileSync(file, '{"a": 1, "b": {"c": [1, 2]}}');
  grantFiles(home, [file]);
  await withApp({ home }, async (app) => {
    assert.strictEqual(await app.run('return await loadFileFromPath(args[0])', file), true);
    await app.run(COUNT_CALLS, ['runCommand']);
    await app.exec(`commitValue('root.a', 'number', '1', '2'); commitValue('root.a', 'number', '2', '3');`);

    // The page runs each of these itself; the menu, which has the same accelerators, does not.
    keys('ctrl+e');
    await app.waitFor('return state.expandAllMode');
    keys('ctrl+z');
    await app.waitFor('return state.undoStack.length === 1');
    keys('F1');
    await app.waitFor('return document.getElementById("helpModal").classList.contains("visible")');
    keys('Escape', 'ctrl+shift+l');
    await app.waitFor('return document.getElementById("gotoLineContainer").classList.contains("visible")');
    keys('Escape');
    // A press the page leaves alone reaches the menu: Ctrl+W is the menu's close item, which
    // runs the command close_tab.
    const closed = 'runCommand:close_tab';
    await app.exec(`window.runCommand = (id) => { menuTest.calls.push('runCommand:' + id); };`);
    keys('ctrl+w');
    await app.waitFor(`return menuTest.calls.includes(${JSON.stringify(closed)})`);
    await sleep(300); // a menu run of any of the page's keys would have arrived by now
    assert.deepStrictEqual(await app.exec('return menuTest.calls'), [closed]);
    assert.deepStrictEqual(await app.exec('return [getValueAtPath("root.a"), state.undoStack.length]'), [2, 1]);

    // A menu call whose function is missing, throws or rejects is only logged.
    await app.exec(`window.runCommand = () => { menuTest.calls.push('throws'); throw new Error('kaputt'); };`);
    keys('ctrl+w');
    await app.waitFor('return menuTest.calls.includes("throws")');
    await app.exec(`window.runCommand = async () => { menuTest.calls.push('rejects'); throw new Error('kaputt'); };`);
    keys('ctrl+w');
    await app.waitFor('return menuTest.calls.includes("rejects")');
    await app.exec('delete window.runCommand; collapseAll(); return 1');
    keys('ctrl+w', 'ctrl+e');
    await app.waitFor('return state.expandAllMode');
    assert.deepStrictEqual(await app.exec('return menuTest.faults'), []);
    assert.deepStrictEqual(await app.exec('return [menuTest.calls, getValueAtPath("root.a"), state.undoStack.length, ui.documentBusy]'),
      [[closed, 'throws', 'rejects'], 2, 1, false]);
  });
});

// Another application owns the X clipboard with `text` until the answer's stop() is called.
async function ownClipboard(text) {
  const owner = spawn('/usr/bin/python3', [path.join(__dirname, 'clipboard-own.py'), text], { stdio: ['ignore', 'pipe', 'inherit'] });
  await new Promise((resolve, reject) => {
    readline.createInterface({ input: owner.stdout }).once('line', resolve);
    owner.once('error', reject);
  });
  return { stop: () => owner.kill() };
}

test('Edit > Paste inserts the clipboard of another application where the page has its focus', async () => {
  const home = makeHome();
  const file = path.join(home, 'doc.json');
  fs.writeFileSync(file, '{"a": 1}');
  grantFiles(home, [file]);
  await withApp({ home }, async (app) => {
    assert.strictEqual(await app.run('return await loadFileFromPath(args[0])', file), true);
    const bar = await waitForBar(app, GERMAN_TITLES);
    const pasteCases = [
      // [clipboard text, field text before, caret/selection, field text after]
      ['Größe "x" \\ \'y\'', 'ab', [1, 1], 'aGröße "x" \\ \'y\'b'],
      ['neu', 'alt-text', [0, 3], 'neu-text'],
      ['zwei\nZeilen', '', [0, 0], 'zwei Zeilen'], // a one-line field makes the line break a space, as its own paste does
    ];
    for (const [clip, before, [from, to], after] of pasteCases) {
      const owner = await ownClipboard(clip);
      try {
        await app.exec(`const f = document.getElementById('searchInput'); f.value = arguments[0]; f.focus();
          f.setSelectionRange(arguments[1], arguments[2]);
          window.pasteInputs = 0; f.addEventListener('input', () => { window.pasteInputs++; }, { once: true });`, before, from, to);
        chooseFromMenu(bar, ['Bearbeiten', 'Einsetzen']);
        await app.waitFor(`return document.getElementById('searchInput').value === ${JSON.stringify(after)}`);
        assert.strictEqual(await app.exec('return window.pasteInputs'), 1, 'the field hears one input, as after its own paste');
      } finally {
        owner.stop();
      }
    }
    // With the tree focused there is no text field to paste into: the document stays as it is.
    const owner = await ownClipboard('{"b": 2}');
    try {
      await app.exec(`document.getElementById('searchInput').value = ''; document.getElementById('virtualList').focus();
        window.pasted = []; const f = window.pasteText; window.pasteText = (t) => { const r = f(t); pasted.push([t, r]); return r; };`);
      chooseFromMenu(bar, ['Bearbeiten', 'Einsetzen']);
      await app.waitFor('return window.pasted.length === 1');
      assert.deepStrictEqual(await app.exec('return [window.pasted, JSON.stringify(state.jsonData), state.undoStack.length]'),
        [[['{"b": 2}', false]], '{"a":1}', 0]);
    } finally {
      owner.stop();
    }
  });
});

test('Save from the menu while a load runs waits for the load and saves what it loaded', async () => {
  const home = makeHome();
  const file = path.join(home, 'doc.json');
  const target = path.join(home, 'saved.json');
  fs.writeFileSync(file, '{\n  "loaded": [1, 2, 3]\n}');
  grantFiles(home, [file]);
  await withApp({ home }, async (app) => {
    const bar = await waitForBar(app, GERMAN_TITLES);
    // The load is held open, at its first host call, until the test lets it go on.
    await app.run(`${COUNT_CALLS}
      let release;
      window.loadGate = new Promise((r) => { release = r; });
      window.releaseLoad = release;
      const invoke = lumoraBridge.invoke;
      lumoraBridge.invoke = async (command, a) => {
        if (command === 'get_file_identity') await loadGate;
        return invoke.call(lumoraBridge, command, a);
      };
      window.loading = loadFileFromPath(args[1]);`, ['runCommand'], file);
    await app.waitFor('return ui.documentBusy');
    chooseFromMenu(bar, ['Datei', 'Speichern']);
    await app.waitFor('return menuTest.calls.includes("runCommand:save")');
    assert.strictEqual(findWindow('Speichern unter'), '', 'no save dialog while the load runs');
    assert.strictEqual(await app.exec('return state.jsonData === undefined'), true);
    await app.exec('releaseLoad()');
    assert.ok(await waitForWindow('Speichern unter'), 'the save dialog follows the load');
    assert.strictEqual(await app.exec('return state.fileName'), 'doc.json');
    await answerSaveDialog(target);
    await app.waitFor('return !ui.documentBusy && state.fileName === "saved.json"');
    assert.deepStrictEqual(JSON.parse(fs.readFileSync(target, 'utf8')), { loaded: [1, 2, 3] });
  });
});
