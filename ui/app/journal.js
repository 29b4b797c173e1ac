// The crash journal: every change of a document loaded from a file is written down through
// the host as it happens (JournalCore's records), in batches at least once a second, so a
// web process that dies or an app that is killed loses no unsaved edit. A save, closing the
// tab or quitting after the question about unsaved changes removes the journal. At the next
// start (or the page's reload after its process died) the journals left behind are offered
// back: replayed onto their file when it is still the one they were made on, otherwise only
// to be discarded (until then they are kept).
// Documents without a file (REST answers, results in new tabs) are not journaled.

import EditCore from '../core/edit-core.js';
import JournalCore from '../core/journal-core.js';
import { lumoraBridge } from './bridge.js';
import { state } from './state.js';
import { wx } from './i18n.js';
import { errorText, getFileName } from './document.js';
import { showNotification } from './notices.js';
import { chooseDialog } from './choose-dialog.js';

const FLUSH_MS = 400; // a batch waits at most this long before it is written
const BOUND = 64 * 1048576; // the host's bound of one journal
const FULL = 'Journal voll'; // the host's answer at the bound
// A change that cannot be written as a path (a bulk edit names its objects by reference)
// writes the whole document: only for a document this small.
const WHOLE_LIMIT = 8 * 1048576;
const NOTICE_MS = 8000;
// A batch goes to the host in appends of at most this many characters (a longer record
// goes alone): the text of 250,000 changes joined and handed over at once holds the window
// for 60 ms and more. Each append is its own call, so the window paints between them.
const APPEND_CHARS = 512 * 1024;

// session → { id (a promise of the host's id, or null before the first write), lines,
// bytes, whole, stopped, timer, chain }. Weak: a session dropped without its journal ended
// (replaced by a load) does not stay in memory; `live` still ends its journal at the quit.
const journals = new WeakMap();
const live = new Set();

function journalable(doc) {
  return lumoraBridge.available && typeof doc.currentFilePath === 'string' && doc.currentFilePath !== '' &&
    typeof doc.sourceFileId === 'string' && doc.sourceFileId !== '';
}

function journalOf(doc) {
  let journal = journals.get(doc);
  if (journal === undefined) {
    if (!journalable(doc)) return null;
    journal = { id: null, path: doc.currentFilePath, fileId: doc.sourceFileId, lines: [], bytes: 0,
      whole: false, stopped: false, timer: 0, chain: Promise.resolve() };
    journals.set(doc, journal);
    live.add(journal);
  }
  return journal.stopped ? null : journal;
}

// Every operation EditCore runs on a session, as it runs.
function onOperation(doc, op, forward) {
  const journal = journalOf(doc);
  if (journal === null || journal.whole) return; // the whole document written at the flush has it
  if (op.t === 'root') {
    wholeChanged(doc); // written at the flush, when its size is known
    return;
  }
  // A value beyond the bound is not serialised at all: the text alone could exhaust memory.
  const carried = op.t === 'replace' ? (forward ? op.after : op.before) : op.value;
  if (carried !== undefined && (op.t === 'replace' || (op.t === 'add') === forward) &&
      EditCore.estimateBytes(carried) > 4 * BOUND) {
    stop(doc, journal, new Error(FULL));
    return;
  }
  let line;
  try {
    line = JournalCore.recordOf(op, forward);
  } catch (e) {
    stop(doc, journal, e); // a value too deep for the engine's serialiser
    return;
  }
  if (line === null) {
    wholeChanged(doc);
    return;
  }
  journal.lines.push(line);
  journal.bytes += line.length;
  if (journal.bytes > BOUND) {
    stop(doc, journal, new Error(FULL));
    return;
  }
  schedule(doc, journal);
}

// The session's document changed in a way no path names (a transform's tree installed whole,
// an earlier tree swapped back): the next flush writes the whole document.
export function wholeChanged(doc = state) {
  const journal = journalOf(doc);
  if (journal === null) return;
  journal.whole = true;
  journal.lines = [];
  journal.bytes = 0;
  schedule(doc, journal);
}

function schedule(doc, journal) {
  if (journal.timer === 0) journal.timer = setTimeout(() => flush(doc, journal), FLUSH_MS);
}

// Writes what is pending, after what was written before; answers when it is on disk.
function flush(doc, journal) {
  clearTimeout(journal.timer);
  journal.timer = 0;
  journal.chain = journal.chain.then(async () => {
    if (journal.stopped) return;
    let lines = journal.lines;
    if (journal.whole) {
      journal.whole = false;
      if ((doc.fileSize || 0) > WHOLE_LIMIT || EditCore.estimateBytes(doc.jsonData) > 4 * BOUND) throw new Error(FULL);
      lines = [JournalCore.rootRecord(doc.jsonData)];
    }
    journal.lines = [];
    journal.bytes = 0;
    if (lines.length === 0) return;
    if (journal.id === null) {
      journal.id = lumoraBridge.invoke('journal_open', { path: journal.path, expected: journal.fileId, name: getFileName(journal.path) });
    }
    const id = await journal.id;
    for (let from = 0; from < lines.length;) {
      let to = from + 1;
      let chars = lines[from].length;
      while (to < lines.length && chars + 1 + lines[to].length <= APPEND_CHARS) chars += 1 + lines[to++].length;
      const content = to - from === lines.length ? lines.join('\n') : lines.slice(from, to).join('\n');
      await lumoraBridge.invoke('journal_append', { id, content });
      if (journal.stopped) return; // ended meanwhile: its file goes, nothing more is written
      from = to;
    }
  }).catch((e) => stop(doc, journal, e));
  return journal.chain;
}

