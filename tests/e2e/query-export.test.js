// JSONPath queries and exports in the real app: a query fills the match list the tree marks
// and the search controls step through; every export format goes through the real GTK save
// dialog and is read back from disk; an export onto the open document's file is refused and
// leaves it as it was; the JSONPath result lands in the download folder under a free name.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const { execFileSync } = require('node:child_process');
const path = require('node:path');
const { startApp, makeHome } = require('./harness');
const { grantFiles, press, click, typeText, cancelDialog, answerSaveDialog } = require('./ui-helpers');

const PROTECTION = 'Bitte einen anderen Dateinamen wählen. Die Quelldatei bleibt unverändert. / Choose a different filename; the source is protected.';
const BIG = '12345678901234567890'; // no double holds it: it must travel as its token

// A key with a quote, a comma and a line break, a value with a line break and quotes, an
// exact number, an empty array and an empty object.
const DOC = `{
  "users": [
    { "id": 1, "name": "Ada", "note": "Zeile 1\\n\\"zwei\\"", "big": ${BIG} },
    { "id": 2, "name": "Bo, B", "tags": [] },
    { "id": 3, "team": { "id": 30, "name": "core" } }
  ],
  "we\\"ird,key\\nx": true,
  "empty": {},
  "nothing": null
}
`;

// RFC 4180: fields separated by commas, records by CRLF or LF; a quoted field may hold
// commas, line breaks and doubled quotes.
function parseCsv(text) {
  const records = [];
  let record = [];
  let field = '';
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') { field += '"'; i++; } else if (c === '"') quoted = false;
      else field += c;
    } else if (c === '"') quoted = true;
    else if (c === ',') { record.push(field); field = ''; }
    else if (c === '\n' || (c === '\r' && text[i + 1] === '\n')) {
      if (c === '\r') i++;
      record.push(field);
      records.push(record);
      record = [];
      field = '';
    } else field += c;
  }
  record.push(field);
  records.push(record);
  return records;
}

function fixture(home, name, text) {
  const dir = path.join(home, 'files');
  fs.mkdirSync(dir, { recursive: true });
  const file = path.join(dir, name);
  fs.writeFileSync(file, text);
  return file;
}

const load = (app, file) => app.run('return await loadFileFromPath(args[0])', file);
const idle = (app) => app.waitFor('return !ui.documentBusy', 60000);
const note = (app) => app.exec("return [...document.querySelectorAll('.notification')].map((n) => n.textContent).join('|')");
const waitNote = (app, text) => app.waitFor(`return [...document.querySelectorAll('.notification')].some((n) => n.textContent === ${JSON.stringify(text)})`, 60000);

async function startWith(doc, name = 'doc.json') {
  const home = makeHome();
  const file = fixture(home, name, doc);
  grantFiles(home, [file]);
  const app = await startApp({ home });
  assert.strictEqual(await load(app, file), true);
  return { app, home, file, dir: path.dirname(file) };
}

// Opens the export menu and clicks one of its items; the save dialog follows.
async function exportFromMenu(app, item) {
  await click(app, '#btnExportCSV');
  await app.waitFor("return document.getElementById('csvDropdown').classList.contains('show')");
  await click(app, `#${item}`);
}

async function exportTo(app, item, target) {
  await exportFromMenu(app, item);
  await answerSaveDialog(target);
  await idle(app);
}

// The question a failed export asks ({ title, text }), answered with `choice` ('download' or
// 'cancel').
async function answerFailure(app, choice) {
  await app.waitFor("return document.querySelector('.choose-dialog') !== null", 60000);
  const asked = await app.exec(`const d = document.querySelector('.choose-dialog');
    return { title: d.querySelector('h2').textContent, text: d.querySelector('.choose-dialog-text').textContent }`);
  await click(app, `.choose-dialog [data-choice="${choice}"]`);
  await app.waitFor("return document.querySelector('.choose-dialog') === null");
  return asked;
}

async function query(app, text) {
  // The label is emptied first, so the wait below sees this query's answer.
  await app.exec(`document.getElementById('jsonpathResultCount').textContent = '';
    const f = document.getElementById('jsonpathInput'); f.value = ''; f.focus(); return 1`);
  await typeText(app, text);
  await press(app, 'Enter');
  await app.waitFor("return /Treffer|match|Fehler|Error/.test(document.getElementById('jsonpathResultCount').textContent)");
  return app.exec("return document.getElementById('jsonpathResultCount').textContent");
}

