// The tree view: the row model over the active session `state`, the virtual row window with its own
// scrollbar, and expand and collapse. Rows live in a small pool of recycled elements; a window
// render only rewrites their texts and classes, and reads no layout (heights are measured by
// the full render and on resize), so scrolling costs one layout per frame.

import JsonCore from '../core/json-core.js';
import RowModel from '../core/row-model.js';
import { onActive, prefs, state, ui } from './state.js';
import { isTextField } from './keys.js';
import { wx } from './i18n.js';
import { setStatusText, showNotification } from './notices.js';
import { indexedReason, setIndexedRefresh } from './indexed.js';

export const ROW_HEIGHT = 22;
const INDENT_WIDTH = 20;
const OVERSCAN = 5; // rows drawn above and below the window
const PREVIEW_LENGTH = 100; // code units of a text value shown before the ellipsis
// Rows are clipped, so a row holds no more spacer elements than fit across the list; deeper
// rows keep their true indentation as a margin. A chain 10,000 levels deep so renders a
// bounded number of elements.
const MAX_SPACERS = 256;

// ---------------------------------------------------------------------------------------
// Row model over `state`

function computeSubtreeSizes(root) {
  // The active document's own measurement finishes a running one instead of starting over.
  if (root === state.jsonData) return RowModel.measureDocument(state);
  state.metadataDirty = false;
  return RowModel.computeSubtreeSizes(root);
}

// ---------------------------------------------------------------------------------------
// Measuring in the background, as a job of the session on the window's slice scheduler: the
// window stays responsive. A new document, an edit or a switch to another session ends the
// job; it only ever writes into the session it started on.

export function cancelMeasurement() {
  state.cancelJobs();
  RowModel.markMetadataDirty(state);
}

// Starts the slices for the session's running measurement, unless they run already.
export function scheduleMeasurement() {
  const session = state;
  if (!RowModel.measurementPending(session)) return;
  const pending = session.pendingMeasurement;
  if (pending.job && !pending.job.done) return;
  pending.job = session.run(function* measure(slice) {
    // A query may finish it meanwhile; either way the sizes are then complete.
    while (session.pendingMeasurement === pending && !RowModel.continueMeasurement(session, slice.timeLeft())) yield;
  });
  pending.job.promise.then(() => {
    if (!session.metadataDirty) session.emit('measured');
  }, () => {});
}

export function getPathDepth(path) { return RowModel.getPathDepth(path); }
export function calculateMaxDepth(value, limit = 50) { return RowModel.calculateMaxDepth(value, limit); }

function buildVisibleRows() {
  forgetDrawnWindow();
  RowModel.buildVisibleRows(state);
  state.emit('view');
}

export function getVisibleRowCount() { return RowModel.getVisibleRowCount(state); }
export function getVisibleRow(index) { return RowModel.getVisibleRow(state, index); }
export function getExpandedRowsInRange(start, end) { return RowModel.getExpandedRowsInRange(state, start, end); }
export function findVisibleRowIndex(path) { return RowModel.findVisibleRowIndex(state, path); }
export function getFlatIndexForPath(path) { return RowModel.getFlatIndexForPath(state, path); }
// An indexed document may have to ask the host for steps: then a promise of whether all opened.
export function expandPathTo(path) { return RowModel.expandPathTo(state, path); }
export function isRowOpen(row) { return RowModel.isNodeOpen(state, row.path, row.depth); }

// ---------------------------------------------------------------------------------------
// Small helpers

export function isTreeEditing() {
  return ui.editingPath !== null || ui.editingKey;
}

export function getTypeColor(value) {
  switch (JsonCore.kindOf(value)) {
    case 'null': return '#569cd6';
    case 'string': return '#ce9178';
    case 'number': return '#b5cea8';
    case 'boolean': return '#569cd6';
    default: return '#d4d4d4';
  }
}

export function getMaxScrollTop() {
  return Math.max(0, getVisibleRowCount() * ROW_HEIGHT - state.containerHeight);
}

function clampScroll(top) {
  return Math.min(Math.max(0, top), getMaxScrollTop());
}

