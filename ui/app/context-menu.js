// The context menu of a tree row: editing, type change, adding, deleting and duplicating the
// node, copies of its value and path, and its bookmark. Built anew for each opening from the
// row it was asked on; at most one exists. Every change goes through the edit contract of
// editing.js, so each entry is one undo step, and an entry the node does not allow is not
// offered at all. Opened by a right click on a row (navigation.js makes the row the
// selection first), or for the selected row by the keyboard's menu key and Shift+F10.

import JsonCore from '../core/json-core.js';
import TableCore from '../core/table-core.js';
import { onActive, state, ui } from './state.js';
import { IS_MAC, isEnglish, platformLabel, tx, wx } from './i18n.js';
import { errorPair } from '../core/text-pair.js';
import Commands from '../core/commands.js';
import { isTextField } from './keys.js';
import { showNotification } from './notices.js';
import { addChildNode, changeNodeType, deleteNode, duplicateElement, startEdit, startKeyEdit } from './editing.js';
import { endsInIndex, getVisibleRow, isTreeEditing, treeView } from './tree.js';
import { isBookmarked, toggleBookmark } from './bookmarks.js';
import { showTableView } from './table.js';
import { readIndexedNode } from './indexed.js';

const EDGE_MARGIN = 10; // px kept free between a moved menu and the window's edge
const RENAME_DELAY = 10; // ms: the menu's own click finishes before the key editor takes the focus
// The clipboard takes a value's text in one piece; beyond this the copy is refused rather than
// holding the window while a giant text travels.
const MAX_COPY_CHARS = 64 * 1024 * 1024;

// Entries of the type submenu: label and the fresh value's type for EditCore.changeType.
const TYPE_ENTRIES = [
  [['String', 'String'], 'string'], [['Zahl', 'Number'], 'number'], [['Boolean (true)', 'Boolean (true)'], 'true'],
  [['Boolean (false)', 'Boolean (false)'], 'false'], [['Null', 'Null'], 'null'], [['Objekt', 'Object'], 'object'],
  [['Array', 'Array'], 'array'],
];

let menuEl = null;
let focusBefore = null;

// ---------------------------------------------------------------------------------------
// Building blocks

export function createMenuItem(label, action, shortcut) {
  const item = document.createElement('div');
  item.className = 'context-menu-item';
  item.setAttribute('role', 'menuitem');
  item.tabIndex = -1;
  const text = document.createElement('span');
  text.className = 'context-menu-label';
  text.textContent = label;
  item.appendChild(text);
  if (shortcut) {
    const hint = document.createElement('span');
    hint.className = 'context-menu-shortcut';
    hint.textContent = platformLabel(shortcut);
    item.appendChild(hint);
  }
  item.addEventListener('click', (e) => {
    e.stopPropagation();
    activate(action);
  });
  return item;
}

export function createSeparator() {
  const line = document.createElement('div');
  line.className = 'context-menu-separator';
  line.setAttribute('role', 'separator');
  return line;
}

function createSubmenu(label, entries) {
  const item = document.createElement('div');
  item.className = 'context-menu-item context-submenu';
  item.setAttribute('role', 'menuitem');
  item.setAttribute('aria-haspopup', 'menu');
  item.tabIndex = -1;
  const text = document.createElement('span');
  text.className = 'context-menu-label';
  text.textContent = label;
  const arrow = document.createElement('span');
  arrow.className = 'context-submenu-arrow';
  arrow.textContent = '▶';
  const list = document.createElement('div');
  list.className = 'context-submenu-content';
  list.setAttribute('role', 'menu');
  for (const entry of entries) list.appendChild(entry);
  item.append(text, arrow, list);
  // The pointer resting on the entry opens its list, leaving it closes it.
  item.addEventListener('mouseenter', () => item.classList.add('open'));
  item.addEventListener('mouseleave', () => item.classList.remove('open'));
  item.addEventListener('click', (e) => {
    if (e.target === item || !list.contains(e.target)) openSubmenu(item);
  });
  return item;
}

// The menu closes first, so the focus is back on the tree before an entry's editor or
// notification takes over; a click or key press is still the user's gesture the clipboard
// asks for.
function activate(action) {
  hideContextMenu();
  try {
    action();
  } catch (e) {
    showNotification(tx(errorPair(e)), 'error');
  }
}

// ---------------------------------------------------------------------------------------
// Entries for a row

const isRoot = (path) => path === 'root';

function rowValue(row) {
  try {
    return JsonCore.getAtPath(state.jsonData, row.path);
  } catch {
    return undefined;
  }
}

