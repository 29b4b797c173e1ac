// RestCore — the REST client's rules apart from its dialog: what a request may send (URL,
// method, authentication, extra headers, body) and the messages when it may not, where
// credentials may go, how much of an answer is read, and the name of the document it becomes.
// Pure: no DOM; `readRestResponse` reads only the fetch Response it is given. Inputs are
// never changed. Passwords, tokens and key values never appear in a message: a JSON syntax
// error of the headers or body text is reported by its position only, since an engine's own
// message quotes the text around the fault.
// An ES module: the page and node import the same table.

import SizeFormat from './size-format.js';
import { pair } from './text-pair.js';

const RestCore = (function () {
  const MAX_REST_RESPONSE_BYTES = 104857600; // 100 MiB
  const REST_REQUEST_TIMEOUT_MS = 30000;
  const DEFAULT_NAME = 'api-response.json';
  const METHODS = Object.freeze(['GET', 'POST', 'PUT', 'DELETE', 'PATCH']);
  const BODY_METHODS = Object.freeze(['POST', 'PUT', 'PATCH']);
  const AUTH_TYPES = Object.freeze(['none', 'basic', 'bearer', 'apikey']);
  // Hosts that may receive credentials over plain HTTP, as URL.hostname spells them.
  const LOOPBACK_HOSTS = Object.freeze(['localhost', '127.0.0.1', '[::1]']);
  const CREDENTIAL_HEADERS = Object.freeze(['authorization', 'proxy-authorization', 'x-api-key', 'api-key']);

  // The dialog's messages, each as { de, en } (see TextPair).
  const MSG = Object.freeze({
    URL_EMPTY: pair('⚠ Bitte URL eingeben', '⚠ Please enter a URL'),
    URL_INVALID: pair('⚠ Ungültige URL', '⚠ Invalid URL'),
    URL_SCHEME: pair('⚠ Nur HTTP(S)-URLs werden unterstützt', '⚠ Only HTTP(S) URLs are supported'),
    URL_CREDENTIALS: pair('⚠ Zugangsdaten gehören nicht in die URL – bitte die Authentifizierung verwenden',
      '⚠ Credentials do not belong in the URL – please use the authentication'),
    USER_REQUIRED: pair('⚠ Benutzername erforderlich', '⚠ User name required'),
    TOKEN_REQUIRED: pair('⚠ Token erforderlich', '⚠ Token required'),
    APIKEY_REQUIRED: pair('⚠ API Key Name und Wert erforderlich', '⚠ API key name and value required'),
    HEADERS_INVALID: pair('⚠ Header-JSON ungültig: ', '⚠ Header JSON invalid: '),
    HEADERS_NOT_OBJECT: pair('Header müssen ein JSON-Objekt sein', 'Headers must be a JSON object'),
    HEADER_BAD_VALUE: pair('Ungültiger Wert für Header ', 'Invalid value for header '),
    HEADER_BAD_NAME: pair('Ungültiger Header-Name ', 'Invalid header name '),
    HTTPS_ONLY: pair('⚠ Zugangsdaten dürfen nur über HTTPS gesendet werden', '⚠ Credentials may only be sent over HTTPS'),
    BODY_INVALID: pair('⚠ Body-JSON ungültig: ', '⚠ Body JSON invalid: '),
    NO_STREAM: pair('Antwort konnte nicht als Datenstrom gelesen werden', 'The response could not be read as a stream'),
    TIMEOUT_STATUS: pair('❌ Zeitüberschreitung nach 30 Sekunden', '❌ Timed out after 30 seconds'),
    TIMEOUT_NOTICE: pair('Laden fehlgeschlagen: Zeitüberschreitung', 'Loading failed: timed out'),
    LOAD_FAILED: pair('Laden fehlgeschlagen: ', 'Loading failed: '),
    LOADED: pair('JSON von URL geladen', 'JSON loaded from URL'),
    SEND: pair('Senden', 'Send'),
    SENDING: pair('⏳ Lade...', '⏳ Loading...'),
  });

  // A pair with `tail` (a pair or a text of both languages) after each form.
  const joined = (head, tail) => pair(head.de + (typeof tail === 'string' ? tail : tail.de),
    head.en + (typeof tail === 'string' ? tail : tail.en));

  const { formatSize } = SizeFormat;
  // RFC 9110 field names; values without line breaks or NUL (fetch refuses them).
  const TOKEN = /^[!#$%&'*+.^_`|~0-9A-Za-z-]+$/;
  const BAD_VALUE = /[\r\n\0]/;

  // A failure the dialog shows: its message is the German form, `text` both (see TextPair).
  class RestError extends Error {
    constructor(text) {
      super(text.de);
      this.text = text;
    }
  }

  function isLocalApiHost(host) {
    const h = String(host).toLowerCase();
    return LOOPBACK_HOSTS.includes(h) || h === '::1';
  }

  function isCredentialHeader(name) {
    return CREDENTIAL_HEADERS.includes(String(name).toLowerCase());
  }

  // Base64 (standard alphabet, padded) of the UTF-8 bytes of user, ":" and password.
  function encodeBasicAuth(user, password) {
    const bytes = new TextEncoder().encode(`${user}:${password}`);
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(binary);
  }

  // Where a JSON text is wrong, by numbers only, whatever the engine's message quotes.
  function syntaxMessage(error) {
    const text = String(error && error.message);
    const lineCol = /line (\d+) column (\d+)/i.exec(text);
    if (lineCol) return pair(`Syntaxfehler in Zeile ${lineCol[1]}, Spalte ${lineCol[2]}`, `Syntax error in line ${lineCol[1]}, column ${lineCol[2]}`);
    const position = /position (\d+)/i.exec(text);
    if (position) return pair(`Syntaxfehler an Position ${position[1]}`, `Syntax error at position ${position[1]}`);
    if (/end of (JSON )?(input|data)/i.test(text)) return pair('Syntaxfehler: unerwartetes Ende', 'Syntax error: unexpected end');
    return pair('Syntaxfehler', 'Syntax error');
  }

  // Headers by lower-cased name, so a later one replaces an earlier one of the same name
  // whatever its letter case: [[name, value], ...] in the order first set.
  function setHeader(headers, name, value) {
    const key = name.toLowerCase();
    const at = headers.findIndex(([n]) => n.toLowerCase() === key);
    if (at >= 0) headers[at] = [name, value];
    else headers.push([name, value]);
  }

  function extraHeaders(text) {
    let parsed;
    try {
      parsed = JSON.parse(text);
    } catch (e) {
      throw new RestError(syntaxMessage(e));
    }
    if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) {
      throw new RestError(MSG.HEADERS_NOT_OBJECT);
    }
    const out = [];
    for (const name of Object.keys(parsed)) {
      if (!TOKEN.test(name)) throw new RestError(joined(MSG.HEADER_BAD_NAME, JSON.stringify(name)));
      const value = parsed[name];
      const kind = typeof value;
      if (kind !== 'string' && kind !== 'number' && kind !== 'boolean') {
        throw new RestError(joined(MSG.HEADER_BAD_VALUE, name));
      }
      const textValue = String(value);
      if (BAD_VALUE.test(textValue)) throw new RestError(joined(MSG.HEADER_BAD_VALUE, name));
      out.push([name, textValue]);
    }
    return out;
  }

  // form: { method, url, authType, user, password, token, apiKeyName, apiKeyValue,
  // headersText, bodyText } as the dialog's fields hold them. Answers
  // { ok: true, request: { method, url, headers: [[name, value]...], body (text or null),
  // credentials, redirect: 'follow' | 'manual' } } or { ok: false, message, text } (the German
  // message and both forms). A guarded
  // request answers a redirect as itself (`responseFailure` names it) instead of following it.
  function buildRestRequest(form) {
    const refuse = (text) => ({ ok: false, message: text.de, text });
    const method = METHODS.includes(form.method) ? form.method : 'GET';
    const urlText = String(form.url ?? '').trim();
    if (urlText === '') return refuse(MSG.URL_EMPTY);
    let url;
    try {
      url = new URL(urlText);
    } catch {
      return refuse(MSG.URL_INVALID);
    }
    if (url.protocol !== 'http:' && url.protocol !== 'https:') return refuse(MSG.URL_SCHEME);
    // A password in the address would be shown in the status line and refused by fetch.
    if (url.username !== '' || url.password !== '') return refuse(MSG.URL_CREDENTIALS);

    const headers = [['Accept', 'application/json']];
    const authType = AUTH_TYPES.includes(form.authType) ? form.authType : 'none';
    if (authType === 'basic') {
      const user = String(form.user ?? '').trim();
      if (user === '') return refuse(MSG.USER_REQUIRED);
      setHeader(headers, 'Authorization', `Basic ${encodeBasicAuth(user, String(form.password ?? ''))}`);
    } else if (authType === 'bearer') {
      const token = String(form.token ?? '').trim();
      if (token === '') return refuse(MSG.TOKEN_REQUIRED);
      if (BAD_VALUE.test(token)) return refuse(MSG.TOKEN_REQUIRED);
      setHeader(headers, 'Authorization', `Bearer ${token}`);
    } else if (authType === 'apikey') {
      const name = String(form.apiKeyName ?? '').trim();
      const value = String(form.apiKeyValue ?? '').trim();
      if (name === '' || value === '' || !TOKEN.test(name) || BAD_VALUE.test(value)) {
        return refuse(MSG.APIKEY_REQUIRED);
      }
      setHeader(headers, name, value);
    }

    const headersText = String(form.headersText ?? '').trim();
    let extra = [];
    if (headersText !== '') {
      try {
        extra = extraHeaders(headersText);
      } catch (e) {
        if (!(e instanceof RestError)) throw e;
        return refuse(joined(MSG.HEADERS_INVALID, e.text));
      }
      for (const [name, value] of extra) setHeader(headers, name, value);
    }

    const credentials = authType !== 'none' || headers.some(([name]) => isCredentialHeader(name));
    const guarded = credentials || headersText !== '';
    if (guarded && url.protocol === 'http:' && !isLocalApiHost(url.hostname)) return refuse(MSG.HTTPS_ONLY);

    let body = null;
    if (BODY_METHODS.includes(method)) {
      const bodyText = String(form.bodyText ?? '').trim();
      if (bodyText !== '') {
        try {
          JSON.parse(bodyText);
        } catch (e) {
          return refuse(joined(MSG.BODY_INVALID, syntaxMessage(e)));
        }
        body = bodyText;
        setHeader(headers, 'Content-Type', 'application/json');
      }
    }
    return {
      ok: true,
      request: { method, url: url.href, headers, body, credentials, redirect: guarded ? 'manual' : 'follow' },
    };
  }

  function tooLargeMessage(declared, maxBytes) {
    return pair(`Antwort ist zu groß (${formatSize(declared)}; Maximum: ${formatSize(maxBytes)})`,
      `The response is too large (${formatSize(declared)}; maximum: ${formatSize(maxBytes)})`);
  }

  function overLimitMessage(maxBytes) {
    return pair(`Antwort ist größer als ${formatSize(maxBytes)}`, `The response is larger than ${formatSize(maxBytes)}`);
  }

  // A Content-Length header's value as a number, or null when there is none (or it is not one).
  function declaredLength(response) {
    const text = response.headers && typeof response.headers.get === 'function'
      ? response.headers.get('content-length') : null;
    if (text === null || !/^\s*\d+\s*$/.test(text)) return null;
    return Number(text);
  }

  // The body of a fetch Response as text (UTF-8, invalid sequences replaced) and its size in
  // bytes; read piece by piece and stopped as soon as it exceeds `maxBytes`.
  async function readRestResponse(response, maxBytes = MAX_REST_RESPONSE_BYTES) {
    const declared = declaredLength(response);
    if (declared !== null && declared > maxBytes) throw new RestError(tooLargeMessage(declared, maxBytes));
    const body = response.body;
    if (!body || typeof body.getReader !== 'function') throw new RestError(MSG.NO_STREAM);
    const reader = body.getReader();
    const decoder = new TextDecoder('utf-8');
    const parts = [];
    let bytes = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      bytes += value.byteLength;
      if (bytes > maxBytes) {
        await reader.cancel().catch(() => {});
        throw new RestError(overLimitMessage(maxBytes));
      }
      parts.push(decoder.decode(value, { stream: true }));
    }
    parts.push(decoder.decode());
    return { text: parts.join(''), bytes };
  }

  // The failure of an answer outside 200-299.
  function httpStatusMessage(status, statusText) {
    return `HTTP ${status}: ${statusText}`;
  }

  // Credentials (and headers of the user's) must not reach whatever address a server names:
  // the redirect is refused, and the message says so, naming the host it pointed to (`to`),
  // or the server that sent it (`from`) when the engine hides the target.
  function redirectRefusedMessage({ to = null, from = '' }, english = false) {
    const where = to !== null ? (english ? `to ${to}` : `nach ${to}`) : (english ? `from ${from}` : `von ${from}`);
    return english
      ? `The server redirected to another address (${where}); requests with credentials or own headers do not follow redirects`
      : `Der Server hat auf eine andere Adresse umgeleitet (${where}); Anfragen mit Zugangsdaten oder eigenen Headern folgen keiner Umleitung`;
  }

  const REDIRECT_STATUSES = [301, 302, 303, 307, 308];

  // Why a fetch answer to `urlText` cannot be read, or null: a redirect that a guarded request
  // did not follow (the engine answers it as itself, or as an opaque redirect), or a status
  // outside 200-299.
  function responseFailure(response, urlText, english = false) {
    if (response.type === 'opaqueredirect' || REDIRECT_STATUSES.includes(response.status)) {
      let from = '';
      let to = null;
      try {
        from = new URL(urlText).host;
        const location = response.headers && typeof response.headers.get === 'function'
          ? response.headers.get('location') : null;
        if (location) to = new URL(location, urlText).host;
      } catch {}
      return redirectRefusedMessage({ to, from }, english);
    }
    return response.ok ? null : httpStatusMessage(response.status, response.statusText);
  }

  // The status line after a successful read.
  function statusLine(status, statusText, bytes) {
    return `HTTP ${status} ${statusText} – ${formatSize(bytes)}`;
  }

  // The document's name: the last non-empty segment of the URL's path, else api-response.json.
  function documentName(urlText) {
    let url;
    try {
      url = new URL(urlText);
    } catch {
      return DEFAULT_NAME;
    }
    const segments = url.pathname.split('/').filter((s) => s !== '');
    if (segments.length === 0) return DEFAULT_NAME;
    const last = segments[segments.length - 1];
    try {
      return decodeURIComponent(last);
    } catch {
      return last;
    }
  }

  return Object.freeze({
    MAX_REST_RESPONSE_BYTES, REST_REQUEST_TIMEOUT_MS, DEFAULT_NAME, METHODS, BODY_METHODS, AUTH_TYPES,
    LOOPBACK_HOSTS, CREDENTIAL_HEADERS, MSG, RestError,
    isLocalApiHost, isCredentialHeader, encodeBasicAuth, buildRestRequest, readRestResponse,
    httpStatusMessage, redirectRefusedMessage, responseFailure, statusLine, documentName, tooLargeMessage,
    overLimitMessage,
  });
})();

export default RestCore;
