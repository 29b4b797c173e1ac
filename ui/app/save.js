// Saving the active document: the native save dialog, then a byte copy of the unchanged
// source or the serialised text streamed to a staged file, and the saved file becomes the
// document's file. Without the host the text is offered as a download.

import SaveCore from '../core/save-core.js';
import SliceScheduler from '../core/slice-scheduler.js';
import { lumoraBridge } from './bridge.js';
import { state } from './state.js';
import { errorText, getFileName, wait } from './document.js';
import { setStatusText, showNotification } from './notices.js';
import { dialogLanguage, wx } from './i18n.js';
import { chooseDialog } from './choose-dialog.js';
import { showRootName } from './tree.js';
import { rememberSavedState, runCancellable } from './editing.js';
import { offerDownload } from './downloads.js';
import { endJournal } from './journal.js';
import { saveIndexed } from './indexed.js';

const SAVE_FILTERS = [
  { name: 'JSON', extensions: ['json'] },
  { name: 'JSON Lines', extensions: ['jsonl', 'ndjson'] },
];
const SERIALISE_DELAY = 100; // ms at most: the first notification paints before the page is busy
const SAVE_ERROR_MS = 8000; // long enough to read the host's protection message

// The save itself. The button, the shortcut and the menu reach it as the workspace's queued
// saveFile: one document operation at a time, page inert; a save asked for while a load runs
// waits for it and saves what it loaded.
export async function saveDocument() {
  if (state.jsonData === undefined) return;
  if (!lumoraBridge.available) {
    downloadDocument();
    return;
  }
  const save = { target: null, staged: false };
  try {
    save.target = await lumoraBridge.invoke('choose_save_path', {
      // The document's own file: the dialog opens in its folder with its name.
      defaultPath: state.currentFilePath || state.fileName || SaveCore.DEFAULT_NAME,
      filters: SAVE_FILTERS,
      language: dialogLanguage(),
    });
    if (typeof save.target !== 'string' || save.target === '') return; // cancelled
    await lumoraBridge.invoke('validate_export_path', {
      path: save.target,
      sources: SaveCore.protectedSources(save.target, state.currentFilePath),
    });
    save.expected = SaveCore.expectedTargetId(state, save.target);
    save.fileId = SaveCore.usesCopy(state, save.target) ? await copySource(save.target) : null;
    if (save.fileId === null && state.indexed) save.fileId = await saveIndexed(save.target);
    if (save.fileId === null) {
      save.fileId = await writeStaged(save).catch((e) => settleChangedTarget(save, e));
      if (save.fileId === ELSEWHERE) return saveDocument();
      if (save.fileId === NOT_SAVED) return;
      await reportSavedSize(save.target);
    }
  } catch (e) {
    if (save.staged) {
      await lumoraBridge.invoke('save_file_cancel', { path: save.target })
        .catch((c) => console.error('save_file_cancel:', c));
    }
    if (SliceScheduler.isCancelled(e)) {
      showNotification(wx('Speichern abgebrochen', 'Saving cancelled'), 'info');
      return;
    }
    console.error('Speichern fehlgeschlagen:', e);
    showNotification(wx('Fehler beim Speichern: ', 'Error while saving: ') + errorText(e), 'error', SAVE_ERROR_MS);
    return;
  }
  adoptSavedFile(save.target, save.fileId);
}

// The byte copy of the loaded file: its file_id, or null when the file is no longer the one
// that was loaded (rewritten, replaced, deleted) and the document must be written instead.
async function copySource(target) {
  try {
    return await lumoraBridge.invoke('copy_file', {
      source: state.currentFilePath, dest: target, expected: state.sourceFileId,
    });
  } catch (e) {
    if (errorText(e) === SaveCore.SOURCE_CHANGED) return null;
    throw e;
  }
}

