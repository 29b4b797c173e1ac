// Documents as tabs. Each open document is one session (core/document-session.js); a tab's
// entry holds a reference to it, so switching tabs swaps the active session and copies no
// document data. This file owns the document list, the workspace bar (tab strip and recent
// files), opening (already open paths activate their tab), activation with lazy loading of
// restored tabs, closing with the unsaved-changes question, the exit handshake with the
// host, and the workspace record that brings the tabs back at the next start.
//
// Entries (`documents`, in tab order): { id, path, name, view, state } — `state` is the
// session, absent while a restored tab has not been loaded; `view` its last tree view.

import WorkspaceModel from '../core/workspace-model.js';
import { lumoraBridge } from './bridge.js';
import { activateSession, createSession, onActive, state, ui } from './state.js';
import {
  browserFileAcceptable, documentHooks, formatSize, getFileName, loadBrowserFile, loadPathDocument, loadedSource,
  showLoadError, updateTitle,
} from './document.js';
import { chooseDialog } from './choose-dialog.js';
import { saveDocument } from './save.js';
import { isSelectionShown, renderTree, renderVisibleItems } from './tree.js';
import { operationsIdle, queueDocumentOperation } from './operations.js';
import { initFileWatch, watchOpenFiles } from './file-watch.js';
import { idleText, loadingText, noFileText, setStatusText, showNotification } from './notices.js';
import { applyStaticTexts, dialogLanguage, wx } from './i18n.js';
import { watched } from './diagnostic.js';
import { endAllJournals, endJournal, offerRestore } from './journal.js';
import { closeIndexed } from './indexed.js';
import { applyChange } from './editing.js';

export { chooseDialog, queueDocumentOperation };

const WORKSPACE_KEY = 'lumora-workspace';
const RECENT_KEY = 'lumora-recent';
const PERSIST_EVERY_MS = 5000;
const OPEN_FILTERS = [{ name: 'JSON', extensions: ['json', 'jsonl', 'ndjson', 'txt'] }];

export const { readPreference, writePreference } = WorkspaceModel.createPreferences(() => globalThis.localStorage);

export const documents = [];

export const workspace = {
  activeDocumentId: null,
  nextDocumentId: 1,
  documentBeingLoaded: null, // the restored entry a lazy load fills in
  workspaceRestoring: false, // the start-up restore is loading its tab
  explicitOpenRequested: false, // set by every explicit open
  closePending: false, // a close or the exit is being confirmed
  exitAfterOperation: false, // a termination signal waits for the running operation
  recent: [],
};

// Taken once at start: the buttons disabled in the markup (every document command) and the
// empty tree area (the drop zone), which comes back when the last tab closes.
let documentButtons = [];
let dropZoneMarkup = '';
let begun = null; // the tab a load has opened and not yet finished: { entry, previousId, created }

function byId(id) {
  return documents.find((e) => e.id === id);
}

function activeEntry() {
  return workspace.activeDocumentId === null ? undefined : byId(workspace.activeDocumentId);
}

export function activeDocumentId() {
  return workspace.activeDocumentId;
}

function el(id) {
  return document.getElementById(id);
}

// ---------------------------------------------------------------------------------------
// Capture, stash and restore

export function viewState() {
  return WorkspaceModel.viewOf(state);
}

// The working state of the active document is its session; the status bar's texts go with it.
export function captureDocument() {
  state.statusText = el('nodeCount').textContent;
  state.loadText = el('loadTime').textContent;
  return state;
}

export function stashDocument() {
  const entry = activeEntry();
  if (!entry || state.jsonData === undefined) return;
  entry.state = captureDocument();
  entry.path = state.currentFilePath || undefined;
  entry.name = state.fileName;
  entry.view = viewState();
}

function setDocumentButtons(enabled) {
  for (const button of documentButtons) button.disabled = !enabled;
}

export function restoreDocumentState(session) {
  ui.editingPath = null; // the queue took the focus, so an inline edit has been committed
  ui.editingKey = false;
  activateSession(session);
  el('nodeCount').textContent = session.statusText;
  el('loadTime').textContent = session.loadText;
  el('fileSize').textContent = formatSize(session.fileSize);
  setStatusText(session.fileName);
  setDocumentButtons(true);
  session.emit('shown'); // title, undo buttons, level display, breadcrumb, restricted features
  renderTree(!session.metadataDirty); // the captured rows serve again while the sizes hold
}