// Said once; the journal written so far goes (a part of the changes would restore a document
// the user never had) and the document is not journaled again until it is saved.
function stop(doc, journal, error) {
  if (journal.stopped) return;
  journal.stopped = true;
  live.delete(journal);
  clearTimeout(journal.timer);
  journal.lines = [];
  const name = getFileName(journal.path);
  const full = errorText(error) === FULL;
  showNotification(full
    ? wx(`„${name}“: zu viele ungespeicherte Änderungen, sie werden nicht mehr für einen Absturz gesichert. Bitte speichern.`,
      `“${name}”: too many unsaved changes; they are no longer kept for a crash. Please save.`)
    : wx(`„${name}“: ungespeicherte Änderungen werden nicht mehr für einen Absturz gesichert: ${errorText(error)}`,
      `“${name}”: unsaved changes are no longer kept for a crash: ${errorText(error)}`), 'error', NOTICE_MS);
  removeJournal(journal);
}

function removeJournal(journal) {
  const opened = journal.id;
  journal.chain = journal.chain.then(async () => {
    if (opened === null) return;
    const id = await opened;
    await lumoraBridge.invoke('journal_close', { id, remove: true });
  }).catch((e) => console.info('journal_close:', e));
  return journal.chain;
}

// The session's changes are saved or given up (saved, closed, discarded): its journal goes,
// and the next change starts a new one over the file as it is then.
export function endJournal(doc) {
  const journal = journals.get(doc);
  if (journal === undefined) return Promise.resolve();
  journals.delete(doc);
  return end(journal);
}

function end(journal) {
  live.delete(journal);
  clearTimeout(journal.timer);
  journal.stopped = true;
  return removeJournal(journal);
}

export function endAllJournals() {
  return Promise.all([...live].map(end));
}

// ---------------------------------------------------------------------------------------
// What an earlier run left

// Asks about the journals an earlier run or page left, once at start. `open(path)` opens a
// file as a tab (or shows its tab) and answers whether it did; `apply(change)` shows a
// change of the active document.
export async function offerRestore(open, apply) {
  if (!lumoraBridge.available) return;
  let listed;
  try {
    listed = await lumoraBridge.invoke('journal_list');
  } catch (e) {
    console.error('journal_list:', e);
    return;
  }
  if (!Array.isArray(listed) || listed.length === 0) return;
  const usable = listed.filter((j) => j.unchanged === true);
  const changed = listed.filter((j) => j.unchanged !== true);
  const names = (list) => list.map((j) => `• ${j.name || getFileName(j.path)} (${j.path})`).join('\n');
  let text = '';
  if (usable.length > 0) {
    text += wx(`Ungespeicherte Änderungen der letzten Sitzung wurden gefunden:\n${names(usable)}`,
      `Unsaved changes from the last session were found:\n${names(usable)}`);
  }
  if (changed.length > 0) {
    text += (text ? '\n\n' : '') + wx(
      `Diese Dateien wurden seitdem verändert; ihre ungespeicherten Änderungen lassen sich nicht mehr anwenden und können nur verworfen werden:\n${names(changed)}`,
      `These files have changed since; their unsaved changes can no longer be applied and can only be discarded:\n${names(changed)}`);
  }
  const choices = [['later', wx('Später fragen', 'Ask later')], ['discard', wx('Verwerfen', 'Discard')]];
  if (usable.length > 0) choices.push(['ok', wx('Wiederherstellen', 'Restore')]);
  const choice = await chooseDialog(wx('Ungespeicherte Änderungen wiederherstellen?', 'Restore unsaved changes?'), text, choices);
  if (choice === 'discard') {
    for (const j of listed) await close(j.id);
    return;
  }
  if (choice !== 'ok') return; // kept for the next start
  for (const j of usable) await restore(j, open, apply);
}

async function close(id) {
  try {
    await lumoraBridge.invoke('journal_close', { id, remove: true });
  } catch (e) {
    console.error('journal_close:', e);
  }
}

// Opens the journal's file and plays its changes onto it as one undo step; the document is
// then journaled anew (the replayed changes are its first records) and the old journal goes.
async function restore(listedJournal, open, apply) {
  const name = listedJournal.name || getFileName(listedJournal.path);
  try {
    const records = JournalCore.parseRecords(await lumoraBridge.invoke('journal_read', { id: listedJournal.id }) || '');
    if (!(await open(listedJournal.path))) return;
    const doc = state;
    if (doc.currentFilePath !== listedJournal.path || doc.sourceFileId !== listedJournal.file_id) {
      showNotification(wx(`„${name}“ wurde inzwischen verändert; die Änderungen bleiben zum Verwerfen beim nächsten Start.`,
        `“${name}” has changed meanwhile; its changes are kept to be discarded at the next start.`), 'error', NOTICE_MS);
      return;
    }
    const change = JournalCore.replay(doc, records);
    if (change !== null) apply(change);
    const journal = journals.get(doc);
    if (journal !== undefined) await flush(doc, journal);
    await close(listedJournal.id);
  } catch (e) {
    console.error('Wiederherstellen:', e);
    showNotification(wx(`„${name}“: Änderungen konnten nicht wiederhergestellt werden: ${errorText(e)}`,
      `“${name}”: changes could not be restored: ${errorText(e)}`), 'error', NOTICE_MS);
  }
}

export function initJournal() {
  EditCore.observe(onOperation);
}
