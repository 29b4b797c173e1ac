// WorkspaceCore's table views: each filter operator as a table of cells, rows filtered by
// several rules, stored views normalised from every kind of malformed input, a view fitted
// to tables with unknown and extra columns, and the rules for keeping at most 50 views.

import test from 'node:test';
import assert from 'node:assert/strict';

import W from '../../ui/core/workspace-core.js';
import J from '../../ui/core/json-core.js';

const raw = (text) => JSON.rawJSON(text);
const ABSENT = undefined;
// Whether the JSON core reads a number a double cannot hold as its exact text (else it
// refuses it, and = then expects the text as a string: never a rounded match).
const KEEPS_EXACT = (() => {
  try {
    return JSON.stringify(J.parseValue('12345678901234567890')) === '12345678901234567890';
  } catch {
    return false;
  }
})();

// [op, rule text, [value, passes]...]
const OPERATORS = [
  ['missing', '', [[ABSENT, true], [null, false], ['', false], [0, false]]],
  ['null', '', [[null, true], [ABSENT, false], ['null', false], [0, false]]],
  ['empty', '', [[ABSENT, true], [null, true], ['', true], [' ', false], [0, false], [[], false]]],
  ['contains', 'ALP', [['Alpha', true], ['xalpx', true], ['al', false], [ABSENT, false], [null, false]]],
  ['contains', '23', [[1234, true], [raw('12345678901234567890'), true], [12, false], ['x23', true]]],
  ['contains', 'true', [[true, true], [false, false]]],
  ['contains', 'straße', [['STRASSE', false], ['Straße', true]]],
  // = compares type and value: the text is read as JSON, else it is the string itself.
  ['eq', '1', [[1, true], [1.0, true], ['1', false], [true, false], [ABSENT, false]]],
  ['eq', '"1"', [['1', true], [1, false]]],
  ['eq', 'abc', [['abc', true], ['ABC', false]]],
  ['eq', 'null', [[null, true], [ABSENT, false], ['null', false]]],
  ['eq', '[1, 2]', [[[1, 2], true], [[2, 1], false]]],
  ['eq', '12345678901234567890', [[raw('12345678901234567890'), KEEPS_EXACT], [12345678901234567000, false], ['12345678901234567890', !KEEPS_EXACT]]],
  ['ne', '1', [[1, false], ['1', true], [ABSENT, true], [null, true]]],
  // Comparisons apply to numbers only; a string that looks like a number is no number.
  ['gt', '10', [[11, true], [10, false], ['11', false], [ABSENT, false], [null, false], [true, false], [raw('12345678901234567890'), true]]],
  ['gte', '10', [[10, true], [9.99, false], ['10', false]]],
  ['lt', '-1.5', [[-2, true], [-1.5, false], [raw('-1e400'), true]]],
  ['lte', '1e2', [[100, true], [100.5, false]]],
  ['gt', '12345678901234567890', [[raw('12345678901234567891'), true], [raw('12345678901234567890'), false], [12345678901234567000, false]]],
  ['gte', '0.1000000000000000000001', [[0.1, false], [0.2, true]]],
  ['gt', '', [[1, false], [-1, false]]],
  ['gt', '   ', [[1, false]]],
  ['gt', 'abc', [[1, false]]],
  ['lt', '1e400', [[1, false]]],
  ['bogus', 'x', [[ABSENT, true], [1, true]]],
];

test('matchesFilter: every operator', () => {
  for (const [op, text, cells] of OPERATORS) {
    for (const [value, passes] of cells) {
      assert.strictEqual(W.matchesFilter(value, { column: 'c', op, value: text }), passes,
        `${op} ${JSON.stringify(text)} on ${value === undefined ? 'absent' : JSON.stringify(value)}`);
    }
  }
  assert.strictEqual(W.matchesFilter(1, null), true, 'no rule filters nothing');
  assert.strictEqual(W.matchesFilter(1, { op: 'eq' }), false, 'no text: the empty string is expected');
});

