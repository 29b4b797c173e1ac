// Indexed documents: a file too large for the page stays on the host, mapped with a
// structural index (host/index_commands.h); the page shows it through a row source
// (core/index-rows.js) and asks the host for rows, searches and edits. Opening one, the rows'
// wiring to the window, and closing it with its tab.

import IndexRows from '../core/index-rows.js';
import JsonCore from '../core/json-core.js';
import RowModel from '../core/row-model.js';
import { lumoraBridge } from './bridge.js';
import { state } from './state.js';
import { wx } from './i18n.js';
import { showNotification } from './notices.js';
import { chooseDialog } from './choose-dialog.js';
import { queueDocumentOperation } from './operations.js';
import { finalizeLoad, parseJSON } from './document.js';

let threshold = null;

// Why a tool that works on the whole document is not offered for an indexed one.
export function indexedReason() {
  return wx('Bei Dateien, die zu groß für den Arbeitsspeicher sind, nicht verfügbar: Diese Funktion verarbeitet das ganze Dokument. Den gewählten Knoten in einem eigenen Tab öffnen, um sie darauf anzuwenden.',
    'Unavailable for files too large for memory: this function processes the whole document. Open the selected node in a tab of its own to use it there.');
}

// The file size from which a file opens here (the host decides it, see index_threshold).
export function indexThreshold() {
  if (threshold === null) {
    threshold = lumoraBridge.invoke('index_threshold').then((n) => (typeof n === 'number' && n > 0 ? n : Infinity),
      () => Infinity);
  }
  return threshold;
}

export async function opensIndexed(size) {
  return lumoraBridge.available && size > 0 && size >= (await indexThreshold());
}

// Called when rows a row source asked for arrived: the tree's window is drawn again (set by
// the tree at start-up), once per frame however many pages came.
const hooks = { refresh() {} };
export function setIndexedRefresh(refresh) {
  hooks.refresh = refresh;
}

let refreshQueued = false;
function queueRefresh() {
  if (refreshQueued) return;
  refreshQueued = true;
  requestAnimationFrame(() => {
    refreshQueued = false;
    if (state.rowSource) hooks.refresh(); // whichever indexed document is shown now
  });
}

// Opens `path` on the host; answers the load result finalizeLoad installs: a stand-in value
// of the root's kind (no whole-document work finds anything in it), the host's document and
// its row source. A fault of the file rejects with the host's load-error text.
export async function openIndexed(path, size) {
  const started = performance.now();
  const opened = await lumoraBridge.invoke('index_open', { path });
  const doc = opened.doc;
  const indexed = { doc, size: opened.size, lines: Boolean(opened.lines), root: opened.root };
  let failed = false;
  const source = IndexRows.create({
    root: opened.root,
    rootKey: () => state.fileName || 'root',
    fetch: (node, from, to) => lumoraBridge.invoke('index_children', { doc, node, from, to }),
    resolve: (p) => lumoraBridge.invoke('index_node', { doc, path: p }).catch(() => null),
    onFilled: queueRefresh,
    onError: (e) => {
      if (!failed) console.error('index_children:', e);
      failed = true;
    },
  });
  return {
    jsonData: opened.root.kind === 'array' ? [] : {},
    indexed,
    rowSource: source,
    fileSize: opened.size || size,
    nodeCount: 0,
    parseTime: performance.now() - started,
  };
}

// An indexed document's save: the host writes the original's bytes and the edited pieces to
// a staged file and renames it over the target. Answers the saved file's file_id.
export async function saveIndexed(target) {
  const { doc } = state.indexed;
  const started = performance.now();
  showNotification(wx('Speichern…', 'Saving…'), 'info');
  const progress = lumoraBridge.listen('index-save-progress', ({ payload }) => {
    if (!payload || payload.doc !== doc || !(payload.total > 0)) return;
    showNotification(`${wx('Schreibe…', 'Writing…')} ${Math.floor((payload.done / payload.total) * 100)}%`, 'info');
  });
  try {
    const fileId = await lumoraBridge.invoke('index_save', { doc, path: target });
    console.info(`index_save: ${Math.round(performance.now() - started)} ms`);
    state.indexedSavedDepth = state.undoStack.length; // undo back to here: as saved
    return typeof fileId === 'string' ? fileId : null;
  } finally {
    progress();
  }
}

