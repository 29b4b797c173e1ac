// RestCore: request validation and its messages, where credentials may go, Basic
// authentication, the response size rules over real fetch Responses, and the document name.

import test from 'node:test';
import assert from 'node:assert/strict';

import R from '../../ui/core/rest-core.js';

const SECRET = 's3cr3t-Wert';
const form = (fields) => ({ method: 'GET', url: 'https://api.example.org/items', authType: 'none', ...fields });
const refused = (fields) => {
  const r = R.buildRestRequest(form(fields));
  assert.equal(r.ok, false, JSON.stringify(fields));
  return r.message;
};
const built = (fields) => {
  const r = R.buildRestRequest(form(fields));
  assert.equal(r.ok, true, r.message);
  return r.request;
};
const header = (request, name) => {
  const hit = request.headers.find(([n]) => n.toLowerCase() === name.toLowerCase());
  return hit ? hit[1] : undefined;
};

test('encodeBasicAuth is Base64 of the UTF-8 bytes of user:password', () => {
  const cases = [
    ['Aladdin', 'open sesame', 'QWxhZGRpbjpvcGVuIHNlc2FtZQ=='],
    ['user', '', 'dXNlcjo='],
    ['jürgen', 'pässwort€', Buffer.from('jürgen:pässwort€', 'utf8').toString('base64')],
    ['a', 'b'.repeat(100000), Buffer.from(`a:${'b'.repeat(100000)}`).toString('base64')],
  ];
  for (const [user, password, expected] of cases) assert.equal(R.encodeBasicAuth(user, password), expected);
});

test('loopback hosts and credential header names', () => {
  for (const host of ['localhost', 'LOCALHOST', '127.0.0.1', '[::1]', '::1']) assert.ok(R.isLocalApiHost(host), host);
  for (const host of ['127.0.0.2', 'localhost.example.org', 'example.org', '[::2]', '0.0.0.0']) {
    assert.ok(!R.isLocalApiHost(host), host);
  }
  for (const name of ['Authorization', 'proxy-authorization', 'X-API-Key', 'API-KEY']) assert.ok(R.isCredentialHeader(name));
  for (const name of ['Accept', 'X-Api', 'Cookie-Key']) assert.ok(!R.isCredentialHeader(name));
});

test('the address is checked first, with its message', () => {
  const cases = [
    [{ url: '   ' }, '⚠ Bitte URL eingeben'],
    [{ url: 'api.example.org/items' }, '⚠ Ungültige URL'],
    [{ url: 'ftp://files.example.org/a.json' }, '⚠ Nur HTTP(S)-URLs werden unterstützt'],
    [{ url: 'file:///etc/passwd' }, '⚠ Nur HTTP(S)-URLs werden unterstützt'],
    [{ url: `https://me:${SECRET}@api.example.org/` }, R.MSG.URL_CREDENTIALS.de],
  ];
  for (const [fields, message] of cases) assert.equal(refused(fields), message);
  assert.equal(built({ url: '  https://api.example.org/a  ' }).url, 'https://api.example.org/a');
});

test('authentication schemes set their header or say what is missing', () => {
  const basic = built({ authType: 'basic', user: ' ada ', password: ' pw ' });
  assert.equal(header(basic, 'Authorization'), `Basic ${R.encodeBasicAuth('ada', ' pw ')}`);
  assert.equal(header(built({ authType: 'basic', user: 'ada', password: '' }), 'Authorization'),
    `Basic ${Buffer.from('ada:').toString('base64')}`);
  assert.equal(header(built({ authType: 'bearer', token: ` ${SECRET} ` }), 'Authorization'), `Bearer ${SECRET}`);
  const key = built({ authType: 'apikey', apiKeyName: ' X-API-Key ', apiKeyValue: ` ${SECRET} ` });
  assert.equal(header(key, 'X-API-Key'), SECRET);
  assert.equal(header(key, 'Accept'), 'application/json');
  assert.ok(key.credentials);
  const cases = [
    [{ authType: 'basic', user: '  ', password: SECRET }, '⚠ Benutzername erforderlich'],
    [{ authType: 'bearer', token: ' ' }, '⚠ Token erforderlich'],
    [{ authType: 'apikey', apiKeyName: 'X-API-Key', apiKeyValue: '' }, '⚠ API Key Name und Wert erforderlich'],
    [{ authType: 'apikey', apiKeyName: ' ', apiKeyValue: SECRET }, '⚠ API Key Name und Wert erforderlich'],
  ];
  for (const [fields, message] of cases) assert.equal(refused(fields), message);
});

