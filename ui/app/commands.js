// The page's side of the command table: the function each command runs, `runCommand(id)` —
// the one entry the native menu, the toolbar, the keys and the help reach — and the
// toolbar's faces, tooltips and accessible names drawn from the table in the UI's language.

import Commands from '../core/commands.js';
import { state, ui } from './state.js';
import { IS_MAC, isEnglish, platformLabel } from './i18n.js';
import { activeDocumentId, closeDocument, openFile, saveFile } from './workspace.js';
import { nativeUndo } from './editing.js';
import { collapseAll, collapseLevel, expandAll, expandLevel } from './tree.js';
import { toggleIndentGuides, toggleLineNumbers, toggleMinimap } from './gutters.js';
import { showGotoDialog, showGotoLineDialog } from './navigation.js';
import { showDuplicates, showSchema, showStatistics } from './inspect.js';
import { showRawView } from './raw-view.js';
import { showBulk } from './bulk.js';
import { bookmarkShortcut, showBookmarks } from './bookmarks.js';
import { toggleJsonPathBar } from './jsonpath.js';
import { exportSearchResults, toggleCSVDropdown } from './exports.js';
import { showRestClient } from './rest-client.js';
import { checkForUpdates } from './updates.js';
import { showTableView } from './table.js';
import { showSmartDiffView } from './smart-diff.js';
import { showTransform } from './transform.js';
import { showDataProfile, showMaskedExport } from './profile.js';
import { showPipeline } from './pipeline.js';
import { showJoin } from './join.js';
import {
  focusSearchField, nextMatch, prevMatch, replaceAllMatches, replaceCurrentMatch, showMatchList, toggleReplaceBar,
  toggleSearchKeys, toggleSearchRegex, toggleSearchValues,
} from './search.js';
import { setLanguage, setTheme, showHelp } from './shell.js';
import { offerIndexedNodeTab } from './indexed.js';

// Bound late: the diagnostics panel assigns its opener itself.
const RUN = {
  open: () => openFile(),
  save: () => saveFile(), // queued: waits for a running load
  close_tab: () => closeDocument(activeDocumentId()),
  undo: () => nativeUndo(false),
  redo: () => nativeUndo(true),
  cut: () => document.execCommand('cut'),
  copy: () => document.execCommand('copy'),
  select_all: () => document.execCommand('selectAll'),
  expand_all: () => expandAll(),
  collapse_all: () => collapseAll(),
  level_up: () => expandLevel(),
  level_down: () => collapseLevel(),
  toggle_guides: () => toggleIndentGuides(),
  toggle_line_numbers: () => toggleLineNumbers(),
  toggle_minimap: () => toggleMinimap(),
  goto_line: () => showGotoLineDialog(),
  goto_path: () => showGotoDialog(),
  statistics: () => showStatistics(),
  raw_view: () => showRawView(),
  duplicates: () => showDuplicates(),
  schema: () => showSchema(),
  bulk: () => showBulk(),
  bookmarks: () => showBookmarks(),
  bookmark: () => { if (!ui.documentBusy) bookmarkShortcut(); },
  jsonpath: () => toggleJsonPathBar(),
  export_menu: () => toggleCSVDropdown(),
  export_matches: () => exportSearchResults(),
  rest_client: () => showRestClient(),
  check_updates: () => checkForUpdates(true),
  table_view: () => showTableView(),
  compare: () => showSmartDiffView(),
  transform: () => showTransform(),
  masked_export: () => showMaskedExport(),
  data_profile: () => showDataProfile(),
  pipeline: () => showPipeline(),
  join: () => showJoin(),
  search: () => focusSearchField(),
  search_keys: () => toggleSearchKeys(),
  search_values: () => toggleSearchValues(),
  search_regex: () => toggleSearchRegex(),
  prev_match: () => prevMatch(),
  next_match: () => nextMatch(),
  match_list: () => showMatchList(),
  toggle_replace: () => toggleReplaceBar(),
  replace: () => replaceCurrentMatch(),
  replace_all: () => replaceAllMatches(),
  theme_dark: () => setTheme('dark'),
  theme_light: () => setTheme('light'),
  lang_de: () => setLanguage('de'),
  lang_en: () => setLanguage('en'),
  show_help: () => showHelp(),
  show_diagnostics: () => globalThis.showDiagnostics(),
};

