// Exports of the whole document, the selected node and the search results as JSON, JSON
// Lines and CSV: the export menu, the native save dialog, the check of the target against
// every open document's file, and the staged write. What the files hold (texts, rows, names,
// chunks) is ExportCore's; this file asks the host and tells the user.
//
// An export runs as a document operation (one at a time, page inert), so the document cannot
// change under it. The CSV text is never built here: a job of the session makes the JSON
// text of the exported value in chunks, the host writes their CSV lines into the staged file
// as they arrive, and Escape ends it.

import ExportCore from '../core/export-core.js';
import JsonCore from '../core/json-core.js';
import SliceScheduler from '../core/slice-scheduler.js';
import { lumoraBridge } from './bridge.js';
import { onActive, state } from './state.js';
import { dialogLanguage, wx } from './i18n.js';
import { idleText, setStatusText, showNotification } from './notices.js';
import { allowDocumentFeature, errorText } from './document.js';
import { queueDocumentOperation } from './operations.js';
import { documents } from './workspace.js';
import { offerDownload } from './downloads.js';
import { chooseDialog } from './choose-dialog.js';
import { expandPathTo, findVisibleRowIndex, renderTree } from './tree.js';
import { indexedSearchRecords, readIndexedNode } from './indexed.js';

const SEARCH_RESULTS_NAME = 'suchergebnisse.json';
const MESSAGE_MS = 6000; // a path or the host's protection message takes a moment to read
const PAINT_DELAY = 30; // ms: the status paints before the page is busy
// JSON chunks of a CSV export made ahead of the host at the most (4 MiB each): a slow disk
// holds the page's job back instead of letting the document's whole text pile up here.
const QUEUED_CHUNKS = 4;

function el(id) {
  return document.getElementById(id);
}

