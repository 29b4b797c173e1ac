// Indexed documents: a file too large for the page stays on the host, mapped with a
// structural index (host/index_commands.h); the page shows it through a row source
// (core/index-rows.js) and asks the host for rows, searches and edits. Opening one, the rows'
// wiring to the window, and closing it with its tab.

import IndexRows from '../core/index-rows.js';
import { lumoraBridge } from './bridge.js';
import { state } from './state.js';
import { wx } from './i18n.js';
import { showNotification } from './notices.js';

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
function queueRefresh(source) {
  if (refreshQueued) return;
  refreshQueued = true;
  requestAnimationFrame(() => {
    refreshQueued = false;
    if (state.rowSource === source) hooks.refresh();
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
    onFilled: () => queueRefresh(source),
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
