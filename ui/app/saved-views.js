// Saved views: named snapshots of the table settings (columns, pins, rules, sort, quick
// filter), the JSONPath query and the tree's levels and gutters, kept in the web view's
// storage and applied again to later documents. The rules (normalising, fitting a view to a
// table, the 50-view limit) are WorkspaceCore's; this file reads and writes the two storage
// keys, draws the saved-view list and the dialog, and applies a view to the tree and the
// table. The list and the active view belong to the window, not to one document.

import WorkspaceCore from '../core/workspace-core.js';
import RowModel from '../core/row-model.js';
import { onActive, prefs, state } from './state.js';
import { tx, wx } from './i18n.js';
import { showNotification } from './notices.js';
import { createDialog } from './dialog.js';
import { build, make } from './dom.js';
import { pair } from '../core/text-pair.js';
import { renderTree, updateLevelDisplay } from './tree.js';
import { toggleIndentGuides, toggleLineNumbers, toggleMinimap } from './gutters.js';
import { applyViewToTable, onTableColumnsInitialized, onTableColumnsReset } from './table.js';
import { executeJsonPath } from './jsonpath.js';

const { SAVED_VIEWS_KEY, ACTIVE_VIEW_KEY, MAX_VIEW_NAME } = WorkspaceCore;

let savedViews = []; // normalised
let activeSavedViewName = null;
let dialog = null; // the open dialog: { modal, list, name }

// ---------------------------------------------------------------------------------------
// Storage

