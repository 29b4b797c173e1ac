// The bulk dialog: one key operation on every object of the active document — rename a key,
// delete it, replace its value where it equals a given value, or add it where it is missing —
// with a preview count. The operation and its checks are BulkEdit's: everything that can
// fail fails before anything changes, and an applied operation is one undo step through the
// edit contract. The dialog's texts follow the UI's language; the operation's labels are
// drawn on each open, so a language chosen meanwhile shows there.

import BulkEdit from '../core/bulk-edit.js';
import { state, ui } from './state.js';
import { allowDocumentFeature } from './document.js';
import { setStatusText, showNotification } from './notices.js';
import { openModal } from './modal.js';
import { applyChange } from './editing.js';
import { tx, wx } from './i18n.js';
import { errorPair } from '../core/text-pair.js';

let modal = null; // the open dialog's modal handle
let applying = false; // an apply waits for its status text to be painted

function el(id) {
  return document.getElementById(id);
}

// Runs `fn` once the page has painted: a frame callback runs before its paint, a task
// posted from it after.
function afterPaint(fn) {
  requestAnimationFrame(() => setTimeout(fn, 0));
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

// Runs the chosen operation. The status line is painted first: on a large document the
// operation builds the whole new tree. Answers a promise of the number of changed objects
// (null when nothing ran or it failed).
export function bulkApply() {
  if (applying || state.jsonData === undefined || ui.documentBusy || !allowDocumentFeature()) return Promise.resolve(null);
  const op = el('bulkOp').value;
  const from = el('bulkKeyFrom').value.trim();
  const to = el('bulkKeyTo').value.trim();
  const value = el('bulkNewValue').value.trim();
  const session = state;
  const before = el('status').textContent;
  applying = true;
  setStatusText(wx('Bulk-Operation läuft…', 'Bulk operation running…'));
  return new Promise((resolve) => {
    afterPaint(() => {
      applying = false;
      setStatusText(before);
      if (session !== state || state.jsonData === undefined) {
        resolve(null);
        return;
      }
      let result;
      try {
        result = BulkEdit.applyBulkEdit(state, op, from, to, value);
      } catch (e) {
        showNotification(tx(errorPair(e)), 'error', 5000);
        resolve(null);
        return;
      }
      if (result.count > 0) applyChange(result.change);
      showNotification(tx(BulkEdit.appliedText(result.count)), 'success');
      hideBulk();
      resolve(result.count);
    });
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
