// Documents as tabs in the real app: opening from the dialog, a drop and the start-up
// argument; switching keeps each document's own objects; an open path activates its tab;
// the closing rules; the unsaved-changes question on close and on the host's quit request;
// the tabs coming back after a restart, loaded when first shown; a restored file gone missing.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { startApp, makeHome, sleep } = require('./harness');
const {
  grantFiles, press, click, loadErrorDialogs, answerOpenDialog, answerSaveDialog, cancelDialog, dropFiles,
  writeFiles,
} = require('./ui-helpers');

// Ctrl+W as a user types it: the native menu's close item takes it.
function closeKey() {
  const win = execFileSync('xdotool', ['search', '--name', 'Lumora/Editor$']).toString().trim().split('\n')[0];
  execFileSync('xdotool', ['windowfocus', '--sync', win]);
  execFileSync('xdotool', ['key', 'ctrl+w']);
}

const RECORDS = { items: [{ id: 1, tags: ['a'] }, { id: 2, tags: ['b'] }, { id: 3, tags: ['c'] }], name: 'x' };

// The tab strip as the user sees it, with what stands behind each tab.
const tabs = (app) => app.exec(`return {
  labels: [...document.querySelectorAll('#documentTabs .tab-label')].map((b) => b.textContent),
  selected: [...document.querySelectorAll('#documentTabs .tab-label')].map((b) => b.getAttribute('aria-selected')),
  active: documents.findIndex((e) => e.id === activeDocumentId),
  loaded: documents.map((e) => Boolean(e.state)),
}`);

const idle = (app) => app.waitFor('return !ui.documentBusy && !document.getElementById("app").inert');
const tabCount = (app, n) => app.waitFor(`return documents.length === ${n} && !ui.documentBusy`, 15000);
const load = (app, file) => app.run('return await loadFileFromPath(args[0])', file);

const chooser = (app) => app.exec(`const d = document.querySelector('.choose-dialog');
  return d && { title: d.querySelector('h2').textContent, text: d.querySelector('p').textContent,
    buttons: [...d.querySelectorAll('.dialog-buttons button')].map((b) => b.textContent),
    focused: d.contains(document.activeElement) }`);
const waitChooser = (app) => app.waitFor('return !!document.querySelector(".choose-dialog")');
const chooserGone = (app) => app.waitFor('return !document.querySelector(".choose-dialog")');

const DOCUMENT_BUTTONS = ['btnSave', 'btnUndo', 'btnRedo', 'btnExpand', 'btnLevelUp', 'btnLevelDown', 'btnCollapse',
  'btnGuides', 'btnLineNum', 'btnMinimap', 'btnGotoLine'];

