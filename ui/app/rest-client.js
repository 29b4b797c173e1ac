// The REST client's dialog: method, URL, authentication, extra headers and a JSON body; the
// request in flight (one at a time, aborted after 30 s or when the dialog closes), its
// answer read with the size limit and opened as a document. What may be sent and every
// message come from RestCore; passwords, tokens and key values only ever go into the
// request's headers, never into a message, a notification or the log. Its texts follow the
// UI's language; what the dialog draws itself is drawn again on each open.

import RestCore from '../core/rest-core.js';
import { createDialog } from './dialog.js';
import { showNotification } from './notices.js';
import { finalizeLoad, parseJSON } from './document.js';
import { isEnglish, tx } from './i18n.js';
import { errorPair, pair } from '../core/text-pair.js';
import { queueDocumentOperation } from './operations.js';

// The request in flight: { controller, timedOut }, or null.
let activeRestController = null;
let restDialog = null; // made at start-up and kept: the form keeps what was typed

const el = (id) => document.getElementById(id);

// A password field with the button that shows its text.
function secretField(d, id, placeholder, buttonId, tooltip) {
  return d.build('span', { className: 'rest-secret' }, [
    d.build('input', { id, type: 'password', placeholder, spellcheck: 'false', autocomplete: 'off' }),
    d.build('button', { id: buttonId, type: 'button', className: 'rest-toggle', title: tooltip, 'data-field': id,
      'aria-pressed': 'false', text: '👁' }),
  ]);
}

function buildRestDialog() {
  const d = createDialog({
    id: 'restModal', className: 'rest-modal', titleId: 'restTitle', closeId: 'btnRestClose',
    backdropId: 'restOverlay', backdropClass: 'help-backdrop', title: pair('🌐 REST-Client', '🌐 REST Client'), keep: true, backdropClose: true,
    onLanguage: () => setSendButton(activeRestController !== null),
  });
  const field = (id, placeholder, value) => d.build('input', { id, type: 'text', placeholder, value, spellcheck: 'false', autocomplete: 'off' });
  d.body.append(
    d.build('div', { className: 'rest-row' }, [
      d.build('select', { id: 'restMethod', 'aria-label': pair('Methode', 'Method') },
        ['GET', 'POST', 'PUT', 'DELETE', 'PATCH'].map((method) => d.build('option', { value: method, text: method }))),
      d.build('input', { id: 'restUrlInput', type: 'text', 'aria-label': 'URL', value: 'https://jsonplaceholder.typicode.com/posts',
        spellcheck: 'false', autocomplete: 'off' }),
      d.build('button', { id: 'btnRestSend', type: 'button', className: 'accent-button', text: pair('Senden', 'Send') }),
    ]),
    d.build('label', { className: 'rest-label', for: 'restAuthType', text: pair('Authentifizierung:', 'Authentication:') }),
    d.build('select', { id: 'restAuthType' }, [
      d.build('option', { value: 'none', text: pair('Keine', 'None') }),
      d.build('option', { value: 'basic', text: pair('Basic Auth (Benutzername / Passwort)', 'Basic Auth (user name / password)') }),
      d.build('option', { value: 'bearer', text: 'Bearer Token' }),
      d.build('option', { value: 'apikey', text: 'API Key' }),
    ]),
    d.build('div', { id: 'restAuthBasic', className: 'rest-auth-fields', 'data-auth': 'basic', hidden: true }, [
      field('restAuthUser', pair('Benutzername', 'User name')),
      secretField(d, 'restAuthPass', pair('Passwort', 'Password'), 'btnTogglePass', pair('Passwort anzeigen', 'Show password')),
    ]),
    d.build('div', { id: 'restAuthBearer', className: 'rest-auth-fields', 'data-auth': 'bearer', hidden: true }, [
      secretField(d, 'restAuthToken', 'Bearer Token', 'btnToggleToken', pair('Token anzeigen', 'Show token')),
    ]),
    d.build('div', { id: 'restAuthApiKey', className: 'rest-auth-fields', 'data-auth': 'apikey', hidden: true }, [
      field('restApiKeyName', pair('Header-Name (z.B. X-API-Key)', 'Header name (e.g. X-API-Key)'), 'X-API-Key'),
      secretField(d, 'restApiKeyValue', pair('API Key Wert', 'API key value'), 'btnToggleApiKey', pair('Key anzeigen', 'Show key')),
    ]),
    d.build('label', { className: 'rest-label', for: 'restHeaders', text: 'Headers (optional, JSON):' }),
    d.build('textarea', { id: 'restHeaders', rows: '3', spellcheck: 'false',
      placeholder: pair('{"X-Custom": "Wert"}', '{"X-Custom": "value"}') }),
    d.build('div', { id: 'restBodySection', hidden: true }, [
      d.build('label', { className: 'rest-label', for: 'restBody', text: 'Body (optional, JSON):' }),
      d.build('textarea', { id: 'restBody', rows: '5', spellcheck: 'false' }),
    ]),
    d.build('div', { id: 'restStatus', className: 'rest-status', role: 'status', 'aria-live': 'polite' }),
  );
  return d;
}

