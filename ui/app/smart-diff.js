// The smart comparison: the records of the active document matched with those of a second
// file by a key field instead of by position, listed as added, removed and changed records
// with their field changes, fields ignored by name or path; single field changes or whole
// records are taken over into the document, each as one undoable edit. The comparison is
// WorkspaceCore's and runs as a job of the document's session in slices.
//
// The second file belongs to the document the dialog was opened on: a load or a tab switch
// forgets it and closes the dialog. It is only read, never written.

import JsonCore from '../core/json-core.js';
import WorkspaceCore from '../core/workspace-core.js';
import SliceScheduler from '../core/slice-scheduler.js';
import { onSessionSwitch, state, ui } from './state.js';
import { allowDocumentFeature } from './document.js';
import { errorPair, pair } from '../core/text-pair.js';
import { stashDocument } from './workspace.js';
import { applyChange } from './editing.js';
import { createDialog } from './dialog.js';
import { showNotification } from './notices.js';
import { pickSecondJsonFile } from './second-file.js';
import { tx, wx } from './i18n.js';
import { build } from './dom.js';

const RENDER_LIMIT = 2000;
const RENDER_PAGE = 100; // boxes appended at a time, as the list is scrolled
const PREVIEW_LIMIT = 1200;
const LOAD_ERROR_MS = 5000;
const DUPLICATES_SHOWN = 10;
const DEFAULT_IGNORED = 'timestamp, updatedAt, modifiedAt';
const PROGRESS_EVERY_MS = 100; // least time between two progress texts

// The dialog's working state, for the one document it was opened on.
const diff = {
  session: null, // the document the second file is compared with
  secondData: undefined, // diffSecondData: the second file's parsed value
  secondName: '',
  result: null,
  keyField: '',
  leftMatch: null,
  rightMatch: null,
  job: null,
  generation: 0, // a comparison started later makes an earlier answer stale
};

let view = null; // the dialog's elements, built on first use
let modal = null;

function el(id) {
  return document.getElementById(id);
}

function forgetSecondFile() {
  diff.generation++;
  if (diff.job) diff.job.cancel();
  Object.assign(diff, { session: null, secondData: undefined, secondName: '', result: null, leftMatch: null, rightMatch: null, job: null });
}

// The dialog, made on first use; its texts follow the UI's language.
function buildView() {
  const dialog = createDialog({
    id: 'diffModal', className: 'workspace-dialog diff-modal', titleId: 'diffTitle', closeId: 'btnDiffClose',
    backdropId: 'diffOverlay', backdropClose: true,
    title: pair('⇔ Intelligenter Dateivergleich', '⇔ Smart file comparison'),
  });
  const keySelect = dialog.build('select', { id: 'diffKeyField' });
  const ignore = dialog.build('input', { id: 'diffIgnoreFields', type: 'text', placeholder: 'timestamp, updatedAt', spellcheck: 'false' });
  ignore.value = DEFAULT_IGNORED;
  dialog.body.append(
    dialog.build('div', { className: 'diff-controls' }, [
      dialog.build('button', { id: 'btnDiffLoad', type: 'button', text: pair('Zweite Datei laden...', 'Load second file...') }),
      dialog.build('label', { for: 'diffKeyField', text: pair('Zuordnen über', 'Match by') }), keySelect,
      dialog.build('label', { for: 'diffIgnoreFields', text: pair('Felder ignorieren', 'Ignore fields') }), ignore,
      dialog.build('button', { id: 'btnDiffRun', type: 'button', className: 'accent-button', text: pair('Vergleichen', 'Compare') }),
      dialog.build('button', { id: 'btnDiffCancel', type: 'button', hidden: true, text: pair('Abbrechen', 'Cancel') }),
    ]),
    dialog.build('div', { id: 'diffSummary', className: 'diff-summary', role: 'status' }),
    dialog.build('div', { id: 'diffResults', className: 'diff-results' }),
  );
  const modalBox = dialog.box;
  modalBox.querySelector('#btnDiffLoad').addEventListener('click', loadSmartDiffFile);
  modalBox.querySelector('#btnDiffRun').addEventListener('click', runSmartDiff);
  modalBox.querySelector('#btnDiffCancel').addEventListener('click', cancelSmartDiff);
  keySelect.addEventListener('change', runSmartDiff);
  ignore.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') runSmartDiff();
  });
  return { dialog, modalBox, keySelect, ignore };
}

