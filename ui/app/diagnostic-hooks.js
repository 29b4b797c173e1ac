// The diagnostics hooks: the page's last script. They wrap the page functions of the start-up
// and load path by their global names, so calls through those names (the native menu's, the
// tests') log begin, done or failed; and they take snapshots of a few key elements, which say
// whether a blank window has its tree at all. Callers inside the modules hold their own
// references and are not seen, as any caller that kept an earlier form would not be.

import DiagnosticText from '../core/diagnostic-text.js';
import { diag, setProtectedSources } from './diagnostic.js';
import { state } from './state.js';

const WATCHED = [
  'initSettings', 'initMinimapEvents', 'initUIEventListeners', 'initWindowStateTracking', 'openFile',
  'loadFileFromPath', 'readAndParseFile', 'finalizeLoad', 'initializeWorkspace',
];
const SNAPSHOT_IDS = ['treeContainer', 'virtualContent', 'helpModal', 'helpOverlay'];
const SNAPSHOT_AFTER_START = [4000, 15000]; // ms after the hooks are installed
const SNAPSHOT_AFTER_CLICK = 100; // ms

function watch(name) {
  const original = globalThis[name];
  if (typeof original !== 'function') {
    diag(`missing function ${name}`);
    return;
  }
  globalThis[name] = function watched(...args) {
    diag(`begin ${name}`);
    let result;
    try {
      result = original.apply(this, args);
    } catch (e) {
      diag(`failed ${name} ${DiagnosticText.failureName(e)}`);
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
        diag(`failed ${name} ${DiagnosticText.failureName(e)}`);
        throw e;
      });
  };
}

function snapshot() {
  for (const id of SNAPSHOT_IDS) {
    const el = document.getElementById(id);
    if (!el) {
      diag(DiagnosticText.snapshotLine({ id, missing: true }));
      continue;
    }
    const style = getComputedStyle(el);
    const rect = el.getBoundingClientRect();
    diag(DiagnosticText.snapshotLine({
      id, className: el.className, children: el.childElementCount, display: style.display,
      visibility: style.visibility, opacity: style.opacity, x: rect.x, y: rect.y, width: rect.width, height: rect.height,
    }));
  }
}

function install() {
  for (const name of WATCHED) watch(name);
  setProtectedSources(() => [state.currentFilePath]);
  diag('hooks installed');
  for (const ms of SNAPSHOT_AFTER_START) setTimeout(snapshot, ms);
  addEventListener('click', () => setTimeout(snapshot, SNAPSHOT_AFTER_CLICK), true);
}

install();
