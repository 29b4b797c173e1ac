// Unsaved edits survive a crash: the app killed with SIGKILL, or only its web process, and
// the next start (or the page's reload) offers the edits of every tab back onto their files;
// discarding, saving and a file changed meanwhile each leave no journal to restore.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startApp, makeHome, sleep } = require('./harness');
const { grantFiles, click, answerSaveDialog, writeFiles } = require('./ui-helpers');

const A = '{"a":1,"n":12345678901234567890,"list":[1,2,3],"o":{"k":"v"}}';
const B = '[{"x":1},{"x":2}]';
const EXACT = '98765432109876543210987654321';
// What the edits below make of A and B, as the page serialises them.
const A_EDITED = `{"a":2,"n":${EXACT},"list":[1,2,3],"o":{"k":"v","new_property":null}}`;
const B_EDITED = '[{"x":1},{"x":20}]';

const journalFolder = (home) => path.join(home, 'state', 'app.lumora.Editor', 'journals');
const journals = (home) => {
  try {
    return fs.readdirSync(journalFolder(home)).filter((n) => n.endsWith('.journal'));
  } catch {
    return [];
  }
};
const journalText = (home) => journals(home).map((n) => fs.readFileSync(path.join(journalFolder(home), n), 'utf8')).join('');

async function until(condition, what, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  while (!condition()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

const idle = (app) => app.waitFor('return !ui.documentBusy', 30000);
const open = async (app, file) => {
  assert.strictEqual(await app.run('return await loadFileFromPath(args[0])', file), true);
  await idle(app);
};

// The edits: a value, an exact number, a change undone and one redone, a member added, and
// another added and undone.
async function editA(app) {
  await app.exec(`commitValue('root.a', 'number', '1', '2');
    commitValue('root.n', 'number', JSON.stringify(getValueAtPath('root.n')), arguments[0]);
    commitValue('root.list[0]', 'number', '1', '100');
    undo(); undo(); redo();
    EditCore.addChild(state, 'root.o');
    EditCore.addChild(state, 'root.o');
    EditCore.undo(state);
    state.emit('changed');`, EXACT);
  assert.strictEqual(await app.exec('return JSON.stringify(state.jsonData)'), A_EDITED);
}

// The tabs as the restored page shows them.
const tabs = (app) => app.run(`const out = [];
  for (const entry of documents) {
    await activateDocument(entry.id);
    out.push({ path: state.currentFilePath, text: JSON.stringify(state.jsonData), modified: state.isModified });
  }
  return out;`);

// Both tabs back with their edits and marked modified; b, shown last, is active.
async function assertRestored(app, a, b) {
  // Each replayed and marked: the active tab's session is `state`, the others' their entry's.
  await app.waitFor(`return !ui.documentBusy && documents.length === 2 &&
    documents.every((e) => { const s = e.id === activeDocumentId ? state : e.state; return Boolean(s && s.isModified); })`, 30000);
  const byPath = Object.fromEntries((await tabs(app)).map((t) => [t.path, t]));
  assert.strictEqual(byPath[a].text, A_EDITED);
  assert.strictEqual(byPath[b].text, B_EDITED);
  assert.ok(byPath[a].modified && byPath[b].modified, 'both are marked modified');
}

const question = (app) => app.exec(`const d = document.querySelector('.choose-dialog');
  return d && { title: d.querySelector('h2').textContent, text: d.querySelector('p').textContent,
    buttons: [...d.querySelectorAll('.dialog-buttons button')].map((b) => b.dataset.choice) }`);

async function answer(app, choice) {
  await app.waitFor("return document.querySelector('.choose-dialog') !== null", 60000);
  const asked = await question(app);
  await click(app, `.choose-dialog [data-choice="${choice}"]`);
  await app.waitFor("return document.querySelector('.choose-dialog') === null");
  return asked;
}

// Processes started for one app run (driver, app, WebKit children) share its home folder.
function processesOf(home) {
  const pids = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    try {
      if (fs.readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(`HOME=${home}`)) pids.push(Number(entry));
    } catch {}
  }
  return pids;
}

// SIGKILL to the app, then the driver and every process it left is ended.
async function killApp(app) {
  const pid = app.pid();
  assert.ok(pid, 'the app runs');
  process.kill(pid, 'SIGKILL');
  await until(() => app.pid() === null, 'the killed app to go');
  await Promise.race([app.quit(), sleep(8000)]);
  for (const left of processesOf(app.home)) {
    try { process.kill(left, 'SIGKILL'); } catch {}
  }
  await until(() => processesOf(app.home).length === 0, 'the run\'s processes to go');
}

function webProcessOf(appPid) {
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      const comm = fs.readFileSync(`/proc/${entry}/comm`, 'utf8').trim();
      if (parent === appPid && comm.startsWith('WebKitWebProces')) return Number(entry);
    } catch {}
  }
  return null;
}

