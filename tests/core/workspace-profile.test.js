import { test } from 'node:test';
import assert from 'node:assert/strict';
import WorkspaceProfile from '../../ui/core/workspace-profile.js';
import WorkspaceCore from '../../ui/core/workspace-core.js';
import JsonCore from '../../ui/core/json-core.js';
import SliceScheduler from '../../ui/core/slice-scheduler.js';

const raw = (text) => JSON.rawJSON(text);
const P = WorkspaceProfile;

// A small collection touching every figure: repeated and empty strings, nulls, a number that
// is a text in one row, nested objects, and 20-digit ids a double cannot hold (one of them
// written with a trailing ".0", the same value).
const RECORDS = [
  { id: 1, name: 'Anna', score: 2, tag: '', meta: { city: 'Köln' }, big: raw('12345678901234567890') },
  { id: 2, name: 'Bernd', score: null, tag: 'x', meta: { city: 'Bonn' }, big: raw('12345678901234567891') },
  { id: 3, name: 'Anna', score: 3, tag: '', meta: null, big: 5 },
  { id: 4, name: 'Anna', score: '3', tag: '=y', big: raw('12345678901234567890.0') },
  { id: 5, name: 'Bernd' },
];

// field, present, missing, types seen, nulls, empties, mixed, min, max, mean, distinct, repeats, top values
const EXPECTED = [
  ['id', 5, 0, { number: 5 }, 0, 0, false, 1, 5, 3, 5, 0, [[1, 1], [2, 1], [3, 1], [4, 1], [5, 1]]],
  ['name', 5, 0, { string: 5 }, 0, 0, false, null, null, null, 2, 3, [['Anna', 3], ['Bernd', 2]]],
  ['score', 4, 1, { number: 2, null: 1, string: 1 }, 1, 0, true, 2, 3, 2.5, 4, 0,
    [[2, 1], [null, 1], [3, 1], ['3', 1]]],
  ['tag', 4, 1, { string: 4 }, 0, 2, false, null, null, null, 3, 1, [['', 2], ['x', 1], ['=y', 1]]],
  ['meta', 3, 2, { object: 2, null: 1 }, 1, 0, true, null, null, null, 1, 0, [[null, 1]]],
  ['meta.city', 2, 3, { string: 2 }, 0, 0, false, null, null, null, 2, 0, [['Köln', 1], ['Bonn', 1]]],
  ['big', 4, 1, { number: 4 }, 0, 0, false, 5, '12345678901234567891', '9259259175925925919', 3, 1,
    [['12345678901234567890', 2], ['12345678901234567891', 1], [5, 1]]],
];

const asText = (v) => (v !== null && typeof v === 'object' && JSON.isRawJSON(v) ? v.rawJSON : v);
const asCompared = (v) => (typeof v === 'string' && /^\d{12,}$/.test(v) ? v : v);

test('profile of a small collection: every figure of every field', () => {
  const report = P.profileDataSync(RECORDS, { maxRecords: null, nested: true });
  assert.equal(report.totalRecords, 5);
  assert.equal(report.analyzedRecords, 5);
  assert.equal(report.sampled, false);
  assert.deepEqual(report.fields.map((f) => f.field), EXPECTED.map((e) => e[0]));
  for (const [name, present, missing, types, nulls, empties, mixed, min, max, mean, distinct, repeats, top] of EXPECTED) {
    const f = report.fields.find((x) => x.field === name);
    const seen = Object.fromEntries(Object.entries(f.types).filter(([, c]) => c > 0));
    assert.deepEqual(
      [f.present, f.missing, seen, f.nulls, f.emptyStrings, f.mixedTypes],
      [present, missing, types, nulls, empties, mixed], name);
    assert.deepEqual(
      [asText(f.numeric.min), asText(f.numeric.max), asText(f.numeric.mean)],
      [min, max, asCompared(mean)], name);
    assert.deepEqual([f.distinctScalars, f.duplicateScalars, f.valuesLimited], [distinct, repeats, false], name);
    assert.deepEqual(f.topValues.map((t) => [asText(t.value), t.count]), top.slice(0, 5), name);
  }
  const big = report.fields.find((x) => x.field === 'big');
  assert.equal(big.numeric.exactNumbers, 3);
  assert.equal(report.fields.find((x) => x.field === 'id').numeric.exactNumbers, 0);
  assert.deepEqual(report.fields.find((x) => x.field === 'meta.city').path, ['meta', 'city']);
  // The report keeps the exact tokens.
  const text = P.profileJson(report);
  assert.match(text, /"max": 12345678901234567891,/);
  assert.match(text, /"mean": 9259259175925925919,/);
});

