// The diagnostics log in the real app: start-up and load lines, host commands as begin and
// done or failed pairs (the caller still gets the failure), script errors recorded while the
// panel keeps working, the panel's focus, saving through the real save dialog, and a document
// and a path holding a marker that never reaches the log, the saved file or standard error.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { startApp, makeHome } = require('./harness');
const { grantFiles, click, cancelDialog, answerSaveDialog, press } = require('./ui-helpers');

const MARK = 'ZQXMARKER';
const SAVE_TITLE = 'Speichern unter';

const logText = (app) => app.exec('return document.getElementById("diagnosticLog").textContent');
const waitForLine = (app, text, timeoutMs = 10000) => app.waitFor(
  `return document.getElementById("diagnosticLog").textContent.includes(${JSON.stringify(text)})`, timeoutMs);

// Message parts of the log's lines, timestamps cut off.
const messages = (text) => text.split('\n').filter(Boolean).map((l) => l.slice(l.indexOf(' ') + 1));

test('the log records start-up, a load and its commands, failures and script errors, never the data', async () => {
  const home = makeHome();
  const dir = path.join(home, `${MARK}-ordner`);
  fs.mkdirSync(dir, { recursive: true });
  const doc = path.join(dir, `${MARK}.json`);
  fs.writeFileSync(doc, JSON.stringify({ [MARK]: `${MARK} wert`, list: [1, 2, { inner: MARK }] }, null, 2));
  grantFiles(home, [doc]);
  const app = await startApp({ home });
  try {
    await waitForLine(app, 'hooks installed');
    const start = messages(await logText(app));
    assert.match(start[0], /^bootstrap readyState=(loading|interactive|complete) ipc=true$/);
    for (const line of ['DOMContentLoaded reached', 'hooks installed']) {
      assert.ok(start.includes(line), line);
    }
    assert.ok(start.indexOf('bootstrap readyState=interactive ipc=true') < start.indexOf('hooks installed'));
    // Every watched function exists: none is reported missing, and the start-up steps log
    // their pairs, each step done before the next begins.
    assert.deepStrictEqual(start.filter((l) => l.startsWith('missing function')), []);
    const steps = ['initSettings', 'initMinimapEvents', 'initUIEventListeners', 'initWindowStateTracking'];
    const pairs = steps.flatMap((name) => [`begin ${name}`, `done ${name}`]);
    assert.deepStrictEqual(start.filter((l) => pairs.includes(l)), pairs);
    await waitForLine(app, 'done initializeWorkspace');
    await waitForLine(app, 'Grafikmodus: Standard');

    assert.strictEqual(await app.run('return await loadFileFromPath(args[0])', doc), true);
    await waitForLine(app, 'done loadFileFromPath');
    const load = messages(await logText(app));
    const at = (line) => load.indexOf(line);
    assert.ok(at('begin loadFileFromPath') >= 0 && at('begin loadFileFromPath') < at('body inert=true'));
    assert.ok(at('body inert=true') < at('body inert=false') && at('body inert=false') <= at('done loadFileFromPath'));
    // The load's own steps, each a pair, inside the load's pair.
    const loadSteps = ['begin loadFileFromPath', 'begin readAndParseFile', 'done readAndParseFile', 'begin finalizeLoad',
      'done finalizeLoad', 'done loadFileFromPath'];
    assert.deepStrictEqual(load.filter((l) => loadSteps.includes(l)), loadSteps);
    assert.ok(load.includes('IPC begin get_file_size') && load.includes('IPC done get_file_size type=number'));
    const reads = load.filter((l) => /^IPC (begin|done) read_file_/.test(l));
    assert.strictEqual(reads.length, 2, reads.join('|'));

    // A failing command: logged with the failure's type, and the caller still gets the failure.
    const failure = await app.run(`try { await lumoraBridge.invoke('get_file_size', { path: args[0] }); return 'resolved'; }
      catch (e) { return String(e); }`, path.join(dir, `${MARK}-fehlt.json`));
    assert.notStrictEqual(failure, 'resolved');
    // The host's refusal comes in German and English: an Error carrying both.
    await waitForLine(app, 'IPC failed get_file_size error=Error');

    // A script error in another script, with a path and a quoted value in its message.
    await app.exec(`setTimeout(() => { throw new Error(arguments[0]); }, 0)`, `Kann ${doc} nicht lesen: „${MARK}“`);
    await waitForLine(app, 'JS ERROR Error: Kann <Pfad> nicht lesen: „…“ at ');
    await app.exec(`Promise.reject(new RangeError(arguments[0])); return true`, MARK);
    await waitForLine(app, 'UNHANDLED RangeError');

    // The panel: hidden at start, opened by the menu's call; the focus it took is given back.
    assert.strictEqual(await app.exec('return document.getElementById("diagnosticPanel").hidden'), true);
    await app.exec('document.getElementById("btnHelp").focus(); showDiagnostics(); showDiagnostics()');
    assert.deepStrictEqual(await app.exec(`return [document.getElementById("diagnosticPanel").hidden,
      document.activeElement.id]`), [false, 'diagnosticLog']);
    await click(app, '#closeDiagnostics');
    assert.deepStrictEqual(await app.exec(`return [document.getElementById("diagnosticPanel").hidden,
      document.activeElement.id]`), [true, 'btnHelp']);
    await waitForLine(app, 'click closeDiagnostics');
    await waitForLine(app, 'DOM treeContainer class=');

    // Saving: a cancelled dialog writes nothing and shows nothing; then a real save.
    await app.exec('showDiagnostics()');
    await click(app, '#saveDiagnostics');
    await cancelDialog(SAVE_TITLE);
    await app.waitFor('return !document.getElementById("saveDiagnostics").disabled');
    assert.strictEqual(await app.exec('return document.getElementById("diagnosticSaveStatus").hidden'), true);

    const target = path.join(home, 'protokoll.txt');
    await click(app, '#saveDiagnostics');
    await answerSaveDialog(target, SAVE_TITLE);
    await app.waitFor('return document.getElementById("diagnosticSaveStatus").textContent === "Protokoll gespeichert."');
    const saved = fs.readFileSync(target, 'utf8');
    assert.ok(saved.endsWith('\n'));
    const savedLines = saved.trimEnd().split('\n');
    assert.ok(savedLines.every((l) => /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z /.test(l)));
    assert.ok(savedLines.some((l) => l.endsWith(' hooks installed')));
    assert.ok(savedLines.some((l) => l.endsWith(' IPC done get_file_size type=number')));

    // Saving over the open document is refused; the document stays as it was.
    const before = fs.readFileSync(doc, 'utf8');
    await click(app, '#saveDiagnostics');
    await answerSaveDialog(doc, SAVE_TITLE);
    await app.waitFor('return document.getElementById("diagnosticSaveStatus").textContent.startsWith("Protokoll konnte nicht gespeichert werden: ")');
    assert.strictEqual(fs.readFileSync(doc, 'utf8'), before);
    // In English the panel says so in English (the log's lines stay as they are).
    await app.exec('setLanguage("en"); return 1');
    await click(app, '#saveDiagnostics');
    await answerSaveDialog(doc, 'Save As');
    await app.waitFor('return document.getElementById("diagnosticSaveStatus").textContent.startsWith("The log could not be saved: ")');
    assert.strictEqual(fs.readFileSync(doc, 'utf8'), before);
    await app.exec('setLanguage("de"); return 1');

    // Escape closes the panel.
    await app.exec('document.getElementById("diagnosticLog").focus()');
    await press(app, 'Escape');
    await app.waitFor('return document.getElementById("diagnosticPanel").hidden');

    const log = await logText(app);
    assert.ok(!log.includes(MARK), 'marker in the log');
    assert.ok(!saved.includes(MARK), 'marker in the saved log');
    const stderr = app.stderr();
    assert.ok(stderr.includes('LM-DIAG ') && stderr.includes(' hooks installed'), 'mirrored to the host');
    assert.ok(!stderr.includes(MARK), 'marker on standard error');
  } finally {
    await app.quit();
  }
});