export function applyViewState(view) {
  Object.assign(state, WorkspaceModel.treeFieldsOf(view, state.maxDepth));
  state.visibleRows = [];
  renderTree();
  // A stored selection that no row shows now is dropped.
  if (state.selectedPath !== null && !isSelectionShown()) state.selectedPath = null;
  renderVisibleItems();
  state.emit('selection');
  state.emit('shown');
}

// ---------------------------------------------------------------------------------------
// Begin and finish a load (called by finalizeLoad)

function beginDocument() {
  stashDocument();
  const previousId = workspace.activeDocumentId;
  let entry = workspace.documentBeingLoaded;
  const created = !entry;
  if (created) {
    entry = { id: workspace.nextDocumentId++, path: undefined, name: '', view: undefined, state: undefined };
    documents.push(entry);
  }
  begun = { entry, previousId, created };
  workspace.activeDocumentId = entry.id;
  activateSession(createSession());
}

function finishDocument() {
  const entry = activeEntry();
  begun = null;
  if (!entry) return;
  if (entry.view) applyViewState(entry.view);
  stashDocument();
  if (state.currentFilePath) {
    workspace.recent = WorkspaceModel.withRecent(workspace.recent, state.currentFilePath);
    writePreference(RECENT_KEY, workspace.recent);
  }
  renderDocumentTabs();
  persistWorkspace();
}

// A load that failed after it had opened its tab gives the tab back: a new one goes, the
// one that was active before is shown again.
function abandonDocument() {
  if (!begun) return;
  const { entry, previousId, created } = begun;
  begun = null;
  if (created) documents.splice(documents.indexOf(entry), 1);
  const previous = previousId === null ? undefined : byId(previousId);
  if (previous && previous.state) {
    workspace.activeDocumentId = previous.id;
    restoreDocumentState(previous.state);
  } else {
    emptyWorkspace();
  }
  renderDocumentTabs();
}

async function loadPath(path, source) {
  const ok = await loadPathDocument(path, source);
  if (!ok) abandonDocument();
  return ok;
}

// ---------------------------------------------------------------------------------------
// Opening

function documentAt(path) {
  return documents.find((e) => e.path === path) ||
    (state.jsonData !== undefined && state.currentFilePath === path ? activeEntry() : undefined);
}

// Queued: an open path activates its tab (loading it when it was never shown); any other
// path opens in a new tab. False after a failure the user was shown.
export const loadFileFromPath = watched('loadFileFromPath', function loadFileFromPath(path) {
  if (!lumoraBridge.available || !path) return Promise.resolve(false);
  workspace.explicitOpenRequested = true;
  return queueDocumentOperation(async () => {
    // Documents keep the resolved spelling of their path, so another spelling of an open
    // file finds its tab too.
    const source = await loadedSource(path);
    const open = documentAt(path) || (source ? documentAt(source.path) : undefined);
    if (open) return await switchTo(open.id);
    return loadPath(path, source);
  }, { status: loadingText(getFileName(path)) });
});

export function loadFile(file) {
  if (!browserFileAcceptable(file)) return Promise.resolve(false);
  workspace.explicitOpenRequested = true;
  return queueDocumentOperation(async () => {
    const ok = await loadBrowserFile(file);
    if (!ok) abandonDocument();
    return ok;
  }, { status: loadingText(file.name) });
}

export const openFile = watched('openFile', async function openFile() {
  if (!lumoraBridge.available) {
    el('fileInput').click();
    return;
  }
  let answer;
  try {
    answer = await lumoraBridge.dialog.open({
      title: wx('Datei öffnen', 'Open File'), multiple: true, filters: OPEN_FILTERS, language: dialogLanguage(),
      // Next to the active document rather than the toolkit's recent files.
      ...(state.currentFilePath ? { defaultPath: state.currentFilePath } : {}),
    });
  } catch (e) {
    showLoadError(e);
    return;
  }
  const paths = answer === null || answer === undefined ? [] : [].concat(answer);
  for (const path of paths) await loadFileFromPath(path);
});

export async function handleFile(event) {
  const input = event.target;
  for (const file of [...input.files]) await loadFile(file);
  input.value = ''; // the same file can be picked again
}

