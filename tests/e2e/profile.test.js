// The data profile and the masked export in the real app: the dialogs from the workspace bar,
// a profile of a record array exported as JSON and as CSV through the real GTK save dialog
// and read back from disk, the messages for an empty collection, rows that are not objects
// and an object too wide to profile; a masked copy read back byte for byte, with every
// masked name replaced at every depth and the numbers no double holds kept as their tokens.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { startApp, makeHome } = require('./harness');
const { grantFiles, writeFiles, loadFile, click, press, typeText, cancelDialog, answerSaveDialog } = require('./ui-helpers');

const BIG = '12345678901234567890'; // no double holds it
const BIG2 = '12345678901234567891';

// Three employees: a mixed field, an empty string, a formula-like text, a decimal mean, a
// nested object, an exact number, one field missing in one record.
const EMPLOYEES = `{
  "company": "ACME",
  "employees": [
    { "id": 1, "name": "Ada", "dept": "=SUM(A1)", "score": 2, "big": ${BIG}, "addr": { "city": "Köln" } },
    { "id": 2, "name": "", "dept": null, "score": 3, "big": ${BIG2}, "addr": { "city": "Köln" } },
    { "id": "3", "name": "Bo", "dept": "=SUM(A1)", "score": 2.5 }
  ]
}
`;

const idle = (app) => app.waitFor('return !ui.documentBusy', 60000);
const text = (app, id) => app.exec(`const e = document.getElementById(${JSON.stringify(id)}); return e ? e.textContent : null`);
const waitText = (app, id, pattern) => app.waitFor(`const e = document.getElementById(${JSON.stringify(id)});
  return e && new RegExp(${JSON.stringify(pattern.source)}).test(e.textContent) ? e.textContent : false`, 60000);
const tableRows = (app) => app.exec(`return [...document.querySelectorAll('#profileTable tbody tr')]
  .map((r) => [...r.cells].map((c) => c.textContent).concat(r.classList.contains('profile-mixed') ? ['mixed'] : []))`);
const dialogOpen = (app, id) => app.exec(`return document.getElementById(${JSON.stringify(id)}) !== null`);

// CSV of the report: ";" between cells, every cell quoted, CR LF after every row.
function parseReportCsv(csv) {
  assert.ok(csv.startsWith('\ufeff'), 'byte order mark first');
  assert.ok(csv.endsWith('\r\n'), 'the last row ends with CR LF');
  return csv.slice(1, -2).split('\r\n').map((row) => row.slice(1, -1).split('";"').map((c) => c.replaceAll('""', '"')));
}

async function startWith(files) {
  const home = makeHome();
  const paths = Object.values(writeFiles(home, files));
  grantFiles(home, paths);
  const app = await startApp({ home });
  return { app, home, paths, dir: path.dirname(paths[0]) };
}

