// The REST client's dialog in the real app, against a loopback server started here that sends
// no CORS headers: a GET and a POST with a JSON body open their answers as documents; a
// bearer token to a remote plain-HTTP host is refused before anything is sent, the same token
// to 127.0.0.1 is sent; failures stay in the dialog; the token never shows in the status line,
// a notification or the app's log.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { startApp } = require('./harness');
const { click, recordingServer } = require('./ui-helpers');

const SECRET = 'tok-7c1e-geheim';

function startServer() {
  return recordingServer((req, res, body) => {
    if (req.url === '/missing') {
      res.writeHead(404, { 'Content-Type': 'application/json' });
      return res.end('{}');
    }
    if (req.url === '/moved') {
      res.writeHead(302, { Location: 'http://localhost:1/elsewhere' });
      return res.end();
    }
    if (req.url === '/text') {
      res.writeHead(200, { 'Content-Type': 'text/plain' });
      return res.end('kein JSON');
    }
    const answer = `{"method":"${req.method}","received":${body || 'null'},"big":12345678901234567890}`;
    res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(answer) });
    res.end(answer);
  });
}

// Fills the dialog as a user would leave it; selects fire their change event.
const fill = (app, fields) => app.exec(`const f = arguments[0];
  const set = (id, v) => { const el = document.getElementById(id); el.value = v;
    el.dispatchEvent(new Event(el.tagName === 'SELECT' ? 'change' : 'input', { bubbles: true })); };
  for (const [id, v] of Object.entries(f)) set(id, v);
  return true;`, fields);

const dialog = (app) => app.exec(`return {
  open: restModal.classList.contains('visible'),
  status: restStatus.textContent,
  send: btnRestSend.textContent, sendDisabled: btnRestSend.disabled,
  bodyShown: !restBodySection.hidden,
  auth: [...document.querySelectorAll('.rest-auth-fields')].filter((g) => !g.hidden).map((g) => g.dataset.auth),
  notice: document.getElementById('notifications').textContent }`);

// Sends with the dialog's button and waits until the request has ended.
async function send(app) {
  await click(app, '#btnRestSend');
  await app.waitFor('return !btnRestSend.disabled && btnRestSend.textContent === (prefs.language === "en" ? "Send" : "Senden") && !ui.documentBusy');
  return dialog(app);
}

