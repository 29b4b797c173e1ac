// The UI's two languages. `t(key)` reads this table; texts shown by a single
// feature switch in place through `wx(german, english)`. Only 'en' selects
// English: any other stored language reads as German.

import { prefs } from './state.js';

const TEXTS = {
  de: {
    open: 'Öffnen',
    save: 'Speichern',
    line: 'Zeile',
    openTooltip: 'Datei öffnen (⌘O)',
    saveTooltip: 'Speichern (⌘S)',
    expandAllTooltip: 'Alle Ebenen aufklappen (⌘E)',
    collapseAllTooltip: 'Alle Ebenen zuklappen',
    lineNumTooltip: 'Zeilennummern ein/aus',
    gotoLineTooltip: 'Gehe zu Zeile (⇧⌘L)',
    exportTooltip: 'Suchergebnisse exportieren',
    indentGuidesTooltip: 'Einrückungslinien ein/aus',
    minimapTooltip: 'Minimap ein/aus',
    undoTooltip: 'Rückgängig (⌘Z)',
    redoTooltip: 'Wiederholen (⇧⌘Z)',
    searchPlaceholder: 'Suchen... (⌘F)',
    searchResults: 'Suchergebnisse',
    noMatches: 'Keine Treffer',
    replacePlaceholder: 'Ersetzen durch...',
    replace: 'Ersetzen',
    replaceAll: 'Alle ersetzen',
    replaceTooltip: 'Aktuellen Treffer ersetzen',
    replaceAllTooltip: 'Alle Treffer ersetzen (⇧⌘H)',
    toggleReplaceTooltip: 'Suchen und Ersetzen (⌘H)',
    replaced: 'ersetzt',
    replacedCount: 'Treffer ersetzt',
    onlyStringsReplaced: 'Nur String-Werte werden ersetzt',
    gotoLinePlaceholder: 'Zeilennummer eingeben',
    dropText: 'JSON-Datei hierher ziehen oder',
    openFile: 'Datei öffnen',
    noFileLoaded: 'Keine Datei geladen',
    ctxEditValue: 'Wert bearbeiten',
    ctxRenameKey: 'Schlüssel umbenennen',
    ctxChangeType: 'Typ ändern zu…',
    ctxAddElement: 'Element hinzufügen',
    ctxAddProperty: 'Eigenschaft hinzufügen',
    ctxDelete: 'Löschen',
    ctxCopyValue: 'Wert kopieren',
    ctxCopyPath: 'Pfad kopieren',
    ctxDuplicate: 'Duplizieren',
    pathCopied: 'Pfad kopiert',
    checkUpdatesTooltip: 'Nach Updates suchen',
  },
  en: {
    open: 'Open',
    save: 'Save',
    line: 'Line',
    openTooltip: 'Open file (⌘O)',
    saveTooltip: 'Save (⌘S)',
    expandAllTooltip: 'Expand all levels (⌘E)',
    collapseAllTooltip: 'Collapse all levels',
    lineNumTooltip: 'Toggle line numbers',
    gotoLineTooltip: 'Go to line (⇧⌘L)',
    exportTooltip: 'Export search results',
    indentGuidesTooltip: 'Toggle indent guides',
    minimapTooltip: 'Toggle minimap',
    undoTooltip: 'Undo (⌘Z)',
    redoTooltip: 'Redo (⇧⌘Z)',
    searchPlaceholder: 'Search... (⌘F)',
    searchResults: 'Search Results',
    noMatches: 'No matches',
    replacePlaceholder: 'Replace with...',
    replace: 'Replace',
    replaceAll: 'Replace All',
    replaceTooltip: 'Replace current match',
    replaceAllTooltip: 'Replace all matches (⇧⌘H)',
    toggleReplaceTooltip: 'Find and Replace (⌘H)',
    replaced: 'replaced',
    replacedCount: 'matches replaced',
    onlyStringsReplaced: 'Only string values are replaced',
    gotoLinePlaceholder: 'Enter line number',
    dropText: 'Drop JSON file here or',
    openFile: 'Open File',
    noFileLoaded: 'No file loaded',
    ctxEditValue: 'Edit value',
    ctxRenameKey: 'Rename key',
    ctxChangeType: 'Change type to…',
    ctxAddElement: 'Add element',
    ctxAddProperty: 'Add property',
    ctxDelete: 'Delete',
    ctxCopyValue: 'Copy value',
    ctxCopyPath: 'Copy path',
    ctxDuplicate: 'Duplicate',
    pathCopied: 'Path copied',
    checkUpdatesTooltip: 'Check for updates',
  },
};

export function isEnglish() {
  return prefs.language === 'en';
}

// The native dialogs speak the UI's language: the host holds their texts in both.
export function dialogLanguage() {
  return isEnglish() ? 'en' : 'de';
}

export function t(key) {
  const own = TEXTS[isEnglish() ? 'en' : 'de'][key];
  if (own !== undefined) return own;
  const german = TEXTS.de[key];
  return german !== undefined ? german : key;
}

export function wx(german, english) {
  return isEnglish() ? english : german;
}

// Shortcut labels are written with the Mac symbols; elsewhere they read Ctrl+ and Shift+.
export const IS_MAC = /Mac/.test(navigator.platform || '');

export function platformLabel(text) {
  if (IS_MAC || typeof text !== 'string') return text;
  return text.replaceAll('⇧⌘', 'Ctrl+Shift+').replaceAll('⌘⇧', 'Ctrl+Shift+')
    .replaceAll('⌘', 'Ctrl+').replaceAll('⇧', 'Shift+');
}

export function tx(pair) { return isEnglish() ? pair.en : pair.de; }
