// Saving in the real app through the real GTK save dialog: the byte copy of an unchanged
// document, the serialised formats with the source's indent and line ends, a cancelled
// dialog, the protection of the source under another name, failures, the browser download,
// and the dialogs opening in the document's folder.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { startApp, makeHome, sleep } = require('./harness');
const {
  grantFiles, press, click, cancelDialog, answerSaveDialog, waitForWindow, findWindow, startWithDocument, writeSized,
} = require('./ui-helpers');

const SAVE_TITLE = 'Speichern unter';
const PROTECTION = 'Bitte einen anderen Dateinamen wählen. Die Quelldatei bleibt unverändert. / Choose a different filename; the source is protected.';

function files(home, entries) {
  const dir = path.join(home, 'files');
  fs.mkdirSync(dir, { recursive: true });
  const out = { dir };
  for (const [name, content] of Object.entries(entries)) {
    out[name] = path.join(dir, name);
    fs.writeFileSync(out[name], content);
  }
  return out;
}

const load = (app, file) => app.run('return await loadFileFromPath(args[0])', file);

const idle = (app) => app.waitFor('return !ui.documentBusy', 30000);

// Starts a save from the toolbar, answers the dialog with `target`, waits until it ended.
async function saveAs(app, target) {
  await click(app, '#btnSave');
  await answerSaveDialog(target); // the save holds the page busy from its dialog on
  await idle(app);
}

const shown = (app) => app.exec(`return { path: state.currentFilePath, name: state.fileName, title: document.title,
  modified: state.isModified, note: [...document.querySelectorAll('.notification')].map((n) => n.textContent).join('|'),
  inert: document.getElementById('app').inert }`);

const stagingLeft = (dir) => fs.readdirSync(dir).filter((n) => n.startsWith('.tmp'));

test('an unchanged document is copied byte for byte; another format is serialised', async () => {
  const home = makeHome();
  const source = '{\n   "b": [1.0, 1E5, 1e21, 1e-7],   \n   "a": "äß😀\\u0041"\n}\n\n';
  const f = files(home, { 'src.json': source });
  grantFiles(home, [f['src.json']]);
  const app = await startApp({ home });
  try {
    assert.strictEqual(await app.exec('return document.getElementById("btnSave").disabled'), true);
    assert.strictEqual(await load(app, f['src.json']), true);
    assert.strictEqual(await app.exec('return document.getElementById("btnSave").disabled'), false);

    const copy = path.join(f.dir, 'copy.json');
    await saveAs(app, copy);
    assert.ok(fs.readFileSync(copy).equals(Buffer.from(source)), 'byte-identical copy');
    assert.deepStrictEqual(await shown(app), {
      path: copy, name: 'copy.json', title: 'copy.json - Lumora/Editor', modified: false,
      note: 'Gespeichert: copy.json', inert: false,
    });
    assert.strictEqual(await app.exec('return document.getElementById("status").textContent'), 'copy.json');
    // The root row carries the new name at once, in both row modes.
    const rootRow = () => app.exec(`return document.querySelector('.virtual-item[data-path="root"] .key').textContent`);
    assert.strictEqual(await rootRow(), 'copy.json');

    // Ctrl+S: the same document as JSON Lines (root object: one compact line).
    const lines = path.join(f.dir, 'out.jsonl');
    await press(app, 'Control', 's');
    await answerSaveDialog(lines);
    await idle(app);
    assert.strictEqual(fs.readFileSync(lines, 'utf8'), '{"b":[1,100000,1e+21,1e-7],"a":"äß😀A"}\n');
    assert.deepStrictEqual(await shown(app), {
      path: lines, name: 'out.jsonl', title: 'out.jsonl - Lumora/Editor', modified: false,
      note: 'Gespeichert: out.jsonl', inert: false,
    });
    await app.exec('expandAll(); return 1');
    const expanded = path.join(f.dir, 'expanded.jsonl');
    await saveAs(app, expanded);
    assert.strictEqual(await rootRow(), 'expanded.jsonl');
    await app.exec('collapseAll(); return 1');

    // The dialog's texts follow the UI language (the host shows them).
    const dialogArgs = () => app.run(`const invoke = lumoraBridge.invoke;
      let seen = null;
      lumoraBridge.invoke = (command, a) => {
        if (command !== 'choose_save_path') return invoke(command, a);
        seen = a;
        return Promise.resolve(null);
      };
      try { await saveFile(); } finally { lumoraBridge.invoke = invoke; }
      return seen.language`);
    assert.strictEqual(await dialogArgs(), 'de');
    await app.exec('setLanguage("en"); return 1');
    assert.strictEqual(await dialogArgs(), 'en');
    await app.exec('setLanguage("de"); return 1');

    // From the JSON Lines file back to JSON: serialised with the source's three spaces.
    const back = path.join(f.dir, 'back.json');
    await saveAs(app, back);
    assert.strictEqual(fs.readFileSync(back, 'utf8'),
      '{\n   "b": [\n      1,\n      100000,\n      1e+21,\n      1e-7\n   ],\n   "a": "äß😀A"\n}');

    // A changed document (the seam editing marks) is serialised even in its own format.
    await app.exec('state.isModified = true; updateTitle(); return 1');
    assert.strictEqual(await app.exec('return document.title'), '● back.json - Lumora/Editor');
    const edited = path.join(f.dir, 'edited.txt');
    await saveAs(app, edited);
    assert.strictEqual(fs.readFileSync(edited, 'utf8'), fs.readFileSync(back, 'utf8'));
    assert.deepStrictEqual((await shown(app)).title, 'edited.txt - Lumora/Editor');
    assert.deepStrictEqual(stagingLeft(f.dir), []);
    assert.strictEqual(fs.readFileSync(f['src.json'], 'utf8'), source, 'the source is untouched');
  } finally {
    await app.quit();
  }
});

