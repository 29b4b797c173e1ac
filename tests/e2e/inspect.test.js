// Inspection tools in the real app: the statistics, duplicates and schema panels opened from
// the toolbar and the keyboard and closed by ✕, overlay and Escape, with document text shown
// as text; the jump from a duplicate to its record; each bulk operation applied and undone in
// one step, with its refusals; the raw view of the selected node and of the document; the
// wide-document refusal; on a larger document the walks in slices with progress in their
// panel and cancelled by closing it, and the raw view's bound and its notice.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { startApp, makeHome } = require('./harness');
const { grantFiles, press, click, typeText } = require('./ui-helpers');

async function openWith(files) {
  const home = makeHome();
  const paths = {};
  for (const [name, content] of Object.entries(files)) {
    paths[name] = path.join(home, name);
    fs.writeFileSync(paths[name], content);
  }
  grantFiles(home, Object.values(paths));
  const app = await startApp({ home });
  return { app, paths };
}

async function load(app, file) {
  assert.strictEqual(await app.run('return await loadFileFromPath(args[0])', file), true);
  await app.waitFor(`return !ui.documentBusy && document.getElementById('virtualList') !== null`);
}

const visible = (app, id) => app.exec(`return document.getElementById(arguments[0]).classList.contains('visible')`, id);
const waitShown = (app, id) => app.waitFor(`return document.getElementById('${id}').classList.contains('visible')`);
const waitHidden = (app, id) => app.waitFor(`return !document.getElementById('${id}').classList.contains('visible')`);
const notification = (app) => app.waitFor(`const n = document.querySelector('#notifications .notification');
  return n && { text: n.textContent, type: n.className.replace('notification notification-', '') }`);
const clearNotification = (app) => app.exec(`document.getElementById('notifications').replaceChildren(); return 1`);
const docText = (app) => app.exec('return JSON.stringify(state.jsonData)');

// The three ways a panel closes, in turn: ✕, a click on its overlay, Escape; the panel is
// opened by `open` unless it is open already.
async function closeEachWay(app, open, modalId, closeId, overlayId) {
  for (const how of ['close', 'overlay', 'escape']) {
    if (!(await visible(app, modalId))) await open();
    await waitShown(app, modalId);
    if (how === 'close') await click(app, '#' + closeId);
    else if (how === 'overlay') await app.exec(`document.getElementById(arguments[0]).click(); return 1`, overlayId);
    else await press(app, 'Escape');
    await waitHidden(app, modalId);
    assert.strictEqual(await visible(app, overlayId), false, `${modalId} closed by ${how}`);
  }
}

const RECORD = { id: 1, name: '<b>Anna</b>', tags: ['x'] };
const SMALL = {
  records: [RECORD, { tags: ['x'], name: '<b>Anna</b>', id: 1 }, { id: 2, name: 'Bob' }, RECORD, { id: 1, name: '<b>Anna</b>', tags: ['y'] }],
  meta: { big: 0, flag: true, none: null },
};
// An id a double cannot hold: it counts as a number and shows as one in the schema.
const SMALL_TEXT = JSON.stringify(SMALL, null, 2).replace('"big": 0', '"big": 12345678901234567890');

