// Join and smart comparison in the real app: the second file chosen in the real GTK open
// dialog; the join's check (matches, one-sided keys, rows without a key, conflicts, an
// exact 21-digit id matching itself), a conflict resolved, the result exported through the
// real save dialog and read back, then opened as a new unsaved tab; the comparison of two
// files by key, a field change and a whole record taken over and both undone step by step;
// the second file forgotten when another tab is shown. Neither input file is ever written.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { startApp, makeHome } = require('./harness');
const { grantFiles, press, click, answerOpenDialog, answerSaveDialog } = require('./ui-helpers');

const BIG = '123456789012345678901'; // no double holds it: a key by its text

const LEFT = `{
  "meta": { "source": "crm" },
  "items": [
    { "id": 1, "name": "Ada", "city": "Köln" },
    { "id": 2, "name": "Bo", "city": "Bonn" },
    { "id": 3, "name": "Cy" },
    { "name": "ohne Schlüssel" },
    { "id": ${BIG}, "name": "Big" }
  ]
}
`;

const RIGHT = `[
  { "id": 2, "name": "Bob", "zip": "53111" },
  { "id": 1, "name": "Ada", "city": "Berlin" },
  { "id": "3", "name": "Text" },
  { "id": ${BIG}, "name": "Big", "score": 5 }
]
`;

const load = (app, file) => app.run('return await loadFileFromPath(args[0])', file);
const text = (app, id) => app.exec('const e = document.getElementById(arguments[0]); return e ? e.textContent : null', id);
const waitText = (app, id, pattern) => app.waitFor(`const e = document.getElementById(${JSON.stringify(id)});
  return Boolean(e) && ${pattern}.test(e.textContent)`, 30000);

async function startWith(files) {
  const home = makeHome();
  const dir = path.join(home, 'files');
  fs.mkdirSync(dir, { recursive: true });
  const paths = {};
  for (const [name, content] of Object.entries(files)) {
    paths[name] = path.join(dir, name);
    fs.writeFileSync(paths[name], content);
  }
  grantFiles(home, Object.values(paths));
  const app = await startApp({ home });
  return { app, dir, paths };
}

test('join: second file from the real dialog, check, a resolved conflict, export read back, result tab', async (t) => {
  const { app, dir, paths } = await startWith({ 'kunden.json': LEFT, 'extra.json': RIGHT });
  t.after(() => app.quit());
  assert.strictEqual(await load(app, paths['kunden.json']), true);

  await click(app, '#btnJoin');
  await app.waitFor("return Boolean(document.getElementById('joinDialog'))");
  assert.strictEqual(await text(app, 'joinFiles'), 'kunden.json (5) ⇔ keine zweite Datei');
  assert.strictEqual(await app.exec("return document.getElementById('joinKeyField').disabled"), true);
  assert.deepStrictEqual(await app.exec(`return ['btnJoinExport', 'btnJoinOpen'].map((id) => document.getElementById(id).disabled)`), [true, true]);

  await click(app, '#btnJoinLoad');
  await answerOpenDialog('Zweite Datei laden', paths['extra.json']);
  await waitText(app, 'joinStatus', /Schlüsselfeld wählen/);
  assert.strictEqual(await text(app, 'joinFiles'), 'kunden.json (5) ⇔ extra.json (4)');
  assert.deepStrictEqual(await app.exec(`const s = document.getElementById('joinKeyField');
    return [s.disabled, s.value, [...s.options].map((o) => o.value)]`), [false, 'id', ['city', 'id', 'name']]);

  await click(app, '#btnJoinCheck');
  await waitText(app, 'joinStatus', /Prüfung abgeschlossen/);
  assert.deepStrictEqual(await app.exec("return [...document.querySelectorAll('#joinReport li')].map((li) => [li.textContent, li.className])"), [
    ['3 Schlüssel in beiden Dateien', ''],
    ['1 nur in kunden.json', ''],
    ['1 nur in extra.json', ''],
    ['Ohne Schlüssel: 1 / 0', 'warning'],
  ]);
  assert.deepStrictEqual(await app.exec(`return [...document.querySelectorAll('#joinReport tbody tr')].map((tr) =>
    [...tr.children].slice(0, 3).map((td) => td.textContent))`), [
    ['city', '1', 'id=1: "Köln" ⇔ "Berlin"'],
    ['name', '1', 'id=2: "Bo" ⇔ "Bob"'],
  ]);
  // Keep the second file's city, both names.
  await app.exec(`for (const [field, rule] of [['city', 'right'], ['name', 'both']]) {
    const s = document.querySelector('select.join-resolution[data-field="' + field + '"]');
    s.value = rule; s.dispatchEvent(new Event('change'));
  } return 1`);
  await app.exec("const m = document.getElementById('joinMode'); m.value = 'left'; m.dispatchEvent(new Event('change')); return 1");
  // Changing the mode dropped the check: check again, the choices are made anew.
  assert.strictEqual(await app.exec("return document.getElementById('btnJoinOpen').disabled"), true);
  await click(app, '#btnJoinCheck');
  await waitText(app, 'joinStatus', /Prüfung abgeschlossen/);
  await app.exec(`for (const [field, rule] of [['city', 'right'], ['name', 'both']]) {
    document.querySelector('select.join-resolution[data-field="' + field + '"]').value = rule;
  } return 1`);

  const expected = {
    meta: { source: 'crm' },
    items: [
      { id: 1, name: 'Ada', city: 'Berlin' },
      { id: 2, name: 'Bo', city: 'Bonn', name_2: 'Bob', zip: '53111' },
      { id: 3, name: 'Cy' },
      { name: 'ohne Schlüssel' },
      { id: 'BIG', name: 'Big', score: 5 },
    ],
  };
  const target = path.join(dir, 'joined.json');
  await click(app, '#btnJoinExport');
  await answerSaveDialog(target);
  await waitText(app, 'joinStatus', /Export gespeichert\./);
  const written = fs.readFileSync(target, 'utf8');
  assert.ok(written.includes(`"id": ${BIG}`), 'the exact id is written as its token');
  assert.deepStrictEqual(JSON.parse(written.replace(BIG, '"BIG"')), expected);
  assert.strictEqual(await app.exec("return Boolean(document.getElementById('joinDialog'))"), true, 'the dialog stays open');

  await click(app, '#btnJoinOpen');
  await app.waitFor("return !document.getElementById('joinDialog') && state.fileName === 'kunden-join.json' && !ui.documentBusy", 30000);
  assert.deepStrictEqual(await app.exec(`return [state.isModified, state.currentFilePath,
    JSON.parse(JSON.stringify(state.jsonData).replace(arguments[0], '"BIG"')),
    [...document.querySelectorAll('#documentTabs .tab-label')].map((b) => b.textContent)]`, BIG),
  [true, null, expected, ['kunden.json', '● kunden-join.json']]);
  assert.strictEqual(await app.exec("return [...document.querySelectorAll('.notification')].map((n) => n.textContent).join('|')"),
    'Zusammengeführte Datensätze in neuem Tab geöffnet.');
  // The inputs are as they were, on disk and in the first tab.
  assert.strictEqual(fs.readFileSync(paths['kunden.json'], 'utf8'), LEFT);
  assert.strictEqual(fs.readFileSync(paths['extra.json'], 'utf8'), RIGHT);
});

