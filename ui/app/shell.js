// The frame around the tree: toolbar wiring, language and theme with their stored
// preferences, keyboard shortcuts, dropping files, the help, notifications and the window
// reports to the host. Feature code lives in its own file; the shell only calls it.

import { lumoraBridge } from './bridge.js';
import { applyCommandTexts, commandForKey, initCommands, renderHelpShortcuts, runCommand } from './commands.js';
import { prefs, state, ui } from './state.js';
import { IS_MAC, applyStaticTexts, isEnglish, platformLabel, wx } from './i18n.js';
import { handleFieldHistoryKey, isModKey, isTextField } from './keys.js';
import { idleText, noFileText, showNotification } from './notices.js';
import { isModalOpen } from './modal.js';
import { createDialog, relabelDialogs } from './dialog.js';
import { HELP_FOOTER, HELP_SECTIONS, HELP_TITLE } from '../core/help-text.js';
import { pair } from '../core/text-pair.js';
import { editSelectedRow } from './editing.js';
import { handleFile, loadFile, loadFileFromPath, renderDocumentTabs } from './workspace.js';
import { repaintStatusBar, showLoadError } from './document.js';
import { collapseLevel, expandLevel, renderVisibleItems } from './tree.js';
import { handleKeyDown, hideGotoDialog, hideGotoLineDialog } from './navigation.js';
import { redrawMinimap } from './gutters.js';
import { handleRowMenuKey } from './context-menu.js';
import { handleSearchKey, hideMatchList, updateSearchLanguage } from './search.js';
import { hideJsonPathBar } from './jsonpath.js';
import { refreshSavedViewControls } from './saved-views.js';
import { watched } from './diagnostic.js';

const LANG_KEY = 'lumora-lang';
const THEME_KEY = 'lumora-theme';
const WINDOW_REPORT_DELAY = 500; // ms of quiet after a resize or move before the host is told

function shellEl(id) {
  return document.getElementById(id);
}

function readPreference(key) {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

// Storage that refuses the write leaves the stored preference as it was.
function storePreference(key, value) {
  try {
    localStorage.setItem(key, value);
  } catch (e) {
    console.warn(`Einstellung ${key} nicht gespeichert:`, e);
  }
}

// ---------------------------------------------------------------------------------------
// Language and theme

export function setLanguage(lang) {
  prefs.language = String(lang);
  storePreference(LANG_KEY, prefs.language);
  updateUILanguage();
  renderDocumentTabs();
  sendMenuLanguage();
}

function sendMenuLanguage() {
  if (!lumoraBridge.available) return;
  lumoraBridge.invoke('set_menu_language', { lang: isEnglish() ? 'en' : 'de' })
    .catch((e) => console.info('set_menu_language:', e));
}

export function setTheme(theme) {
  prefs.theme = theme === 'light' ? 'light' : 'dark';
  storePreference(THEME_KEY, String(theme));
  const light = theme === 'light';
  document.documentElement.classList.toggle('light', light);
  document.body.classList.toggle('light', light);
  redrawMinimap(); // its bars are drawn in the theme's colours
}

const IDLE_TEXTS = ['Bereit', 'Ready'];

// A button that shows only a symbol ("↶", "📊", "K") is named by its tooltip without the
// shortcut, so a screen reader says what it does instead of reading the glyph.
const WORD = /\p{L}{2}/u;
function nameSymbolButtons() {
  // A symbol beside a word is decoration: the word alone is the name.
  for (const icon of document.querySelectorAll('button .icon')) icon.setAttribute('aria-hidden', 'true');
  for (const button of document.querySelectorAll('button[title]')) {
    if (WORD.test(button.textContent)) continue;
    const name = button.title.replace(/\s*\([^()]*\)\s*$/, '').trim();
    if (name && button.getAttribute('aria-label') !== name) button.setAttribute('aria-label', name);
  }
}

function updateUILanguage() {
  try {
    applyStaticTexts();
    if (state.jsonData === undefined && shellEl('nodeCount')) shellEl('nodeCount').textContent = noFileText();
    else repaintStatusBar();
    const status = shellEl('status');
    if (status && IDLE_TEXTS.includes(status.textContent)) status.textContent = idleText();
    updateSearchLanguage();
    refreshSavedViewControls();
    document.documentElement.lang = isEnglish() ? 'en' : 'de';
    nameSymbolButtons();
    applyCommandTexts();
    relabelDialogs(); // the open ones too, the help's shortcut list with them
    if (state.jsonData !== undefined) renderVisibleItems(); // the tree's name
  } catch (e) {
    console.error('Sprache konnte nicht angewendet werden:', e);
  }
}

// The theme is applied before the first paint; texts follow once the page has settled.
export const initSettings = watched('initSettings', function initSettings() {
  setTheme(readPreference(THEME_KEY) || 'dark');
  prefs.language = readPreference(LANG_KEY) || 'de';
  setTimeout(() => {
    updateUILanguage();
    if (prefs.language !== 'de') sendMenuLanguage();
    ui.textsApplied = true;
  }, 100);
});

// Tooltips and every text of the page (help, hints, key caps) are written with the Mac symbols.
export function applyPlatformLabels() {
  if (IS_MAC) return;
  for (const el of document.querySelectorAll('[title]')) el.title = platformLabel(el.title);
  const texts = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = texts.nextNode(); node !== null; node = texts.nextNode()) {
    if (/[⌘⇧]/.test(node.data)) node.data = platformLabel(node.data);
  }
}

