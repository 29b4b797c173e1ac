// Flatten and unflatten: the dialog `transformModal` from the toolbar's ⇆ button. The rules
// live in WorkspaceCore; this file reads the four lists, runs one transformation at a time
// (identified by its generation: a list change, a new action or closing moves the
// generation on, and everything an older run still delivers is dropped), shows the preview
// sample, and installs the result in place (one undo step) or opens it as a new unsaved tab.
// Flatten runs on the window's slice scheduler; unflatten runs in a worker of its own
// (one request, terminated after the reply), so the window paints during every run.

import JsonCore from '../core/json-core.js';
import RowModel from '../core/row-model.js';
import WorkspaceCore from '../core/workspace-core.js';
import { scheduler, state, ui } from './state.js';
import { finalizeLoad, updateTitle, wait } from './document.js';
import { errorPair, pair, pairError } from '../core/text-pair.js';
import { getValueAtPath, installTransformResult } from './editing.js';
import { createDialog } from './dialog.js';
import { make } from './dom.js';
import { showNotification } from './notices.js';
import { isEnglish, tx, wx } from './i18n.js';
import { queueDocumentOperation, renderDocumentTabs, stashDocument } from './workspace.js';

const BUSY_PAINT_MS = 30; // the busy state paints before the work takes the thread
const ERROR_MS = 5000;
const WORKER_URL = new URL('../core/transform-worker.js', import.meta.url);
// One structured copy of a large value, to the worker or back, holds the window for seconds
// (up to 2.7 s at a time for the 800,000-record document). Record arrays therefore cross in
// pieces, each copied in about a millisecond, sent in the window's slices and answered piece by piece
// while the worker goes on; a large value of any other kind (one object of flat keys)
// cannot be cut and is unflattened in slices on the window thread instead (the same walk,
// the same result).
const WORKER_MAX_NODES = 100000;
const PIECE_MS = 1; // the aimed time of one piece's copy
const FIRST_PIECE = 256; // records; later pieces are sized by the time the last one took
const MAX_PIECE = 65536;

export function selectOf(id, choices) {
  const select = make('select');
  if (id) select.id = id;
  for (const [value, label] of choices) {
    const option = make('option', '', label);
    option.value = value;
    select.appendChild(option);
  }
  return select;
}

export function countText(n) {
  return Number(n).toLocaleString(isEnglish() ? 'en-US' : 'de-DE');
}

// The dialog's state. One dialog, one run at a time.
const T = {
  modal: null, // the open dialog's handle
  els: null, // its controls by role
  generation: 0,
  busy: false,
  workerRun: null, // the running unflatten in the worker: { promise, cancel }
};

// ---------------------------------------------------------------------------------------
// The dialog

function buildDialog() {
  const d = createDialog({
    id: 'transformModal', className: 'workspace-dialog transform-dialog', titleId: 'transformTitle',
    closeId: 'btnTransformDismiss', title: '⇆ Flatten / Unflatten',
  });
  const hint = make('p', 'dialog-hint transform-hint', pair(
    'Verschachtelte Daten in flache Pfade umwandeln oder flache Pfade wiederherstellen. Schlüssel mit Trennzeichen werden automatisch maskiert.',
    'Turn nested data into flat paths or restore flat paths. Keys containing the separator are escaped automatically.'));

  const operation = selectOf('transformOperation', [['flatten', 'Flatten'], ['unflatten', 'Unflatten']]);
  const scope = selectOf('transformScope', [
    ['document', pair('Gesamtes Dokument', 'Entire document')],
    ['selected', pair('Ausgewählter Knoten', 'Selected node')],
  ]);
  const separator = selectOf('transformSeparator', [
    ['.', pair('Punkt (.)', 'Dot (.)')],
    ['_', pair('Unterstrich (_)', 'Underscore (_)')],
    ['/', pair('Schrägstrich (/)', 'Slash (/)')],
  ]);
  const arrays = selectOf('transformArrays', [
    ['preserve', pair('Unverändert lassen', 'Leave unchanged')],
    ['indices', pair('Indizes als [0], [1], …', 'Indices as [0], [1], …')],
  ]);
  const grid = make('div', 'transform-grid');
  for (const [select, label] of [
    [operation, pair('Operation', 'Operation')],
    [scope, pair('Bereich', 'Scope')],
    [separator, pair('Trennzeichen', 'Separator')],
    [arrays, 'Arrays'],
  ]) {
    const cell = make('div', 'transform-field');
    const caption = make('label', '', label);
    caption.htmlFor = select.id;
    cell.append(caption, select);
    grid.appendChild(cell);
  }
  const summary = make('div', 'transform-summary');
  summary.id = 'transformSummary';
  summary.setAttribute('role', 'status');
  const preview = make('pre', 'transform-preview');
  preview.id = 'transformPreview';
  preview.tabIndex = 0;

  const cancel = make('button', '', pair('Abbrechen', 'Cancel'));
  cancel.id = 'btnTransformCancel';
  const previewButton = make('button', '', pair('Vorschau', 'Preview'));
  previewButton.id = 'btnTransformPreview';
  const apply = make('button', '', pair('Anwenden', 'Apply'));
  apply.id = 'btnTransformApply';
  const newTab = make('button', 'accent-button', pair('In neuem Tab öffnen', 'Open in new tab'));
  newTab.id = 'btnTransformNewTab';
  d.body.append(hint, grid, summary, preview);
  d.buttonRow.append(cancel, previewButton, apply, newTab);

  for (const select of [operation, scope, separator, arrays]) {
    select.addEventListener('change', () => {
      invalidateTransformPreview();
      if (select === operation) updateArrayRule();
    });
  }
  cancel.addEventListener('click', hideTransform);
  previewButton.addEventListener('click', previewTransform);
  apply.addEventListener('click', applyTransform);
  newTab.addEventListener('click', openTransformInNewTab);
  return { d, dialog: d.box, operation, scope, separator, arrays, summary, preview, cancel, previewButton, apply, newTab };
}