// ---------------------------------------------------------------------------------------
// The list, its row pool and the scrollbar

export const treeView = {
  list: null,
  content: null,
  track: null,
  thumb: null,
  containerHeight: 0, // the tree area's height as last measured, whichever session was shown
  listHeight: 0,
  spacerLimit: MAX_SPACERS,
  trackHeight: 0,
  pool: [], // row templates, reused in window order
};

// Reading aids drawn beside the rows (the minimap): `measure` reads their layout in the
// full render's read phase, `draw` follows every window render.
const treeAids = [];

export function addTreeAid(aid) {
  treeAids.push(aid);
}

function ensureTreeElements() {
  const container = document.getElementById('treeContainer');
  if (!container) return false;
  if (treeView.list && treeView.list.parentNode === container) return true;
  container.textContent = ''; // the drop zone gives way to the list
  const list = document.createElement('div');
  list.id = 'virtualList';
  list.className = 'virtual-list has-scrollbar';
  list.tabIndex = 0;
  // A tree to assistive technology: the list is the one tab stop and names the selected row as
  // its active descendant. The rows' holder is marked presentational, since the platform's
  // mapping only sees tree items that are the tree's own children.
  list.setAttribute('role', 'tree');
  const content = document.createElement('div');
  content.id = 'virtualContent';
  content.className = 'virtual-content';
  content.setAttribute('role', 'presentation');
  list.appendChild(content);
  const track = document.createElement('div');
  track.id = 'customScrollbar';
  track.className = 'custom-scrollbar';
  const thumb = document.createElement('div');
  thumb.id = 'customScrollbarThumb';
  thumb.className = 'custom-scrollbar-thumb';
  track.appendChild(thumb);
  container.append(list, track);
  Object.assign(treeView, { list, content, track, thumb, pool: [] });
  list.addEventListener('wheel', onTreeWheel, { passive: false });
  wireRowEvents(content);
  initCustomScrollbar(track);
  return true;
}

// Reads the heights a window render needs; the only layout reads of the tree.
function measureTree() {
  const container = document.getElementById('treeContainer');
  const h = container ? container.clientHeight : 0;
  state.containerHeight = h > 0 ? h : Math.max(0, window.innerHeight - 150);
  treeView.containerHeight = h;
  const listH = treeView.list ? treeView.list.clientHeight : 0;
  treeView.listHeight = listH > 0 ? listH : state.containerHeight;
  const listW = treeView.list ? treeView.list.clientWidth : 0;
  treeView.spacerLimit = listW > 0 ? Math.min(MAX_SPACERS, Math.ceil(listW / INDENT_WIDTH) + 1) : MAX_SPACERS;
  const trackH = treeView.track ? treeView.track.clientHeight : 0;
  treeView.trackHeight = trackH > 0 ? trackH : state.containerHeight;
  for (const aid of treeAids) aid.measure();
}

function createRowTemplate(slot) {
  const el = document.createElement('div');
  el.draggable = true;
  el.id = 'treeItem' + slot;
  el.setAttribute('role', 'treeitem');
  // The row is read as its key and value; its line number and its arrow are said by the
  // item's own level and expanded state.
  const lineNo = document.createElement('span');
  lineNo.className = 'line-number';
  lineNo.setAttribute('aria-hidden', 'true');
  const toggleEl = document.createElement('span');
  toggleEl.className = 'toggle';
  toggleEl.setAttribute('aria-hidden', 'true');
  const keyEl = document.createElement('span');
  keyEl.className = 'key';
  const colon = document.createElement('span');
  colon.className = 'colon';
  colon.textContent = ': ';
  const scalar = document.createElement('span');
  const open = document.createElement('span');
  open.className = 'bracket';
  const count = document.createElement('span');
  count.className = 'count';
  const close = document.createElement('span');
  close.className = 'bracket';
  el.append(toggleEl, keyEl, colon);
  return {
    el, lineNo, toggleEl, keyEl, scalar, open, count, close,
    spacers: [], guides: false, numbered: false, kind: '', // '', 'container' or 'scalar'
    row: null, index: -1,
    cache: { key: null, top: null, cls: null, line: null, toggle: null, togglePath: undefined, value: null,
      count: null, margin: '', aria: null },
  };
}