test('statistics, duplicates and schema panels; the jump from a duplicate', async () => {
  const { app, paths } = await openWith({ 'small.json': SMALL_TEXT });
  try {
    assert.strictEqual(await app.exec(`return btnStats.disabled`), true, 'no document: disabled');
    await load(app, paths['small.json']);

    // Statistics from the toolbar.
    await click(app, '#btnStats');
    await waitShown(app, 'statsModal');
    const stats = await app.exec(`const c = document.getElementById('statsContent');
      const texts = (s) => [...c.querySelectorAll(s)].map((e) => e.textContent);
      return {
        heading: document.querySelector('#statsModal h2').textContent,
        cards: texts('.stats-card').map((t) => t),
        bars: [...c.querySelectorAll('.stats-bar')].map((b) => [b.id, Math.round(parseFloat(b.style.width)), b.style.backgroundColor]),
        counts: texts('.stats-bar-count'),
        keysHeading: texts('.stats-heading'),
        keys: texts('.stats-key-row'),
        markup: c.querySelectorAll('b').length,
        focus: document.activeElement.id,
      }`);
    assert.strictEqual(stats.heading, '📊 Statistik');
    assert.deepStrictEqual(stats.cards, ['29Knoten gesamt', '4Max. Tiefe', `${fs.statSync(paths['small.json']).size} BDateigröße`, '8Unique Keys']);
    assert.deepStrictEqual(stats.bars, [
      ['stats-bar-objekte', 78, 'rgb(86, 156, 214)'],
      ['stats-bar-arrays', 56, 'rgb(197, 134, 192)'],
      ['stats-bar-strings', 100, 'rgb(206, 145, 120)'],
      ['stats-bar-zahlen', 67, 'rgb(181, 206, 168)'],
      ['stats-bar-booleans', 11, 'rgb(220, 220, 170)'],
      ['stats-bar-null', 11, 'rgb(106, 153, 85)'],
    ]);
    assert.deepStrictEqual(stats.counts, ['7', '5', '9', '6', '1', '1']);
    assert.deepStrictEqual(stats.keysHeading, ['Häufigste Keys']);
    assert.deepStrictEqual(stats.keys.slice(0, 3), ['id5', 'name5', 'tags4']);
    assert.strictEqual(stats.markup, 0, 'document text is never markup');
    assert.strictEqual(stats.focus, 'btnStatsClose');
    await press(app, 'Escape');
    await waitHidden(app, 'statsModal');
    await app.exec(`document.getElementById('virtualList').focus(); return 1`);
    await closeEachWay(app, () => press(app, 'Control', 'i'), 'statsModal', 'btnStatsClose', 'statsOverlay');

    // Duplicates: the reordered record is the same record, a differing one is not.
    await click(app, '#btnDuplicates');
    await waitShown(app, 'dupesModal');
    await app.waitFor(`return document.querySelector('#dupesContent .dupes-group') !== null`);
    const dupes = await app.exec(`const c = document.getElementById('dupesContent');
      return {
        heading: document.querySelector('#dupesModal h2').textContent,
        groups: [...c.querySelectorAll('.dupes-group')].map((g) => [g.querySelector('.dupes-group-header').textContent,
          [...g.querySelectorAll('.dupes-group-item')].map((i) => i.textContent)]),
        status: document.getElementById('status').textContent,
        markup: c.querySelectorAll('b').length,
      }`);
    assert.strictEqual(dupes.heading, '🔍 Duplikate');
    assert.deepStrictEqual(dupes.groups, [
      ['3× identisch: {"id":1,"name":"<b>Anna</b>","tags":["x"]}', ['root.records[0]', 'root.records[1]', 'root.records[3]']],
    ]);
    assert.strictEqual(dupes.status, '1 Duplikat-Gruppen gefunden');
    assert.strictEqual(dupes.markup, 0);

    // A click on an entry closes the panel and shows the record: branch open, selected, centred.
    assert.strictEqual(await app.exec(`return findVisibleRowIndex('root.records[3]')`), -1);
    await click(app, '#dupesContent .dupes-group-item[data-path="root.records[3]"]');
    await waitHidden(app, 'dupesModal');
    const jump = await app.exec(`const i = findVisibleRowIndex('root.records[3]');
      return { i, selected: state.selectedPath, index: state.selectedIndex,
        centred: Math.abs(state.scrollTop - Math.max(0, i * ROW_HEIGHT - state.containerHeight / 2)) < 1 }`);
    assert.ok(jump.i > 0);
    assert.deepStrictEqual(jump, { i: jump.i, selected: 'root.records[3]', index: jump.i, centred: true });
    await closeEachWay(app, () => click(app, '#btnDuplicates'), 'dupesModal', 'btnDupesClose', 'dupesOverlay');

    // Schema: required and optional members, a union, the exact number as a number.
    await click(app, '#btnSchema');
    await waitShown(app, 'schemaModal');
    const schema = await app.exec(`const c = document.getElementById('schemaContent');
      return { heading: document.querySelector('#schemaModal h2').textContent,
        lines: [...c.querySelectorAll('.schema-node')].map((l) => l.textContent),
        optional: [...c.querySelectorAll('.schema-optional')].length,
        badges: [...c.querySelectorAll('[class^="schema-type-"]')].map((b) => b.className + ':' + b.textContent) }`);
    assert.strictEqual(schema.heading, '📐 Schema-Validierung');
    assert.deepStrictEqual(schema.lines, [
      'object { (2 keys)',
      '  "records" *: ',
      '    array [ (5 items)]',
      '      object {',
      '        "id" *: number',
      '        "name" *: string',
      '        "tags" ?: ',
      '          array []',
      '            string',
      '      }',
      '  "meta" *: ',
      '    object { (3 keys)',
      '      "big" *: number',
      '      "flag" *: boolean',
      '      "none" *: null',
      '    }',
      '}',
    ]);
    assert.strictEqual(schema.optional, 1);
    assert.ok(schema.badges.includes('schema-type-number:number'));
    await closeEachWay(app, () => click(app, '#btnSchema'), 'schemaModal', 'btnSchemaClose', 'schemaOverlay');
  } finally {
    await app.quit();
  }
});