test('extra headers: an object of strings, numbers and booleans, replacing earlier ones', () => {
  const r = built({ authType: 'bearer', token: 'abc', headersText: '{"accept":"text/plain","X-Page":2,"X-Flag":true,"authorization":"Token t"}' });
  assert.deepEqual(r.headers, [['accept', 'text/plain'], ['authorization', 'Token t'], ['X-Page', '2'], ['X-Flag', 'true']]);
  const cases = [
    ['["a"]', 'Header müssen ein JSON-Objekt sein'],
    ['null', 'Header müssen ein JSON-Objekt sein'],
    ['{"X-Obj":{"a":1}}', 'Ungültiger Wert für Header X-Obj'],
    ['{"X-Null":null}', 'Ungültiger Wert für Header X-Null'],
    ['{"X-Split":"a\\r\\nInjected: 1"}', 'Ungültiger Wert für Header X-Split'],
    ['{"Bad Name":"x"}', 'Ungültiger Header-Name "Bad Name"'],
  ];
  for (const [headersText, message] of cases) assert.equal(refused({ headersText }), `⚠ Header-JSON ungültig: ${message}`);
});

test('a JSON syntax error is reported by position, never with the text holding a secret', () => {
  for (const fields of [
    { headersText: `{"Authorization": Bearer ${SECRET}}` },
    { headersText: `{"X-API-Key": "${SECRET}"` },
    { method: 'POST', bodyText: `{"password": ${SECRET}}` },
  ]) {
    const message = refused(fields);
    assert.match(message, /^⚠ (Header|Body)-JSON ungültig: Syntaxfehler/);
    assert.ok(!message.includes(SECRET) && !message.includes('s3cr3t'), message);
  }
});

test('every refusal comes in both languages, the German one as its message', () => {
  const cases = [
    [{ url: '' }, '⚠ Please enter a URL'],
    [{ url: 'nope' }, '⚠ Invalid URL'],
    [{ url: 'ftp://files.example.org/a.json' }, '⚠ Only HTTP(S) URLs are supported'],
    [{ url: `https://me:${SECRET}@api.example.org/` }, '⚠ Credentials do not belong in the URL – please use the authentication'],
    [{ authType: 'basic', user: '' }, '⚠ User name required'],
    [{ authType: 'bearer', token: '' }, '⚠ Token required'],
    [{ authType: 'apikey', apiKeyName: '', apiKeyValue: '' }, '⚠ API key name and value required'],
    [{ headersText: '[1]' }, '⚠ Header JSON invalid: Headers must be a JSON object'],
    [{ headersText: '{"X-Null":null}' }, '⚠ Header JSON invalid: Invalid value for header X-Null'],
    [{ headersText: '{"Bad Name":"x"}' }, '⚠ Header JSON invalid: Invalid header name "Bad Name"'],
    [{ url: 'http://api.example.org/', authType: 'bearer', token: 't' }, '⚠ Credentials may only be sent over HTTPS'],
    [{ method: 'POST', bodyText: '{"a":' }, /^⚠ Body JSON invalid: Syntax error/],
  ];
  for (const [fields, english] of cases) {
    const r = R.buildRestRequest(form(fields));
    assert.equal(r.ok, false);
    assert.equal(r.message, r.text.de);
    if (english instanceof RegExp) assert.match(r.text.en, english);
    else assert.equal(r.text.en, english);
  }
  for (const [name, de, en] of [
    ['LOADED', 'JSON von URL geladen', 'JSON loaded from URL'],
    ['TIMEOUT_STATUS', '❌ Zeitüberschreitung nach 30 Sekunden', '❌ Timed out after 30 seconds'],
    ['TIMEOUT_NOTICE', 'Laden fehlgeschlagen: Zeitüberschreitung', 'Loading failed: timed out'],
    ['SEND', 'Senden', 'Send'],
  ]) assert.deepEqual({ ...R.MSG[name] }, { de, en }, name);
});

