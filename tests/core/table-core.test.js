// TableCore: which array a table shows, flattening and the column order as one table of
// records, the sort rules, the quick filter, cells, the column state with its 200 limit, the
// scrolling figures, and the export rows read back through the spreadsheet library. The
// sliced forms are checked against the plain ones on the same inputs.

import test from 'node:test';
import assert from 'node:assert/strict';
import * as XLSX from '@e965/xlsx';

import T from '../../ui/core/table-core.js';

const raw = (text) => JSON.rawJSON(text);
const plain = (row) => Object.fromEntries(Object.keys(row).map((k) => [k, row[k]]));

test('the array a table opens, and why', () => {
  const records = [{ a: 1 }];
  const nested = { meta: { n: 1 }, data: { list: [1, 2], rows: records } };
  const cases = [
    ['no document', undefined, null, { source: 'none', path: null, message: null }],
    ['a selected array of objects wins over the root', { rows: records, other: [{ b: 1 }] }, 'root.rows', { source: 'selected', path: 'root.rows', array: records }],
    ['a selected array of scalars falls back to the search', { rows: [1, 2], x: records }, 'root.rows', { source: 'found', path: 'root', array: records }],
    ['a selection naming nothing falls back', [records[0]], 'root.nope[3', { source: 'root', path: 'root' }],
    ['a root array whose first element is null is taken', [null, { a: 1 }], null, { source: 'root', path: 'root' }],
    ['the first record array found, depth first, titled root', nested, null, { source: 'found', path: 'root', array: records }],
    ['an array of arrays counts as records', { m: [[1, 2]] }, null, { source: 'found', path: 'root' }],
    ['an exact number is no record', { m: [raw('12345678901234567890')] }, null, { source: 'none', message: T.NO_ARRAY_MESSAGE }],
    ['an empty root array: nothing', [], null, { source: 'none', message: { de: 'Kein Array von Objekten gefunden für Tabellenansicht.', en: 'No array of objects found for the table view.' } }],
    ['beyond five levels nothing is found', { a: { b: { c: { d: { e: { f: records } } } } } }, null, { source: 'none' }],
    ['five levels down is still found', { a: { b: { c: { d: { e: records } } } } }, null, { source: 'found', array: records }],
  ];
  for (const [name, data, selected, expected] of cases) {
    const got = T.chooseTableArray(data, selected);
    for (const [key, value] of Object.entries(expected)) {
      if (key === 'array') assert.strictEqual(got.array, value, name);
      else assert.deepStrictEqual(got[key], value, `${name}: ${key}`);
    }
  }
});

// [name, records, rows (flattened, as plain objects), columns in order]
const FLATTEN = [
  ['scalars and nested objects', [{ b: 1, a: { y: null, x: 'x' }, c: true }],
    [{ b: 1, 'a.y': null, 'a.x': 'x', c: true }], ['b', 'c', 'a.x', 'a.y']],
  ['an empty array is the text [], an empty object no column', [{ e: [], o: {}, n: 1 }],
    [{ e: '[]', n: 1 }], ['e', 'n']],
  ['three items and the length of a longer array', [{ f: [1, 2, 3, 4, 5] }],
    [{ 'f[0]': 1, 'f[1]': 2, 'f[2]': 3, 'f.length': 5 }], ['f.length', 'f[0]', 'f[1]', 'f[2]']],
  ['arrays of three or fewer items have no length', [{ f: [1, 2, 3] }],
    [{ 'f[0]': 1, 'f[1]': 2, 'f[2]': 3 }], ['f[0]', 'f[1]', 'f[2]']],
  ['arrays at depths 0 to 3 are expanded, depth 4 is kept whole', [{ d: [[[[[7, 8]]]]] }],
    [{ 'd[0][0][0][0]': [7, 8] }], ['d[0][0][0][0]']],
  ['objects inside arrays do not count toward the depth', [{ t: [{ u: [{ v: [1] }] }] }],
    [{ 't[0].u[0].v[0]': 1 }], ['t[0].u[0].v[0]']],
  ['a record that is an array gives [0] to [2] and no length', [[1, { x: 2 }, [3], 4]],
    [{ '[0]': 1, '[1].x': 2, '[2][0]': 3 }], ['[0]', '[1].x', '[2][0]']],
  ['keys needing brackets, at the top and below', [{ 'a b': 1, '': 2, 7: 3, o: { 'x.y': 4, é: 5 } }],
    [{ '["7"]': 3, '["a b"]': 1, '[""]': 2, 'o["x.y"]': 4, 'o["é"]': 5 }], ['[""]', '["7"]', '["a b"]', 'o["é"]', 'o["x.y"]']],
  ['the union of columns, by nesting then by name', [{ z: 1 }, { a: { b: 1 } }, { m: [1] }],
    [{ z: 1 }, { 'a.b': 1 }, { 'm[0]': 1 }], ['z', 'a.b', 'm[0]']],
  ['an exact number is a value', [{ id: raw('12345678901234567890') }],
    [{ id: raw('12345678901234567890') }], ['id']],
];

