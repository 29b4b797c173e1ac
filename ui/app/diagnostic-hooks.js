// The diagnostics hooks: the page's last script. They take snapshots of a few key elements,
// which say whether a blank window has its tree at all, and name the files a saved log must
// not replace. The start-up and load steps log themselves (diagnostic.js's `watched`, which
// the modules wrap their functions in), so every caller is seen.

import DiagnosticText from '../core/diagnostic-text.js';
import { diag, setProtectedSources } from './diagnostic.js';
import { state } from './state.js';

const SNAPSHOT_IDS = ['treeContainer', 'virtualContent', 'helpModal', 'helpOverlay'];
const SNAPSHOT_AFTER_START = [4000, 15000]; // ms after the hooks are installed
const SNAPSHOT_AFTER_CLICK = 100; // ms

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
  setProtectedSources(() => [state.currentFilePath]);
  diag('hooks installed');
  for (const ms of SNAPSHOT_AFTER_START) setTimeout(snapshot, ms);
  addEventListener('click', () => setTimeout(snapshot, SNAPSHOT_AFTER_CLICK), true);
}

install();
