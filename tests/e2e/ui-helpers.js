// Helpers for the UI tests: granted fixture files, a document opened as the page opens it,
// WebDriver key presses and clicks, a real drop from another client, the load-error dialogs
// as data, answering the real GTK open dialog, and a recording loopback HTTP server.
'use strict';
const assert = require('node:assert');
const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { startApp, makeHome, sleep } = require('./harness');

const KEY = { Control: '\uE009', Shift: '\uE008', Escape: '\uE00C', F1: '\uE031', F2: '\uE032', Enter: '\uE007' };

// Files named here are granted at the app's next start, as if chosen in the open dialog.
function grantFiles(home, files) {
  const dir = path.join(home, 'config', 'app.lumora.Editor');
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'selected-files.grants'), JSON.stringify(files));
}

// Writes each entry into the folder `files` of `home` (a text or bytes as they stand, any other
// value as JSON with two-space indent); answers the paths by name.
function writeFiles(home, entries) {
  const dir = path.join(home, 'files');
  fs.mkdirSync(dir, { recursive: true });
  const out = {};
  for (const [name, value] of Object.entries(entries)) {
    out[name] = path.join(dir, name);
    const bytes = typeof value === 'string' || Buffer.isBuffer(value) ? value : JSON.stringify(value, null, 2);
    fs.writeFileSync(out[name], bytes);
  }
  return out;
}

// Writes head + filler + tail (texts or bytes) with exactly `size` bytes; filler is one byte.
function writeSized(file, size, head = '', tail = '', filler = ' ') {
  const h = Buffer.isBuffer(head) ? head : Buffer.from(head);
  const tl = Buffer.isBuffer(tail) ? tail : Buffer.from(tail);
  let rest = size - h.length - tl.length;
  if (rest < 0) throw new Error('head and tail exceed the size');
  const fd = fs.openSync(file, 'w');
  try {
    fs.writeSync(fd, h);
    const block = Buffer.alloc(1 << 20, filler);
    while (rest > 0) {
      const n = Math.min(rest, block.length);
      fs.writeSync(fd, block, 0, n);
      rest -= n;
    }
    fs.writeSync(fd, tl);
  } finally {
    fs.closeSync(fd);
  }
}

// Loads `file` through the page's own open path; answers what loadFileFromPath answers.
const loadFile = (app, file) => app.run('return await loadFileFromPath(args[0])', file);

// Opens `file` through the page's own open path and waits for its first rows.
async function openFile(app, file) {
  assert.strictEqual(await loadFile(app, file), true);
  await app.waitFor(`return !ui.documentBusy && document.getElementById('virtualList') !== null`);
}

// A fresh home with `content` written to `name` there and granted, the app started on that
// home and the file open.
async function startWithDocument(content, name = 'doc.json') {
  const home = makeHome();
  const file = path.join(home, name);
  fs.writeFileSync(file, content);
  grantFiles(home, [file]);
  const app = await startApp({ home });
  await openFile(app, file);
  return { app, file, home };
}

async function wd(app, method, url, body) {
  const res = await fetch(`${app.base}/session/${app.id}${url}`, {
    method,
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await res.json();
  if (!res.ok) throw new Error(`${method} ${url}: ${JSON.stringify(json.value)}`);
  return json.value;
}

// Presses a chord: modifiers held while the last key goes down and up.
async function press(app, ...chord) {
  const keys = chord.map((k) => KEY[k] || k);
  const actions = [];
  for (const k of keys) actions.push({ type: 'keyDown', value: k });
  for (const k of [...keys].reverse()) actions.push({ type: 'keyUp', value: k });
  await wd(app, 'POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  await wd(app, 'DELETE', '/actions');
}

async function click(app, selector) {
  const el = await wd(app, 'POST', '/element', { using: 'css selector', value: selector });
  await wd(app, 'POST', `/element/${Object.values(el)[0]}/click`, {});
}

const centreOf = (app, selector) => app.exec(`const el = document.querySelector(arguments[0]);
  if (!el) return null;
  const r = el.getBoundingClientRect();
  return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]`, selector);

// A real double click (two presses) in the middle of the element. Presses closer together
// than the toolkit's double-click time would count on from the last click.
async function doubleClick(app, selector) {
  await sleep(500);
  const at = await centreOf(app, selector);
  if (!at) throw new Error(`no element ${selector}`);
  const press1 = [{ type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }];
  await wd(app, 'POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
    actions: [{ type: 'pointerMove', x: at[0], y: at[1], origin: 'viewport' }, ...press1, ...press1] }] });
  await wd(app, 'DELETE', '/actions');
}