test('concatenated texts and CR LF line ends come back as they were', async () => {
  const home = makeHome();
  const concat = '{\n  "a": 1\n}\n{\n  "b": [\n    2\n  ]\n}\n';
  const crlf = '[\r\n\t{"a": 1},\r\n\t{"b": [2]}\r\n]';
  const f = files(home, { 'concat.json': concat, 'crlf.json': crlf });
  grantFiles(home, [f['concat.json'], f['crlf.json']]);
  const app = await startApp({ home });
  try {
    assert.strictEqual(await load(app, f['concat.json']), true);
    const cases = [
      ['concat.jsonl', '{"a":1}\n{"b":[2]}\n'],
      ['concat-again.json', concat], // each text with the detected indent, LF between, final LF
    ];
    for (const [name, expected] of cases) {
      await saveAs(app, path.join(f.dir, name));
      assert.strictEqual(fs.readFileSync(path.join(f.dir, name), 'utf8'), expected, name);
    }

    assert.strictEqual(await load(app, f['crlf.json']), true);
    const crlfCases = [
      ['crlf-copy.json', crlf],
      ['crlf.ndjson', '{"a":1}\r\n{"b":[2]}\r\n'],
      ['crlf-back.json', '[\r\n\t{\r\n\t\t"a": 1\r\n\t},\r\n\t{\r\n\t\t"b": [\r\n\t\t\t2\r\n\t\t]\r\n\t}\r\n]'],
    ];
    for (const [name, expected] of crlfCases) {
      await saveAs(app, path.join(f.dir, name));
      assert.strictEqual(fs.readFileSync(path.join(f.dir, name), 'utf8'), expected, name);
    }
    assert.deepStrictEqual(stagingLeft(f.dir), []);
  } finally {
    await app.quit();
  }
});

