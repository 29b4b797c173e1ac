// Loading documents in the real app: the start-up file, loadFileFromPath with the parse
// variants, each read route picked by size, the host parse, the load-error dialog, and the
// wide-document restriction.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync, spawn } = require('node:child_process');
const { startApp, makeHome, BINARY } = require('./harness');
const {
  grantFiles, writeFiles, writeSized, loadFile, press, click, loadErrorDialogs, cancelDialog, answerOpenDialog,
} = require('./ui-helpers');

const MiB = 1048576;
const REFUSAL = 'Datei nicht freigegeben. Bitte über den Dateidialog öffnen.';
const HINT_DE = 'Falls der Zugriff verweigert wurde: Die Datei über Öffnen erneut auswählen. Den Zugriff regeln die Dateirechte: Ihr Benutzer braucht das Leserecht für die Datei und das Ausführungsrecht für jeden Ordner auf dem Weg dorthin (prüfen mit ls -l).';
const HINT_EN = 'If access was denied: select the file again using Open. File permissions control access: your user needs read permission on the file and execute permission on every folder on the way to it (check with ls -l).';

test('the start-up file and loadFileFromPath install documents with their parse fields', async () => {
  const home = makeHome();
  const f = writeFiles(home, {
    'start.json': JSON.stringify({ users: [{ name: 'a', tags: ['x'] }], count: 1 }, null, 2),
    'concat.json': '{"a":1}\n{"b":2}\n',
    'lines.NDJSON': '{"a":1}\r\n\r\n{"b":2}\r\n',
    'tabs.json': '{\n\t"a": [\n\t\t1\n\t]\n}',
    'compact.json': '{"a":[1,2,3]}',
    'bom.json': '\uFEFF[true]',
  });
  grantFiles(home, Object.values(f));
  const app = await startApp({ home, args: [f['start.json']] });
  try {
    await app.waitFor('return state.jsonData !== undefined && !ui.documentBusy', 10000);
    const shown = await app.exec(`return {
      title: document.title, status: document.getElementById("status").textContent, nodes: nodeCount.textContent,
      size: fileSize.textContent, time: loadTime.textContent, dropZone: !!document.getElementById('dropZone'),
      rows: document.querySelectorAll('.tree-node').length, route: ui.lastReadRoute,
      path: state.currentFilePath, indent: state.originalIndent, busy: document.getElementById('app').inert,
      enabled: ['btnExpand', 'btnCollapse', 'btnGuides', 'btnLineNum', 'btnMinimap', 'btnGotoLine', 'btnLevelUp']
        .filter((id) => !document.getElementById(id).disabled),
      levelDown: btnLevelDown.disabled }`);
    const stats = (await app.invoke('get_file_stats', { path: f['start.json'] })).value;
    assert.deepStrictEqual(shown, {
      title: 'start.json - Lumora/Editor', status: 'start.json', nodes: `${stats.node_count} Knoten`,
      size: `${fs.statSync(f['start.json']).size} B`, time: shown.time, dropZone: false, rows: 3, route: 'C',
      path: f['start.json'], indent: '  ', busy: false,
      enabled: ['btnExpand', 'btnCollapse', 'btnGuides', 'btnLineNum', 'btnMinimap', 'btnGotoLine', 'btnLevelUp'],
      levelDown: true,
    });
    assert.match(shown.time, /^Geladen in \d+\.\d\ds$/);

    const cases = [
      ['concat.json', { data: [{ a: 1 }, { b: 2 }], concatenated: true, indent: '', crlf: false }],
      ['lines.NDJSON', { data: [{ a: 1 }, { b: 2 }], concatenated: false, indent: '', crlf: true }],
      ['tabs.json', { data: { a: [1] }, concatenated: false, indent: '\t', crlf: false }],
      ['compact.json', { data: { a: [1, 2, 3] }, concatenated: false, indent: '', crlf: false }],
      ['bom.json', { data: [true], concatenated: false, indent: '', crlf: false }],
    ];
    for (const [name, expected] of cases) {
      assert.strictEqual(await loadFile(app, f[name]), true, name);
      const got = await app.exec(`return { data: state.jsonData, concatenated: state.wasConcatenated,
        indent: state.originalIndent, crlf: state.originalCrlf, title: document.title, name: state.fileName,
        modified: state.isModified, level: state.currentExpandLevel, selected: state.selectedIndex }`);
      assert.deepStrictEqual(got, { ...expected, title: `${name} - Lumora/Editor`, name, modified: false, level: 1, selected: -1 }, name);
    }

    // The host's open-file event (a drop, a desktop open request) loads its path; an empty one nothing.
    await app.exec(`__lumoraHost.onEvent('open-file', '""'); __lumoraHost.onEvent('open-file', JSON.stringify(arguments[0]));
      return 1`, f['start.json']);
    await app.waitFor('return state.fileName === "start.json" && !ui.documentBusy', 10000);
    assert.strictEqual(await app.exec('return document.querySelectorAll(".load-error-dialog").length'), 0);
  } finally {
    await app.quit();
  }
});

