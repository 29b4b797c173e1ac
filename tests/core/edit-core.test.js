import test from 'node:test';
import assert from 'node:assert/strict';
import JsonCore from '../../ui/core/json-core.js';
import EditCore from '../../ui/core/edit-core.js';
import RowModel from '../../ui/core/row-model.js';

const docOf = (jsonData) => ({ jsonData, undoStack: [], redoStack: [] });
const text = (doc) => JSON.stringify(doc.jsonData);

test('field text turns into a value by the type before the edit', () => {
  const exact = (token) => ({ value: JSON.rawJSON(token) });
  const cases = [
    ['string', ' a b ', { value: ' a b ' }],
    ['string', '', { value: '' }],
    ['number', '42', { value: 42 }],
    ['number', '-1.5e3', { value: -1500 }],
    ['number', '', { error: EditCore.INVALID_NUMBER }],
    ['number', '12abc', { error: EditCore.INVALID_NUMBER }],
    ['number', '1e400', exact('1e400')],
    ['number', '9007199254740993', exact('9007199254740993')],
    ['number', '-0', exact('-0')],
    ['number', '1.0', { value: 1 }],
    ['number', '01', { error: EditCore.INVALID_NUMBER }],
    ['number', '[1]', { error: EditCore.INVALID_NUMBER }],
    ['number', '"7"', { error: EditCore.INVALID_NUMBER }],
    ['boolean', 'TRUE', { value: true }],
    ['boolean', 'yes', { value: false }],
    ['boolean', 'false', { value: false }],
    ['null', 'null', { value: null }],
    ['null', '', { value: null }],
    ['null', 'true', { value: true }],
    ['null', 'True', { value: 'True' }],
    ['null', '12abc', { value: '12abc' }],
    ['null', '-7', { value: -7 }],
    ['null', '007', { value: '007' }],
    ['null', '-x', { value: '-x' }],
    ['null', '1e400', exact('1e400')],
    ['null', 'hello', { value: 'hello' }],
  ];
  for (const [type, field, expected] of cases) {
    assert.deepEqual(EditCore.valueFromField(type, field), expected, `${type} ← ${JSON.stringify(field)}`);
  }
  assert.deepEqual([1e21, 1e-7, 'x', true, null, JSON.rawJSON('12345678901234567890')].map(EditCore.fieldText),
    ['1e+21', '1e-7', 'x', 'true', 'null', '12345678901234567890']);
});

test('setValueAtPath and deleteAtPath', async (t) => {
  await t.test('an existing key keeps its place, a new one goes last, root replaces the document', () => {
    const doc = docOf({ a: 1, b: { c: 2 } });
    assert.deepEqual(EditCore.setValueAtPath(doc, 'root.a', 5), { parentPath: 'root', removed: 1, added: 5 });
    EditCore.setValueAtPath(doc, 'root.b.z', 0);
    EditCore.setValueAtPath(doc, 'root["__proto__"]', 1);
    assert.equal(text(doc), '{"a":5,"b":{"c":2,"z":0},"__proto__":1}');
    assert.deepEqual(EditCore.setValueAtPath(doc, 'root', [1]), { whole: true });
    assert.deepEqual(doc.jsonData, [1]);
  });
  await t.test('a missing member fails, a null on the way changes nothing', () => {
    const doc = docOf({ a: null, s: 'x', list: [1, 2] });
    assert.throws(() => EditCore.setValueAtPath(doc, 'root.x.y', 1), { message: 'Pfad nicht gefunden' });
    assert.throws(() => EditCore.setValueAtPath(doc, 'root.s.y', 1), { message: 'Pfad nicht gefunden' });
    assert.throws(() => EditCore.setValueAtPath(doc, 'root.list[5]', 1), { message: 'Pfad nicht gefunden' });
    assert.throws(() => EditCore.setValueAtPath(doc, 'root.list.x', 1), { message: 'Pfad nicht gefunden' });
    assert.equal(EditCore.setValueAtPath(doc, 'root.a.b', 1), null);
    assert.equal(text(doc), '{"a":null,"s":"x","list":[1,2]}');
  });
  await t.test('deleting shifts later elements and removes members', () => {
    const doc = docOf({ list: [1, 2, 3], o: { k: 1, m: 2 } });
    assert.deepEqual(EditCore.deleteAtPath(doc, 'root.list[0]'), { parentPath: 'root.list', removed: 1, added: undefined });
    EditCore.deleteAtPath(doc, 'root.o.k');
    assert.equal(EditCore.deleteAtPath(doc, 'root.o.gone'), null);
    assert.equal(EditCore.deleteAtPath(doc, 'root'), null);
    assert.equal(text(doc), '{"list":[2,3],"o":{"m":2}}');
  });
});

