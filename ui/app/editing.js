// Editing the active document: path operations, the modified flag, the inline value and key
// editors, duplicating and moving nodes, and undo and redo. The rules live in EditCore; this
// file wires them to the tree, the toolbar and the keyboard. Every change follows one
// contract: undo entry first, then the change, markModified, then afterChange: the session's
// 'changed' event, which the undo buttons, the level buttons and the rows follow.

import JsonCore from '../core/json-core.js';
import RowModel from '../core/row-model.js';
import EditCore from '../core/edit-core.js';
import SliceScheduler from '../core/slice-scheduler.js';
import { onActive, scheduler, state, ui } from './state.js';
import { queueDocumentOperation } from './operations.js';
import { tx, wx } from './i18n.js';
import { errorText } from './document.js';
import { calculateMaxDepth, cancelMeasurement, endsInIndex, getPathDepth, getVisibleRow,
  invalidateRowClasses, invalidateRowTexts, isTreeEditing, onRowEvent, renderTree, treeView } from './tree.js';
import { handleFieldHistoryKey, isTextField } from './keys.js';
import { setStatusText, showNotification } from './notices.js';
import { endJournal, initJournal, wholeChanged } from './journal.js';
import {
  addIndexedChild, deleteIndexedNode, duplicateIndexedNode, editIndexedValue, indexedReason, indexedValueAt, renameIndexedKey,
  stepIndexedHistory,
} from './indexed.js';

const EDIT_ARM_MS = 10; // the blur handler is armed late: focusing the field may blur it once
const VALUE_FIELD_MIN_WIDTH = 100;
const KEY_FIELD_MIN_WIDTH = 60;
const FIELD_EXTRA_WIDTH = 20;

// ---------------------------------------------------------------------------------------
// Path operations and the modified flag

export function getValueAtPath(path) { return EditCore.getValueAtPath(state.jsonData, path); }
function getParentPath(path) { return JsonCore.parentPath(path); }

export function setValueAtPath(path, value, preserveKeys = false) {
  const change = EditCore.setValueAtPath(state, path, value);
  if (change) markModified(preserveKeys, change);
}

// `change` (an EditCore answer) lets the row metadata follow the edited path instead of
// measuring the whole document again before the next render. A member replaced in place
// leaves every object's key set as it was, so the sorted key lists stay (re-sorting a wide
// root after each value edit would cost a second); so does a step of scalars replaced by
// scalars (a replace-all), which changes no size either.
function markModified(preserveKeys = false, change = null) {
  const list = change && change.changes ? change.changes : change ? [change] : [];
  const leaves = Boolean(change && change.leaves);
  const sameKeys = leaves || (list.length > 0 && list.every((c) => !c.whole && c.removed !== undefined &&
    c.added !== undefined && c.removed !== c.added));
  state.cancelJobs(); // what they computed no longer holds
  state.table.tableSource = null; // the table is built again from the edited document
  if (!preserveKeys && !sameKeys) JsonCore.invalidateKeys(state.keys);
  if (!leaves) followChanges(change === null ? [null] : list);
  if (!state.isModified) {
    state.isModified = true;
    state.emit('modified');
  }
}

function followChanges(list) {
  for (let i = 0; i < list.length; i++) {
    const change = list[i];
    const single = change && !change.whole;
    if (single && RowModel.applyEditToMetadata(state, change.parentPath, change.removed, change.added)) {
      const below = getPathDepth(change.parentPath) + 1;
      state.maxDepth = Math.max(state.maxDepth, below + calculateMaxDepth(change.added, 50));
      continue;
    }
    // Measured again in slices, as after a load: a query that needs sizes (expand all, a
    // level step, the expanded view) finishes the walk at once, every other view stays live.
    cancelMeasurement();
    RowModel.beginMeasurement(state);
    if (!single) state.maxDepth = calculateMaxDepth(state.jsonData, 50);
    return;
  }
}

// The document is as it was saved (or loaded) exactly when the history stands where it
// stood then: undo back to that point clears the mark "●", redo away from it sets it again.
// A load starts new stacks, whose start is the loaded state.
export function rememberSavedState() {
  state.savedHistory = { stack: state.undoStack, mark: EditCore.historyMark(state) };
}