test('a source file that began with a byte-order mark keeps it when saved', async () => {
  const home = makeHome();
  const BOM = Buffer.from([0xef, 0xbb, 0xbf]);
  const text = '{\n  "a": 1\n}';
  const f = files(home, { 'bom.json': Buffer.concat([BOM, Buffer.from(text)]), 'plain.json': text });
  // Over 50 MiB a file arrives as bytes, not as text: the mark must be seen there too.
  const large = path.join(f.dir, 'large.json');
  writeSized(large, 50 * 1024 * 1024 + 1, Buffer.concat([BOM, Buffer.from('[1')]), ']');
  grantFiles(home, [f['bom.json'], f['plain.json'], large]);
  const app = await startApp({ home });
  try {
    assert.strictEqual(await load(app, f['bom.json']), true);
    await saveAs(app, path.join(f.dir, 'bom.jsonl'));
    assert.ok(fs.readFileSync(path.join(f.dir, 'bom.jsonl')).equals(Buffer.from('\ufeff{"a":1}\n')), 'serialised as JSON Lines');
    // Edited and saved over itself: serialised, the mark first.
    await app.exec('state.isModified = true; updateTitle(); return 1');
    await saveAs(app, f['bom.json']);
    assert.ok(fs.readFileSync(f['bom.json']).equals(Buffer.concat([BOM, Buffer.from(text)])));

    assert.strictEqual(await load(app, f['plain.json']), true);
    await app.exec('state.isModified = true; updateTitle(); return 1');
    await saveAs(app, path.join(f.dir, 'plain-again.json'));
    assert.strictEqual(fs.readFileSync(path.join(f.dir, 'plain-again.json'), 'utf8'), text, 'no mark where there was none');

    assert.strictEqual(await load(app, large), true);
    assert.strictEqual(await app.exec('return ui.lastReadRoute'), 'B');
    await idle(app);
    await saveAs(app, path.join(f.dir, 'large.jsonl'));
    assert.ok(fs.readFileSync(path.join(f.dir, 'large.jsonl')).equals(Buffer.from('\ufeff1\n')));
  } finally {
    await app.quit();
  }
});

test('a cancelled dialog changes nothing; the own path is kept, links to it are refused', async () => {
  const home = makeHome();
  const source = '[\n    {"id": 1}\n]';
  const f = files(home, { 'own.json': source });
  const hard = path.join(f.dir, 'hard.json');
  const soft = path.join(f.dir, 'soft.json');
  fs.linkSync(f['own.json'], hard);
  fs.symlinkSync(f['own.json'], soft);
  grantFiles(home, [f['own.json']]);
  const app = await startApp({ home });
  try {
    assert.strictEqual(await load(app, f['own.json']), true);
    const before = await shown(app);

    await click(app, '#btnSave');
    assert.ok(await cancelDialog(SAVE_TITLE), 'the save dialog appeared and was cancelled');
    await idle(app);
    assert.deepStrictEqual(await shown(app), before);
    assert.deepStrictEqual(fs.readdirSync(f.dir).sort(), ['hard.json', 'own.json', 'soft.json']);

    for (const link of [hard, soft]) {
      await saveAs(app, link);
      assert.deepStrictEqual(await shown(app), { ...before, note: `Fehler beim Speichern: ${PROTECTION}` }, link);
      assert.strictEqual(fs.readFileSync(f['own.json'], 'utf8'), source);
      assert.strictEqual(fs.lstatSync(soft).isSymbolicLink(), true);
      assert.strictEqual(fs.statSync(hard).ino, fs.statSync(f['own.json']).ino);
    }

    // Saving over its own file: nothing to copy, the file stays the same file.
    const inode = fs.statSync(f['own.json']).ino;
    await saveAs(app, f['own.json']);
    assert.deepStrictEqual(await shown(app), { ...before, note: 'Gespeichert: own.json' });
    assert.strictEqual(fs.statSync(f['own.json']).ino, inode);
    assert.strictEqual(fs.readFileSync(f['own.json'], 'utf8'), source);
  } finally {
    await app.quit();
  }
});

