// The bulk dialog: one key operation on every object of the active document — rename a key,
// delete it, replace its value where it equals a given value, or add it where it is missing —
// with a preview count. The operation and its checks are BulkEdit's: everything that can
// fail fails before anything changes, and an applied operation is one undo step through the
// edit contract. The dialog's texts follow the UI's language; the operation's labels are
// drawn on each open, so a language chosen meanwhile shows there.

import BulkEdit from '../core/bulk-edit.js';
import { state, ui } from './state.js';
import { allowDocumentFeature } from './document.js';
import { showNotification } from './notices.js';
import { openModal } from './modal.js';
import { applyChange, runCancellable } from './editing.js';
import SliceScheduler from '../core/slice-scheduler.js';
import { queueDocumentOperation } from './operations.js';
import { tx, wx } from './i18n.js';
import { errorPair } from '../core/text-pair.js';

let modal = null; // the open dialog's modal handle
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
  if (modal !== null || state.jsonData === undefined || !allowDocumentFeature()) return;
  hidePreview();
  updateBulkUI();
  el('bulkOverlay').classList.add('visible');
  el('bulkModal').classList.add('visible');
  modal = openModal([el('bulkOverlay'), el('bulkModal')], {
    dialog: el('bulkModal'),
    focus: el('bulkOp'),
    onClose: () => {
      modal = null;
      el('bulkOverlay').classList.remove('visible');
      el('bulkModal').classList.remove('visible');
    },
  });
}

export function hideBulk() {
  if (modal !== null) modal.close();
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
  const select = el('bulkOp');
  if (!select) return;
  select.replaceChildren(...BulkEdit.OPS.map((info) => {
    const option = document.createElement('option');
    option.value = info.op;
    return option;
  }));
  select.addEventListener('change', () => {
    updateBulkUI();
    hidePreview();
  });
  const clicks = {
    btnBulkClose: hideBulk, bulkOverlay: hideBulk, btnBulkPreview: bulkPreview, btnBulkApply: bulkApply,
  };
  for (const [id, handler] of Object.entries(clicks)) if (el(id)) el(id).addEventListener('click', () => handler());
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