const BULK = { id: 0, items: [{ id: 1, status: 'old' }, { id: 2, status: 'new', extra: { status: 'old' } }], note: 'x' };

test('the panels say what they left out: groups shown of all found, the schema read from the first records', async () => {
  // 76 pairs of identical records, then records where a field appears only late.
  const records = [];
  for (let i = 0; i < 76; i++) records.push({ pair: i }, { pair: i });
  const late = Array.from({ length: 150 }, (_, i) => (i < 120 ? { id: i } : { id: i, note: 'late' }));
  const { app, paths } = await openWith({ 'many.json': JSON.stringify({ records, late }) });
  try {
    await load(app, paths['many.json']);
    await click(app, '#btnDuplicates');
    await waitShown(app, 'dupesModal');
    await app.waitFor(`return document.querySelector('#dupesContent .dupes-group') !== null`);
    assert.deepStrictEqual(await app.exec(`return [document.querySelector('#dupesContent .dupes-summary').textContent,
      document.querySelectorAll('#dupesContent .dupes-group').length, document.getElementById('status').textContent]`),
    ['50 von 76 Duplikat-Gruppen gezeigt', 50, '50 von 76 Duplikat-Gruppen gezeigt']);
    await press(app, 'Escape');
    await waitHidden(app, 'dupesModal');

    await click(app, '#btnSchema');
    await waitShown(app, 'schemaModal');
    const lines = await app.exec(`return [...document.querySelectorAll('#schemaContent .schema-node')].map((l) => l.textContent)`);
    assert.ok(lines.includes('    array [ (150 items)] — aus den ersten 100 Datensätzen'), lines.join('\n'));
    assert.ok(lines.includes('    array [ (152 items)] — aus den ersten 100 Datensätzen'), lines.join('\n'));
    await press(app, 'Escape');
    await waitHidden(app, 'schemaModal');

    // English.
    await app.exec("setLanguage('en'); return 1");
    await click(app, '#btnDuplicates');
    await waitShown(app, 'dupesModal');
    await app.waitFor(`return document.querySelector('#dupesContent .dupes-summary') !== null`);
    assert.strictEqual(await app.exec(`return document.querySelector('#dupesContent .dupes-summary').textContent`),
      'Showing 50 of 76 duplicate groups');
    await press(app, 'Escape');
    await waitHidden(app, 'dupesModal');
    await click(app, '#btnSchema');
    await waitShown(app, 'schemaModal');
    assert.strictEqual(await app.exec(`return document.querySelectorAll('#schemaContent .schema-sample').length`), 2);
    assert.strictEqual(await app.exec(`return document.querySelector('#schemaContent .schema-sample').textContent`),
      ' — from the first 100 records');
  } finally {
    await app.quit();
  }
});