// Serialises the document in pieces straight into UTF-8 chunks and sends them, each only
// after the previous one was acknowledged (the next one is made meanwhile); answers the
// written file's file_id. The whole text is never held: a slice job writes it, with its
// progress shown and Escape ending it. `save.staged` is true while a staged file is open,
// so a failure knows to cancel it.
export async function writeStaged(save) {
  const path = save.target;
  const doc = state;
  showNotification(wx('Serialisiere JSON…', 'Serialising JSON…'), 'info');
  // Its frame is painted before the next task; a hidden window paints none, hence the bound.
  await Promise.race([new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))), wait(SERIALISE_DELAY)]);
  await lumoraBridge.invoke('save_file_start', { path, bom: doc.originalBom });
  save.staged = true;
  const crlf = doc.originalCrlf;
  let acknowledged = Promise.resolve(); // the last chunk sent, acknowledged
  let failure = null;
  // Sends a chunk as soon as the previous one is acknowledged; answers when it has gone out
  // (the bridge copies it on the way), for the job to wait on, so the next chunk is made
  // while the host writes this one and its buffer takes a later chunk. A failed chunk ends
  // the job at its next one.
  const send = (bytes) => {
    if (failure !== null) throw failure;
    let answer = null;
    const sent = acknowledged.then(() => {
      answer = lumoraBridge.invoke('save_file_chunk', { path, content: bytes, crlf });
    });
    acknowledged = sent.then(() => answer);
    acknowledged.catch((e) => { if (failure === null) failure = e; });
    return sent;
  };
  await runCancellable(() => SaveCore.documentChunks(doc, path, send), wx('Speichern…', 'Saving…'), {
    onPercent: (percent) => showNotification(`${wx('Schreibe…', 'Writing…')} ${percent}%`, 'info'),
    after: () => acknowledged, // the last chunk written: until then Escape still ends the save
  });
  const fileId = await lumoraBridge.invoke('save_file_finish', save.expected ? { path, expected: save.expected } : { path });
  save.staged = false;
  return typeof fileId === 'string' ? fileId : null;
}

const ELSEWHERE = Symbol('save elsewhere');
const NOT_SAVED = Symbol('not saved');

// The document's file was rewritten or replaced by another program since it was loaded: its
// content stays unless the user says otherwise. The staged text is still open; overwriting
// finishes it, the other answers discard it. Answers the file_id, ELSEWHERE or NOT_SAVED;
// every other failure goes on to the caller.
async function settleChangedTarget(save, error) {
  if (!save.staged || errorText(error) !== SaveCore.TARGET_CHANGED) throw error;
  const choice = await chooseDialog(wx('Datei wurde geändert', 'File changed'), wx(
    `„${state.fileName}“ wurde seit dem Laden von einem anderen Programm geändert. Überschreiben verwirft dessen Änderungen.`,
    `“${state.fileName}” was changed by another program since it was loaded. Overwriting discards its changes.`), [
    ['cancel', wx('Abbrechen', 'Cancel')],
    ['elsewhere', wx('Anderswo speichern…', 'Save elsewhere…')],
    ['overwrite', wx('Überschreiben', 'Overwrite')],
  ]);
  if (choice === 'overwrite') {
    const fileId = await lumoraBridge.invoke('save_file_finish', { path: save.target });
    save.staged = false;
    return typeof fileId === 'string' ? fileId : null;
  }
  await lumoraBridge.invoke('save_file_cancel', { path: save.target });
  save.staged = false;
  return choice === 'elsewhere' ? ELSEWHERE : NOT_SAVED;
}

// The file is written already; a size that cannot be read is no failure of the save.
async function reportSavedSize(path) {
  try {
    const bytes = await lumoraBridge.invoke('get_file_size', { path });
    showNotification(wx(`Gespeichert: ${SaveCore.megabytes(bytes)} MB ✓`, `Saved: ${SaveCore.megabytes(bytes)} MB ✓`), 'info');
  } catch (e) {
    console.info('get_file_size nach dem Speichern:', e);
  }
}

function adoptSavedFile(target, fileId) {
  state.currentFilePath = target;
  state.sourceFileId = fileId;
  state.fileName = getFileName(target);
  state.isModified = false;
  rememberSavedState();
  endJournal(state); // the file holds the changes now; later ones start a journal over it
  state.emit('modified');
  showRootName();
  setStatusText(state.fileName);
  showNotification(wx('Gespeichert: ', 'Saved: ') + state.fileName, 'info');
}

// Without the host: JSON Lines by the document's name, else JSON with two spaces.
function downloadDocument() {
  const name = state.fileName || SaveCore.DEFAULT_NAME;
  const lines = SaveCore.isJsonLinesPath(name);
  const parts = [];
  try {
    SliceScheduler.runSync(() => SaveCore.documentChunks({ jsonData: state.jsonData, wasConcatenated: false, originalIndent: '  ' },
      name, (bytes) => { parts.push(bytes); }));
  } catch (e) {
    showNotification(wx('Fehler beim Speichern: ', 'Error while saving: ') + errorText(e), 'error', SAVE_ERROR_MS);
    return;
  }
  offerDownload(parts, name, lines ? 'application/x-ndjson' : 'application/json');
  state.isModified = false;
  rememberSavedState();
  state.emit('modified');
}