function setResults(...nodes) {
  el('diffResults').replaceChildren(...nodes);
}

function setSummary(text) {
  el('diffSummary').textContent = text;
}

function message(text) {
  return build('div', { className: 'diff-message', text });
}

// ---------------------------------------------------------------------------------------
// Opening and closing

export function showSmartDiffView() {
  if (state.jsonData === undefined || ui.documentBusy || !allowDocumentFeature()) return;
  if (diff.session !== state) forgetSecondFile();
  if (!view) view = buildView();
  if (!modal) {
    modal = view.dialog.open({
      focus: view.modalBox.querySelector('#btnDiffLoad'),
      onClose: () => {
        modal = null;
        stopRun();
      },
    });
  }
  if (diff.secondData !== undefined) {
    prepareSmartDiff();
  } else {
    setResults(message(wx('Bitte eine zweite JSON-Datei laden.', 'Load a second JSON file.')));
    setSummary('');
  }
}

export function hideSmartDiffView() {
  if (modal) modal.close();
}

// ---------------------------------------------------------------------------------------
// The second file and the key list

export async function loadSmartDiffFile() {
  const session = state;
  let picked;
  try {
    picked = await pickSecondJsonFile(() => setSummary(wx('Vergleichsdatei wird geladen…', 'Loading comparison file…')));
  } catch (e) {
    if (state === session) {
      setSummary(summaryText());
      showNotification(wx('Vergleichsdatei konnte nicht geladen werden: ', 'Could not load comparison file: ') + tx(errorPair(e)), 'error', LOAD_ERROR_MS);
    }
    return;
  }
  if (picked === null || state !== session) return;
  forgetSecondFile();
  Object.assign(diff, { session, secondData: picked.data, secondName: picked.name });
  prepareSmartDiff();
}

function summaryText() {
  if (!diff.leftMatch || !diff.rightMatch) return '';
  return `${state.fileName || 'JSON'} ⇔ ${diff.secondName || wx('zweite Datei', 'second file')} · ` +
    `${diff.leftMatch.rows.length.toLocaleString()} / ${diff.rightMatch.rows.length.toLocaleString()}${wx(' Datensätze', ' records')}`;
}

export function prepareSmartDiff() {
  if (!view) return;
  const previous = view.keySelect.value;
  diff.leftMatch = WorkspaceCore.findRecordArray(state.jsonData);
  diff.rightMatch = diff.secondData === undefined ? null : WorkspaceCore.findRecordArray(diff.secondData);
  const options = [build('option', { value: '', text: wx('Schlüsselfeld wählen…', 'Choose key field…') })];
  if (!diff.leftMatch || !diff.rightMatch) {
    view.keySelect.replaceChildren(...options);
    setResults(message(wx('Beide Dateien müssen ein Array mit Objekten enthalten.', 'Both files must contain an array of objects.')));
    setSummary('');
    return;
  }
  const candidates = WorkspaceCore.commonComparisonFields(diff.leftMatch.rows, diff.rightMatch.rows);
  for (const name of candidates) options.push(build('option', { value: name, text: name }));
  view.keySelect.replaceChildren(...options);
  view.keySelect.value = WorkspaceCore.preferredCompareKey(candidates, previous);
  setResults(message(wx('Schlüsselfeld wählen und Vergleich starten. Die Reihenfolge der Datensätze spielt keine Rolle.',
    'Choose a key field and start comparison. Record order does not matter.')));
  setSummary(summaryText());
  if (view.keySelect.value) runSmartDiff();
}

// ---------------------------------------------------------------------------------------
// Comparing

// The comparison's run: its job, then the job that draws the result, both in slices of the
// document's session, with the share done in the summary and "Abbrechen" beside
// "Vergleichen". A later run, closing the dialog, a load or a tab switch ends it.
function showRunning(on) {
  if (!view) return;
  view.modalBox.querySelector('#btnDiffCancel').hidden = !on;
  view.modalBox.querySelector('#btnDiffCancel').textContent = wx('Abbrechen', 'Cancel');
}

function stopRun() {
  diff.generation++;
  if (diff.job) diff.job.cancel();
  diff.job = null;
  showRunning(false);
}

export function cancelSmartDiff() {
  if (!diff.job) return;
  stopRun();
  setSummary(wx('Vergleich abgebrochen.', 'Comparison cancelled.'));
}