test('a query fills the match list: marked rows, the first current, stepping, no results keep it', async (t) => {
  const { app, home, file } = await startWith(DOC);
  try {
    await press(app, 'Control', 'j');
    assert.deepStrictEqual(await app.exec(`const bar = document.getElementById('jsonpathBar');
      return [bar.classList.contains('visible'), document.activeElement.id, document.getElementById('jsonpathInput').placeholder]`),
    [true, 'jsonpathInput', 'JSONPath, z.B. $.users[*].name oder ..id']);

    assert.strictEqual(await query(app, '$..id'), '4 Treffer');
    assert.strictEqual(await note(app), 'JSONPath: 4 Treffer');
    const ids = ['root.users[0].id', 'root.users[1].id', 'root.users[2].id', 'root.users[2].team.id'];
    assert.deepStrictEqual(await app.exec('return [state.searchMatches, state.currentMatchIndex, state.jsonPathText]'),
      [ids, 0, '$..id']);
    // Every result's branch is open and its row marked; the first is the current one.
    const marks = () => app.exec(`return [...document.querySelectorAll('.virtual-item.search-match')]
      .map((r) => r.dataset.path + (r.classList.contains('current-match') ? '*' : ''))`);
    assert.deepStrictEqual(await marks(), [ids[0] + '*', ids[1], ids[2], ids[3]]);

    // The search controls step through the same list.
    if (await app.exec("return typeof nextMatch === 'function'")) {
      await app.exec('nextMatch(); nextMatch(); return 1');
      assert.strictEqual(await app.exec('return state.currentMatchIndex'), 2);
      assert.deepStrictEqual(await marks(), [ids[0], ids[1], ids[2] + '*', ids[3]]);
      await app.exec('nextMatch(); nextMatch(); return 1'); // wraps around
      assert.strictEqual(await app.exec('return state.currentMatchIndex'), 0);
    } else {
      t.diagnostic('the search controls are not on this branch: stepping is checked once they are');
    }

    // Nothing found: the label says so, the previous matches stay marked.
    assert.strictEqual(await query(app, '$.users[9]'), '0 Treffer');
    assert.strictEqual(await note(app), 'JSONPath: Keine Treffer');
    assert.strictEqual((await app.exec('return state.searchMatches')).length, 4);
    assert.strictEqual((await marks()).length, 4);

    // Syntax the query language does not have is refused with the part, never answered as if
    // the data had nothing; the previous matches stay.
    for (const [text, part] of [['$.users[0:3]', '[0:3]'], ['$.users[0,2]', '[0,2]'], ['$.users[-1]', '[-1]'],
      ["$['users']", "['users']"], ['$.users[?(@.id>1)]', '[?(@.id>1)]'], ['users[2].team[0', '[0']]) {
      assert.strictEqual(await query(app, text), 'Fehler', text);
      assert.strictEqual(await note(app), 'JSONPath: Syntax nicht unterstützt: ' + part, text);
      assert.strictEqual((await app.exec('return state.searchMatches')).length, 4, text);
    }

    // $ alone: the root; a query without $ runs.
    assert.strictEqual(await query(app, '$'), '1 Treffer');
    assert.strictEqual(await query(app, 'users[2].team'), '1 Treffer');
    assert.deepStrictEqual(await app.exec('return state.searchMatches'), ['root.users[2].team']);

    // Escape in the field hides the bar; Ctrl+J brings it back with the session's text.
    await press(app, 'Escape');
    assert.strictEqual(await app.exec("return document.getElementById('jsonpathBar').classList.contains('visible')"), false);
    await press(app, 'Control', 'j');
    assert.strictEqual(await app.exec("return document.getElementById('jsonpathInput').value"), 'users[2].team');

    // A new document brings its own, empty field (the open tab is closed first: opening an
    // open path only switches to its tab).
    await app.run('await closeDocument(activeDocumentId); return 1');
    assert.strictEqual(await load(app, file), true);
    assert.deepStrictEqual(await app.exec("return [document.getElementById('jsonpathInput').value, state.jsonPathText, document.getElementById('jsonpathResultCount').textContent]"),
      ['', '', '']);
    assert.ok(home);
  } finally {
    await app.quit();
  }
});