// What each of the command table's row commands runs, for the row it is offered for.
const ROW_RUN = {
  row_edit_value: (row) => editValue(row.path),
  row_rename_key: (row) => renameKey(row),
  row_add_element: (row) => addChildNode(row.path),
  row_add_property: (row) => addChildNode(row.path),
  row_delete: (row) => deleteNode(row.path),
  row_copy_value: (row) => copyValue(row.path),
  row_copy_path: (row) => copyPath(row.path),
  row_bookmark_set: (row) => toggleBookmark(row.path),
  row_bookmark_remove: (row) => toggleBookmark(row.path),
  // The menu's row is the selection already (both ways of opening the menu select it first);
  // the table is asked for this row's array all the same.
  row_table_view: (row) => showTableView(row.path),
  row_duplicate: (row) => duplicateElement(row.path),
};

// The entry of row command `id`: its label and hint from the command table.
function rowEntry(id, row) {
  const lang = isEnglish() ? 'en' : 'de';
  return createMenuItem(Commands.label(id, lang), () => ROW_RUN[id](row), Commands.hint(id, lang, IS_MAC));
}

// Which of the row commands this row offers, in the menu's order.
function buildEntries(row) {
  const path = row.path;
  const value = rowValue(row);
  const container = JsonCore.isContainer(value);
  const isArray = Array.isArray(value);
  const entries = [];
  if (!container) entries.push(rowEntry('row_edit_value', row));
  if (!isRoot(path) && !endsInIndex(path)) entries.push(rowEntry('row_rename_key', row));
  if (!isRoot(path)) {
    const types = TYPE_ENTRIES.map(([[de, en], type]) => createMenuItem(wx(de, en), () => changeNodeType(path, type)));
    entries.push(createSubmenu(Commands.label('row_change_type', isEnglish() ? 'en' : 'de'), types));
  }
  entries.push(createSeparator());
  if (isArray) entries.push(rowEntry('row_add_element', row));
  else if (container) entries.push(rowEntry('row_add_property', row));
  if (!isRoot(path)) entries.push(rowEntry('row_delete', row));
  entries.push(createSeparator());
  entries.push(rowEntry('row_copy_value', row));
  entries.push(rowEntry('row_copy_path', row));
  entries.push(rowEntry(isBookmarked(path) ? 'row_bookmark_remove' : 'row_bookmark_set', row));
  if (TableCore.startsWithObjectType(value)) entries.push(rowEntry('row_table_view', row));
  if (!isRoot(path)) entries.push(rowEntry('row_duplicate', row));
  return entries;
}

function editValue(path) {
  const target = document.querySelector(`.virtual-item[data-path="${CSS.escape(path)}"] .value-editable`);
  if (!target) {
    showNotification(wx('Element nicht gefunden', 'Element not found'), 'info');
    return;
  }
  startEdit(path, target);
}

function renameKey(row) {
  setTimeout(() => {
    const target = document.querySelector(`.virtual-item[data-path="${CSS.escape(row.path)}"] .key`);
    if (target) startKeyEdit(row.path, target, String(row.key));
  }, RENAME_DELAY);
}

// ---------------------------------------------------------------------------------------
// Clipboard

// The page is a secure context, so the clipboard takes text written during the user's click
// or key press. A refused write is not reported; the copy simply does not happen.
export function writeClipboard(text) {
  if (!navigator.clipboard || typeof navigator.clipboard.writeText !== 'function') return Promise.resolve(false);
  return navigator.clipboard.writeText(text).then(() => true, (e) => {
    console.warn('Zwischenablage:', e);
    return false;
  });
}

// The node's value as JSON text with a two-space indent: a string with its quotes.
export function copyValue(path) {
  if (state.indexed) {
    // The host holds the value: read as it is now, edits inside it included.
    readIndexedNode(state, path).then((node) => { if (node !== null) copyText(node.value); });
    return;
  }
  let value;
  try {
    value = JsonCore.getAtPath(state.jsonData, path);
  } catch {
    return;
  }
  if (value === undefined) return;
  copyText(value);
}

function copyText(value) {
  const text = JSON.stringify(value, null, 2);
  if (text.length > MAX_COPY_CHARS) {
    showNotification(wx('Wert zu groß für die Zwischenablage', 'Value too large for the clipboard'), 'error');
    return;
  }
  writeClipboard(text);
}