function readStored(key) {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

// A refused write is ignored: the views in memory stay as they are.
function writeStored(key, text) {
  try {
    localStorage.setItem(key, text);
  } catch (e) {
    console.warn(`${key} nicht gespeichert:`, e);
  }
}

function readSavedViewStore() {
  savedViews = WorkspaceCore.readSavedViews(readStored(SAVED_VIEWS_KEY));
  activeSavedViewName = WorkspaceCore.readActiveView(readStored(ACTIVE_VIEW_KEY), savedViews);
}

export function persistSavedViews() {
  savedViews = WorkspaceCore.safeSavedViews(savedViews);
  if (!savedViews.some((v) => v.name === activeSavedViewName)) activeSavedViewName = null;
  writeStored(SAVED_VIEWS_KEY, WorkspaceCore.storedSavedViews(savedViews));
  writeStored(ACTIVE_VIEW_KEY, WorkspaceCore.storedActiveView(activeSavedViewName));
  refreshSavedViewControls();
}

function activeView() {
  return savedViews.find((v) => v.name === activeSavedViewName) || null;
}

// ---------------------------------------------------------------------------------------
// The saved-view list and its button

export function refreshSavedViewControls() {
  const select = document.getElementById('savedViewSelect');
  if (select) {
    const options = [new Option(wx('Ansicht wählen…', 'Choose view…'), '')];
    for (const view of savedViews) options.push(new Option(view.name, view.name));
    select.replaceChildren(...options);
    select.value = activeSavedViewName === null ? '' : activeSavedViewName;
    select.setAttribute('aria-label', wx('Gespeicherte Ansicht', 'Saved view'));
  }
  const button = document.getElementById('btnManageViews');
  if (button) {
    button.textContent = wx('Ansichten…', 'Views…');
    button.disabled = state.jsonData === undefined;
  }
}

// ---------------------------------------------------------------------------------------
// Capturing and applying

function jsonPathField() {
  return document.getElementById('jsonpathInput');
}

export function captureSavedView(name) {
  const table = state.table;
  const columns = table.tableColumnState;
  const field = jsonPathField();
  const limit = state.expandAllDepthLimit;
  return WorkspaceCore.captureView(name, {
    columns: columns.all,
    hidden: [...columns.hidden],
    pinned: [...columns.pinned],
    rules: columns.rules.map((r) => ({ ...r })),
    filter: table.tableFilter,
    jsonPath: field ? field.value.trim() : '',
    sortColumn: table.tableSortCol,
    sortAscending: table.tableSortAsc,
    tree: {
      expanded: [...state.expandedPaths],
      collapsed: [...state._collapsedInExpandAll],
      expandAllMode: state.expandAllMode,
      expandDepth: Number.isFinite(limit) ? limit : null,
      level: state.currentExpandLevel,
      lineNumbers: prefs.showLineNumbers,
      minimap: prefs.showMinimap,
      indentGuides: prefs.showIndentGuides,
    },
  });
}

// A view's query belongs to the document it is applied to: the bar shows it and runs it.
function applyViewQuery(query) {
  const field = jsonPathField();
  if (!field) return;
  field.value = query;
  state.jsonPathText = query;
  if (query === '') return;
  const bar = document.getElementById('jsonpathBar');
  if (bar) bar.classList.add('visible');
  executeJsonPath();
}

export function applySavedTree(tree) {
  if (state.jsonData === undefined) return;
  const fitted = WorkspaceCore.fitSavedTree(tree, state.maxDepth);
  if (fitted === null) return;
  state.expandedPaths = new Set(fitted.expanded);
  state._collapsedInExpandAll = new Set(fitted.collapsed);
  state.expandAllMode = fitted.expandAllMode;
  state.expandAllDepthLimit = Number.isFinite(fitted.expandAllDepthLimit) ? fitted.expandAllDepthLimit : null;
  state.currentExpandLevel = fitted.level;
  state.visibleRows = [];
  if (state.expandAllMode) RowModel.ensureMeasured(state); // the expand-all rows count on sizes
  // The gutter switches are the window's; their own toggles redraw buttons and aids.
  if (prefs.showLineNumbers !== fitted.showLineNumbers) toggleLineNumbers();
  if (prefs.showMinimap !== fitted.showMinimap) toggleMinimap();
  if (prefs.showIndentGuides !== fitted.showIndentGuides) toggleIndentGuides();
  updateLevelDisplay();
  renderTree();
}

// Makes `view` the active one and applies its query, tree and (with a built table) table
// settings.
export function applySavedView(view, notify = true) {
  if (!view) return;
  activeSavedViewName = view.name;
  writeStored(ACTIVE_VIEW_KEY, WorkspaceCore.storedActiveView(activeSavedViewName));
  applyViewQuery(view.jsonPath);
  applySavedTree(view.tree);
  const columns = state.table.tableColumnState.all;
  if (columns.length > 0) applyViewToTable(WorkspaceCore.applySavedView(view, columns));
  refreshSavedViewControls();
  if (notify) showNotification(wx(`Ansicht angewendet: ${view.name}`, `View applied: ${view.name}`), 'success');
}

// No view is active any more; answers the name of the one that was, or null.
function clearActiveView() {
  const name = activeSavedViewName;
  activeSavedViewName = null;
  persistSavedViews();
  return name;
}

// After a load: the query and the tree (the document has no table yet).
function applyActiveViewToDocument() {
  const view = activeView();
  if (!view || state.jsonData === undefined) return;
  applyViewQuery(view.jsonPath);
  applySavedTree(view.tree);
}

// ---------------------------------------------------------------------------------------
// The dialog

export function showSavedViews() {
  if (dialog) return;
  const d = createDialog({
    id: 'savedViewsDialog', className: 'workspace-dialog saved-views-dialog', titleId: 'savedViewsTitle',
    title: pair('Gespeicherte Ansichten und Abfragen', 'Saved views and queries'),
  });
  const text = build('p', { className: 'dialog-hint', text: pair(
    'Speichert Spalten, Filter, Sortierung, JSONPath, aufgeklappte Baumebenen, Zeilennummern, Minimap und Einrückungslinien. Die aktive Ansicht wird beim nächsten Dokument wiederverwendet.',
    'Saves columns, filters, sorting, JSONPath, expanded tree levels, line numbers, minimap and indentation guides. The active view is reused for the next document.') });
  const name = build('input', { id: 'savedViewName', className: 'saved-view-name', type: 'text', maxlength: String(MAX_VIEW_NAME),
    placeholder: pair('Name der Ansicht', 'View name'), spellcheck: 'false', autocomplete: 'off' });
  const save = build('button', { type: 'button', className: 'accent-button saved-view-save', text: pair('Aktuelle Ansicht speichern', 'Save current view') });
  const form = build('div', { className: 'saved-views-form' }, [name, save]);
  const list = build('div', { className: 'saved-views-list' });
  const clear = build('button', { type: 'button', className: 'saved-view-clear', text: pair('Aktive Ansicht lösen', 'Clear active view') });
  const close = build('button', { type: 'button', className: 'saved-view-close', text: pair('Schließen', 'Close') });
  d.body.append(text, form, list);
  d.buttonRow.append(clear, close);

  const doSave = () => saveCurrentView(name);
  save.addEventListener('click', doSave);
  name.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      doSave();
    }
  });
  clear.addEventListener('click', () => {
    clearActiveView();
    renderSavedViewList();
  });
  close.addEventListener('click', () => dialog && dialog.modal.close());
  dialog = { list, name, modal: null };
  dialog.modal = d.open({ focus: name, onClose: () => {
    dialog = null;
  } });
  renderSavedViewList();
}