test('bulk operations: each applied as one undo step, refusals change nothing', async () => {
  const { app, paths } = await openWith({
    'bulk.json': JSON.stringify(BULK, null, 2),
    'collide.json': JSON.stringify({ items: [{ id: 1 }, { id: 2, key_id: 9 }] }),
  });
  try {
    await load(app, paths['bulk.json']);
    const original = await docText(app);

    // The sections and labels follow the chosen operation.
    await click(app, '#btnBulk');
    await waitShown(app, 'bulkModal');
    const fields = await app.exec(`const s = document.getElementById('bulkOp');
      const label = (id) => document.getElementById(id).hidden ? null : document.querySelector('#' + id + ' label').textContent;
      const out = { heading: document.querySelector('#bulkModal h2').textContent,
        options: [...s.options].map((o) => [o.value, o.textContent]),
        placeholders: ['bulkKeyFrom', 'bulkKeyTo', 'bulkNewValue'].map((id) => document.getElementById(id).placeholder),
        buttons: [btnBulkPreview.textContent, btnBulkApply.textContent], preview: document.getElementById('bulkPreview').hidden, labels: [] };
      for (const o of s.options) {
        s.value = o.value;
        s.dispatchEvent(new Event('change'));
        out.labels.push([label('bulkFieldFrom'), label('bulkFieldTo'), label('bulkFieldValue')]);
      }
      s.value = 'renameKey';
      s.dispatchEvent(new Event('change'));
      return out`);
    assert.deepStrictEqual(fields, {
      heading: '⚡ Bulk-Operationen',
      options: [['renameKey', 'Key umbenennen'], ['deleteKey', 'Key löschen'], ['replaceValue', 'Wert ersetzen'], ['addKey', 'Key hinzufügen']],
      placeholders: ['z.B. old_name', 'z.B. new_name', 'z.B. "text", 42, true, null'],
      buttons: ['Vorschau', 'Anwenden'],
      preview: true,
      labels: [
        ['Alter Key-Name:', 'Neuer Key-Name:', null],
        ['Key zum Löschen:', null, null],
        ['Key-Name:', 'Suchwert (JSON):', 'Neuer Wert (JSON):'],
        ['Neuer Key-Name:', null, 'Wert (JSON):'],
      ],
    });

    // Typed by the keyboard: the preview counts the members, then the rename applies.
    await click(app, '#bulkKeyFrom');
    await typeText(app, ' status ');
    await click(app, '#btnBulkPreview');
    assert.strictEqual(await app.exec("const p = document.getElementById('bulkPreview'); return p.hidden ? null : p.textContent"),
      'Gefunden: 3 Vorkommen von "status" werden betroffen.');
    await click(app, '#bulkKeyTo');
    await typeText(app, 'state');
    await press(app, 'Enter');
    assert.deepStrictEqual(await notification(app), { text: '3 Änderungen angewendet', type: 'success' });
    await waitHidden(app, 'bulkModal');
    assert.strictEqual(await docText(app), JSON.stringify({ id: 0, items: [{ id: 1, state: 'old' },
      { id: 2, extra: { state: 'old' }, state: 'new' }], note: 'x' }));
    assert.deepStrictEqual(await app.exec(`return [document.title.startsWith('● '), btnUndo.disabled, state.undoStack.length,
      document.querySelectorAll('.virtual-item[data-path="root.items"]').length]`), [true, false, 1, 1]);
    await press(app, 'Control', 'z');
    await app.waitFor(`return state.undoStack.length === 0`);
    assert.strictEqual(await docText(app), original, 'one undo restores every object');

    // The other operations, each applied and undone.
    const cases = [
      ['deleteKey', 'status', '', '', 3, { id: 0, items: [{ id: 1 }, { id: 2, extra: {} }], note: 'x' }],
      ['replaceValue', 'status', '"old"', '"neu"', 2,
        { id: 0, items: [{ id: 1, status: 'neu' }, { id: 2, status: 'new', extra: { status: 'neu' } }], note: 'x' }],
      ['addKey', 'flag', '', '', 4, { id: 0, items: [{ id: 1, status: 'old', flag: null },
        { id: 2, status: 'new', extra: { status: 'old', flag: null }, flag: null }], note: 'x', flag: null }],
      ['addKey', 'meta', '', '{"v": [1]}', 4, { id: 0, items: [{ id: 1, status: 'old', meta: { v: [1] } },
        { id: 2, status: 'new', extra: { status: 'old', meta: { v: [1] } }, meta: { v: [1] } }], note: 'x', meta: { v: [1] } }],
    ];
    for (const [op, from, to, value, count, expected] of cases) {
      const label = `${op} ${from}`;
      await clearNotification(app);
      await click(app, '#btnBulk');
      await waitShown(app, 'bulkModal');
      await app.exec(`bulkOp.value = arguments[0]; bulkOp.dispatchEvent(new Event('change'));
        bulkKeyFrom.value = arguments[1]; bulkKeyTo.value = arguments[2]; bulkNewValue.value = arguments[3]; return 1`,
      op, from, to, value);
      // The preview counts what the operation then changes.
      await click(app, '#btnBulkPreview');
      assert.strictEqual(await app.exec("const p = document.getElementById('bulkPreview'); return p.hidden ? null : p.textContent"),
        `Gefunden: ${count} Vorkommen von "${from}" werden betroffen.`, label);
      await click(app, '#btnBulkApply');
      assert.deepStrictEqual(await notification(app), { text: `${count} Änderungen angewendet`, type: 'success' }, label);
      await waitHidden(app, 'bulkModal');
      assert.strictEqual(await docText(app), JSON.stringify(expected), label);
      await press(app, 'Control', 'z');
      await app.waitFor(`return state.undoStack.length === 0`);
      assert.strictEqual(await docText(app), original, `${label}: undone`);
    }
    // Each added object is its own copy.
    await app.exec(`bulkOp.value = 'addKey'; bulkKeyFrom.value = 'meta'; bulkNewValue.value = '{"v": 1}'; return 1`);
    await app.run('return await bulkApply()');
    assert.strictEqual(await app.exec('return state.jsonData.meta !== state.jsonData.items[0].meta'), true);
    await press(app, 'Control', 'z');
    await app.waitFor(`return state.undoStack.length === 0`);

    // Refusals: the dialog stays open, nothing changes, no undo entry.
    const refusals = [
      ['renameKey', '', 'x', '', 'Bitte Key-Name eingeben'],
      ['renameKey', 'id', '  ', '', 'Bitte neuen Key-Namen eingeben'],
      ['replaceValue', 'status', 'old', '"neu"', null], // unquoted text is no JSON value
      ['addKey', 'flag', '', '{oops', null],
    ];
    await click(app, '#btnBulk');
    await waitShown(app, 'bulkModal');
    for (const [op, from, to, value, message] of refusals) {
      await clearNotification(app);
      await app.exec(`bulkOp.value = arguments[0]; bulkOp.dispatchEvent(new Event('change'));
        bulkKeyFrom.value = arguments[1]; bulkKeyTo.value = arguments[2]; bulkNewValue.value = arguments[3]; return 1`,
      op, from, to, value);
      await click(app, '#btnBulkApply');
      const note = await notification(app);
      assert.strictEqual(note.type, 'error', op);
      if (message !== null) assert.strictEqual(note.text, message);
      else assert.ok(note.text.length > 0);
      assert.strictEqual(await visible(app, 'bulkModal'), true, 'the dialog stays open');
    }
    // An empty key also stops the preview.
    await clearNotification(app);
    await app.exec(`bulkKeyFrom.value = ' '; return 1`);
    await click(app, '#btnBulkPreview');
    assert.deepStrictEqual(await notification(app), { text: 'Bitte Key-Name eingeben', type: 'error' });
    // Nothing matched: reported as a count of 0, the dialog closes, no undo entry.
    await clearNotification(app);
    await app.exec(`bulkOp.value = 'deleteKey'; bulkOp.dispatchEvent(new Event('change')); bulkKeyFrom.value = 'absent'; return 1`);
    await click(app, '#btnBulkApply');
    assert.deepStrictEqual(await notification(app), { text: '0 Änderungen angewendet', type: 'success' });
    await waitHidden(app, 'bulkModal');
    assert.deepStrictEqual(await app.exec('return [state.undoStack.length, JSON.stringify(state.jsonData)]'), [0, original]);

    // A rename that would collide in one object changes nothing anywhere and names the object.
    await load(app, paths['collide.json']);
    const before = await docText(app);
    await click(app, '#btnBulk');
    await waitShown(app, 'bulkModal');
    await app.exec(`bulkOp.value = 'renameKey'; bulkOp.dispatchEvent(new Event('change'));
      bulkKeyFrom.value = 'id'; bulkKeyTo.value = 'key_id'; return 1`);
    await clearNotification(app);
    await click(app, '#btnBulkApply');
    assert.deepStrictEqual(await notification(app), {
      text: 'Der Ziel-Key "key_id" existiert bereits in root.items[1]. Keine Änderungen vorgenommen.', type: 'error' });
    assert.deepStrictEqual(await app.exec('return [state.undoStack.length, state.isModified]'), [0, false]);
    assert.strictEqual(await docText(app), before);
    await closeEachWay(app, () => click(app, '#btnBulk'), 'bulkModal', 'btnBulkClose', 'bulkOverlay');
  } finally {
    await app.quit();
  }
});

