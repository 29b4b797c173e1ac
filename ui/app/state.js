// The working state of the UI. `state` is the active document session (see
// core/document-session.js): the document, its tree view, history, match list and caches.
// It is one live binding that `activateSession` swaps, so every module reads the document
// now shown. Views subscribe with `onActive` to the active session's events once at start-up;
// a session that gave way reaches no view any more. Window-wide settings live apart from the
// sessions: `prefs` (stored preferences) and `ui` (what the window is doing now).

import DocumentSession from '../core/document-session.js';
import SliceScheduler from '../core/slice-scheduler.js';

// The one scheduler of the window: every session runs its long jobs on it.
export const scheduler = SliceScheduler.createScheduler();

export const prefs = {
  language: 'de', // 'en' or anything else (German)
  theme: 'dark',
  showIndentGuides: true,
  showLineNumbers: false,
  showMinimap: false,
};

export const ui = {
  documentBusy: false, // a load or a save is running; they never overlap
  textsApplied: false, // the stored language's texts are in place (shortly after start)
  lastReadRoute: null, // read route of the last host load: 'A' … 'E', 'host' or 'pieces', for the developer log
  editingPath: null, // path of the value being edited inline
  editingKey: false, // a key rename is open
  draggedPath: null, // path of the row being dragged
  minimapDragging: false,
  // software updates: a check runs (no second one starts) / an accepted update is being
  // installed (exit requests and the menu's undo and redo are ignored meanwhile)
  updateRunning: false,
  updateInstalling: false,
};

export function createSession() {
  return DocumentSession.createDocumentSession({ scheduler });
}

export let state = createSession();

const relay = DocumentSession.createEmitter(DocumentSession.SESSION_EVENTS);
const detachers = [];

function attach(session) {
  for (const name of DocumentSession.SESSION_EVENTS) {
    detachers.push(session.on(name, (detail) => relay.emit(name, detail)));
  }
}

attach(state);

// Told before another session becomes the active one (a load, a tab switch): what a tool
// keeps only for the document it was opened on is dropped here.
const switchHandlers = [];
export function onSessionSwitch(handler) {
  switchHandlers.push(handler);
}

// Makes `session` the one the window shows. The session that gives way keeps its data and
// caches, but its jobs end and its events reach no view.
export function activateSession(session) {
  if (session === state) return;
  for (const handler of switchHandlers) handler(session);
  state.cancelJobs();
  while (detachers.length > 0) detachers.pop()();
  state = session;
  attach(session);
}

// Subscribes to an event of whichever session is active; answers the remover.
export function onActive(name, handler) {
  return relay.on(name, handler);
}