test('a file chosen in the open dialog from the drop zone loads and replaces the drop zone', async () => {
  const home = makeHome();
  const f = writeFiles(home, { 'chosen.json': '[{"id": 1}, {"id": 2}]' });
  const app = await startApp({ home });
  try {
    await click(app, '#btnDropZoneOpen');
    await answerOpenDialog('Datei öffnen', f['chosen.json']);
    await app.waitFor('return state.fileName === "chosen.json" && !ui.documentBusy', 10000);
    assert.deepStrictEqual(await app.exec(`return [state.currentFilePath, !!document.getElementById('dropZone'),
      document.querySelectorAll('.tree-node').length, nodeCount.textContent]`), [f['chosen.json'], false, 3, '5 Knoten']);
  } finally {
    await app.quit();
  }
});

test('sizes, names and read routes follow the thresholds', async () => {
  const app = await startApp();
  try {
    const got = await app.exec(`return {
      sizes: [0, 1023, 1024, 1048575, 1048576, 2147483648].map(formatSize),
      names: ['/a/b.json', 'C:\\\\x\\\\y.json', 'plain.json', '/a/b/'].map(getFileName),
      routes: [0, 10, 52428800, 52428801, 209715200, 209715201, 805306368].map((s) => readRoutes(s).join('')),
      host: [805306368, 805306369].map(usesHostParse) }`);
    assert.deepStrictEqual(got, {
      sizes: ['0 B', '1023 B', '1.0 KB', '1024.0 KB', '1.0 MB', '2048.0 MB'],
      names: ['b.json', 'y.json', 'plain.json', '/a/b/'],
      routes: ['CD', 'CDE', 'CDE', 'BCDE', 'BCDE', 'ABCD', 'ABCD'],
      host: [false, true],
    });
  } finally {
    await app.quit();
  }
});