test('flattening records and the column order', () => {
  for (const [name, records, rows, columns] of FLATTEN) {
    const table = T.buildTable(records);
    assert.deepStrictEqual(table.rows.map(plain), rows, name);
    assert.deepStrictEqual(table.columns, columns, name);
    assert.deepStrictEqual(table.rows.map((r) => T.flattenObject(records[table.rows.indexOf(r)])).map(plain), rows, `${name}: flattenObject`);
  }
});

test('records that are not objects are left out; rows own their fields only', () => {
  const table = T.buildTable([null, 1, 'x', raw('1e400'), { toString: 1 }, JSON.parse('{"__proto__": {"a": 1}, "b": 2}')]);
  assert.strictEqual(table.rows.length, 2);
  assert.strictEqual(table.skipped, 4);
  assert.deepStrictEqual(table.columns, ['b', 'toString', '__proto__.a']);
  assert.strictEqual(T.cellValue(table.rows[0], 'b'), undefined, 'no inherited field');
  assert.strictEqual(T.cellValue(table.rows[0], 'constructor'), undefined);
  assert.strictEqual(T.cellValue(table.rows[1], '__proto__.a'), 1);
  const proto = T.flattenObject(JSON.parse('{"__proto__": 5}'));
  assert.strictEqual(T.cellValue(proto, '__proto__'), 5);
  assert.strictEqual(Object.getPrototypeOf(proto), Object.prototype, 'a field named __proto__ is no prototype');
});

test('a chain of objects deeper than the call stack flattens', () => {
  let deep = { end: 1 };
  for (let i = 0; i < 20000; i++) deep = { n: deep };
  const table = T.buildTable([deep]);
  assert.strictEqual(table.columns.length, 1);
  assert.ok(table.columns[0].endsWith('.n.end'));
});

// Seeded records of mixed shapes for the sliced forms.
function mixedRecords(count) {
  let seed = 7;
  const rnd = () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff);
  const words = ['Alpha', 'beta', 'Gamma', 'delta', 'Äpfel', 'zeta', '10', '9'];
  const out = [];
  for (let i = 0; i < count; i++) {
    const r = { id: i, w: words[Math.floor(rnd() * words.length)] };
    if (rnd() < 0.3) r.n = Math.floor(rnd() * 50) - 25;
    if (rnd() < 0.1) r.n = null;
    if (rnd() < 0.2) r.tags = words.slice(0, Math.floor(rnd() * 6));
    if (rnd() < 0.2) r.geo = { x: rnd(), deep: [[rnd()]] };
    if (rnd() < 0.05) r.big = raw(String(10n ** 20n + BigInt(Math.floor(rnd() * 1000))));
    out.push(rnd() < 0.02 ? null : r);
  }
  return out;
}

// Steps a resumable build or prepare with a deadline already past: one chunk per step.
function stepped(work) {
  let steps = 0;
  while (!work.step(0)) steps++;
  return { result: work.result(), steps };
}

test('building and preparing in slices equal the plain forms', async () => {
  const records = mixedRecords(5000);
  const table = T.buildTable(records);
  const slicedBuild = stepped(T.createTableBuild(records));
  assert.ok(slicedBuild.steps > 10, 'the build stopped between chunks');
  assert.deepStrictEqual(slicedBuild.result.columns, table.columns);
  assert.deepStrictEqual(slicedBuild.result.rows.map(plain), table.rows.map(plain));

  const SliceScheduler = (await import('../../ui/core/slice-scheduler.js')).default;
  assert.deepStrictEqual(SliceScheduler.runSync(T.tableBuildJob(records)).columns, table.columns);
  const scheduled = await SliceScheduler.createScheduler({ sliceMs: 1 }).run(T.tableBuildJob(records)).promise;
  assert.deepStrictEqual(scheduled.rows.map(plain), table.rows.map(plain));

  const views = [
    { filter: 'a', columns: ['w', 'tags[0]'] },
    { sortColumn: 'n' },
    { sortColumn: 'w', sortAscending: false, rules: [{ column: 'n', op: 'gte', value: '0' }] },
    { sortColumn: 'big', filter: '1', columns: table.columns },
    { sortColumn: 'geo.x', sortAscending: false },
  ];
  for (const view of views) {
    const whole = T.prepareTableData(table.rows, view);
    const sliced = stepped(T.createTablePrepare(table.rows, view));
    assert.ok(sliced.steps > 0, JSON.stringify(view));
    assert.strictEqual(sliced.result.length, whole.length, JSON.stringify(view));
    assert.ok(sliced.result.every((row, i) => row === whole[i]), JSON.stringify(view));
    assert.deepStrictEqual(SliceScheduler.runSync(T.tablePrepareJob(table.rows, view)), whole);
  }
});