// What a run leaves (WebKit's caches written on the way out included) goes with the home.
function removeHome(home) {
  for (const left of processesOf(home)) {
    try { process.kill(left, 'SIGKILL'); } catch {}
  }
  fs.rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}

function setUp() {
  const home = makeHome();
  const files = writeFiles(home, { 'a.json': A, 'b.json': B });
  grantFiles(home, [files['a.json'], files['b.json']]);
  return { home, a: files['a.json'], b: files['b.json'] };
}

async function editBoth(app, home, a, b) {
  await open(app, a);
  await editA(app);
  await open(app, b);
  await app.exec(`commitValue('root[1].x', 'number', '2', '20')`);
  // On disk within the flush interval, without a save or a quit.
  await until(() => journals(home).length === 2 && journalText(home).includes('"v":20') &&
    journalText(home).includes(EXACT), 'both journals on disk');
}

test('edits of two tabs survive kill -9 of the app: restore gives them back, discard drops them', { timeout: 300000 }, async () => {
  const { home, a, b } = setUp();
  try {
    let app = await startApp({ home });
    await editBoth(app, home, a, b);
    assert.deepStrictEqual(await app.exec('return [...documents.map((e) => e.path)]'), [a, b]);
    const folder = fs.statSync(journalFolder(home));
    assert.strictEqual(folder.mode & 0o777, 0o700, 'the journals are private');
    await killApp(app);
    assert.strictEqual(fs.readFileSync(a, 'utf8'), A, 'the file is untouched');

    // The next start asks; restoring gives both documents back with their edits, modified.
    app = await startApp({ home });
    const asked = await answer(app, 'ok');
    assert.strictEqual(asked.title, 'Ungespeicherte Änderungen wiederherstellen?');
    assert.deepStrictEqual(asked.buttons, ['later', 'discard', 'ok']);
    assert.ok(asked.text.includes('a.json') && asked.text.includes('b.json'), asked.text);
    await assertRestored(app, a, b);
    // One undo step back to the file as it is on disk (b, shown last).
    assert.strictEqual(await app.exec(`undo(); return JSON.stringify(state.jsonData)`), B);
    await app.exec('redo()');
    // The restored documents are journaled again: killed once more, they come back again.
    await until(() => journals(home).length === 2 && journalText(home).includes('"v":20'), 'the new journals');
    await killApp(app);

    app = await startApp({ home });
    await answer(app, 'discard');
    await until(() => journals(home).length === 0, 'the discarded journals to go');
    await idle(app);
    assert.strictEqual(await app.exec('return documents.some((e) => e.state && e.state.isModified) || state.isModified'), false);
    await app.quit();
  } finally {
    removeHome(home);
  }
});

