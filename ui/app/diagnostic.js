// The diagnostics log: timestamped lines about what the UI does (host commands and their
// outcome, clicks, the page's busy state, script errors, blocked content), kept for the whole
// run, shown in the floating panel, mirrored to the host's error output and saved as text.
//
// This module is the page's first script, a module graph of its own ahead of the entry, so
// it is running before any other script starts and still runs when the entry's graph fails to
// load; it sees every command the UI sends because it wraps the bridge before anyone calls it.
// Its own four calls (the mirror, the graphics mode, the save dialog and the write) go to the
// bridge directly and make no lines. No line holds a command's arguments or result: see
// DiagnosticText.

import { lumoraBridge } from './bridge.js';
import DiagnosticText from '../core/diagnostic-text.js';

const D = DiagnosticText;
const FOLLOW_PX = 4; // the view follows new lines when it was this close to its end
const SAVE_FILTER_NAME = { de: 'Diagnoseprotokoll', en: 'Diagnostic log' };

// The UI's language is read only when the panel speaks (a save), through a late import: a
// fault in the entry's modules never keeps this graph from starting. The log's lines are
// the same in both languages: they are what a saved log holds.
async function languageOf() {
  try {
    const { tx, dialogLanguage } = await import('./i18n.js');
    return { tx, dialog: dialogLanguage() };
  } catch {
    return { tx: (pair) => pair.de, dialog: 'de' };
  }
}

const lines = [];
const direct = lumoraBridge.invoke;
let logView = null;
let shown = false;
let focusBefore = null;
let protectedSources = () => [];

export function diag(message) {
  const line = D.logLine(new Date(), message);
  lines.push(line);
  if (logView === null) logView = document.getElementById('diagnosticLog');
  if (logView !== null) {
    const follow = logView.scrollHeight - logView.scrollTop - logView.clientHeight <= FOLLOW_PX;
    logView.append(line + '\n');
    if (follow) logView.scrollTop = logView.scrollHeight;
  }
  // Fire and forget: a slow or failing host never holds up the UI.
  if (lumoraBridge.available) direct('diagnostic_event', { event: line }).catch(() => {});
}

// `fn` as a watched step of the start-up or a load: each call logs "begin <name>", then
// "done <name>" when it returned (an asynchronous one: when its promise fulfilled) or
// "failed <name> <error>"; its result and its failure pass on unchanged. The modules wrap
// their own functions, so every caller is seen, the modules' own calls included.
export function watched(name, fn) {
  return function watchedStep(...args) {
    diag(`begin ${name}`);
    let result;
    try {
      result = fn.apply(this, args);
    } catch (e) {
      diag(`failed ${name} ${D.failureName(e)}`);
      throw e;
    }
    if (result === null || typeof result !== 'object' || typeof result.then !== 'function') {
      diag(`done ${name}`);
      return result;
    }
    return result.then(
      (value) => {
        diag(`done ${name}`);
        return value;
      },
      (e) => {
        diag(`failed ${name} ${D.failureName(e)}`);
        throw e;
      });
  };
}

export function diagnosticLines() {
  return lines.slice();
}

// The files a saved log must not replace (the open documents); the page names them.
export function setProtectedSources(list) {
  protectedSources = list;
}

export function showDiagnostics() {
  const panel = document.getElementById('diagnosticPanel');
  if (!panel || shown) return;
  shown = true;
  focusBefore = document.activeElement;
  panel.hidden = false;
  const log = document.getElementById('diagnosticLog');
  log.scrollTop = log.scrollHeight;
  log.focus();
}

function hideDiagnostics() {
  const panel = document.getElementById('diagnosticPanel');
  if (!panel || !shown) return;
  shown = false;
  panel.hidden = true;
  const back = focusBefore;
  focusBefore = null;
  if (back instanceof HTMLElement && back.isConnected) back.focus();
}

function failureText(e) {
  if (e instanceof Error) return e.message;
  return String(e);
}