test('profile of a record array: dialog texts, the table, both report formats through the save dialog', async () => {
  const { app, paths, dir } = await startWith({ 'staff.json': EMPLOYEES });
  try {
    assert.deepStrictEqual(await app.exec(`return ['btnMaskedExport', 'btnDataProfile']
      .map((id) => [document.getElementById(id).textContent, document.getElementById(id).disabled])`),
    [['Maskierter Export', true], ['Datenprofil…', true]]);
    assert.strictEqual(await loadFile(app, paths[0]), true);
    assert.strictEqual(await app.exec("return document.getElementById('btnDataProfile').disabled"), false);

    await click(app, '#btnDataProfile');
    await app.waitFor("return document.getElementById('profileDialog') !== null");
    assert.deepStrictEqual(await app.exec(`const scope = document.getElementById('profileScope');
      return [document.getElementById('profileDialogTitle').textContent,
        [...scope.options].map((o) => [o.textContent, o.disabled]), scope.value,
        document.getElementById('profileCoverage').value, document.getElementById('profileNested').checked,
        document.getElementById('profileHint').textContent, document.getElementById('btnProfileExport').disabled]`),
    ['Datenprofil und Qualitätsprüfung',
      [['Datensätze: employees (3)', false], ['Dokumenthülle (1 Objekt)', false], ['Ausgewählter Knoten', true]],
      'records', 'all', true, '3 Datensätze unter employees', true]);

    await click(app, '#btnProfileRun');
    assert.strictEqual(await waitText(app, 'profileStatus', /analysiert/), '3 / 3 Datensätze analysiert');
    assert.deepStrictEqual(await tableRows(app), [
      ['id', 'string: 1, number: 2 ⚠ gemischt', '0', '0', '0', '3 / 0', '1 / 2 / 1.5', '1 (1×); 2 (1×); "3" (1×)', 'mixed'],
      ['name', 'string: 3', '0', '0', '1', '3 / 0', '—', '"Ada" (1×); "" (1×); "Bo" (1×)'],
      ['dept', 'string: 2, null: 1 ⚠ gemischt', '0', '1', '0', '2 / 1', '—', '"=SUM(A1)" (2×); null (1×)', 'mixed'],
      ['score', 'number: 3', '0', '0', '0', '3 / 0', '2 / 3 / 2.5', '2 (1×); 3 (1×); 2.5 (1×)'],
      ['big', 'number: 2', '1', '0', '0', '2 / 0', `${BIG} / ${BIG2} / ${BIG2} (2 exakte Zahlen)`,
        `${BIG} (1×); ${BIG2} (1×)`],
      ['addr', 'object: 2', '1', '0', '0', '—', '—', '—'],
      ['addr.city', 'string: 2', '1', '0', '0', '1 / 1', '—', '"Köln" (2×)'],
    ]);
    assert.match(await app.exec("return document.querySelector('.profile-note').textContent"), /^¹ Nur skalare Werte/);

    // JSON: the report with its source, the exact numbers as their tokens.
    const jsonTarget = path.join(dir, 'report.json');
    await click(app, '#btnProfileExport');
    await answerSaveDialog(jsonTarget);
    await idle(app);
    const written = fs.readFileSync(jsonTarget, 'utf8');
    assert.ok(written.includes(`"min": ${BIG}`) && written.includes(`"max": ${BIG2}`), 'exact numbers kept');
    const report = JSON.parse(written);
    assert.deepStrictEqual([report.file, report.scope, report.recordField, report.totalRecords, report.analyzedRecords,
      report.sampled, report.nested, report.limits.records, report.fields.map((f) => f.field)],
    ['staff.json', 'records', 'employees', 3, 3, false, true, null, ['id', 'name', 'dept', 'score', 'big', 'addr', 'addr.city']]);
    assert.match(report.createdAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);

    // CSV in German from the same report, without a new analysis.
    await app.exec("const f = document.getElementById('profileFormat'); f.value = 'csv'; return 1");
    const csvTarget = path.join(dir, 'report.csv');
    await click(app, '#btnProfileExport');
    await answerSaveDialog(csvTarget);
    await idle(app);
    const rows = parseReportCsv(fs.readFileSync(csvTarget, 'utf8'));
    assert.strictEqual(rows[0][0], 'Datei');
    assert.strictEqual(rows[0][23], 'Häufigste Werte (JSON)');
    assert.strictEqual(rows.length, 8);
    const score = rows.find((r) => r[7] === 'score');
    assert.deepStrictEqual(score.slice(0, 8), ['staff.json', 'employees', '3', '3', 'false', 'false', 'false', 'score']);
    assert.deepStrictEqual([score[16], score[17], score[18], score[19]], ['3', '2', '3', '2,5']);
    const dept = rows.find((r) => r[7] === 'dept');
    assert.strictEqual(dept[23], '[{"type":"string","value":"=SUM(A1)","count":2},{"type":"null","value":null,"count":1}]');

    // A change of scope forgets the report; the document scope sees one record.
    await app.exec("const s = document.getElementById('profileScope'); s.value = 'document'; s.dispatchEvent(new Event('change')); return 1");
    assert.deepStrictEqual(await app.exec(`return [document.getElementById('btnProfileExport').disabled,
      document.getElementById('profileStatus').textContent, document.querySelectorAll('#profileTable').length,
      document.getElementById('profileHint').textContent]`),
    [true, '', 0, 'Hier wird nur das äußere Objekt geprüft. Für die einzelnen Einträge bitte „Datensätze: employees“ wählen.']);
    await click(app, '#btnProfileRun');
    assert.strictEqual(await waitText(app, 'profileStatus', /analysiert/), '1 / 1 Datensätze analysiert');
    assert.deepStrictEqual((await tableRows(app)).map((r) => r[0]), ['company', 'employees']);

    await press(app, 'Escape');
    assert.strictEqual(await dialogOpen(app, 'profileDialog'), false);

    // English texts follow the language; a selected node can be profiled on its own.
    await app.exec("setLanguage('en'); selectRow(findVisibleRowIndex('root.employees')); return 1");
    assert.strictEqual(await text(app, 'btnDataProfile'), 'Data profile…');
    await click(app, '#btnDataProfile');
    await app.waitFor("return document.getElementById('profileDialog') !== null");
    assert.deepStrictEqual(await app.exec(`return [document.getElementById('profileDialogTitle').textContent,
      [...document.getElementById('profileScope').options].map((o) => [o.textContent, o.disabled]),
      document.getElementById('btnProfileClose').textContent]`),
    ['Data profile and quality', [['Records: employees (3)', false], ['Document wrapper (1 object)', false],
      ['Selected node', false]], 'Close / Cancel']);
    await app.exec("const s = document.getElementById('profileScope'); s.value = 'selected'; s.dispatchEvent(new Event('change')); return 1");
    await click(app, '#btnProfileRun');
    assert.strictEqual(await waitText(app, 'profileStatus', /analyzed/), '3 / 3 records analyzed');
    assert.strictEqual((await tableRows(app))[0][1], 'string: 1, number: 2 ⚠ mixed');
    await click(app, '#btnProfileClose');
    assert.strictEqual(await dialogOpen(app, 'profileDialog'), false);
  } finally {
    await app.quit();
  }
});