// ---------------------------------------------------------------------------------------
// Help

let help = null; // the help dialog, made at start-up and kept

function buildHelp() {
  const grid = document.createElement('div');
  grid.className = 'help-grid';
  help = createDialog({
    id: 'helpModal', className: 'help-modal', titleId: 'helpTitle', closeId: 'btnHelpClose',
    backdropId: 'helpOverlay', backdropClass: 'help-backdrop', title: HELP_TITLE, keep: true, backdropClose: true,
    onLanguage: () => renderHelpShortcuts(grid),
  });
  help.body.append(grid);
  // The help is written with the Mac symbols; elsewhere it reads Ctrl+ and Shift+.
  const shown = (text) => pair(platformLabel(text.de), platformLabel(text.en));
  for (const section of HELP_SECTIONS) {
    help.body.append(help.build('h3', { className: 'help-section', text: shown(section.heading) }),
      help.build('p', { text: shown(section.text) }));
  }
  help.body.append(help.build('p', { className: 'help-footer', text: HELP_FOOTER }));
  renderHelpShortcuts(grid);
}

export function showHelp() {
  if (help.isOpen()) return;
  help.open({ focus: help.closeButton });
}

function hideHelp() {
  help.close();
}

// ---------------------------------------------------------------------------------------
// Keyboard

function handleGlobalKeyDown(event) {
  if (handleFieldHistoryKey(event)) return;
  if (isModalOpen()) return; // the dialog's keys are its own (see modal.js)
  // A modal dialog answers its own keys; the page behind it stays still.
  if (event.target instanceof Element && event.target.closest('.dialog')) return;
  // Search chords, Mod+H also from a text field.
  if (handleSearchKey(event)) return;
  if (isTextField(event.target)) return;
  if (event.key === 'F1') {
    event.preventDefault();
    showHelp();
    return;
  }
  if (event.key === 'F2' && state.jsonData !== undefined && !help.isOpen()) {
    event.preventDefault();
    editSelectedRow(event.shiftKey);
    return;
  }
  if (!help.isOpen() && handleRowMenuKey(event)) return;
  if (event.key === 'Escape') {
    hideMatchList();
    hideHelp();
    hideGotoDialog();
    hideGotoLineDialog();
    hideJsonPathBar();
  }
  if (help.isOpen()) return;
  if (isModKey(event)) {
    const id = commandForKey(event, lumoraBridge.available);
    if (id) {
      event.preventDefault();
      if (!event.repeat) runCommand(id);
    }
    return;
  }
  if (ui.documentBusy) return; // the document is being replaced
  if (state.jsonData !== undefined && !event.altKey) {
    if (event.key === '+' || event.key === '=') {
      event.preventDefault();
      expandLevel();
      return;
    }
    if (event.key === '-') {
      event.preventDefault();
      collapseLevel();
      return;
    }
  }
  handleKeyDown(event);
}