test('filterRows: every rule applies; a row without the field has the value absent', () => {
  const rows = [{ a: 1, b: 'x' }, { a: 5 }, { b: 'y', toString: 'z' }, { a: 7, b: 'xy' }];
  const keep = (rules) => W.filterRows(rows, rules).map((r) => rows.indexOf(r));
  assert.deepStrictEqual(keep([]), [0, 1, 2, 3]);
  assert.deepStrictEqual(keep([{ column: 'a', op: 'gt', value: '2' }, { column: 'b', op: 'contains', value: 'x' }]), [3]);
  assert.deepStrictEqual(keep([{ column: 'b', op: 'missing', value: '' }]), [1]);
  assert.deepStrictEqual(keep([{ column: 'constructor', op: 'missing', value: '' }]), [0, 1, 2, 3], 'inherited names are absent');
  assert.deepStrictEqual(keep([{ column: 'toString', op: 'eq', value: 'z' }]), [2]);
  assert.notStrictEqual(W.filterRows(rows, []), rows, 'a new list');
});

const VIEW = {
  name: '  Orders  ',
  columns: ['a', 'b', 7, 'c'],
  hidden: ['b', null],
  pinned: ['c'],
  rules: [{ column: 'a', op: 'eq', value: '1', extra: true }, { column: 'b', op: 'gt' }, { column: 'c', op: 'null', value: '' }, 'x'],
  filter: 'f'.repeat(1200),
  jsonPath: 5,
  sortColumn: 'a',
  sortAscending: 0,
  tree: { expanded: ['root', 3], collapsed: 'root', expandAllMode: 'yes', expandDepth: 2.5, level: 4, lineNumbers: true, minimap: 1, indentGuides: false },
};

test('safeSavedViews: stored views are normalised, never thrown on', () => {
  for (const value of [undefined, null, 'x', 5, {}, { 0: VIEW, length: 1 }]) assert.deepStrictEqual(W.safeSavedViews(value), [], String(value));
  const [view] = W.safeSavedViews([VIEW]);
  assert.deepStrictEqual(view, {
    name: 'Orders',
    columns: ['a', 'b', 'c'],
    hidden: ['b'],
    pinned: ['c'],
    rules: [{ column: 'a', op: 'eq', value: '1' }, { column: 'c', op: 'null', value: '' }],
    filter: 'f'.repeat(1000),
    jsonPath: '',
    sortColumn: 'a',
    sortAscending: true,
    tree: { expanded: ['root'], collapsed: [], expandAllMode: false, expandDepth: null, level: 4, lineNumbers: true, minimap: false, indentGuides: false },
  });
  // Malformed entries are dropped; names are trimmed and cut; a later view of a used name goes.
  const list = W.safeSavedViews([null, 3, [], { name: '   ' }, { name: 7 }, { name: 'n'.repeat(90) }, { name: 'A' }, { name: ' A ', filter: 'second' }, { name: 'B', tree: [] }]);
  assert.deepStrictEqual(list.map((v) => v.name), ['n'.repeat(80), 'A', 'B']);
  assert.strictEqual(list[1].filter, '');
  assert.strictEqual(list[2].tree, null);
  assert.strictEqual(W.safeSavedViews([{ name: 'x', sortAscending: false }])[0].sortAscending, false);
  // The list is cut to 50 before the names are checked.
  const many = Array.from({ length: 60 }, (_, i) => ({ name: i < 50 && i % 2 ? 'dup' : `v${i}` }));
  assert.strictEqual(W.safeSavedViews(many).length, 26);
  assert.ok(W.safeSavedViews(many).every((v) => v.name !== 'v55'));
  assert.strictEqual(Object.isFrozen(VIEW), false);
  assert.strictEqual(VIEW.name, '  Orders  ', 'the input is not changed');
});

test('the stored texts: views and the active name', () => {
  const views = W.safeSavedViews([{ name: 'A' }, { name: 'B' }]);
  assert.deepStrictEqual(W.readSavedViews(W.storedSavedViews(views)), views);
  for (const text of [null, '', '{', '"x"', '{"name":"A"}']) assert.deepStrictEqual(W.readSavedViews(text), [], String(text));
  const cases = [[W.storedActiveView('B'), 'B'], ['B', 'B'], [W.storedActiveView(null), null], ['"C"', null], ['null', null], [null, null], ['{', null]];
  for (const [text, name] of cases) assert.strictEqual(W.readActiveView(text, views), name, String(text));
  assert.strictEqual(W.SAVED_VIEWS_KEY, 'lumora-saved-views');
  assert.strictEqual(W.ACTIVE_VIEW_KEY, 'lumora-active-view');
});