function showSavedState() {
  const saved = state.savedHistory;
  const mark = saved && saved.stack === state.undoStack ? saved.mark : null;
  const modified = EditCore.historyMark(state) !== mark;
  // Back where the file is: what the journal holds comes to nothing.
  if (!modified) endJournal(state);
  if (modified !== state.isModified) {
    state.isModified = modified;
    state.emit('modified');
  }
}

// The end of every change: toolbar and rows show the document as it is now.
function afterChange() {
  state.emit('changed');
}

// ---------------------------------------------------------------------------------------
// Undo and redo

export function saveUndoState(containerPath) {
  EditCore.saveUndoState(state, containerPath);
  updateUndoButtons();
}

export function undo() {
  stepHistory(false);
}

export function redo() {
  stepHistory(true);
}

// One step back or forward; a step of many changes (a replace-all, a bulk operation) runs in
// slices as a document operation, with its progress shown and Escape leaving it undone.
function stepHistory(forward) {
  if (state.jsonData === undefined || ui.documentBusy) return;
  if (state.indexed) {
    stepIndexedHistory(forward).then(updateUndoButtons);
    return;
  }
  if (!EditCore.nextStepIsLarge(state, forward)) {
    showStep(SliceScheduler.runSync(() => EditCore.historyJob(state, forward)));
    return;
  }
  const session = state;
  queueDocumentOperation(async () => {
    const label = forward ? wx('Wiederholen…', 'Redoing…') : wx('Rückgängig…', 'Undoing…');
    try {
      const change = await runCancellable(() => EditCore.historyJob(session, forward), label);
      if (session === state) showStep(change);
    } catch (e) {
      if (!SliceScheduler.isCancelled(e)) throw e;
      showNotification(wx('Abgebrochen', 'Cancelled'));
    }
  });
}

// Runs `job` (a generator function) on the window's scheduler, with the status bar showing
// `label` and its percent and Escape ending it; `onPercent(p)` hears each new percent.
// `after` (an async function) runs once the job is done, with Escape still ending the whole:
// then the answer rejects as cancelled all the same. Answers the job's result; rejects with
// the scheduler's cancelled error when Escape ended it. Not a job of the session: an edit's
// clean-up ends those, and these end in an edit.
export async function runCancellable(job, label, { onPercent = null, after = null } = {}) {
  let shown = -1;
  const running = scheduler.run(job, {
    onProgress: (share) => {
      const percent = Math.min(100, Math.floor(share * 100));
      if (percent === shown) return;
      shown = percent;
      setStatusText(`${label} ${percent} % (${wx('Esc bricht ab', 'Esc cancels')})`);
      if (onPercent) onPercent(percent);
    },
  });
  let cancelled = false;
  const onKey = (event) => {
    if (event.key !== 'Escape') return;
    cancelled = true;
    running.cancel();
  };
  document.addEventListener('keydown', onKey, true);
  const session = state;
  try {
    const result = await running.promise;
    if (after) await after();
    if (cancelled) throw Object.assign(new Error('Abgebrochen'), { cancelled: true });
    return result;
  } finally {
    document.removeEventListener('keydown', onKey, true);
    setStatusText(session.fileName);
  }
}

function showStep(change) {
  if (!change) return;
  if (change.reference) {
    // A whole earlier tree came back by reference: it brings its own row metadata.
    resetPreparedPipelineTree(!change.unmeasured);
    showSavedState();
    updateUndoButtons();
    return;
  }
  markModified(false, change);
  showSavedState();
  afterChange();
}

// ---------------------------------------------------------------------------------------
// Whole trees built elsewhere (transform and pipeline results) and their undo entries

