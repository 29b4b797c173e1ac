// The JSONPath bar: its field, the run and export buttons and the result label. A query's
// results become the session's match list, so the tree marks them and the search controls
// step through them; the export runs the query again and offers the values as a download.
// The field's text belongs to the document's session (a new document starts empty).
//
// A query walks the document as a job of the session on the window's slice scheduler: one
// that finds its results at once is over in the first slice, one that walks every node of a
// large document keeps the window painting. The results are those of the synchronous query.

import JsonPathCore from '../core/jsonpath-core.js';
import SliceScheduler from '../core/slice-scheduler.js';
import { onActive, state } from './state.js';
import { isModKey } from './keys.js';
import { wx } from './i18n.js';
import { setStatusText, idleText, showNotification } from './notices.js';
import { allowDocumentFeature } from './document.js';
import { offerDownload } from './downloads.js';
import IndexMatches from '../core/index-matches.js';
import { lumoraBridge } from './bridge.js';
import { ROW_HEIGHT, expandPathTo, findVisibleRowIndex, renderTree, renderVisibleItems, updateCustomScrollbar } from './tree.js';

const SHOWN = 'visible';
const RESULT_NAME = 'jsonpath-result.json';

function el(id) {
  return document.getElementById(id);
}

function fieldText() {
  return state.jsonPathText;
}

function errorMessage(e) {
  return e && typeof e.message === 'string' ? e.message : String(e);
}

// The refusal of a part the query language does not have, in the UI's language.
function unsupportedText(e) {
  return wx(JsonPathCore.UNSUPPORTED, 'JSONPath: unsupported syntax: ') + e.unsupported;
}

// "12 Treffer", or for a list cut at its limit "10000 von 2976000 Treffern".
function countText(found) {
  const shown = found.results.length;
  if (found.total > shown) return wx(`${shown} von ${found.total} Treffern`, `${shown} of ${found.total} matches`);
  return wx(`${shown} Treffer`, `${shown} ${shown === 1 ? 'match' : 'matches'}`);
}

// ---------------------------------------------------------------------------------------
// The bar

export function isJsonPathBarShown() {
  const bar = el('jsonpathBar');
  return Boolean(bar) && bar.classList.contains(SHOWN);
}

export function toggleJsonPathBar() {
  if (isJsonPathBarShown()) {
    hideJsonPathBar();
    return;
  }
  el('jsonpathBar').classList.add(SHOWN);
  el('jsonpathInput').focus();
  el('jsonpathInput').select();
}

export function hideJsonPathBar() {
  const bar = el('jsonpathBar');
  if (!bar || !bar.classList.contains(SHOWN)) return;
  bar.classList.remove(SHOWN);
  if (bar.contains(document.activeElement)) document.activeElement.blur();
}

// ---------------------------------------------------------------------------------------
// Running a query

// The query's { results, total } on the session's document, from a job of that session: a
// new load, an edit or a switch of documents ends it (its promise then rejects as cancelled).
// An indexed document's query runs on the host's index (names, indices, wildcards and "..");
// its refusal of another part reads as the page's own.
async function runHostQuery(session, expression) {
  try {
    return await lumoraBridge.invoke('index_jsonpath', { doc: session.indexed.doc, query: expression });
  } catch (e) {
    const text = errorMessage(e);
    if (!text.startsWith(JsonPathCore.UNSUPPORTED)) throw e;
    const refused = new Error(text);
    refused.unsupported = text.slice(JsonPathCore.UNSUPPORTED.length);
    throw refused;
  }
}

function runQuery(session, expression, onProgress = null) {
  if (session.indexed) return runHostQuery(session, expression);
  const job = JsonPathCore.queryJob(session.jsonData, expression);
  return session.run(job, { onProgress }).promise;
}

// The results replace the match list exactly as a search's do: the set the rows are marked
// by is built with the list, the first result is current, every result's branch is open,
// and the first result's row is in the middle of the view.
// The branches an indexed document opens for a query's results: each may ask the host.
const INDEXED_OPENED = 200;