test('credentials and extra headers go over plain HTTP only to this machine', () => {
  const remote = 'http://api.example.org/items';
  const https = '⚠ Zugangsdaten dürfen nur über HTTPS gesendet werden';
  for (const fields of [
    { url: remote, authType: 'bearer', token: SECRET },
    { url: remote, authType: 'basic', user: 'u', password: SECRET },
    { url: remote, authType: 'apikey', apiKeyName: 'X-API-Key', apiKeyValue: SECRET },
    { url: remote, headersText: '{"X-Trace":"1"}' },
    { url: remote, headersText: `{"Proxy-Authorization":"${SECRET}"}` },
  ]) {
    const message = refused(fields);
    assert.equal(message, https);
  }
  for (const url of ['http://localhost:8080/a', 'http://127.0.0.1/a', 'http://[::1]:9/a', 'https://api.example.org/a']) {
    const r = built({ url, authType: 'bearer', token: SECRET });
    assert.equal(r.credentials, true);
    assert.equal(r.redirect, 'manual');
  }
  const plain = built({ url: remote });
  assert.equal(plain.credentials, false);
  assert.equal(plain.redirect, 'follow');
  assert.equal(built({ url: 'https://a.example.org/', headersText: '{"X-Trace":"1"}' }).redirect, 'manual');
});

test('a body is sent for POST, PUT and PATCH only, trimmed and as JSON', () => {
  for (const method of ['POST', 'PUT', 'PATCH']) {
    const r = built({ method, bodyText: '  {"a": [1, 2]}\n' });
    assert.equal(r.body, '{"a": [1, 2]}');
    assert.equal(header(r, 'Content-Type'), 'application/json');
  }
  for (const method of ['GET', 'DELETE']) {
    const r = built({ method, bodyText: '{"ignored": true' });
    assert.equal(r.body, null);
    assert.equal(header(r, 'Content-Type'), undefined);
  }
  assert.equal(built({ method: 'POST', bodyText: '   ' }).body, null);
  assert.match(refused({ method: 'PATCH', bodyText: '{"a":' }), /^⚠ Body-JSON ungültig: Syntaxfehler/);
});

// A real fetch Response over a stream of `pieces` (byte counts), with an optional declared length.
function response(pieces, declared) {
  let i = 0;
  let cancelled = false;
  const stream = new ReadableStream({
    pull(controller) {
      if (i === pieces.length) return controller.close();
      controller.enqueue(typeof pieces[i] === 'number' ? new Uint8Array(pieces[i]).fill(0x20) : pieces[i]);
      i++;
    },
    cancel() { cancelled = true; },
  }, { highWaterMark: 0 });  // pieces are made only when read
  const headers = declared === undefined ? {} : { 'content-length': String(declared) };
  return { res: new Response(stream, { headers }), wasCancelled: () => cancelled, read: () => i };
}

test('readRestResponse reads the body as text with its byte count', async () => {
  const bytes = new TextEncoder().encode('{"name":"Jürgen"}');
  const { res } = response([bytes.slice(0, 11), bytes.slice(11)]);  // "ü" split between pieces
  assert.deepEqual(await R.readRestResponse(res, 100), { text: '{"name":"Jürgen"}', bytes: bytes.length });
  const bad = response([new Uint8Array([0x5b, 0xff, 0x5d])]);
  assert.deepEqual(await R.readRestResponse(bad.res, 100), { text: '[\ufffd]', bytes: 3 });
});