test('a result list cut at its limit says how many there were; refusals in English too', async () => {
  const records = Array.from({ length: 25000 }, (_, i) => ({ id: i, tags: ['a', 'b'] }));
  const { app } = await startWith(JSON.stringify(records), 'many.json');
  try {
    await press(app, 'Control', 'j');
    assert.strictEqual(await query(app, '$[*].id'), '10000 von 25000 Treffern');
    assert.strictEqual(await note(app), 'JSONPath: 10000 von 25000 Treffern');
    assert.deepStrictEqual(await app.exec('return [state.searchMatches.length, state.searchMatches[9999]]'), [10000, 'root[9999].id']);
    assert.strictEqual(await query(app, '$..tags.*'), '10000 von 50000 Treffern');
    await app.exec("setLanguage('en'); return 1");
    assert.strictEqual(await query(app, '$[*]'), '10000 of 25000 matches');
    assert.strictEqual(await query(app, '$[7].tags[1]'), '1 match');
    assert.strictEqual(await query(app, '$[0:3]'), 'Error');
    assert.strictEqual(await note(app), 'JSONPath: unsupported syntax: [0:3]');
  } finally {
    await app.quit();
  }
});

test('every export format through the real save dialog, read back from disk', async () => {
  const { app, dir } = await startWith(DOC);
  try {
    // Whole document as CSV: the header, one row per scalar, quotes doubled, line breaks
    // inside their field, the exact number as its token, nothing for empty containers.
    const csv = path.join(dir, 'out.csv');
    await exportTo(app, 'csvExportFull', csv);
    assert.strictEqual(await note(app), `CSV exportiert: 11 Zeilen nach: ${csv}`);
    const text = fs.readFileSync(csv, 'utf8');
    assert.ok(!text.endsWith('\n') && !text.startsWith('\ufeff'));
    assert.deepStrictEqual(parseCsv(text), [
      ['Path', 'Value', 'Type'],
      ['users[0].id', '1', 'number'],
      ['users[0].name', 'Ada', 'string'],
      ['users[0].note', 'Zeile 1\n"zwei"', 'string'],
      ['users[0].big', BIG, 'number'],
      ['users[1].id', '2', 'number'],
      ['users[1].name', 'Bo, B', 'string'],
      ['users[2].id', '3', 'number'],
      ['users[2].team.id', '30', 'number'],
      ['users[2].team.name', 'core', 'string'],
      ['we"ird,key\nx', 'true', 'boolean'],
      ['nothing', 'null', 'null'],
    ]);

    // The selected node: the menu names it, the file holds only its rows.
    await app.exec("toggle('root.users'); selectRow(findVisibleRowIndex('root.users[2]')); return 1");
    await click(app, '#btnExportCSV');
    assert.deepStrictEqual(await app.exec(`return ['csvSelectedItem', 'jsonSelectedItem', 'jsonlSelectedItem']
      .map((id) => [document.getElementById(id).textContent, document.getElementById(id).classList.contains('disabled')])`),
    [['"2" als CSV exportieren', false], ['"2" als JSON exportieren', false], ['"2" als JSONL exportieren', false]]);
    await click(app, '#csvSelectedItem');
    const part = path.join(dir, 'part.csv');
    await answerSaveDialog(part);
    await idle(app);
    assert.deepStrictEqual(parseCsv(fs.readFileSync(part, 'utf8')),
      [['Path', 'Value', 'Type'], ['id', '3', 'number'], ['team.id', '30', 'number'], ['team.name', 'core', 'string']]);

    // JSON with two spaces, the exact number as its token.
    const json = path.join(dir, 'out.json');
    await exportTo(app, 'jsonExportFull', json);
    assert.strictEqual(await note(app), 'JSON exportiert');
    const written = fs.readFileSync(json, 'utf8');
    assert.ok(written.includes(`"big": ${BIG}`), 'exact number kept');
    assert.ok(written.startsWith('{\n  "users": [\n    {\n      "id": 1,') && !written.endsWith('\n'));

    const one = path.join(dir, 'selected.json');
    await exportTo(app, 'jsonSelectedItem', one);
    assert.deepStrictEqual(JSON.parse(fs.readFileSync(one, 'utf8')), { id: 3, team: { id: 30, name: 'core' } });

    // JSON Lines: a root object is one line; an array one line per element.
    const lines = path.join(dir, 'out.jsonl');
    await exportTo(app, 'jsonlExportFull', lines);
    assert.strictEqual(await note(app), 'JSONL exportiert');
    const l = fs.readFileSync(lines, 'utf8');
    assert.ok(l.endsWith('}\n') && l.split('\n').length === 2 && l.includes(`"big":${BIG}`), l);
    await app.exec("selectRow(findVisibleRowIndex('root.users')); return 1");
    const userLines = path.join(dir, 'users.jsonl');
    await exportTo(app, 'jsonlSelectedItem', userLines);
    assert.deepStrictEqual(fs.readFileSync(userLines, 'utf8').split('\n').map((s) => (s ? JSON.parse(s).id : s)), [1, 2, 3, '']);

    // The search results: one record per match with its row, path and value.
    await app.exec("document.getElementById('jsonpathInput').value = state.jsonPathText = '$..name'; return 1");
    await app.run('await executeJsonPath()');
    await click(app, '#btnExportFiltered');
    const results = path.join(dir, 'results.json');
    await answerSaveDialog(results);
    await idle(app);
    assert.strictEqual(await note(app), `3 Suchergebnisse exportiert nach: ${results}`);
    const records = JSON.parse(fs.readFileSync(results, 'utf8'));
    assert.deepStrictEqual(records.map((r) => [r.pfad, r.wert]),
      [['root.users[0].name', 'Ada'], ['root.users[1].name', 'Bo, B'], ['root.users[2].team.name', 'core']]);
    const rowsOf = await app.exec('return state.searchMatches.map((p) => findVisibleRowIndex(p) + 1)');
    assert.deepStrictEqual(records.map((r) => r.zeile), rowsOf);

    // A cancelled dialog writes and reports nothing.
    await app.exec("showNotification('vorher'); return 1");
    await exportFromMenu(app, 'jsonExportFull');
    assert.ok(await cancelDialog('Speichern unter'));
    await idle(app);
    assert.strictEqual(await note(app), 'vorher');

    // A text over 1 MiB goes in several chunks; a character outside the basic plane right
    // at the first cut arrives whole.
    const big = path.join(dir, 'big.json');
    const bigText = 'a'.repeat(1048575) + '😀' + 'b'.repeat(1048576) + 'z';
    const wrote = app.run('return await writeExport(args[0], "big.json", "json")', bigText);
    await answerSaveDialog(big);
    assert.strictEqual(await wrote, true);
    assert.strictEqual(fs.readFileSync(big, 'utf8'), bigText);
    assert.deepStrictEqual(fs.readdirSync(dir).filter((n) => n.startsWith('.')), [], 'no staging file left');
  } finally {
    await app.quit();
  }
});