test('sorting: stable, absent and null last both ways, numbers by value, the rest as text', () => {
  const values = (rows) => rows.map((r) => {
    const v = T.cellValue(r, 'v');
    return v === undefined ? 'absent' : JSON.stringify(v);
  });
  const rows = (...vs) => vs.map((v, i) => (v === undefined ? { i } : { i, v }));
  const cases = [
    ['numbers numerically', rows(10, 9, -1, 0.5), true, ['-1', '0.5', '9', '10']],
    ['descending', rows(10, 9, -1, 0.5), false, ['10', '9', '0.5', '-1']],
    ['absent and null last ascending, in their order', rows(undefined, 2, null, 1, undefined), true, ['1', '2', 'absent', 'null', 'absent']],
    ['absent and null last descending too', rows(undefined, 2, null, 1), false, ['2', '1', 'absent', 'null']],
    ['exact numbers by value, beside doubles', rows(raw('12345678901234567891'), 5, raw('12345678901234567890'), raw('-1e400'), 1e20),
      true, ['-1e400', '5', '12345678901234567890', '12345678901234567891', '100000000000000000000']],
    ['texts locale-aware', rows('b', 'Ä', 'a', 'B'), true, ['"a"', '"Ä"', '"b"', '"B"']],
    ['booleans as text', rows(true, false), true, ['false', 'true']],
  ];
  for (const [name, input, ascending, expected] of cases) {
    assert.deepStrictEqual(values(T.prepareTableData(input, { sortColumn: 'v', sortAscending: ascending })), expected, name);
  }
  // Equal values keep their order in both directions.
  const ties = rows(1, 2, 1, 2, 1);
  assert.deepStrictEqual(T.prepareTableData(ties, { sortColumn: 'v' }).map((r) => r.i), [0, 2, 4, 1, 3]);
  assert.deepStrictEqual(T.prepareTableData(ties, { sortColumn: 'v', sortAscending: false }).map((r) => r.i), [1, 3, 0, 2, 4]);
  assert.deepStrictEqual(ties.map((r) => r.i), [0, 1, 2, 3, 4], 'the input is not changed');
});

test('the quick filter searches the visible columns only, rules apply to every column', () => {
  const rows = [
    { name: 'Alpha', hidden: 'x' },
    { name: 'beta', hidden: 'alpha' },
    { name: null, n: 1234 },
    { name: 'null' },
    { n: 12 },
  ];
  const names = (list) => list.map((r) => rows.indexOf(r));
  assert.deepStrictEqual(names(T.prepareTableData(rows, { filter: 'ALPHA', columns: ['name'] })), [0]);
  assert.deepStrictEqual(names(T.prepareTableData(rows, { filter: 'null', columns: ['name'] })), [3], 'a null value is no text');
  assert.deepStrictEqual(names(T.prepareTableData(rows, { filter: '23', columns: ['name', 'n'] })), [2]);
  assert.deepStrictEqual(names(T.prepareTableData(rows, { filter: '', columns: [] })), [0, 1, 2, 3, 4]);
  assert.deepStrictEqual(names(T.prepareTableData(rows, { columns: ['name'], rules: [{ column: 'hidden', op: 'contains', value: 'ALP' }] })), [1]);
});