test('a failed save leaves target and document as they were; without the host it is a download', async () => {
  const home = makeHome();
  const f = files(home, { 'doc.json': '{"a": [1, 2]}', 'target.jsonl': 'old\n' });
  grantFiles(home, [f['doc.json']]);
  const app = await startApp({ home });
  try {
    assert.strictEqual(await load(app, f['doc.json']), true);
    await app.exec(`const invoke = lumoraBridge.invoke;
      window.__sent = [];
      lumoraBridge.invoke = (command, args) => {
        if (/^(choose_save|validate|copy|save_file|get_file_size)/.test(command)) window.__sent.push(command);
        return command === 'save_file_chunk' ? Promise.reject('Schreibfehler: Datenträger voll') : invoke(command, args);
      };
      return 1`);
    const before = await shown(app);
    await saveAs(app, f['target.jsonl']);
    assert.deepStrictEqual(await app.exec('return window.__sent'),
      ['choose_save_path', 'validate_export_path', 'save_file_start', 'save_file_chunk', 'save_file_cancel']);
    assert.deepStrictEqual(await shown(app), { ...before, note: 'Fehler beim Speichern: Schreibfehler: Datenträger voll' });
    assert.strictEqual(fs.readFileSync(f['target.jsonl'], 'utf8'), 'old\n');
    assert.deepStrictEqual(stagingLeft(f.dir), []);

    // A name the host does not write is refused after the dialog, with its reason.
    await saveAs(app, path.join(f.dir, 'notes.md'));
    assert.strictEqual((await shown(app)).note, 'Fehler beim Speichern: Nur JSON/TXT-Dateien können geschrieben werden');
    assert.strictEqual(fs.existsSync(path.join(f.dir, 'notes.md')), false);

    // Without the host the text is offered as a download under the document's name.
    const offered = await app.run(`lumoraBridge.available = false;
      state.isModified = true;
      let blob = null;
      let name = null;
      const create = URL.createObjectURL;
      URL.createObjectURL = (b) => { blob = b; return create.call(URL, b); };
      HTMLAnchorElement.prototype.click = function () { name = this.download; };
      await saveFile();
      return { name, type: blob && blob.type, text: blob && await blob.text(), modified: state.isModified, title: document.title };`);
    assert.deepStrictEqual(offered, {
      name: 'doc.json', type: 'application/json', text: '{\n  "a": [\n    1,\n    2\n  ]\n}', modified: false,
      title: 'doc.json - Lumora/Editor',
    });
  } finally {
    await app.quit();
  }
});

test('a character outside the basic plane at the 10 MiB chunk edge arrives whole', async () => {
  const home = makeHome();
  // JSON Lines text: the quotation mark, then x up to the edge, the emoji across it.
  const chunk = 10485760;
  const inner = 'x'.repeat(chunk - 2) + '😀' + 'tail';
  const f = files(home, { 'big.json': JSON.stringify([inner]) });
  grantFiles(home, [f['big.json']]);
  const app = await startApp({ home });
  try {
    assert.strictEqual(await load(app, f['big.json']), true);
    const target = path.join(f.dir, 'big.jsonl');
    await saveAs(app, target);
    const written = fs.readFileSync(target);
    assert.ok(written.equals(Buffer.from(JSON.stringify(inner) + '\n')), 'the emoji is intact');
    assert.strictEqual((await shown(app)).note, 'Gespeichert: big.jsonl');
  } finally {
    await app.quit();
  }
});

// The page's open question (chooseDialog) as the user reads it, or null.
const question = (app) => app.exec(`const d = document.querySelector('.choose-dialog');
  return d && { title: d.querySelector('h2').textContent, text: d.querySelector('p').textContent,
    buttons: [...d.querySelectorAll('.dialog-buttons button')].map((b) => b.dataset.choice + ':' + b.textContent) }`);

// Accepts the GTK dialog titled `title` as it opened, after typing `keys` (xdotool key names
// or { type: text }), pressing Return again while it stays (a replace question).
async function acceptDialogAsOpened(title, keys = []) {
  const { execFileSync } = require('node:child_process');
  const win = await waitForWindow(title);
  if (!win) throw new Error(`${title}: no dialog`);
  execFileSync('xdotool', ['windowfocus', '--sync', win]);
  await sleep(300);
  for (const k of keys) {
    if (typeof k === 'string') execFileSync('xdotool', ['key', '--clearmodifiers', k]);
    else execFileSync('xdotool', ['type', '--delay', '5', k.type]);
  }
  await sleep(300);
  execFileSync('xdotool', ['key', 'Return']);
  for (let i = 0; i < 40 && findWindow(title); i++) {
    await sleep(250);
    if (findWindow(title)) execFileSync('xdotool', ['key', 'Return']);
  }
  if (findWindow(title)) throw new Error(`${title}: still open`);
}