export function transformSelectionAvailable() {
  const path = state.selectedPath;
  return typeof path === 'string' && path !== 'root' && getValueAtPath(path) !== undefined;
}

function updateArrayRule() {
  const e = T.els;
  e.arrays.disabled = e.operation.value === 'unflatten';
}

function updateScopeRule() {
  const e = T.els;
  const available = transformSelectionAvailable();
  e.scope.querySelector('option[value="selected"]').disabled = !available;
  if (!available && e.scope.value === 'selected') e.scope.value = 'document';
}

export function showTransform() {
  if (state.jsonData === undefined || ui.documentBusy || T.modal) return false;
  T.els = buildDialog();
  updateScopeRule();
  updateArrayRule();
  invalidateTransformPreview();
  T.modal = T.els.d.open({
    focus: T.els.operation,
    onClose: () => {
      cancelTransform();
      T.modal = null;
      T.els = null;
    },
  });
  return true;
}

// Closing cancels a running transformation and forgets its result.
export function hideTransform() {
  if (T.modal) T.modal.close();
}

export function invalidateTransformPreview() {
  cancelTransform();
  const e = T.els;
  if (!e) return;
  e.apply.disabled = false;
  e.newTab.disabled = false;
  e.summary.textContent = wx('Noch keine Vorschau erstellt.', 'No preview generated yet.');
  e.summary.classList.remove('error');
  e.preview.textContent = wx('Die Vorschau zeigt maximal 12.000 Zeichen.', 'The preview shows up to 12,000 characters.');
}

function setTransformBusy(busy) {
  T.busy = busy;
  const e = T.els;
  if (!e) return;
  for (const control of [e.previewButton, e.apply, e.newTab, e.operation, e.scope, e.separator, e.arrays]) {
    control.disabled = busy;
  }
  e.dialog.setAttribute('aria-busy', String(busy));
  if (!busy) {
    updateArrayRule();
    updateScopeRule();
  }
}

// Moves the generation on: whatever the running transformation still delivers is dropped.
export function cancelTransform() {
  T.generation++;
  if (T.workerRun) {
    const run = T.workerRun;
    T.workerRun = null;
    run.cancel();
  }
  if (T.busy) setTransformBusy(false);
}

function readOptions() {
  const e = T.els;
  return WorkspaceCore.assertTransformOptions({
    operation: e.operation.value,
    scope: e.scope.value,
    separator: e.separator.value,
    arrays: e.arrays.value,
  });
}

// The value the transformation reads: the document, or the selected node's value.
export function transformSource(options) {
  if (options.scope === 'selected') {
    if (!transformSelectionAvailable()) throw new Error(wx('Bitte zuerst einen Knoten auswählen.', 'Select a node first.'));
    return { path: state.selectedPath, value: getValueAtPath(state.selectedPath) };
  }
  return { path: 'root', value: state.jsonData };
}

// ---------------------------------------------------------------------------------------
// Running