test('three ways to open, switching keeps each document, an open path activates its tab, closing rules', async () => {
  const home = makeHome();
  const f = writeFiles(home, { 'start.json': RECORDS, 'chosen.json': [1, 2, 3], 'dropped.json': { dropped: true } });
  const app = await startApp({ home, args: [f['start.json']] });
  try {
    await tabCount(app, 1);
    await app.waitFor('return state.jsonData !== undefined');
    await click(app, '#btnOpen');
    await answerOpenDialog('Datei öffnen', f['chosen.json']);
    await tabCount(app, 2);
    await dropFiles([f['dropped.json']]);
    await tabCount(app, 3);
    assert.deepStrictEqual(await tabs(app), {
      labels: ['start.json', 'chosen.json', 'dropped.json'], selected: ['false', 'false', 'true'], active: 2,
      loaded: [true, true, true],
    });
    assert.deepStrictEqual(await app.exec('return documents.map((e) => e.path)'), Object.values(f));

    // A switch brings back the very session and document object of the tab.
    await app.exec('window.__held = documents.map((e) => [e.state, e.state.jsonData]); return 1');
    await click(app, '#documentTabs .document-tab:nth-child(1) .tab-label');
    await app.waitFor('return activeDocumentId === documents[0].id && !ui.documentBusy');
    assert.deepStrictEqual(await app.exec(`return { same: state === __held[0][0] && state.jsonData === __held[0][1],
      others: documents.every((e, i) => e.state === __held[i][0] && e.state.jsonData === __held[i][1]),
      title: document.title, status: document.getElementById("status").textContent, rows: document.querySelectorAll('.tree-node').length }`),
    { same: true, others: true, title: 'start.json - Lumora/Editor', status: 'start.json', rows: 3 });

    // An open path activates its tab; no second tab.
    assert.strictEqual(await load(app, f['dropped.json']), true);
    assert.deepStrictEqual((await tabs(app)).active, 2);
    assert.strictEqual(await app.exec('return documents.length'), 3);

    // Closing the active middle tab activates its right neighbour; the last one its left.
    await app.run('await activateDocument(documents[1].id); return 1');
    closeKey();
    await tabCount(app, 2);
    assert.deepStrictEqual((await tabs(app)).labels, ['start.json', 'dropped.json']);
    assert.strictEqual((await tabs(app)).active, 1);
    await click(app, '#documentTabs .document-tab.active .tab-close');
    await tabCount(app, 1);
    assert.deepStrictEqual(await tabs(app), { labels: ['start.json'], selected: ['true'], active: 0, loaded: [true] });

    // The only tab: the empty start screen, every document button off.
    closeKey();
    await tabCount(app, 0);
    assert.deepStrictEqual(await app.exec(`return { dropZone: !!document.getElementById('dropZone'),
      disabled: arguments[0].filter((id) => !document.getElementById(id).disabled), title: document.title,
      nodes: nodeCount.textContent, size: fileSize.textContent, time: loadTime.textContent, status: document.getElementById("status").textContent,
      active: activeDocumentId, data: state.jsonData === undefined, undo: state.undoStack.length }`.replace('arguments[0]',
      JSON.stringify(DOCUMENT_BUTTONS))),
    { dropZone: true, disabled: [], title: 'Lumora/Editor', nodes: 'Keine Datei geladen', size: '', time: '',
      status: 'Bereit', active: null, data: true, undo: 0 });
    // The start screen's button opens the dialog again, and what it opens is a tab again.
    await click(app, '#btnDropZoneOpen');
    await answerOpenDialog('Datei öffnen', f['chosen.json']);
    await tabCount(app, 1);
    assert.deepStrictEqual((await tabs(app)).labels, ['chosen.json']);
    assert.strictEqual(await app.exec('return document.getElementById("btnExpand").disabled'), false);
  } finally {
    await app.quit();
  }
});

// A switch to a loaded tab is over at once: the rules the queue keeps for every operation
// hold for it all the same, and what the window shows follows the tab shown.
test('a switch to a loaded tab: an open inline edit commits first, the tree fills the area as it is now, the strip keeps its tabs', async () => {
  const home = makeHome();
  const many = Array.from({ length: 200 }, (_, i) => ({ id: i, name: `n${i}` }));
  const f = writeFiles(home, { 'a.json': { value: 1, list: many }, 'b.json': many });
  grantFiles(home, Object.values(f));
  const app = await startApp({ home });
  try {
    await load(app, f['a.json']);
    await load(app, f['b.json']);
    await app.run('await activateDocument(documents[0].id); return 1');
    await app.waitFor('return !!document.querySelector(\'.value-editable[data-path="root.value"]\')');
    await app.exec('startEdit("root.value"); return 1');
    await app.waitFor('return !!document.querySelector(".edit-input")');
    await app.exec('document.querySelector(".edit-input").value = "2"; window.__items = [...document.querySelectorAll("#documentTabs .document-tab")]; return 1');
    assert.strictEqual(await app.run('return await activateDocument(documents[1].id)'), true);
    assert.deepStrictEqual(await app.exec(`return { value: documents[0].state.jsonData.value,
      modified: documents[0].state.isModified, editing: ui.editingPath, field: !!document.querySelector('.edit-input'),
      kept: [...document.querySelectorAll('#documentTabs .document-tab')].every((item, i) => item === __items[i]) }`),
    { value: 2, modified: true, editing: null, field: false, kept: true }, 'the edit committed, then the switch');
    assert.deepStrictEqual((await tabs(app)).labels, ['● a.json', 'b.json']);

    // The tree area shrinks while b is shown, with no resize of the window: a's rows come
    // back sized to the area as it is now, by the frame they are painted in.
    await app.exec('document.getElementById("treeContainer").style.maxHeight = "200px"; return 1');
    await app.run(`await activateDocument(documents[0].id);
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return 1`);
    assert.deepStrictEqual(await app.exec(`const c = document.getElementById('treeContainer');
      return { height: state.containerHeight === c.clientHeight, small: c.clientHeight <= 200 }`),
    { height: true, small: true });
    await app.exec('expandAll(); return 1');
    await app.waitFor('return document.querySelectorAll(".tree-node").length > 0');
    const drawn = await app.exec('return document.querySelectorAll(".tree-node").length');
    assert.ok(drawn <= Math.ceil(200 / 22) + 11, `rows for the smaller area only (${drawn})`);
  } finally {
    await app.quit();
  }
});