test('raw view of the selected node and of the document, coloured as text', async () => {
  const doc = { list: [1, -2.5e3, true, null], text: 'a "quoted" <i>tag</i> & {x: 1}', nested: { k: 'v' } };
  const { app, paths } = await openWith({ 'raw.json': JSON.stringify(doc) });
  try {
    await load(app, paths['raw.json']);
    const raw = () => app.exec(`const c = document.getElementById('rawContent');
      return { text: c.textContent, markup: c.querySelectorAll('i').length,
        tokens: [...c.querySelectorAll('span')].map((s) => s.className + ' ' + s.textContent) }`);

    // Nothing selected: the whole document.
    await app.exec(`document.getElementById('virtualList').focus(); return 1`);
    await press(app, 'Control', 'r');
    await waitShown(app, 'rawViewModal');
    let r = await raw();
    assert.strictEqual(await app.exec(`return document.querySelector('#rawViewModal h2').textContent`), 'Raw JSON (Syntax-Highlighted)');
    assert.strictEqual(r.text, JSON.stringify(doc, null, 2));
    assert.strictEqual(r.markup, 0, 'document text is never markup');
    for (const token of ['json-key "text"', 'json-colon :', `json-string ${JSON.stringify(doc.text)}`, 'json-number -2.5e3',
      'json-boolean true', 'json-null null', 'json-bracket [', 'json-bracket }']) {
      assert.ok(r.tokens.includes(token) || (token === 'json-number -2.5e3' && r.tokens.includes('json-number -2500')), token);
    }
    assert.strictEqual(r.tokens.filter((t) => t.startsWith('json-number')).length, 2, 'nothing inside a string is a token');
    await closeEachWay(app, () => click(app, '#btnRawView'), 'rawViewModal', 'btnRawClose', 'rawViewOverlay');

    // The selected node.
    await click(app, '.virtual-item[data-path="root.nested"]');
    await click(app, '#btnRawView');
    await waitShown(app, 'rawViewModal');
    r = await raw();
    assert.strictEqual(r.text, '{\n  "k": "v"\n}');
    assert.deepStrictEqual(r.tokens, ['json-bracket {', 'json-key "k"', 'json-colon :', 'json-string "v"', 'json-bracket }']);
    await press(app, 'Escape');
    await waitHidden(app, 'rawViewModal');

    // The root row selected: the whole document again.
    await click(app, '.virtual-item[data-path="root"]');
    await press(app, 'Control', 'r');
    await waitShown(app, 'rawViewModal');
    assert.strictEqual((await raw()).text, JSON.stringify(doc, null, 2));
    await press(app, 'Escape');
    await waitHidden(app, 'rawViewModal');
  } finally {
    await app.quit();
  }
});

