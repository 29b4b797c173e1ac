// Real-world files with numbers a double cannot hold (17-digit coordinates, 18-digit ids) in the
// real app: opened from the real open dialog, every node listed, the tokens shown as they
// stand, an unrelated string edited, saved through the real save dialog, and every such
// token of the saved file byte for byte the source's; a number field keeps a long id.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { startApp, makeHome, ROOT } = require('./harness');
const { click, doubleClick, typeText, press, answerOpenDialog, answerSaveDialog } = require('./ui-helpers');

// The UI's JSON core is an ES module; this file is a script, so it is imported once up front.
let JsonCore;
test.before(async () => {
  JsonCore = (await import('../../ui/core/json-core.js')).default;
});

const DATA = path.join(ROOT, 'tests', 'data', 'real-world');
const NOTICE = 'Das Dokument enthält Zahlen, die eine Gleitkommazahl nicht genau fasst; sie bleiben als exakter Text erhalten.';

// The number tokens of a text that a double does not reproduce, in text order.
function exactTokens(text) {
  const found = JsonCore.inexactNumbers(text);
  const tokens = [];
  for (let k = 0; k < found.length; k += 2) tokens.push(text.slice(found[k], found[k + 1]));
  return tokens;
}

function countNodes(value) {
  let n = 1;
  if (value !== null && typeof value === 'object') for (const v of Object.values(value)) n += countNodes(v);
  return n;
}

const valueOf = (p) => `.value-editable[data-path="${p}"]`;
const idle = (app) => app.waitFor('return !ui.documentBusy && !state.pendingMeasurement && !state.metadataDirty', 60000);

// The value element's text and colour class once the path is open and scrolled to.
async function shownValue(app, p) {
  await app.exec('expandToPath(arguments[0]); return 1', p);
  await app.waitFor(`return document.querySelector(${JSON.stringify(valueOf(p))})`);
  return app.exec(`const el = document.querySelector(arguments[0]);
    return { text: el.textContent, type: el.dataset.type }`, valueOf(p));
}

async function editString(app, p, text) {
  await shownValue(app, p);
  await doubleClick(app, valueOf(p));
  await app.waitFor('return document.activeElement && document.activeElement.classList.contains("edit-input")');
  await typeText(app, text);
  await press(app, 'Enter');
  await app.waitFor('return ui.editingPath === null && state.isModified');
}

const CASES = [
  { name: 'canada.json', shown: 'root.features[0].geometry.coordinates[0][0][0]', token: '-65.613616999999977',
    edit: 'root.type', text: 'Sammlung' },
  { name: 'twitter.json', shown: 'root.statuses[0].id', token: '505874924095815681',
    edit: 'root.search_metadata.query', text: 'exakt' },
];

test('canada.json and twitter.json open, show, edit and save with every exact number byte for byte', async () => {
  const home = makeHome();
  const app = await startApp({ home });
  try {
    for (const c of CASES) {
      const file = path.join(DATA, c.name);
      const source = fs.readFileSync(file, 'utf8');
      const tokens = exactTokens(source);
      assert.ok(tokens.length > 100, `${c.name} holds such numbers`);

      await click(app, '#btnOpen');
      await answerOpenDialog('Datei öffnen', file);
      await app.waitFor(`return state.fileName === ${JSON.stringify(c.name)} && !ui.documentBusy`, 30000);
      assert.deepStrictEqual(await app.exec(`const n = document.querySelector('.notification');
        return n && { text: n.textContent, role: n.getAttribute('role') }`), { text: NOTICE, role: 'status' });
      assert.deepStrictEqual(await shownValue(app, c.shown), { text: c.token, type: 'number' });

      // Every node is a row, and the exact ones show their tokens (rows list keys sorted).
      await idle(app);
      await click(app, '#btnExpand');
      await idle(app);
      const listed = await app.exec(`const n = getVisibleRowCount();
        const exact = [];
        for (let i = 0; i < n; i += 10000) {
          for (const r of getExpandedRowsInRange(i, i + 10000)) if (JsonCore.isExactNumber(r.value)) exact.push(JsonCore.numberText(r.value));
        }
        return { n, exact }`);
      assert.strictEqual(listed.n, countNodes(JSON.parse(source)), c.name);
      assert.deepStrictEqual(listed.exact.sort(), tokens.slice().sort(), c.name);

      await editString(app, c.edit, c.text);
      const target = path.join(home, 'saved-' + c.name);
      await click(app, '#btnSave');
      await answerSaveDialog(target);
      await app.waitFor(`return !ui.documentBusy && state.currentFilePath === ${JSON.stringify(target)}`, 30000);
      const saved = fs.readFileSync(target, 'utf8');
      assert.deepStrictEqual(exactTokens(saved), tokens, c.name);
      // Nothing else changed but the edited string (compared as doubles, which both round alike).
      const expected = JSON.parse(source);
      JsonCore.define(JsonCore.getAtPath(expected, JsonCore.parentPath(c.edit)), JsonCore.parsePath(c.edit).pop(), c.text);
      assert.deepStrictEqual(JSON.parse(saved), expected, c.name);
    }

    // A number field shows an exact number's token and stores a longer one exactly.
    const id = 'root.statuses[0].id';
    await shownValue(app, id);
    await doubleClick(app, valueOf(id));
    await app.waitFor('return document.activeElement && document.activeElement.classList.contains("edit-input")');
    assert.strictEqual(await app.exec('return document.activeElement.value'), '505874924095815681');
    await typeText(app, '12345678901234567890123');
    await press(app, 'Enter');
    await app.waitFor('return ui.editingPath === null');
    assert.deepStrictEqual(await shownValue(app, id), { text: '12345678901234567890123', type: 'number' });
    assert.strictEqual(await app.exec('return JSON.stringify(getValueAtPath(arguments[0]))', id), '12345678901234567890123');
  } finally {
    await app.quit();
  }
});