test('the REST dialog loads JSON from a server without CORS headers', async (t) => {
  const srv = await startServer();
  const app = await startApp();
  t.after(async () => { await app.quit(); await srv.close(); });

  await click(app, '#btnRestClient');
  let d = await dialog(app);
  assert.deepStrictEqual({ open: d.open, status: d.status, bodyShown: d.bodyShown, auth: d.auth },
    { open: true, status: '', bodyShown: false, auth: [] });
  assert.strictEqual(await app.exec('return document.activeElement.id'), 'restUrlInput');

  await t.test('a GET opens its answer as a document named by the path', async () => {
    await fill(app, { restUrlInput: `${srv.base}/api/items/` });
    d = await send(app);
    assert.strictEqual(d.open, false, d.status);
    assert.match(d.notice, /JSON von URL geladen/);
    const doc = await app.exec(`return { name: state.fileName, path: state.currentFilePath, method: state.jsonData.method,
      big: JsonCore.isExactNumber(state.jsonData.big) ? JsonCore.numberText(state.jsonData.big) : null,
      modified: state.isModified, title: document.title }`);
    assert.deepStrictEqual(doc, { name: 'items', path: null, method: 'GET', big: '12345678901234567890',
      modified: false, title: 'items - Lumora/Editor' });
    const req = srv.seen.at(-1);
    assert.strictEqual(req.headers.accept, 'application/json');
    assert.ok(!srv.seen.some((r) => r.method === 'OPTIONS'), 'no preflight');
  });

  await t.test('a POST sends its JSON body; a URL without path names api-response.json', async () => {
    await click(app, '#btnRestClient');
    await fill(app, { restMethod: 'POST', restUrlInput: srv.base, restBody: '  {"name": "neu", "n": [1, 2]}  ' });
    assert.strictEqual((await dialog(app)).bodyShown, true);
    d = await send(app);
    assert.strictEqual(d.open, false, d.status);
    const req = srv.seen.at(-1);
    assert.deepStrictEqual([req.method, req.headers['content-type'], req.body],
      ['POST', 'application/json', '{"name": "neu", "n": [1, 2]}']);
    assert.deepStrictEqual(await app.exec('return [state.fileName, state.jsonData.received]'),
      ['api-response.json', { name: 'neu', n: [1, 2] }]);
  });

  await t.test('a bearer token goes to 127.0.0.1 over HTTP, never to a remote HTTP host', async () => {
    await click(app, '#btnRestClient');
    await fill(app, { restMethod: 'GET', restAuthType: 'bearer', restAuthToken: SECRET,
      restUrlInput: 'http://api.example.invalid/items' });
    assert.deepStrictEqual((await dialog(app)).auth, ['bearer']);
    assert.strictEqual(await app.exec('return restAuthToken.type'), 'password');
    const before = srv.seen.length;
    d = await send(app);
    assert.deepStrictEqual([d.open, d.status], [true, '⚠ Zugangsdaten dürfen nur über HTTPS gesendet werden']);
    assert.strictEqual(srv.seen.length, before);

    await fill(app, { restUrlInput: `${srv.base}/secure` });
    d = await send(app);
    assert.strictEqual(d.open, false, d.status);
    assert.strictEqual(srv.seen.at(-1).headers.authorization, `Bearer ${SECRET}`);
    assert.strictEqual(await app.exec('return state.fileName'), 'secure');
  });

  await t.test('failures stay in the dialog with their message and open nothing', async () => {
    const redirected = 'Der Server hat auf eine andere Adresse umgeleitet (nach localhost:1); '
      + 'Anfragen mit Zugangsdaten oder eigenen Headern folgen keiner Umleitung';
    await click(app, '#btnRestClient');
    const cases = [
      [{ restUrlInput: 'ftp://127.0.0.1/a.json' }, '⚠ Nur HTTP(S)-URLs werden unterstützt', null],
      [{ restUrlInput: '127.0.0.1/a.json' }, '⚠ Ungültige URL', null],
      [{ restUrlInput: `${srv.base}/a`, restHeaders: '[1]' }, '⚠ Header-JSON ungültig: Header müssen ein JSON-Objekt sein', null],
      [{ restHeaders: '', restUrlInput: `${srv.base}/missing` }, '❌ HTTP 404: Not Found', 'Laden fehlgeschlagen: HTTP 404: Not Found'],
      [{ restUrlInput: `${srv.base}/text` }, /^❌ .+/, /^Laden fehlgeschlagen: /],
      // The token must not follow a redirect to wherever the server points.
      [{ restUrlInput: `${srv.base}/moved` }, `❌ ${redirected}`, `Laden fehlgeschlagen: ${redirected}`],
    ];
    for (const [fields, status, notice] of cases) {
      await app.exec('document.getElementById("notifications").replaceChildren(); return true');
      await fill(app, fields);
      d = await send(app);
      assert.strictEqual(d.open, true, JSON.stringify(fields));
      if (status instanceof RegExp) assert.match(d.status, status);
      else assert.strictEqual(d.status, status);
      if (notice === null) assert.strictEqual(d.notice, '');
      else if (notice instanceof RegExp) assert.match(d.notice, notice);
      else assert.strictEqual(d.notice, notice);
      assert.ok(!d.status.includes(SECRET) && !d.notice.includes(SECRET));
    }
    assert.strictEqual(await app.exec('return state.fileName'), 'secure', 'no document was opened');
    assert.ok(!srv.seen.some((r) => r.url === '/elsewhere'), 'the redirect was not followed');
    await app.exec('setLanguage("en"); return true');
    d = await send(app);
    assert.strictEqual(d.status, '❌ The server redirected to another address (to localhost:1); '
      + 'requests with credentials or own headers do not follow redirects');
    await app.exec('setLanguage("de"); return true');

    // The show button makes the token readable and hides it again; Escape closes the dialog.
    await click(app, '#btnToggleToken');
    assert.deepStrictEqual(await app.exec('return [restAuthToken.type, btnToggleToken.classList.contains("active")]'),
      ['text', true]);
    await click(app, '#btnToggleToken');
    assert.strictEqual(await app.exec('return restAuthToken.type'), 'password');
    await app.exec('restUrlInput.focus(); return true');
    await require('./ui-helpers').press(app, 'Escape');
    assert.strictEqual((await dialog(app)).open, false);
  });

  assert.ok(!app.stderr().includes(SECRET), 'the token is not in the log');
});