export function showRestClient() {
  if (restDialog.isOpen()) return;
  el('restStatus').textContent = '';
  updateBodyVisibility();
  updateAuthFields();
  restDialog.open({ focus: el('restUrlInput'), onClose: abortActiveRequest });
}

export function hideRestClient() {
  if (restDialog.isOpen()) restDialog.close();
  else abortActiveRequest();
}

function abortActiveRequest() {
  if (activeRestController) activeRestController.controller.abort();
}

export function updateBodyVisibility() {
  el('restBodySection').hidden = !RestCore.BODY_METHODS.includes(el('restMethod').value);
}

export function updateAuthFields() {
  const scheme = el('restAuthType').value;
  for (const group of el('restModal').querySelectorAll('.rest-auth-fields')) group.hidden = group.dataset.auth !== scheme;
}

// A show button switches its field between hidden and readable text.
function toggleSecret(button) {
  const field = el(button.dataset.field);
  const readable = field.type === 'password';
  field.type = readable ? 'text' : 'password';
  button.classList.toggle('active', readable);
  button.setAttribute('aria-pressed', String(readable));
}

function readForm() {
  return {
    method: el('restMethod').value,
    url: el('restUrlInput').value,
    authType: el('restAuthType').value,
    user: el('restAuthUser').value,
    password: el('restAuthPass').value,
    token: el('restAuthToken').value,
    apiKeyName: el('restApiKeyName').value,
    apiKeyValue: el('restApiKeyValue').value,
    headersText: el('restHeaders').value,
    bodyText: el('restBody').value,
  };
}

function setSendButton(busy) {
  const send = el('btnRestSend');
  send.disabled = busy;
  send.textContent = tx(busy ? RestCore.MSG.SENDING : RestCore.MSG.SEND);
}

export async function executeRestRequest() {
  const status = el('restStatus');
  const built = RestCore.buildRestRequest(readForm());
  if (!built.ok) {
    status.textContent = tx(built.text);
    return;
  }
  const { method, url, headers, body, redirect } = built.request;
  setSendButton(true);
  status.textContent = `${method} ${url} ...`;
  abortActiveRequest();
  const request = { controller: new AbortController(), timedOut: false };
  activeRestController = request;
  const timer = setTimeout(() => {
    request.timedOut = true;
    request.controller.abort();
  }, RestCore.REST_REQUEST_TIMEOUT_MS);
  try {
    // No cookies of the web view and no referrer go to the server: only what the form says.
    const response = await fetch(url, {
      method, headers, body: body ?? undefined, redirect, signal: request.controller.signal,
      credentials: 'omit', referrerPolicy: 'no-referrer', cache: 'no-store',
    });
    const refused = RestCore.responseFailure(response, url, isEnglish());
    if (refused !== null) throw new Error(refused);
    const read = await RestCore.readRestResponse(response, RestCore.MAX_REST_RESPONSE_BYTES);
    clearTimeout(timer);
    if (activeRestController !== request) return;
    status.textContent = RestCore.statusLine(response.status, response.statusText, read.bytes);
    const parsed = parseJSON(read.text);
    if (!(await openRestResponse(parsed, RestCore.documentName(url), read.bytes))) return;
    if (activeRestController !== request) return;
    showNotification(tx(RestCore.MSG.LOADED), 'success');
    activeRestController = null;
    hideRestClient();
  } catch (e) {
    if (request.timedOut) {
      status.textContent = tx(RestCore.MSG.TIMEOUT_STATUS);
      showNotification(tx(RestCore.MSG.TIMEOUT_NOTICE), 'error');
    } else if (!request.controller.signal.aborted && activeRestController === request) {
      const message = tx(errorPair(e));
      status.textContent = `❌ ${message}`;
      showNotification(tx(RestCore.MSG.LOAD_FAILED) + message, 'error');
    }
  } finally {
    clearTimeout(timer);
    const wasActive = activeRestController === request;
    if (wasActive) activeRestController = null;
    // An older request that gave way never frees the button of the one running now.
    if (wasActive || activeRestController === null) setSendButton(false);
  }
}

// The answer becomes a document without a file, as if read from one, through the document
// queue. This is the one place that opens it: until documents are tabs it takes the place of
// the open document (after asking about unsaved changes); with tabs it opens a new tab.
// True when the document was opened.
// A response opens as a new tab of its own, unsaved and without a file.
async function openRestResponse(parsed, name, bytes) {
  const started = performance.now();
  await queueDocumentOperation(() => finalizeLoad({
    jsonData: parsed.data, exactNumbers: parsed.exactNumbers, name, fileSize: bytes, nodeCount: 0, parseTime: 0,
    wasConcatenated: false, indent: '  ', crlf: false,
  }, null, started));
  return true;
}

export function initRestClient() {
  restDialog = buildRestDialog();
  el('btnRestSend').addEventListener('click', executeRestRequest);
  el('restUrlInput').addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && !event.isComposing) {
      event.preventDefault();
      executeRestRequest();
    }
  });
  el('restMethod').addEventListener('change', updateBodyVisibility);
  el('restAuthType').addEventListener('change', updateAuthFields);
  for (const button of el('restModal').querySelectorAll('.rest-toggle')) {
    button.addEventListener('click', () => toggleSecret(button));
  }
}