test('each read route is taken by size; chunks decode across their edges', async () => {
  const home = makeHome();
  const dir = path.join(home, 'files');
  fs.mkdirSync(dir, { recursive: true });
  const at = (name) => path.join(dir, name);
  writeSized(at('fast.json'), 50 * MiB, '[1', ']');
  writeSized(at('raw.json'), 50 * MiB + 1, '[1', ']');
  writeSized(at('raw-top.json'), 200 * MiB, '[1', ']');
  // An "ä" split across the first chunk edge.
  const head = Buffer.from('["' + 'a'.repeat(64 * MiB - 3) + 'ä"]');
  writeSized(at('chunked.json'), 200 * MiB + 1, head);
  const hostParsed = at('host.json');
  fs.writeFileSync(hostParsed, '');
  fs.truncateSync(hostParsed, 768 * MiB + 1); // only the size matters: the host refuses the zeros
  const all = ['fast.json', 'raw.json', 'raw-top.json', 'chunked.json', 'host.json'].map(at);
  grantFiles(home, all);
  const app = await startApp({ home });
  try {
    const cases = [
      ['fast.json', 'C', '2 Knoten', '50.0 MB'],
      ['raw.json', 'B', '2 Knoten', '50.0 MB'],
      ['raw-top.json', 'B', '2 Knoten', '200.0 MB'],
      ['chunked.json', 'A', '2 Knoten', '200.0 MB'],
    ];
    for (const [name, route, nodes, size] of cases) {
      assert.strictEqual(await loadFile(app, at(name)), true, name);
      const got = await app.exec('return [ui.lastReadRoute, nodeCount.textContent, fileSize.textContent, state.fileSize]');
      assert.deepStrictEqual(got, [route, nodes, size, fs.statSync(at(name)).size], name);
    }
    const text = await app.exec(`const s = state.jsonData[0];
      return [s.length, s[67108861], s.slice(0, 3)]`);
    assert.deepStrictEqual(text, [64 * MiB - 2, 'ä', 'aaa']);

    assert.strictEqual(await loadFile(app, hostParsed), false);
    assert.strictEqual(await app.exec('return ui.lastReadRoute'), 'host');
    const [dialog] = await loadErrorDialogs(app);
    assert.ok(dialog.details.startsWith(`${hostParsed}\n\n`), dialog.details);
    assert.ok(!dialog.details.includes('Datei konnte nicht gelesen werden'), 'the host error, not the read error');
    assert.deepStrictEqual(await app.exec('return [state.fileName, document.getElementById("status").textContent]'), ['chunked.json', 'chunked.json']);
  } finally {
    await app.quit();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// A session bus of the test's own, so the app can be the one instance later launches hand
// their files to. Answers { address, stop }.
function privateSessionBus() {
  const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  return new Promise((resolve, reject) => {
    let out = '';
    daemon.on('error', reject);
    daemon.stdout.on('data', (d) => {
      out += d;
      if (out.includes('\n')) {
        resolve({
          address: out.trim(),
          stop: () => new Promise((r) => { daemon.once('exit', r); daemon.kill(); }),
        });
      }
    });
  });
}

test('a start-up file that cannot be opened shows the load error, at the first launch and handed over by a second', async () => {
  const home = makeHome();
  const f = writeFiles(home, { 'plain.txt': 'not a folder', 'good.json': '{"a": 1}' });
  const missing = path.join(home, 'files', 'missing.json');
  const inside = path.join(f['plain.txt'], 'inner.json');
  const errorOf = (name, reason) => `Datei „${name}“ kann nicht geöffnet werden: ${reason}`;
  const NOT_FOUND = 'No such file or directory (os error 2)';
  const NOT_A_FOLDER = 'Not a directory (os error 20)';
  const bus = await privateSessionBus();
  const env = { DBUS_SESSION_BUS_ADDRESS: bus.address, LUMORA_AUTOMATION_PRIMARY: '1' };
  const app = await startApp({ home, args: [missing], env });
  try {
    const first = await app.waitFor('return document.querySelector(".load-error-dialog") && 1', 10000);
    assert.ok(first);
    const [dialog] = await loadErrorDialogs(app);
    assert.strictEqual(dialog.heading, 'Datei konnte nicht geladen werden');
    assert.strictEqual(dialog.details, errorOf('missing.json', NOT_FOUND));
    // The start asked for a file; nothing else was opened in its place.
    assert.strictEqual(await app.exec('return documents.length'), 0);
    await click(app, '.load-error-close');

    // A second launch hands its file to the running one, which says why it cannot open it.
    const launch = (file) => execFileSync(BINARY, [file], {
      env: { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, 'config'), XDG_DATA_HOME: path.join(home, 'data'),
        XDG_CACHE_HOME: path.join(home, 'cache'), DBUS_SESSION_BUS_ADDRESS: bus.address },
      stdio: 'ignore', timeout: 20000,
    });
    launch(inside);
    await app.waitFor('return document.querySelectorAll(".load-error-dialog").length === 1', 10000);
    assert.strictEqual((await loadErrorDialogs(app))[0].details, errorOf('inner.json', NOT_A_FOLDER));
    await click(app, '.load-error-close');
    // A file that is there is handed over and opened as before.
    launch(f['good.json']);
    await app.waitFor('return state.fileName === "good.json" && !ui.documentBusy', 10000);
    assert.strictEqual(await app.exec('return document.querySelectorAll(".load-error-dialog").length'), 0);
  } finally {
    await app.quit();
    await bus.stop();
  }
});

test('the load-error dialog: texts, buttons, stacking, an ungranted file and English', async () => {
  const home = makeHome();
  const f = writeFiles(home, {
    'good.json': '{"a": 1}',
    'broken.json': '{"a": }',
    'empty.json': '',
    'spaces.json': '    \n  ',
    'ungranted.json': '[1]',
  });
  grantFiles(home, [f['good.json'], f['broken.json'], f['empty.json'], f['spaces.json']]);
  const app = await startApp({ home, args: [f['good.json']] });
  try {
    await app.waitFor('return state.fileName === "good.json" && !ui.documentBusy', 10000);
    const parseError = await app.exec('try { JsonCore.parseDocument(\'{"a": }\'); } catch (e) { return e.message; }') +
      ' (Zeile 1, Spalte 7)';
    const readError = (file, last) => `${file}\n\nDatei konnte nicht gelesen werden: ${file}\nDateigröße laut Metadaten: 0 Bytes\n${last}`;
    const expected = [
      ['broken.json', `${f['broken.json']}\n\n${parseError}`],
      ['empty.json', readError(f['empty.json'], 'Alle Lesemethoden haben leere Daten zurückgegeben.')],
      ['spaces.json', `${f['spaces.json']}\n\nDie JSON-Datei ist leer`],
      ['ungranted.json', readError(f['ungranted.json'], REFUSAL)],
    ];
    for (const [name] of expected) assert.strictEqual(await loadFile(app, f[name]), false, name);
    const dialogs = await loadErrorDialogs(app);
    assert.deepStrictEqual(dialogs, expected.map(([, details]) => ({
      heading: 'Datei konnte nicht geladen werden', label: 'Fehlerdetails', details, readOnly: true, hint: HINT_DE,
      buttons: ['Details kopieren', 'Datei erneut auswählen…', 'Schließen'],
    })));
    // The document that was shown stays active.
    assert.deepStrictEqual(await app.exec('return [state.fileName, document.getElementById("status").textContent, document.title, state.jsonData]'),
      ['good.json', 'good.json', 'good.json - Lumora/Editor', { a: 1 }]);

    // Escape closes the newest dialog, Close the next.
    await press(app, 'Escape');
    assert.strictEqual((await loadErrorDialogs(app)).length, 3);
    await click(app, '.dialog-backdrop:last-of-type .load-error-close');
    const left = await app.exec(`return [...document.querySelectorAll('.load-error-dialog')].length`);
    assert.strictEqual(left, 2);

    await click(app, '.dialog-backdrop:last-of-type .load-error-copy');
    const copy = await app.waitFor(`const d = document.querySelectorAll('.load-error-dialog')[1];
      const b = d.querySelector('.load-error-copy').textContent;
      return b === 'Details kopieren' ? null : { b, focused: document.activeElement === d.querySelector('textarea'),
        selected: d.querySelector('textarea').selectionEnd - d.querySelector('textarea').selectionStart,
        length: d.querySelector('textarea').value.length }`);
    if (copy.b === 'Kopiert') {
      // What was copied pastes back as the details text.
      await app.exec(`const ta = document.createElement('textarea'); ta.id = 'pasteHere';
        document.querySelectorAll('.load-error-dialog')[1].appendChild(ta); ta.focus(); return 1`);
      await press(app, 'Control', 'v');
      assert.strictEqual(await app.exec('const v = pasteHere.value; pasteHere.remove(); return v'), expected[1][1]);
    } else {
      assert.deepStrictEqual(copy, { b: '⌘C / Strg+C drücken', focused: true, selected: copy.length, length: copy.length });
    }

    // Select again: the dialog goes, the open dialog comes; cancelling it loads nothing.
    await click(app, '.dialog-backdrop:last-of-type .load-error-reselect');
    assert.ok(await cancelDialog('Datei öffnen'), 'the open dialog appeared and was cancelled');
    assert.strictEqual((await loadErrorDialogs(app)).length, 1);
    assert.strictEqual(await app.exec('return state.fileName'), 'good.json');

    await app.exec('setLanguage("en"); return 1');
    assert.strictEqual(await loadFile(app, f['broken.json']), false);
    const english = (await loadErrorDialogs(app)).pop();
    assert.deepStrictEqual(english, {
      heading: 'File could not be loaded', label: 'Error details',
      details: expected[0][1].replace('(Zeile 1, Spalte 7)', '(line 1, column 7)'), readOnly: true,
      hint: HINT_EN, buttons: ['Copy details', 'Select file again…', 'Close'],
    });
  } finally {
    await app.quit();
  }
});

test('wide root objects disable the whole-document features until a small document is shown', async () => {
  const home = makeHome();
  const object = (n) => `{${Array.from({ length: n }, (_, i) => `"k${i}":${i}`).join(',')}}`;
  const f = writeFiles(home, { 'wide.json': object(100001), 'edge.json': object(100000), 'array.json': `[${'1,'.repeat(200000)}1]` });
  grantFiles(home, Object.values(f));
  const app = await startApp({ home });
  try {
    // One of the restricted features' buttons stands for all of them.
    const look = () => app.exec(`return { restricted: wideDocumentRestriction(), disabled: btnStats.disabled,
      title: btnStats.title, kept: btnStats.dataset.restrictionTitle ?? null }`);
    const reason = 'Bei Objekten mit über 100.000 Feldern nicht verfügbar: Diese Funktion verarbeitet derzeit das gesamte Objekt und kann die App blockieren.';
    assert.strictEqual(await loadFile(app, f['wide.json']), true);
    assert.deepStrictEqual(await look(), { restricted: true, disabled: true, title: reason, kept: 'Statistik (Ctrl+I)' });
    assert.strictEqual(await app.exec('return allowDocumentFeature()'), false);
    assert.strictEqual(await app.exec('return [...document.querySelectorAll(".notification")].pop().textContent'), reason);
    for (const name of ['edge.json', 'array.json']) {
      assert.strictEqual(await loadFile(app, f[name]), true);
      assert.deepStrictEqual(await look(), { restricted: false, disabled: false, title: 'Statistik (Ctrl+I)', kept: null }, name);
      assert.strictEqual(await app.exec('return allowDocumentFeature()'), true, name);
    }
  } finally {
    await app.quit();
  }
});

test('bytes that are not UTF-8 refuse the file on every read route, naming the byte offset', async () => {
  const home = makeHome();
  const dir = path.join(home, 'files');
  fs.mkdirSync(dir, { recursive: true });
  const at = (name) => path.join(dir, name);
  const bad = (offset) => `Ungültiges UTF-8: ungültige Bytefolge ab Byte-Offset ${offset}`;
  const cut = (offset) => `Ungültiges UTF-8: unvollständige Bytefolge am Ende, ab Byte-Offset ${offset}`;
  const bytes = (...parts) => Buffer.concat(parts.map((p) => Buffer.from(p)));
  // [file, the route that refuses it, expected text, how the file is made]
  const cases = [
    ['text.json', 'D', bad(8), () => fs.writeFileSync(at('text.json'), bytes('["ok", "', [0xff], '"]'))],
    ['cut.json', 'D', cut(5), () => fs.writeFileSync(at('cut.json'), bytes('["a"]', [0xe2, 0x82]))],
    ['bom.json', 'D', bad(5), () => fs.writeFileSync(at('bom.json'), bytes([0xef, 0xbb, 0xbf], '["', [0xc0, 0xaf], '"]'))],
    ['raw.json', 'B', bad(50 * MiB + 1 - 5), () => writeSized(at('raw.json'), 50 * MiB + 1, '["', bytes([0xe2, 0x28, 0xa1], '"]'))],
    // A lead byte as the first chunk's last byte, ASCII after the edge.
    ['chunked.json', 'A', bad(64 * MiB - 1),
      () => writeSized(at('chunked.json'), 200 * MiB + 1, bytes('["', 'a'.repeat(64 * MiB - 3), [0xe2], 'x"]'))],
    ['host.json', 'host', bad(768 * MiB + 1 - 3), () => writeSized(at('host.json'), 768 * MiB + 1, '["', bytes([0xff], '"]'), 'a')],
  ];
  fs.writeFileSync(at('good.json'), '{"kept": true}');
  for (const [, , , make] of cases) make(); // a grant needs the file to exist at start
  grantFiles(home, [at('good.json'), ...cases.map(([name]) => at(name))]);
  const app = await startApp({ home, args: [at('good.json')] });
  try {
    await app.waitFor('return state.fileName === "good.json" && !ui.documentBusy', 10000);
    for (const [name, route, message] of cases) {
      assert.strictEqual(await loadFile(app, at(name)), false, name);
      const dialogs = await loadErrorDialogs(app);
      assert.strictEqual(dialogs[dialogs.length - 1].details, `${at(name)}\n\n${message}`, name);
      assert.deepStrictEqual(await app.exec('return [state.fileName, state.jsonData]'), ['good.json', { kept: true }], name);
      // A read route records itself only when it succeeds; the host parse as it starts.
      if (route === 'host') assert.strictEqual(await app.exec('return ui.lastReadRoute'), 'host');
      fs.rmSync(at(name));
    }
  } finally {
    await app.quit();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('a parse error names the line and column of the fault, also in a large file and in JSON Lines', async () => {
  const home = makeHome();
  const dir = path.join(home, 'files');
  fs.mkdirSync(dir, { recursive: true });
  const at = (name) => path.join(dir, name);
  const engine = (app, text) => app.exec('try { JSON.parse(arguments[0]); } catch (e) { return e.message; }', text);
  // 60 MB of records, then one missing value on the last line (the raw-bytes route).
  const record = '  {"id": 1, "name": "abc"},\n';
  const count = Math.ceil((60 * MiB) / record.length);
  const big = '[\n' + record.repeat(count) + '  {"id": }\n]\n';
  fs.writeFileSync(at('big.json'), big);
  fs.writeFileSync(at('lines.jsonl'), '{"a": 1}\n{"a": 2}\n{"a" 3}\n');
  fs.writeFileSync(at('crlf.json'), '{\r\n  "a": [1,\r\n    2,,\r\n  ]\r\n}');
  grantFiles(home, ['big.json', 'lines.jsonl', 'crlf.json'].map(at));
  const app = await startApp({ home });
  try {
    const cases = [
      ['big.json', `${await engine(app, big)} (Zeile ${count + 2}, Spalte 10)`],
      ['lines.jsonl', `Ungültige JSON-Zeile 3: ${await engine(app, '{"a" 3}')} (Zeile 3, Spalte 6)`],
      ['crlf.json', `${await engine(app, '{\r\n  "a": [1,\r\n    2,,\r\n  ]\r\n}')} (Zeile 3, Spalte 7)`],
    ];
    for (const [name, message] of cases) {
      assert.strictEqual(await loadFile(app, at(name)), false, name);
      const dialogs = await loadErrorDialogs(app);
      assert.strictEqual(dialogs[dialogs.length - 1].details, `${at(name)}\n\n${message}`, name);
    }
  } finally {
    await app.quit();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('a large file is parsed in pieces: the same document as the whole parse, a late fault keeps nothing', async () => {
  const home = makeHome();
  const dir = path.join(home, 'files');
  fs.mkdirSync(dir, { recursive: true });
  const at = (name) => path.join(dir, name);
  // Every 5000th record holds an id a double cannot hold.
  const exactIds = (text) => text.replace(/"@id"/g, '12345678901234567890');
  const record = (i) => ({ id: i, big: i % 5000 === 0 ? '@id' : i, name: `nämé ${i} 中`, tags: ['a', 'b,c]'], nested: { x: [i, { y: null }] } });
  const rows = (n) => Array.from({ length: n }, (_, i) => record(i));
  const big = exactIds(JSON.stringify(rows(70000), null, 2)); // about 12 MB, above the piece route's minimum
  const fault = big.lastIndexOf('null') + 3;
  const files = {
    'array.json': big,
    'wrapper.json': exactIds(JSON.stringify({ meta: { id: '@id' }, items: rows(100000), after: [1, 2] })),
    'concat.json': exactIds(rows(100000).map((r) => JSON.stringify(r)).join('\n')),
    'lines.jsonl': exactIds(rows(100000).map((r) => JSON.stringify(r)).join('\r\n') + '\r\n'),
    'late-fault.json': `${big.slice(0, fault)}x${big.slice(fault + 1)}`,
  };
  for (const [name, text] of Object.entries(files)) fs.writeFileSync(at(name), text);
  fs.writeFileSync(at('good.json'), '{"kept": true}');
  grantFiles(home, [at('good.json'), ...Object.keys(files).map(at)]);
  const app = await startApp({ home, args: [at('good.json')] });
  try {
    await app.waitFor('return state.fileName === "good.json" && !ui.documentBusy', 10000);
    for (const name of ['array.json', 'wrapper.json', 'concat.json', 'lines.jsonl']) {
      // How many records the document held when its first rows were drawn.
      await app.exec(`window.__early = null; const name = arguments[0];
        window.__watch = new MutationObserver(() => {
          if (window.__early === null && state.fileName === name && document.querySelector('.tree-node')) {
            window.__early = Array.isArray(state.jsonData) ? state.jsonData.length : -1;
          }
        });
        window.__watch.observe(document.body, { childList: true, subtree: true });`, name);
      assert.strictEqual(await loadFile(app, at(name)), true, name);
      const early = await app.exec('window.__watch.disconnect(); return [window.__early, state.jsonData.length]');
      // A document that is its cut container, or a list of values, shows its first piece at once.
      if (name !== 'wrapper.json') assert.ok(early[0] > 0 && early[0] < early[1], `${name}: first rows drawn at ${early[0]} of ${early[1]} records`);
      const got = await app.run(`
        const text = new TextDecoder().decode(await lumoraBridge.invoke('read_file_raw', { path: args[0] }));
        const whole = args[1] ? { data: JsonCore.parseLines(text).values, wasConcatenated: false, indent: '', crlf: text.includes('\\r\\n') }
          : JsonCore.parseDocument(text);
        return { route: ui.lastReadRoute, same: JSON.stringify(state.jsonData) === JSON.stringify(whole.data),
          fields: [state.wasConcatenated, state.originalIndent, state.originalCrlf],
          expected: [whole.wasConcatenated, whole.indent, whole.crlf],
          rows: document.querySelectorAll('.tree-node').length }`, at(name), name.endsWith('.jsonl'));
      assert.strictEqual(got.route, 'pieces', name);
      assert.ok(got.same, `${name}: the document equals the whole parse`);
      assert.deepStrictEqual(got.fields, got.expected, name);
      assert.ok(got.rows > 1, `${name}: rows are drawn`);
    }
    await loadFile(app, at('array.json')); // its tab again
    assert.deepStrictEqual(await app.exec('return [state.jsonData[5000].big.rawJSON, JsonCore.isExactNumber(state.jsonData[1].big)]'),
      ['12345678901234567890', false]);

    const before = await app.exec('return documents.length');
    await app.run('return await loadFileFromPath(args[0])', at('good.json'));
    assert.strictEqual(await loadFile(app, at('late-fault.json')), false);
    const dialogs = await loadErrorDialogs(app);
    const details = dialogs[dialogs.length - 1].details;
    const line = big.slice(0, fault).split('\n').length;
    const column = fault - big.lastIndexOf('\n', fault);
    assert.ok(details.endsWith(`(Zeile ${line}, Spalte ${column})`), details);
    assert.deepStrictEqual(await app.exec('return [state.fileName, state.jsonData, documents.length]'), ['good.json', { kept: true }, before]);
  } finally {
    await app.quit();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