function wait(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// ---------------------------------------------------------------------------------------
// The export menu

const SELECTED_ITEMS = {
  csvSelectedItem: ['csv', 'CSV'],
  jsonSelectedItem: ['json', 'JSON'],
  jsonlSelectedItem: ['jsonl', 'JSONL'],
};

function menuShown() {
  return el('csvDropdown').classList.contains('show');
}

function closeMenu() {
  el('csvDropdown').classList.remove('show');
  el('btnExportCSV').setAttribute('aria-expanded', 'false');
}

// The three selected-node items name the selected node, or read as the table says and are
// disabled when nothing but the root is selected.
function refreshSelectedItems() {
  const texts = ExportCore.selectedItemTexts(state.selectedPath);
  const name = texts === null ? null : ExportCore.nodeName(state.selectedPath);
  for (const [id, [format, label]] of Object.entries(SELECTED_ITEMS)) {
    const item = el(id);
    item.textContent = texts === null
      ? wx(`Ausgewählten Knoten als ${label} exportieren`, `Export selected node as ${label}`)
      : wx(texts[format], `Export "${name}" as ${label}`);
    item.classList.toggle('disabled', texts === null);
    item.setAttribute('aria-disabled', String(texts === null));
  }
}

export function toggleCSVDropdown(event) {
  if (event) event.stopPropagation();
  if (menuShown()) {
    closeMenu();
    return;
  }
  refreshSelectedItems();
  el('csvDropdown').classList.add('show');
  el('btnExportCSV').setAttribute('aria-expanded', 'true');
}

// ---------------------------------------------------------------------------------------
// Targets and the staged write

// The file of every open document, the active one included; documents without a file are
// left out. No export may replace any of them.
function openDocumentFiles() {
  const paths = [];
  for (const entry of documents) {
    const path = entry.state ? entry.state.currentFilePath : entry.path;
    if (typeof path === 'string' && path !== '' && !paths.includes(path)) paths.push(path);
  }
  return paths;
}

// The path chosen in the save dialog and accepted by the host, or null when the user
// cancelled. A refusal (the protection message among them) rejects.
async function chooseTarget(suggestedName, format) {
  const path = await lumoraBridge.invoke('choose_save_path', {
    defaultPath: suggestedName,
    filters: [ExportCore.saveFilter(format)],
    language: dialogLanguage(),
  });
  if (typeof path !== 'string' || path === '') return null;
  await lumoraBridge.invoke('validate_export_path', { path, sources: openDocumentFiles() });
  return path;
}

// Sends the chunks `next()` answers (null after the last) to a staged file at `path`, each
// only after the previous one was acknowledged, and commits it. Any failure discards the
// staged file (its own failure is only logged), so the target stays as it was, and rejects.
// With `csv` the chunks are the JSON text of a value whose CSV lines the host writes; the
// answer is then the number of lines.
async function writeStagedChunks(path, next, csv = false) {
  await lumoraBridge.invoke('save_file_start', csv ? { path, csv: true } : { path });
  let rows = null;
  try {
    for (let chunk = await next(); chunk !== null; chunk = await next()) {
      if (csv) rows = await lumoraBridge.invoke('save_file_csv_chunk', { path, content: chunk });
      else await lumoraBridge.invoke('save_file_chunk', { path, content: chunk, crlf: false });
    }
    await lumoraBridge.invoke('save_file_finish', { path });
  } catch (e) {
    await lumoraBridge.invoke('save_file_cancel', { path }).catch((c) => console.error('save_file_cancel:', c));
    throw e;
  }
  return rows;
}

// True when the file was written, false when the user cancelled the dialog; rejects with the
// error of a failed step. Without the host the text is offered as a download. `text` may be
// a function answering the text (or its promise): a large text is then made only once a
// target was chosen, and not at all when the dialog is cancelled.
export async function writeExport(text, suggestedName, format = 'json') {
  if (!lumoraBridge.available) {
    offerDownload(typeof text === 'function' ? await text() : text, suggestedName, ExportCore.mediaType(format));
    return true;
  }
  const path = await chooseTarget(suggestedName, format);
  if (path === null) return false;
  await writeExportFile(path, typeof text === 'function' ? await text() : text);
  return true;
}

// Writes `text` to `path` (a target the host accepted) in staged chunks.
export async function writeExportFile(path, text) {
  const ranges = ExportCore.chunkRanges(text);
  let i = 0;
  await writeStagedChunks(path, () => {
    if (i === ranges.length) return null;
    if (ranges.length > 1) setStatusText(`${wx('Exportiere…', 'Exporting…')} ${Math.floor((i / ranges.length) * 100)} %`);
    const [start, end] = ranges[i++];
    return text.slice(start, end);
  });
  setStatusText(idleText());
}

// A write to the chosen file that failed is reported, and the download folder offered in
// its place: true when the user takes it. Without that choice nothing is written anywhere,
// and the failure stays in the notification.
async function downloadInstead(error) {
  const choice = await chooseDialog(wx('Export fehlgeschlagen', 'Export failed'),
    `${errorText(error)}\n\n${wx('Stattdessen im Download-Ordner speichern?', 'Save it in the download folder instead?')}`,
    [['cancel', wx('Abbrechen', 'Cancel')], ['download', wx('In Downloads speichern', 'Save to Downloads')]]);
  if (choice === 'download') return true;
  showNotification(wx('Export-Fehler: ', 'Export error: ') + errorText(error), 'error', MESSAGE_MS);
  return false;
}

// ---------------------------------------------------------------------------------------
// What an export exports

function memorySearchRecords() {
  const matches = state.matchList.paths(); // the paths are made here, once
  for (const path of matches) expandPathTo(path);
  renderTree();
  return ExportCore.searchResultRecords(matches, state.jsonData, findVisibleRowIndex);
}

// { data, mode } for the menu's mode, or null after telling the user why not. An indexed
// document's node is read from the host (a promise).
function exportData(mode) {
  if (mode !== 'selected') return { data: state.jsonData, path: 'root' };
  const path = state.selectedPath;
  if (typeof path !== 'string' || path === 'root') {
    showNotification(wx('Bitte zuerst einen Knoten auswählen', 'Please select a node first'), 'info');
    return null;
  }
  if (state.indexed) return readIndexedNode(state, path).then((node) => (node === null ? null : { data: node.value, path }));
  const data = JsonCore.getAtPath(state.jsonData, path);
  if (data === undefined) {
    showNotification(wx('Ausgewählter Knoten nicht gefunden', 'Selected node not found'), 'error');
    return null;
  }
  return { data, path };
}

// The checks every menu export makes before it starts; false when it does not start. Of an
// indexed document only the selected node is exported.
function mayExport(mode) {
  if (state.jsonData === undefined) return false;
  if (!(state.indexed && mode === 'selected') && !allowDocumentFeature()) return false;
  closeMenu();
  return true;
}

// ---------------------------------------------------------------------------------------
// CSV

// The one CSV export running ({ cancel }), so Escape can end it until its last byte is
// written, also after its job has made every chunk.
let runningCsv = null;

// Runs `work(job)` with `job` a job of the session running the chunk writer `chunks` (a
// slice job), the export's progress in the status bar, and Escape ending both; `stop` (if
// given) ends what `work` waits for.
async function withCsvJob(session, chunks, work, stop = () => {}) {
  setStatusText(wx('CSV-Export…', 'CSV export…'));
  // The status changes once per percent: a repaint per slice would cost as much as the slice.
  let shown = -1;
  const job = session.run(chunks, {
    onProgress: (share) => {
      const percent = Math.floor(share * 100);
      if (percent === shown) return;
      shown = percent;
      setStatusText(`${wx('CSV-Export…', 'CSV export…')} ${percent} %`);
    },
  });
  const running = {
    cancel() {
      job.cancel();
      stop(Object.assign(new Error('Abgebrochen'), { cancelled: true }));
    },
  };
  runningCsv = running;
  try {
    return await work(job);
  } finally {
    if (runningCsv === running) runningCsv = null;
    setStatusText(idleText());
  }
}

// Chunks handed from the job to the writer: the writer waits when it is ahead.
function chunkQueue() {
  const items = [];
  let wake = null;
  let over = false;
  let failure = null;
  let room = null; // the producer's wait while the queue is full
  const signal = () => {
    if (wake) wake();
    wake = null;
  };
  const free = () => {
    if (room) room.resolve();
    room = null;
  };
  return {
    // Answers a promise while QUEUED_CHUNKS are waiting: the producer pauses until one is taken.
    push(chunk) {
      items.push(chunk);
      signal();
      if (items.length < QUEUED_CHUNKS) return undefined;
      if (!room) {
        let resolve;
        const promise = new Promise((r) => { resolve = r; });
        room = { promise, resolve };
      }
      return room.promise;
    },
    end() { over = true; signal(); },
    fail(e) { failure = e; signal(); free(); },
    async next() {
      while (items.length === 0 && !over && failure === null) await new Promise((resolve) => { wake = resolve; });
      if (failure !== null) throw failure;
      const chunk = items.length > 0 ? items.shift() : null;
      if (items.length < QUEUED_CHUNKS) free();
      return chunk;
    },
  };
}

// Writes the CSV of `data` to `path` (a target the host accepted); answers the row count.
// The page makes the JSON text of `data` in slices and the host writes its CSV lines as the
// chunks arrive: the CSV text, about twice as long, is never built here.
export function writeCsvFile(session, data, path) {
  const queue = chunkQueue();
  return withCsvJob(session, () => ExportCore.jsonChunks(data, (chunk) => queue.push(chunk)), async (job) => {
    job.promise.then(() => queue.end(), (e) => queue.fail(e));
    try {
      return await writeStagedChunks(path, () => queue.next(), true);
    } catch (e) {
      job.cancel();
      throw e;
    }
  }, (e) => queue.fail(e));
}

// The CSV of `data` as a download; answers the row count.
async function downloadCsv(session, data, name) {
  const parts = [];
  const rows = await withCsvJob(session, () => ExportCore.csvChunks(data, (chunk) => parts.push(chunk)), (job) => job.promise);
  offerDownload(parts, name, 'text/csv');
  return rows;
}

export function exportCSV(mode = 'full') {
  if (!mayExport(mode)) return Promise.resolve();
  return queueDocumentOperation(() => exportCsvNow(mode));
}

async function exportCsvNow(mode) {
  const what = await exportData(mode);
  if (what === null) return;
  const session = state;
  const name = ExportCore.exportFileName('csv', mode, what.path);
  try {
    if (lumoraBridge.available) {
      let path = null;
      try {
        path = await chooseTarget(name, 'csv');
        if (path === null) return;
        await wait(PAINT_DELAY);
        const rows = await writeCsvFile(session, what.data, path);
        showNotification(wx(`CSV exportiert: ${rows} Zeilen nach: ${path}`, `CSV exported: ${rows} rows to: ${path}`), 'info',
          MESSAGE_MS);
        return;
      } catch (e) {
        if (SliceScheduler.isCancelled(e)) throw e;
        console.error('CSV-Export über den Host fehlgeschlagen:', e);
        if (!await downloadInstead(e)) return;
      }
    }
    const rows = await downloadCsv(session, what.data, name);
    showNotification(wx(`CSV exportiert: ${rows} Zeilen (Downloads)`, `CSV exported: ${rows} rows (Downloads)`), 'info',
      MESSAGE_MS);
  } catch (e) {
    if (SliceScheduler.isCancelled(e)) showNotification(wx('Export abgebrochen', 'Export cancelled'), 'info');
    else showNotification(wx('Export-Fehler: ', 'Export error: ') + errorText(e), 'error', MESSAGE_MS);
  }
}

// ---------------------------------------------------------------------------------------
// JSON and JSON Lines

export function exportJSON(mode = 'full') {
  if (!mayExport(mode)) return Promise.resolve();
  return queueDocumentOperation(() => exportTextNow(mode, 'json', ExportCore.jsonText,
    wx('JSON exportiert', 'JSON exported'), wx('JSON-Export fehlgeschlagen: ', 'JSON export failed: ')));
}

export function exportJSONL(mode = 'full') {
  if (!mayExport(mode)) return Promise.resolve();
  return queueDocumentOperation(() => exportTextNow(mode, 'jsonl', ExportCore.jsonlText,
    wx('JSONL exportiert', 'JSONL exported'), wx('JSONL-Export fehlgeschlagen: ', 'JSONL export failed: ')));
}

async function exportTextNow(mode, format, textOf, done, failed) {
  const what = await exportData(mode);
  if (what === null) return;
  try {
    setStatusText(wx('Exportiere…', 'Exporting…'));
    await wait(PAINT_DELAY);
    const text = textOf(what.data);
    if (await writeExport(text, ExportCore.exportFileName(format, mode, what.path), format)) {
      showNotification(done, 'info');
    }
  } catch (e) {
    console.error(failed, e);
    showNotification(failed + errorText(e), 'error', MESSAGE_MS);
  } finally {
    setStatusText(idleText());
  }
}

// ---------------------------------------------------------------------------------------
// Search results

export function exportSearchResults() {
  if (state.jsonData === undefined) return Promise.resolve();
  if (state.searchMatches.length === 0) {
    showNotification(wx('Keine Suchergebnisse zum Exportieren', 'No search results to export'), 'info');
    return Promise.resolve();
  }
  return queueDocumentOperation(exportSearchResultsNow);
}

async function exportSearchResultsNow() {
  const session = state;
  const records = session.indexed ? await indexedSearchRecords(session) : memorySearchRecords();
  if (records === null) return;
  const text = ExportCore.jsonText(records);
  const count = records.length;
  if (lumoraBridge.available) {
    try {
      const path = await chooseTarget(SEARCH_RESULTS_NAME, 'json');
      if (path === null) return;
      await lumoraBridge.invoke('write_export_text', { path, content: text });
      showNotification(wx(`${count} Suchergebnisse exportiert nach: ${path}`, `${count} search results exported to: ${path}`),
        'info', MESSAGE_MS);
      return;
    } catch (e) {
      console.error('Export der Suchergebnisse über den Host fehlgeschlagen:', e);
      if (!await downloadInstead(e)) return;
    }
  }
  offerDownload(text, SEARCH_RESULTS_NAME, 'application/json');
  showNotification(wx(`${count} Suchergebnisse exportiert (Downloads)`, `${count} search results exported (Downloads)`), 'info',
    MESSAGE_MS);
}

// ---------------------------------------------------------------------------------------
// Wiring

const MENU_ITEMS = {
  csvExportFull: () => exportCSV('full'),
  csvSelectedItem: () => exportCSV('selected'),
  jsonExportFull: () => exportJSON('full'),
  jsonSelectedItem: () => exportJSON('selected'),
  jsonlExportFull: () => exportJSONL('full'),
  jsonlSelectedItem: () => exportJSONL('selected'),
};

export function initExports() {
  onActive('document', () => { el('btnExportFiltered').disabled = false; });
  for (const [id, run] of Object.entries(MENU_ITEMS)) el(id).addEventListener('click', run);
  // A click anywhere outside the menu and its button closes it (the button toggles it).
  document.addEventListener('click', (event) => {
    const inside = event.target instanceof Element && event.target.closest('#csvDropdown, #btnExportCSV');
    if (menuShown() && !inside) closeMenu();
  });
  document.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape') return;
    if (runningCsv !== null) runningCsv.cancel();
    else if (menuShown()) closeMenu();
  });
}