test('join: duplicate keys block the result; a second file without records is refused', async (t) => {
  const { app, paths } = await startWith({
    'a.json': '[{"id": 1, "v": 1}, {"id": 1, "v": 2}, {"id": 2}]',
    'b.json': '[{"id": 1}, {"id": 2}]',
    'plain.json': '{"x": [1, 2, 3]}',
  });
  t.after(() => app.quit());
  assert.strictEqual(await load(app, paths['a.json']), true);
  await click(app, '#btnJoin');
  await click(app, '#btnJoinLoad');
  await answerOpenDialog('Zweite Datei laden', paths['plain.json']);
  await waitText(app, 'joinStatus', /Die zweite Datei enthält kein Array mit Objekten\./);
  await click(app, '#btnJoinLoad');
  await answerOpenDialog('Zweite Datei laden', paths['b.json']);
  await waitText(app, 'joinStatus', /Schlüsselfeld wählen/);
  await click(app, '#btnJoinCheck');
  await waitText(app, 'joinStatus', /Das Schlüsselfeld ist nicht eindeutig\. Bitte ein anderes Feld wählen\./);
  assert.deepStrictEqual(await app.exec(`return [[...document.querySelectorAll('#joinReport li')].pop().textContent,
    document.getElementById('btnJoinExport').disabled, document.getElementById('btnJoinOpen').disabled]`),
  ['Doppelte Schlüssel in a.json: 1 (1 ×2)', true, true]);
  await press(app, 'Escape');
  await app.waitFor("return !document.getElementById('joinDialog')");
});

const OLD = `{
  "hosts": [
    { "hostname": "a", "ip": "10.0.0.1", "meta": { "os": "debian", "updatedAt": 1 } },
    { "hostname": "b", "ip": "10.0.0.2" },
    { "hostname": "c", "ip": "10.0.0.3", "tags": ["x"] }
  ]
}
`;
const NEW = `{
  "hosts": [
    { "hostname": "c", "ip": "10.0.0.3", "tags": ["x"] },
    { "hostname": "a", "ip": "10.0.0.9", "meta": { "os": "debian", "updatedAt": 2, "kernel": "6.1" } },
    { "hostname": "d", "ip": "10.0.0.4" }
  ]
}
`;