// 18-digit ids a double cannot hold, the first record padded so that the 500,000th
// character of the raw text falls inside an id.
function idsAcrossTheCut() {
  const LIMIT = 500000;
  const build = (pad) => {
    let text = '[';
    for (let i = 0; i < 9000; i++) {
      text += (i ? ',' : '') + '\n  {\n    "id": ' + String(100000000000000000n + BigInt(i) * 7919n) +
        ',\n    "pad": "' + (i === 0 ? 'p'.repeat(pad) : 'record') + '"\n  }';
    }
    return text + '\n]';
  };
  let text = build(0);
  const ids = [...text.matchAll(/\d{18}/g)];
  // The last id starting early enough; the padding moves it onto the limit.
  const last = ids.filter((m) => m.index <= LIMIT - 9).pop();
  const pad = LIMIT - 9 - last.index;
  text = build(pad);
  const inside = [...text.matchAll(/\d{18}/g)].find((m) => m.index < LIMIT && m.index + 18 > LIMIT);
  assert.ok(inside && inside.index === LIMIT - 9, 'the limit falls in the middle of an id');
  return { text, id: inside[0], before: text.slice(0, inside.index) };
}

test('raw view: the cut never splits an id; Ctrl+Shift+L goes to a line of the raw text', async () => {
  const { text, id, before } = idsAcrossTheCut();
  const { app, paths } = await openWith({ 'ids.json': text });
  try {
    await load(app, paths['ids.json']);
    await app.exec(`document.getElementById('virtualList').focus(); return 1`);
    await press(app, 'Control', 'r');
    await waitShown(app, 'rawViewModal');
    const notice = '\n\n... (abgeschnitten bei 500 KB)';
    const shown = await app.exec('return rawViewText()');
    // Up to the member name before the split id, without the white space after its colon.
    assert.strictEqual(shown, before.trimEnd() + notice);
    assert.ok(!shown.includes(id.slice(0, 9) + notice), 'no head of the id');
    await app.exec(`const c = document.getElementById('rawContent'); c.scrollTop = c.scrollHeight; return 1`);
    await app.waitFor(`const l = [...document.querySelectorAll('#rawContent .raw-line')].pop();
      return l && l.textContent === '... (abgeschnitten bei 500 KB)'`);
    const lastJson = await app.exec(`const l = [...document.querySelectorAll('#rawContent .raw-line:not(.raw-cut-notice)')].pop();
      return [...l.childNodes].map((n) => [n.className || '', n.textContent])`);
    assert.deepStrictEqual(lastJson, [['', '    '], ['json-key', '"id"'], ['json-colon', ':'], ['', '\n']]);

    // Ctrl+Shift+L: a line field in the view, not the tree's line dialog behind it.
    const count = shown.slice(0, -notice.length).split('\n').length;
    await press(app, 'Control', 'Shift', 'L');
    await app.waitFor(`return document.activeElement && document.activeElement.id === 'rawGotoLine'`);
    assert.deepStrictEqual(await app.exec(`const f = document.getElementById('rawGotoLine');
      return [f.placeholder, f.getAttribute('aria-label'), document.getElementById('gotoLineContainer').classList.contains('visible')]`),
    [`Zeile (1–${count})`, 'Gehe zu Zeile im Raw-Text', false]);
    // A line the text does not have is refused in the field, which stays open.
    await typeText(app, String(count + 1));
    await press(app, 'Enter');
    assert.deepStrictEqual(await app.exec(`return [document.getElementById('rawGotoHint').textContent,
      document.getElementById('rawGotoLine').closest('.raw-goto').hidden, document.activeElement.id]`),
    [`Zeile 1 bis ${count}`, false, 'rawGotoLine']);
    // A line far down: in sight and marked; the field closes, the view stays.
    const target = Math.floor(count * 0.8);
    await typeText(app, String(target));
    await press(app, 'Enter');
    await app.waitFor(`const l = document.querySelector('#rawContent .raw-line-current'); return l !== null`);
    const jumped = await app.exec(`const c = document.getElementById('rawContent');
      const l = document.querySelector('#rawContent .raw-line-current');
      const lr = l.getBoundingClientRect(), cr = c.getBoundingClientRect();
      return [l.textContent, lr.top >= cr.top && lr.bottom <= cr.bottom, document.getElementById('rawGotoLine').closest('.raw-goto').hidden,
        document.getElementById('rawViewModal').classList.contains('visible')]`);
    assert.deepStrictEqual(jumped, [shown.split('\n')[target - 1] + '\n', true, true, true]);
    // Escape in the field closes the field only; the next Escape the view.
    await press(app, 'Control', 'Shift', 'L');
    await app.waitFor(`return document.activeElement && document.activeElement.id === 'rawGotoLine'`);
    await press(app, 'Escape');
    assert.deepStrictEqual(await app.exec(`return [document.getElementById('rawGotoLine').closest('.raw-goto').hidden,
      document.getElementById('rawViewModal').classList.contains('visible')]`), [true, true]);
    await press(app, 'Escape');
    await waitHidden(app, 'rawViewModal');
  } finally {
    await app.quit();
  }
});