test('the mean: the decimal sum of the values as written over their count, the same in every form', () => {
  const column = (values) => P.profileDataSync(values.map((v) => ({ v })), { maxRecords: null }).fields[0];
  const cases = [
    [Array(10).fill(1.1), '1.1'],
    [Array(100000).fill(1.1), '1.1'],
    [Array(1000).fill(0.1), '0.1'],
    [[0.1, 0.2], '0.15'],
    [[0.1, 0.2, 0.3], '0.2'],
    [[19.99, 5.01, 0.35], '8.45'],
    [[0.3, -0.1], '0.1'],
    [[-1.1, 1.1], '0'],
    [[1, 2], '1.5'],
    [[1.5, 2.25, 3.125], '2.2916666666666665'],
    [[1e15 + 1, 1e15 + 3], '1000000000000002'],
    [Array(10).fill(1.0999999999999999), '1.0999999999999999'],
    [[1e-7, 3e-7], '2e-7'],
    [[1e308, 1e308], '1e+308'],
    // With exact numbers the sum is kept in decimal, the mean given to 20 digits.
    [[raw('12345678901234567890'), 0.5], '6172839450617283945.3'],
    [[raw('100000000000000003'), 1.1, 1.1], '33333333333333335.067'],
  ];
  for (const [values, expected] of cases) {
    const label = values.length > 4 ? `${values.length} × ${values[0]}` : JSON.stringify(values);
    const f = column(values);
    assert.equal(JsonCore.numberText(f.numeric.mean), expected, label);
  }
  // The dialog's cell, the JSON report and the CSV row carry one figure.
  const report = P.profileReport(P.profileDataSync(Array.from({ length: 5000 }, () => ({ price: 1.1 })), { maxRecords: null }));
  const mean = report.fields[0].numeric.mean;
  assert.equal(mean, 1.1);
  assert.match(P.profileJson(report), /"mean": 1\.1,/);
  assert.ok(P.profileCsv(report, 'en').includes('"1.1"'));
  assert.ok(P.profileCsv(report, 'de').includes('"1,1"'));
});

test('the original collection is not changed by a profile', () => {
  const before = JSON.stringify(RECORDS);
  P.profileDataSync(RECORDS, { nested: true });
  assert.equal(JSON.stringify(RECORDS), before);
});