test('comparison: by key, a field and a record taken over, both undone; forgotten on a tab switch', async (t) => {
  const { app, paths } = await startWith({ 'old.json': OLD, 'new.json': NEW, 'other.json': '[{"id": 1}]' });
  t.after(() => app.quit());
  assert.strictEqual(await load(app, paths['other.json']), true);
  assert.strictEqual(await load(app, paths['old.json']), true);
  const original = await app.exec('return JSON.stringify(state.jsonData)');

  await app.exec("document.getElementById('treeContainer').focus(); return 1");
  await press(app, 'Control', 'd');
  await app.waitFor("const m = document.getElementById('diffModal'); return Boolean(m) && m.isConnected");
  assert.strictEqual(await text(app, 'diffResults'), 'Bitte eine zweite JSON-Datei laden.');
  assert.strictEqual(await app.exec("return document.getElementById('diffIgnoreFields').value"), 'timestamp, updatedAt, modifiedAt');

  await click(app, '#btnDiffLoad');
  await answerOpenDialog('Zweite Datei laden', paths['new.json']);
  await waitText(app, 'diffSummary', /geändert/);
  assert.strictEqual(await app.exec("return document.getElementById('diffKeyField').value"), 'hostname');
  assert.strictEqual(await text(app, 'diffSummary'), '1 geändert · 1 hinzugefügt · 1 entfernt · 1 unverändert · 0 ohne Schlüssel');
  // updatedAt is ignored at any depth; c is unchanged although it moved.
  assert.deepStrictEqual(await app.exec(`return [...document.querySelectorAll('#diffResults .diff-record')].map((box) => [
    box.className, box.querySelector('.diff-record-key').textContent, box.querySelector('.diff-badge').textContent,
    [...box.querySelectorAll('.diff-change')].map((c) => [...c.querySelectorAll('.diff-path, .diff-value')].map((e) => e.textContent))])`), [
    ['diff-record diff-changed', 'hostname = "a"', '2 Änderungen', [['ip', '"10.0.0.1"', '"10.0.0.9"'], ['meta.kernel', '(fehlt)', '"6.1"']]],
    ['diff-record diff-removed', 'hostname = "b"', 'nur links', []],
    ['diff-record diff-added', 'hostname = "d"', 'nur rechts', []],
  ]);

  // The field change meta.kernel, then the whole record d.
  await app.exec(`const box = document.querySelector('#diffResults .diff-changed');
    [...box.querySelectorAll('.diff-change')].find((c) => c.querySelector('.diff-path').textContent === 'meta.kernel')
      .querySelector('.diff-apply').click(); return 1`);
  await waitText(app, 'diffSummary', /^1 geändert · 1 hinzugefügt/);
  assert.deepStrictEqual(await app.exec("return [state.jsonData.hosts[0].meta, state.isModified, state.undoStack.length]"),
    [{ os: 'debian', updatedAt: 1, kernel: '6.1' }, true, 1]);
  await app.exec("document.querySelector('#diffResults .diff-added .diff-take-record').click(); return 1");
  await waitText(app, 'diffSummary', /^1 geändert · 0 hinzugefügt · 1 entfernt · 2 unverändert/);
  assert.deepStrictEqual(await app.exec('return [state.jsonData.hosts[3], state.undoStack.length]'), [{ hostname: 'd', ip: '10.0.0.4' }, 2]);

  await click(app, '#btnDiffClose');
  await app.waitFor("const m = document.getElementById('diffModal'); return !m || !m.isConnected");
  await app.exec('undo(); return 1');
  assert.strictEqual(await app.exec('return state.jsonData.hosts.length'), 3);
  await app.exec('undo(); return 1');
  assert.strictEqual(await app.exec('return JSON.stringify(state.jsonData)'), original);

  // Reopened on the same document the second file is still there; after a tab switch it is gone.
  await press(app, 'Control', 'd');
  await waitText(app, 'diffSummary', /geändert/);
  await click(app, '#btnDiffClose');
  await app.exec("document.querySelector('#documentTabs .tab-label').click(); return 1");
  await app.waitFor("return state.fileName === 'other.json' && !ui.documentBusy");
  await app.exec("document.querySelectorAll('#documentTabs .tab-label')[1].click(); return 1");
  await app.waitFor("return state.fileName === 'old.json' && !ui.documentBusy");
  await press(app, 'Control', 'd');
  await waitText(app, 'diffResults', /Bitte eine zweite JSON-Datei laden\./);
  assert.strictEqual(fs.readFileSync(paths['new.json'], 'utf8'), NEW);
  assert.strictEqual(fs.readFileSync(paths['old.json'], 'utf8'), OLD);
});

