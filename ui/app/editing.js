// Editing the active document: path operations, the modified flag, the inline value and key
// editors, duplicating and moving nodes, and undo and redo. The rules live in EditCore; this
// file wires them to the tree, the toolbar and the keyboard. Every change follows one
// contract: undo entry first, then the change, markModified, the undo buttons, a render.
'use strict';

const EDIT_ARM_MS = 10; // the blur handler is armed late: focusing the field may blur it once
const VALUE_FIELD_MIN_WIDTH = 100;
const KEY_FIELD_MIN_WIDTH = 60;
const FIELD_EXTRA_WIDTH = 20;

// ---------------------------------------------------------------------------------------
// Path operations and the modified flag

function getValueAtPath(path) { return EditCore.getValueAtPath(state.jsonData, path); }
function parsePath(path) { return JsonCore.parsePath(path); }
function getParentPath(path) { return JsonCore.parentPath(path); }

function setValueAtPath(path, value, preserveKeys = false) {
  const change = EditCore.setValueAtPath(state, path, value);
  if (change) markModified(preserveKeys, change);
}

function deleteAtPath(path) {
  const change = EditCore.deleteAtPath(state, path);
  if (change) markModified(false, change);
}

// `change` (an EditCore answer) lets the row metadata follow the edited path instead of
// measuring the whole document again before the next render. A member replaced in place
// leaves every object's key set as it was, so the sorted key lists stay (re-sorting a wide
// root after each value edit would cost a second).
function markModified(preserveKeys = false, change = null) {
  const sameKeys = change && !change.whole && change.removed !== undefined && change.added !== undefined &&
    change.removed !== change.added;
  if (!preserveKeys && !sameKeys) JsonCore.invalidateKeys();
  followChange(change);
  if (!state.isModified) {
    state.isModified = true;
    updateTitle();
  }
}

function followChange(change) {
  const single = change && !change.whole;
  if (single && RowModel.applyEditToMetadata(state, change.parentPath, change.removed, change.added)) {
    const below = getPathDepth(change.parentPath) + 1;
    state.maxDepth = Math.max(state.maxDepth, below + calculateMaxDepth(change.added, 50));
    return;
  }
  // Measured again in slices, as after a load: a query that needs sizes (expand all, a
  // level step, the expanded view) finishes the walk at once, every other view stays live.
  cancelMeasurement();
  RowModel.beginMeasurement(state);
  if (!single) state.maxDepth = calculateMaxDepth(state.jsonData, 50);
}

// The end of every change: toolbar and rows show the document as it is now.
function afterChange() {
  updateUndoButtons();
  renderTree();
  updateLevelDisplay();
}

// ---------------------------------------------------------------------------------------
// Undo and redo

function saveUndoState(containerPath) {
  EditCore.saveUndoState(state, containerPath);
  updateUndoButtons();
}

function undo() {
  stepHistory(EditCore.undo);
}

function redo() {
  stepHistory(EditCore.redo);
}

function stepHistory(step) {
  if (state.jsonData === undefined) return;
  const change = step(state);
  if (!change) return;
  markModified(false, change);
  afterChange();
}

function updateUndoButtons() {
  const undoButton = document.getElementById('btnUndo');
  const redoButton = document.getElementById('btnRedo');
  if (undoButton) undoButton.disabled = state.undoStack.length === 0;
  if (redoButton) redoButton.disabled = state.redoStack.length === 0;
}

function focusedTextField() {
  const el = document.activeElement;
  if (!(el instanceof Element)) return null;
  return el.matches('input, textarea') || el.isContentEditable ? el : null;
}

// The native menu's Undo and Redo: the focused text field's own history, else the document's.
function nativeUndo(forward) {
  if (state.documentBusy) return;
  if (focusedTextField()) {
    document.execCommand(forward ? 'redo' : 'undo');
    return;
  }
  if (forward) redo();
  else undo();
}