// One unflatten in a fresh worker, terminated when it ends: { promise, cancel }. The promise
// answers { value, preview } (preview null when the worker gave none), or null once
// cancelled. A record array larger than one piece crosses in pieces. A value the structured
// copy cannot carry (exact numbers are JSON.rawJSON values) is unflattened on the window
// thread in slices instead. hooks: { progress(count), owner, cancelled } as for the cores.
export function unflattenInWorker(source, options, hooks = {}) {
  let settle;
  const promise = new Promise((resolve, reject) => { settle = { resolve, reject }; });
  let worker = null;
  let sender = null;
  let finished = false;
  const inPieces = Array.isArray(source) && source.length > FIRST_PIECE;
  const results = [];

  function finish(error, value) {
    if (finished) return;
    finished = true;
    if (sender) sender.cancel();
    if (worker) worker.terminate();
    if (error && error.name === 'DataCloneError') {
      WorkspaceCore.unflattenDataAsync(source, options, { ...hooks, scheduler })
        .then((result) => settle.resolve({ value: result, preview: null }), settle.reject);
    } else if (error) {
      settle.reject(error);
    } else {
      settle.resolve(value);
    }
  }

  // Pieces sized so that each one's copy takes about PIECE_MS, posted in the window's slices.
  function* sendPieces() {
    let at = 0;
    let size = FIRST_PIECE;
    while (at < source.length) {
      const piece = source.slice(at, at + size);
      const started = performance.now();
      worker.postMessage({ piece });
      const ms = performance.now() - started;
      at += piece.length;
      const fit = Math.round(size * PIECE_MS / Math.max(ms, 0.01));
      size = Math.max(1, Math.min(MAX_PIECE, size * 2, fit));
      yield;
    }
    worker.postMessage({ end: true });
  }

  try {
    worker = new Worker(WORKER_URL, { type: 'module' });
    worker.onmessage = (event) => {
      const reply = event.data || {};
      if (typeof reply.error === 'string') finish(reply.text ? pairError(reply.text.de, reply.text.en) : new Error(reply.error));
      else if (Array.isArray(reply.piece)) {
        for (const record of reply.piece) results.push(record);
        if (hooks.progress) hooks.progress(results.length);
      } else if (inPieces) finish(null, { value: results, preview: reply.preview });
      else finish(null, { value: reply.result, preview: reply.preview });
    };
    worker.onerror = (event) => {
      if (event && typeof event.preventDefault === 'function') event.preventDefault();
      finish(event && event.message ? new Error(event.message) : pairError(WorkspaceCore.FAILED.de, WorkspaceCore.FAILED.en));
    };
    if (inPieces) {
      worker.postMessage({ options, pieces: true });
      sender = scheduler.run(sendPieces, { owner: hooks.owner });
      // Cancelled from outside (the tab's jobs ended) is cancelled here too.
      sender.promise.catch((e) => finish(e && e.cancelled ? null : e, null));
    } else {
      worker.postMessage({ source, options });
    }
  } catch (e) {
    finish(e);
  }
  return { promise, cancel: () => finish(null, null) };
}

// The measured size, or while the value is not measured its number of entries (a lower bound).
function nodeCountAtLeast(value) {
  const measured = RowModel.metadataSize(value);
  if (measured !== undefined) return measured;
  if (!JsonCore.isContainer(value)) return 1;
  return Array.isArray(value) ? value.length : Object.keys(value).length;
}