test('a larger document: walks in slices with progress, cancelled by closing; the raw bound; the wide refusal', async () => {
  // 60,000 records, a tenth of them repeated: well over one slice of walking, over 500,000 characters.
  const records = Array.from({ length: 60000 }, (_, i) => ({ id: i % 6000, name: 'n' + (i % 6000), tags: ['a', 'b'], on: i % 2 === 0 }));
  const wide = '{' + Array.from({ length: 100001 }, (_, i) => `"k${i}":${i}`).join(',') + '}';
  const { app, paths } = await openWith({ 'large.json': JSON.stringify(records, null, 2), 'wide.json': wide });
  try {
    await load(app, paths['large.json']);
    await app.waitFor('return !state.pendingMeasurement');

    // Statistics: progress in the panel at once; closing ends the job.
    const started = await app.exec(`showStatistics();
      const progress = document.querySelector('#statsContent .inspect-progress');
      const out = { progress: progress && progress.textContent, jobs: state.jobs().length };
      hideStatistics();
      out.after = state.jobs().length;
      return out`);
    assert.match(started.progress, /^Statistik wird berechnet… \d+ %$/);
    assert.deepStrictEqual([started.jobs, started.after], [1, 0]);
    // Run to its end: the panel shows what the walk at once gives.
    await app.exec(`showStatistics(); return 1`);
    await app.waitFor(`return document.querySelector('#statsContent .stats-card') !== null`, 60000);
    const stats = await app.exec(`const s = computeStatistics(state.jsonData);
      return [document.querySelector('#statsContent .stats-card-value').textContent,
        InspectCore.totalNodes(s).toLocaleString('de-DE'), state.jobs().length]`);
    assert.deepStrictEqual(stats, [stats[1], '420.001', 0]);
    await press(app, 'Escape');
    await waitHidden(app, 'statsModal');

    // Duplicates the same way.
    const dupesStarted = await app.exec(`showDuplicates();
      const progress = document.querySelector('#dupesContent .inspect-progress');
      const out = { progress: progress && progress.textContent, status: document.getElementById('status').textContent,
        jobs: state.jobs().length };
      hideDuplicates();
      out.after = state.jobs().length;
      return out`);
    assert.match(dupesStarted.progress, /^Suche Duplikate… \d+ %$/);
    assert.deepStrictEqual([dupesStarted.status, dupesStarted.jobs, dupesStarted.after], ['Suche Duplikate...', 1, 0]);
    await click(app, '#btnDuplicates');
    await app.waitFor(`return document.querySelector('#dupesContent .dupes-group') !== null`, 60000);
    const dupes = await app.exec(`const groups = findDuplicates(state.jsonData);
      const shown = [...document.querySelectorAll('#dupesContent .dupes-group')];
      return { same: shown.length === groups.length && shown.every((g, i) =>
          [...g.querySelectorAll('.dupes-group-item')].map((e) => e.dataset.path).join() === groups[i].paths.join()),
        groups: shown.length, first: shown[0].querySelector('.dupes-group-header').textContent,
        status: document.getElementById('status').textContent }`);
    assert.deepStrictEqual(dupes, { same: true, groups: 50, first: '10× identisch: {"id":0,"name":"n0","tags":["a","b"],"on":true}',
      status: '50 von 6000 Duplikat-Gruppen gezeigt (Suche nach 100000 Containern beendet)' });
    await press(app, 'Escape');
    await waitHidden(app, 'dupesModal');

    // The raw view of the whole document: its first 500,000 characters at most, cut at a
    // token boundary, and the notice; only the lines in sight in the page.
    await app.exec(`document.getElementById('virtualList').focus(); return 1`);
    await press(app, 'Control', 'r');
    await waitShown(app, 'rawViewModal');
    const lines = () => app.exec(`return [...document.querySelectorAll('#rawContent .raw-line')].map((l) => [l.textContent, l.className])`);
    const raw = await app.exec(`const text = rawViewText();
      const whole = JSON.stringify(state.jsonData, null, 2);
      const notice = '\\n\\n... (abgeschnitten bei 500 KB)';
      const shown = text.endsWith(notice) ? text.slice(0, -notice.length) : null;
      return { head: shown !== null && whole.startsWith(shown), length: shown && shown.length, wholeLength: whole.length }`);
    assert.ok(raw.wholeLength > 500000);
    assert.ok(raw.head, 'the head of the document text and the notice');
    assert.ok(raw.length <= 500000 && raw.length > 499900, `${raw.length} characters`);
    let drawn = await lines();
    assert.ok(drawn.length > 20 && drawn.length < 400, `${drawn.length} lines in the page`);
    assert.deepStrictEqual(drawn.slice(0, 3), [['[\n', 'raw-line'], ['  {\n', 'raw-line'], ['    "id": 0,\n', 'raw-line']]);
    // Scrolled to the end: the cut line, a blank line and the notice.
    await app.exec(`const c = document.getElementById('rawContent'); c.scrollTop = c.scrollHeight; return 1`);
    await app.waitFor(`const l = [...document.querySelectorAll('#rawContent .raw-line')].pop();
      return l && l.textContent === '... (abgeschnitten bei 500 KB)'`);
    drawn = await lines();
    assert.deepStrictEqual(drawn.slice(-2), [['\n', 'raw-line raw-cut-notice'], ['... (abgeschnitten bei 500 KB)', 'raw-line raw-cut-notice']]);
    await press(app, 'Escape');
    await waitHidden(app, 'rawViewModal');

    // A root object with over 100,000 members: the buttons are off and each feature refuses.
    await load(app, paths['wide.json']);
    assert.deepStrictEqual(await app.exec(`return ['btnStats', 'btnRawView', 'btnDuplicates', 'btnSchema', 'btnBulk']
      .map((id) => document.getElementById(id).disabled)`), [true, true, true, true, true]);
    for (const call of ['showStatistics', 'showDuplicates', 'showSchema', 'showRawView', 'showBulk']) {
      await clearNotification(app);
      await app.exec(`${call}(); return 1`);
      const note = await notification(app);
      assert.match(note.text, /^Bei Objekten mit über 100\.000 Feldern nicht verfügbar/, call);
      assert.strictEqual(await app.exec(`return document.querySelectorAll('.inspect-modal.visible').length`), 0, call);
    }
  } finally {
    await app.quit();
  }
});