test('readRestResponse refuses a declared length over the limit before reading', async () => {
  const big = response([10], 200 * 1048576);
  await assert.rejects(R.readRestResponse(big.res, R.MAX_REST_RESPONSE_BYTES),
    { message: 'Antwort ist zu groß (200.0 MB; Maximum: 100.0 MB)', text: { de: 'Antwort ist zu groß (200.0 MB; Maximum: 100.0 MB)', en: 'The response is too large (200.0 MB; maximum: 100.0 MB)' } });
  assert.equal(big.read(), 0);
});

test('readRestResponse stops a body without length as soon as it passes the limit', async () => {
  const limit = 1000;
  const over = response([400, 400, 400, 400, 400]);
  await assert.rejects(R.readRestResponse(over.res, limit), { message: 'Antwort ist größer als 1000 B' });
  assert.ok(over.wasCancelled());
  assert.equal(over.read(), 3, 'reading stopped at the piece that passed the limit');
  assert.equal((await R.readRestResponse(response([500, 500]).res, limit)).bytes, 1000);
  assert.deepEqual({ ...R.overLimitMessage(R.MAX_REST_RESPONSE_BYTES) },
    { de: 'Antwort ist größer als 100.0 MB', en: 'The response is larger than 100.0 MB' });
});

test('readRestResponse without a readable stream', async () => {
  await assert.rejects(R.readRestResponse({ headers: new Headers(), body: null }, 10),
    { message: 'Antwort konnte nicht als Datenstrom gelesen werden' });
});

test('status texts and the document name', () => {
  assert.equal(R.httpStatusMessage(404, 'Not Found'), 'HTTP 404: Not Found');
  const answers = [
    [{ type: 'basic', ok: false, status: 302, statusText: 'Found', headers: new Headers({ Location: 'https://evil.example:8443/x' }) },
      'https://api.example.org/a', false,
      'Der Server hat auf eine andere Adresse umgeleitet (nach evil.example:8443); Anfragen mit Zugangsdaten oder eigenen Headern folgen keiner Umleitung'],
    [{ type: 'basic', ok: false, status: 308, statusText: '', headers: new Headers({ Location: '/elsewhere' }) },
      'http://127.0.0.1:9/a', true,
      'The server redirected to another address (to 127.0.0.1:9); requests with credentials or own headers do not follow redirects'],
    [{ type: 'opaqueredirect', ok: false, status: 0, statusText: '', headers: new Headers() }, 'https://api.example.org/a', true,
      'The server redirected to another address (from api.example.org); requests with credentials or own headers do not follow redirects'],
    [{ type: 'basic', ok: false, status: 404, statusText: 'Not Found', headers: new Headers() }, 'https://a.example/', true, 'HTTP 404: Not Found'],
    [{ type: 'basic', ok: false, status: 304, statusText: 'Not Modified', headers: new Headers() }, 'https://a.example/', false, 'HTTP 304: Not Modified'],
    [{ type: 'cors', ok: true, status: 200, statusText: 'OK', headers: new Headers() }, 'https://a.example/', false, null],
  ];
  for (const [response, url, english, expected] of answers) {
    assert.equal(R.responseFailure(response, url, english), expected, JSON.stringify(response));
  }
  assert.equal(R.statusLine(200, 'OK', 2048), 'HTTP 200 OK – 2.0 KB');
  const names = [
    ['https://api.example.org/posts/', 'posts'],
    ['https://api.example.org/posts/1?x=y#z', '1'],
    ['https://api.example.org', 'api-response.json'],
    ['https://api.example.org//', 'api-response.json'],
    ['https://api.example.org/daten%202024.json', 'daten 2024.json'],
    ['https://api.example.org/%E0%A4%A', '%E0%A4%A'],
  ];
  for (const [url, name] of names) assert.equal(R.documentName(url), name, url);
});
