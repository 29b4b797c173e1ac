// Bookmarks: remembered paths per file, kept in the web view's storage so they come back with
// the file, set with Ctrl+B (⌘B) or from the context menu, listed in a side panel, and the
// jump to a path (`navigateToPath`: its branch opens, its row is selected, centred and
// flashes), which other views use as well. The record's rules are BookmarksCore's; the
// active document's own list is its session's `bookmarks`, which travels with it.

import BookmarksCore from '../core/bookmarks-core.js';
import JsonCore from '../core/json-core.js';
import RowModel from '../core/row-model.js';
import { onActive, state } from './state.js';
import { wx } from './i18n.js';
import { showNotification } from './notices.js';
import { createDialog } from './dialog.js';
import { pair } from '../core/text-pair.js';
import { ROW_HEIGHT, findVisibleRowIndex, getVisibleRow, renderTree, renderVisibleItems,
  updateCustomScrollbar } from './tree.js';

const FLASH_MS = 200; // the flash marker stays this long; the row's animation runs on by itself

// The whole stored record (file key → list), read at start-up; window-wide, like the storage.
let allBookmarks = new Map();
let panel = null; // the side panel, made at start-up and kept

// ---------------------------------------------------------------------------------------
// Storage

function readStored(key) {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function writeRecord() {
  try {
    localStorage.setItem(BookmarksCore.STORAGE_KEY, BookmarksCore.serialize(allBookmarks));
    return true;
  } catch (e) {
    console.warn('Lesezeichen nicht gespeichert:', e);
    showNotification(wx('Lesezeichen konnten nicht gespeichert werden', 'Bookmarks could not be saved'), 'error');
    return false;
  }
}

// Start-up: the record, and the old single list taken over once (the old key goes in any case).
function loadRecord() {
  allBookmarks = BookmarksCore.readRecord(readStored(BookmarksCore.STORAGE_KEY));
  const old = readStored(BookmarksCore.OLD_STORAGE_KEY);
  if (old === null) return;
  const taken = BookmarksCore.takeOver(allBookmarks, old);
  allBookmarks = taken.record;
  if (taken.write && !writeRecord()) return; // the old list stays until it has a new home
  try {
    localStorage.removeItem(BookmarksCore.OLD_STORAGE_KEY);
  } catch (e) {
    console.warn('Alter Lesezeichen-Schlüssel nicht entfernt:', e);
  }
}

// ---------------------------------------------------------------------------------------
// The active document's list

export function getBookmarkKey() {
  return BookmarksCore.fileKey(state.currentFilePath);
}

// Every load: the list stored for the document's file (the first file after a take-over also
// receives the old list).
export function loadBookmarksForFile() {
  const key = getBookmarkKey();
  const handed = BookmarksCore.handOver(allBookmarks, key);
  if (handed) {
    allBookmarks = handed;
    writeRecord();
  }
  state.bookmarks = BookmarksCore.listFor(allBookmarks, key);
  if (panel && panel.isOpen()) renderBookmarksList();
}

export function saveBookmarks() {
  allBookmarks = BookmarksCore.withList(allBookmarks, getBookmarkKey(), state.bookmarks || []);
  writeRecord();
}

function currentList() {
  return Array.isArray(state.bookmarks) ? state.bookmarks : [];
}

export function isBookmarked(path) {
  return currentList().includes(path);
}

export function addBookmark(path) {
  const list = BookmarksCore.addPath(currentList(), path);
  if (!list) return false;
  state.bookmarks = list;
  saveBookmarks();
  showNotification(wx('Lesezeichen gesetzt: ', 'Bookmark set: ') + path, 'info');
  if (panel && panel.isOpen()) renderBookmarksList();
  return true;
}

export function removeBookmark(path) {
  state.bookmarks = BookmarksCore.removePath(currentList(), path);
  saveBookmarks();
  if (panel && panel.isOpen()) renderBookmarksList();
}

export function toggleBookmark(path) {
  if (isBookmarked(path)) removeBookmark(path);
  else addBookmark(path);
}

// Ctrl+B: the selected node is bookmarked; with none selected the panel opens. Never removes.
export function bookmarkShortcut() {
  const row = state.jsonData !== undefined && state.selectedIndex >= 0 ? getVisibleRow(state.selectedIndex) : null;
  if (row) addBookmark(row.path);
  else showBookmarks();
}

// ---------------------------------------------------------------------------------------
// The panel

function buildPanel() {
  const list = document.createElement('div');
  list.id = 'bookmarksList';
  list.className = 'bookmarks-list';
  panel = createDialog({
    id: 'bookmarksPanel', className: 'bookmarks-panel', titleId: 'bookmarksTitle', closeId: 'btnBookmarksClose',
    backdropId: 'bookmarksOverlay', backdropClass: 'bookmarks-backdrop', title: pair('🔖 Lesezeichen', '🔖 Bookmarks'),
    body: [list], keep: true, backdropClose: true, onLanguage: () => renderBookmarksList(),
  });
}

export function showBookmarks() {
  if (panel.isOpen()) return;
  panel.open({ focus: panel.closeButton });
}

export function hideBookmarks() {
  panel.close();
}

export function isBookmarksPanelOpen() {
  return panel.isOpen();
}

function missingText(path) {
  return wx('Lesezeichen-Pfad nicht gefunden: ', 'Bookmark path not found: ') + path;
}

export function renderBookmarksList() {
  const list = document.getElementById('bookmarksList');
  if (!list) return;
  const paths = currentList();
  if (paths.length === 0) {
    const empty = document.createElement('div');
    empty.className = 'bookmarks-empty';
    const first = document.createElement('div');
    first.textContent = wx('Keine Lesezeichen vorhanden.', 'No bookmarks yet.');
    const second = document.createElement('div');
    second.textContent = wx('Rechtsklick → "Lesezeichen setzen" zum Hinzufügen.', 'Right-click → "Set bookmark" to add one.');
    empty.append(first, second);
    list.replaceChildren(empty);
    return;
  }
  const entries = paths.map((path) => {
    const entry = document.createElement('div');
    entry.className = 'bookmark-item';
    entry.dataset.path = path;
    const value = BookmarksCore.resolve(state.jsonData, path);
    if (value === undefined) entry.classList.add('bookmark-missing');
    const link = document.createElement('button');
    link.type = 'button';
    link.className = 'bookmark-path';
    link.textContent = path;
    link.title = value === undefined ? missingText(path) : path;
    link.addEventListener('click', () => {
      hideBookmarks();
      navigateToPath(path);
    });
    const preview = document.createElement('span');
    preview.className = 'bookmark-value';
    preview.textContent = BookmarksCore.preview(value);
    const remove = document.createElement('button');
    remove.type = 'button';
    remove.className = 'bookmark-remove';
    remove.textContent = '✕';
    remove.title = wx('Lesezeichen entfernen', 'Remove bookmark');
    remove.addEventListener('click', () => {
      const at = paths.indexOf(path);
      removeBookmark(path);
      // The focus moves on to the entry now in its place, or the close button.
      const next = list.querySelectorAll('.bookmark-path')[Math.min(at, currentList().length - 1)];
      (next || document.getElementById('btnBookmarksClose')).focus();
    });
    entry.append(link, preview, remove);
    return entry;
  });
  list.replaceChildren(...entries);
}

// ---------------------------------------------------------------------------------------
// Jumping to a path

// Opens the path's branch (not the node itself), then selects, centres and flashes its row.
// Answers whether the row was shown; a path that does not resolve, or has no row, says so.
export function navigateToPath(path) {
  if (state.jsonData === undefined) return false;
  if (state.rowSource) return navigateIndexed(path);
  if (BookmarksCore.resolve(state.jsonData, path) === undefined) {
    showNotification(missingText(path), 'error');
    return false;
  }
  // Beyond the depth limit of expand-all mode the branch opens as in the materialised mode.
  RowModel.expandPathTo(state, JsonCore.parentPath(path));
  renderTree();
  const index = findVisibleRowIndex(path);
  if (!(index >= 0)) {
    showNotification(wx('Pfad konnte nicht angezeigt werden', 'The path could not be shown'), 'error');
    return false;
  }
  selectAndFlash(index, path);
  return true;
}

// The same in an indexed document, whose steps may come from the host: a promise.
async function navigateIndexed(path) {
  const session = state;
  const opened = await session.rowSource.expandPathTo(path, false); // the branch, not the node
  if (state !== session) return false;
  renderTree();
  const index = opened ? findVisibleRowIndex(path) : -1;
  if (!(index >= 0)) {
    showNotification(opened ? wx('Pfad konnte nicht angezeigt werden', 'The path could not be shown') : missingText(path), 'error');
    return false;
  }
  selectAndFlash(index, path);
  return true;
}

function selectAndFlash(index, path) {
  const session = state;
  RowModel.selectPath(session, path, index);
  session.flashPath = path;
  session.scrollTop = Math.max(0, index * ROW_HEIGHT - session.containerHeight / 2);
  session.emit('selection'); // the breadcrumb follows
  updateCustomScrollbar();
  renderVisibleItems();
  setTimeout(() => {
    if (session.flashPath === path) session.flashPath = null;
  }, FLASH_MS);
}

// ---------------------------------------------------------------------------------------
// Wiring (once, at start-up)

export function initBookmarks() {
  loadRecord();
  onActive('document', loadBookmarksForFile);
  buildPanel();
}