test('applySavedView: known columns in the view order, extra columns after, unknown ones skipped', () => {
  const view = {
    name: 'v', columns: ['c', 'gone', 'a'], hidden: ['a', 'gone'], pinned: ['gone', 'c'],
    rules: [{ column: 'gone', op: 'eq', value: '1' }, { column: 'a', op: 'null', value: '' }],
    filter: 'q', jsonPath: '$..id', sortColumn: 'gone', sortAscending: false,
  };
  assert.deepStrictEqual(W.applySavedView(view, ['a', 'b', 'c', 'new', 'a', 5]), {
    columns: ['c', 'a', 'b', 'new'],
    hidden: ['a'],
    pinned: ['c'],
    rules: [{ column: 'a', op: 'null', value: '' }],
    filter: 'q',
    jsonPath: '$..id',
    sortColumn: null,
    sortAscending: false,
  });
  assert.strictEqual(W.applySavedView({ ...view, sortColumn: 'b' }, ['b']).sortColumn, 'b');
  // Malformed views fit as no settings at all.
  for (const bad of [null, 'x', { columns: 'a' }]) {
    assert.deepStrictEqual(W.applySavedView(bad, ['a']), {
      columns: ['a'], hidden: [], pinned: [], rules: [], filter: '', jsonPath: '', sortColumn: null, sortAscending: true,
    });
  }
  // A view of 10 columns on a table of 250: the new columns stay visible up to 200 in all.
  const columns = Array.from({ length: 250 }, (_, i) => `c${i}`);
  const fitted = W.applySavedView({ name: 'v', columns: columns.slice(0, 10) }, columns);
  assert.strictEqual(fitted.columns.length - fitted.hidden.length, 200);
  assert.deepStrictEqual(fitted.hidden, columns.slice(200));
});

test('saving views: replaced in place by name, a 51st refused with the limit, deleting', () => {
  let views = [];
  for (let i = 0; i < 50; i++) {
    const saved = W.saveView(views, { name: `v${i}` });
    assert.strictEqual(saved.saved, true);
    views = saved.views;
  }
  const replaced = W.saveView(views, { name: ' v3 ', filter: 'new' });
  assert.strictEqual(replaced.saved, true);
  assert.strictEqual(replaced.views.length, 50);
  assert.strictEqual(replaced.views[3].filter, 'new', 'same place');
  const refused = W.saveView(views, { name: 'v50' });
  assert.strictEqual(refused.saved, false);
  assert.strictEqual(refused.views.length, 50);
  assert.ok(!refused.views.some((v) => v.name === 'v50'), 'never kept');
  assert.match(refused.message.de, /50 Ansichten/);
  assert.match(refused.message.en, /50 views/);
  assert.strictEqual(W.saveView(views, { name: '  ' }).saved, false, 'an empty name saves nothing');
  assert.strictEqual(views.length, 50, 'the input is not changed');

  const gone = W.deleteView(views, 'v1', 'v1');
  assert.deepStrictEqual([gone.views.length, gone.active], [49, null]);
  assert.strictEqual(W.deleteView(views, 'v1', 'v2').active, 'v2');
  assert.strictEqual(W.saveView(gone.views, { name: 'v50' }).saved, true);
});

test('a view captured, summarised and its tree fitted to a document', () => {
  const view = W.captureView(' Mine ', {
    columns: ['a', 'b', 'c'], hidden: ['b'], rules: [{ column: 'a', op: 'gt', value: '1' }], jsonPath: '$.x',
    tree: { expanded: [], level: 9, indentGuides: true },
  });
  assert.strictEqual(view.name, 'Mine');
  assert.strictEqual(W.viewSummary(view), '2/3 Spalten · 1 Filter · JSONPath · Baumebene 9');
  assert.strictEqual(W.viewSummary(view, true), '2/3 columns · 1 filters · JSONPath · tree level 9');
  const fitted = W.fitSavedTree(view.tree, 4);
  assert.deepStrictEqual(fitted, {
    expanded: ['root'], collapsed: [], expandAllMode: false, expandAllDepthLimit: Infinity, level: 4,
    showLineNumbers: false, showMinimap: false, showIndentGuides: true,
  });
  assert.strictEqual(W.fitSavedTree(view.tree, 0).level, 9, 'no depth known: the level as saved');
  assert.strictEqual(W.fitSavedTree({ expandDepth: 3 }, 5).expandAllDepthLimit, 3);
  assert.strictEqual(W.fitSavedTree(null, 5), null);
});
