// The join dialog: the records of the active document joined with those of a second file on
// a shared key field. A check reports matches, one-sided keys, records without a key,
// duplicate keys and field conflicts before anything is built; the user picks per
// conflicting field which value to keep, then the result opens as a new unsaved tab (through
// the operation queue) or is exported. The rules are JoinCore's; the work runs as jobs of the
// document's session in slices, with every control but "close" locked meanwhile.
//
// Neither input changes: the result is built of copies, and the second file is only read.

import JoinCore from '../core/join-core.js';
import ExportCore from '../core/export-core.js';
import SliceScheduler from '../core/slice-scheduler.js';
import { state, ui } from './state.js';
import { finalizeLoad, updateTitle, wait } from './document.js';
import { errorPair, pair } from '../core/text-pair.js';
import { queueDocumentOperation, renderDocumentTabs, stashDocument } from './workspace.js';
import { createDialog } from './dialog.js';
import { showNotification } from './notices.js';
import { writeExport } from './exports.js';
import { pickSecondJsonFile } from './second-file.js';
import { tx, wx } from './i18n.js';
import { build } from './dom.js';

const PAINT_MS = 16; // the status paints before the build takes the page
const TAB_ERROR_MS = 5000;
const SUFFIX_MAX = 40;

const count = (n) => Number(n).toLocaleString();

let openDialog = null; // the one join dialog

export function showJoin() {
  if (state.jsonData === undefined || ui.documentBusy || openDialog) return;
  openDialog = createJoinDialog();
}