// Queued: the active, unmodified document read again from its file into its own tab, with
// its tree view; when the read fails the document stays as it was.
export function reloadActiveDocument() {
  const path = state.currentFilePath;
  return queueDocumentOperation(async () => {
    const entry = activeEntry();
    if (!entry || !path || state.currentFilePath !== path || state.isModified) return false;
    endJournal(state); // unmodified: whatever it journaled came to nothing, and it is replaced
    workspace.documentBeingLoaded = entry;
    try {
      return await loadPath(path);
    } finally {
      workspace.documentBeingLoaded = null;
    }
  }, { status: loadingText(getFileName(path || '')) });
}

// Queued save; the saved file becomes the tab's file.
export function saveFile() {
  if (state.jsonData === undefined && !ui.documentBusy) return Promise.resolve();
  return queueDocumentOperation(async () => {
    await saveDocument();
    stashDocument();
    renderDocumentTabs();
    persistWorkspace();
  }, { status: wx('Speichern…', 'Saving…') });
}

// ---------------------------------------------------------------------------------------
// Activation

// Inside a queued operation: makes the entry active, loading it when it has no session yet.
// A loaded tab is shown at once (answers true, no promise), so the queue needs no waiting
// state for it; a load answers a promise.
function switchTo(id) {
  const entry = byId(id);
  if (!entry || id === workspace.activeDocumentId) return true;
  stashDocument();
  if (!entry.state) return loadRestored(entry);
  workspace.activeDocumentId = id;
  restoreDocumentState(entry.state);
  renderDocumentTabs();
  persistWorkspace();
  return true;
}

async function loadRestored(entry) {
  workspace.documentBeingLoaded = entry;
  try {
    return await loadPath(entry.path);
  } finally {
    workspace.documentBeingLoaded = null;
  }
}

// Refused (false at once) while an operation runs; false also when the tab's file failed
// to load.
export function activateDocument(id) {
  if (ui.documentBusy) return Promise.resolve(false);
  const entry = byId(id);
  const status = entry && !entry.state && entry.path ? loadingText(getFileName(entry.path)) : undefined;
  return queueDocumentOperation(() => switchTo(id), { status });
}

// ---------------------------------------------------------------------------------------
// Closing and the exit handshake

function entryName(entry) {
  return WorkspaceModel.tabLabel({ ...entry, state: undefined }, entry.id === workspace.activeDocumentId ? state : null,
    getFileName).text;
}


// True when it is safe to go on: nothing among `ids` is modified, the user discards, or
// every modified one was saved. A save cancelled or failed returns to the tab that was
// active and answers false.
export async function confirmDocumentsSaved(ids) {
  stashDocument();
  const dirty = documents.filter((e) => ids.includes(e.id) && e.state && e.state.isModified);
  if (dirty.length === 0) return true;
  const answer = await chooseDialog(wx('Ungespeicherte Änderungen', 'Unsaved changes'),
    dirty.map((e) => entryName(e).replace(/^● /, '')).join(', '), [
      ['cancel', wx('Abbrechen', 'Cancel')],
      ['discard', wx('Verwerfen', 'Discard')],
      ['save', wx('Speichern', 'Save')],
    ]);
  if (answer === 'discard') return true;
  if (answer !== 'save') return false;
  const remembered = workspace.activeDocumentId;
  const back = async () => {
    if (remembered !== null && byId(remembered)) await activateDocument(remembered);
  };
  for (const entry of dirty) {
    if (!(await activateDocument(entry.id)) || workspace.activeDocumentId !== entry.id) {
      await back();
      return false;
    }
    await saveFile();
    if (state.isModified) {
      await back();
      return false;
    }
  }
  await back();
  return true;
}

// No document is shown: the start screen with the drop zone, every document button off.
function emptyWorkspace() {
  workspace.activeDocumentId = null;
  const empty = createSession();
  activateSession(empty);
  setDocumentButtons(false);
  const tree = el('treeContainer');
  tree.innerHTML = dropZoneMarkup;
  applyStaticTexts(tree);
  const open = el('btnDropZoneOpen');
  if (open) open.addEventListener('click', () => openFile());
  el('nodeCount').textContent = noFileText();
  el('fileSize').textContent = '';
  el('loadTime').textContent = '';
  setStatusText(idleText());
  empty.emit('shown');
  updateTitle();
}