// `mode`: 'preview', 'apply' or 'new'. Answers { result, options, path, previewText,
// elapsed, keys, memo } or null for a run that was cancelled.
async function buildTransformResult(previewOnly, mode = previewOnly ? 'preview' : 'apply') {
  cancelTransform();
  const generation = T.generation;
  const options = readOptions();
  const source = transformSource(options);
  const input = previewOnly ? WorkspaceCore.boundedTransformSample(source.value).value : source.value;
  const session = state;
  const started = performance.now();
  const current = () => generation === T.generation && state === session && T.els !== null;

  setTransformBusy(true);
  const e = T.els;
  e.summary.classList.remove('error');
  e.summary.textContent = wx('Transformation läuft… Abbrechen ist jederzeit möglich.', 'Transforming… You can cancel at any time.');
  try {
    await wait(BUSY_PAINT_MS);
    if (!current()) return null;

    // A result that becomes a new tab gets caches of its own, handed to the tab's session.
    const wholeResult = !previewOnly && (mode === 'new' || options.scope === 'document');
    const keys = mode === 'new' ? JsonCore.createKeyCache() : session.keys;
    const memo = mode === 'new' ? RowModel.createMemo() : session.memo;
    const hooks = {
      cancelled: () => !current(),
      progress: (count) => {
        if (current()) {
          e.summary.textContent = wx(`${countText(count)} Schritte verarbeitet – Abbrechen möglich`,
            `${countText(count)} steps processed – cancellation available`);
        }
      },
      indexKeys: previewOnly ? undefined : (object, list) => JsonCore.seedKeys(object, list, keys),
      scheduler,
      owner: session,
    };
    let result;
    let previewText = null;
    if (options.operation === 'flatten') {
      result = await WorkspaceCore.flattenDataAsync(input, options, hooks);
    } else {
      let reply;
      if (!Array.isArray(input) && nodeCountAtLeast(input) > WORKER_MAX_NODES) {
        reply = { value: await WorkspaceCore.unflattenDataAsync(input, options, hooks), preview: null };
      } else {
        const run = unflattenInWorker(input, options, hooks);
        T.workerRun = run;
        try {
          reply = await run.promise;
        } finally {
          if (T.workerRun === run) T.workerRun = null;
        }
      }
      if (reply === null || !current()) return null;
      result = reply.value;
      previewText = reply.preview;
    }
    if (!current()) return null;
    if (previewOnly) {
      if (previewText === null) previewText = WorkspaceCore.boundedTransformSample(result).text;
    } else if (wholeResult) {
      e.summary.textContent = wx('Anzeige wird vorbereitet…', 'Preparing display…');
      await WorkspaceCore.prepareTransformTree(result, () => !current(), { scheduler, memo, owner: session });
      if (!current()) return null;
    }
    return {
      result, options, path: source.path, previewText, keys, memo, prepared: wholeResult,
      elapsed: performance.now() - started,
    };
  } catch (error) {
    if ((error && error.cancelled) || !current()) return null;
    throw error;
  } finally {
    if (generation === T.generation) setTransformBusy(false);
  }
}

function failed(error) {
  invalidateTransformPreview();
  showNotification(tx(errorPair(error)), 'error', ERROR_MS);
}

export async function previewTransform() {
  if (T.busy || !T.els) return;
  invalidateTransformPreview();
  try {
    const built = await buildTransformResult(true);
    if (!built) return;
    const e = T.els;
    e.preview.textContent = built.previewText;
    e.summary.textContent = wx(
      'Stichprobe: maximal 300 Werte, gekürzte Texte und Tiefe. Keine vollständige Prüfung. Die Aktionen verarbeiten das gesamte gewählte Ziel.',
      'Sample: up to 300 values, shortened text and depth. Not a full validation. Actions process the entire selected scope.');
    e.apply.disabled = false;
    e.newTab.disabled = false;
  } catch (error) {
    failed(error);
  }
}

function operationLabel(operation) {
  return operation === 'flatten' ? 'Flatten' : 'Unflatten';
}

export async function applyTransform() {
  if (T.busy || !T.els) return;
  try {
    const built = await buildTransformResult(false, 'apply');
    if (!built) return;
    const { result, options, path } = built;
    if (path === 'root') {
      // A whole new tree with its row metadata: the earlier one stays as the undo step by reference.
      installTransformResult('root', result, { reference: true });
    } else {
      installTransformResult(path, result, { preserveKeys: options.operation === 'flatten' });
    }
    stashDocument();
    hideTransform();
    const label = operationLabel(options.operation);
    showNotification(wx(`${label}: Transformation angewendet.`, `${label}: transformation applied.`));
  } catch (error) {
    failed(error);
  }
}

export async function openTransformInNewTab() {
  if (T.busy || !T.els) return;
  const sourceName = state.fileName;
  const sourceSize = state.fileSize;
  try {
    const built = await buildTransformResult(false, 'new');
    if (!built) return;
    const { result, options, keys, memo, elapsed } = built;
    hideTransform();
    await openResultTab({
      jsonData: result,
      name: WorkspaceCore.transformResultName(sourceName, options.operation),
      fileSize: options.scope === 'document' ? sourceSize : 0,
      nodeCount: 0,
      parseTime: elapsed,
      wasConcatenated: false,
      indent: '  ',
      crlf: false,
      prepared: true,
      keys,
      memo,
    });
    showNotification(wx('Transformation in neuem Tab geöffnet.', 'Transformation opened in a new tab.'));
  } catch (error) {
    failed(error);
  }
}

// A result as a new, unsaved tab, through the operation queue; the source tab stays as it was.
export function openResultTab(result) {
  return queueDocumentOperation(async () => {
    await finalizeLoad(result, undefined, performance.now());
    state.isModified = true;
    updateTitle();
    stashDocument();
    renderDocumentTabs();
  }, { status: wx('Ergebnis wird geöffnet…', 'Opening the result…') });
}