test('unsaved changes: Escape, cancel, discard, save with the dialog cancelled and completed', async () => {
  const home = makeHome();
  const f = writeFiles(home, { 'a.json': { a: 1 }, 'b.json': { b: 1 } });
  grantFiles(home, Object.values(f));
  const saved = path.join(home, 'files', 'b-saved.json');
  const app = await startApp({ home });
  try {
    await load(app, f['a.json']);
    await load(app, f['b.json']);
    await app.exec('setValueAtPath("root.b", 2); return 1');
    await app.run('await activateDocument(documents[0].id); return 1');
    assert.deepStrictEqual((await tabs(app)).labels, ['a.json', '● b.json'], 'an inactive modified tab shows ●');

    const askToClose = async () => {
      await click(app, '#documentTabs .document-tab:nth-child(2) .tab-close');
      await waitChooser(app);
    };
    await askToClose();
    assert.deepStrictEqual(await chooser(app), { title: 'Ungespeicherte Änderungen', text: 'b.json',
      buttons: ['Abbrechen', 'Verwerfen', 'Speichern'], focused: true });
    await press(app, 'Escape');
    await chooserGone(app);
    assert.deepStrictEqual((await tabs(app)).labels, ['a.json', '● b.json']);

    await askToClose();
    await click(app, '.choose-dialog button[data-choice="cancel"]');
    await chooserGone(app);
    assert.deepStrictEqual((await tabs(app)).labels, ['a.json', '● b.json']);

    // Save, then the save dialog cancelled: every tab stays, the tab active before is active again.
    await askToClose();
    await click(app, '.choose-dialog button[data-choice="save"]');
    assert.ok(await cancelDialog('Speichern unter'));
    await idle(app);
    await app.waitFor('return !workspace.closePending');
    assert.deepStrictEqual(await tabs(app), { labels: ['a.json', '● b.json'], selected: ['true', 'false'], active: 0,
      loaded: [true, true] });

    // Save completed: the file is written and the tab closes.
    await askToClose();
    await click(app, '.choose-dialog button[data-choice="save"]');
    await answerSaveDialog(saved);
    await tabCount(app, 1);
    assert.deepStrictEqual(JSON.parse(fs.readFileSync(saved, 'utf8')), { b: 2 });
    assert.deepStrictEqual(await tabs(app), { labels: ['a.json'], selected: ['true'], active: 0, loaded: [true] });

    // Discard closes without saving.
    await app.exec('setValueAtPath("root.a", 5); return 1');
    closeKey();
    await waitChooser(app);
    await click(app, '.choose-dialog button[data-choice="discard"]');
    await tabCount(app, 0);
    assert.deepStrictEqual(JSON.parse(fs.readFileSync(f['a.json'], 'utf8')), { a: 1 });
  } finally {
    await app.quit();
  }
});

// Ctrl+Q as a user types it: the native menu's quit item takes it.
function quitKey() {
  const win = execFileSync('xdotool', ['search', '--name', 'Lumora/Editor$']).toString().trim().split('\n')[0];
  execFileSync('xdotool', ['windowfocus', '--sync', win]);
  execFileSync('xdotool', ['key', 'ctrl+q']);
}