function setText(t, field, el, text) {
  if (t.cache[field] !== text) {
    t.cache[field] = text;
    el.textContent = text;
  }
}

function setSpacers(t, fullDepth, guides) {
  const depth = Math.min(fullDepth, treeView.spacerLimit);
  const margin = fullDepth > depth ? (fullDepth - depth) * INDENT_WIDTH + 'px' : '';
  if (t.cache.margin !== margin) {
    t.cache.margin = margin;
    t.toggleEl.style.marginLeft = margin;
  }
  if (t.guides !== guides) {
    for (let k = 0; k < t.spacers.length; k++) {
      const s = t.spacers[k];
      if (guides) s.appendChild(guideLine(k));
      else s.textContent = '';
    }
    t.guides = guides;
  }
  while (t.spacers.length < depth) {
    const k = t.spacers.length;
    const s = document.createElement('span');
    s.className = 'indent-spacer';
    if (guides) s.appendChild(guideLine(k));
    t.el.insertBefore(s, t.toggleEl);
    t.spacers.push(s);
  }
  while (t.spacers.length > depth) t.spacers.pop().remove();
}

function guideLine(level) {
  const line = document.createElement('span');
  line.className = 'indent-line indent-guide-' + ((level % 8) + 1);
  return line;
}

// `count`: a container's child count when the row says it (the rows of an indexed document,
// whose containers are empty stand-ins); `placeholder`: the row's page has not come yet.
function setValue(t, value, count, placeholder) {
  const container = !placeholder && JsonCore.isContainer(value);
  const kind = container ? 'container' : 'scalar';
  if (t.kind !== kind) {
    if (container) {
      t.scalar.remove();
      t.el.append(t.open, t.count, t.close);
    } else {
      t.open.remove();
      t.count.remove();
      t.close.remove();
      t.el.appendChild(t.scalar);
    }
    t.kind = kind;
    t.cache.value = null;
    t.cache.count = null;
  }
  if (container) {
    const isArray = Array.isArray(value);
    const n = count !== undefined ? count : isArray ? value.length : JsonCore.sortedKeys(value, state.keys).length;
    const open = isArray ? '[' : '{';
    if (t.cache.value !== open) {
      t.cache.value = open;
      t.open.textContent = open;
      t.close.textContent = isArray ? ']' : '}';
    }
    setText(t, 'count', t.count, n === 1 ? wx('1 Element', '1 item') : wx(`${n} Elemente`, `${n} items`));
    return;
  }
  const type = placeholder ? 'placeholder' : JsonCore.kindOf(value);
  let text;
  if (placeholder) {
    text = '…';
  } else if (type === 'null') {
    text = 'null';
  } else if (type === 'string') {
    text = '"' + (value.length > PREVIEW_LENGTH ? value.slice(0, PREVIEW_LENGTH) + '…' : value) + '"';
  } else if (type === 'number') {
    text = JsonCore.numberText(value); // an exact number shows its token
  } else {
    text = value ? 'true' : 'false';
  }
  if (t.scalar.dataset.type !== type) {
    t.scalar.className = placeholder ? 'placeholder' : type + ' value-editable';
    t.scalar.dataset.type = type;
  }
  setText(t, 'value', t.scalar, text);
}

// An inline field replaced the text of the row holding `element`, or a drag marked a row,
// behind the row caches: the next render writes those parts again. Only that row, so the
// page lays out one row instead of the window.
export function invalidateRowTexts(element) {
  for (const t of treeView.pool) {
    if (!t.el.contains(element)) continue;
    t.cache.value = null;
    t.cache.keyText = null;
    t.cache.count = null;
  }
}

export function invalidateRowClasses() {
  for (const t of treeView.pool) t.cache.cls = null;
}