test('cells: text and colour class', () => {
  const long = 'x'.repeat(49) + '😀' + 'y';
  const cases = [
    [null, 'null-val', 'null'],
    [undefined, 'null-val', ''],
    ['abc', 'string', '"abc"'],
    ['<b>' + 'a'.repeat(60), 'string', '"<b>' + 'a'.repeat(47) + '…"'],
    [long, 'string', '"' + 'x'.repeat(49) + '…"'],
    [1.5, 'number', '1.5'],
    [raw('12345678901234567890'), 'number', '12345678901234567890'],
    [false, 'boolean', 'false'],
    [[1, 2, 3, 4, 5], '', '[5]'],
    [{ a: 1, b: 2 }, '', '{2}'],
  ];
  for (const [value, className, text] of cases) {
    const cell = T.formatCellValue(value);
    assert.deepStrictEqual([cell.className, cell.text], [className, text], String(text));
  }
  assert.deepStrictEqual(T.cellColour('string', 'light'), { color: '#a31515', italic: false });
  assert.deepStrictEqual(T.cellColour('null-val', 'dark'), { color: '#569cd6', italic: true });
  assert.strictEqual(T.cellColour('', 'dark'), null);
});

test('column state: 200 visible at most, pins first, moves, rules, reset', () => {
  const columns = Array.from({ length: 250 }, (_, i) => `c${String(i).padStart(3, '0')}`);
  let state = T.initializeTableColumns(columns);
  assert.strictEqual(T.syncTableColumns(state).length, 200);
  assert.ok(state.hidden.has('c200') && !state.hidden.has('c199'));
  const refused = T.setColumnShown(state, 'c200', true);
  assert.strictEqual(refused.state, state);
  assert.deepStrictEqual(refused.refused, { de: 'Zuerst eine andere Spalte ausblenden.', en: 'Hide another column first.' });
  state = T.setColumnShown(state, 'c000', false).state;
  const shown = T.setColumnShown(state, 'c200', true);
  assert.strictEqual(shown.refused, null);
  state = shown.state;
  assert.strictEqual(T.syncTableColumns(state).length, 200);

  state = T.toggleColumnPin(T.toggleColumnPin(state, 'c005'), 'c003');
  assert.deepStrictEqual(T.syncTableColumns(state).slice(0, 3), ['c003', 'c005', 'c001']);
  assert.deepStrictEqual(T.pinnedOffsets(state), [0, 180]);
  assert.deepStrictEqual(T.columnPanelRows(state).slice(0, 2).map((r) => [r.column, r.pinned]), [['c003', true], ['c005', true]]);

  assert.strictEqual(T.canMoveColumn(state, 'c000', -1), false);
  assert.strictEqual(T.canMoveColumn(state, 'c249', 1), false);
  state = T.moveColumn(state, 'c002', -1);
  assert.deepStrictEqual(state.all.slice(0, 3), ['c000', 'c002', 'c001']);

  state = T.setColumnRule(state, 'c001', 'eq', '1');
  state = T.setColumnRule(state, 'c002', 'gt', '2');
  state = T.setColumnRule(state, 'c001', 'contains', 'x');
  assert.deepStrictEqual(state.rules, [{ column: 'c002', op: 'gt', value: '2' }, { column: 'c001', op: 'contains', value: 'x' }]);
  state = T.setColumnRule(state, 'c002', '');
  assert.deepStrictEqual(state.rules.map((r) => r.column), ['c001']);

  const reset = T.resetTableColumns({ ...T.initializeTableColumns(['b', 'a.b', 'B', 'a']), rules: [{ column: 'a', op: 'null', value: '' }] });
  assert.deepStrictEqual(reset.all, ['B', 'a', 'a.b', 'b'], 'character-code order, not by nesting');
  assert.deepStrictEqual([reset.rules, reset.pinned.size, reset.hidden.size], [[], 0, 0]);
});