export async function closeDocument(id) {
  if (ui.documentBusy || workspace.closePending || !byId(id)) return;
  workspace.closePending = true;
  try {
    if (!(await confirmDocumentsSaved([id]))) return;
    const session = id === workspace.activeDocumentId ? state : byId(id).state;
    if (id === workspace.activeDocumentId) {
      const next = WorkspaceModel.neighbourOf(documents.map((e) => e.id), id);
      if (next === null) emptyWorkspace();
      else if (!(await activateDocument(next)) || workspace.activeDocumentId === id) return;
    }
    const entry = byId(id);
    if (!entry) return;
    documents.splice(documents.indexOf(entry), 1);
    if (entry.state) entry.state.cancelJobs();
    if (session) endJournal(session); // saved or given up: nothing to bring back
    closeIndexed(session || entry.state);
    renderDocumentTabs();
    persistWorkspace();
  } finally {
    workspace.closePending = false;
  }
}

// `options.afterOperation`: the system asked (a termination signal), so a running operation
// is let end (a save completes, a load arrives) and the quit goes on after it; a user's own
// quit is only asked to wait.
export async function requestApplicationExit(options = {}) {
  if (workspace.closePending || ui.updateInstalling) return;
  if (ui.documentBusy && options.afterOperation) {
    if (workspace.exitAfterOperation) return;
    workspace.exitAfterOperation = true;
    showNotification(wx('Wird beendet, sobald der laufende Vorgang abgeschlossen ist.',
      'Quitting once the current operation has finished.'), 'info');
    try {
      await operationsIdle();
    } finally {
      workspace.exitAfterOperation = false;
    }
    return requestApplicationExit(options);
  }
  if (ui.documentBusy) {
    showNotification(wx('Bitte den laufenden Vorgang abwarten.', 'Please wait for the current operation.'), 'info');
    return;
  }
  workspace.closePending = true;
  try {
    if (!(await confirmDocumentsSaved(documents.map((e) => e.id)))) return;
    persistWorkspace();
    await endAllJournals();
    await lumoraBridge.invoke('exit_application');
  } catch (e) {
    console.error('exit_application:', e);
  } finally {
    workspace.closePending = false;
  }
}

// ---------------------------------------------------------------------------------------
// The workspace record

export function persistWorkspace() {
  if (workspace.workspaceRestoring) return;
  const entry = activeEntry();
  const live = entry && state.jsonData !== undefined
    ? { id: entry.id, path: state.currentFilePath, view: viewState() } : null;
  const record = WorkspaceModel.workspaceRecord(documents, live);
  writePreference(WORKSPACE_KEY, record);
  watchOpenFiles(record.tabs.map((tab) => tab.path));
}

// With a start-up file the program opens that and nothing else; otherwise the saved tabs
// come back and only the active one loads. Then what an earlier run left unsaved is offered.
export const initializeWorkspace = watched('initializeWorkspace', async function initializeWorkspace() {
  if (!lumoraBridge.available) return;
  await openStartDocuments();
  await offerRestore(loadFileFromPath, applyChange);
});

async function openStartDocuments() {
  let path = null;
  try {
    path = await lumoraBridge.invoke('get_startup_file');
  } catch (e) {
    showLoadError(e);
  }
  if (typeof path === 'string' && path !== '') {
    await loadFileFromPath(path);
    return;
  }
  const explicit = workspace.explicitOpenRequested;
  workspace.explicitOpenRequested = false;
  if (explicit || ui.documentBusy || documents.length > 0) return;
  const { tabs, activeIndex } = WorkspaceModel.restoredTabs(readPreference(WORKSPACE_KEY, { tabs: [] }), getFileName);
  if (tabs.length === 0) return;
  for (const tab of tabs) {
    documents.push({ id: workspace.nextDocumentId++, path: tab.path, name: tab.name, view: tab.view, state: undefined });
  }
  renderDocumentTabs();
  workspace.workspaceRestoring = true;
  try {
    await activateDocument(documents[activeIndex].id);
  } finally {
    workspace.workspaceRestoring = false;
    renderDocumentTabs();
  }
}

// ---------------------------------------------------------------------------------------
// The workspace bar

let layoutFrame = 0;