test('renames, duplicates and moves', async (t) => {
  await t.test('a rename trims and goes last; empty, same, taken and array renames change nothing', () => {
    const doc = docOf({ a: 1, b: 2, list: [1] });
    for (const [path, name] of [['root.a', '  '], ['root.a', ' a '], ['root.a', 'b'], ['root.list[0]', 'x']]) {
      assert.equal(EditCore.renameKey(doc, path, name), null, `${path} → ${name}`);
    }
    assert.equal(doc.undoStack.length, 0);
    assert.deepEqual(EditCore.renameKey(doc, 'root.a', ' c '), { parentPath: 'root', removed: 1, added: 1 });
    assert.equal(text(doc), '{"b":2,"list":[1],"c":1}');
    assert.equal(doc.undoStack.length, 1);
  });
  await t.test('a duplicate follows its element or takes the first free _copy name', () => {
    const doc = docOf({ list: ['a', 'b', { c: 1 }], name: 1, name_copy: 2 });
    EditCore.duplicate(doc, 'root.list[2]');
    EditCore.duplicate(doc, 'root.name');
    EditCore.duplicate(doc, 'root.name');
    assert.equal(text(doc), '{"list":["a","b",{"c":1},{"c":1}],"name":1,"name_copy":2,"name_copy1":1,"name_copy2":1}');
    assert.notEqual(doc.jsonData.list[3], doc.jsonData.list[2]);
    assert.equal(EditCore.duplicate(doc, 'root'), null);
  });
  await t.test('a move lands under a free name or at the end; itself, descendants and leaves refuse', () => {
    const doc = docOf({ a: { x: 1 }, b: { a: 0, a1: 0 }, s: 'str', list: [{ k: 1 }, 2] });
    for (const [from, to] of [['root.a', 'root.a'], ['root.a', 'root.a.x'], ['root.a', 'root.s'], ['root', 'root.b'],
      ['', 'root.b'], ['root.gone', 'root.b']]) {
      assert.equal(EditCore.moveNode(doc, from, to), null, `${from} → ${to}`);
    }
    assert.equal(doc.undoStack.length, 0);
    assert.deepEqual(EditCore.moveNode(doc, 'root.a', 'root.b'), { whole: true });
    assert.equal(text(doc), '{"b":{"a":0,"a1":0,"a2":{"x":1}},"s":"str","list":[{"k":1},2]}');
    // The target's own path shifts when an earlier sibling leaves; it is held by reference.
    // (An index-like name such as "1" comes first in any object's member order.)
    EditCore.moveNode(doc, 'root.list[1]', 'root.list[0]');
    assert.equal(text(doc), '{"b":{"a":0,"a1":0,"a2":{"x":1}},"s":"str","list":[{"1":2,"k":1}]}');
    EditCore.moveNode(doc, 'root.s', 'root.list');
    assert.equal(text(doc), '{"b":{"a":0,"a1":0,"a2":{"x":1}},"list":[{"1":2,"k":1},"str"]}');
    assert.equal(doc.undoStack.length, 3);
    assert.equal(doc.undoStack[0].path, 'root');
  });
});