// The tree view starts over on a document that carries its own row metadata: nothing is
// measured, the sizes and the depth come from the root's table. `measured` false (a tree
// detached while it was still being measured) measures it again in slices, as after a load.
// The key lists stay: the tree's objects are the ones they were listed for (a flattened or
// transformed result seeded its wide objects' order).
export function resetPreparedPipelineTree(measured = true) {
  const s = state;
  s.cancelJobs();
  s.table.tableSource = null;
  RowModel.resetTreeView(s);
  s.scrollTop = 0;
  s.selectedPath = null;
  s.setMatches([], -1);
  const root = s.jsonData;
  wholeChanged(s);
  if (measured) {
    s.pendingMeasurement = null;
    s.metadataDirty = false;
    s.totalExpandedCount = RowModel.metadataSize(root) || 1;
    const depths = RowModel.metadataDepths(root);
    s.maxDepth = (depths ? depths.length : 1) - 1;
  } else {
    cancelMeasurement();
    RowModel.beginMeasurement(s);
    s.maxDepth = calculateMaxDepth(root, 50);
  }
  if (!s.isModified) {
    s.isModified = true;
    s.emit('modified');
  }
  s.emit('selection');
  afterChange(); // rows, level display, undo buttons, search counter
  const info = document.getElementById('searchInfo');
  if (info) info.textContent = '';
}

// Installs a transform's result at `path` as one undo step. The entry's snapshot is the
// replaced value itself, not a copy: the result was built apart, so nothing else refers to
// what it replaces. `reference` (only for root, a result with its row metadata prepared):
// the entry is a reference entry and the view takes the result's metadata over.
// `preserveKeys`: the key lists the transform seeded for the result stay.
export function installTransformResult(path, result, { reference = false, preserveKeys = false } = {}) {
  const target = path && path !== 'root' ? path : 'root';
  if (target === 'root') {
    EditCore.pushDetached(state, 'root', state.jsonData, reference);
    if (reference) {
      state.jsonData = result;
      resetPreparedPipelineTree();
      updateUndoButtons();
      return;
    }
  } else {
    EditCore.pushDetached(state, target, getValueAtPath(target), false);
  }
  setValueAtPath(target, result, preserveKeys);
  updateUndoButtons();
  afterChange();
}

export function updateUndoButtons() {
  const undoButton = document.getElementById('btnUndo');
  const redoButton = document.getElementById('btnRedo');
  if (undoButton) undoButton.disabled = state.undoStack.length === 0;
  if (redoButton) redoButton.disabled = state.redoStack.length === 0;
}

// The native menu's Undo and Redo: the focused text field's own history, else the document's.
export function nativeUndo(forward) {
  if (ui.documentBusy || ui.updateInstalling) return;
  if (isTextField(document.activeElement)) {
    document.execCommand(forward ? 'redo' : 'undo');
    return;
  }
  if (forward) redo();
  else undo();
}

// ---------------------------------------------------------------------------------------
// Inline editors

// The open field's finish(commit), or null.
let openFinish = null;

// Commits the edit of an open inline field, as its blur would: a document operation does
// this before it starts, also when the field has not had the focus yet.
export function commitOpenField() {
  if (openFinish !== null) openFinish(true);
}

// Both editors share the field's life: focus and select on the next turn, blur armed after
// 10 ms, Enter commits, Escape cancels, and a commit runs once.
function openField(input, target, onCommit, onClose) {
  const row = target.closest('.virtual-item');
  if (row) row.draggable = false; // selecting text in the field must not drag the row
  target.textContent = '';
  target.appendChild(input);
  let done = false;
  let armed = false;
  const finish = (commit) => {
    if (done) return;
    done = true;
    if (openFinish === finish) openFinish = null;
    if (row) row.draggable = true;
    try {
      if (commit) onCommit(input.value);
    } catch (e) {
      showNotification(errorText(e), 'error'); // the node went away meanwhile
    } finally {
      onClose();
    }
  };
  openFinish = finish;
  input.addEventListener('keydown', (e) => {
    e.stopPropagation(); // tree keys and shortcuts stay with the field
    if (handleFieldHistoryKey(e)) return;
    if (e.key === 'Enter') {
      e.preventDefault();
      finish(true);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      finish(false);
    }
  });
  input.addEventListener('blur', () => {
    if (armed) finish(true);
  });
  for (const type of ['click', 'dblclick', 'mousedown']) input.addEventListener(type, (e) => e.stopPropagation());
  setTimeout(() => {
    input.focus();
    input.select();
  }, 0);
  setTimeout(() => { armed = true; }, EDIT_ARM_MS);
}

function editField(className, width) {
  const input = document.createElement('input');
  input.className = className;
  input.spellcheck = false;
  input.autocomplete = 'off';
  input.style.width = width + 'px';
  return input;
}