test('limits: distinct values cut at 1,000, long strings, 200 fields, depth 20, the sample', () => {
  const rows = [];
  for (let i = 0; i < 1001; i++) rows.push({ many: 'v' + i, few: i % 3, long: i === 7 ? 'x'.repeat(501) : 's' });
  const r = P.profileDataSync(rows, { maxRecords: null });
  const many = r.fields.find((f) => f.field === 'many');
  assert.deepEqual([many.valuesLimited, many.distinctScalars, many.duplicateScalars, many.topValues],
    [true, null, null, []]);
  assert.equal(many.types.string, 1001);
  const few = r.fields.find((f) => f.field === 'few');
  assert.deepEqual([few.valuesLimited, few.distinctScalars, few.duplicateScalars], [false, 3, 998]);
  const long = r.fields.find((f) => f.field === 'long');
  assert.deepEqual([long.valuesLimited, long.types.string, long.present, long.missing], [true, 1001, 1001, 0]);

  const one = P.profileDataSync([{ a: 1 }, { b: 2 }], { maxRecords: 1 });
  assert.deepEqual([one.analyzedRecords, one.totalRecords, one.sampled, one.fields.length], [1, 2, true, 1]);
  assert.equal(one.limits.records, 1);
  assert.equal(P.profileDataSync(rows.slice(0, 3)).limits.records, 10000);

  // 201 names in the first row, and a later row that holds a known one and a new one.
  const wide = {};
  for (let i = 0; i < 201; i++) wide['f' + i] = i;
  const w = P.profileDataSync([wide, { f0: 1, f200: 2, f5: 3 }, 7]);
  assert.equal(w.fieldsLimited, true);
  assert.equal(w.fields.length, 200);
  assert.deepEqual([w.fields[0].present, w.fields[5].present, w.fields[199].present], [2, 2, 1]);
  assert.equal(w.fields.some((f) => f.field === 'f200' || f.field === '[value]'), false);

  let deep = { end: 1 };
  for (let i = 0; i < 21; i++) deep = { d: deep };
  const d = P.profileDataSync([deep], { nested: true });
  assert.equal(d.depthLimited, true);
  assert.equal(d.fields.length, 20);
  assert.equal(d.fields.at(-1).path.length, 20);
  assert.equal(P.profileDataSync([deep]).depthLimited, false);
});

test('rows that are not objects, odd names, an empty collection, a bad record limit', () => {
  const r = P.profileDataSync([1, 2, 2, [3]]);
  assert.deepEqual(r.fields.map((f) => [f.field, f.recordValue, f.path, f.present]), [['[value]', true, null, 4]]);
  assert.deepEqual([r.fields[0].types.number, r.fields[0].types.array, r.fields[0].distinctScalars], [3, 1, 2]);

  const names = P.profileDataSync([{ '': 1, 'a.b': { 'c[0]': 2 }, 'x\\y': 3 }], { nested: true });
  assert.deepEqual(names.fields.map((f) => f.field), ['\\e', 'a\\.b', 'a\\.b.c\\[0\\]', 'x\\\\y']);

  const doc = P.profileDataSync({ only: 1 });
  assert.deepEqual([doc.totalRecords, doc.analyzedRecords, doc.fields[0].field], [1, 1, 'only']);

  const empty = P.profileReport(P.profileDataSync([]), { file: 'leer.json', scope: 'document', createdAt: 0 });
  assert.deepEqual([empty.totalRecords, empty.fields], [0, []]);
  assert.equal(P.profileStatus(empty), '0 / 0 Datensätze analysiert');
  assert.equal(P.profileCsv(empty).split('\r\n').length, 3);

  for (const bad of [0, -1, 1.5, '10']) assert.throws(() => P.profileDataSync([], { maxRecords: bad }), /^Error: Invalid record limit$/);
});

test('exact numbers are compared by value, never through a double', () => {
  const rows = [raw('9007199254740993'), 9007199254740992, raw('-0'), raw('1e400'), raw('-1e400'), 0];
  const f = P.profileDataSync(rows).fields[0];
  assert.deepEqual([asText(f.numeric.min), asText(f.numeric.max), f.numeric.count, f.numeric.exactNumbers],
    ['-1e400', '1e400', 6, 4]);
  // -0 is the value 0: one distinct value with the double zero.
  assert.equal(f.distinctScalars, 5);
  const near = P.profileDataSync([raw('9007199254740993'), 9007199254740992]).fields[0];
  assert.deepEqual([near.numeric.min, asText(near.numeric.max), asText(near.numeric.mean)],
    [9007199254740992, '9007199254740993', '9007199254740992.5']);
  assert.equal(P.compareNumbers(raw('0.10000000000000000001'), 0.1), 1);
});