// Types text key by key into whatever has the focus.
async function typeText(app, text) {
  const actions = [];
  for (const ch of text) actions.push({ type: 'keyDown', value: ch }, { type: 'keyUp', value: ch });
  await wd(app, 'POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  await wd(app, 'DELETE', '/actions');
}

// Drags one element onto another with the X pointer, so the toolkit runs a real drag and
// drop. Assumes the app window is the only one named like the app and shows the page
// right below its menu bar.
async function dragOnto(app, fromSelector, toSelector) {
  const from = await centreOf(app, fromSelector);
  const to = await centreOf(app, toSelector);
  if (!from || !to) throw new Error(`no element ${from ? toSelector : fromSelector}`);
  const win = execFileSync('xdotool', ['search', '--name', 'Lumora/Editor$']).toString().trim().split('\n')[0];
  const geometry = execFileSync('xdotool', ['getwindowgeometry', win]).toString();
  const [, x0, y0] = /Position: (-?\d+),(-?\d+)/.exec(geometry).map(Number);
  // The page sits below the window's menu bar.
  const [dx, dy] = await app.exec('return [window.outerWidth - window.innerWidth, window.outerHeight - window.innerHeight]');
  const wx = x0 + dx;
  const wy = y0 + dy;
  const move = (x, y) => execFileSync('xdotool', ['mousemove', String(wx + x), String(wy + y)]);
  move(from[0], from[1]);
  await sleep(100);
  execFileSync('xdotool', ['mousedown', '1']);
  for (let i = 1; i <= 10; i++) {
    move(Math.round(from[0] + ((to[0] - from[0]) * i) / 10), Math.round(from[1] + ((to[1] - from[1]) * i) / 10) + 2);
    await sleep(50);
  }
  await sleep(200);
  execFileSync('xdotool', ['mouseup', '1']);
  await sleep(300);
}

// Drops `files` onto the app's window from a second GTK client (drag-source.py), pressed
// there, moved across and released with the X pointer. The source must stay up until the
// drop's data has been read: `whileSourceRuns` is awaited before it ends (by default a short
// settle), and what it answers is answered.
async function dropFiles(files, whileSourceRuns = () => sleep(300)) {
  const uris = files.map((f) => `file://${f}`);
  const source = spawn('/usr/bin/python3', [path.join(__dirname, 'drag-source.py'), ...uris], { stdio: 'ignore' });
  try {
    let from = '';
    for (let i = 0; i < 50 && !from; i++) {
      try {
        from = execFileSync('xdotool', ['search', '--name', '^drag-source$']).toString().trim().split('\n')[0];
      } catch {
        await sleep(100);
      }
    }
    await sleep(1500); // the source maps and settles
    execFileSync('xdotool', ['mousemove', '--window', from, '100', '100']);
    execFileSync('xdotool', ['mousedown', '1']);
    for (let i = 0; i <= 20; i++) {
      execFileSync('xdotool', ['mousemove', String(100 + i * 30), String(100 + i * 20)]);
      await sleep(50);
    }
    await sleep(300);
    execFileSync('xdotool', ['mouseup', '1']);
    return await whileSourceRuns();
  } finally {
    source.kill();
  }
}

// Every open load-error dialog, oldest first, as the user reads it.
function loadErrorDialogs(app) {
  return app.exec(`return [...document.querySelectorAll('.workspace-dialog.load-error-dialog')].map((d) => ({
    heading: d.querySelector('h2').textContent,
    label: d.querySelector('label').textContent,
    details: d.querySelector('textarea').value,
    readOnly: d.querySelector('textarea').readOnly,
    hint: d.querySelector('.dialog-hint').textContent,
    buttons: [...d.querySelectorAll('.dialog-buttons button')].map((b) => b.textContent),
  }))`);
}

function findWindow(title) {
  try {
    // A window closing while xdotool reads it is reported on stderr; it is simply gone.
    return execFileSync('xdotool', ['search', '--name', `^${title}$`], { stdio: ['ignore', 'pipe', 'ignore'] })
      .toString().trim().split('\n')[0];
  } catch {
    return '';
  }
}

async function waitForWindow(title, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const win = findWindow(title);
    if (win) return win;
    if (Date.now() > end) return '';
    await sleep(100);
  }
}