// The element again after a render may have replaced it: same path, same role.
function findEditTarget(element, selector) {
  if (element instanceof Element && element.isConnected) return element;
  return document.querySelector(selector);
}

function closeEditor(target) {
  invalidateRowTexts(target); // the field replaced the row's text behind the row cache
  renderTree();
  if (treeView.list) treeView.list.focus({ preventScroll: true });
}

export function startEdit(path, element) {
  if (isTreeEditing() || state.jsonData === undefined) return;
  let value;
  try {
    value = state.indexed ? indexedValueAt(path) : getValueAtPath(path);
  } catch {
    return;
  }
  if (value === undefined || JsonCore.isContainer(value)) return;
  ui.editingPath = path;
  const type = EditCore.typeOf(value);
  const oldText = JSON.stringify(value);
  const target = findEditTarget(element, `.value-editable[data-path="${CSS.escape(path)}"]`);
  if (!target) {
    ui.editingPath = null;
    return;
  }
  const input = editField('edit-input', Math.max(VALUE_FIELD_MIN_WIDTH, target.offsetWidth + FIELD_EXTRA_WIDTH));
  // A numeric input would empty itself on a valid JSON number beyond a double (1e400), so
  // numbers get a text field with a decimal keypad; the core decides what the text means.
  input.type = 'text';
  if (type === 'number') input.inputMode = 'decimal';
  input.value = EditCore.fieldText(value);
  openField(input, target, (text) => commitValue(path, type, oldText, text), () => {
    ui.editingPath = null;
    closeEditor(target);
  });
}

export function commitValue(path, type, oldText, text) {
  const result = EditCore.valueFromField(type, text);
  if (result.error !== undefined) {
    showNotification(tx(result.error), 'error');
    return;
  }
  if (state.indexed) {
    if (JSON.stringify(result.value) !== oldText) editIndexedValue(path, result.value).then(updateUndoButtons);
    return;
  }
  if (JSON.stringify(result.value) !== oldText) saveUndoState(getParentPath(path));
  // Also unchanged: a commit marks the document modified.
  setValueAtPath(path, result.value);
  afterChange();
}

export function startKeyEdit(path, element, currentKey) {
  if (isTreeEditing() || state.jsonData === undefined) return;
  ui.editingKey = true;
  const target = findEditTarget(element, `.virtual-item[data-path="${CSS.escape(path)}"] .key`);
  if (!target) {
    ui.editingKey = false;
    return;
  }
  const input = editField('edit-input', Math.max(KEY_FIELD_MIN_WIDTH, target.offsetWidth + FIELD_EXTRA_WIDTH));
  input.type = 'text';
  input.value = currentKey;
  openField(input, target, (text) => {
    if (state.indexed) {
      renameIndexedKey(path, text).then(updateUndoButtons);
      return;
    }
    const change = EditCore.renameKey(state, path, text);
    if (!change) return;
    markModified(false, change);
    afterChange();
  }, () => {
    ui.editingKey = false;
    closeEditor(target);
  });
}

// F2 edits the selected row from the keyboard: its value, or the key of a container (and
// with Shift always the key) where a key can be renamed.
export function editSelectedRow(keyOnly) {
  const row = state.selectedIndex >= 0 ? getVisibleRow(state.selectedIndex) : null;
  if (!row || ui.documentBusy) return;
  const scalar = !JsonCore.isContainer(row.value);
  if (scalar && !keyOnly) {
    startEdit(row.path, null);
  } else if (row.path !== 'root' && !endsInIndex(row.path)) {
    startKeyEdit(row.path, null, String(row.key));
  }
}

// ---------------------------------------------------------------------------------------
// The context menu's edits, each one undo step through the same contract

// Also the way a change made elsewhere (a bulk operation) joins the contract: its undo entry
// is pushed already, the rest follows here.
export function applyChange(change) {
  if (!change) return false;
  markModified(false, change);
  afterChange();
  return true;
}

export function changeNodeType(path, type) {
  if (state.jsonData === undefined || ui.documentBusy) return false;
  if (state.indexed) return refuseIndexed();
  return applyChange(EditCore.changeType(state, path, type));
}