test('the host quit request asks about a modified tab; a termination signal lets a running operation end first', async () => {
  const home = makeHome();
  const f = writeFiles(home, { 'a.json': { a: 1 } });
  grantFiles(home, Object.values(f));
  const app = await startApp({ home });
  try {
    await load(app, f['a.json']);
    await app.exec('setValueAtPath("root.a", 2); return 1');
    const pid = app.pid();
    process.kill(pid, 'SIGTERM');
    await waitChooser(app);
    process.kill(pid, 'SIGTERM'); // asked again while the question is open: still one question
    await sleep(300);
    assert.strictEqual(await app.exec('return document.querySelectorAll(".choose-dialog").length'), 1);
    await click(app, '.choose-dialog button[data-choice="cancel"]');
    await chooserGone(app);
    assert.strictEqual(app.pid(), pid, 'cancelled: still running');

    // While an operation runs the user's quit (Ctrl+Q, the menu) only asks to wait.
    await app.exec('window.__release = null; queueDocumentOperation(() => new Promise((r) => { window.__release = r; })); return 1');
    await app.waitFor('return ui.documentBusy && typeof window.__release === "function"');
    quitKey();
    await app.waitFor('return document.getElementById("notifications").textContent === "Bitte den laufenden Vorgang abwarten."');
    assert.strictEqual(await app.exec('return !!document.querySelector(".choose-dialog")'), false);
    await app.exec('window.__release(); return 1');
    await idle(app);
    assert.strictEqual(await app.exec('return !!document.querySelector(".choose-dialog")'), false);
    assert.strictEqual(app.pid(), pid);

    // The termination signal lets the operation end, then asks about the modified tab.
    await app.exec('window.__release = null; queueDocumentOperation(() => new Promise((r) => { window.__release = r; })); return 1');
    await app.waitFor('return ui.documentBusy && typeof window.__release === "function"');
    process.kill(pid, 'SIGTERM');
    await app.waitFor('return document.getElementById("notifications").textContent === "Wird beendet, sobald der laufende Vorgang abgeschlossen ist."');
    process.kill(pid, 'SIGTERM'); // again while it waits: still one quit
    await sleep(300);
    assert.strictEqual(await app.exec('return !!document.querySelector(".choose-dialog")'), false);
    await app.exec('window.__release(); return 1');
    await waitChooser(app);
    assert.strictEqual(await app.exec('return document.querySelectorAll(".choose-dialog").length'), 1);
    await click(app, '.choose-dialog button[data-choice="cancel"]');
    await chooserGone(app);
    assert.strictEqual(app.pid(), pid, 'cancelled: still running');

    process.kill(pid, 'SIGTERM');
    await waitChooser(app);
    // The process may end before the driver answers the click.
    await click(app, '.choose-dialog button[data-choice="discard"]').catch(() => {});
    assert.ok(await app.waitForExit(), 'discarded: the process ends');
  } finally {
    await app.quit();
  }
});