// Whether the row's node is in the match list, and whether it is match `current`: by the
// row's parent container and its key (an element's index), never by its path text, which on a
// deep chain holds hundreds of thousands of characters.
function memberOf(row) {
  return Array.isArray(row.parent) ? row.position - 1 : row.key;
}

function isMatchedRow(list, row) {
  if (list.marksRow) return list.marksRow(row); // an indexed document's list names paths
  return row.parent === null ? list.marksRoot() : list.marks(row.parent, memberOf(row));
}

function isCurrentMatchRow(list, current, row) {
  if (list.isCurrentRow) return list.isCurrentRow(current, row);
  return current >= 0 && list.isAt(current, row.parent, row.parent === null ? undefined : memberOf(row));
}

// Path of the selected row when it is shown, whose ancestors are marked `in-path`. The
// selection is its path; a window that holds its row tells its index at no cost, so only a
// selection off screen asks the row model.
function selectedRowPath(rows, first) {
  const path = state.selectedPath;
  if (typeof path !== 'string') return null;
  for (let i = 0; i < rows.length; i++) {
    if (rows[i].path !== path) continue;
    RowModel.noteRowIndex(state, path, first + i);
    return path;
  }
  return RowModel.selectionShown(state) ? path : null;
}

// Whether the selected node has a row now (cheaper than its index, which counts the rows
// before it).
export function isSelectionShown() {
  return RowModel.selectionShown(state);
}

// The selected row when it is shown, else null: what every command on the selection acts on.
export function selectedRow() {
  const index = state.selectedIndex;
  return index >= 0 ? visibleRowAt(index) : null;
}

// A canonical path is its parent's path plus one segment, so an ancestor's path is a prefix of
// the selected path ending where a segment starts. No list of ancestor paths is built: on a
// chain 10,000 levels deep that list would hold 100 million characters.
function isInPath(path, selected) {
  if (selected === null || !selected.startsWith(path)) return false;
  const next = selected.charCodeAt(path.length);
  return Number.isNaN(next) || next === 0x2e || next === 0x5b; // end, "." or "["
}

// Answers whether the row is the selected one.
function fillRow(t, row, index, ctx) {
  const el = t.el;
  t.row = row;
  t.index = index;
  if (t.cache.key !== row.path) {
    t.cache.key = row.path;
    el.dataset.path = row.path;
  }
  const top = index * ROW_HEIGHT - state.scrollTop;
  if (t.cache.top !== top) {
    t.cache.top = top;
    el.style.top = top + 'px';
  }
  let cls = 'tree-node virtual-item';
  if (ctx.numbered) cls += ' with-line-numbers';
  if (ctx.matches !== null && isMatchedRow(ctx.matches, row)) {
    cls += ' search-match';
    if (isCurrentMatchRow(ctx.matches, ctx.currentMatch, row)) cls += ' current-match';
  }
  const selected = row.path === state.selectedPath;
  if (selected) cls += ' selected';
  if (isInPath(row.path, ctx.selected)) cls += ' in-path';
  if (row.path === state.flashPath) cls += ' bookmark-flash';
  if (ui.draggedPath && row.path === ui.draggedPath) cls += ' dragging';
  if (t.cache.cls !== cls) {
    t.cache.cls = cls;
    el.className = cls;
  }
  if (t.numbered !== ctx.numbered) {
    if (ctx.numbered) el.insertBefore(t.lineNo, el.firstChild);
    else t.lineNo.remove();
    t.numbered = ctx.numbered;
  }
  if (ctx.numbered) setText(t, 'line', t.lineNo, String(index + 1));
  setSpacers(t, row.depth, ctx.guides);
  const open = row.hasChildren && isRowOpen(row);
  const toggleText = row.hasChildren ? (open ? '▼' : '▶') : '';
  setText(t, 'toggle', t.toggleEl, toggleText);
  setTreeItemState(t, row, selected, open);
  const togglePath = row.hasChildren ? row.path : null;
  if (t.cache.togglePath !== togglePath) {
    t.cache.togglePath = togglePath;
    if (togglePath === null) delete t.toggleEl.dataset.togglePath;
    else t.toggleEl.dataset.togglePath = togglePath;
  }
  setText(t, 'keyText', t.keyEl, String(row.key));
  setValue(t, row.value, row.count, row.placeholder);
  if (t.kind === 'scalar' && t.scalar.dataset.path !== row.path) t.scalar.dataset.path = row.path;
  return selected;
}