test('sliced profile equals the plain one, reports progress, and cancels with its message', async () => {
  const rows = Array.from({ length: 5000 }, (_, i) => ({ i, g: i % 7, s: 'k' + (i % 11) }));
  const scheduler = SliceScheduler.createScheduler({ sliceMs: 0 });
  const seen = [];
  const sliced = await P.profileData(rows, { maxRecords: null, scheduler, progress: (d, t) => seen.push([d, t]) });
  assert.deepEqual(sliced, P.profileDataSync(rows, { maxRecords: null }));
  assert.ok(seen.length > 1 && seen.every(([d, t]) => d <= t && t === 5000));

  let calls = 0;
  await assert.rejects(P.profileData(rows, { scheduler, cancelled: () => ++calls > 100 }),
    { message: 'Analyse abgebrochen / Analysis cancelled' });
  await assert.rejects(P.profileData(rows, { maxRecords: 0 }), { message: 'Invalid record limit' });
});

test('CSV report: columns, German decimal comma, formula guard, quoting, BOM and CR LF', () => {
  const report = P.profileReport(P.profileDataSync(RECORDS, { nested: true }),
    { file: 'team "A".json', scope: 'records', recordField: 'employees', createdAt: Date.UTC(2024, 4, 1) });
  assert.equal(report.createdAt, '2024-05-01T00:00:00.000Z');
  const de = P.profileCsv(report);
  assert.ok(de.startsWith('\uFEFF"Datei";"Bereich";"Datensätze gesamt"'));
  assert.ok(de.endsWith('\r\n'));
  const rows = de.slice(1).split('\r\n');
  assert.equal(rows.length, 1 + EXPECTED.length + 1);
  const score = rows.find((r) => r.includes('"score"')).split(';');
  assert.equal(score.length, 24);
  assert.deepEqual(score.slice(0, 8), ['"team ""A"".json"', '"employees"', '"5"', '"5"', '"false"', '"false"', '"false"', '"score"']);
  assert.equal(score[8], '"[""score""]"');
  assert.equal(score[19], '"2,5"');
  assert.match(rows.find((r) => r.includes('"tag"')), /""value"":""=y""/);
  const en = P.profileCsv(report, 'en');
  assert.ok(en.includes('"Mean"') && en.includes('"2.5"'));
  assert.ok(en.includes('"12345678901234567891"'));
  // A text cell that starts like a formula, after blanks too.
  const guarded = P.profileCsv(P.profileReport(P.profileDataSync([{ ' -x': 1 }]), { file: '=SUM(A1)', createdAt: 0 }));
  assert.ok(guarded.includes('"\'=SUM(A1)"') && guarded.includes('"\' -x"'));
});

test('status, record key and file names', () => {
  const r = P.profileDataSync(Array.from({ length: 12345 }, () => ({ a: 1 })));
  assert.equal(P.profileStatus(r), '10.000 / 12.345 Datensätze analysiert — Stichprobe, keine Gesamtprüfung');
  assert.equal(P.profileStatus(r, 'en'), '10,000 / 12,345 records analyzed — sample, not a full audit');
  assert.equal(P.recordKey({ meta: {}, employees: [] }), 'employees');
  assert.equal(P.recordKey({ a: [], b: [] }), null);
  assert.equal(P.recordKey([{}]), null);
  assert.equal(P.profileFileName('daten.NDJSON', 'csv'), 'daten-profile.csv');
  assert.equal(P.profileFileName('daten.txt', 'json'), 'daten.txt-profile.json');
  assert.equal(P.maskedFileName('kunden.jsonl'), 'kunden-masked.json');
});

// ---------------------------------------------------------------------------------------
// Masking

const NESTED = {
  id: raw('12345678901234567890'),
  name: 'root',
  items: [
    { id: 1, name: 'a', child: { id: 2, note: 'id', list: [{ id: 3 }, 'id', 4.5e-7] } },
    ['id', { id: { deep: { id: 9 } } }],
    { secret: { id: 5, x: [1, 2] }, '': 'leer', price: raw('0.10000000000000000001') },
  ],
};