// Edit › Paste of the menu bar: the page may not read the clipboard, so the host reads its
// text and hands it here. It goes into the focused text field at its caret, replacing the
// field's selection, as the field's own paste would (one step of the field's undo, an input
// event for its listeners); with no text field focused there is nothing to paste into.
// Answers whether the text was inserted.
export function pasteText(text) {
  const field = document.activeElement;
  if (typeof text !== 'string' || text === '' || !isTextField(field) || field.closest('select')) return false;
  if (field.disabled || field.readOnly) return false;
  if (document.execCommand('insertText', false, text)) return true;
  if (typeof field.setRangeText !== 'function') return false;
  // A field type without a caret (number, email) takes the text at its end.
  let start = field.value.length;
  let end = start;
  try {
    start = field.selectionStart;
    end = field.selectionEnd;
  } catch { /* no selection in this type */ }
  field.setRangeText(text, start, end, 'end');
  field.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertFromPaste', data: text }));
  return true;
}

export function copyPath(path) {
  writeClipboard(path);
  showNotification(wx('Pfad kopiert: ', 'Path copied: ') + path, 'info');
}

// ---------------------------------------------------------------------------------------
// Showing, placing and closing

export function isContextMenuOpen() {
  return menuEl !== null;
}

export function showContextMenu(x, y, row) {
  hideContextMenu(false);
  if (!row || state.jsonData === undefined || ui.documentBusy || isTreeEditing()) return;
  focusBefore = document.activeElement;
  const menu = document.createElement('div');
  menu.id = 'contextMenu';
  menu.className = 'context-menu';
  menu.setAttribute('role', 'menu');
  menu.setAttribute('aria-label', String(row.path));
  menu.tabIndex = -1;
  for (const entry of buildEntries(row)) menu.appendChild(entry);
  menu.addEventListener('keydown', handleMenuKey);
  menu.addEventListener('mousemove', (e) => {
    const item = e.target instanceof Element ? e.target.closest('.context-menu-item') : null;
    if (item && document.activeElement !== item) item.focus({ preventScroll: true });
  });
  menu.addEventListener('contextmenu', (e) => e.preventDefault());
  menu.style.left = '0px';
  menu.style.top = '0px';
  document.body.appendChild(menu);
  menuEl = menu;
  place(menu, x, y);
  const first = topItems(menu)[0];
  (first || menu).focus({ preventScroll: true });
}

// Top left corner at (x, y); moved in by the edge margin where it would leave the window.
function place(menu, x, y) {
  const width = menu.offsetWidth;
  const height = menu.offsetHeight;
  let left = x;
  let top = y;
  if (left + width > window.innerWidth) left = window.innerWidth - width - EDGE_MARGIN;
  if (top + height > window.innerHeight) top = window.innerHeight - height - EDGE_MARGIN;
  menu.style.left = Math.max(0, left) + 'px';
  menu.style.top = Math.max(0, top) + 'px';
  // A submenu with no room on the right opens to the left.
  const room = window.innerWidth - (Math.max(0, left) + width);
  menu.classList.toggle('submenus-left', room < 160);
}

export function hideContextMenu(restoreFocus = true) {
  if (!menuEl) return;
  const menu = menuEl;
  menuEl = null;
  const hadFocus = menu.contains(document.activeElement);
  menu.remove();
  const before = focusBefore;
  focusBefore = null;
  if (!restoreFocus || !hadFocus) return;
  if (before instanceof HTMLElement && before.isConnected && !before.closest('[inert]')) before.focus({ preventScroll: true });
  else if (treeView.list && treeView.list.isConnected) treeView.list.focus({ preventScroll: true });
}

// ---------------------------------------------------------------------------------------
// Keyboard inside the menu

function topItems(menu) {
  return [...menu.children].filter((el) => el.classList.contains('context-menu-item'));
}

function itemsAround(item) {
  const list = item.parentElement;
  return [...list.children].filter((el) => el.classList.contains('context-menu-item'));
}

function openSubmenu(item) {
  item.classList.add('open');
  const first = item.querySelector('.context-submenu-content .context-menu-item');
  if (first) first.focus({ preventScroll: true });
}

function closeSubmenu(item) {
  item.classList.remove('open');
  item.focus({ preventScroll: true });
}

