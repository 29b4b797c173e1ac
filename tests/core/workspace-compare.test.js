// Keyed comparison: records matched by key whatever their order, added, removed and changed
// records with their field changes, ignored fields by name and by path, typed and exact keys,
// duplicates and rows without a key; taking changes over as one undoable edit each; the sliced
// form against the plain one, and cancelling.

import test from 'node:test';
import assert from 'node:assert/strict';
import WorkspaceCore from '../../ui/core/workspace-core.js';
import EditCore from '../../ui/core/edit-core.js';
import SliceScheduler from '../../ui/core/slice-scheduler.js';
import JsonCore from '../../ui/core/json-core.js';
import * as Reference from './helpers/keyed-reference.js';
import { mulberry32 } from './helpers/random.js';

assert.equal(typeof JSON.rawJSON, 'function', 'run node --test with --harmony-json-parse-with-source');

const raw = (token) => JSON.rawJSON(token);
const text = (value) => JSON.stringify(value);

// A compact view of a result: "status key: path type, …" per record.
function outline(result) {
  return result.records.map((r) => `${r.status} ${text(r.key)}${r.changes.length ? ': ' : ''}${r.changes.map((c) => `${c.path || '(record)'} ${c.type}`).join(', ')}`);
}

// [name, left, right, key, ignored, outline]
const CASES = [
  ['reordered records are no difference', [{ id: 1, a: 1 }, { id: 2, a: 2 }], [{ id: 2, a: 2 }, { id: 1, a: 1 }], 'id', [],
    ['unchanged 1', 'unchanged 2']],
  ['added, removed and changed, added last', [{ id: 1, a: 1 }, { id: 2 }, { id: 3, a: [1, 2] }], [{ id: 4 }, { id: 3, a: [1, 3] }, { id: 1, a: 2 }], 'id', [],
    ['changed 1: a changed', 'removed 2', 'changed 3: a changed', 'added 4']],
  ['members only on one side', [{ id: 1, gone: true, n: { x: 1 } }], [{ id: 1, n: { x: 1, y: 2 }, new: null }], 'id', [],
    ['changed 1: gone removed, n.y added, new added']],
  ['equal arrays and objects in another member order', [{ id: 1, l: [{ a: 1 }], o: { a: 1, b: 2 } }], [{ id: 1, l: [{ a: 1 }], o: { b: 2, a: 1 } }], 'id', [],
    ['unchanged 1']],
  ['an object against a scalar is one change', [{ id: 1, v: { a: 1 } }], [{ id: 1, v: 'x' }], 'id', [], ['changed 1: v changed']],
  ['a plain ignored name applies at every depth', [{ id: 1, timestamp: 1, m: { timestamp: 1, k: 1 } }],
    [{ id: 1, timestamp: 2, m: { timestamp: 2, k: 2 } }], 'id', [' timestamp ', ''], ['changed 1: m.k changed']],
  ['a dotted ignored name only at its path', [{ id: 1, v: 1, meta: { v: 1 } }], [{ id: 1, v: 2, meta: { v: 2 } }], 'id', ['meta.v'],
    ['changed 1: v changed']],
  ['1 and "1" are different records', [{ id: 1 }], [{ id: '1' }], 'id', [], ['removed 1', 'added "1"']],
  ['objects are keys too, by their text', [{ id: { a: 1 }, v: 1 }], [{ id: { a: 1 }, v: 2 }], 'id', [], ['changed {"a":1}: v changed']],
  ['array rows are searched by position', [[7, 'a'], [8, 'b']], [[8, 'c'], [7, 'a']], '0', [], ['unchanged 7', 'changed 8: (record) changed']],
  ['exact ids are keys by value, never rounded', [{ id: raw('123456789012345678'), v: 1 }, { id: raw('123456789012345679') }],
    [{ id: 123456789012345680 }, { id: raw('123456789012345678'), v: raw('1e400') }], 'id', [],
    ['changed 123456789012345678: v changed', 'removed 123456789012345679', 'added 123456789012345680']],
  ['nested key field', [{ k: { id: 'a' }, v: 1 }], [{ k: { id: 'a' }, v: 1 }], 'k.id', [], ['unchanged "a"']],
];

test('keyed comparison: statuses and field changes', () => {
  for (const [name, left, right, key, ignored, expected] of CASES) {
    const before = [text(left), text(right)];
    const result = WorkspaceCore.keyedCompare(left, right, key, ignored);
    assert.deepEqual(outline(result), expected, name);
    assert.deepEqual(result.duplicates, [], name);
    assert.deepEqual([text(left), text(right)], before, `${name}: inputs unchanged`);
  }
});