test('the dialogs open in the document\'s folder, not the working folder', async () => {
  const home = makeHome();
  const f = files(home, { 'doc.json': '{"a": 1}', 'next.json': '[2]' });
  const elsewhere = path.join(home, 'started-here');
  fs.mkdirSync(elsewhere);
  grantFiles(home, [f['doc.json']]);
  const app = await startApp({ home, cwd: elsewhere });
  try {
    assert.strictEqual(await load(app, f['doc.json']), true);
    await idle(app);
    await app.exec('setValueAtPath("root.a", 2); return 1');
    // Ctrl+S and Enter: the name as offered, in the document's folder; the replace question is answered.
    await press(app, 'Control', 's');
    await acceptDialogAsOpened(SAVE_TITLE);
    await idle(app);
    assert.deepStrictEqual(JSON.parse(fs.readFileSync(f['doc.json'], 'utf8')), { a: 2 });
    assert.deepStrictEqual(fs.readdirSync(elsewhere), []);
    let now = await shown(app);
    assert.deepStrictEqual([now.path, now.modified], [f['doc.json'], false]);

    // Only a new name typed: it lands beside the document, which now stands for it.
    await app.exec('setValueAtPath("root.a", 3); return 1');
    await press(app, 'Control', 's');
    await acceptDialogAsOpened(SAVE_TITLE, ['ctrl+a', { type: 'copy.json' }]);
    await idle(app);
    assert.deepStrictEqual(JSON.parse(fs.readFileSync(path.join(f.dir, 'copy.json'), 'utf8')), { a: 3 });
    assert.deepStrictEqual(fs.readdirSync(elsewhere), []);
    now = await shown(app);
    assert.strictEqual(now.path, path.join(f.dir, 'copy.json'));

    // The open dialog starts there too: a bare name opens the file beside the document.
    await press(app, 'Control', 'o');
    await acceptDialogAsOpened('Datei öffnen', ['ctrl+l', { type: 'next.json' }]);
    await app.waitFor('return state.fileName === "next.json" && !ui.documentBusy', 15000);
    assert.strictEqual(await app.exec('return state.currentFilePath'), f['next.json']);
  } finally {
    await app.quit();
  }
});

