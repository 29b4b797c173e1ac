// The page's requests to ordinary HTTP servers: a loopback server started here answers
// without any CORS header, as most APIs do, and the app's page still reads its JSON, with
// the REST client's request rules (RestCore) and size rules applied in the real engine.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { startApp } = require('./harness');
const { recordingServer } = require('./ui-helpers');

const SECRET = 'tok-3f9a';

// Records what arrived; answers JSON with no Access-Control-* header at all.
function startServer() {
  return recordingServer((req, res, body) => {
    if (req.url === '/moved') {
      res.writeHead(302, { Location: '/items' });
      return res.end();
    }
    if (req.url === '/chunked') {
      res.writeHead(200, { 'Content-Type': 'application/json' });  // no length: chunked
      res.write('[');
      for (let i = 0; i < 2000; i++) res.write(`${i ? ',' : ''}"${'x'.repeat(1000)}"`);
      return res.end(']');
    }
    // A number a double cannot hold arrives as its text.
    const answer = `{"method":"${req.method}","items":[1,2,3],"big":12345678901234567890}`;
    res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(answer) });
    res.end(answer);
  });
}

// Builds the request with RestCore and sends it with fetch, as the dialog does; answers the
// outcome as data.
const SEND = `
  const [form, maxBytes] = args;
  const { default: RestCore } = await import('./core/rest-core.js');
  const built = RestCore.buildRestRequest(form);
  if (!built.ok) return { refused: built.message };
  const { method, url, headers, body, redirect } = built.request;
  try {
    const res = await fetch(url, { method, headers, body: body ?? undefined, redirect });
    const refused = RestCore.responseFailure(res, url);
    if (refused !== null) return { failed: refused };
    const read = await RestCore.readRestResponse(res, maxBytes ?? RestCore.MAX_REST_RESPONSE_BYTES);
    return { status: res.status, bytes: read.bytes, text: read.text.slice(0, 200) };
  } catch (e) {
    return { failed: String(e && e.message || e) };
  }`;

test('the page reads JSON from a server that sends no CORS headers', async (t) => {
  const srv = await startServer();
  const app = await startApp();
  t.after(async () => { await app.quit(); await srv.close(); });
  const send = (form, maxBytes) => app.run(SEND, form, maxBytes);

  const get = await send({ method: 'GET', url: `${srv.base}/items`, authType: 'none' });
  assert.equal(get.status, 200, JSON.stringify(get));
  assert.equal(get.text, '{"method":"GET","items":[1,2,3],"big":12345678901234567890}');
  assert.equal(srv.seen.at(-1).headers.accept, 'application/json');

  // Credentials and a JSON body: what a browser would preflight goes straight to the server.
  const post = await send({
    method: 'POST', url: `${srv.base}/items`, authType: 'bearer', token: SECRET,
    headersText: '{"X-Trace": 7}', bodyText: ' {"name": "neu"} ',
  });
  assert.equal(post.status, 200, JSON.stringify(post));
  const last = srv.seen.at(-1);
  assert.equal(last.method, 'POST');
  assert.equal(last.headers.authorization, `Bearer ${SECRET}`);
  assert.equal(last.headers['x-trace'], '7');
  assert.equal(last.headers['content-type'], 'application/json');
  assert.equal(last.body, '{"name": "neu"}');
  assert.ok(!srv.seen.some((r) => r.method === 'OPTIONS'), 'no preflight was needed');

  // With credentials a redirect fails the request; without, it is followed.
  const before = srv.seen.length;
  const guarded = await send({ method: 'GET', url: `${srv.base}/moved`, authType: 'bearer', token: SECRET });
  assert.deepEqual(guarded, { failed: `Der Server hat auf eine andere Adresse umgeleitet (nach ${new URL(srv.base).host}); `
    + 'Anfragen mit Zugangsdaten oder eigenen Headern folgen keiner Umleitung' });
  assert.ok(!srv.seen.slice(before).some((r) => r.url === '/items'), 'the redirect was not followed');
  const followed = await send({ method: 'GET', url: `${srv.base}/moved`, authType: 'none' });
  assert.equal(followed.status, 200, JSON.stringify(followed));

  // A token for a remote plain-HTTP host is refused before anything is sent.
  const count = srv.seen.length;
  const remote = await send({ method: 'GET', url: 'http://api.example.invalid/items', authType: 'bearer', token: SECRET });
  assert.deepEqual(remote, { refused: '⚠ Zugangsdaten dürfen nur über HTTPS gesendet werden' });
  assert.equal(srv.seen.length, count);

  // A body without declared length is cut off at the limit.
  const cut = await send({ method: 'GET', url: `${srv.base}/chunked`, authType: 'none' }, 100000);
  assert.deepEqual(cut, { failed: 'Antwort ist größer als 97.7 KB' });
  const whole = await send({ method: 'GET', url: `${srv.base}/chunked`, authType: 'none' });
  assert.equal(whole.bytes, 2 + 2000 * 1002 + 1999);
});