test('a change carries positions, segments and copies; absent stays absent', () => {
  const left = [{ id: 9 }, { id: 1, n: { deep: { x: [1] } } }];
  const right = [{ id: 1, n: { deep: { y: 2 } } }];
  const [removed, changed] = WorkspaceCore.keyedCompare(left, right, 'id').records;
  assert.deepEqual(removed, { key: 9, status: 'removed', leftIndex: 0, rightIndex: null, changes: [] });
  assert.equal(changed.leftIndex, 1);
  assert.equal(changed.rightIndex, 0);
  assert.deepEqual(changed.changes, [
    { path: 'n.deep.x', segments: ['n', 'deep', 'x'], type: 'removed', left: [1] },
    { path: 'n.deep.y', segments: ['n', 'deep', 'y'], type: 'added', right: 2 },
  ]);
  assert.ok(!('right' in changed.changes[0]) && !('left' in changed.changes[1]));
  assert.notEqual(changed.changes[0].left, left[1].n.deep.x);
});

test('duplicates stop the comparison; rows without a key are listed by position', () => {
  const result = WorkspaceCore.keyedCompare([{ id: 1 }, { id: null }, { id: 1 }, { id: 1 }, 5], [{ id: 2 }, { id: 2 }, {}], 'id');
  assert.deepEqual(result, { records: [], duplicates: [1, 1, 2], missing: { left: [1, 4], right: [2] } });
  const counts = WorkspaceCore.comparisonCounts(WorkspaceCore.keyedCompare([{ id: 1 }, { x: 1 }], [{ id: 2 }], 'id'));
  assert.deepEqual(counts, { changed: 0, added: 1, removed: 1, unchanged: 0, withoutKey: 1 });
  assert.throws(() => WorkspaceCore.keyedCompare([], [], ' '), { message: 'Kein Schlüsselfeld gewählt / No key field selected' });
  assert.deepEqual(WorkspaceCore.parseIgnoredFields(' timestamp, ,updatedAt '), ['timestamp', 'updatedAt']);
  assert.equal(WorkspaceCore.preferredCompareKey(['name', 'uuid', 'x'], 'x'), 'x');
  assert.equal(WorkspaceCore.preferredCompareKey(['name', 'uuid', 'x'], 'gone'), 'uuid');
  assert.equal(WorkspaceCore.preferredCompareKey(['x'], ''), '');
});

// A document holder as the edit core expects it, with a record array nested in an array.
function session(records) {
  return { jsonData: { data: [{ note: 'keep' }, records] }, undoStack: [], redoStack: [] };
}

test('taking over: a field, a whole added or removed record, each one undo step', () => {
  const right = [{ id: 1, a: 2, n: { deep: 1 } }, { id: 3, new: true }];
  const doc = session([{ id: 1, a: 1, gone: 0, n: 5 }, { id: 2 }]);
  const source = { arrayPath: ['data', '1'], keyField: 'id', rightRows: right };
  const original = text(doc.jsonData);
  const compare = () => WorkspaceCore.keyedCompare(doc.jsonData.data[1], right, 'id').records;
  assert.equal(WorkspaceCore.recordArrayPath(doc.jsonData, source.arrayPath).path, 'root.data[1]');

  const steps = [];
  let records = compare();
  const changed = records.find((r) => r.status === 'changed');
  for (const path of ['a', 'gone', 'n.deep']) {
    records = compare();
    const record = records.find((r) => r.status === 'changed');
    const change = record.changes.find((c) => c.path === path || c.path === 'n');
    const answer = WorkspaceCore.takeOverChange(doc, source, record, change);
    assert.deepEqual(answer.parentPath, 'root.data[1]', path);
    steps.push(text(doc.jsonData));
  }
  assert.ok(changed);
  assert.equal(text(doc.jsonData.data[1][0]), '{"id":1,"a":2,"n":{"deep":1}}');
  records = compare();
  WorkspaceCore.takeOverChange(doc, source, records.find((r) => r.status === 'added'));
  records = compare();
  WorkspaceCore.takeOverChange(doc, source, records.find((r) => r.status === 'removed'));
  assert.equal(text(doc.jsonData.data[1]), '[{"id":1,"a":2,"n":{"deep":1}},{"id":3,"new":true}]');
  assert.deepEqual(compare().map((r) => r.status), ['unchanged', 'unchanged']);
  assert.notEqual(doc.jsonData.data[1][1], right[1]);
  // Five edits, five undo steps back to the document as it was.
  assert.equal(doc.undoStack.length, 5);
  for (let i = 0; i < 5; i++) EditCore.undo(doc);
  assert.equal(text(doc.jsonData), original);
  assert.equal(text(right), '[{"id":1,"a":2,"n":{"deep":1}},{"id":3,"new":true}]');
});

test('taking over creates missing objects on the way and refuses a stale record', () => {
  const doc = { jsonData: [{ id: 1, m: 'text' }], undoStack: [], redoStack: [] };
  const right = [{ id: 1, m: { a: { b: 1 } } }];
  const [record] = WorkspaceCore.keyedCompare(doc.jsonData, right, 'id').records;
  const change = { path: 'm.a.b', segments: ['m', 'a', 'b'], type: 'added', right: 1 };
  WorkspaceCore.takeOverChange(doc, { arrayPath: [], keyField: 'id', rightRows: right }, record, change);
  assert.equal(text(doc.jsonData), '[{"id":1,"m":{"a":{"b":1}}}]');
  const stale = { ...record, key: 2 };
  assert.throws(() => WorkspaceCore.takeOverChange(doc, { arrayPath: [], keyField: 'id', rightRows: right }, stale, change),
    { message: 'Datensatz nicht gefunden / Record not found', text: { de: 'Datensatz nicht gefunden', en: 'Record not found' } });
  assert.equal(doc.undoStack.length, 1);
});