test('comparison of large files: progress in the summary, "Abbrechen" ends the run, the result drawn a page at a time', async (t) => {
  const COUNT = 400000;
  const rows = (shift) => JSON.stringify(Array.from({ length: COUNT }, (_, i) => ({ id: i + shift, name: `n${(i + shift) % 977}`, v: i % 13 === 0 ? shift : 0 })));
  const { app, paths } = await startWith({ 'links.json': rows(0), 'rechts.json': rows(3) });
  t.after(() => app.quit());
  assert.strictEqual(await load(app, paths['links.json']), true);
  await app.exec("document.getElementById('treeContainer').focus(); return 1");
  await press(app, 'Control', 'd');
  await app.waitFor("const m = document.getElementById('diffModal'); return Boolean(m) && m.isConnected");
  assert.strictEqual(await app.exec("return document.getElementById('btnDiffCancel').hidden"), true);

  // Every text the summary shows, and "Abbrechen" pressed (or the dialog closed) as soon as
  // a share above 0 % is shown, whatever the speed of the machine.
  const watchSummary = (stop) => app.exec(`window.summaryTexts = [];
    const stop = arguments[0];
    const summary = document.getElementById('diffSummary');
    window.summaryWatch = new MutationObserver(() => {
      const text = summary.textContent;
      summaryTexts.push([text, document.getElementById('btnDiffCancel').hidden]);
      if (stop && /^Vergleich läuft… [1-9]\\d* %$/.test(text)) {
        summaryWatch.disconnect();
        if (stop === 'cancel') document.getElementById('btnDiffCancel').click();
        else hideSmartDiffView();
      }
    });
    summaryWatch.observe(summary, { childList: true, characterData: true, subtree: true }); return 1`, stop);

  // Loading the second file starts the comparison on "id": its share shows, and it can be stopped.
  await watchSummary('cancel');
  await click(app, '#btnDiffLoad');
  await answerOpenDialog('Zweite Datei laden', paths['rechts.json']);
  await waitText(app, 'diffSummary', /^Vergleich abgebrochen\.$/);
  const seen = await app.exec('return summaryTexts');
  const running = seen.findIndex(([text]) => text.startsWith('Vergleich läuft'));
  assert.deepStrictEqual(seen[running], ['Vergleich läuft… 0 %', false], JSON.stringify(seen));
  assert.ok(seen.some(([text, hidden]) => /^Vergleich läuft… [1-9]\d* %$/.test(text) && !hidden), JSON.stringify(seen));
  assert.deepStrictEqual(await app.exec(`return [document.getElementById('btnDiffCancel').hidden, state.jobs().length,
    document.querySelectorAll('#diffResults .diff-record').length]`), [true, 0, 0]);

  // Run again: the whole result, the same as the comparison in one block.
  await app.exec('summaryWatch.disconnect(); return 1');
  await click(app, '#btnDiffRun');
  await waitText(app, 'diffSummary', / geändert · /);
  const expected = await app.run(`const left = WorkspaceCore.findRecordArray(state.jsonData).rows;
    const right = ${rows(3)};
    return WorkspaceCore.comparisonCounts(WorkspaceCore.keyedCompare(left, right, 'id', ['timestamp', 'updatedAt', 'modifiedAt']));`);
  assert.strictEqual(await text(app, 'diffSummary'),
    `${expected.changed} geändert · ${expected.added} hinzugefügt · ${expected.removed} entfernt · ${expected.unchanged} unverändert · 0 ohne Schlüssel`);
  // A page of boxes at first; scrolled down, the next pages follow up to 2,000, then the rest line.
  const boxes = () => app.exec(`return [document.querySelectorAll('#diffResults .diff-record').length,
    document.querySelector('#diffResults > .diff-message')?.textContent ?? null]`);
  assert.deepStrictEqual(await boxes(), [100, null]);
  assert.deepStrictEqual(await app.exec(`return [document.getElementById('btnDiffCancel').hidden, state.jobs().length]`), [true, 0]);
  for (let pages = 1; pages < 20; pages++) {
    await app.exec(`const r = document.getElementById('diffResults'); r.scrollTop = r.scrollHeight; return 1`);
    await app.waitFor(`return document.querySelectorAll('#diffResults .diff-record').length >= ${(pages + 1) * 100}`);
  }
  assert.deepStrictEqual(await boxes(),
    [2000, `${expected.changed + expected.added + expected.removed - 2000} weitere Unterschiede werden aus Performancegründen nicht dargestellt.`]);

  // Closing the dialog during a run ends the run.
  await watchSummary('close');
  await click(app, '#btnDiffRun');
  await app.waitFor("const m = document.getElementById('diffModal'); return !m || !m.isConnected");
  assert.strictEqual(await app.exec('return state.jobs().length'), 0);
});