// Whether the command's condition holds now.
export function commandEnabled(id) {
  const command = Commands.get(id);
  if (!command || !RUN[id]) return false;
  switch (command.when) {
    case 'always': return true;
    case 'document': return state.jsonData !== undefined && !ui.documentBusy;
    case 'matches': return state.jsonData !== undefined && state.searchMatches.length > 0;
    default: return false;
  }
}

// Runs the command `id` when its condition holds; answers what the command answers (a
// promise for the queued ones), or false when it did not run. A failure is logged, never
// thrown at the menu or a key handler.
export function runCommand(id) {
  if (!commandEnabled(id)) return false;
  // A whole-document tool tells why it is not offered for a file too large for the page.
  if (state.indexed && Commands.isWhole(id)) {
    offerIndexedNodeTab();
    return false;
  }
  try {
    const result = RUN[id]();
    if (result && typeof result.then === 'function') {
      result.then(undefined, (e) => console.warn(`Befehl ${id}:`, e));
    }
    return result === undefined ? true : result;
  } catch (e) {
    console.warn(`Befehl ${id}:`, e);
    return false;
  }
}

// The command a key chord means, when the page answers it itself: the clipboard and
// select-all chords stay with the focused field and the tree (the menu items make the same
// call), and with the host, its menu answers Mod+W.
const MENU_ONLY = new Set(['cut', 'copy', 'select_all']);
export function commandForKey(event, hosted) {
  const id = Commands.commandForChord({
    key: event.key, mod: IS_MAC ? event.metaKey : event.ctrlKey, shift: event.shiftKey, alt: event.altKey,
  });
  if (id === null || MENU_ONLY.has(id) || (hosted && id === 'close_tab')) return null;
  return id;
}

// ---------------------------------------------------------------------------------------
// The toolbar from the table

function languageOf() {
  return isEnglish() ? 'en' : 'de';
}

// Faces, tooltips and accessible names of every button the table names, in the UI's language.
export function applyCommandTexts() {
  const lang = languageOf();
  for (const { id, button } of Commands.buttons()) {
    const el = document.getElementById(button);
    if (!el) continue;
    const face = Commands.face(id, lang);
    if (face) {
      const label = el.querySelector('.label');
      if (label) {
        if (label.textContent !== face) label.textContent = face;
      } else if (el.children.length === 0 && el.textContent !== face) {
        el.textContent = face;
      }
    }
    const tip = platformLabel(Commands.tooltip(id, lang, IS_MAC));
    if (el.title !== tip) el.title = tip;
    // A symbol beside a word is decoration; a button that shows only a symbol is named by
    // what it does.
    for (const icon of el.querySelectorAll('.icon')) icon.setAttribute('aria-hidden', 'true');
    const name = Commands.accessibleName(id, lang);
    if (el.getAttribute('aria-label') !== name) el.setAttribute('aria-label', name);
  }
}

// The help's shortcut list from the table.
export function renderHelpShortcuts(grid) {
  const lang = languageOf();
  const cells = [];
  for (const entry of Commands.helpEntries(lang, IS_MAC)) {
    const keys = document.createElement('span');
    keys.className = 'kbd';
    keys.textContent = platformLabel(entry.keys);
    const text = document.createElement('span');
    text.textContent = platformLabel(entry.text);
    cells.push(keys, text);
  }
  grid.replaceChildren(...cells);
}

// Every button the table names runs its command on a click.
export function initCommands() {
  for (const { id, button } of Commands.buttons()) {
    const el = document.getElementById(button);
    if (el) el.addEventListener('click', () => runCommand(id));
  }
}