// The rows of the last drawn window. A query in expand-all mode walks down from the root, so
// at depth 100,000 it costs more than a frame; a render that only moves the selection or the
// marks, and the selection's own look-ups, reuse them. Every change of the rows goes through
// a full render, which drops them. They belong to the session they were drawn from: another
// session shown never reads them.
const drawnWindow = { session: null, first: 0, last: 0, rows: null };

function forgetDrawnWindow() {
  drawnWindow.rows = null;
}

function drawnRows() {
  return drawnWindow.session === state ? drawnWindow.rows : null;
}

function windowRows(first, last) {
  if (last <= first) return [];
  const drawn = drawnRows();
  if (drawn !== null && drawnWindow.first === first && drawnWindow.last === last) return drawn;
  const rows = state.expandAllMode ? getExpandedRowsInRange(first, last) : state.visibleRows.slice(first, last);
  Object.assign(drawnWindow, { session: state, first, last, rows });
  return rows;
}

// The visible row at `index`, from the drawn window when it lies there.
export function visibleRowAt(index) {
  const rows = drawnRows();
  const w = drawnWindow;
  if (rows !== null && index >= w.first && index < w.last && rows[index - w.first]) return rows[index - w.first];
  return getVisibleRow(index);
}

// The WAI-ARIA tree item states of a row, written only when one of them changed.
function setTreeItemState(t, row, selected, open) {
  const expanded = row.hasChildren ? String(open) : null;
  const aria = row.depth + '|' + row.position + '|' + row.siblings + '|' + expanded + '|' + selected;
  if (t.cache.aria === aria) return;
  t.cache.aria = aria;
  const el = t.el;
  el.setAttribute('aria-level', String(row.depth + 1));
  el.setAttribute('aria-posinset', String(row.position));
  el.setAttribute('aria-setsize', String(row.siblings));
  if (expanded === null) el.removeAttribute('aria-expanded');
  else el.setAttribute('aria-expanded', expanded);
  el.setAttribute('aria-selected', String(selected));
}

// The list's name follows the language; its active descendant is the selected row while
// that row is drawn.
function setTreeFocusState(selectedSlot) {
  const list = treeView.list;
  const name = wx('Dokumentbaum', 'Document tree');
  if (list.getAttribute('aria-label') !== name) list.setAttribute('aria-label', name);
  const active = selectedSlot >= 0 ? treeView.pool[selectedSlot].el.id : null;
  if (active === null) list.removeAttribute('aria-activedescendant');
  else if (list.getAttribute('aria-activedescendant') !== active) list.setAttribute('aria-activedescendant', active);
}

export function renderVisibleItems() {
  if (isTreeEditing() || !treeView.list || !treeView.list.isConnected) return;
  const height = treeView.listHeight || state.containerHeight || Math.max(0, window.innerHeight - 150);
  const count = getVisibleRowCount();
  const first = Math.max(0, Math.floor(state.scrollTop / ROW_HEIGHT) - OVERSCAN);
  const last = Math.min(first + Math.ceil(height / ROW_HEIGHT) + 2 * OVERSCAN, count);
  const rows = windowRows(first, last);
  const list = state.matchList;
  const ctx = {
    numbered: prefs.showLineNumbers,
    guides: prefs.showIndentGuides,
    matches: list && list.length > 0 ? list : null,
    currentMatch: state.currentMatchIndex,
    selected: selectedRowPath(rows, first),
  };
  const pool = treeView.pool;
  const content = treeView.content;
  let selectedSlot = -1;
  for (let i = 0; i < rows.length; i++) {
    if (i === pool.length) pool.push(createRowTemplate(i));
    const t = pool[i];
    if (fillRow(t, rows[i], first + i, ctx)) selectedSlot = i;
    if (t.el.parentNode !== content) content.appendChild(t.el);
  }
  for (let i = rows.length; i < pool.length; i++) {
    const t = pool[i];
    if (t.el.parentNode === content) t.el.remove();
    t.row = null;
    t.index = -1;
  }
  setTreeFocusState(selectedSlot);
  for (const aid of treeAids) aid.draw(count);
}

