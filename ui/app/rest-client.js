// The REST client's dialog: method, URL, authentication, extra headers and a JSON body; the
// request in flight (one at a time, aborted after 30 s or when the dialog closes), its
// answer read with the size limit and opened as a document. What may be sent and every
// message come from RestCore; passwords, tokens and key values only ever go into the
// request's headers, never into a message, a notification or the log. Its texts follow the
// UI's language; what the dialog draws itself is drawn again on each open.

import RestCore from '../core/rest-core.js';
import { openModal } from './modal.js';
import { showNotification } from './notices.js';
import { finalizeLoad, parseJSON } from './document.js';
import { isEnglish, tx } from './i18n.js';
import { errorPair } from '../core/text-pair.js';
import { queueDocumentOperation } from './operations.js';

// The request in flight: { controller, timedOut }, or null.
let activeRestController = null;
let restDialog = null;

const el = (id) => document.getElementById(id);

export function showRestClient() {
  if (restDialog) return;
  el('restStatus').textContent = '';
  setSendButton(activeRestController !== null);
  updateBodyVisibility();
  updateAuthFields();
  el('restOverlay').classList.add('visible');
  el('restModal').classList.add('visible');
  restDialog = openModal([el('restOverlay'), el('restModal')], {
    dialog: el('restModal'),
    focus: el('restUrlInput'),
    onClose: () => {
      restDialog = null;
      abortActiveRequest();
      el('restOverlay').classList.remove('visible');
      el('restModal').classList.remove('visible');
    },
  });
}

export function hideRestClient() {
  if (restDialog) restDialog.close();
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
  el('btnRestClose').addEventListener('click', hideRestClient);
  el('restOverlay').addEventListener('click', hideRestClient);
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
