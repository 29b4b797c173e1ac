// The two read-only tools of the workspace bar: the data profile of a record collection (per
// field presence, types, nulls, empty strings, numeric range and mean, distinct and frequent
// values), exported as JSON or CSV, and the masked export, a copy of the whole document with
// chosen member names replaced at every depth. What they compute is WorkspaceCore's
// (core/workspace-profile.js); this file draws the dialogs and runs the work.
//
// The profile is a job of the document's session on the window's slice scheduler, so the
// window keeps painting and closing the dialog ends it. The masked copy is written by the
// core's serialiser while it walks the document (no unmasked copy is made), as a job too,
// and only once a target was chosen; the write is a document operation of the queue, so no
// load or save runs beside it. Neither tool changes the document.

import JsonCore from '../core/json-core.js';
import SliceScheduler from '../core/slice-scheduler.js';
import WorkspaceCore from '../core/workspace-core.js';
import { onActive, prefs, state, ui } from './state.js';
import { isTextPair, setText, tx, wx } from './i18n.js';
import { showNotification } from './notices.js';
import { bilingual, errorPair, pair } from '../core/text-pair.js';
import { createDialog } from './dialog.js';
import { queueDocumentOperation } from './operations.js';
import { writeExport } from './exports.js';

const PAINT_DELAY = 16; // ms: the status paints before the work starts
const MASK_INDENT = 2;

function el(id) {
  return document.getElementById(id);
}

function make(tag, props = {}, children = []) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(props)) {
    if (name === 'text' || isTextPair(value)) setText(node, name, value);
    else if (name === 'class') node.className = value;
    else if (name in node) node[name] = value;
    else node.setAttribute(name, value);
  }
  node.append(...children);
  return node;
}