test('masking replaces every member of the names at every depth, never an array element', () => {
  const before = JSON.stringify(NESTED);
  const { text, count } = P.serializeMasked(NESTED, ['id', 'secret']);
  assert.equal(JSON.stringify(NESTED), before);
  assert.equal(count, 6);
  const back = JSON.parse(text);
  assert.equal(back.id, '[MASKIERT]');
  assert.equal(back.items[0].child.list[0].id, '[MASKIERT]');
  assert.equal(back.items[0].child.list[1], 'id');
  assert.deepEqual(back.items[1], ['id', { id: '[MASKIERT]' }]);
  assert.equal(back.items[2].secret, '[MASKIERT]');
  // Every other number keeps its token; the layout is JSON.stringify's.
  assert.ok(text.includes('"price": 0.10000000000000000001') && text.includes('4.5e-7'));
  const replaced = structuredClone(back);
  assert.equal(text, JSON.stringify(replaced, null, 2).replace('"price": 0.1', '"price": 0.10000000000000000001'));
});

test('masking a name that is nowhere, other indents, the empty name, a replacement with quotes', () => {
  for (const indent of [0, 2, 4]) {
    const { text, count } = P.serializeMasked(NESTED, ['absent'], 'x', indent);
    assert.equal(count, 0);
    assert.equal(text, JSON.stringify(NESTED, null, indent));
  }
  const empty = P.serializeMasked({ '': 1, a: { '': [] } }, ['', 'b'], 'say "no"');
  assert.equal(empty.count, 2);
  assert.deepEqual(JSON.parse(empty.text), { '': 'say "no"', a: { '': 'say "no"' } });
  const proto = JSON.parse('[{"__proto__": {"a": 1}, "a": 2}]');
  assert.equal(P.serializeMasked(proto, ['a'], 'x', 0).text, '[{"__proto__":{"a":"x"},"a":"x"}]');
  assert.equal(P.serializeMasked('id', ['id']).text, '"id"');
  assert.equal(P.serializeMasked([], ['id']).text, '[]');
  for (const keys of [[], [' ', ''], null]) assert.throws(() => P.serializeMasked(NESTED, keys), /^Error: Bitte mindestens ein Feld auswählen\.$/);
});

test('the preview stops at 16,000 characters and still counts the whole document', () => {
  const big = Array.from({ length: 2000 }, (_, i) => ({ id: i, name: 'Name ' + i, tags: ['a', 'b'] }));
  const full = P.serializeMasked(big, ['name']);
  const preview = P.maskedPreview(big, ['name']);
  assert.equal(preview.text.length, 16000);
  assert.equal(preview.text, full.text.slice(0, 16000));
  assert.deepEqual([preview.truncated, preview.count, full.count], [true, 2000, 2000]);
  const small = P.maskedPreview(big.slice(0, 3), ['name']);
  assert.deepEqual([small.truncated, small.text], [false, P.serializeMasked(big.slice(0, 3), ['name']).text]);
});

test('field names: every member name at every depth, sorted; sliced jobs equal the plain forms', async () => {
  assert.deepEqual(P.fieldNames(NESTED), ['', 'child', 'deep', 'id', 'items', 'list', 'name', 'note', 'price', 'secret', 'x']);
  const scheduler = SliceScheduler.createScheduler({ sliceMs: 0 });
  const big = Array.from({ length: 3000 }, (_, i) => ({ id: i, ['k' + (i % 5)]: { id: i } }));
  assert.deepEqual(await scheduler.run(P.fieldNamesJob(big)).promise, P.fieldNames(big));
  const sliced = await scheduler.run(P.maskJob(big, ['id'])).promise;
  assert.deepEqual({ text: sliced.text, count: sliced.count }, P.serializeMasked(big, ['id']));
});

test('WorkspaceCore offers the profile and masking operations', () => {
  for (const name of ['profileData', 'profileCsv', 'fieldNames', 'serializeMasked']) {
    assert.equal(typeof WorkspaceCore[name], 'function', name);
  }
});
