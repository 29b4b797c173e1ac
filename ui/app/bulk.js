// The bulk dialog: one key operation on every object of the active document — rename a key,
// delete it, replace its value where it equals a given value, or add it where it is missing —
// with a preview count. The operation and its checks are BulkEdit's: everything that can
// fail fails before anything changes, and an applied operation is one undo step through the
// edit contract. The dialog's texts, the operation's labels with them, follow the UI's
// language at once.

import BulkEdit from '../core/bulk-edit.js';
import { state, ui } from './state.js';
import { allowDocumentFeature } from './document.js';
import { showNotification } from './notices.js';
import { createDialog } from './dialog.js';
import { applyChange, runCancellable } from './editing.js';
import SliceScheduler from '../core/slice-scheduler.js';
import { queueDocumentOperation } from './operations.js';
import { tx, wx } from './i18n.js';
import { errorPair, pair } from '../core/text-pair.js';

let dialog = null; // made at start-up and kept: the fields keep what was typed
let applying = false; // an apply waits for its status text to be painted

function el(id) {
  return document.getElementById(id);
}

function setSection(sectionId, text) {
  const section = el(sectionId);
  section.hidden = text === null;
  if (text !== null) section.querySelector('label').textContent = tx(text);
}

export function updateBulkUI() {
  for (const option of el('bulkOp').options) option.textContent = tx(BulkEdit.opInfo(option.value).label);
  const info = BulkEdit.opInfo(el('bulkOp').value) || BulkEdit.OPS[0];
  setSection('bulkFieldFrom', info.from);
  setSection('bulkFieldTo', info.to);
  setSection('bulkFieldValue', info.value);
}

function hidePreview() {
  const box = el('bulkPreview');
  box.hidden = true;
  box.textContent = '';
}

export function showBulk() {
  if (dialog.isOpen() || state.jsonData === undefined || !allowDocumentFeature()) return;
  hidePreview();
  dialog.open({ focus: el('bulkOp') });
}

export function hideBulk() {
  dialog.close();
}

function buildBulkDialog() {
  const d = createDialog({
    id: 'bulkModal', className: 'inspect-modal bulk-modal', titleId: 'bulkTitle', closeId: 'btnBulkClose',
    backdropId: 'bulkOverlay', backdropClass: 'inspect-backdrop', title: pair('⚡ Bulk-Operationen', '⚡ Bulk Operations'),
    keep: true, backdropClose: true, onLanguage: updateBulkUI,
  });
  const field = (id, inputId, placeholder) => d.build('div', { id, className: 'bulk-field' }, [
    d.build('label', { for: inputId }),
    d.build('input', { id: inputId, type: 'text', placeholder, spellcheck: 'false', autocomplete: 'off' }),
  ]);
  d.body.append(
    d.build('div', { className: 'bulk-field' }, [
      d.build('label', { for: 'bulkOp', text: pair('Operation:', 'Operation:') }),
      d.build('select', { id: 'bulkOp' }, BulkEdit.OPS.map((info) => d.build('option', { value: info.op }))),
    ]),
    field('bulkFieldFrom', 'bulkKeyFrom', pair('z.B. old_name', 'e.g. old_name')),
    field('bulkFieldTo', 'bulkKeyTo', pair('z.B. new_name', 'e.g. new_name')),
    field('bulkFieldValue', 'bulkNewValue', pair('z.B. "text", 42, true, null', 'e.g. "text", 42, true, null')),
    d.build('div', { id: 'bulkPreview', className: 'bulk-preview', 'aria-live': 'polite', hidden: true }),
  );
  d.buttonRow.append(
    d.build('button', { id: 'btnBulkPreview', type: 'button', text: pair('Vorschau', 'Preview') }),
    d.build('button', { id: 'btnBulkApply', type: 'button', className: 'accent-button', text: pair('Anwenden', 'Apply') }),
  );
  return d;
}

// How many objects the chosen operation will change, counted by the operation's own rules;
// what it would refuse (a missing name, a value that is no JSON, a collision) is shown instead.
export function bulkPreview() {
  if (state.jsonData === undefined || !allowDocumentFeature()) return;
  const key = el('bulkKeyFrom').value.trim();
  if (key === '') {
    showNotification(tx(BulkEdit.NO_KEY), 'error');
    return;
  }
  const box = el('bulkPreview');
  try {
    const count = BulkEdit.countBulkEdit(state.jsonData, el('bulkOp').value, key,
      el('bulkKeyTo').value.trim(), el('bulkNewValue').value.trim());
    box.textContent = tx(BulkEdit.previewText(count, key));
  } catch (e) {
    box.textContent = tx(errorPair(e));
  }
  box.hidden = false;
}

// Runs the chosen operation as a document operation: a slice job with its progress in the
// status bar, Escape ending it (nothing changes then). Answers a promise of the number of
// changed objects (null when nothing ran or it failed).
export function bulkApply() {
  if (applying || state.jsonData === undefined || ui.documentBusy || !allowDocumentFeature()) return Promise.resolve(null);
  const op = el('bulkOp').value;
  const from = el('bulkKeyFrom').value.trim();
  const to = el('bulkKeyTo').value.trim();
  const value = el('bulkNewValue').value.trim();
  const session = state;
  applying = true;
  return queueDocumentOperation(async () => {
    try {
      const result = await runCancellable(() => BulkEdit.applyBulkEditJob(session, op, from, to, value), wx('Bulk-Operation läuft…', 'Bulk operation running…'));
      if (result.count > 0 && session === state) applyChange(result.change);
      showNotification(tx(BulkEdit.appliedText(result.count)), 'success');
      hideBulk();
      return result.count;
    } catch (e) {
      showNotification(SliceScheduler.isCancelled(e) ? wx('Abgebrochen', 'Cancelled') : tx(errorPair(e)), 'error', 5000);
      return null;
    } finally {
      applying = false;
    }
  });
}

export function initBulk() {
  dialog = buildBulkDialog();
  const select = el('bulkOp');
  select.addEventListener('change', () => {
    updateBulkUI();
    hidePreview();
  });
  el('btnBulkPreview').addEventListener('click', () => bulkPreview());
  el('btnBulkApply').addEventListener('click', () => bulkApply());
  // Enter in a field applies, as the dialog's main button does.
  for (const id of ['bulkKeyFrom', 'bulkKeyTo', 'bulkNewValue']) {
    el(id).addEventListener('keydown', (e) => {
      if (e.key === 'Enter' && !e.isComposing) {
        e.preventDefault();
        bulkApply();
      }
    });
  }
}