test('an export onto the file of the open document is refused and leaves it unchanged', async () => {
  const { app, home, file } = await startWith(DOC);
  try {
    await exportTo(app, 'jsonExportFull', file);
    assert.strictEqual(await note(app), `JSON-Export fehlgeschlagen: ${PROTECTION}`);
    assert.strictEqual(fs.readFileSync(file, 'utf8'), DOC);

    // Also under another name (a symbolic link to it).
    const link = path.join(path.dirname(file), 'link.json');
    fs.symlinkSync(file, link);
    await exportTo(app, 'jsonlExportFull', link);
    assert.strictEqual(await note(app), `JSONL-Export fehlgeschlagen: ${PROTECTION}`);

    // The CSV export is checked as well; the download folder is then offered instead.
    await exportFromMenu(app, 'csvExportFull');
    await answerSaveDialog(file);
    assert.ok((await answerFailure(app, 'download')).text.startsWith(PROTECTION));
    assert.strictEqual(fs.readFileSync(file, 'utf8'), DOC);
    const downloaded = path.join(home, 'Downloads', 'export.csv');
    await waitNote(app, `Download gespeichert: ${downloaded}`);
    assert.strictEqual(parseCsv(fs.readFileSync(downloaded, 'utf8')).length, 12);
  } finally {
    await app.quit();
  }
});

