// Selection and navigation in the tree: the selected row, the arrow keys, the breadcrumb and
// the two jump dialogs (path and line).

import JsonCore from '../core/json-core.js';
import RowModel from '../core/row-model.js';
import { showNotification } from './notices.js';
import { isTextField } from './keys.js';
import { wx } from './i18n.js';
import { ROW_HEIGHT, expandPathTo, findVisibleRowIndex, getVisibleRow, getVisibleRowCount,
  isRowOpen, isSelectionShown, isTreeEditing, onRowEvent, renderTree, renderVisibleItems, selectedRow, toggle, treeView,
  updateCustomScrollbar, updateLevelDisplay, visibleRowAt } from './tree.js';
import { onActive, state } from './state.js';
import { showContextMenu } from './context-menu.js';
import { isRawViewShown, showRawLineJump } from './raw-view.js';

const DIALOG_SHOWN = 'visible';
const LINE_SHOW_DELAY = 50; // ms; lets the full render settle before the line is placed

export function selectRow(index) {
  if (!Number.isInteger(index) || index < 0 || index >= getVisibleRowCount()) return;
  const row = visibleRowAt(index);
  if (!row) return;
  RowModel.selectPath(state, row.path, index);
  state.emit('selection');
  renderVisibleItems();
}

// Not clamped at the bottom: centring one of the last rows leaves room below it until the
// next scroll or full render clamps the offset.
function scrollToIndex(index) {
  state.scrollTop = Math.max(0, index * ROW_HEIGHT - state.containerHeight / 2);
  updateCustomScrollbar();
  renderVisibleItems();
}

const TREE_KEYS = new Set(['ArrowDown', 'ArrowUp', 'ArrowRight', 'ArrowLeft', 'Enter']);