test('scrolling figures and the info line', () => {
  // 28 px rows under a 35 px header: 500 px show 16 rows.
  assert.deepStrictEqual(T.visibleWindow(100, 500, 90), { visible: 16, maxStart: 84, start: 84, end: 100 });
  assert.deepStrictEqual(T.visibleWindow(10, 500, 3), { visible: 16, maxStart: 0, start: 0, end: 10 });
  assert.deepStrictEqual(T.visibleWindow(100, 10, -5.4), { visible: 1, maxStart: 99, start: 0, end: 1 });
  assert.deepStrictEqual(T.wheelStep(0, 100, false), { rows: 4 });
  assert.deepStrictEqual(T.wheelStep(0, -10, false), { rows: -1 });
  assert.deepStrictEqual(T.wheelStep(0, 30, true), { horizontal: 30 });
  assert.deepStrictEqual(T.wheelStep(40, 10, false), { horizontal: 40 });
  assert.strictEqual(T.wheelStep(0, 0, false), null);
  assert.deepStrictEqual(['End', 'Home', 'PageDown', 'ArrowUp', 'x'].map((k) => T.keyStart(k, 5, 16, 100)), [84, 0, 21, 4, null]);
  // The table's texts in both languages.
  for (const [text, de, en] of [
    [T.tableInfoText(0, 50, 0, 0), '0 von 50 Zeilen gefiltert', '0 of 50 rows filtered'],
    [T.tableInfoText(0, 0, 0, 0), '0 Zeilen insgesamt', '0 rows in total'],
    [T.tableInfoText(50, 50, 0, 16), 'Zeilen 1–16 von 50', 'Rows 1–16 of 50'],
    [T.tableInfoText(20, 50, 4, 20), 'Zeilen 5–20 von 20 (gefiltert aus 50)', 'Rows 5–20 of 20 (filtered from 50)'],
    [T.tableTitle('root.items', 3, true), 'Tabellenansicht – root.items (3 Zeilen) — lade…', 'Table view – root.items (3 rows) — loading…'],
    [T.tableTitle('root', 0), 'Tabellenansicht – root (0 Zeilen)', 'Table view – root (0 rows)'],
  ]) assert.deepStrictEqual({ ...text }, { de, en });
  assert.strictEqual(T.exportFileName(new Date(Date.UTC(2024, 4, 1, 12, 34, 56))), 'export_2024-05-01-12-34-56.xlsx');
});

test('the export rows, widths and workbook read back through the library', () => {
  const long = 'Ä'.repeat(T.EXPORT_CELL_MAX);
  const rows = [
    { id: 1, name: 'short', tags: [1, 2, 3, 4, 5, 6], obj: { a: 1 }, big: raw('12345678901234567890') },
    { id: 2.5, name: long, on: false, nil: null },
  ];
  const columns = ['name', 'id', 'on', 'nil', 'tags', 'obj', 'big', 'gone'];
  const exported = T.tableExportRows(rows, columns);
  assert.deepStrictEqual(exported.aoa[0], ['#', ...columns]);
  assert.deepStrictEqual(exported.aoa[1], [1, 'short', 1, '', '', '[6]', '{"a":1}', '12345678901234567890', '']);
  assert.deepStrictEqual(exported.widths, [3, 50, 5, 7, 5, 6, 9, 22, 6]);

  const book = T.createWorkbook(XLSX, exported);
  const bytes = XLSX.write(book, { type: 'buffer', bookType: 'xlsx' });
  const back = XLSX.read(bytes, { type: 'buffer', cellStyles: true }); // cellStyles: the column widths too
  assert.deepStrictEqual(back.SheetNames, ['Daten']);
  const sheet = back.Sheets.Daten;
  const aoa = XLSX.utils.sheet_to_json(sheet, { header: 1, defval: '' });
  assert.deepStrictEqual(aoa[0], ['#', ...columns], 'header');
  assert.strictEqual(aoa.length - 1, rows.length, 'row count');
  assert.strictEqual(sheet.B3.v.length, long.length, 'a long string in full');
  assert.strictEqual(sheet.B3.v, long);
  assert.deepStrictEqual([sheet.C2.t, sheet.C2.v, sheet.C3.v, sheet.A3.v], ['n', 1, 2.5, 2], 'numbers as numbers');
  assert.deepStrictEqual([sheet.D3.t, sheet.D3.v], ['b', false]);
  assert.deepStrictEqual([sheet.H2.t, sheet.H2.v], ['s', '12345678901234567890'], 'an exact number as its digits');
  assert.deepStrictEqual(sheet['!cols'].slice(0, 3).map((c) => c.wch), [3, 50, 5]);

  // One character more than a cell holds: refused, naming the cell, before the library runs.
  const over = T.tableExportRows([{ a: 1 }, { a: 2, s: 'x'.repeat(T.EXPORT_CELL_MAX + 1) }], ['a', 's']);
  assert.deepStrictEqual(over.tooLong, { row: 2, column: 's', length: T.EXPORT_CELL_MAX + 1 });
  assert.throws(() => T.createWorkbook(XLSX, over),
    { message: 'Zeile 2, Spalte s: Text mit 32768 Zeichen; eine Excel-Zelle fasst höchstens 32767 Zeichen.',
      text: { de: 'Zeile 2, Spalte s: Text mit 32768 Zeichen; eine Excel-Zelle fasst höchstens 32767 Zeichen.',
        en: 'Row 2, column s: text of 32768 characters; an Excel cell holds at most 32767 characters.' } });
});