function handleMenuKey(event) {
  // The menu answers every key itself: the tree and the shortcuts behind it stay still.
  event.stopPropagation();
  const current = event.target instanceof Element ? event.target.closest('.context-menu-item') : null;
  const submenu = current ? current.parentElement.closest('.context-submenu') : null;
  const move = (step) => {
    const items = current ? itemsAround(current) : topItems(menuEl);
    if (items.length === 0) return;
    const at = items.indexOf(current);
    const next = at < 0 ? (step > 0 ? 0 : items.length - 1) : (at + step + items.length) % items.length;
    items[next].focus({ preventScroll: true });
  };
  switch (event.key) {
    case 'ArrowDown': move(1); break;
    case 'ArrowUp': move(-1); break;
    case 'Home': { const items = current ? itemsAround(current) : topItems(menuEl); if (items[0]) items[0].focus(); break; }
    case 'End': { const items = current ? itemsAround(current) : topItems(menuEl); if (items.length) items[items.length - 1].focus(); break; }
    case 'ArrowRight':
      if (current && current.classList.contains('context-submenu')) openSubmenu(current);
      break;
    case 'ArrowLeft':
      if (submenu) closeSubmenu(submenu);
      break;
    case 'Escape':
      if (submenu) closeSubmenu(submenu);
      else hideContextMenu();
      break;
    case 'Tab':
      hideContextMenu();
      break;
    case 'Enter':
    case ' ':
      if (!current) break;
      if (current.classList.contains('context-submenu')) openSubmenu(current);
      else current.click();
      break;
    default:
      return; // other keys do nothing, but neither reach the page
  }
  event.preventDefault();
}

// ---------------------------------------------------------------------------------------
// Opening from the keyboard

// The selected row's menu at the row's key, or at the tree's top left when the row is not
// drawn. Answers whether a menu opened.
function openForSelectedRow() {
  if (state.jsonData === undefined || !(state.selectedIndex >= 0)) return false;
  const row = getVisibleRow(state.selectedIndex);
  if (!row) return false;
  const el = document.querySelector(`.virtual-item[data-path="${CSS.escape(row.path)}"] .key`);
  const box = (el || treeView.list).getBoundingClientRect();
  showContextMenu(Math.round(box.left + 8), Math.round(el ? box.bottom : box.top + 8), row);
  return menuEl !== null;
}

// The keys that act on the selected row from the tree: the menu key and Shift+F10 open its
// menu, Delete and Backspace delete it (the menu's "⌫"). Called by the shell's key handler
// for keys outside text fields; answers whether the key was taken.
export function handleRowMenuKey(event) {
  if (state.jsonData === undefined || ui.documentBusy || event.ctrlKey || event.metaKey || event.altKey) return false;
  const menuKey = event.key === 'ContextMenu' || (event.key === 'F10' && event.shiftKey);
  if (menuKey) {
    event.preventDefault();
    if (!event.repeat) openForSelectedRow();
    return true;
  }
  const inTree = treeView.list && event.target instanceof Node && treeView.list.contains(event.target);
  if ((event.key === 'Delete' || event.key === 'Backspace') && !event.shiftKey && inTree) {
    const row = state.selectedIndex >= 0 ? getVisibleRow(state.selectedIndex) : null;
    if (!row || isRoot(row.path) || isTreeEditing()) return false;
    event.preventDefault();
    if (!event.repeat) deleteNode(row.path);
    return true;
  }
  return false;
}

// Copy (Ctrl+C or the menu bar's Copy) with no text selected in the page copies the selected
// row's value, as the menu's "⌘C" says; a text selection or a text field keeps its own copy.
function handleCopy(event) {
  if (isTextField(event.target) || state.jsonData === undefined || isTreeEditing()) return;
  const selection = window.getSelection();
  if (selection && !selection.isCollapsed && selection.toString() !== '') return;
  const row = state.selectedIndex >= 0 ? getVisibleRow(state.selectedIndex) : null;
  if (!row || !event.clipboardData) return;
  const value = rowValue(row);
  if (value === undefined) return;
  const text = JSON.stringify(value, null, 2);
  if (text.length > MAX_COPY_CHARS) return;
  event.clipboardData.setData('text/plain', text);
  event.preventDefault();
}

// ---------------------------------------------------------------------------------------
// Wiring (once, at start-up)

export function initContextMenu() {
  // A press anywhere outside the menu closes it (before the press does its own work).
  document.addEventListener('mousedown', (e) => {
    if (menuEl && !(e.target instanceof Node && menuEl.contains(e.target))) hideContextMenu(false);
  }, true);
  window.addEventListener('resize', () => hideContextMenu(false));
  window.addEventListener('blur', () => hideContextMenu(false));
  onActive('document', () => hideContextMenu(false));
  onActive('changed', () => hideContextMenu(false));
  // The web view's own menu (reload, back) has no place here; text fields keep theirs. The
  // menu key on the tree reaches the page as a context-menu event on the list itself.
  document.addEventListener('contextmenu', (e) => {
    if (e.defaultPrevented || isTextField(e.target)) return;
    e.preventDefault();
    if (menuEl && e.target instanceof Node && menuEl.contains(e.target)) return;
    if (treeView.list && e.target instanceof Node && treeView.list.contains(e.target) &&
        !(e.target instanceof Element && e.target.closest('.virtual-item'))) {
      openForSelectedRow();
    }
  });
  document.addEventListener('copy', handleCopy);
}