// ---------------------------------------------------------------------------------------
// Dropping files

function isJsonFileForDrop(file) {
  return /\.(json|txt)$/i.test(file.name) || file.type === 'application/json';
}

function initDropHandling() {
  const mark = (on) => {
    const zone = shellEl('dropZone');
    if (zone) zone.classList.toggle('drag-over', on);
  };
  const carriesFiles = (e) => Boolean(e.dataTransfer) && [...e.dataTransfer.types].includes('Files');
  document.addEventListener('dragover', (e) => {
    e.preventDefault();
    if (carriesFiles(e)) mark(true); // a row being moved is no file drop
  });
  document.addEventListener('dragleave', (e) => {
    if (!e.relatedTarget || !document.documentElement.contains(e.relatedTarget)) mark(false);
  });
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    mark(false);
    // The host turns every dropped file it accepts into an open-file event.
    if (lumoraBridge.available) return;
    const file = e.dataTransfer && e.dataTransfer.files[0];
    if (!file) return;
    if (isJsonFileForDrop(file)) loadFile(file);
    else showNotification(wx('Bitte eine JSON-Datei auswählen', 'Please choose a JSON file'), 'error');
  });
}

// ---------------------------------------------------------------------------------------
// Wiring

export const initUIEventListeners = watched('initUIEventListeners', function initUIEventListeners() {
  initCommands(); // the buttons the command table names
  buildHelp();
  shellEl('btnDropZoneOpen').addEventListener('click', () => runCommand('open'));
  shellEl('fileInput').addEventListener('change', handleFile);
  document.addEventListener('keydown', handleGlobalKeyDown);
  initDropHandling();
});

// Size and position go to the host after 500 ms of quiet, one timer each. The bridge reports
// the inner size in logical pixels already (GTK's and the page's unit), so it is sent as is.
export const initWindowStateTracking = watched('initWindowStateTracking', function initWindowStateTracking() {
  const bridge = lumoraBridge;
  if (!bridge.available) return;
  bridge.listen('open-file', ({ payload }) => {
    if (typeof payload === 'string' && payload !== '') loadFileFromPath(payload);
  });
  // A file handed over (a second launch, the desktop) that cannot be opened: the host says
  // which and why.
  bridge.listen('open-file-failed', ({ payload }) => {
    if (typeof payload === 'string' && payload !== '') showLoadError(payload);
  });
  const report = () => {
    const size = bridge.window.innerSize();
    const pos = bridge.window.outerPosition();
    bridge.invoke('save_window_state', {
      width: Math.round(size.width),
      height: Math.round(size.height),
      x: Math.round(pos.x),
      y: Math.round(pos.y),
    }).catch(() => {});
  };
  let resizeTimer = null;
  let moveTimer = null;
  let lastSize = '';
  let lastPosition = '';
  const restart = (timer) => {
    clearTimeout(timer);
    return setTimeout(report, WINDOW_REPORT_DELAY);
  };
  // Both notifications come with every configure of the window; only a real change restarts.
  bridge.window.onResized((f) => {
    const size = `${f.width}x${f.height}`;
    if (size === lastSize) return;
    lastSize = size;
    resizeTimer = restart(resizeTimer);
  });
  bridge.window.onMoved((f) => {
    const position = `${f.x},${f.y}`;
    if (position === lastPosition) return;
    lastPosition = position;
    moveTimer = restart(moveTimer);
  });
});