export function renderDocumentTabs() {
  const strip = el('documentTabs');
  if (!strip) return;
  // The same tabs in the same order (a switch, a changed label) keep their elements: only
  // what changed is written, so a switch restyles two tabs instead of rebuilding the strip.
  const items = sameTabs(strip) ? [...strip.children] : documents.map(createTabItem);
  let activeItem = null;
  documents.forEach((entry, i) => {
    const active = entry.id === workspace.activeDocumentId && state.jsonData !== undefined;
    const label = WorkspaceModel.tabLabel(entry, active ? state : null, getFileName);
    const item = items[i];
    const button = item.firstChild;
    const close = item.lastChild;
    setIfChanged(item, 'className', active ? 'document-tab active' : 'document-tab');
    if (button.getAttribute('aria-selected') !== String(active)) button.setAttribute('aria-selected', String(active));
    // One tab stop for the strip: the active tab; the arrow keys move between tabs.
    setIfChanged(button, 'tabIndex', active ? 0 : -1);
    setIfChanged(button, 'textContent', label.text);
    setIfChanged(button, 'title', label.title);
    const closeText = wx('Tab schließen', 'Close tab');
    if (close.getAttribute('aria-label') !== closeText) close.setAttribute('aria-label', closeText);
    setIfChanged(close, 'title', closeText);
    if (active) activeItem = item;
  });
  if (items.length !== strip.children.length || items.some((item, i) => strip.children[i] !== item)) {
    strip.replaceChildren(...items);
  }
  if (!activeItem && items.length > 0) setIfChanged(items[0].firstChild, 'tabIndex', 0);
  if (activeItem) {
    requestAnimationFrame(() => {
      if (activeItem.isConnected) activeItem.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    });
  }
  scheduleTabLayout();
  renderBarButtons();
  renderRecentFiles();
}

function setIfChanged(node, property, value) {
  if (node[property] !== value) node[property] = value;
}

function sameTabs(strip) {
  const children = strip.children;
  if (children.length !== documents.length) return false;
  for (let i = 0; i < children.length; i++) {
    if (children[i].dataset.id !== String(documents[i].id)) return false;
  }
  return true;
}

function createTabItem(entry) {
  const item = document.createElement('div');
  item.dataset.id = String(entry.id);
  item.setAttribute('role', 'presentation');
  const button = document.createElement('button');
  button.className = 'tab-label';
  button.setAttribute('role', 'tab');
  button.addEventListener('click', () => activateDocument(entry.id));
  const close = document.createElement('button');
  close.className = 'tab-close';
  close.tabIndex = -1; // Delete on the tab closes it from the keyboard
  close.textContent = '×';
  close.addEventListener('click', () => closeDocument(entry.id));
  item.append(button, close);
  return item;
}

// The bar's tools work only on a document (their texts are the command table's).
const BAR_BUTTONS = ['btnMaskedExport', 'btnDataProfile', 'btnPipeline', 'btnJoin'];

function renderBarButtons() {
  for (const id of BAR_BUTTONS) {
    const button = el(id);
    if (!button) continue;
    setIfChanged(button, 'disabled', state.jsonData === undefined);
  }
}

// Rebuilt only when the list or the language changed: every switch renders the bar.
let recentShown = null;

function renderRecentFiles() {
  const list = el('recentFiles');
  if (!list) return;
  const placeholderText = wx('Zuletzt geöffnet…', 'Recent files…');
  const shown = [placeholderText, ...workspace.recent];
  if (recentShown === null || recentShown.length !== shown.length || recentShown.some((text, i) => text !== shown[i]) ||
      list.options.length !== shown.length) {
    const placeholder = document.createElement('option');
    placeholder.value = '';
    placeholder.textContent = placeholderText;
    const options = [placeholder];
    for (const path of workspace.recent) {
      const option = document.createElement('option');
      option.value = path;
      option.textContent = path;
      options.push(option);
    }
    list.replaceChildren(...options);
    recentShown = shown;
  }
  if (list.value !== '') list.value = '';
  const label = wx('Zuletzt geöffnet', 'Recent files');
  if (list.getAttribute('aria-label') !== label) list.setAttribute('aria-label', label);
}

function scheduleTabLayout() {
  if (layoutFrame) return;
  layoutFrame = requestAnimationFrame(() => {
    layoutFrame = 0;
    layoutDocumentTabs();
  });
}

