// The host bridge in the real app: read commands on a granted and an
// ungranted file, argument checks (the shell's own calls included),
// diagnostics, the open dialog and grants kept across a restart, exit,
// dropped files (and the page's own drags, which grant nothing), and long
// texts sent beside the JSON.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { startApp, makeHome, sleep } = require('./harness');
const { answerOpenDialog, answerSaveDialog, dragOnto, dropFiles } = require('./ui-helpers');

const REFUSAL = 'Datei nicht freigegeben. Bitte über den Dateidialog öffnen.';

function fixture(home) {
  const dir = path.join(home, 'files');
  fs.mkdirSync(dir, { recursive: true });
  const granted = path.join(dir, 'granted.json');
  fs.writeFileSync(granted, '[1, [2, 3], {"a": null}]\n');
  const other = path.join(dir, 'other.json');
  fs.writeFileSync(other, '{"x": 1}');
  return { dir, granted, other };
}

test('read commands, argument checks and diagnostics through lumoraBridge', async () => {
  const home = makeHome();
  const { granted, other } = fixture(home);
  const app = await startApp({ home, args: [granted] });
  try {
    assert.deepStrictEqual(await app.invoke('get_startup_file', {}), { ok: true, value: granted });
    const size = fs.statSync(granted).size;
    const bytes = [...fs.readFileSync(granted)];
    const cases = [
      ['get_file_size', { path: granted }, { ok: true, value: size }],
      ['get_file_stats', { path: granted }, { ok: true, value: { size_bytes: size, node_count: 7 } }],
      ['read_file_fast', { path: granted }, { ok: true, value: fs.readFileSync(granted, 'utf8') }],
      ['read_file_raw', { path: granted }, { ok: true, byteLength: size, bytes }],
      ['read_file_chunk', { path: granted, offset: 4, length: 5 }, { ok: true, byteLength: 5, bytes: bytes.slice(4, 9) }],
      ['read_file_chunk', { path: granted, offset: size, length: 5 }, { ok: true, byteLength: 0, bytes: [] }],
      ['read_file_chunk', { path: granted, offset: size + 1, length: 5 },
        { ok: false, error: 'Der Lese-Offset liegt hinter dem Dateiende' }],
      ['graphics_mode', {}, { ok: true, value: 'standard' }],
    ];
    for (const command of ['get_file_size', 'get_file_stats', 'read_file_fast', 'read_file_raw'])
      cases.push([command, { path: other }, { ok: false, error: REFUSAL }]);
    cases.push(['read_file_chunk', { path: other, offset: 0, length: 1 }, { ok: false, error: REFUSAL }]);
    for (const [command, args, expected] of cases)
      assert.deepStrictEqual(await app.invoke(command, args), expected, `${command} ${JSON.stringify(args)}`);

    const refused = [
      ['get_file_size', {}],
      ['get_file_size', { path: 7 }],
      ['read_file_chunk', { path: granted, offset: -1, length: 1 }],
      ['read_file_chunk', { path: granted, offset: 1.5, length: 1 }],
      ['diagnostic_event', { event: null }],
      ['GET_FILE_SIZE', { path: granted }],
      ['no_such_command', {}],
    ];
    for (const [command, args] of refused) {
      const r = await app.invoke(command, args);
      assert.strictEqual(r.ok, false, command);
      assert.match(r.error, /^(Ungültige Argumente für|Unbekannter Befehl)/, command);
    }

    const marker = 'ä'.repeat(1499) + 'ÄÖ';
    assert.deepStrictEqual(await app.invoke('diagnostic_event', { event: marker }), { ok: true, value: null });
    await app.waitFor('return true');
    for (let i = 0; i < 50 && !app.stderr().includes('LM-DIAG '); i++) await sleep(100);
    assert.ok(app.stderr().includes(`LM-DIAG ${'ä'.repeat(1499)}Ä\n`), 'LM-DIAG line cut at 1,500 characters');

    // The content policy holds: no eval, no inline script.
    const policy = await app.run(`
      const blocked = (f) => { try { f(); return false; } catch (e) { return e instanceof EvalError; } };
      const inline = await new Promise((resolve) => {
        document.addEventListener('securitypolicyviolation', (e) => resolve(e.violatedDirective), { once: true });
        const s = document.createElement('script');
        s.textContent = 'window.__inlineRan = true';
        document.body.append(s);
        setTimeout(() => resolve(window.__inlineRan ? 'ran' : 'silent'), 1000);
      });
      return { eval: blocked(() => eval('1')), fn: blocked(() => new Function('')), inline };`);
    assert.deepStrictEqual({ ...policy, inline: policy.inline.startsWith('script-src') }, { eval: true, fn: true, inline: true });

    // The view stays on the UI document.
    await app.exec('location.href = "https://example.com/"; return 1;').catch(() => {});
    await sleep(500);
    assert.strictEqual(await app.exec('return location.href'), 'lumora://app/index.html');
  } finally {
    await app.quit();
  }
});