// The container opens, so the new child shows at once.
export function addChildNode(path) {
  if (state.jsonData === undefined || ui.documentBusy) return false;
  if (state.indexed) return indexedStep(addIndexedChild(path));
  const change = EditCore.addChild(state, path);
  if (change && !RowModel.isNodeOpen(state, path, getPathDepth(path))) RowModel.toggleNode(state, path);
  return applyChange(change);
}

export function deleteNode(path) {
  if (state.jsonData === undefined || ui.documentBusy) return false;
  if (state.indexed) return indexedStep(deleteIndexedNode(path));
  return applyChange(EditCore.removeNode(state, path));
}

export function duplicateElement(path) {
  if (state.jsonData === undefined || ui.documentBusy) return false;
  if (state.indexed) return indexedStep(duplicateIndexedNode(path));
  return applyChange(EditCore.duplicate(state, path));
}

// An indexed document's edits go to the host (indexed.js): answered as a promise of whether
// the edit was made. Changing a type and moving rewrite a whole subtree the page does not hold.
function indexedStep(done) {
  return done.then((made) => {
    updateUndoButtons();
    return made;
  });
}

function refuseIndexed() {
  showNotification(indexedReason(), 'info', 6000);
  return false;
}

// ---------------------------------------------------------------------------------------
// Moving by drag and drop

function clearDragMarks() {
  for (const el of document.querySelectorAll('.tree-node.drag-over, .tree-node.dragging')) {
    el.classList.remove('drag-over', 'dragging');
  }
  invalidateRowClasses();
}

function handleDragStart(event, path) {
  if (isTreeEditing()) {
    event.preventDefault();
    return;
  }
  ui.draggedPath = path;
  const row = event.target instanceof Element ? event.target.closest('.tree-node') : null;
  if (row) row.classList.add('dragging');
  if (event.dataTransfer) {
    event.dataTransfer.setData('text/plain', path);
    event.dataTransfer.effectAllowed = 'move';
  }
}

function dropRow(event) {
  return event.target instanceof Element ? event.target.closest('.tree-node') : null;
}

function handleDragOver(event, path) {
  if (!ui.draggedPath || path === ui.draggedPath) return;
  event.preventDefault();
  if (event.dataTransfer) event.dataTransfer.dropEffect = 'move';
  const row = dropRow(event);
  if (row) row.classList.add('drag-over');
}

function handleDragLeave(event) {
  const row = dropRow(event);
  if (row && !(event.relatedTarget instanceof Node && row.contains(event.relatedTarget))) {
    row.classList.remove('drag-over');
  }
}

function handleDrop(event, path) {
  event.preventDefault();
  const from = ui.draggedPath;
  ui.draggedPath = null;
  clearDragMarks();
  if (!from) return;
  moveNode(from, path);
}

// Moves the node at `from` into the container at `to` as one undo step; false when refused.
export function moveNode(from, to) {
  if (state.jsonData === undefined || ui.documentBusy) return false;
  if (state.indexed) return refuseIndexed();
  return applyChange(EditCore.moveNode(state, from, to));
}

function handleDragEnd() {
  ui.draggedPath = null;
  clearDragMarks();
}

// ---------------------------------------------------------------------------------------
// Wiring (once, at start-up)

export function initEditing() {
  initJournal();
  onActive('document', updateUndoButtons);
  onActive('changed', updateUndoButtons);
  onActive('shown', updateUndoButtons);
  onRowEvent('dblclick', (e, row, template) => {
    if (isTreeEditing()) return;
    const path = row.path;
    const valueEl = e.target.closest('.value-editable');
    if (valueEl) startEdit(path, valueEl);
    else if (e.target.closest('.key') && path !== 'root' && !endsInIndex(path)) startKeyEdit(path, template.keyEl, String(row.key));
  });
  onRowEvent('dragstart', (e, row) => handleDragStart(e, row.path));
  onRowEvent('dragover', (e, row) => handleDragOver(e, row.path));
  onRowEvent('dragleave', (e) => handleDragLeave(e));
  onRowEvent('drop', (e, row) => handleDrop(e, row.path));
  onRowEvent('dragend', () => handleDragEnd());
}