test('the JSONPath result lands in the download folder under a free name', async () => {
  const { app, home } = await startWith(DOC);
  try {
    const folder = path.join(home, 'Downloads');
    fs.mkdirSync(folder, { recursive: true });
    fs.writeFileSync(path.join(folder, 'jsonpath-result.json'), 'alt');
    await press(app, 'Control', 'j');
    await typeText(app, '$.users[*].id');
    await click(app, '#btnJsonPathExport');
    const first = path.join(folder, 'jsonpath-result (1).json');
    await waitNote(app, `Download gespeichert: ${first}`);
    assert.strictEqual(fs.readFileSync(first, 'utf8'), '[\n  1,\n  2,\n  3\n]');
    assert.strictEqual(fs.readFileSync(path.join(folder, 'jsonpath-result.json'), 'utf8'), 'alt');

    // One result: the value itself, not a list of one; the exact number as its token.
    await app.exec("document.getElementById('jsonpathInput').value = state.jsonPathText = '$.users[0].big'; return 1");
    await click(app, '#btnJsonPathExport');
    const second = path.join(folder, 'jsonpath-result (2).json');
    await waitNote(app, `Download gespeichert: ${second}`);
    assert.strictEqual(fs.readFileSync(second, 'utf8'), BIG);
  } finally {
    await app.quit();
  }
});

test('a CSV of several chunks is written while it is made and matches its rows', async () => {
  // 40,000 records of four scalars: about 2.5 MB of CSV, three staged chunks.
  const records = [];
  for (let i = 0; i < 40000; i++) records.push({ id: i, name: `n"${i}"`, on: i % 2 === 0, sub: { x: i / 4 } });
  const { app, dir } = await startWith(JSON.stringify(records), 'many.json');
  try {
    const csv = path.join(dir, 'many.csv');
    await exportTo(app, 'csvExportFull', csv);
    assert.strictEqual(await note(app), `CSV exportiert: 160000 Zeilen nach: ${csv}`);
    const rows = parseCsv(fs.readFileSync(csv, 'utf8'));
    assert.strictEqual(rows.length, 160001);
    for (let i = 0; i < records.length; i++) {
      const at = 1 + i * 4;
      assert.deepStrictEqual(rows.slice(at, at + 4), [
        [`[${i}].id`, String(i), 'number'],
        [`[${i}].name`, `n"${i}"`, 'string'],
        [`[${i}].on`, String(i % 2 === 0), 'boolean'],
        [`[${i}].sub.x`, String(i / 4), 'number'],
      ]);
    }
  } finally {
    await app.quit();
  }
});

// The host writes the CSV lines from the JSON text the page sends: for real documents (text
// full of escapes and characters outside ASCII, number-heavy data, wide objects with
// index-like keys) the file holds exactly the pure core's text.
test('the CSV export of real documents is the pure core\'s text byte for byte', async () => {
  const home = makeHome();
  const dir = path.join(home, 'files');
  fs.mkdirSync(dir, { recursive: true });
  const names = ['twitter.json', 'canada.json', 'citm_catalog.json'];
  const files = names.map((name) => {
    const file = path.join(dir, name);
    fs.copyFileSync(path.join(__dirname, '..', 'data', 'real-world', name), file);
    return file;
  });
  grantFiles(home, files);
  const app = await startApp({ home });
  try {
    for (const file of files) {
      assert.strictEqual(await load(app, file), true);
      const csv = file.replace(/\.json$/, '.csv');
      await exportTo(app, 'csvExportFull', csv);
      const expected = await app.run('const r = ExportCore.csvExport(state.jsonData); return [r.text, r.rows]');
      assert.strictEqual(await note(app), `CSV exportiert: ${expected[1]} Zeilen nach: ${csv}`);
      assert.ok(fs.readFileSync(csv).equals(Buffer.from(expected[0], 'utf8')), path.basename(file));
    }
  } finally {
    await app.quit();
  }
});

// Holds the host's answer to every CSV chunk until the page calls __releaseChunks(), or
// refuses every CSV chunk with `refusal`.
function interceptCsvChunks(app, refusal = null) {
  return app.exec(`
    const [refusal] = arguments;
    const invoke = lumoraBridge.invoke;
    const held = new Promise((resolve) => { window.__releaseChunks = resolve; });
    window.__csvChunks = 0;
    lumoraBridge.invoke = async (command, args) => {
      if (command !== 'save_file_csv_chunk') return invoke(command, args);
      window.__csvChunks++;
      if (refusal !== null) throw refusal;
      await held;
      return invoke(command, args);
    };
    window.__restoreInvoke = () => { lumoraBridge.invoke = invoke; };
    return 1`, refusal);
}