test('a file chosen in the open dialog is granted, also after a restart', async () => {
  const home = makeHome();
  const { other } = fixture(home);
  let app = await startApp({ home });
  try {
    assert.deepStrictEqual(await app.invoke('get_startup_file', {}), { ok: true, value: null });
    assert.strictEqual((await app.invoke('get_file_size', { path: other })).error, REFUSAL);
    const chosen = app.run('return await lumoraBridge.dialog.open({ title: "Datei öffnen", multiple: true })');
    await answerOpenDialog('Datei öffnen', other);
    assert.deepStrictEqual(await chosen, [other]);
    assert.strictEqual((await app.invoke('get_file_size', { path: other })).ok, true);
  } finally {
    await app.quit();
  }
  const grants = JSON.parse(fs.readFileSync(path.join(home, 'config', 'app.lumora.Editor', 'selected-files.grants')));
  assert.deepStrictEqual(grants, [other]);
  app = await startApp({ home });
  try {
    assert.deepStrictEqual(await app.invoke('read_file_fast', { path: other }), { ok: true, value: '{"x": 1}' });
  } finally {
    await app.quit();
  }
});

test('exit: exit_application and a quit request end the process', async () => {
  const ways = {
    exit_application: (app) => app.invoke('exit_application', {}).catch(() => {}),
    // SIGTERM is the system's quit request: the UI hears request-app-exit and decides.
    'quit request': (app) => process.kill(app.pid(), 'SIGTERM'),
  };
  for (const [name, trigger] of Object.entries(ways)) {
    const app = await startApp();
    try {
      assert.ok(app.pid(), name);
      trigger(app);
      assert.ok(await app.waitForExit(), `${name} ended the process`);
    } finally {
      await app.quit();
    }
  }
});

test('dropped files: only a supported regular file reaches the UI as open-file', async () => {
  const home = makeHome();
  const { dir, granted } = fixture(home);
  const csv = path.join(dir, 'table.csv');
  fs.writeFileSync(csv, 'a,b\n');
  const folder = path.join(dir, 'folder.json');
  fs.mkdirSync(folder);
  const app = await startApp({ home });
  try {
    await app.exec('window.__opened = []; lumoraBridge.listen("open-file", (e) => window.__opened.push(e.payload)); return 1');
    const opened = await dropFiles([granted, csv, folder], async () => {
      const first = await app.waitFor('return window.__opened.length > 0 && window.__opened');
      await sleep(500);
      return first;
    });
    assert.deepStrictEqual(await app.exec('return window.__opened'), [granted]);
    assert.deepStrictEqual(opened, [granted]);
    // The drop also granted it.
    assert.strictEqual((await app.invoke('get_file_size', { path: granted })).ok, true);
  } finally {
    await app.quit();
  }
});

