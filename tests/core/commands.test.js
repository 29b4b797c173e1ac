// The command table: every entry complete in both languages, every button it names present
// in the page, shortcuts unique and read back from key events, labels as the platforms show
// them, and the menu bar's layout naming only commands of the table.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import Commands from '../../ui/core/commands.js';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

test('every command is complete in both languages and every button it names is in the page', () => {
  const page = fs.readFileSync(path.join(ROOT, 'ui', 'index.html'), 'utf8');
  for (const c of Commands.all()) {
    for (const field of ['label', 'tooltip', 'face', 'hint']) {
      if (c[field] === undefined) continue;
      assert.ok(c[field].de && c[field].en, `${c.id}.${field} in both languages`);
    }
    if (c.role === undefined && c.scope !== 'row') assert.ok(['always', 'document', 'matches'].includes(c.when), c.id);
    if (c.scope === 'row') assert.ok(c.id.startsWith('row_') && c.button === undefined && c.label, c.id);
    // What a screen reader and a tooltip say: never empty.
    assert.ok(Commands.accessibleName(c.id, 'de') && Commands.accessibleName(c.id, 'en'), c.id);
    if (c.button !== undefined) assert.ok(page.includes(`id="${c.button}"`), `${c.button} of ${c.id} in index.html`);
  }
  const buttons = Commands.buttons().map((b) => b.button);
  assert.strictEqual(new Set(buttons).size, buttons.length, 'one command per button');
});

test('the menu bar names only commands of the table, each once', () => {
  const seen = [];
  const walk = (items) => {
    for (const item of items) {
      if (item === '-') continue;
      if (typeof item === 'string') seen.push(item);
      else walk(item.items);
    }
  };
  for (const menu of Commands.table.menubar) walk(menu.items);
  for (const id of seen) assert.ok(Commands.get(id), id);
  assert.strictEqual(new Set(seen).size, seen.length);
  for (const entry of Commands.table.help) {
    if (entry.command !== undefined) assert.ok(Commands.get(entry.command), entry.command);
  }
});

test('key events find their command; labels follow the platform', () => {
  const cases = [
    [{ key: 's', mod: true }, 'save'],
    [{ key: 'S', mod: true }, 'save'], // a letter in either case
    [{ key: 'S', mod: true, shift: true }, null],
    [{ key: 'l', mod: true, shift: true }, 'goto_line'],
    [{ key: 'l', mod: true }, 'match_list'],
    [{ key: 'z', mod: true }, 'undo'],
    [{ key: 'Z', mod: true, shift: true }, 'redo'],
    [{ key: 'y', mod: true }, 'redo'],
    [{ key: 'g', mod: true, shift: true }, 'prev_match'],
    [{ key: 'h', mod: true, shift: true }, 'replace_all'],
    [{ key: 's', mod: false }, null], // plain keys are the tree's
    [{ key: 'e', mod: true, alt: true }, null],
    [{ key: 'q', mod: true }, null], // a native item's accelerator is the host's
    [{ key: 'k', mod: true }, null],
  ];
  for (const [event, id] of cases) assert.strictEqual(Commands.commandForChord(event), id, JSON.stringify(event));

  const labels = [
    ['CmdOrCtrl+O', 'Ctrl+O', '⌘O'],
    ['CmdOrCtrl+Shift+L', 'Ctrl+Shift+L', '⇧⌘L'],
    ['F1', 'F1', 'F1'],
    ['+', '+', '+'],
    ['CmdOrCtrl++', 'Ctrl++', '⌘+'],
  ];
  for (const [chord, linux, mac] of labels) {
    assert.strictEqual(Commands.chordLabel(chord, false), linux, chord);
    assert.strictEqual(Commands.chordLabel(chord, true), mac, chord);
  }
  assert.strictEqual(Commands.tooltip('open', 'de', false), 'Datei öffnen (Ctrl+O)');
  assert.strictEqual(Commands.tooltip('open', 'en', true), 'Open file (⌘O)');
  assert.strictEqual(Commands.tooltip('toggle_minimap', 'en', false), 'Toggle minimap');
  assert.strictEqual(Commands.accessibleName('undo', 'en'), 'Undo');
  assert.strictEqual(Commands.label('expand_all', 'en'), 'Expand All');
  assert.strictEqual(Commands.face('expand_all', 'de'), 'Aufklappen');
  // A context-menu entry's hint: a gesture as written, else its shortcut.
  assert.strictEqual(Commands.hint('row_edit_value', 'en', false), 'Double-click');
  assert.strictEqual(Commands.hint('row_copy_value', 'de', false), 'Ctrl+C');
  assert.strictEqual(Commands.hint('row_copy_path', 'de', false), '');
  assert.deepStrictEqual(Commands.helpEntries('en', false).slice(0, 2), [
    { keys: 'Ctrl+O', text: 'Open files (several at once)' },
    { keys: 'Ctrl+E', text: 'Expand all levels' },
  ]);
});

test('the whole-document tools are marked, and only with true', () => {
  for (const id of ['statistics', 'table_view', 'compare', 'transform', 'data_profile', 'pipeline', 'join', 'bulk', 'schema',
    'duplicates', 'raw_view', 'masked_export', 'expand_all']) assert.equal(Commands.isWhole(id), true, id);
  for (const id of ['open', 'save', 'search', 'jsonpath', 'export_menu', 'export_matches', 'undo', 'level_up']) {
    assert.equal(Commands.isWhole(id), false, id);
  }
});