function progressText(share) {
  return wx(`Vergleich läuft… ${Math.floor(share * 100)} %`, `Comparing… ${Math.floor(share * 100)} %`);
}

// Answers the promise of the comparison's render (nothing to wait for when refused); false
// when it was refused, cancelled or failed.
export function runSmartDiff() {
  if (!view || !allowDocumentFeature()) return Promise.resolve(false);
  if (!diff.leftMatch || !diff.rightMatch) return Promise.resolve(false);
  const keyField = view.keySelect.value;
  if (!keyField) {
    showNotification(wx('Bitte ein Schlüsselfeld wählen.', 'Choose a key field.'));
    return Promise.resolve(false);
  }
  const ignored = WorkspaceCore.parseIgnoredFields(view.ignore.value);
  stopRun();
  const generation = diff.generation;
  const session = state;
  const current = () => generation === diff.generation;
  setSummary(progressText(0));
  showRunning(true);
  // A new text costs the window a frame of painting the dialog: ten a second are enough.
  let shownAt = -Infinity; // the first share shows at once
  const onProgress = (share) => {
    if (!current() || typeof share !== 'number' || performance.now() - shownAt < PROGRESS_EVERY_MS) return;
    shownAt = performance.now();
    setSummary(progressText(share));
  };
  const job = session.run(WorkspaceCore.keyedCompareJob(diff.leftMatch.rows, diff.rightMatch.rows, keyField, ignored),
    { onProgress });
  diff.job = job;
  return job.promise.then((result) => {
    if (!current()) return false;
    diff.result = result;
    diff.keyField = keyField;
    const render = session.run(renderJob(result));
    diff.job = render;
    return render.promise;
  }).then((drawn) => {
    if (!current() || drawn === false) return false;
    diff.job = null;
    showRunning(false);
    return true;
  }, (e) => {
    if (!current()) return false;
    diff.job = null;
    showRunning(false);
    if (!SliceScheduler.isCancelled(e)) {
      setSummary('');
      showNotification(tx(errorPair(e)), 'error', LOAD_ERROR_MS);
    }
    return false;
  });
}

function valueText(value) {
  if (value === undefined) return wx('(fehlt)', '(missing)');
  const text = JSON.stringify(value, null, 2);
  return text.length > PREVIEW_LIMIT ? text.slice(0, PREVIEW_LIMIT) + '…' : text;
}

function keyText(key) {
  return JsonCore.kindOf(key) === 'string' ? key : JSON.stringify(key);
}

// Draws the last result at once (a language switch, a test); a run draws it in slices.
export function renderSmartDiffResults() {
  if (diff.result) SliceScheduler.runSync(renderJob(diff.result));
}

// The result drawn as a job: the summary and the message at once, then the boxes of the first
// 2,000 differing records, a page of them at a time: the first page at once, each next one
// when the end of the list comes near (2,000 boxes laid out in one go hold the window for a
// second, and each page appended costs a frame).
function renderJob(result) {
  return function* drawResult(slice) {
    if (pageWatch) pageWatch.disconnect();
    if (result.duplicates.length > 0) {
      setResults(message(wx('Schlüsselfeld ist nicht eindeutig. Doppelte Werte: ', 'Key field is not unique. Duplicate values: ') +
        result.duplicates.slice(0, DUPLICATES_SHOWN).map(keyText).join(', ')));
      return true;
    }
    const c = WorkspaceCore.comparisonCounts(result);
    const summary = wx(
      `${c.changed} geändert · ${c.added} hinzugefügt · ${c.removed} entfernt · ${c.unchanged} unverändert · ${c.withoutKey} ohne Schlüssel`,
      `${c.changed} changed · ${c.added} added · ${c.removed} removed · ${c.unchanged} unchanged · ${c.withoutKey} without key`);
    const differing = [];
    const records = result.records;
    for (let i = 0; i < records.length; i++) {
      if (records[i].status !== 'unchanged') differing.push(records[i]);
      if ((i & 4095) === 4095 && slice.shouldYield()) yield undefined;
    }
    if (differing.length === 0) {
      setSummary(summary);
      setResults(message(wx('Keine Unterschiede gefunden.', 'No differences found.')));
      return true;
    }
    setResults();
    showPages(differing, 0);
    setSummary(summary);
    return true;
  };
}

let pageWatch = null; // the observer that appends the next page near the list's end