test('at 1200 × 800 no number of the profile table wraps; the mean of a column of 1.1 is 1.1 everywhere', async () => {
  // Long names and values beside long figures, as real exports have them.
  const records = Array.from({ length: 400 }, (_, i) => ({
    price: 1.1,
    amount: 1234567.891 + i * 1000.01,
    account_identifier_of_the_customer_record: 100000000000000 + i,
    description: `Bestellung ${i} mit einer langen Beschreibung, die den Platz der Tabelle in Anspruch nimmt`,
    when: `2024-01-${String(1 + (i % 28)).padStart(2, '0')}T10:01:00Z`,
    big: i % 2 === 0 ? JSON.parse(BIG) : 1.5,
  }));
  const textOf = JSON.stringify(records).replaceAll(String(JSON.parse(BIG)), BIG);
  const { app, paths, dir } = await startWith({ 'orders.json': textOf });
  try {
    const [frameW, frameH] = await app.exec('return [outerWidth - innerWidth, outerHeight - innerHeight]');
    await fetch(`${app.base}/session/${app.id}/window/rect`, {
      method: 'POST', headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ width: 1200, height: 800 }),
    });
    await app.waitFor(`return innerWidth === ${1200 - frameW} && innerHeight === ${800 - frameH}`);
    assert.strictEqual(await loadFile(app, paths[0]), true);
    await click(app, '#btnDataProfile');
    await app.waitFor("return document.getElementById('profileDialog') !== null");
    await click(app, '#btnProfileRun');
    await waitText(app, 'profileStatus', /analysiert/);
    // Every cell of counts and figures takes one line: its text's boxes share one top.
    const wrapped = await app.exec(`return [...document.querySelectorAll('#profileTable tbody td')]
      .filter((td) => /[0-9]/.test(td.textContent) && td.cellIndex >= 2 && td.cellIndex <= 6)
      .filter((td) => { const r = document.createRange(); r.selectNodeContents(td);
        return new Set([...r.getClientRects()].map((b) => Math.round(b.top))).size > 1; })
      .map((td) => td.textContent)`);
    assert.deepStrictEqual(wrapped, []);
    const rows = await tableRows(app);
    assert.strictEqual(rows.find((r) => r[0] === 'price')[6], '1.1 / 1.1 / 1.1');
    // The table is wider than its box and scrolls; the dialog stays in the window.
    assert.deepStrictEqual(await app.exec(`const box = document.querySelector('.profile-results');
      const d = document.getElementById('profileDialog').getBoundingClientRect();
      return [box.scrollWidth >= box.clientWidth, d.right <= innerWidth]`), [true, true]);

    // The JSON report and the CSV say what the dialog says.
    const jsonTarget = path.join(dir, 'orders-profile.json');
    await click(app, '#btnProfileExport');
    await answerSaveDialog(jsonTarget);
    await idle(app);
    const report = JSON.parse(fs.readFileSync(jsonTarget, 'utf8'));
    assert.strictEqual(report.fields.find((f) => f.field === 'price').numeric.mean, 1.1);
    await app.exec("const f = document.getElementById('profileFormat'); f.value = 'csv'; return 1");
    const csvTarget = path.join(dir, 'orders-profile.csv');
    await click(app, '#btnProfileExport');
    await answerSaveDialog(csvTarget);
    await idle(app);
    const price = parseReportCsv(fs.readFileSync(csvTarget, 'utf8')).find((r) => r[7] === 'price');
    assert.strictEqual(price[19], '1,1');
  } finally {
    await app.quit();
  }
});