function saveCurrentView(field) {
  const name = field.value.trim();
  if (name === '') {
    field.focus();
    return;
  }
  const answer = WorkspaceCore.saveView(savedViews, captureSavedView(name));
  if (!answer.saved) {
    if (answer.message) showNotification(tx(answer.message), 'error', 6000);
    field.focus();
    return;
  }
  savedViews = answer.views;
  activeSavedViewName = answer.view.name;
  persistSavedViews();
  field.value = '';
  renderSavedViewList();
  showNotification(wx(`Ansicht gespeichert: ${answer.view.name}`, `View saved: ${answer.view.name}`), 'success');
}

function renderSavedViewList() {
  if (!dialog) return;
  const { list } = dialog;
  if (savedViews.length === 0) {
    list.replaceChildren(make('p', 'saved-views-empty', wx('Noch keine Ansichten gespeichert.', 'No saved views yet.')));
    return;
  }
  const rows = savedViews.map((view) => {
    const row = make('div', 'saved-view-row' + (view.name === activeSavedViewName ? ' active' : ''));
    row.dataset.name = view.name;
    const label = make('div', 'saved-view-label');
    label.append(make('div', 'saved-view-title', view.name),
      make('div', 'saved-view-summary', WorkspaceCore.viewSummary(view, prefs.language === 'en')));
    const apply = make('button', 'saved-view-apply', wx('Anwenden', 'Apply'));
    apply.addEventListener('click', () => {
      applySavedView(view, true);
      renderSavedViewList();
    });
    const remove = make('button', 'saved-view-delete', wx('Löschen', 'Delete'));
    remove.addEventListener('click', () => {
      const answer = WorkspaceCore.deleteView(savedViews, view.name, activeSavedViewName);
      savedViews = answer.views;
      activeSavedViewName = answer.active;
      persistSavedViews();
      renderSavedViewList();
    });
    row.append(label, apply, remove);
    return row;
  });
  list.replaceChildren(...rows);
}

// ---------------------------------------------------------------------------------------
// Wiring (once, at start-up)

export function initSavedViews() {
  readSavedViewStore();
  const select = document.getElementById('savedViewSelect');
  if (select) {
    select.addEventListener('change', () => {
      const view = savedViews.find((v) => v.name === select.value);
      if (view) applySavedView(view, true);
    });
  }
  const button = document.getElementById('btnManageViews');
  if (button) button.addEventListener('click', () => showSavedViews());
  refreshSavedViewControls();
  onActive('document', () => {
    refreshSavedViewControls();
    applyActiveViewToDocument();
  });
  // The column panel's reset means the table's own columns: an active view would put its
  // settings straight back after the rebuild, so it is detached first, with a word.
  onTableColumnsReset(() => {
    const name = clearActiveView();
    if (name !== null) {
      showNotification(wx(`Ansicht „${name}“ gelöst: Spalten und Spaltenfilter zurückgesetzt`,
        `View “${name}” cleared: columns and column filters reset`), 'info');
    }
  });
  // After every table build, the whole view once more: query, tree and table.
  onTableColumnsInitialized(() => {
    const view = activeView();
    if (view) applySavedView(view, false);
  });
}