// ---------------------------------------------------------------------------------------
// Inline editors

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
    if (row) row.draggable = true;
    try {
      if (commit) onCommit(input.value);
    } catch (e) {
      showNotification(errorText(e), 'error'); // the node went away meanwhile
    } finally {
      onClose();
    }
  };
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

function startEdit(path, element) {
  if (isTreeEditing() || state.jsonData === undefined) return;
  let value;
  try {
    value = getValueAtPath(path);
  } catch {
    return;
  }
  if (value === undefined || JsonCore.isContainer(value)) return;
  state.editingPath = path;
  const type = EditCore.typeOf(value);
  const oldText = JSON.stringify(value);
  const target = findEditTarget(element, `.value-editable[data-path="${CSS.escape(path)}"]`);
  if (!target) {
    state.editingPath = null;
    return;
  }
  const input = editField('edit-input', Math.max(VALUE_FIELD_MIN_WIDTH, target.offsetWidth + FIELD_EXTRA_WIDTH));
  // A numeric input would empty itself on a valid JSON number beyond a double (1e400), so
  // numbers get a text field with a decimal keypad; the core decides what the text means.
  input.type = 'text';
  if (type === 'number') input.inputMode = 'decimal';
  input.value = EditCore.fieldText(value);
  openField(input, target, (text) => commitValue(path, type, oldText, text), () => {
    state.editingPath = null;
    closeEditor(target);
  });
}

function commitValue(path, type, oldText, text) {
  const result = EditCore.valueFromField(type, text);
  if (result.error !== undefined) {
    showNotification(result.error, 'error');
    return;
  }
  if (JSON.stringify(result.value) !== oldText) saveUndoState(getParentPath(path));
  // Also unchanged: a commit marks the document modified.
  setValueAtPath(path, result.value);
  updateUndoButtons();
}

function startKeyEdit(path, element, currentKey) {
  if (isTreeEditing() || state.jsonData === undefined) return;
  state.editingKey = true;
  const target = findEditTarget(element, `.virtual-item[data-path="${CSS.escape(path)}"] .key`);
  if (!target) {
    state.editingKey = false;
    return;
  }
  const input = editField('edit-input', Math.max(KEY_FIELD_MIN_WIDTH, target.offsetWidth + FIELD_EXTRA_WIDTH));
  input.type = 'text';
  input.value = currentKey;
  openField(input, target, (text) => {
    const change = EditCore.renameKey(state, path, text);
    if (!change) return;
    markModified(false, change);
    updateUndoButtons();
  }, () => {
    state.editingKey = false;
    closeEditor(target);
  });
}

// F2 edits the selected row from the keyboard: its value, or the key of a container (and
// with Shift always the key) where a key can be renamed.
function editSelectedRow(keyOnly) {
  const row = state.selectedIndex >= 0 ? getVisibleRow(state.selectedIndex) : null;
  if (!row || state.documentBusy) return;
  const scalar = !JsonCore.isContainer(row.value);
  if (scalar && !keyOnly) {
    startEdit(row.path, null);
  } else if (row.path !== 'root' && !endsInIndex(row.path)) {
    startKeyEdit(row.path, null, String(row.key));
  }
}

// ---------------------------------------------------------------------------------------
// Duplicating and moving

function duplicateElement(path) {
  if (state.jsonData === undefined) return;
  const change = EditCore.duplicate(state, path);
  if (!change) return;
  markModified(false, change);
  afterChange();
}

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
  state.draggedPath = path;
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
  if (!state.draggedPath || path === state.draggedPath) return;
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
  const from = state.draggedPath;
  state.draggedPath = null;
  clearDragMarks();
  if (!from) return;
  const change = EditCore.moveNode(state, from, path);
  if (!change) return;
  markModified(false, change);
  afterChange();
}

function handleDragEnd() {
  state.draggedPath = null;
  clearDragMarks();
}