test('malformed shell calls are refused with a text and the app goes on answering', async () => {
  const home = makeHome();
  const { other } = fixture(home);
  const app = await startApp({ home });
  const pid = app.pid();
  try {
    const filters = [{ name: 'JSON', extensions: ['json'] }];
    const calls = [
      ['shell:open_dialog', { title: 5 }, '„title“ muss Text sein'],
      ['shell:open_dialog', { multiple: 'yes' }, '„multiple“ muss Wahrheitswert sein'],
      ['shell:open_dialog', ['Datei öffnen'], 'ein Objekt wird erwartet'],
      ['shell:open_dialog', { filters: 'json' }, '„filters“ muss Liste von Dateifiltern sein'],
      ['shell:open_dialog', { filters: [{ name: 'JSON', extensions: [1] }] }, '„filters“ muss Liste von Dateifiltern sein'],
      ['shell:open_dialog', { language: 'fr' }, '„language“ muss „de“ oder „en“ sein'],
      ['choose_save_path', { defaultPath: 5, filters }, '„defaultPath“ muss Text sein'],
      ['choose_save_path', { defaultPath: 'a.json', filters: filters[0] }, '„filters“ muss Liste von Dateifiltern sein'],
      ['choose_save_path', { filters }, '„defaultPath“ fehlt'],
      ['choose_save_path', [], 'ein Objekt wird erwartet'],
      ['shell:window_facts', 7, 'ein Objekt wird erwartet'],
    ];
    for (const [command, args, refusal] of calls)
      assert.deepStrictEqual(await app.invoke(command, args),
        { ok: false, error: `Ungültige Argumente für ${command}: ${refusal}` }, `${command} ${JSON.stringify(args)}`);
    // The page's own door refuses the same way.
    const viaDialog = await app.run(`const answers = [];
      for (const options of [{ title: 5 }, { multiple: 'yes' }, [1, 2]])
        answers.push(await lumoraBridge.dialog.open(options).then((v) => ['answered', v], (e) => e));
      return answers;`);
    assert.deepStrictEqual(viaDialog, ['„title“ muss Text sein', '„multiple“ muss Wahrheitswert sein',
      'ein Objekt wird erwartet'].map((r) => `Ungültige Argumente für shell:open_dialog: ${r}`));

    // The same process still answers, its dialogs included.
    assert.strictEqual(app.pid(), pid);
    assert.deepStrictEqual(await app.invoke('graphics_mode', {}), { ok: true, value: 'standard' });
    const facts = await app.invoke('shell:window_facts', {});
    assert.deepStrictEqual(Object.keys(facts.value).sort(), ['height', 'scaleFactor', 'width', 'x', 'y']);
    const chosen = app.run('return await lumoraBridge.dialog.open({ title: "Open File", language: "en" })');
    await answerOpenDialog('Open File', other);
    assert.strictEqual(await chosen, other);
  } finally {
    await app.quit();
  }
});

test('a drag the page starts itself grants no file, wherever it is dropped in the view', async () => {
  const home = makeHome();
  const { dir } = fixture(home);
  const secret = path.join(dir, 'secret.json');
  fs.writeFileSync(secret, '{"secret": true}');
  const app = await startApp({ home });
  try {
    // A page script offering the file as its own drag's URI list.
    await app.exec(`window.__opened = [];
      window.__dragged = [];
      lumoraBridge.listen('open-file', (e) => window.__opened.push(e.payload));
      const box = (id, left) => {
        const el = document.createElement('div');
        el.id = id;
        el.textContent = id;
        el.style.cssText = 'position:fixed;top:200px;left:' + left + 'px;width:160px;height:80px;z-index:99999;background:#fc0';
        document.body.append(el);
        return el;
      };
      const from = box('pageDragSource', 200);
      from.draggable = true;
      from.addEventListener('dragstart', (e) => {
        e.dataTransfer.setData('text/uri-list', arguments[0]);
        e.dataTransfer.setData('text/plain', arguments[0]);
        window.__dragged.push('start');
      });
      from.addEventListener('dragend', () => window.__dragged.push('end'));
      box('pageDropTarget', 700).addEventListener('drop', () => window.__dragged.push('drop'));
      return 1`, `file://${secret}`);
    await dragOnto(app, '#pageDragSource', '#pageDropTarget');
    // The drag really ran, through the toolkit, and ended inside the view.
    assert.deepStrictEqual(await app.waitFor('return window.__dragged.includes("end") && window.__dragged'),
      ['start', 'drop', 'end']);
    // A round trip after the drop: an open-file sent for it would have arrived first.
    assert.deepStrictEqual(await app.invoke('read_file_fast', { path: secret }), { ok: false, error: REFUSAL });
    assert.deepStrictEqual(await app.exec('return window.__opened'), []);
  } finally {
    await app.quit();
  }
  const grants = path.join(home, 'config', 'app.lumora.Editor', 'selected-files.grants');
  assert.ok(!fs.existsSync(grants) || !fs.readFileSync(grants, 'utf8').includes('secret.json'), 'nothing granted');
});