test('undo history', async (t) => {
  await t.test('each step snapshots the smallest container and undo/redo walk back and forth', () => {
    const doc = docOf({ records: [{ id: 1, tags: ['a'] }, { id: 2 }] });
    const states = [text(doc)];
    EditCore.saveUndoState(doc, 'root.records[0].tags');
    EditCore.setValueAtPath(doc, 'root.records[0].tags[0]', 'b');
    states.push(text(doc));
    EditCore.renameKey(doc, 'root.records[1].id', 'key');
    states.push(text(doc));
    EditCore.duplicate(doc, 'root.records[0]');
    states.push(text(doc));
    EditCore.moveNode(doc, 'root.records[2]', 'root.records[1]');
    states.push(text(doc));
    assert.deepEqual(doc.undoStack.map((e) => e.path), ['root.records[0].tags', 'root.records[1]', 'root.records', 'root']);
    for (let i = states.length - 2; i >= 0; i--) {
      assert.ok(EditCore.undo(doc));
      assert.equal(text(doc), states[i], `undo to state ${i}`);
    }
    assert.equal(EditCore.undo(doc), null);
    for (let i = 1; i < states.length; i++) {
      assert.ok(EditCore.redo(doc));
      assert.equal(text(doc), states[i], `redo to state ${i}`);
    }
    assert.equal(EditCore.redo(doc), null);
  });
  await t.test('a single-record edit copies only that record, not the document', () => {
    const records = Array.from({ length: 1000 }, (_, i) => ({ id: i, name: 'n' + i }));
    const doc = docOf(records);
    EditCore.saveUndoState(doc, 'root[500]');
    assert.deepEqual(doc.undoStack[0], { path: 'root[500]', snapshot: { id: 500, name: 'n500' } });
    assert.notEqual(doc.undoStack[0].snapshot, records[500]);
    EditCore.setValueAtPath(doc, 'root[500].name', 'x');
    const change = EditCore.undo(doc);
    assert.equal(change.parentPath, 'root');
    assert.deepEqual(doc.redoStack[0], { path: 'root[500]', snapshot: { id: 500, name: 'x' } });
  });
  await t.test('a reference entry swaps whole trees without copying; a detached entry is no copy', () => {
    const before = { a: { b: 1 } };
    const after = { 'a.b': 1 };
    const doc = docOf(before);
    EditCore.saveUndoState(doc, 'root'); // an earlier copy step, to see the order kept
    EditCore.pushDetached(doc, 'root', before, true);
    doc.jsonData = after;
    assert.deepEqual(EditCore.undo(doc), { whole: true, reference: true });
    assert.equal(doc.jsonData, before, 'the earlier tree itself comes back');
    assert.deepEqual(doc.redoStack, [{ path: 'root', snapshot: after, reference: true }]);
    assert.deepEqual(EditCore.redo(doc), { whole: true, reference: true });
    assert.equal(doc.jsonData, after);
    assert.equal(doc.undoStack.length, 2);
    assert.equal(doc.undoStack[1].snapshot, before);
    assert.throws(() => EditCore.pushDetached(doc, 'root.a', {}, true), /nur für root/);
    // A tree detached while its sizes were still being measured is measured again on return.
    const dirty = { ...docOf(before), metadataDirty: true };
    EditCore.pushDetached(dirty, 'root', before, true);
    dirty.jsonData = after;
    dirty.metadataDirty = false;
    assert.deepEqual(EditCore.undo(dirty), { whole: true, reference: true, unmeasured: true });
    assert.equal(dirty.redoStack[0].unmeasured, undefined);

    const sub = docOf({ list: [{ x: { y: 2 } }] });
    const detached = sub.jsonData.list[0];
    EditCore.pushDetached(sub, 'root.list[0]', detached, false);
    EditCore.setValueAtPath(sub, 'root.list[0]', { 'x.y': 2 });
    assert.equal(sub.undoStack[0].snapshot, detached);
    EditCore.undo(sub);
    assert.equal(sub.jsonData.list[0], detached);
    assert.deepEqual(sub.redoStack[0], { path: 'root.list[0]', snapshot: { 'x.y': 2 } });
  });
  await t.test('51 edits keep the newest 50; a new edit after an undo drops the redo steps', () => {
    const doc = docOf({ n: 0 });
    for (let i = 1; i <= 51; i++) {
      EditCore.saveUndoState(doc, 'root');
      EditCore.setValueAtPath(doc, 'root.n', i);
    }
    assert.equal(doc.undoStack.length, EditCore.MAX_UNDO);
    while (EditCore.undo(doc)) { /* back to the oldest kept step */ }
    assert.equal(doc.jsonData.n, 1);
    assert.equal(doc.redoStack.length, 50);
    EditCore.redo(doc);
    EditCore.saveUndoState(doc, 'root');
    EditCore.setValueAtPath(doc, 'root.n', 'new');
    assert.equal(doc.redoStack.length, 0);
    assert.equal(doc.undoStack.length, 2);
  });
});

// Rows of the fully expanded document in windows all over it, so that queries skip through
// subtrees by their sizes.
function expandedRows(state) {
  const n = RowModel.getVisibleRowCount(state);
  const rows = [];
  for (let w = 0; w < n; w += 13) {
    for (const r of RowModel.getExpandedRowsInRange(state, w, w + 3)) rows.push(`${w}: ${r.depth} ${r.path}`);
  }
  return rows;
}

function measuredState(jsonData) {
  const state = { ...RowModel.createTreeState(), jsonData };
  RowModel.computeSubtreeSizes(state.jsonData, state.memo);
  state.metadataDirty = false;
  RowModel.expandAll(state);
  return state;
}