// Appends the boxes from `from` on, one page, and a marker whose coming into sight appends
// the next; after the 2,000th box the line counting the rest.
function showPages(differing, from) {
  const area = el('diffResults');
  const shown = Math.min(differing.length, RENDER_LIMIT);
  const to = Math.min(shown, from + RENDER_PAGE);
  const batch = document.createDocumentFragment();
  for (let i = from; i < to; i++) batch.appendChild(recordBox(differing[i]));
  if (to < shown) {
    const more = build('div', { className: 'diff-more', 'aria-hidden': 'true' });
    batch.appendChild(more);
    area.appendChild(batch);
    if (!pageWatch || pageWatch.root !== area) {
      if (pageWatch) pageWatch.disconnect();
      pageWatch = new IntersectionObserver((entries) => {
        for (const entry of entries) {
          if (!entry.isIntersecting || !entry.target.isConnected) continue;
          pageWatch.unobserve(entry.target);
          const next = entry.target.diffNext;
          entry.target.remove();
          if (next) next();
        }
      }, { root: area, rootMargin: '0px 0px 600px 0px' });
    }
    more.diffNext = () => showPages(differing, to);
    pageWatch.observe(more);
    return;
  }
  if (differing.length > RENDER_LIMIT) {
    const rest = differing.length - RENDER_LIMIT;
    batch.appendChild(message(wx(`${rest} weitere Unterschiede werden aus Performancegründen nicht dargestellt.`,
      `${rest} more differences are not shown for performance reasons.`)));
  }
  area.appendChild(batch);
}

function recordBox(record) {
  const badge = record.status === 'added' ? wx('nur rechts', 'right only')
    : record.status === 'removed' ? wx('nur links', 'left only')
      : wx(`${record.changes.length} Änderungen`, `${record.changes.length} changes`);
  const header = build('div', { className: 'diff-record-header' }, [
    build('span', { className: 'diff-record-key', text: `${diff.keyField} = ${valueText(record.key)}` }),
    build('span', { className: 'diff-badge', text: badge }),
  ]);
  if (record.status !== 'changed') {
    const take = build('button', { type: 'button', className: 'diff-take-record',
      text: record.status === 'added' ? wx('Datensatz übernehmen', 'Add record') : wx('Datensatz entfernen', 'Remove record') });
    take.addEventListener('click', () => applySmartDiffChange(record, null));
    header.append(take);
  }
  const box = build('div', { className: `diff-record diff-${record.status}` }, [header]);
  for (const change of record.changes) {
    const apply = build('button', { type: 'button', className: 'diff-apply', text: wx('Übernehmen', 'Apply') });
    apply.addEventListener('click', () => applySmartDiffChange(record, change));
    box.append(build('div', { className: `diff-change diff-change-${change.type}` }, [
      build('span', { className: 'diff-path', text: change.path === '' ? wx('(Datensatz)', '(record)') : change.path }),
      build('pre', { className: 'diff-value diff-left', text: valueText(change.left) }),
      build('span', { className: 'diff-arrow', text: '←' }),
      build('pre', { className: 'diff-value diff-right', text: valueText(change.right) }),
      apply,
    ]));
  }
  return box;
}

// ---------------------------------------------------------------------------------------
// Taking changes over

// One change (or, `change` null, a whole added or removed record) written into the document
// as one undo entry; the comparison then runs again, so positions are current.
export function applySmartDiffChange(record, change) {
  if (!diff.leftMatch || !diff.rightMatch || ui.documentBusy) return Promise.resolve(false);
  let edit;
  try {
    edit = WorkspaceCore.takeOverChange(state, {
      arrayPath: diff.leftMatch.path, keyField: diff.keyField, rightRows: diff.rightMatch.rows,
    }, record, change);
  } catch (e) {
    showNotification(tx(errorPair(e)), 'error', LOAD_ERROR_MS);
    return Promise.resolve(false);
  }
  if (!edit) return Promise.resolve(false);
  applyChange(edit);
  stashDocument();
  diff.leftMatch = WorkspaceCore.findRecordArray(state.jsonData);
  showNotification(wx('Änderung übernommen.', 'Change applied.'));
  return runSmartDiff();
}

export function initSmartDiff() {
  // A load or a tab switch forgets the second file and closes the dialog.
  onSessionSwitch(() => {
    forgetSecondFile();
    showRunning(false);
    hideSmartDiffView();
  });
}
