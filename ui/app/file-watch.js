// The open documents' files as other programs change them. The host watches the files the
// workspace lists and reports each change; a change counts only when the file is no longer
// the one the document was loaded from or last saved to (its identity differs). An unmodified
// active document is offered to be read again; a modified one is only told about (its save
// asks before replacing the other program's file). A change to another tab's file is offered
// when that tab is shown next.

import { lumoraBridge } from './bridge.js';
import { onActive, state, ui } from './state.js';
import { wx } from './i18n.js';
import { showNotification } from './notices.js';
import { chooseDialog } from './choose-dialog.js';
import { operationsIdle } from './operations.js';
import { reloadActiveDocument } from './workspace.js';

let watchedKey = null;
const changedElsewhere = new Set(); // files of inactive tabs changed since they were shown
const settled = new Map(); // path → the identity the user already answered for
let asking = false;

// The files to watch, in the workspace's order; the host is asked only when the list changes.
export function watchOpenFiles(paths) {
  const key = JSON.stringify(paths);
  if (key === watchedKey) return;
  watchedKey = key;
  lumoraBridge.invoke('shell:watch_files', { paths }).catch((e) => console.info('shell:watch_files:', e));
}

export function initFileWatch() {
  lumoraBridge.listen('file-changed', ({ payload }) => {
    if (typeof payload !== 'string' || payload === '') return;
    if (payload === state.currentFilePath) checkActiveFile();
    else changedElsewhere.add(payload);
  });
  onActive('shown', () => {
    const path = state.currentFilePath;
    if (path && changedElsewhere.delete(path)) checkActiveFile();
  });
}

// The identity of the file at `path` now; null when it is gone or cannot be read.
async function currentIdentity(path) {
  try {
    return (await lumoraBridge.invoke('get_file_identity', { path })).file_id;
  } catch {
    return null;
  }
}

async function checkActiveFile() {
  if (asking) return;
  asking = true;
  try {
    // A save or load under way ends first: its own file change is no other program's.
    if (ui.documentBusy) await operationsIdle();
    const path = state.currentFilePath;
    const known = state.sourceFileId;
    if (!path || typeof known !== 'string' || known === '') return;
    const now = await currentIdentity(path);
    // Gone: nothing to read again, and a save writes the file anew.
    if (now === null || now === known || settled.get(path) === now) return;
    if (path !== state.currentFilePath || ui.documentBusy) return;
    settled.set(path, now);
    const name = state.fileName;
    if (state.isModified) {
      showNotification(wx(`„${name}“ wurde von einem anderen Programm geändert.`,
        `“${name}” was changed by another program.`), 'info', 6000);
      return;
    }
    const choice = await chooseDialog(wx('Datei wurde geändert', 'File changed'), wx(
      `„${name}“ wurde von einem anderen Programm geändert. Neu laden?`,
      `“${name}” was changed by another program. Reload it?`), [
      ['cancel', wx('Behalten', 'Keep')],
      ['reload', wx('Neu laden', 'Reload')],
    ]);
    if (choice === 'reload') await reloadActiveDocument();
  } finally {
    asking = false;
  }
}