async function showIndexedResults(session, paths) {
  session.matchList = IndexMatches.create({ paths });
  session.currentMatchIndex = 0;
  session.emit('matches');
  for (const path of paths.slice(0, INDEXED_OPENED)) {
    await expandPathTo(path);
    if (session !== state) return;
  }
  renderTree();
  const index = findVisibleRowIndex(paths[0]);
  if (index >= 0) state.scrollTop = Math.max(0, index * ROW_HEIGHT - state.containerHeight / 2);
  updateCustomScrollbar();
  renderVisibleItems();
}

function showResults(session, results) {
  const paths = results.map((r) => r.path);
  if (session.indexed) return showIndexedResults(session, paths);
  session.setMatches(paths);
  for (const path of paths) expandPathTo(path);
  session.emit('matches');
  renderTree();
  const index = findVisibleRowIndex(paths[0]);
  if (index >= 0) state.scrollTop = Math.max(0, index * ROW_HEIGHT - state.containerHeight / 2);
  updateCustomScrollbar();
  renderVisibleItems();
}

export async function executeJsonPath() {
  if (state.jsonData === undefined) return;
  if (!state.indexed && !allowDocumentFeature()) return; // an indexed document's query runs on the host
  const expression = fieldText().trim();
  if (expression === '') return;
  const session = state;
  const label = el('jsonpathResultCount');
  setStatusText('JSONPath…');
  let found;
  try {
    found = await runQuery(session, expression, (share) => {
      if (session === state) setStatusText(`JSONPath… ${Math.floor(share * 100)} %`);
    });
  } catch (e) {
    if (SliceScheduler.isCancelled(e)) return; // the document changed under the query
    if (session !== state) return;
    setStatusText(idleText());
    label.textContent = wx('Fehler', 'Error');
    if (e && e.unsupported !== undefined) showNotification(unsupportedText(e), 'error');
    else showNotification(wx('JSONPath Fehler: ', 'JSONPath error: ') + errorMessage(e), 'error');
    return;
  }
  if (session !== state) return;
  setStatusText(idleText());
  label.textContent = countText(found);
  if (found.results.length === 0) {
    showNotification(wx('JSONPath: Keine Treffer', 'JSONPath: no matches'), 'info');
    return;
  }
  await showResults(session, found.results);
  showNotification('JSONPath: ' + countText(found), 'info');
}

// The values the query selects, as a JSON download: one value itself, else the list.
export async function exportJsonPathResults() {
  if (state.jsonData === undefined) return;
  if (!allowDocumentFeature()) return;
  const expression = fieldText().trim();
  if (expression === '') return;
  try {
    const found = await runQuery(state, expression);
    const text = JSON.stringify(JsonPathCore.resultValue(found.results), null, 2);
    offerDownload(text, RESULT_NAME, 'application/json');
  } catch (e) {
    if (SliceScheduler.isCancelled(e)) return;
    if (e && e.unsupported !== undefined) showNotification(unsupportedText(e), 'error');
    else showNotification(wx('Export-Fehler: ', 'Export error: ') + errorMessage(e), 'error');
  }
}

// ---------------------------------------------------------------------------------------
// Keys and wiring

function onFieldKey(event) {
  if (event.key === 'Enter' && !event.isComposing) {
    event.preventDefault();
    executeJsonPath();
  } else if (event.key === 'Escape') {
    event.preventDefault();
    event.stopPropagation();
    hideJsonPathBar();
  } else if (isModKey(event) && !event.shiftKey && !event.altKey && event.key.toLowerCase() === 'j') {
    // The global chord stays away from text fields; in its own field it closes the bar.
    event.preventDefault();
    hideJsonPathBar();
  }
}

// The field shows the text of the session on screen: a new document brings its own (empty).
function showSessionText() {
  const input = el('jsonpathInput');
  if (input && input.value !== state.jsonPathText) input.value = state.jsonPathText;
  const label = el('jsonpathResultCount');
  if (label) label.textContent = '';
}

export function initJsonPath() {
  const input = el('jsonpathInput');
  if (!input) return;
  input.addEventListener('input', () => { state.jsonPathText = input.value; });
  input.addEventListener('keydown', onFieldKey);
  el('btnJsonPathRun').addEventListener('click', () => executeJsonPath());
  el('btnJsonPathExport').addEventListener('click', () => exportJsonPathResults());
  onActive('document', () => {
    el('btnJsonPath').disabled = false;
    showSessionText();
  });
  onActive('shown', showSessionText); // another tab brings its own query text back
}