export function updateCustomScrollbar() {
  const thumb = treeView.thumb;
  if (!thumb) return;
  const total = getVisibleRowCount() * ROW_HEIGHT;
  if (total <= state.containerHeight) {
    thumb.style.display = 'none';
    return;
  }
  thumb.style.display = '';
  const track = treeView.trackHeight;
  const h = Math.max(20, (state.containerHeight / total) * track);
  const max = getMaxScrollTop();
  // Centring one of the last rows may leave the offset past the end until the next clamp.
  const top = max > 0 ? Math.min(1, state.scrollTop / max) * (track - h) : 0;
  thumb.style.height = h + 'px';
  thumb.style.top = top + 'px';
}

function thumbHeight() {
  const total = getVisibleRowCount() * ROW_HEIGHT;
  return total > 0 ? Math.max(20, (state.containerHeight / total) * treeView.trackHeight) : 0;
}

// Sets the scroll offset and redraws scrollbar, window and minimap frame. Input that arrives
// faster than frames (wheel, dragging) passes `coalesce`, so a frame draws once.
let scrollFramePending = false;

export function scrollTreeTo(top, coalesce = false) {
  state.scrollTop = clampScroll(top);
  if (!coalesce) {
    updateCustomScrollbar();
    renderVisibleItems();
    return;
  }
  if (scrollFramePending) return;
  scrollFramePending = true;
  requestAnimationFrame(() => {
    scrollFramePending = false;
    updateCustomScrollbar();
    renderVisibleItems();
  });
}

function onTreeWheel(event) {
  event.preventDefault();
  // Line and page deltas are taken as pixels, as the platform reports them.
  scrollTreeTo(state.scrollTop + event.deltaY, true);
}

function initCustomScrollbar(track) {
  const thumb = track.querySelector('.custom-scrollbar-thumb');
  let drag = null;
  const end = () => {
    drag = null;
    thumb.classList.remove('active');
  };
  thumb.addEventListener('pointerdown', (e) => {
    e.preventDefault();
    e.stopPropagation();
    thumb.setPointerCapture(e.pointerId);
    thumb.classList.add('active');
    drag = { y: e.clientY, top: state.scrollTop };
  });
  thumb.addEventListener('pointermove', (e) => {
    if (!drag) return;
    const room = treeView.trackHeight - thumbHeight();
    if (room <= 0) return;
    scrollTreeTo(drag.top + ((e.clientY - drag.y) / room) * getMaxScrollTop(), true);
  });
  thumb.addEventListener('pointerup', end);
  thumb.addEventListener('pointercancel', end);
  thumb.addEventListener('lostpointercapture', end);
  track.addEventListener('pointerdown', (e) => {
    if (e.target === thumb) return;
    e.preventDefault();
    const rect = track.getBoundingClientRect();
    const p = rect.height > 0 ? (e.clientY - rect.top) / rect.height : 0;
    scrollTreeTo(p * getVisibleRowCount() * ROW_HEIGHT - state.containerHeight / 2);
  });
}

// ---------------------------------------------------------------------------------------
// Row interactions, delegated from the row layer so recycled rows need no handlers

function templateOf(target) {
  const el = target instanceof Element ? target.closest('.virtual-item') : null;
  if (!el) return null;
  return treeView.pool.find((t) => t.el === el && t.row !== null) || null;
}

// Handlers other views register for events on a row: (event, row, template). The pool
// element and its cells are the tree's; the handlers only read them.
const ROW_EVENTS = ['dblclick', 'contextmenu', 'dragstart', 'dragover', 'dragleave', 'drop', 'dragend'];
const rowHandlers = new Map();