test('after a restart the tabs come back, the active one loaded, the others when first shown', async () => {
  const home = makeHome();
  const f = writeFiles(home, { 'a.json': RECORDS, 'b.json': RECORDS, 'c.json': [1, 2] });
  grantFiles(home, Object.values(f));
  let app = await startApp({ home });
  try {
    for (const file of Object.values(f)) await load(app, file);
    // b's view: a record open and selected.
    await app.run(`await activateDocument(documents[1].id);
      toggle('root.items'); toggle('root.items[1]'); selectRow(findVisibleRowIndex('root.items[1]')); return 1`);
    // A tab without a file is not kept.
    await app.run(`await queueDocumentOperation(() => finalizeLoad({ jsonData: [7], name: 'result.json' }, null, performance.now()));
      await activateDocument(documents[0].id); return 1`);
    assert.strictEqual(await app.exec('return documents.length'), 4);
    const record = await app.exec('return JSON.parse(localStorage.getItem("lumora-workspace"))');
    assert.deepStrictEqual(record.tabs.map((t) => t.path), Object.values(f));
    assert.strictEqual(record.active, f['a.json']);
    const pid = app.pid();
    process.kill(pid, 'SIGTERM'); // nothing modified: the handshake exits at once
    assert.ok(await app.waitForExit());
  } finally {
    await app.quit();
  }

  app = await startApp({ home });
  try {
    await tabCount(app, 3);
    await app.waitFor('return state.jsonData !== undefined && !ui.documentBusy');
    assert.deepStrictEqual(await tabs(app), { labels: ['a.json', 'b.json', 'c.json'], selected: ['true', 'false', 'false'],
      active: 0, loaded: [true, false, false] });
    assert.deepStrictEqual(await app.exec('return JSON.parse(localStorage.getItem("lumora-recent"))'),
      [f['a.json'], f['c.json'], f['b.json']]);
    await click(app, '#documentTabs .document-tab:nth-child(2) .tab-label');
    await app.waitFor('return activeDocumentId === documents[1].id && state.jsonData !== undefined && !ui.documentBusy');
    assert.deepStrictEqual(await app.exec(`return { loaded: documents.map((e) => Boolean(e.state)),
      open: state.expandedPaths.has('root.items[1]'), selected: state.selectedPath,
      crumb: document.getElementById('breadcrumbBar').textContent,
      drawn: !!document.querySelector('.tree-node.selected') }`),
    { loaded: [true, true, false], open: true, selected: 'root.items[1]', crumb: 'root › items › 1', drawn: true });
  } finally {
    await app.quit();
  }

  // With a start-up file the saved tabs are not restored.
  app = await startApp({ home, args: [f['c.json']] });
  try {
    // The start-up file's load is the whole of the workspace's start: nothing is restored after it.
    await app.waitFor('return state.jsonData !== undefined && !ui.documentBusy');
    assert.deepStrictEqual((await tabs(app)).labels, ['c.json']);
  } finally {
    await app.quit();
  }
});

test('a restored file that is gone fails when shown; its tab stays and a later activation retries', async () => {
  const home = makeHome();
  const f = writeFiles(home, { 'a.json': { a: 1 }, 'gone.json': { g: 1 } });
  grantFiles(home, Object.values(f));
  let app = await startApp({ home });
  try {
    await load(app, f['a.json']);
    await load(app, f['gone.json']);
    const pid = app.pid();
    process.kill(pid, 'SIGTERM');
    assert.ok(await app.waitForExit());
  } finally {
    await app.quit();
  }
  fs.unlinkSync(f['gone.json']); // its grant goes with it at the next start

  app = await startApp({ home });
  try {
    await app.waitFor('return document.querySelectorAll(".load-error-dialog").length === 1 && !ui.documentBusy', 15000);
    const [error] = await loadErrorDialogs(app);
    assert.ok(error.details.startsWith(`${f['gone.json']}\n\n`), error.details);
    assert.deepStrictEqual(await tabs(app), { labels: ['a.json', 'gone.json'], selected: ['false', 'false'], active: -1,
      loaded: [false, false] });
    assert.strictEqual(await app.exec('return !!document.getElementById("dropZone")'), true);
    await click(app, '.load-error-dialog .load-error-close');
    await app.waitFor('return !document.querySelector(".load-error-dialog")');

    // Shown again, the tab tries again (the file is still gone: the same error, the tab stays).
    await click(app, '#documentTabs .document-tab:nth-child(2) .tab-label');
    await app.waitFor('return document.querySelectorAll(".load-error-dialog").length === 1 && !ui.documentBusy', 15000);
    await click(app, '.load-error-dialog .load-error-close');
    assert.deepStrictEqual((await tabs(app)).labels, ['a.json', 'gone.json']);
    // The other restored tab loads when shown; the broken one can be closed.
    await click(app, '#documentTabs .document-tab:nth-child(1) .tab-label');
    await app.waitFor('return activeDocumentId === documents[0].id && state.jsonData !== undefined && !ui.documentBusy');
    assert.deepStrictEqual(await app.exec('return state.jsonData'), { a: 1 });
    await click(app, '#documentTabs .document-tab:nth-child(2) .tab-close');
    await tabCount(app, 1);
    assert.deepStrictEqual(await tabs(app), { labels: ['a.json'], selected: ['true'], active: 0, loaded: [true] });
    assert.deepStrictEqual((await app.exec('return JSON.parse(localStorage.getItem("lumora-workspace"))')).tabs
      .map((t) => t.path), [f['a.json']]);
  } finally {
    await app.quit();
  }
});