// The host lets the document's mapping go with its tab.
export function closeIndexed(session) {
  if (!session || !session.indexed) return;
  const { doc } = session.indexed;
  session.indexed = null;
  lumoraBridge.invoke('index_close', { doc }).catch((e) => console.info('index_close:', e));
}

// ---------------------------------------------------------------------------------------
// Edits: each goes to the host's piece table (index_edit), and the rows show it over the
// file's children (IndexRows.applyEdit). The session's undo stack holds one entry per edit,
// { indexed: the function that takes it back in the rows }, in step with the host's history,
// which index_undo and index_redo walk.

function kindOfValue(value) {
  if (value === null) return 'null';
  if (JsonCore.isExactNumber(value)) return 'number';
  return typeof value === 'boolean' ? 'boolean' : typeof value === 'number' ? 'number' : 'string';
}

// Why an edit of `row` cannot go to the host, or '' when it can.
function editRefusal(row) {
  if (!row || row.placeholder) return wx('Die Zeile wird noch geladen', 'The row is still loading');
  if (row.added) return wx('Ein eingefügter Knoten wird erst nach dem Speichern bearbeitbar.', 'An inserted node can be edited once saved.');
  return '';
}

function refuse(text) {
  showNotification(text, 'warning', 6000);
  return false;
}

async function edit(session, args, change) {
  try {
    await lumoraBridge.invoke('index_edit', { doc: session.indexed.doc, ...args });
  } catch (e) {
    return refuse(wx('Bearbeiten fehlgeschlagen: ', 'Edit failed: ') + String(e && e.message ? e.message : e));
  }
  const revert = session.rowSource.applyEdit(change);
  session.undoStack.push({ indexed: revert });
  session.redoStack = [];
  if (!session.isModified) {
    session.isModified = true;
    session.emit('modified');
  }
  session.emit('changed');
  return true;
}

function rowAtPath(session, path) {
  const index = RowModel.findVisibleRowIndex(session, path);
  return index >= 0 ? RowModel.getVisibleRow(session, index) : null;
}

// The value of the scalar row at `path`, as its field starts (undefined: none shown).
export function indexedValueAt(path) {
  const row = rowAtPath(state, path);
  return row && !row.placeholder && !row.hasChildren && !JsonCore.isContainer(row.value) ? row.value : undefined;
}

export function editIndexedValue(path, value) {
  const session = state;
  const row = rowAtPath(session, path);
  const refusal = editRefusal(row) || (row.parent === null ? wx('Die Wurzel wird nicht ersetzt', 'The root is not replaced') : '');
  if (refusal) return Promise.resolve(refuse(refusal));
  const text = JSON.stringify(value);
  return edit(session, { op: 'value', node: row.parent.node, index: row.member, text },
    { op: 'value', parent: row.parent.node, member: row.member, info: { kind: kindOfValue(value), text } });
}

export function renameIndexedKey(path, key) {
  const session = state;
  const row = rowAtPath(session, path);
  const refusal = editRefusal(row);
  if (refusal) return Promise.resolve(refuse(refusal));
  const name = String(key).trim();
  if (name === '' || name === String(row.key) || row.parent === null) return Promise.resolve(false);
  return edit(session, { op: 'rename', node: row.parent.node, index: row.member, text: JSON.stringify(name) },
    { op: 'rename', parent: row.parent.node, member: row.member, key: name });
}