export function onRowEvent(type, handler) {
  if (!ROW_EVENTS.includes(type)) throw new Error(`Kein Zeilenereignis: ${type}`);
  rowHandlers.set(type, handler);
}

export function endsInIndex(path) {
  const parts = JsonCore.parsePath(path);
  return parts.length > 0 && typeof parts[parts.length - 1] === 'number';
}

function wireRowEvents(content) {
  content.addEventListener('click', (e) => {
    const t = templateOf(e.target);
    if (!t) return;
    const toggleEl = e.target.closest('.toggle');
    if (toggleEl && toggleEl.dataset.togglePath) {
      e.stopPropagation();
      toggle(toggleEl.dataset.togglePath);
      return;
    }
    if (isTreeEditing() || isTextField(e.target) || t.row.placeholder) return;
    RowModel.selectPath(state, t.row.path, t.index);
    // Moving the class instead of re-rendering keeps the element for a following double click.
    for (const other of treeView.pool) {
      if (!other.el.classList.contains('selected')) continue;
      other.el.classList.remove('selected');
      other.cache.cls = null;
    }
    t.el.classList.add('selected');
    t.cache.cls = null;
    state.emit('selection');
    treeView.list.focus({ preventScroll: true });
  });
  for (const type of ROW_EVENTS) {
    content.addEventListener(type, (e) => {
      const t = templateOf(e.target);
      const handler = rowHandlers.get(type);
      if (t && handler) handler(e, t.row, t);
    });
  }
  content.addEventListener('animationend', (e) => {
    if (e.target instanceof Element) e.target.classList.remove('bookmark-flash');
  });
}

// ---------------------------------------------------------------------------------------
// Full render

export function renderTree(reuseRows = false) {
  // Without a document the start screen stays: the list would replace its drop zone.
  if (isTreeEditing() || state.jsonData === undefined) return;
  if (RowModel.measurementPending(state)) {
    scheduleMeasurement(); // a restored or interrupted state goes on measuring
  } else if (state.metadataDirty) {
    state.totalExpandedCount = state.jsonData === undefined ? 0 : computeSubtreeSizes(state.jsonData);
    state.metadataDirty = false;
    state.emit('measured');
  }
  const remembered = state.scrollTop;
  forgetDrawnWindow();
  if (!reuseRows) buildVisibleRows();
  else state.emit('view');
  const shown = treeView.list !== null && treeView.list.isConnected && treeView.containerHeight > 0;
  if (!ensureTreeElements()) return;
  // Rows shown again (a tab switch) fill the same tree area, so its last measured geometry
  // holds; measuring here would lay the page out once more mid-switch. A size that changed
  // meanwhile is caught by the check on the next frame below, before that frame paints.
  if (reuseRows && shown) state.containerHeight = treeView.containerHeight;
  else measureTree();
  state.scrollTop = Math.min(remembered, getMaxScrollTop());
  renderVisibleItems();
  updateCustomScrollbar();
  // The rows changed, so the selected path may stand at another row, or none: the bar follows.
  state.emit('selection');
  requestAnimationFrame(() => {
    if (isTreeEditing() || !treeView.list || !treeView.list.isConnected) return;
    const container = document.getElementById('treeContainer');
    const h = container ? container.clientHeight : 0;
    if (h > 0 && h !== state.containerHeight) handleTreeResize();
  });
}

// The root row is labelled with the document's file name; after a rename (saving under
// another name) only that label changes, so the rows stay and only the window is redrawn.
// In expand-all mode rows are made per window and take the name themselves.
export function showRootName() {
  const first = state.visibleRows[0];
  if (first && first.path === 'root') first.key = state.fileName ? state.fileName : 'root';
  forgetDrawnWindow();
  renderVisibleItems();
}

export function handleTreeResize() {
  if (!treeView.list || !treeView.list.isConnected) return;
  measureTree();
  state.emit('view');
  renderVisibleItems();
  updateCustomScrollbar();
}