function wait(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function language() {
  return prefs.language === 'en' ? 'en' : 'de';
}

function grouped(n) {
  return n.toLocaleString(language() === 'en' ? 'en-US' : 'de-DE');
}

// Both tools read the document shown now and refuse while an operation changes documents.
function mayOpen() {
  if (state.jsonData === undefined) return false;
  if (ui.documentBusy) {
    showNotification(wx('Bitte den laufenden Vorgang abwarten.', 'Please wait for the current operation.'), 'info');
    return false;
  }
  return true;
}

// The dialog (`d`), its body and its button row.
function dialogShell(id, className, title) {
  const d = createDialog({ id, className: `workspace-dialog ${className}`, title });
  return { d, dialog: d.body, buttons: d.buttonRow };
}

function labelled(text, control) {
  return make('label', { class: 'profile-field' }, [make('span', { text }), control]);
}

function option(value, text, disabled = false) {
  return make('option', { value, text, disabled });
}

// ---------------------------------------------------------------------------------------
// The data profile

let profileOpen = null;

// The table's cells for one field, in the dialog's language.
function fieldCells(f) {
  const kinds = Object.entries(f.types).filter(([, n]) => n > 0).map(([type, n]) => `${type}: ${n}`).join(', ');
  const containers = f.types.object + f.types.array;
  let distinct;
  if (containers === f.present) distinct = '—';
  else if (f.valuesLimited) distinct = wx('nicht ermittelt (Limit)', 'not determined (limit)');
  else distinct = `${f.distinctScalars} / ${f.duplicateScalars}`;
  const num = f.numeric;
  let range = '—';
  if (num.count > 0) {
    const text = (v) => (v === null ? '—' : JsonCore.numberText(v));
    range = `${text(num.min)} / ${text(num.max)} / ${text(num.mean)}`;
    // Figures of numbers a double cannot hold are compared and averaged in decimal.
    if (num.exactNumbers > 0) range += wx(` (${num.exactNumbers} exakte Zahlen)`, ` (${num.exactNumbers} exact numbers)`);
  }
  const top = f.topValues.length === 0 ? '—'
    : f.topValues.map((t) => `${JSON.stringify(t.value)} (${t.count}×)`).join('; ');
  return [
    f.recordValue ? wx('[Datensatzwert]', '[Record value]') : f.field,
    kinds + (f.mixedTypes ? wx(' ⚠ gemischt', ' ⚠ mixed') : ''),
    String(f.missing), String(f.nulls), String(f.emptyStrings), distinct, range, top,
  ];
}

// The columns of counts and of min / max / mean: their numbers never wrap, the table scrolls.
const FIGURE_COLUMNS = [2, 3, 4, 5, 6];

function resultTable(report) {
  const heads = [
    wx('Feld', 'Field'), wx('Typen / Anzahl', 'Types / Count'), wx('Fehlend', 'Missing'), 'null',
    wx('Leerstring', 'Empty string'), wx('Eindeutig / Wiederholungen¹', 'Distinct / Repetitions¹'), 'Min / Max / Ø',
    wx('Häufigste Werte¹', 'Most frequent values¹'),
  ];
  const head = make('thead', {}, [make('tr', {}, heads.map((h) => make('th', { text: h, scope: 'col' })))]);
  const body = make('tbody');
  for (const f of report.fields) {
    const row = make('tr', { class: f.mixedTypes ? 'profile-mixed' : '' },
      fieldCells(f).map((c, i) => make('td', { text: c, class: FIGURE_COLUMNS.includes(i) ? 'profile-figures' : '' })));
    body.appendChild(row);
  }
  return make('table', { id: 'profileTable', class: 'profile-table' }, [head, body]);
}

const PROFILE_NOTE = [
  '¹ Nur skalare Werte, einschließlich null. Wiederholungen zählen jedes zusätzliche Vorkommen. Ab mehr als 1.000 verschiedenen Werten oder Texten über 500 Zeichen werden diese Kennzahlen ausgelassen. Alle Angaben beziehen sich auf die analysierten Datensätze.',
  '¹ Scalar values only, including null. Repetitions count each additional occurrence. These metrics are omitted above 1,000 distinct values or for text longer than 500 characters. All metrics refer to analyzed records.',
];

export function showDataProfile() {
  if (profileOpen || !mayOpen()) return;
  // What the dialog works on is taken now: the session, its name, the selected node's value.
  const session = state;
  const data = session.jsonData;
  const name = session.fileName;
  const selected = typeof session.selectedPath === 'string' ? JsonCore.getAtPath(data, session.selectedPath) : undefined;
  const key = WorkspaceCore.recordKey(data);
  const recordCount = key === null ? 0 : data[key].length;

  const { d, dialog, buttons } = dialogShell('profileDialog', 'profile-dialog',
    pair('Datenprofil und Qualitätsprüfung', 'Data profile and quality'));
  dialog.append(make('p', {
    class: 'dialog-hint profile-intro',
    text: pair('Analysiert alle Datensätze oder eine schnelle Stichprobe und bis zu 200 direkte Felder. Objektfelder können bis Tiefe 20 mitgeprüft werden. Arrays bleiben ein Feld; deren Einträge bitte separat als Datensätze auswählen.',
      'Analyzes all records or a quick sample and up to 200 direct fields. Object fields can be included up to depth 20. Arrays remain a single field; select their entries separately as records.'),
  }));

  const scope = make('select', { id: 'profileScope' });
  if (key !== null) scope.append(option('records', pair(`Datensätze: ${key} (${grouped(recordCount)})`, `Records: ${key} (${grouped(recordCount)})`)));
  scope.append(option('document', key !== null ? pair('Dokumenthülle (1 Objekt)', 'Document wrapper (1 object)')
    : pair('Gesamtes Dokument', 'Entire document')));
  scope.append(option('selected', pair('Ausgewählter Knoten', 'Selected node'), selected === undefined));
  scope.value = key !== null ? 'records' : 'document';
  const coverage = make('select', { id: 'profileCoverage' }, [
    option('all', pair('Alle Datensätze', 'All records')),
    option('sample', pair('Stichprobe: erste 10.000', 'Sample: first 10,000')),
  ]);
  const nested = make('input', { id: 'profileNested', type: 'checkbox', checked: true });
  const hint = make('p', { id: 'profileHint', class: 'dialog-hint' });
  dialog.append(make('div', { class: 'profile-options' }, [
    labelled(pair('Bereich', 'Scope'), scope),
    labelled(pair('Umfang', 'Coverage'), coverage),
    make('label', { class: 'profile-check' }, [nested, make('span', {
      text: pair('Verschachtelte Objektfelder einbeziehen', 'Include nested object fields'),
    })]),
  ]), hint);

  const status = make('div', { id: 'profileStatus', class: 'profile-status', role: 'status', 'aria-live': 'polite' });
  const results = make('div', { id: 'profileResults', class: 'profile-results' });
  const close = make('button', { id: 'btnProfileClose', type: 'button', text: pair('Schließen / Abbrechen', 'Close / Cancel') });
  const analyse = make('button', { id: 'btnProfileRun', type: 'button', class: 'accent-button', text: pair('Analysieren', 'Analyze') });
  const format = make('select', { id: 'profileFormat', 'aria-label': pair('Berichtsformat', 'Report format') }, [
    option('json', 'JSON'), option('csv', 'CSV (Excel)'),
  ]);
  const exportButton = make('button', { id: 'btnProfileExport', type: 'button', disabled: true, text: pair('Bericht exportieren', 'Export report') });
  dialog.append(status, results);
  buttons.append(close, analyse, labelled(pair('Berichtsformat', 'Report format'), format), exportButton);

  let report = null;
  let job = null; // the analysis running
  let writing = false; // the report is being written (a queued operation)
  let closed = false;
  const inputs = [scope, coverage, nested, analyse];

  const setInputs = (enabled) => {
    for (const input of inputs) input.disabled = !enabled;
    // The selected-node entry stays off without a selected value.
    scope.querySelector('option[value="selected"]').disabled = selected === undefined;
  };
  const showHint = () => {
    if (scope.value === 'document' && key !== null) {
      hint.textContent = wx(`Hier wird nur das äußere Objekt geprüft. Für die einzelnen Einträge bitte „Datensätze: ${key}“ wählen.`,
        `This only checks the outer object. Choose “Records: ${key}” to analyze its entries.`);
    } else if (scope.value === 'records') {
      hint.textContent = wx(`${grouped(recordCount)} Datensätze unter ${key}`, `${grouped(recordCount)} records under ${key}`);
    } else {
      hint.textContent = '';
    }
  };
  const forget = () => {
    report = null;
    exportButton.disabled = true;
    results.replaceChildren();
    status.textContent = '';
    showHint();
  };
  for (const input of [scope, coverage, nested]) input.addEventListener('change', forget);

  const run = async () => {
    setInputs(false);
    exportButton.disabled = true;
    results.replaceChildren();
    status.textContent = wx('Analyse läuft…', 'Analyzing…');
    await wait(PAINT_DELAY);
    if (closed) return;
    const which = scope.value;
    const target = which === 'selected' ? selected : which === 'records' ? data[key] : data;
    try {
      if (WorkspaceCore.isTooWide(target)) {
        throw new Error(wx('Dieses Objekt ist zu breit. Bitte einen kleineren Knoten oder ein Array mit Datensätzen auswählen.',
          'This object is too wide. Select a smaller node or an array of records.'));
      }
      const maxRecords = coverage.value === 'sample' ? WorkspaceCore.PROFILE_LIMITS.sample : null;
      job = session.run(WorkspaceCore.profileJob(target, { maxRecords, nested: nested.checked }), {
        onProgress: ({ done, total }) => {
          if (!closed) status.textContent = `${grouped(done)} / ${grouped(total)}`;
        },
      });
      const analysis = await job.promise;
      job = null;
      if (closed) return;
      report = WorkspaceCore.profileReport(analysis, { file: name, scope: which, recordField: which === 'records' ? key : null });
      status.textContent = WorkspaceCore.profileStatus(report, language());
      results.replaceChildren(resultTable(report), make('p', { class: 'dialog-hint profile-note', text: pair(...PROFILE_NOTE) }));
      exportButton.disabled = false;
    } catch (e) {
      job = null;
      if (closed) return; // closing ended it: nothing to report
      status.textContent = SliceScheduler.isCancelled(e) ? tx(bilingual(WorkspaceCore.CANCELLED_MESSAGE)) : tx(errorPair(e));
    } finally {
      if (!closed) setInputs(true);
    }
  };

  // The report is already made: it can be written in either format, again and again.
  const exportReport = () => {
    if (report === null || writing) return Promise.resolve();
    const kind = format.value === 'csv' ? 'csv' : 'json';
    const text = kind === 'csv' ? WorkspaceCore.profileCsv(report, language()) : WorkspaceCore.profileJson(report);
    writing = true;
    for (const b of [close, analyse, exportButton, format]) b.disabled = true;
    return queueDocumentOperation(async () => {
      try {
        if (await writeExport(text, WorkspaceCore.profileFileName(name, kind), kind)) {
          status.textContent = WorkspaceCore.profileStatus(report, language());
          showNotification(wx('Bericht exportiert.', 'Report exported.'), 'info');
        }
      } catch (e) {
        status.textContent = tx(errorPair(e));
      } finally {
        writing = false;
        for (const b of [close, analyse, exportButton, format]) b.disabled = false;
      }
    });
  };

  analyse.addEventListener('click', run);
  exportButton.addEventListener('click', exportReport);
  const modal = d.open({
    focus: analyse,
    escape: () => !writing,
    onClose: () => {
      closed = true;
      if (job) job.cancel();
      profileOpen = null;
    },
  });
  close.addEventListener('click', () => modal.close());
  profileOpen = modal;
  showHint();
}

// ---------------------------------------------------------------------------------------
// The masked export

let maskOpen = null;

export function showMaskedExport() {
  if (maskOpen || !mayOpen()) return;
  const session = state;
  const data = session.jsonData;
  const name = session.fileName;

  const { d, dialog, buttons } = dialogShell('maskDialog', 'mask-dialog', pair('Maskierter Export', 'Masked export'));
  dialog.append(make('p', {
    class: 'dialog-hint profile-intro',
    text: pair('Ausgewählte Feldnamen werden auf allen Ebenen durch den Ersatztext ersetzt, auch innerhalb von Arrays. Der Export enthält das gesamte Dokument.',
      'Selected field names are replaced at every level, including inside arrays. The export contains the entire document.'),
  }));
  const search = make('input', {
    id: 'maskSearch', type: 'search', placeholder: pair('Feldnamen suchen', 'Find field names'), spellcheck: false, autocomplete: 'off',
    'aria-label': pair('Feldnamen suchen', 'Find field names'),
  });
  const grid = make('div', { id: 'maskFields', class: 'mask-fields', role: 'group', 'aria-label': pair('Feldnamen', 'Field names') });
  const replacement = make('input', { id: 'maskReplacement', type: 'text', value: WorkspaceCore.MASK_DEFAULT, spellcheck: false, autocomplete: 'off' });
  const countLine = make('div', { id: 'maskCount', class: 'profile-status', role: 'status', 'aria-live': 'polite' });
  const preview = make('pre', { id: 'maskPreview', class: 'mask-preview', tabIndex: 0 });
  const cancel = make('button', { id: 'btnMaskCancel', type: 'button', text: pair('Abbrechen', 'Cancel') });
  const previewButton = make('button', { id: 'btnMaskPreview', type: 'button', text: pair('Vorschau erstellen', 'Generate preview') });
  const exportButton = make('button', {
    id: 'btnMaskExport', type: 'button', class: 'accent-button', disabled: true, text: pair('Kopie exportieren', 'Export copy'),
  });
  dialog.append(search, grid, labelled(pair('Ersatztext', 'Replacement'), replacement), countLine, preview);
  buttons.append(cancel, previewButton, exportButton);

  const checked = new Set();
  let result = null; // { keys, replacement, count } of the last preview
  let job = null; // the preview being worked out
  let namesJob = null; // the field names being collected
  let exporting = false;
  let closed = false;

  const stopJob = () => {
    if (job) job.cancel();
    job = null;
  };
  const showSelected = () => {
    countLine.textContent = wx(`${checked.size} Feldnamen ausgewählt`, `${checked.size} field names selected`);
  };
  const forget = () => {
    stopJob();
    result = null;
    exportButton.disabled = true;
    preview.textContent = '';
    showSelected();
  };

  const showNames = (names) => {
    const boxes = document.createDocumentFragment();
    for (const fieldName of names) {
      const box = make('input', { type: 'checkbox' });
      box.dataset.name = fieldName;
      const item = make('label', { class: 'mask-field' }, [box, make('span', { text: JSON.stringify(fieldName) })]);
      item.dataset.match = fieldName.toLocaleLowerCase();
      boxes.appendChild(item);
    }
    grid.replaceChildren(boxes);
    filterNames();
  };
  // Hidden names keep their check.
  const filterNames = () => {
    const wanted = search.value.toLocaleLowerCase();
    for (const item of grid.children) item.hidden = wanted !== '' && !item.dataset.match.includes(wanted);
  };
  grid.addEventListener('change', (event) => {
    const box = event.target;
    if (!(box instanceof HTMLInputElement) || box.dataset.name === undefined) return;
    if (box.checked) checked.add(box.dataset.name);
    else checked.delete(box.dataset.name);
    forget();
  });
  search.addEventListener('input', filterNames);
  replacement.addEventListener('input', forget);

  const makePreview = async () => {
    stopJob();
    result = null;
    exportButton.disabled = true;
    preview.textContent = '';
    const keys = [...checked];
    if (keys.length === 0 || !keys.some((k) => k.trim() !== '')) {
      countLine.textContent = wx('Bitte mindestens ein Feld auswählen.', 'Select at least one field.');
      return;
    }
    const text = replacement.value;
    countLine.textContent = wx('Vorschau wird erstellt…', 'Generating preview…');
    const own = session.run(WorkspaceCore.maskJob(data, keys,
      { replacement: text, indent: MASK_INDENT, limit: WorkspaceCore.PREVIEW_CHARS }));
    job = own;
    try {
      const masked = await own.promise;
      if (job !== own || closed) return;
      job = null;
      preview.textContent = masked.truncated
        ? `${masked.text}\n… ${wx('Vorschau gekürzt; Export enthält alle Daten.', 'Preview truncated; export contains all data.')}`
        : masked.text;
      countLine.textContent = wx(`${masked.count} Felder ersetzt`, `${masked.count} fields replaced`);
      if (masked.count > 0) {
        result = { keys, replacement: text, count: masked.count };
        exportButton.disabled = false;
      }
    } catch (e) {
      if (job !== own || closed) return; // a newer choice or the closing replaced it
      job = null;
      countLine.textContent = SliceScheduler.isCancelled(e) ? '' : tx(errorPair(e));
    }
  };

  // The masked text is made inside the queued write, after the target was chosen.
  const exportCopy = () => {
    if (result === null || exporting) return Promise.resolve();
    const chosen = result;
    exporting = true;
    for (const control of [cancel, previewButton, exportButton, search, replacement]) control.disabled = true;
    grid.inert = true;
    return queueDocumentOperation(async () => {
      let written = false;
      try {
        written = await writeExport(async () => {
          countLine.textContent = wx('Export läuft…', 'Exporting…');
          const masked = await session.run(WorkspaceCore.maskJob(data, chosen.keys,
            { replacement: chosen.replacement, indent: MASK_INDENT })).promise;
          return masked.text;
        }, WorkspaceCore.maskedFileName(name), 'json');
        if (!written) countLine.textContent = wx(`${chosen.count} Felder ersetzt`, `${chosen.count} fields replaced`);
      } catch (e) {
        countLine.textContent = SliceScheduler.isCancelled(e) ? tx(bilingual(WorkspaceCore.CANCELLED_MESSAGE)) : tx(errorPair(e));
      } finally {
        exporting = false;
        for (const control of [cancel, previewButton, exportButton, search, replacement]) control.disabled = false;
        grid.inert = false;
      }
      if (written) {
        modal.close();
        showNotification(wx('Maskierte Kopie exportiert.', 'Masked copy exported.'), 'info');
      }
    }, { status: wx('Maskierter Export…', 'Masked export…') });
  };

  previewButton.addEventListener('click', makePreview);
  exportButton.addEventListener('click', exportCopy);
  const modal = d.open({
    focus: search,
    // Not while the copy is written, nor while any other document operation runs.
    escape: () => !exporting && !ui.documentBusy,
    onClose: () => {
      closed = true;
      stopJob();
      if (namesJob) namesJob.cancel();
      result = null;
      maskOpen = null;
    },
  });
  cancel.addEventListener('click', () => modal.close());
  maskOpen = modal;
  showSelected();

  // Every member name of the document, collected in slices: a large document takes a moment.
  grid.textContent = wx('Feldnamen werden gesammelt…', 'Collecting field names…');
  namesJob = session.run(WorkspaceCore.fieldNamesJob(data));
  namesJob.promise.then((list) => {
    namesJob = null;
    if (!closed) showNames(list);
  }, (e) => {
    namesJob = null;
    if (!closed && !SliceScheduler.isCancelled(e)) grid.textContent = tx(errorPair(e));
  });
}

// ---------------------------------------------------------------------------------------
// Wiring

export function initProfile() {
  onActive('document', () => {
    el('btnDataProfile').disabled = false;
    el('btnMaskedExport').disabled = false;
  });
}