function records(count, seed) {
  let s = seed;
  const rnd = () => ((s = (s * 1103515245 + 12345) % 2147483648) / 2147483648);
  return Array.from({ length: count }, (_, i) => ({
    id: rnd() < 0.03 ? null : Math.floor(rnd() * count * 1.2), v: Math.floor(rnd() * 3), m: { t: i % 5, k: Math.floor(rnd() * 2) },
  }));
}

test('the sliced comparison gives the plain result and stops on cancel', async () => {
  const unique = (rows) => {
    const seen = new Set();
    return rows.filter((row) => (row.id === null || !seen.has(row.id)) && seen.add(row.id));
  };
  const left = unique(records(8000, 5));
  const right = unique(records(7000, 9)).reverse();
  const plain = WorkspaceCore.keyedCompare(left, right, 'id', ['t']);
  assert.ok(plain.records.some((r) => r.status === 'changed') && plain.records.some((r) => r.status === 'unchanged'));
  const scheduler = SliceScheduler.createScheduler({ sliceMs: 0.01 });
  assert.deepEqual(await scheduler.run(WorkspaceCore.keyedCompareJob(left, right, 'id', ['t'])).promise, plain);
  assert.deepEqual(await WorkspaceCore.keyedCompareAsync(left, right, 'id', ['t']), plain);
  let polls = 0;
  const cancelled = scheduler.run(WorkspaceCore.keyedCompareJob(left, right, 'id', [], { cancelled: () => ++polls >= 2 })).promise;
  await assert.rejects(cancelled, (e) => e.message === 'Vergleich abgebrochen / Comparison cancelled' && SliceScheduler.isCancelled(e));
  assert.equal(polls, 2);
});

// Seeded record pairs mixing keys of every kind (1, "1", true, "true", -0 and 0, small,
// negative and huge whole numbers, exact numbers in two spellings of one value, containers,
// null and absent), rows that are no objects or are arrays, repeated keys, members in another
// order, nested objects and "__proto__" members, exact numbers against doubles.
function mixedRecords(seed, count, unique) {
  const rnd = mulberry32(seed);
  const pick = (list) => list[Math.floor(rnd() * list.length)];
  const KEYS = [1, '1', true, 'true', 0, -0, -3, 1e9, 2 ** 31, 'a', null, undefined, { a: 1 }, [1], () => raw('1e400'), () => raw('10e399'), () => raw('1.0')];
  const VALUES = [1, 'x', true, null, [1, 2], [2, 1], { p: 1, q: 2 }, { q: 2, p: 1 }, { p: { timestamp: 1 } }, { p: { timestamp: 2 } },
    () => raw('1.0'), () => raw('123456789012345678')];
  const value = (from) => {
    const v = pick(from);
    return typeof v === 'function' ? v() : JSON.parse(JSON.stringify(v === undefined ? null : v));
  };
  return Array.from({ length: count }, (_, i) => {
    if (rnd() < 0.04) return pick(['text', 5, null]);
    const row = {};
    const key = unique ? (rnd() < 0.1 ? null : i % 5 === 0 ? String(i) : i % 3 === 0 ? i * 1e6 : i) : pick(KEYS);
    for (const name of rnd() < 0.5 ? ['id', 'v', 'n', '__proto__', 'timestamp'] : ['timestamp', 'n', '__proto__', 'v', 'id']) {
      const member = name === 'id' ? (typeof key === 'function' ? key() : key) : rnd() < 0.75 ? value(VALUES) : undefined;
      if (member !== undefined) JsonCore.define(row, name, name === 'n' && rnd() < 0.5 ? { x: member, timestamp: value(VALUES) } : member);
    }
    return rnd() < 0.03 ? [row.id === undefined ? 7 : row.id, row.v] : row;
  });
}

test('the comparison gives what the plain walk gives, on seeded mixed records', () => {
  for (let seed = 1; seed <= 150; seed++) {
    const unique = seed % 3 !== 0;
    const left = mixedRecords(seed, 20 + (seed % 40), unique);
    const right = mixedRecords(seed * 104729, 20 + (seed % 30), unique);
    for (const [field, ignored] of [['id', []], ['id', ['timestamp']], ['id', ['n.timestamp', 'p']], ['0', []]]) {
      assert.deepStrictEqual(WorkspaceCore.keyedCompare(left, right, field, ignored), Reference.keyedCompare(left, right, field, ignored),
        `seed ${seed}: ${field} ignoring ${ignored}`);
    }
  }
});