test('a save onto a file another program rewrote asks first; cancel keeps that program\'s content', async () => {
  const home = makeHome();
  const f = files(home, { 'doc.json': '{"a": 1}' });
  grantFiles(home, [f['doc.json']]);
  const app = await startApp({ home });
  // Ctrl+S onto the document's own file (the dialog as it opened), until the question shows.
  const saveOntoItself = async () => {
    await press(app, 'Control', 's');
    await acceptDialogAsOpened(SAVE_TITLE);
    await app.waitFor('return !!document.querySelector(".choose-dialog")', 20000);
    return question(app);
  };
  const staging = () => fs.readdirSync(f.dir).filter((n) => n.startsWith('.tmp'));
  try {
    assert.strictEqual(await load(app, f['doc.json']), true);
    await idle(app);
    await app.exec('setValueAtPath("root.a", 2); return 1');
    const theirs = '{"written": "by another program"}\n';
    fs.writeFileSync(f['doc.json'], theirs);

    assert.deepStrictEqual(await saveOntoItself(), {
      title: 'Datei wurde geändert',
      text: '„doc.json“ wurde seit dem Laden von einem anderen Programm geändert. Überschreiben verwirft dessen Änderungen.',
      buttons: ['cancel:Abbrechen', 'elsewhere:Anderswo speichern…', 'overwrite:Überschreiben'],
    });
    await click(app, '.choose-dialog button[data-choice="cancel"]');
    await idle(app);
    assert.strictEqual(fs.readFileSync(f['doc.json'], 'utf8'), theirs);
    assert.deepStrictEqual(staging(), []);
    let now = await shown(app);
    assert.deepStrictEqual([now.path, now.modified], [f['doc.json'], true]);
    assert.ok(!now.note.includes('Gespeichert'), now.note);

    // Save elsewhere: the dialog again; their file stays, the document moves to the new one.
    await saveOntoItself();
    await click(app, '.choose-dialog button[data-choice="elsewhere"]');
    await acceptDialogAsOpened(SAVE_TITLE, ['ctrl+a', { type: 'mine.json' }]);
    await idle(app);
    assert.strictEqual(fs.readFileSync(f['doc.json'], 'utf8'), theirs);
    assert.deepStrictEqual(JSON.parse(fs.readFileSync(path.join(f.dir, 'mine.json'), 'utf8')), { a: 2 });
    now = await shown(app);
    assert.deepStrictEqual([now.path, now.modified], [path.join(f.dir, 'mine.json'), false]);

    // Overwrite, when the user says so.
    await app.exec('setValueAtPath("root.a", 3); return 1');
    fs.writeFileSync(path.join(f.dir, 'mine.json'), theirs);
    await saveOntoItself();
    await click(app, '.choose-dialog button[data-choice="overwrite"]');
    await idle(app);
    assert.deepStrictEqual(JSON.parse(fs.readFileSync(path.join(f.dir, 'mine.json'), 'utf8')), { a: 3 });
    assert.deepStrictEqual(staging(), []);
    // Unchanged by anyone since: saved without a question.
    await app.exec('setValueAtPath("root.a", 4); return 1');
    await press(app, 'Control', 's');
    await acceptDialogAsOpened(SAVE_TITLE);
    await idle(app);
    assert.deepStrictEqual(JSON.parse(fs.readFileSync(path.join(f.dir, 'mine.json'), 'utf8')), { a: 4 });
    assert.strictEqual(await app.exec('return !!document.querySelector(".choose-dialog")'), false);
  } finally {
    await app.quit();
  }
});

test('a file another program rewrites while open: unmodified, it is offered to reload; modified, the user is told', async () => {
  const { app, file } = await startWithDocument('{"a": 1}');
  const f = { 'doc.json': file };
  try {
    // The page asked for this list after the load; asking again here only waits until the host watches.
    assert.deepStrictEqual(await app.invoke('shell:watch_files', { paths: [f['doc.json']] }), { ok: true, value: null });
    const loadedId = await app.exec('return state.sourceFileId');
    fs.writeFileSync(f['doc.json'], '{"b": 2, "written": "elsewhere"}');
    await app.waitFor('return !!document.querySelector(".choose-dialog")', 10000);
    assert.deepStrictEqual(await question(app), {
      title: 'Datei wurde geändert',
      text: '„doc.json“ wurde von einem anderen Programm geändert. Neu laden?',
      buttons: ['cancel:Behalten', 'reload:Neu laden'],
    });
    await click(app, '.choose-dialog button[data-choice="reload"]');
    await app.waitFor('return state.jsonData && state.jsonData.b === 2 && !ui.documentBusy', 10000);
    const after = await app.exec('return { tabs: documents.length, modified: state.isModified, id: state.sourceFileId, path: state.currentFilePath }');
    assert.deepStrictEqual([after.tabs, after.modified, after.path], [1, false, f['doc.json']]);
    assert.notStrictEqual(after.id, loadedId);

    // Modified meanwhile: only a notice, the document stays as the user made it.
    await app.exec('setValueAtPath("root.b", 3); return 1');
    fs.writeFileSync(f['doc.json'], '{"c": 3}');
    await app.waitFor(`return [...document.querySelectorAll('.notification')].some((n) =>
      n.textContent === '„doc.json“ wurde von einem anderen Programm geändert.')`, 10000);
    assert.deepStrictEqual(await app.exec('return [state.jsonData.b, state.isModified, !!document.querySelector(".choose-dialog")]'),
      [3, true, false]);
  } finally {
    await app.quit();
  }
});