// What the tree follows of the active session, wired once at start-up.
export function initTreeView() {
  window.addEventListener('resize', handleTreeResize);
  // Rows of an indexed document came from the host: the window is drawn again with them.
  setIndexedRefresh(() => {
    if (isTreeEditing()) return;
    forgetDrawnWindow();
    renderVisibleItems();
  });
  onActive('document', updateLevelDisplay);
  onActive('changed', () => {
    renderTree();
    updateLevelDisplay();
  });
  onActive('measured', updateLevelDisplay);
  onActive('shown', updateLevelDisplay);
}

// ---------------------------------------------------------------------------------------
// Expand and collapse

export function toggle(path) {
  if (state.jsonData === undefined) return;
  if (!RowModel.toggleNode(state, path)) return;
  renderTree();
}

export function expandAll() {
  const root = state.jsonData;
  if (root === undefined) return;
  if (state.rowSource) {
    showNotification(indexedReason(), 'info', 6000);
    return;
  }
  // Without sizes (a load's measurement still running, or none yet) the status is painted
  // first and the sizes are measured in slices as a job of the session; the rows open when
  // they are complete, as the synchronous measurement would have opened them. Another
  // document ends the wait: its session is another, and this one's jobs are cancelled.
  if (RowModel.measurementPending(state) || !RowModel.hasMetadata(root)) {
    const session = state;
    setStatusText(wx('Berechne Baumgrößen...', 'Measuring the tree...'));
    if (!RowModel.measurementPending(session)) RowModel.beginMeasurement(session);
    // The sizes may also complete inside a full render (after an edit): the rows open once
    // that render is done.
    const stop = session.on('measured', () => {
      stop();
      queueMicrotask(() => {
        if (state !== session || session.jsonData !== root) return;
        finishExpandAll();
        setStatusText(wx(`${session.totalExpandedCount.toLocaleString()} Knoten – Alle aufgeklappt`,
          `${session.totalExpandedCount.toLocaleString('en')} nodes – all expanded`));
      });
    });
    requestAnimationFrame(() => {
      if (state === session) scheduleMeasurement();
    });
    return;
  }
  finishExpandAll();
}

function finishExpandAll() {
  RowModel.expandAll(state);
  updateLevelDisplay();
  renderTree();
}

export function collapseAll() {
  if (state.jsonData === undefined) return;
  RowModel.collapseAll(state);
  updateLevelDisplay();
  renderTree();
}

// An indexed document's levels open as its rows come from the host; a level that would open
// more containers than the wide-document rule allows is refused with its reason.
async function stepIndexedLevel(delta) {
  const session = state;
  const level = session.currentExpandLevel + delta;
  if (level < 1 || level > session.maxDepth) return;
  setStatusText(wx('Ebene wird geöffnet…', 'Opening the level…'));
  const before = session.rowSource.openDepth();
  const outcome = await session.rowSource.openLevel(level);
  if (state !== session) return;
  setStatusText(session.fileName);
  if (outcome === 'wide') {
    showNotification(wx('Diese Ebene öffnet über 10.000 Knoten auf einmal; einzelne Knoten lassen sich aufklappen.',
      'This level opens over 10,000 nodes at once; single nodes can be expanded.'), 'info', 6000);
    return;
  }
  // No container opened below the last level: the document ends there.
  if (delta > 0 && session.rowSource.openDepth() <= before) session.maxDepth = session.currentExpandLevel;
  else session.currentExpandLevel = level;
  updateLevelDisplay();
  renderTree();
}

export function expandLevel() {
  if (state.rowSource) return stepIndexedLevel(1);
  if (state.jsonData === undefined || !RowModel.expandLevel(state)) return;
  updateLevelDisplay();
  renderTree();
}

export function collapseLevel() {
  if (state.rowSource) return stepIndexedLevel(-1);
  if (state.jsonData === undefined || !RowModel.collapseLevel(state)) return;
  updateLevelDisplay();
  renderTree();
}

export function updateLevelDisplay() {
  const up = document.getElementById('btnLevelUp');
  const down = document.getElementById('btnLevelDown');
  if (up) up.disabled = state.currentExpandLevel >= state.maxDepth;
  if (down) down.disabled = state.currentExpandLevel <= 1;
}