// Answers the GTK save dialog opened by choose_save_path with `file`, which becomes a save target.
async function chooseSaveTarget(app, file) {
  const chosen = app.run(`return await lumoraBridge.invoke('choose_save_path',
    { defaultPath: 'x.txt', filters: [{ name: 'Text', extensions: ['txt'] }] })`);
  await answerSaveDialog(file);
  assert.strictEqual(await chosen, file);
}

test('a long content text travels beside the JSON and is written byte for byte', async () => {
  const home = makeHome();
  const dir = path.join(home, 'files');
  fs.mkdirSync(dir, { recursive: true });
  const target = path.join(dir, 'out.txt');
  const app = await startApp({ home });
  // Texts are built on both sides from [piece, times] lists, so megabytes never cross WebDriver.
  const text = (pieces) => pieces.map(([s, n]) => s.repeat(n)).join('');
  const crlf = (s) => s.replace(/\n/g, '\r\n');
  // Non-ASCII, an emoji, JSON's escapes, a NUL, and a CR LF that gains another CR.
  const unit = 'äß€😀 "q" \\ \t\u0000\r\nx\n';
  const big = [[unit, 50000]];
  const small = [[unit, 3]];
  const chunkSized = [[unit, Math.floor(10485760 / unit.length) - 1], ['y', 10485760 % unit.length + unit.length - 2], ['😀', 1]];
  try {
    await chooseSaveTarget(app, target);
    // Each call notes its command and the route it took: the payload's key, or json.
    await app.exec(`window.__text = (pieces) => pieces.map(([s, n]) => s.repeat(n)).join('');
      window.__routes = [];
      const send = __lumoraHost.send;
      __lumoraHost.send = (...a) => { window.__routes.push([a[0], a.length > 3 ? a[4] : 'json']); return send(...a); };
      return 1`);
    const invoke = (command, args, pieces) => app.run(`const [command, plain, pieces] = args;
      window.__routes = [];
      const answer = await lumoraBridge.invoke(command, pieces ? { ...plain, content: __text(pieces) } : plain)
        .then(() => 'ok', (e) => e);
      // The UI's own calls (window state and the like) may come in between.
      return { answer, routes: window.__routes.filter(([c]) => c === command).map(([, route]) => route) };`,
    command, args, pieces ?? null);

    const exports = [
      [big, 'content'],
      [small, 'json'],
      [[['ü', 4095]], 'json'],
      [[['ü', 4096]], 'content'],
      [chunkSized, 'content'],
    ];
    for (const [pieces, route] of exports) {
      assert.deepStrictEqual(await invoke('write_export_text', { path: target }, pieces), { answer: 'ok', routes: [route] });
      assert.ok(fs.readFileSync(target).equals(Buffer.from(text(pieces))), `write_export_text ${text(pieces).length} units`);
    }

    // Staged: the host still turns every LF into CR LF when asked, chunk by chunk.
    const chunks = [[chunkSized, true], [small, true], [big, false], [big, null]];
    assert.deepStrictEqual(await invoke('save_file_start', { path: target }), { answer: 'ok', routes: ['json'] });
    for (const [pieces, lineEnds] of chunks) {
      const r = await invoke('save_file_chunk', { path: target, crlf: lineEnds }, pieces);
      assert.deepStrictEqual(r, { answer: 'ok', routes: [pieces === small ? 'json' : 'content'] });
    }
    assert.deepStrictEqual(await invoke('save_file_finish', { path: target }), { answer: 'ok', routes: ['json'] });
    const expected = chunks.map(([pieces, lineEnds]) => (lineEnds ? crlf(text(pieces)) : text(pieces))).join('');
    assert.ok(fs.readFileSync(target).equals(Buffer.from(expected)), 'staged file byte for byte');
    assert.deepStrictEqual(fs.readdirSync(dir), ['out.txt']);

    // Two payloads in flight at once each arrive as sent, then a shorter one after them.
    const second = path.join(dir, 'second.txt');
    await chooseSaveTarget(app, second);
    const [first, other] = [[['ä', 300000]], [['b', 200000], ['😀', 7]]];
    const both = await app.run(`const [paths, pieceLists] = args;
      return await Promise.all(paths.map((p, i) => lumoraBridge.invoke('write_export_text',
        { path: p, content: __text(pieceLists[i]) }).then(() => 'ok', (e) => e)));`, [target, second], [first, other]);
    assert.deepStrictEqual(both, ['ok', 'ok']);
    assert.ok(fs.readFileSync(target).equals(Buffer.from(text(first))), 'first of two in flight');
    assert.ok(fs.readFileSync(second).equals(Buffer.from(text(other))), 'second of two in flight');
    assert.deepStrictEqual((await invoke('write_export_text', { path: second }, [['c', 5000]])).answer, 'ok');
    assert.strictEqual(fs.readFileSync(second, 'utf8'), 'c'.repeat(5000));
    fs.rmSync(second);

    // The payload fills whichever argument the message names.
    const named = await app.run(`return await new Promise((resolve) => __lumoraHost.send('write_export_text',
      JSON.stringify({ content: 'über den Pfad' }), (kind, value) => resolve([kind, value]),
      new TextEncoder().encode(args[0]), 'path'))`, target);
    assert.deepStrictEqual(named, ['json', 'null']);
    assert.strictEqual(fs.readFileSync(target, 'utf8'), 'über den Pfad');

    const prefix = 'Ungültige Argumente für write_export_text: ';
    const refused = [
      // The conversion to UTF-8 would cut a lone surrogate and all after it.
      [[['x', 5000], ['\uD800', 1], ['y', 10]], `${prefix}„content“ enthält ein einzelnes Surrogat`],
      [[['x', 64 * 1048576 + 1]], `${prefix}„content“ nicht lesbar: größer als 64 MiB (67108865 Bytes)`],
      // Short texts keep the JSON route and its answers.
      [[['\uD800', 1]], `${prefix}kein JSON`],
    ];
    for (const [pieces, error] of refused) {
      const r = await invoke('write_export_text', { path: target }, pieces);
      assert.strictEqual(r.answer, error);
    }
    assert.strictEqual((await invoke('write_export_text', { path: target, content: 7 })).answer,
      `${prefix}„content“ muss Text sein`);
    // Underneath the bridge: the payload must be bytes, UTF-8, beside an object.
    const sent = (json, payload) => app.run(`const payloads = { bytes: new Uint8Array(5000).fill(120),
        text: 'x'.repeat(5000), broken: new Uint8Array([0x61, 0xff, 0x62]) };
      return await new Promise((resolve) => __lumoraHost.send('write_export_text',
        args[0], (kind, value) => resolve([kind, value]), payloads[args[1]], 'content'))`, json, payload);
    const path1 = JSON.stringify({ path: target });
    assert.deepStrictEqual(await sent('[1]', 'bytes'), ['error', `${prefix}ein Objekt wird erwartet`]);
    assert.deepStrictEqual(await sent(path1, 'text'), ['error', 'Daten konnten nicht übergeben werden: keine Bytes']);
    const notUtf8 = await sent(path1, 'broken');
    assert.match(notUtf8[1], new RegExp(`^${prefix}„content“ nicht lesbar: `));
    assert.strictEqual(fs.readFileSync(target, 'utf8'), 'über den Pfad', 'refusals write nothing');
    assert.deepStrictEqual(fs.readdirSync(dir), ['out.txt']);
  } finally {
    await app.quit();
  }
});