// Whether the tabs fit beside the other controls; if not they get a row of their own.
function layoutDocumentTabs() {
  const bar = el('workspaceBar');
  const strip = el('documentTabs');
  if (!bar || !strip) return;
  const style = getComputedStyle(bar);
  const barGap = parseFloat(style.columnGap) || 0;
  const inner = bar.clientWidth - (parseFloat(style.paddingLeft) || 0) - (parseFloat(style.paddingRight) || 0);
  let controlsWidth = 0;
  for (const child of bar.children) {
    if (child === strip || getComputedStyle(child).display === 'none') continue;
    controlsWidth += child.getBoundingClientRect().width + barGap;
  }
  const tabWidths = [...strip.children].map((tab) => tab.getBoundingClientRect().width);
  const gap = parseFloat(getComputedStyle(strip).columnGap) || 0;
  bar.classList.toggle('tabs-own-row', WorkspaceModel.tabsNeedOwnRow({ inner, controlsWidth, tabWidths, gap }));
}

// A vertical wheel over tabs that overflow the shared row scrolls them sideways.
function onStripWheel(event) {
  const strip = event.currentTarget;
  const bar = el('workspaceBar');
  if (bar.classList.contains('tabs-own-row') || strip.scrollWidth <= strip.clientWidth) return;
  if (Math.abs(event.deltaY) < Math.abs(event.deltaX)) return;
  strip.scrollLeft += event.deltaY;
  event.preventDefault();
}

// The tab strip's keys: Left and Right (wrapping), Home and End move to a tab and show it;
// Delete closes the focused tab.
function onStripKey(event) {
  const tabs = [...el('documentTabs').querySelectorAll('[role="tab"]')];
  const at = tabs.indexOf(event.target);
  if (at < 0 || event.ctrlKey || event.metaKey || event.altKey) return;
  const target = { ArrowLeft: (at - 1 + tabs.length) % tabs.length, ArrowRight: (at + 1) % tabs.length,
    Home: 0, End: tabs.length - 1 }[event.key];
  const id = (index) => documents.find((d) => String(d.id) === tabs[index].parentElement.dataset.id).id;
  if (target !== undefined) {
    event.preventDefault();
    event.stopPropagation();
    const chosen = id(target);
    tabs[target].focus();
    // The switch redraws the page and the focus goes with it: it comes back to the tab shown.
    activateDocument(chosen).then(() => {
      const index = documents.findIndex((d) => d.id === workspace.activeDocumentId);
      const tab = el('documentTabs').querySelectorAll('[role="tab"]')[index];
      if (tab) tab.focus();
    });
  } else if (event.key === 'Delete') {
    event.preventDefault();
    event.stopPropagation();
    closeDocument(id(at));
  }
}

// ---------------------------------------------------------------------------------------
// Start-up wiring

export function initWorkspace() {
  documentButtons = [...document.querySelectorAll('#app button:disabled')];
  dropZoneMarkup = el('treeContainer').innerHTML;
  workspace.recent = WorkspaceModel.recentList(readPreference(RECENT_KEY, []));
  Object.assign(documentHooks, { begin: beginDocument, finish: finishDocument, openFile });
  const platform = `${navigator.platform || ''} ${navigator.userAgent || ''}`;
  document.documentElement.classList.toggle('platform-linux', /linux/i.test(platform));

  const strip = el('documentTabs');
  strip.addEventListener('wheel', onStripWheel, { passive: false });
  strip.addEventListener('keydown', onStripKey);
  new ResizeObserver(scheduleTabLayout).observe(el('workspaceBar'));
  el('recentFiles').addEventListener('change', (e) => {
    const path = e.target.value;
    e.target.value = '';
    if (path) loadFileFromPath(path);
  });
  // What the title shows follows into the tab strip and the record.
  onActive('modified', () => {
    renderDocumentTabs();
    persistWorkspace();
  });
  renderDocumentTabs();

  setInterval(() => {
    if (!ui.documentBusy) persistWorkspace();
  }, PERSIST_EVERY_MS);
  if (lumoraBridge.available) {
    initFileWatch();
    lumoraBridge.window.onCloseRequested(() => requestApplicationExit());
    lumoraBridge.listen('request-app-exit', ({ payload }) => requestApplicationExit({
      afterOperation: Boolean(payload && payload.reason === 'signal'),
    }));
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'hidden') persistWorkspace();
    });
  } else {
    window.addEventListener('beforeunload', (event) => {
      stashDocument();
      persistWorkspace();
      if (documents.some((e) => e.state && e.state.isModified)) event.preventDefault();
    });
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'hidden') persistWorkspace();
    });
  }
}
