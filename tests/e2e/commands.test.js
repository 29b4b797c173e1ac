// The command table drawn in the real app: every button the table names shows its face,
// tooltip and accessible name in the UI's language, the help lists the table's shortcuts,
// and a button, its key and the native menu's call run the same command.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { startWithDocument, click, press } = require('./ui-helpers');

const drawn = (app) => app.exec(`return [...document.querySelectorAll('button')].filter((b) => b.id)
  .map((b) => ({ id: b.id, title: b.title, name: b.getAttribute('aria-label'), face: (b.querySelector('.label') || b).textContent }))
  .concat([{ id: 'help', rows: [...document.querySelectorAll('#helpModal .help-grid span')].map((s) => s.textContent) }])`);

test('buttons and the help are drawn from the command table in both languages', async () => {
  const { default: Commands } = await import('../../ui/core/commands.js');
  const { app } = await startWithDocument('{"a": [1, 2], "b": {"c": true}}');
  try {
    for (const lang of ['de', 'en']) {
      await app.exec(`setLanguage(${JSON.stringify(lang)}); return 1`);
      await app.waitFor(`return document.documentElement.lang === ${JSON.stringify(lang)}`);
      const byId = Object.fromEntries((await drawn(app).catch((e) => { throw new Error(`drawn ${lang}: ${e.message}`); })).map((b) => [b.id, b]));
      for (const { id, button } of Commands.buttons()) {
        const b = byId[button];
        assert.ok(b, button);
        assert.strictEqual(b.title, Commands.tooltip(id, lang, false), `${button} ${lang}`);
        assert.strictEqual(b.name, Commands.accessibleName(id, lang), `${button} ${lang}`);
        const face = Commands.face(id, lang);
        if (face) assert.strictEqual(b.face, face, `${button} ${lang}`);
      }
      const linux = (text) => text.replaceAll('⇧', 'Shift+').replaceAll('⌘', 'Ctrl+');
      const rows = Commands.helpEntries(lang, false).flatMap((e) => [linux(e.keys), linux(e.text)]);
      assert.deepStrictEqual(byId.help.rows, rows);
    }
  } finally {
    await app.quit();
  }
});

test('a toolbar button, its key and the menu call run the same command', async () => {
  const { app } = await startWithDocument('{"a": [1, 2], "b": {"c": true}}');
  try {
    const open = () => app.exec('return state.expandAllMode === true');
    await click(app, '#btnExpand');
    await app.waitFor('return state.expandAllMode === true');
    await app.exec('collapseAll(); return 1');
    assert.strictEqual(await open(), false);
    await press(app, 'Control', 'e');
    await app.waitFor('return state.expandAllMode === true');
    await app.exec('collapseAll(); return 1');
    // The native menu's item makes exactly this call.
    assert.strictEqual(await app.exec('return runCommand("expand_all")'), true);
    assert.strictEqual(await open(), true);
    // A command whose condition does not hold does not run, from anywhere.
    assert.strictEqual(await app.exec('return runCommand("next_match")'), false);
    assert.strictEqual(await app.exec('return runCommand("no_such_command")'), false);
  } finally {
    await app.quit();
  }
});