export function deleteIndexedNode(path) {
  const session = state;
  const row = rowAtPath(session, path);
  const refusal = editRefusal(row) || (row.parent === null ? wx('Die Wurzel wird nicht gelöscht', 'The root is not deleted') : '');
  if (refusal) return Promise.resolve(refuse(refusal));
  if (session.selectedPath === path) session.selectedPath = null;
  return edit(session, { op: 'delete', node: row.parent.node, index: row.member },
    { op: 'remove', parent: row.parent.node, member: row.member });
}

// A new child at the end of the container at `path`: null in an array, "new_property": null
// in an object (a free name among the members shown).
export function addIndexedChild(path) {
  const session = state;
  const entry = session.rowSource.containerAt(path);
  const row = rowAtPath(session, path);
  const refusal = editRefusal(row) || (entry === null ? wx('Kein Container', 'Not a container') : '');
  if (refusal) return Promise.resolve(refuse(refusal));
  let key = null;
  let text = 'null';
  if (entry.kind === 'object') {
    const taken = new Set(session.rowSource.rowsInRange(0, session.rowSource.rowCount())
      .filter((r) => r.parent === entry.token).map((r) => String(r.key)));
    key = 'new_property';
    for (let n = 1; taken.has(key); n++) key = 'new_property_' + n;
    text = JSON.stringify(key) + ': null';
  }
  const info = { kind: 'null', text: 'null', ...(key !== null ? { key } : {}) };
  return edit(session, { op: 'insert', node: entry.id, index: entry.baseCount, text },
    { op: 'add', parent: entry.id, before: entry.baseCount, info }).then((done) => {
    if (done && !session.rowSource.isOpen(path)) session.rowSource.toggle(path);
    return done;
  });
}

// A copy right after an array element; in an object a scalar member copied as "key_copy" at
// the end (a container's text stays on the host, so only an element's copy is made there).
export function duplicateIndexedNode(path) {
  const session = state;
  const row = rowAtPath(session, path);
  const refusal = editRefusal(row) || (row.parent === null ? wx('Die Wurzel wird nicht verdoppelt', 'The root is not duplicated') : '');
  if (refusal) return Promise.resolve(refuse(refusal));
  const container = row.kind === 'object' || row.kind === 'array';
  const info = { kind: row.kind, text: container ? undefined : JSON.stringify(row.value), count: row.count, id: row.node };
  if (isArrayParent(session, path)) {
    return edit(session, { op: 'duplicate', node: row.parent.node, index: row.member },
      { op: 'add', parent: row.parent.node, before: row.member + 1, info });
  }
  if (container) {
    return Promise.resolve(refuse(wx('In Objekten werden bei Dateien dieser Größe nur einfache Werte verdoppelt.',
      'In objects of files this large only simple values are duplicated.')));
  }
  const key = String(row.key) + '_copy';
  const end = baseCountOf(session, path);
  return edit(session, { op: 'insert', node: row.parent.node, index: end, text: JSON.stringify(key) + ': ' + info.text },
    { op: 'add', parent: row.parent.node, before: end, info: { ...info, key } });
}

function isArrayParent(session, path) {
  const parent = session.rowSource.containerAt(JsonCore.parentPath(path));
  return parent !== null && parent.kind === 'array';
}

function baseCountOf(session, path) {
  const parent = session.rowSource.containerAt(JsonCore.parentPath(path));
  return parent === null ? 0 : parent.baseCount;
}

// One step of the host's history and the rows' with it. Answers whether there was one.
export async function stepIndexedHistory(forward) {
  const session = state;
  const from = forward ? session.redoStack : session.undoStack;
  const to = forward ? session.undoStack : session.redoStack;
  if (from.length === 0) return false;
  let stepped;
  try {
    stepped = await lumoraBridge.invoke(forward ? 'index_redo' : 'index_undo', { doc: session.indexed.doc });
  } catch (e) {
    return refuse(String(e && e.message ? e.message : e));
  }
  if (!stepped) return false;
  const entry = from.pop();
  to.push({ indexed: entry.indexed() });
  const modified = session.undoStack.length !== (session.indexedSavedDepth || 0);
  if (modified !== session.isModified) {
    session.isModified = modified;
    session.emit('modified');
  }
  session.emit('changed');
  return true;
}