// Closes the GTK dialog titled `title` as a user would, with Escape.
async function cancelDialog(title) {
  const win = await waitForWindow(title);
  if (!win) return false;
  execFileSync('xdotool', ['windowfocus', '--sync', win]);
  execFileSync('xdotool', ['key', '--clearmodifiers', 'Escape']);
  for (let i = 0; i < 40 && findWindow(title); i++) await sleep(100);
  return !findWindow(title);
}

// Answers the GTK open dialog titled `title` with `file`.
async function answerOpenDialog(title, file) {
  const win = await waitForWindow(title);
  if (!win) throw new Error('open dialog did not appear');
  execFileSync('xdotool', ['windowfocus', '--sync', win]);
  execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+l']);
  execFileSync('xdotool', ['type', '--delay', '5', file]);
  await sleep(500);
  execFileSync('xdotool', ['key', 'Return']);
  for (let i = 0; i < 20 && findWindow(title); i++) {
    await sleep(250);
    if (findWindow(title)) execFileSync('xdotool', ['key', 'Return']);
  }
}

// Types `file` into the GTK save dialog's name field and accepts; a replace question that
// follows for an existing file is accepted with Return as well. Answers the moment the dialog
// closed (watched closely: a test may time from it).
async function answerSaveDialog(file, title = 'Speichern unter') {
  const win = await waitForWindow(title);
  if (!win) throw new Error('save dialog did not appear');
  execFileSync('xdotool', ['windowfocus', '--sync', win]);
  execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+a']);
  execFileSync('xdotool', ['type', '--delay', '5', file]);
  await sleep(300);
  execFileSync('xdotool', ['key', 'Return']);
  let lastReturn = Date.now();
  for (const end = Date.now() + 8000; Date.now() < end;) {
    if (!findWindow(title)) return Date.now();
    if (Date.now() - lastReturn > 300) {
      execFileSync('xdotool', ['key', 'Return']);
      lastReturn = Date.now();
    }
    await sleep(5);
  }
  throw new Error('save dialog did not close');
}

// An HTTP server on a free loopback port that records every request (method, url, headers,
// body) in `seen` and answers through respond(req, res, body); close() ends open connections too.
function recordingServer(respond) {
  const seen = [];
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (d) => { body += d; });
    req.on('end', () => {
      seen.push({ method: req.method, url: req.url, headers: req.headers, body });
      respond(req, res, body);
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    seen, server, base: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((r) => { server.closeAllConnections(); server.close(r); }),
  })));
}

// The X clipboard as another client reads it, and the wait until it holds `expected` (or
// 5 s have passed; the text then is what it holds).
const readClipboard = () => execFileSync('/usr/bin/python3', [path.join(__dirname, 'clipboard-read.py')]).toString();

async function waitForClipboard(expected) {
  for (const end = Date.now() + 5000; ;) {
    const text = readClipboard();
    if (text === expected || Date.now() > end) return text;
    await sleep(100);
  }
}

// A session bus of the test's own (GTK publishes the menu bar on it, and the accessibility bus
// starts through it): { address, stop }.
async function startBus() {
  const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  const address = await new Promise((resolve, reject) => {
    require('node:readline').createInterface({ input: daemon.stdout }).once('line', resolve);
    daemon.once('error', reject);
  });
  return { address, stop: () => daemon.kill() };
}

module.exports = {
  startBus, readClipboard, waitForClipboard, grantFiles, writeFiles, writeSized, loadFile, openFile, startWithDocument, press, click, loadErrorDialogs, waitForWindow, cancelDialog,
  answerOpenDialog, answerSaveDialog, findWindow, doubleClick, typeText, dragOnto, dropFiles, recordingServer,
};