test('a save removes its journal; a file changed meanwhile is offered for discarding only', { timeout: 300000 }, async () => {
  const { home, a, b } = setUp();
  try {
    let app = await startApp({ home });
    await editBoth(app, home, a, b);
    // b is active: its save removes its journal and leaves a's.
    await click(app, '#btnSave');
    await answerSaveDialog(b);
    await idle(app);
    await app.waitFor('return !state.isModified', 20000);
    await until(() => journals(home).length === 1 && !journalText(home).includes('"v":20'), 'the saved one\'s journal to go');
    assert.strictEqual(fs.readFileSync(b, 'utf8').replace(/\s/g, ''), B_EDITED);
    // An edit after the save starts a journal over the saved file.
    await app.exec(`commitValue('root[0].x', 'number', '1', '10')`);
    await until(() => journals(home).length === 2, 'a journal over the saved file');
    // Undone back to the saved file, there is nothing to restore; redone, there is again.
    await app.exec('undo()');
    await until(() => journals(home).length === 1, 'the journal of a document back at its file to go');
    await app.exec('redo()');
    await until(() => journals(home).length === 2, 'a journal again after the redo');
    await killApp(app);

    // a changes on disk meanwhile: its journal cannot be applied.
    fs.writeFileSync(a, '{"a":"changed elsewhere"}');
    app = await startApp({ home });
    await app.waitFor("return document.querySelector('.choose-dialog') !== null", 60000);
    const asked = await question(app);
    assert.ok(/seitdem verändert[^]*a\.json/.test(asked.text), asked.text);
    await answer(app, 'ok');
    // Which tab is shown depends on when the workspace was last stored before the kill: show b.
    await app.waitFor(`return !ui.documentBusy && documents.some((d) => d.path === ${JSON.stringify(b)})`, 30000);
    await app.run('await activateDocument(documents.find((d) => d.path === args[0]).id); return 1', b);
    await app.waitFor(`return !ui.documentBusy && state.currentFilePath === ${JSON.stringify(b)} && state.isModified`, 30000);
    assert.strictEqual(await app.exec('return JSON.stringify(state.jsonData)'), '[{"x":10},{"x":20}]');
    // The changed file's journal stays until it is discarded; the restored one is journaled anew.
    await until(() => journals(home).length === 2, 'the kept and the new journal');
    await app.exec('closeDocument(activeDocumentId)');
    await answer(app, 'discard'); // the unsaved-changes question of the tab
    await until(() => journals(home).length === 1, 'the closed tab\'s journal to go');
    await app.quit();
    app = await startApp({ home });
    const again = await answer(app, 'discard');
    assert.deepStrictEqual(again.buttons, ['later', 'discard']);
    await until(() => journals(home).length === 0, 'the changed file\'s journal to go');
    assert.strictEqual(fs.readFileSync(a, 'utf8'), '{"a":"changed elsewhere"}');
    await app.quit();
  } finally {
    removeHome(home);
  }
});

// WebDriver's session ends with the web process it drove, so the reloaded page is answered
// with the keyboard (the question's accented "Restore" has the focus) and what it restored is
// read from the journals it writes again; a kill of the app then brings those back to a new
// session.
test('a web process that dies reloads the page, which offers the edits back', { timeout: 300000 }, async () => {
  const { home, a, b } = setUp();
  try {
    let app = await startApp({ home });
    await editBoth(app, home, a, b);
    const before = journals(home);
    const web = webProcessOf(app.pid());
    assert.ok(web, 'the app has a web process');
    const listed = () => (app.stderr().match(/IPC done journal_list/g) || []).length;
    assert.strictEqual(listed(), 1);
    process.kill(web, 'SIGKILL');
    // The host lives on and loads the page again, whose start lists what the dead page wrote.
    await until(() => listed() === 2, 'the reloaded page to list the journals', 60000);
    const win = execFileSync('xdotool', ['search', '--name', 'Lumora/Editor$']).toString().trim().split('\n')[0];
    const restored = () => {
      const now = journals(home);
      return now.length === 2 && now.every((n) => !before.includes(n)) &&
        journalText(home).includes('"v":20') && journalText(home).includes(EXACT);
    };
    for (let tries = 0; !restored() && tries < 5; tries++) {
      execFileSync('xdotool', ['windowfocus', '--sync', win]);
      execFileSync('xdotool', ['key', 'Return']);
      await until(restored, 'the restored documents to be journaled anew', 5000).catch(() => {});
    }
    assert.ok(restored(), 'the reloaded page restored both documents and journals them again');
    await killApp(app);

    app = await startApp({ home });
    await answer(app, 'ok');
    await assertRestored(app, a, b);
    await killApp(app);
  } finally {
    removeHome(home);
  }
});