export function handleKeyDown(event) {
  if (!TREE_KEYS.has(event.key) || event.metaKey || event.ctrlKey || event.altKey) return;
  if (isTreeEditing() || isTextField(event.target) || state.jsonData === undefined) return;
  // Enter on a focused button is that button's own activation.
  if (event.key === 'Enter' && event.target instanceof Element && event.target.closest('button, a')) return;
  event.preventDefault();
  const index = state.selectedIndex;
  switch (event.key) {
    case 'ArrowDown': {
      if (index >= getVisibleRowCount() - 1) return;
      const next = index < 0 ? 0 : index + 1;
      selectRow(next);
      if ((next + 1) * ROW_HEIGHT > state.scrollTop + state.containerHeight - ROW_HEIGHT) scrollToIndex(next);
      return;
    }
    case 'ArrowUp': {
      if (index <= 0) return;
      selectRow(index - 1);
      if ((index - 1) * ROW_HEIGHT < state.scrollTop + ROW_HEIGHT) scrollToIndex(index - 1);
      return;
    }
    case 'ArrowRight': {
      const row = selectedRow();
      if (row && row.hasChildren && !isRowOpen(row) && RowModel.toggleNode(state, row.path, row.depth)) {
        renderTree();
      }
      return;
    }
    case 'ArrowLeft': {
      const row = selectedRow();
      if (!row) return;
      if (row.hasChildren && isRowOpen(row)) {
        RowModel.toggleNode(state, row.path, row.depth);
        renderTree();
      } else if (row.path !== 'root') {
        const parent = findVisibleRowIndex(JsonCore.parentPath(row.path));
        if (parent >= 0) selectRow(parent);
      }
      return;
    }
    case 'Enter': {
      const row = selectedRow();
      if (row && row.hasChildren) toggle(row.path);
      return;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Breadcrumb

// Deepest segments the bar draws: no bar shows more in one line, and a chain 100,000 levels
// deep would otherwise draw 100,000 elements per selection.
const BREADCRUMB_SEGMENTS = 40;
// The path the bar shows. An ancestor's path is a prefix of it, so each item keeps only the
// length of that prefix: writing every ancestor's path out is quadratic in the depth.
let breadcrumbPath = 'root';

function breadcrumbItem(label, end) {
  const item = document.createElement('span');
  item.className = 'breadcrumb-item';
  item.dataset.end = String(end);
  item.textContent = label;
  return item;
}

function breadcrumbSeparator() {
  const sep = document.createElement('span');
  sep.className = 'breadcrumb-separator';
  sep.textContent = ' › ';
  return sep;
}

export function updateBreadcrumb() {
  const bar = document.getElementById('breadcrumbBar');
  if (!bar) return;
  const shown = isSelectionShown();
  const path = shown ? state.selectedPath : 'root';
  const parts = shown ? JsonCore.parsePath(path) : [];
  const first = Math.max(0, parts.length - BREADCRUMB_SEGMENTS);
  // Segment ends from the last one backwards, in one pass over the drawn segments only.
  const items = [];
  let end = path.length;
  for (let i = parts.length - 1; i >= first; i--) {
    items.push(breadcrumbItem(String(parts[i]), end));
    end -= JsonCore.appendPath('', parts[i]).length;
  }
  const nodes = [breadcrumbItem('root', 4)];
  if (first > 0) {
    const gap = document.createElement('span');
    gap.className = 'breadcrumb-gap';
    gap.textContent = '…';
    gap.title = wx(`${first.toLocaleString()} weitere Ebenen`, `${first.toLocaleString()} more levels`);
    nodes.push(breadcrumbSeparator(), gap);
  }
  for (let i = items.length - 1; i >= 0; i--) nodes.push(breadcrumbSeparator(), items[i]);
  breadcrumbPath = path;
  bar.replaceChildren(...nodes);
}

export function goToBreadcrumb(path) {
  if (state.jsonData === undefined) return; // the bar's "root" on the start screen names nothing
  const index = findVisibleRowIndex(path);
  if (index < 0) {
    expandToPath(path);
    return;
  }
  selectRow(index);
  scrollToIndex(index);
}

// Throws the path errors of a malformed text before anything changes but `root`.
// An indexed document answers a promise: its steps may come from the host.
export function expandToPath(path) {
  if (state.jsonData === undefined) return;
  if (state.rowSource) return expandIndexedPath(path);
  expandPathTo(path);
  renderTree();
  const index = findVisibleRowIndex(path);
  if (index < 0) return;
  selectRow(index);
  scrollToIndex(index);
}

async function expandIndexedPath(path) {
  const session = state;
  const opened = await expandPathTo(path);
  if (state !== session) return;
  if (!opened) {
    showNotification(wx(`Pfad nicht gefunden: ${path}`, `Path not found: ${path}`), 'error');
    return;
  }
  renderTree();
  const index = findVisibleRowIndex(path);
  if (index < 0) return;
  selectRow(index);
  scrollToIndex(index);
}

// ---------------------------------------------------------------------------------------
// Path dialog

export function showGotoDialog() {
  const box = document.getElementById('gotoContainer');
  const input = document.getElementById('gotoInput');
  if (!box || !input) return;
  box.classList.add(DIALOG_SHOWN);
  input.value = '';
  input.focus();
}

// A hidden field must not keep the focus: the tree keys and shortcuts skip text fields.
function hideDialogBox(id) {
  const box = document.getElementById(id);
  if (!box) return;
  box.classList.remove(DIALOG_SHOWN);
  if (box.contains(document.activeElement)) {
    if (treeView.list && treeView.list.isConnected) treeView.list.focus({ preventScroll: true });
    else document.activeElement.blur();
  }
}

export function hideGotoDialog() {
  hideDialogBox('gotoContainer');
}

function handleGotoKey(event) {
  if (event.key === 'Escape') {
    event.preventDefault();
    hideGotoDialog();
    return;
  }
  if (event.key !== 'Enter') return;
  event.preventDefault();
  const text = event.target.value.trim();
  if (text !== '') {
    // An index of an array root follows `root` directly: [5].name is root[5].name.
    const path = text.startsWith('root') ? text : text.startsWith('[') ? 'root' + text : 'root.' + text;
    try {
      JsonCore.parsePath(path);
    } catch (e) {
      showNotification(e.message, 'error', 3000); // the dialog stays open for a correction
      return;
    }
    expandToPath(path);
  }
  hideGotoDialog();
}

// ---------------------------------------------------------------------------------------
// Line dialog

export function showGotoLineDialog() {
  // With the raw view open its lines are the ones meant.
  if (isRawViewShown()) {
    showRawLineJump();
    return;
  }
  const box = document.getElementById('gotoLineContainer');
  const input = document.getElementById('gotoLineInput');
  if (!box || !input) return;
  box.classList.add(DIALOG_SHOWN);
  input.value = ''; // a text field: "12abc" reaches the handler, which takes its leading digits
  input.focus();
}

export function hideGotoLineDialog() {
  hideDialogBox('gotoLineContainer');
}

function handleGotoLineKey(event) {
  if (event.key === 'Escape') {
    event.preventDefault();
    hideGotoLineDialog();
    return;
  }
  if (event.key !== 'Enter') return;
  event.preventDefault();
  const digits = /^\d+/.exec(event.target.value.trim());
  const number = digits ? Number(digits[0]) : 0;
  if (number >= 1) goToLine(number);
  hideGotoLineDialog();
}

export function goToLine(number) {
  if (state.jsonData === undefined) return;
  RowModel.expandAllForLine(state);
  updateLevelDisplay();
  const count = getVisibleRowCount();
  if (count === 0) return;
  const index = Math.min(Math.max(0, Math.floor(number) - 1), count - 1);
  RowModel.selectPath(state, getVisibleRow(index).path, index);
  renderTree();
  setTimeout(() => {
    state.scrollTop = Math.max(0, index * ROW_HEIGHT - state.containerHeight / 3);
    updateCustomScrollbar();
    renderVisibleItems();
    updateBreadcrumb();
    showNotification(wx(`Zeile ${index + 1} von ${count}`, `Line ${index + 1} of ${count}`), 'info', 2500);
  }, LINE_SHOW_DELAY);
}

// ---------------------------------------------------------------------------------------
// Wiring of the breadcrumb, the row's context menu and the dialog fields (once, at start-up)

export function initNavigationEvents() {
  onActive('selection', updateBreadcrumb);
  onActive('shown', updateBreadcrumb);
  document.getElementById('breadcrumbBar').addEventListener('click', (e) => {
    const item = e.target instanceof Element ? e.target.closest('.breadcrumb-item') : null;
    if (item) goToBreadcrumb(breadcrumbPath.slice(0, Number(item.dataset.end)));
  });
  document.getElementById('gotoInput').addEventListener('keydown', handleGotoKey);
  document.getElementById('gotoLineInput').addEventListener('keydown', handleGotoLineKey);
  // The row a context menu is asked on becomes the selection, then its menu opens.
  onRowEvent('contextmenu', (e, row, template) => {
    e.preventDefault();
    selectRow(template.index);
    showContextMenu(e.clientX, e.clientY, row);
  });
}
