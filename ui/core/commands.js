// Commands — the one table of the UI's commands (commands.json, which the host reads too for
// the native menu): each command's id, labels in both languages, tooltip, shortcuts and when
// it may run, and the rules read from it: the menu bar's layout, the text of a tooltip, which
// command a key chord means, and the help's list of shortcuts. Which function a command runs
// is bound by the page (ui/app/commands.js), by id.
// Pure: no DOM, no document state.
// An ES module: the page and node import the same table.

import TABLE from './commands.json' with { type: 'json' };

const Commands = (function () {
  const LANGUAGES = ['de', 'en'];
  // When a command may run: 'always'; 'document' with a document loaded and no operation
  // replacing it; 'matches' with search matches. Native items (a `role`) belong to the host;
  // a row's commands (`scope: "row"`, the context menu's entries) act on the row they are
  // offered for, which the menu decides.
  const CONDITIONS = ['always', 'document', 'matches'];
  // `whole: true`: the command works on the whole document in the page (a tool, a view of all
  // of it), so it is refused for a document the host holds (a file too large for the page).

  const byId = new Map();
  for (const c of TABLE.commands) {
    if (byId.has(c.id)) throw new Error(`command ${c.id} twice in the table`);
    if (c.role === undefined && c.scope !== 'row' && !CONDITIONS.includes(c.when)) {
      throw new Error(`command ${c.id} has no condition`);
    }
    if (c.whole !== undefined && c.whole !== true) throw new Error(`command ${c.id}: whole is true or absent`);
    byId.set(c.id, Object.freeze(c));
  }

  function get(id) {
    return byId.get(id) || null;
  }

  // Whether command `id` works on the whole document (see `whole` above).
  function isWhole(id) {
    const c = byId.get(id);
    return c !== undefined && c.whole === true;
  }

  function all() {
    return [...byId.values()];
  }

  function text(pair, lang) {
    if (!pair) return '';
    return lang === 'en' ? pair.en : pair.de;
  }

  // ---------------------------------------------------------------------------------------
  // Shortcuts. The table writes them as the native menu does ("CmdOrCtrl+Shift+Z", "F1",
  // "+"); the page shows them with the platform's symbols.

  function parseChord(chord) {
    const parts = chord.split('+');
    // "+" alone and "CmdOrCtrl++" name the plus key.
    let key = parts.pop();
    if (key === '' && parts.length > 0 && parts[parts.length - 1] === '') {
      parts.pop();
      key = '+';
    }
    return { mod: parts.includes('CmdOrCtrl'), shift: parts.includes('Shift'), alt: parts.includes('Alt'), key };
  }

  // "CmdOrCtrl+Shift+L" → "⇧⌘L" on a Mac, "Ctrl+Shift+L" elsewhere.
  function chordLabel(chord, mac) {
    const c = parseChord(chord);
    const key = c.key.length === 1 ? c.key.toUpperCase() : c.key;
    if (mac) return (c.alt ? '⌥' : '') + (c.shift ? '⇧' : '') + (c.mod ? '⌘' : '') + key;
    return (c.mod ? 'Ctrl+' : '') + (c.alt ? 'Alt+' : '') + (c.shift ? 'Shift+' : '') + key;
  }

  // The first shortcut of a command as shown, or ''.
  function shortcutLabel(id, mac) {
    const c = get(id);
    return c && c.keys && c.keys.length > 0 ? chordLabel(c.keys[0], mac) : '';
  }

  // The command a key event means ({ key, mod, shift, alt }, `mod` being Ctrl or ⌘ as the
  // platform has it), or null. Letters match in either case; Shift must match exactly.
  const chordIndex = new Map();
  for (const c of byId.values()) {
    if (c.role !== undefined || c.scope === 'row') continue; // the host's; the row's are shown only
    for (const chord of c.keys || []) {
      const p = parseChord(chord);
      if (!p.mod) continue; // plain keys are the tree's own (see navigation)
      const k = `${p.key.toLowerCase()}|${p.shift}|${p.alt}`;
      if (chordIndex.has(k)) throw new Error(`shortcut ${chord} twice in the table`);
      chordIndex.set(k, c.id);
    }
  }

  function commandForChord(event) {
    if (!event || !event.mod || typeof event.key !== 'string') return null;
    return chordIndex.get(`${event.key.toLowerCase()}|${!!event.shift}|${!!event.alt}`) || null;
  }

  // ---------------------------------------------------------------------------------------
  // Texts drawn from the table

  // A menu item's label; for commands without one, the tooltip.
  function label(id, lang) {
    const c = get(id);
    if (!c) return '';
    return text(c.label || c.tooltip || c.face, lang);
  }

  // The face of a toolbar button that shows a word, or ''.
  function face(id, lang) {
    const c = get(id);
    return c ? text(c.face, lang) : '';
  }

  // "Datei öffnen (Ctrl+O)": the tooltip and, when the command has one, its shortcut.
  function tooltip(id, lang, mac) {
    const c = get(id);
    if (!c) return '';
    const tip = text(c.tooltip || c.face || c.label, lang);
    const keys = shortcutLabel(id, mac);
    return keys ? `${tip} (${keys})` : tip;
  }

  // The accessible name of a command's control: its tooltip without the shortcut, or its face.
  function accessibleName(id, lang) {
    const c = get(id);
    if (!c) return '';
    return text(c.tooltip || c.face || c.label, lang);
  }

  // What a context-menu entry shows beside its label: its hint, else its shortcut, or ''.
  function hint(id, lang, mac) {
    const c = get(id);
    if (!c) return '';
    return c.hint ? text(c.hint, lang) : shortcutLabel(id, mac);
  }

  // The help's shortcut list: [{ keys, text }] in the table's order.
  function helpEntries(lang, mac) {
    return TABLE.help.map((entry) => ({
      keys: entry.command !== undefined ? shortcutLabel(entry.command, mac) : entry.keys,
      text: text(entry.text, lang),
    }));
  }

  // Every command shown on a toolbar button: [{ id, button }].
  function buttons() {
    return all().filter((c) => c.button !== undefined).map((c) => ({ id: c.id, button: c.button }));
  }

  return Object.freeze({
    LANGUAGES, get, all, isWhole, parseChord, chordLabel, shortcutLabel, commandForChord,
    label, face, tooltip, accessibleName, hint, helpEntries, buttons, table: TABLE,
  });
})();

export default Commands;