async function saveLog() {
  const button = document.getElementById('saveDiagnostics');
  const status = document.getElementById('diagnosticSaveStatus');
  const report = (text) => {
    status.textContent = text;
    status.hidden = false;
  };
  button.disabled = true;
  status.hidden = true;
  const { tx, dialog } = await languageOf();
  try {
    if (!lumoraBridge.available) throw new Error(tx({ de: 'Kein Host verfügbar', en: 'No host available' }));
    const filters = [{ name: tx(SAVE_FILTER_NAME), extensions: ['txt'] }];
    const path = await direct('choose_save_path', { defaultPath: D.saveFileName(new Date()), filters, language: dialog });
    if (typeof path !== 'string' || path === '') return;
    // The log never replaces a document that is open.
    const sources = protectedSources().filter((p) => typeof p === 'string' && p !== '');
    await direct('validate_export_path', { path, sources });
    await direct('write_export_text', { path, content: D.logText(lines) });
    report(tx({ de: 'Protokoll gespeichert.', en: 'Log saved.' }));
  } catch (e) {
    report(tx({ de: 'Protokoll konnte nicht gespeichert werden: ', en: 'The log could not be saved: ' }) + failureText(e));
  } finally {
    button.disabled = false;
  }
}

function wrapBridge() {
  try {
    const invoke = lumoraBridge.invoke;
    lumoraBridge.invoke = function loggedInvoke(command, args) {
      const name = D.safeName(command);
      diag(`IPC begin ${name}`);
      let answer;
      try {
        answer = invoke.call(this, command, args);
      } catch (e) {
        diag(`IPC failed ${name} error=${D.failureName(e)}`);
        throw e;
      }
      return Promise.resolve(answer).then(
        (value) => {
          diag(`IPC done ${name} type=${D.resultKind(value)}`);
          return value;
        },
        (e) => {
          diag(`IPC failed ${name} error=${D.failureName(e)}`);
          throw e;
        });
    };
  } catch (e) {
    diag(`IPC wrapper unavailable ${D.failureName(e)}`);
  }
}

function clickLabel(target) {
  if (!(target instanceof Element)) return 'UNKNOWN';
  const button = target.closest('button');
  if (button && button.id) return D.safeName(button.id);
  return target.tagName.toUpperCase();
}

// The frame the operation queue makes inert (and the body, should anything set it there).
function watchInert() {
  const targets = [document.body, document.getElementById('app')].filter(Boolean);
  const last = new Map(targets.map((el) => [el, el.inert]));
  new MutationObserver(() => {
    for (const el of targets) {
      if (el.inert === last.get(el)) continue;
      last.set(el, el.inert);
      diag(`body inert=${el.inert}`);
    }
  }).observe(document.body, { attributes: true, attributeFilter: ['inert'], subtree: true });
}

function start() {
  addEventListener('error', (e) => {
    if (e instanceof ErrorEvent) diag(D.errorLine(e.message, e.filename, e.lineno));
  });
  addEventListener('unhandledrejection', (e) => diag(`UNHANDLED ${D.failureName(e.reason)}`));
  document.addEventListener('securitypolicyviolation', (e) => diag(D.blockedLine(e.violatedDirective, e.blockedURI)));
  // Capture on the window: seen before any handler of the page, even one that stops it.
  addEventListener('click', (e) => diag(`click ${clickLabel(e.target)}`), true);
  document.addEventListener('DOMContentLoaded', () => diag('DOMContentLoaded reached'));
  wrapBridge();
  if (lumoraBridge.available) {
    direct('graphics_mode').then(
      (mode) => diag(mode === 'compatible' ? 'Grafikmodus: Kompatibel' : 'Grafikmodus: Standard'),
      () => {});
  }
  diag(`bootstrap readyState=${document.readyState} ipc=${lumoraBridge.available}`);
  watchInert();
  document.getElementById('closeDiagnostics')?.addEventListener('click', hideDiagnostics);
  document.getElementById('saveDiagnostics')?.addEventListener('click', saveLog);
  document.getElementById('diagnosticPanel')?.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      e.stopPropagation();
      hideDiagnostics();
    }
  });
  // The menu's item and the log's own page names; assigned here rather than with the other
  // page names so the panel opens even when the entry's module graph failed to load.
  Object.assign(globalThis, { showDiagnostics, diag });
}

start();