test('profile messages: no records, rows that are not objects, a sample, an object too wide, closing mid-run', async () => {
  const wide = `{${Array.from({ length: 100001 }, (_, i) => `"k${i}":${i}`).join(',')}}`;
  const many = JSON.stringify(Array.from({ length: 30000 }, (_, i) => ({ n: i })));
  const { app, paths } = await startWith({ 'empty.json': '[]', 'numbers.json': '[1, 2, 2]', 'wide.json': wide, 'many.json': many });
  const profile = async (file) => {
    assert.strictEqual(await loadFile(app, file), true);
    await click(app, '#btnDataProfile');
    await app.waitFor("return document.getElementById('profileDialog') !== null");
  };
  const analyse = async () => {
    await click(app, '#btnProfileRun');
    return app.waitFor(`const s = document.getElementById('profileStatus').textContent;
      return s !== '' && !/läuft|^[\\d.]+ \\/ [\\d.]+$/.test(s) ? s : false`, 60000);
  };
  try {
    await profile(paths[0]);
    assert.strictEqual(await analyse(), '0 / 0 Datensätze analysiert');
    assert.deepStrictEqual(await tableRows(app), []);
    assert.strictEqual(await app.exec("return document.getElementById('btnProfileExport').disabled"), false);
    await press(app, 'Escape');

    await profile(paths[1]);
    assert.deepStrictEqual(await app.exec("return [...document.getElementById('profileScope').options].map((o) => o.textContent)"),
      ['Gesamtes Dokument', 'Ausgewählter Knoten']);
    assert.strictEqual(await analyse(), '3 / 3 Datensätze analysiert');
    assert.deepStrictEqual(await tableRows(app), [['[Datensatzwert]', 'number: 3', '0', '0', '0', '2 / 1', '1 / 2 / 1.6666666666666667', '2 (2×); 1 (1×)']]);
    await press(app, 'Escape');

    await profile(paths[2]);
    assert.strictEqual(await analyse(), 'Dieses Objekt ist zu breit. Bitte einen kleineren Knoten oder ein Array mit Datensätzen auswählen.');
    assert.strictEqual(await app.exec("return document.getElementById('btnProfileRun').disabled"), false);
    await press(app, 'Escape');

    await profile(paths[3]);
    await app.exec("const c = document.getElementById('profileCoverage'); c.value = 'sample'; c.dispatchEvent(new Event('change')); return 1");
    assert.strictEqual(await analyse(), '10.000 / 30.000 Datensätze analysiert — Stichprobe, keine Gesamtprüfung');
    // Closing while an analysis runs ends its job at once.
    await app.exec("const c = document.getElementById('profileCoverage'); c.value = 'all'; c.dispatchEvent(new Event('change')); return 1");
    await app.exec("document.getElementById('btnProfileRun').click(); return 1");
    await app.exec("document.getElementById('btnProfileClose').click(); return 1");
    assert.strictEqual(await dialogOpen(app, 'profileDialog'), false);
    await app.waitFor('return state.jobs().length === 0');
  } finally {
    await app.quit();
  }
});