function createJoinDialog() {
  // What the dialog works on is taken now: the document cannot change while it is open.
  const session = state;
  const source = {
    data: session.jsonData,
    name: session.fileName || 'data.json',
    match: JoinCore.findRecordArray(session.jsonData),
  };
  const d = {
    second: null, // { name, match }
    analysis: null,
    kept: {}, // the check's indexes, for the build that follows it
    busy: false,
    closed: false,
    job: null,
  };

  const dialog = createDialog({
    id: 'joinDialog', className: 'workspace-dialog join-dialog', titleId: 'joinTitle', closeId: 'btnJoinDismiss',
    title: pair('Datensätze zusammenführen', 'Join records'),
  });
  const intro = dialog.build('p', { className: 'dialog-hint join-intro', text: pair(
    'Die Datensätze der aktuellen Datei werden mit einer zweiten Datei über ein gemeinsames Schlüsselfeld wie id oder hostname zusammengeführt. Schlüssel werden mit ihrem Typ verglichen: 1 und der Text "1" sind verschieden. Gleichnamige Felder mit unterschiedlichen Werten sind Konflikte, die unten festgelegt werden. Die geöffneten Dateien bleiben unverändert.',
    'The records of the current file are joined with a second file over a shared key field such as id or hostname. Keys are compared with their type: 1 and the text "1" differ. Same-named fields with different values are conflicts, resolved below. The open files stay unchanged.') });
  const loadButton = dialog.build('button', { id: 'btnJoinLoad', type: 'button', text: pair('Zweite Datei laden…', 'Load second file…') });
  const files = dialog.build('span', { id: 'joinFiles', className: 'join-files' });
  const keyLabel = dialog.build('label', { for: 'joinKeyField', text: pair('Schlüsselfeld', 'Key field') });
  const keySelect = dialog.build('select', { id: 'joinKeyField' });
  keySelect.disabled = true;
  const modeLabel = dialog.build('label', { for: 'joinMode', text: pair('Art', 'Type') });
  const modeSelect = dialog.build('select', { id: 'joinMode' }, [
    dialog.build('option', { value: 'inner', text: pair('Inner Join – nur Schlüssel in beiden Dateien', 'Inner join – keys present in both files') }),
    dialog.build('option', { value: 'left', text: pair('Left Join – alle aktuellen Datensätze, ergänzt', 'Left join – all current records, enriched') }),
    dialog.build('option', { value: 'full', text: pair('Vollständig – alle Datensätze beider Dateien', 'Full – all records of both files') }),
  ]);
  const status = dialog.build('div', { id: 'joinStatus', className: 'join-status', role: 'status' });
  const report = dialog.build('div', { id: 'joinReport', className: 'join-report' });
  const closeButton = dialog.build('button', { id: 'btnJoinClose', type: 'button', text: pair('Schließen / Abbrechen', 'Close / Cancel') });
  const checkButton = dialog.build('button', { id: 'btnJoinCheck', type: 'button', text: pair('Prüfen', 'Check') });
  const exportButton = dialog.build('button', { id: 'btnJoinExport', type: 'button', text: pair('Als JSON exportieren…', 'Export as JSON…') });
  const openButton = dialog.build('button', { id: 'btnJoinOpen', type: 'button', className: 'accent-button', text: pair('In neuem Tab öffnen', 'Open in new tab') });
  exportButton.disabled = true;
  openButton.disabled = true;

  dialog.body.append(
    intro,
    dialog.build('div', { className: 'join-row' }, [loadButton, files]),
    dialog.build('div', { className: 'join-row' }, [
      dialog.build('div', { className: 'join-field' }, [keyLabel, keySelect]),
      dialog.build('div', { className: 'join-field' }, [modeLabel, modeSelect]),
    ]),
    status, report,
  );
  dialog.buttonRow.append(closeButton, checkButton, exportButton, openButton);

  function setStatus(text, error = false) {
    status.textContent = text;
    status.classList.toggle('error', error);
  }

  function renderFiles() {
    const left = source.name + (source.match ? ` (${count(source.match.rows.length)})` : '');
    const right = d.second ? `${d.second.name} (${count(d.second.match.rows.length)})` : wx('keine zweite Datei', 'no second file');
    files.textContent = `${left} ⇔ ${right}`;
  }

  const controls = [loadButton, keySelect, modeSelect, checkButton, exportButton, openButton];
  function lock() {
    d.busy = true;
    for (const control of controls) control.disabled = true;
    for (const control of report.querySelectorAll('select, input')) control.disabled = true;
  }
  function unlock() {
    d.busy = false;
    loadButton.disabled = false;
    modeSelect.disabled = false;
    checkButton.disabled = false;
    keySelect.disabled = keySelect.options.length === 0;
    const ready = resultReady();
    exportButton.disabled = !ready;
    openButton.disabled = !ready;
    for (const control of report.querySelectorAll('select, input')) control.disabled = false;
  }
  function resultReady() {
    const a = d.analysis;
    return a !== null && a.duplicates.left.count === 0 && a.duplicates.right.count === 0;
  }

  function invalidate() {
    d.analysis = null;
    d.kept = {};
    report.replaceChildren();
    exportButton.disabled = true;
    openButton.disabled = true;
    setStatus('');
  }

  // A job of the document's session; the dialog's close flag ends it at its next slice.
  function run(job) {
    d.job = session.run(job);
    return d.job.promise.finally(() => {
      d.job = null;
    });
  }
  const cancelled = () => d.closed;

  async function loadSecond() {
    if (d.busy) return;
    lock();
    try {
      const picked = await pickSecondJsonFile(() => setStatus(wx('Zweite Datei wird geladen…', 'Loading second file…')));
      if (d.closed || picked === null) return;
      const match = JoinCore.findRecordArray(picked.data);
      if (!match) {
        setStatus(wx('Die zweite Datei enthält kein Array mit Objekten.', 'The second file contains no array of objects.'), true);
        return;
      }
      invalidate();
      d.second = { name: picked.name, match };
      renderFiles();
      const candidates = source.match ? JoinCore.commonComparisonFields(source.match.rows, match.rows) : [];
      keySelect.replaceChildren(...candidates.map((name) => build('option', { value: name, text: name })));
      if (candidates.length > 0) keySelect.value = JoinCore.preferredJoinKey(candidates) || candidates[0];
      if (candidates.length > 0) setStatus(wx('Schlüsselfeld wählen und „Prüfen“ klicken.', 'Choose a key field and click “Check”.'));
      else setStatus(wx('Keine gemeinsamen Felder gefunden.', 'No shared fields found.'), true);
    } catch (e) {
      if (!d.closed) setStatus(wx('Datei konnte nicht geladen werden: ', 'Could not load file: ') + tx(errorPair(e)), true);
    } finally {
      if (!d.closed) {
        unlock();
        if (!source.match) noSourceArray();
      }
    }
  }

  function noSourceArray() {
    if (status.textContent === '') {
      setStatus(wx('Die aktuelle Datei enthält kein Array mit Objekten.', 'The current file contains no array of objects.'), true);
    }
  }

  async function check() {
    if (d.busy) return;
    if (!d.second || !source.match) {
      setStatus(wx('Bitte zuerst eine zweite Datei laden.', 'Load a second file first.'), true);
      return;
    }
    const key = keySelect.value;
    if (!key) {
      setStatus(wx('Bitte ein Schlüsselfeld wählen.', 'Choose a key field.'), true);
      return;
    }
    invalidate();
    lock();
    setStatus(wx('Schlüssel werden geprüft…', 'Checking keys…'));
    const kept = {};
    try {
      const analysis = await run(JoinCore.analyzeJoinJob(source.match.rows, d.second.match.rows, key, { cancelled, keep: kept }));
      if (d.closed) return;
      d.analysis = analysis;
      d.kept = kept;
      renderReport(analysis);
      if (resultReady()) {
        setStatus(wx('Prüfung abgeschlossen. Konflikte festlegen und Ergebnis öffnen oder exportieren.',
          'Check complete. Resolve conflicts, then open or export the result.'));
      } else {
        setStatus(wx('Das Schlüsselfeld ist nicht eindeutig. Bitte ein anderes Feld wählen.',
          'The key field is not unique. Choose another field.'), true);
      }
    } catch (e) {
      if (!d.closed && !SliceScheduler.isCancelled(e)) setStatus(tx(errorPair(e)), true);
    } finally {
      if (!d.closed) unlock();
    }
  }

  function renderReport(a) {
    const line = (text, warn = false) => build('li', { className: warn ? 'warning' : '', text });
    const items = [
      line(wx(`${count(a.matched)} Schlüssel in beiden Dateien`, `${count(a.matched)} keys in both files`)),
      line(wx(`${count(a.leftOnly)} nur in ${source.name}`, `${count(a.leftOnly)} only in ${source.name}`)),
      line(wx(`${count(a.rightOnly)} nur in ${d.second.name}`, `${count(a.rightOnly)} only in ${d.second.name}`)),
      line(wx(`Ohne Schlüssel: ${count(a.missing.left)} / ${count(a.missing.right)}`,
        `Without key: ${count(a.missing.left)} / ${count(a.missing.right)}`), a.missing.left + a.missing.right > 0),
    ];
    for (const [side, name] of [['left', source.name], ['right', d.second.name]]) {
      const dup = a.duplicates[side];
      if (dup.count === 0) continue;
      const sample = JoinCore.duplicateSampleText(dup);
      items.push(line(wx(`Doppelte Schlüssel in ${name}: ${count(dup.count)} (${sample})`,
        `Duplicate keys in ${name}: ${count(dup.count)} (${sample})`), true));
    }
    const parts = [build('ul', { className: 'join-summary' }, items)];
    if (a.missing.left + a.missing.right > 0) {
      parts.push(build('p', { className: 'dialog-hint', text: wx(
        'Datensätze ohne Schlüssel werden beim Inner Join verworfen, beim Left Join (aktuelle Datei) bzw. vollständigen Zusammenführen unverändert übernommen.',
        'Records without a key are dropped by an inner join and kept unchanged by a left join (current file) or a full join.') }));
    }
    if (a.conflicts.length > 0) {
      parts.push(build('p', { className: 'join-conflicts-title', text: wx('Feldkonflikte (gleiches Feld, unterschiedlicher Wert):',
        'Field conflicts (same field, different value):') }));
      const head = build('tr', {}, [
        build('th', { text: wx('Feld', 'Field') }), build('th', { text: wx('Datensätze', 'Records') }),
        build('th', { text: wx('Beispiel', 'Example') }), build('th', { text: wx('Übernehmen', 'Keep') }),
      ]);
      const rows = a.conflicts.map((conflict) => {
        const choice = build('select', { className: 'join-resolution', 'data-field': conflict.field, 'aria-label': conflict.field }, [
          build('option', { value: 'left', text: wx('Wert der aktuellen Datei', 'Current file value') }),
          build('option', { value: 'right', text: wx('Wert der zweiten Datei', 'Second file value') }),
          build('option', { value: 'both', text: wx('Beide (zweiter mit Suffix)', 'Both (second with suffix)') }),
        ]);
        const ex = conflict.example;
        const example = `${a.keyField}=${JoinCore.preview(ex.key)}: ${JoinCore.preview(ex.left)} ⇔ ${JoinCore.preview(ex.right)}`;
        return build('tr', {}, [
          build('td', { text: conflict.field }), build('td', { text: count(conflict.count) }),
          build('td', { className: 'join-example', text: example }), build('td', {}, [choice]),
        ]);
      });
      parts.push(build('table', { className: 'join-conflicts' }, [build('thead', {}, [head]), build('tbody', {}, rows)]));
      const suffix = build('input', { id: 'joinSuffix', type: 'text', maxlength: String(SUFFIX_MAX), spellcheck: 'false' });
      suffix.value = '_2';
      parts.push(build('label', { className: 'join-suffix', for: 'joinSuffix' }, [wx('Suffix für „Beide“ ', 'Suffix for “Both” '), suffix]));
    }
    report.replaceChildren(...parts);
  }

  async function finish(kind) {
    if (d.busy || !resultReady()) return;
    const resolutions = {};
    for (const choice of report.querySelectorAll('select.join-resolution')) resolutions[choice.dataset.field] = choice.value;
    const suffixField = report.querySelector('#joinSuffix');
    const suffix = suffixField ? suffixField.value : '_2';
    lock();
    setStatus(wx('Datensätze werden zusammengeführt…', 'Joining records…'));
    await wait(PAINT_MS);
    if (d.closed) return;
    let opening = false;
    try {
      if (suffix === '' && Object.values(resolutions).includes('both')) {
        setStatus(wx('Bitte ein Suffix eingeben.', 'Enter a suffix.'), true);
        return;
      }
      const rows = await run(JoinCore.joinRecordsJob(source.match.rows, d.second.match.rows, d.analysis.keyField, {
        mode: modeSelect.value, resolutions, suffix, cancelled, indexes: d.kept,
      }));
      if (d.closed) return;
      const result = JoinCore.replaceAtPath(source.data, source.match.path, rows);
      const name = JoinCore.joinResultName(source.name);
      if (kind === 'export') {
        setStatus(wx('Export wird geschrieben…', 'Writing export…'));
        await wait(PAINT_MS);
        const written = await writeExport(ExportCore.jsonText(result), name, 'json');
        if (!d.closed) setStatus(written ? wx('Export gespeichert.', 'Export saved.') : '');
        return;
      }
      opening = true;
      await openResultTab(result, name);
      close();
    } catch (e) {
      if (d.closed || SliceScheduler.isCancelled(e)) return;
      if (opening) {
        showNotification(tx(errorPair(e)), 'error', TAB_ERROR_MS);
        setStatus('');
      } else {
        setStatus(tx(errorPair(e)), true);
      }
    } finally {
      if (!d.closed) unlock();
    }
  }

  function changed() {
    if (!d.busy) invalidate();
  }

  let modal = null;
  function close() {
    if (modal) modal.close();
  }

  loadButton.addEventListener('click', loadSecond);
  keySelect.addEventListener('change', changed);
  modeSelect.addEventListener('change', changed);
  checkButton.addEventListener('click', check);
  exportButton.addEventListener('click', () => finish('export'));
  openButton.addEventListener('click', () => finish('tab'));
  closeButton.addEventListener('click', close);

  renderFiles();
  if (!source.match) noSourceArray();
  modal = dialog.open({
    focus: loadButton,
    onClose: () => {
      // Work still running stops at its next slice and reports nothing.
      d.closed = true;
      if (d.job) d.job.cancel();
      openDialog = null;
    },
  });
  return d;
}

// The result as a new unsaved tab: through the operation queue, as every document load.
function openResultTab(result, name) {
  return queueDocumentOperation(async () => {
    await finalizeLoad({
      jsonData: result, name, fileSize: 0, nodeCount: 0, parseTime: 0, prepared: false,
      wasConcatenated: false, indent: '  ', crlf: false,
    }, null, performance.now());
    state.isModified = true;
    state.emit('modified');
    updateTitle();
    stashDocument();
    renderDocumentTabs();
    showNotification(wx('Zusammengeführte Datensätze in neuem Tab geöffnet.', 'Joined records opened in a new tab.'));
  });
}

export function isJoinOpen() {
  return openDialog !== null;
}