// A chain of `depth` objects {"a": …} around 1, written compact.
const chainText = (depth) => '{"a":'.repeat(depth) + '1' + '}'.repeat(depth);

test('a document deeper than JSON.stringify can go and a large one of CJK text and emoji are saved exactly', async () => {
  const home = makeHome();
  const depth = 60000;
  const deep = '{"x":1,"deep":' + chainText(depth) + '}';
  // About 24 MB of records in CJK, Hangul, Greek and emoji, two-space indent, CR LF line ends:
  // three 10 MiB chunks, whose edges fall inside multi-byte text.
  const words = ['東京都の天気', '한국어 텍스트', 'Ωμέγα', '😀🎉👍', 'ＡＢＣ', 'plain'];
  const records = Array.from({ length: 60000 }, (_, i) => ({ id: i, name: words[i % 6] + words[(i * 7) % 6], tags: [words[i % 5], '🎌'.repeat(i % 4)] }));
  const cjk = JSON.stringify(records, null, 2).replaceAll('\n', '\r\n');
  const f = files(home, { 'deep.json': deep, 'cjk.json': cjk });
  grantFiles(home, [f['deep.json'], f['cjk.json']]);
  const app = await startApp({ home });
  try {
    assert.strictEqual(await load(app, f['deep.json']), true);
    await app.exec('setValueAtPath("root.x", 2); return 1');
    const cases = [
      ['deep-out.json', '{"x":2,"deep":' + chainText(depth) + '}'],
      ['deep-out.jsonl', '{"x":2,"deep":' + chainText(depth) + '}\n'],
    ];
    for (const [name, expected] of cases) {
      await saveAs(app, path.join(f.dir, name));
      assert.strictEqual((await shown(app)).note, `Gespeichert: ${name}`);
      assert.ok(fs.readFileSync(path.join(f.dir, name), 'utf8') === expected, name);
    }

    assert.strictEqual(await load(app, f['cjk.json']), true);
    await app.exec('setValueAtPath("root[30000].name", "編集済み ✏️"); return 1');
    records[30000].name = '編集済み ✏️';
    const target = path.join(f.dir, 'cjk-out.json');
    await saveAs(app, target);
    assert.strictEqual((await shown(app)).note, 'Gespeichert: cjk-out.json');
    const expected = Buffer.from(JSON.stringify(records, null, 2).replaceAll('\n', '\r\n'));
    assert.ok(fs.readFileSync(target).equals(expected), 'every byte as JSON.stringify writes it, with CR LF');
    assert.deepStrictEqual(stagingLeft(f.dir), []);

    // Escape while the chunks go out ends the save: the staged file goes, the target stays.
    // The chunks are held until Escape has been pressed, so the save is surely still running.
    await app.exec(`const invoke = lumoraBridge.invoke;
      window.__sent = [];
      const held = new Promise((r) => { window.__releaseChunks = r; });
      lumoraBridge.invoke = (command, args) => {
        if (/^save_file/.test(command)) window.__sent.push(command);
        if (command === 'save_file_chunk') return held.then(() => invoke(command, args));
        return invoke(command, args);
      };
      return 1`);
    await app.exec('setValueAtPath("root[1].id", 7); return 1');
    await click(app, '#btnSave');
    await answerSaveDialog(target);
    await app.waitFor(`return window.__sent.includes('save_file_chunk')`, 30000);
    await press(app, 'Escape');
    await app.exec('window.__releaseChunks(); return 1');
    await idle(app);
    assert.deepStrictEqual(await app.exec(`return [window.__sent.at(-1), window.__sent.includes('save_file_finish'), state.isModified,
      [...document.querySelectorAll('.notification')].map((n) => n.textContent).join('|')]`),
    ['save_file_cancel', false, true, 'Speichern abgebrochen']);
    assert.ok(fs.readFileSync(target).equals(expected), 'the target is unchanged');
    assert.deepStrictEqual(stagingLeft(f.dir), []);
  } finally {
    await app.quit();
  }
});