// The masked text as JSON.stringify would write the document with every member named in
// `names` replaced, at any depth; exact numbers stand in the source as "@@token@@" strings.
function expectedMasked(source, names, replacement) {
  const mask = (v) => {
    if (Array.isArray(v)) return v.map(mask);
    if (v === null || typeof v !== 'object') return v;
    const out = {};
    for (const [k, x] of Object.entries(v)) out[k] = names.includes(k) ? replacement : mask(x);
    return out;
  };
  return JSON.stringify(mask(JSON.parse(source)), null, 2).replace(/"@@(-?\d+)@@"/g, '$1');
}

const MASK_DOC_TEMPLATE = `{
  "id": 7,
  "users": [
    { "id": 1, "name": "Ada", "big": @BIG@, "secret": { "id": 9, "pin": "1234" }, "tags": ["id", "x"] },
    { "name": "Bo", "profile": { "id": 2, "deep": [{ "id": 3, "ok": true }] } },
    [{ "id": 4 }]
  ],
  " ": "blank",
  "note": "Zürich \\u2028 \\"q\\"",
  "n": [1.5, 1e21, 0.1]
}`;

test('masked export: names at every depth replaced, every other byte as JSON.stringify writes it', async () => {
  const doc = MASK_DOC_TEMPLATE.replace('@BIG@', BIG);
  const { app, paths, dir } = await startWith({ 'people.json': doc });
  try {
    assert.strictEqual(await loadFile(app, paths[0]), true);
    await click(app, '#btnMaskedExport');
    await app.waitFor("return document.querySelectorAll('#maskFields input[type=checkbox]').length > 0");
    assert.deepStrictEqual(await app.exec(`return [document.getElementById('maskDialogTitle').textContent,
      document.getElementById('maskSearch').placeholder, document.getElementById('maskReplacement').value,
      document.getElementById('maskCount').textContent, document.getElementById('btnMaskExport').disabled,
      [...document.querySelectorAll('#maskFields label')].map((l) => l.textContent)]`),
    ['Maskierter Export', 'Feldnamen suchen', '[MASKIERT]', '0 Feldnamen ausgewählt', true,
      ['" "', '"big"', '"deep"', '"id"', '"n"', '"name"', '"note"', '"ok"', '"pin"', '"profile"', '"secret"', '"tags"', '"users"']]);

    // Nothing checked, or only a blank name: the message, no export.
    await click(app, '#btnMaskPreview');
    assert.strictEqual(await text(app, 'maskCount'), 'Bitte mindestens ein Feld auswählen.');
    const check = (name) => app.exec(`const box = [...document.querySelectorAll('#maskFields input')].find((b) => b.dataset.name === arguments[0]);
      box.click(); return box.checked`, name);
    await check(' ');
    assert.strictEqual(await text(app, 'maskCount'), '1 Feldnamen ausgewählt');
    await click(app, '#btnMaskPreview');
    assert.strictEqual(await text(app, 'maskCount'), 'Bitte mindestens ein Feld auswählen.');
    await check(' ');

    // The search hides names; a checked name stays checked while hidden.
    await click(app, '#maskSearch');
    await typeText(app, 'I');
    assert.deepStrictEqual(await app.exec("return [...document.querySelectorAll('#maskFields label:not([hidden])')].map((l) => l.textContent)"),
      ['"big"', '"id"', '"pin"', '"profile"']);
    await check('id');
    await app.exec("const s = document.getElementById('maskSearch'); s.value = 'sec'; s.dispatchEvent(new Event('input')); return 1");
    await check('secret');
    await app.exec("const s = document.getElementById('maskSearch'); s.value = ''; s.dispatchEvent(new Event('input')); return 1");
    assert.deepStrictEqual(await app.exec("return [...document.querySelectorAll('#maskFields input:checked')].map((b) => b.dataset.name)"),
      ['id', 'secret']);
    assert.strictEqual(await text(app, 'maskCount'), '2 Feldnamen ausgewählt');

    await click(app, '#btnMaskPreview');
    // id at the root, users[0], profile, deep[0], [{id:4}] and secret (whose own id is not visited).
    assert.strictEqual(await waitText(app, 'maskCount', /ersetzt/), '6 Felder ersetzt');
    const expected = expectedMasked(MASK_DOC_TEMPLATE.replace('@BIG@', `"@@${BIG}@@"`), ['id', 'secret'], '[MASKIERT]');
    assert.strictEqual(await text(app, 'maskPreview'), expected);
    assert.strictEqual(await app.exec("return document.getElementById('btnMaskExport').disabled"), false);

    // A cancelled save dialog keeps the dialog and its result.
    await click(app, '#btnMaskExport');
    assert.ok(await cancelDialog('Speichern unter'));
    await idle(app);
    assert.strictEqual(await dialogOpen(app, 'maskDialog'), true);
    assert.strictEqual(await app.exec("return document.getElementById('btnMaskExport').disabled"), false);

    const target = path.join(dir, 'people-masked.json');
    await click(app, '#btnMaskExport');
    await answerSaveDialog(target);
    await app.waitFor("return document.getElementById('maskDialog') === null", 60000);
    assert.strictEqual(await app.exec("return [...document.querySelectorAll('.notification')].map((n) => n.textContent).join('|')"),
      'Maskierte Kopie exportiert.');
    assert.strictEqual(fs.readFileSync(target, 'utf8'), expected);
    assert.strictEqual(fs.readFileSync(paths[0], 'utf8'), doc, 'the source is unchanged');
    assert.strictEqual(await app.exec('return state.isModified'), false);
  } finally {
    await app.quit();
  }
});