const stagingFiles = (dir) => fs.readdirSync(dir).filter((n) => /^\.tmp[A-Za-z0-9]{6}$/.test(n));

test('Escape ends a CSV export and a failing write offers the download; the target stays', async () => {
  const records = [];
  for (let i = 0; i < 20000; i++) records.push({ id: i, name: `n${i}` });
  const { app, home, dir } = await startWith(JSON.stringify(records), 'many.json');
  try {
    const target = path.join(dir, 'target.csv');
    fs.writeFileSync(target, 'old');

    // Escape while the first chunk is on its way: nothing reaches the target, no staging file stays.
    await interceptCsvChunks(app);
    await exportFromMenu(app, 'csvExportFull');
    await answerSaveDialog(target);
    await app.waitFor('return window.__csvChunks > 0');
    await press(app, 'Escape');
    await app.exec('window.__releaseChunks(); return 1');
    await waitNote(app, 'Export abgebrochen');
    await idle(app);
    await app.exec('window.__restoreInvoke(); return 1');
    assert.strictEqual(fs.readFileSync(target, 'utf8'), 'old');
    assert.deepStrictEqual(stagingFiles(dir), []);

    // A chunk the host refuses: the staged file is discarded, and the CSV goes to the download
    // folder when the user says so.
    await interceptCsvChunks(app, 'Schreibfehler: Datenträger voll');
    await exportFromMenu(app, 'csvExportFull');
    await answerSaveDialog(target);
    assert.ok((await answerFailure(app, 'download')).text.startsWith('Schreibfehler: Datenträger voll'));
    const downloaded = path.join(home, 'Downloads', 'export.csv');
    await waitNote(app, `Download gespeichert: ${downloaded}`);
    await app.exec('window.__restoreInvoke(); return 1');
    assert.strictEqual(fs.readFileSync(target, 'utf8'), 'old');
    assert.deepStrictEqual(stagingFiles(dir), []);
    assert.strictEqual(parseCsv(fs.readFileSync(downloaded, 'utf8')).length, 40001);
  } finally {
    await app.quit();
  }
});

// A real write failure: the target's folder is a file system of 64 KiB. The export says so and
// asks; nothing lands in the download folder unless the user takes it there.
test('a CSV export that fills the disk reports it and offers the download folder', async (t) => {
  const records = [];
  for (let i = 0; i < 5000; i++) records.push({ id: i, name: `n${i}`, note: 'x'.repeat(40) });
  const { app, home } = await startWith(JSON.stringify(records), 'many.json');
  const small = fs.mkdtempSync(path.join(home, 'small-'));
  try {
    try {
      execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=64k', 'tmpfs', small], { stdio: 'ignore' });
    } catch {
      t.skip('no tmpfs can be mounted here');
      return;
    }
    const target = path.join(small, 'export.csv');
    const downloaded = path.join(home, 'Downloads', 'export.csv');
    for (const language of ['de', 'en']) {
      await app.run('await setLanguage(args[0]); return 1', language);
      await exportFromMenu(app, 'csvExportFull');
      await answerSaveDialog(target, language === 'en' ? 'Save As' : 'Speichern unter');
      const { title, text } = await answerFailure(app, language === 'en' ? 'download' : 'cancel');
      assert.strictEqual(title, language === 'en' ? 'Export failed' : 'Export fehlgeschlagen');
      assert.match(text, /No space left on device/);
      assert.match(text, language === 'en' ? /download folder instead\?/ : /im Download-Ordner speichern\?/);
      await idle(app);
      assert.deepStrictEqual(fs.readdirSync(small), [], 'neither the target nor a staging file is left');
      if (language === 'de') {
        assert.match(await note(app), /^Export-Fehler: .*No space left on device/);
        assert.ok(!fs.existsSync(downloaded), 'no download without the user\'s word');
      } else {
        await waitNote(app, `Download saved: ${downloaded}`);
        assert.strictEqual(parseCsv(fs.readFileSync(downloaded, 'utf8')).length, 15001);
      }
    }
  } finally {
    await app.quit();
    try { execFileSync('umount', [small], { stdio: 'ignore' }); } catch {}
  }
});
