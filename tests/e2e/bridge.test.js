// The host bridge in the real app: read commands on a granted and an
// ungranted file, argument checks, diagnostics, the open dialog and grants
// kept across a restart, and exit.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { startApp, makeHome, sleep } = require('./harness');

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

// Answers the GTK open dialog titled `title` with `file`, as a user would.
async function answerOpenDialog(title, file) {
  let win = '';
  for (let i = 0; i < 100 && !win; i++) {
    try {
      win = execFileSync('xdotool', ['search', '--name', `^${title}$`]).toString().trim().split('\n')[0];
    } catch {
      await sleep(100);
    }
  }
  assert.ok(win, 'open dialog did not appear');
  execFileSync('xdotool', ['windowfocus', '--sync', win]);
  execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+l']);
  execFileSync('xdotool', ['type', '--delay', '5', file]);
  await sleep(500);
  execFileSync('xdotool', ['key', 'Return']);
  for (let i = 0; i < 20; i++) {
    await sleep(250);
    try {
      execFileSync('xdotool', ['search', '--name', `^${title}$`]);
      execFileSync('xdotool', ['key', 'Return']);
    } catch {
      return;
    }
  }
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
  const uris = [granted, csv, folder].map((p) => `file://${p}`);
  const source = spawn('/usr/bin/python3', [path.join(__dirname, 'drag-source.py'), ...uris], { stdio: 'ignore' });
  try {
    await app.exec('window.__opened = []; lumoraBridge.listen("open-file", (e) => window.__opened.push(e.payload)); return 1');
    let from = '';
    for (let i = 0; i < 50 && !from; i++) {
      try {
        from = execFileSync('xdotool', ['search', '--name', '^drag-source$']).toString().trim().split('\n')[0];
      } catch {
        await sleep(100);
      }
    }
    await sleep(1500); // the source maps and settles
    // Press on the source, move across onto the app's window and release.
    execFileSync('xdotool', ['mousemove', '--window', from, '100', '100']);
    execFileSync('xdotool', ['mousedown', '1']);
    for (let i = 0; i <= 20; i++) {
      execFileSync('xdotool', ['mousemove', String(100 + i * 30), String(100 + i * 20)]);
      await sleep(50);
    }
    await sleep(300);
    execFileSync('xdotool', ['mouseup', '1']);
    const opened = await app.waitFor('return window.__opened.length > 0 && window.__opened');
    await sleep(500);
    assert.deepStrictEqual(await app.exec('return window.__opened'), [granted]);
    assert.deepStrictEqual(opened, [granted]);
    // The drop also granted it.
    assert.strictEqual((await app.invoke('get_file_size', { path: granted })).ok, true);
  } finally {
    source.kill();
    await app.quit();
  }
});