test('masked export: a long preview is cut with its note while the file holds everything; replacement changes forget', async () => {
  const records = Array.from({ length: 2000 }, (_, i) => ({ email: `user${i}@example.org`, n: i }));
  const doc = JSON.stringify(records);
  const { app, paths, dir } = await startWith({ 'mail.json': doc });
  try {
    assert.strictEqual(await loadFile(app, paths[0]), true);
    await click(app, '#btnMaskedExport');
    await app.waitFor("return document.querySelectorAll('#maskFields input').length === 2");
    await app.exec("document.querySelector('#maskFields input[data-name=\"email\"]').click(); return 1");
    await app.exec("const r = document.getElementById('maskReplacement'); r.value = '***'; r.dispatchEvent(new Event('input')); return 1");
    await click(app, '#btnMaskPreview');
    assert.strictEqual(await waitText(app, 'maskCount', /ersetzt/), '2000 Felder ersetzt');
    const expected = JSON.stringify(records.map((r) => ({ email: '***', n: r.n })), null, 2);
    const shown = await text(app, 'maskPreview');
    assert.strictEqual(shown, `${expected.slice(0, 16000)}\n… Vorschau gekürzt; Export enthält alle Daten.`);

    // A new replacement text forgets the preview.
    await app.exec("const r = document.getElementById('maskReplacement'); r.value = 'x'; r.dispatchEvent(new Event('input')); return 1");
    assert.deepStrictEqual(await app.exec(`return [document.getElementById('maskPreview').textContent,
      document.getElementById('btnMaskExport').disabled, document.getElementById('maskCount').textContent]`),
    ['', true, '1 Feldnamen ausgewählt']);
    await click(app, '#btnMaskPreview');
    await waitText(app, 'maskCount', /ersetzt/);
    const target = path.join(dir, 'out.json');
    await click(app, '#btnMaskExport');
    await answerSaveDialog(target);
    await app.waitFor("return document.getElementById('maskDialog') === null", 60000);
    assert.strictEqual(fs.readFileSync(target, 'utf8'), JSON.stringify(records.map((r) => ({ email: 'x', n: r.n })), null, 2));
  } finally {
    await app.quit();
  }
});