test('row metadata kept along an edited path matches a full measurement', () => {
  // Wide enough that skips use prefix sums, which an edit must keep or drop correctly.
  const records = Array.from({ length: 50 }, (_, i) => ({ id: i, tags: ['a', 'b'], nested: { deep: [i] } }));
  const wide = Object.fromEntries(Array.from({ length: 40 }, (_, i) => ['k' + String(i).padStart(2, '0'), Array.from({ length: i % 7 }, (_, j) => [j])]));
  const state = measuredState([...records, wide]);
  state.undoStack = [];
  state.redoStack = [];
  const steps = [
    () => { EditCore.saveUndoState(state, 'root[3]'); return EditCore.setValueAtPath(state, 'root[3].tags', { a: [1, 2, 3] }); },
    () => { EditCore.saveUndoState(state, 'root[4]'); return EditCore.setValueAtPath(state, 'root[4].id', 'x'); },
    () => EditCore.duplicate(state, 'root[7].nested'),
    () => EditCore.renameKey(state, 'root[9].nested', 'a'),
    () => EditCore.renameKey(state, 'root[50].k05', 'zz'), // to the end of a wide object's rows
    () => EditCore.undo(state),
    () => EditCore.undo(state),
    () => EditCore.undo(state),
    () => EditCore.undo(state), // a record back in the same shape
    () => EditCore.redo(state),
    () => EditCore.redo(state),
  ];
  for (const [i, step] of steps.entries()) {
    expandedRows(state); // caches the edit must keep valid or drop
    const change = step();
    JsonCore.invalidateKeys(state.keys);
    assert.equal(RowModel.applyEditToMetadata(state, change.parentPath, change.removed, change.added), true, `step ${i}`);
    const rows = expandedRows(state); // first: a whole measurement starts every cache afresh
    const fresh = measuredState(EditCore.deepCopy(state.jsonData));
    assert.equal(state.totalExpandedCount, fresh.totalExpandedCount, `step ${i}`);
    assert.deepEqual(rows, expandedRows(fresh), `step ${i}`);
  }
});

test('context menu edits: type changes, added children and deletes, each one undo step', async (t) => {
  await t.test('a type change sets a fresh value, also of the same type; never on the root', () => {
    const doc = docOf({ s: '12', n: 5, o: { deep: [1] }, list: [true] });
    const cases = [
      ['root.s', 'number', 0],
      ['root.n', 'string', ''],
      ['root.n', 'string', ''], // its own type still resets it (and is a step of its own)
      ['root.o', 'true', true],
      ['root.list[0]', 'false', false],
      ['root.s', 'null', null],
      ['root.n', 'object', {}],
      ['root.o', 'array', []],
    ];
    for (const [path, type, fresh] of cases) {
      const before = doc.undoStack.length;
      assert.ok(EditCore.changeType(doc, path, type), `${path} → ${type}`);
      assert.deepEqual(EditCore.getValueAtPath(doc.jsonData, path), fresh);
      assert.equal(doc.undoStack.length, before + 1);
      assert.equal(doc.undoStack.at(-1).path, JsonCore.parentPath(path), 'the parent is the snapshot');
    }
    for (const [path, type] of [['root', 'string'], ['root.gone', 'string'], ['root.s', 'date'], ['root.s', 'toString']]) {
      assert.equal(EditCore.changeType(doc, path, type), null, `${path} → ${type}`);
    }
    assert.equal(doc.undoStack.length, cases.length);
    while (EditCore.undo(doc));
    assert.equal(text(doc), '{"s":"12","n":5,"o":{"deep":[1]},"list":[true]}');
  });
  await t.test('an added child is null: at the end of an array, under the first free new_property name', () => {
    const doc = docOf({ empty: {}, list: [1], s: 'x' });
    for (let i = 0; i < 3; i++) EditCore.addChild(doc, 'root.empty');
    assert.deepEqual(EditCore.addChild(doc, 'root.list'), { parentPath: 'root.list', removed: undefined, added: null });
    EditCore.addChild(doc, 'root');
    assert.equal(text(doc),
      '{"empty":{"new_property":null,"new_property_1":null,"new_property_2":null},"list":[1,null],"s":"x","new_property":null}');
    assert.deepEqual(doc.undoStack.map((e) => e.path), ['root.empty', 'root.empty', 'root.empty', 'root.list', 'root']);
    for (const path of ['root.s', 'root.gone', 'root.list[1]']) assert.equal(EditCore.addChild(doc, path), null, path);
    assert.equal(doc.undoStack.length, 5);
  });
  await t.test('a delete snapshots the parent; the root and missing nodes are refused', () => {
    const doc = docOf({ list: ['a', 'b', 'c'], o: { k: 1 } });
    assert.deepEqual(EditCore.removeNode(doc, 'root.list[0]'), { parentPath: 'root.list', removed: 'a', added: undefined });
    EditCore.removeNode(doc, 'root.o.k');
    assert.equal(text(doc), '{"list":["b","c"],"o":{}}');
    for (const path of ['root', '', 'root.o.k', 'root.list[5]']) assert.equal(EditCore.removeNode(doc, path), null, path);
    assert.deepEqual(doc.undoStack.map((e) => e.path), ['root.list', 'root.o']);
    EditCore.undo(doc);
    EditCore.undo(doc);
    assert.equal(text(doc), '{"list":["a","b","c"],"o":{"k":1}}');
  });
});