// ---------------------------------------------------------------------------------------
// Whole-document tools are refused for an indexed document; each offers the selected node
// in a tab of its own, read from the host with the edits inside it, when it fits the page.

const NODE_TAB_MOST = 64 * 1024 * 1024; // bytes of text the bridge carries comfortably

// The value at `path` as it is now (from the host), or null after telling the user why not.
export async function readIndexedNode(session, path) {
  let text;
  try {
    text = await lumoraBridge.invoke('index_node_text', { doc: session.indexed.doc, path, most: NODE_TAB_MOST });
  } catch (e) {
    const why = String(e && e.message ? e.message : e);
    showNotification(why === 'Der Knoten ist zu groß'
      ? wx('Der Knoten ist größer als 64 MB: zu groß für die Seite.', 'The node is larger than 64 MB: too large for the page.')
      : why, 'warning', 6000);
    return null;
  }
  return { text, value: parseJSON(text).data };
}

async function openNodeTab(session, path) {
  const started = performance.now();
  const node = await readIndexedNode(session, path);
  if (node === null) return;
  await finalizeLoad({ jsonData: node.value, name: `${session.fileName} › ${path}`, fileSize: node.text.length, nodeCount: 0,
    parseTime: performance.now() - started }, null, started);
}

// The reason, with the offer when a node other than the root is selected.
export async function offerIndexedNodeTab() {
  const session = state;
  const path = session.selectedPath;
  const choices = [['cancel', wx('Schließen', 'Close')]];
  if (typeof path === 'string' && path !== 'root') {
    choices.push(['open', wx('Ausgewählten Knoten in neuem Tab öffnen', 'Open the selected node in a new tab')]);
  }
  const answer = await chooseDialog(wx('Für diese Datei nicht verfügbar', 'Unavailable for this file'), indexedReason(), choices);
  if (answer !== 'open' || state !== session) return;
  await queueDocumentOperation(() => openNodeTab(session, path), { status: wx('Knoten wird geöffnet…', 'Opening the node…') });
}

// The search results of an indexed document as the export writes them ({ zeile, pfad, wert },
// in row order, as ExportCore.searchResultRecords makes them in the page): each match's
// branch opened, its value read from the host. At most EXPORTED_MATCHES, said when cut.
const EXPORTED_MATCHES = 10000;
const EXPORTED_VALUE_MOST = 16 * 1024 * 1024;

export async function indexedSearchRecords(session) {
  const list = session.matchList;
  const n = Math.min(list.length, EXPORTED_MATCHES);
  if (list.length > n) {
    showNotification(wx(`Die ersten ${n} von ${list.length} Treffern werden exportiert.`,
      `The first ${n} of ${list.length} matches are exported.`), 'info', 6000);
  }
  const paths = [];
  for (let i = 0; i < n; i++) {
    const path = await list.load(i);
    if (path !== null) paths.push(path);
  }
  for (const path of paths) await session.rowSource.expandPathTo(path);
  const records = [];
  for (const pfad of paths) {
    let wert = null;
    try {
      const text = await lumoraBridge.invoke('index_node_text', { doc: session.indexed.doc, path: pfad, most: EXPORTED_VALUE_MOST });
      wert = parseJSON(text).data;
    } catch (e) {
      console.info('index_node_text:', e);
    }
    const row = RowModel.findVisibleRowIndex(session, pfad);
    records.push({ zeile: row >= 0 ? row + 1 : null, pfad, wert });
  }
  return records.sort((a, b) => (a.zeile ?? 0) - (b.zeile ?? 0));
}
