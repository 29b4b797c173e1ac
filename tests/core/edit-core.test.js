import test from 'node:test';
import assert from 'node:assert/strict';
import JsonCore from '../../ui/core/json-core.js';
import EditCore from '../../ui/core/edit-core.js';
import RowModel from '../../ui/core/row-model.js';
import SliceScheduler from '../../ui/core/slice-scheduler.js';
import v8 from 'node:v8';
import vm from 'node:vm';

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
  await t.test('a duplicate of any depth is a copy of its own, exact numbers and "__proto__" members kept', () => {
    // 100,000 levels: deeper than any recursive copy or JSON.stringify goes.
    let deep = { v: JsonCore.parseValue('12345678901234567890'), ['__proto__']: 1 };
    JsonCore.define(deep, '__proto__', [1]);
    for (let i = 0; i < 100000; i++) deep = i % 2 ? { a: deep } : [deep];
    const doc = docOf({ list: [deep] });
    assert.ok(EditCore.duplicate(doc, 'root.list[0]'));
    let a = doc.jsonData.list[0];
    let b = doc.jsonData.list[1];
    for (let i = 0; i < 100000; i++) {
      assert.notEqual(a, b);
      a = Array.isArray(a) ? a[0] : a.a;
      b = Array.isArray(b) ? b[0] : b.a;
    }
    assert.deepEqual(Object.keys(b), ['v', '__proto__']);
    assert.equal(Object.getPrototypeOf(b), Object.prototype);
    assert.deepEqual(b.__proto__, [1]);
    assert.notEqual(b.__proto__, a.__proto__);
    assert.equal(JsonCore.numberText(b.v), '12345678901234567890');
    assert.ok(EditCore.undo(doc));
    assert.equal(doc.jsonData.list.length, 1);
  });
  await t.test('a move lands under a free name or at the end; itself, descendants and leaves refuse', () => {
    const doc = docOf({ a: { x: 1 }, b: { a: 0, a1: 0 }, s: 'str', list: [{ k: 1 }, 2] });
    for (const [from, to] of [['root.a', 'root.a'], ['root.a', 'root.a.x'], ['root.a', 'root.s'], ['root', 'root.b'],
      ['', 'root.b'], ['root.gone', 'root.b']]) {
      assert.equal(EditCore.moveNode(doc, from, to), null, `${from} → ${to}`);
    }
    assert.equal(doc.undoStack.length, 0);
    assert.ok(EditCore.moveNode(doc, 'root.a', 'root.b'));
    assert.equal(text(doc), '{"b":{"a":0,"a1":0,"a2":{"x":1}},"s":"str","list":[{"k":1},2]}');
    // The target's own path shifts when an earlier sibling leaves; it is held by reference.
    // (An index-like name such as "1" comes first in any object's member order.)
    EditCore.moveNode(doc, 'root.list[1]', 'root.list[0]');
    assert.equal(text(doc), '{"b":{"a":0,"a1":0,"a2":{"x":1}},"s":"str","list":[{"1":2,"k":1}]}');
    EditCore.moveNode(doc, 'root.s', 'root.list');
    assert.equal(text(doc), '{"b":{"a":0,"a1":0,"a2":{"x":1}},"list":[{"1":2,"k":1},"str"]}');
    assert.equal(doc.undoStack.length, 3);
    assert.equal(doc.undoStack[0].path, 'root');
    // The node itself moves: no copy.
    const node = doc.jsonData.b.a2;
    while (EditCore.undo(doc));
    assert.equal(text(doc), '{"a":{"x":1},"b":{"a":0,"a1":0},"s":"str","list":[{"k":1},2]}');
    assert.equal(doc.jsonData.a, node);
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
  await t.test('a step holds what it took out, by reference, and nothing else', () => {
    const records = Array.from({ length: 1000 }, (_, i) => ({ id: i, name: 'n' + i }));
    const doc = docOf(records);
    const removed = records[500];
    EditCore.removeNode(doc, 'root[500]');
    const step = doc.undoStack[0];
    assert.deepEqual(step.ops.map((op) => [op.t, op.path, op.key]), [['remove', 'root', 500]]);
    assert.equal(step.ops[0].value, removed, 'the record itself, not a copy');
    assert.ok(step.bytes < 1000, `${step.bytes} bytes estimated for one small record`);
    EditCore.saveUndoState(doc, 'root[10]');
    EditCore.setValueAtPath(doc, 'root[10].name', 'x');
    assert.deepEqual(doc.undoStack[1].ops.map((op) => [op.t, op.path, op.key, op.before, op.after]), [['replace', 'root[10]', 'name', 'n10', 'x']]);
    const change = EditCore.undo(doc);
    assert.deepEqual(change, { parentPath: 'root[10]', removed: 'x', added: 'n10' });
    EditCore.undo(doc);
    assert.equal(doc.jsonData[500], removed);
    assert.equal(doc.jsonData.length, 1000);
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
    assert.deepEqual(doc.redoStack.map((e) => [e.path, e.snapshot, e.reference]), [['root', after, true]]);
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
    assert.deepEqual([sub.redoStack[0].path, sub.redoStack[0].snapshot], ['root.list[0]', { 'x.y': 2 }]);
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

// A document with every kind of container and order that an edit can disturb.
function sample() {
  return JsonCore.parseValue(`{"first": 1, "records": [{"id": 1, "tags": ["a", "b"], "name": "x"}, {"id": 2, "o": {"k": 1, "m": 2, "z": 3}},
    {"id": 3}], "wide": {"b": 1, "a": 2, "7": 3, "c": {"d": [1, 2, 3]}, "e": null}, "big": 123456789012345678901, "last": "end"}`);
}

test('every edit undone gives the document before, redone the document after, members in their order', () => {
  const cases = [
    ['a value', (d) => { EditCore.saveUndoState(d, 'root.records[0]'); EditCore.setValueAtPath(d, 'root.records[0].name', 'y'); }],
    ['a container value', (d) => { EditCore.saveUndoState(d, 'root.wide'); EditCore.setValueAtPath(d, 'root.wide.c', [{ n: 1 }]); }],
    ['a new member', (d) => { EditCore.saveUndoState(d, 'root.wide'); EditCore.setValueAtPath(d, 'root.wide.new', 5); }],
    ['an element appended', (d) => { EditCore.saveUndoState(d, 'root.records'); EditCore.setValueAtPath(d, 'root.records[3]', { id: 4 }); }],
    ['the whole document', (d) => { EditCore.saveUndoState(d, 'root'); EditCore.setValueAtPath(d, 'root', [1, 2]); }],
    ['an element deleted', (d) => EditCore.removeNode(d, 'root.records[1]')],
    ['a first member deleted', (d) => EditCore.removeNode(d, 'root.first')],
    ['a middle member deleted', (d) => EditCore.removeNode(d, 'root.records[1].o.m')],
    ['an index-like member deleted', (d) => EditCore.removeNode(d, 'root.wide["7"]')],
    ['a member renamed', (d) => EditCore.renameKey(d, 'root.wide.b', 'bb')],
    ['an element duplicated', (d) => EditCore.duplicate(d, 'root.records[0]')],
    ['a member duplicated', (d) => EditCore.duplicate(d, 'root.wide.c')],
    ['a type changed', (d) => EditCore.changeType(d, 'root.records[0].tags', 'object')],
    ['a child added to an array', (d) => EditCore.addChild(d, 'root.records[0].tags')],
    ['a child added to an object', (d) => EditCore.addChild(d, 'root.wide')],
    ['a move into an object', (d) => EditCore.moveNode(d, 'root.first', 'root.wide')],
    ['a move under a taken name', (d) => { EditCore.moveNode(d, 'root.records[2]', 'root.records[1]'); }],
    ['a move to the end of its own array', (d) => EditCore.moveNode(d, 'root.records[0]', 'root.records')],
    ['a move into a later sibling', (d) => EditCore.moveNode(d, 'root.records[0]', 'root.records[2]')],
    ['a move out of a nested array', (d) => EditCore.moveNode(d, 'root.wide.c.d', 'root.records[0]')],
    ['many values at once', (d) => EditCore.setValues(d, [{ path: 'root.last', value: 'E' }, { path: 'root.records[0].tags[1]', value: 'B' },
      { path: 'root.wide.e', value: 'new' }])],
  ];
  for (const [name, edit] of cases) {
    const doc = docOf(sample());
    const before = text(doc);
    edit(doc);
    const after = text(doc);
    assert.notEqual(after, before, `${name}: something changed`);
    assert.equal(doc.undoStack.length, 1, `${name}: one step`);
    assert.ok(EditCore.undo(doc), name);
    assert.equal(text(doc), before, `${name}: undone`);
    assert.ok(JsonCore.isExactNumber(doc.jsonData.big), `${name}: exact numbers stay exact`);
    assert.ok(EditCore.redo(doc), name);
    assert.equal(text(doc), after, `${name}: redone`);
    assert.ok(EditCore.undo(doc));
    assert.equal(text(doc), before, `${name}: undone again`);
  }
  // All of them one after another, back to the start and forward to the end.
  const doc = docOf(sample());
  const states = [text(doc)];
  for (const [, edit] of cases) {
    if (edit.toString().includes("'root', [1, 2]")) continue; // the rest needs the document's shape
    try { edit(doc); } catch { continue; }
    if (text(doc) !== states.at(-1)) states.push(text(doc));
  }
  assert.equal(doc.undoStack.length, states.length - 1);
  for (let i = states.length - 2; i >= 0; i--) {
    EditCore.undo(doc);
    assert.equal(text(doc), states[i], `back to ${i}`);
  }
  for (let i = 1; i < states.length; i++) {
    EditCore.redo(doc);
    assert.equal(text(doc), states[i], `forward to ${i}`);
  }
});

test('the memory of a delete, a duplicate and a move is the size of the change, not of the document', () => {
  v8.setFlagsFromString('--expose-gc');
  const gc = vm.runInNewContext('gc');
  const doc = docOf(Array.from({ length: 200000 }, (_, i) => ({ id: i, name: 'name ' + i, tags: ['a', 'b', String(i)], o: { x: i } })));
  RowModel.computeSubtreeSizes(doc.jsonData);
  gc();
  const start = process.memoryUsage().heapUsed;
  for (let i = 0; i < 10; i++) {
    EditCore.removeNode(doc, `root[${1000 + i * 7}]`);
    EditCore.duplicate(doc, `root[${5000 + i}]`);
    EditCore.moveNode(doc, `root[${9000 + i}]`, `root[${100 + i}].o`);
  }
  gc();
  const grown = process.memoryUsage().heapUsed - start;
  assert.ok(grown < 2 * 1048576, `30 edits of single records grew the heap by ${(grown / 1048576).toFixed(1)} MiB`);
  const bytes = doc.undoStack.reduce((n, e) => n + e.bytes, 0);
  assert.ok(bytes < 100000, `${bytes} bytes estimated for 30 small steps`);
  while (EditCore.undo(doc));
  assert.equal(doc.jsonData.length, 200000);
  assert.deepEqual(doc.jsonData[9000], { id: 9000, name: 'name 9000', tags: ['a', 'b', '9000'], o: { x: 9000 } });
});

test('the history is bounded by its estimated bytes as well as by count; the newest step stays', () => {
  const doc = docOf({ s: '' });
  const big = 'x'.repeat(EditCore.MAX_UNDO_BYTES / 6); // each replaced text: a third of the bound
  for (let i = 0; i < 5; i++) {
    EditCore.saveUndoState(doc, 'root');
    EditCore.setValueAtPath(doc, 'root.s', big + i);
  }
  EditCore.saveUndoState(doc, 'root'); // closes the last step, which then counts
  EditCore.setValueAtPath(doc, 'root.s', 'small');
  const total = doc.undoStack.reduce((n, e) => n + e.bytes, 0);
  assert.ok(total <= EditCore.MAX_UNDO_BYTES, `${total} bytes kept`);
  assert.ok(doc.undoStack.length >= 2 && doc.undoStack.length < 6, `${doc.undoStack.length} steps kept`);
  EditCore.undo(doc);
  assert.equal(doc.jsonData.s, big + 4);
  // A single step above the bound is kept: it is the one an undo needs.
  const one = docOf({ s: 'y'.repeat(EditCore.MAX_UNDO_BYTES) });
  EditCore.removeNode(one, 'root.s');
  assert.equal(one.undoStack.length, 1);
});

test('the history mark comes back with the steps: undo to a save and redo away from it', () => {
  const doc = docOf({ a: 1 });
  assert.equal(EditCore.historyMark(doc), null);
  EditCore.saveUndoState(doc, 'root');
  EditCore.setValueAtPath(doc, 'root.a', 2);
  const saved = EditCore.historyMark(doc);
  EditCore.removeNode(doc, 'root.a');
  assert.notEqual(EditCore.historyMark(doc), saved);
  EditCore.undo(doc);
  assert.equal(EditCore.historyMark(doc), saved);
  EditCore.undo(doc);
  assert.equal(EditCore.historyMark(doc), null);
  EditCore.redo(doc);
  assert.equal(EditCore.historyMark(doc), saved);
  // A new step in place of an undone one is another mark, though the stack is as long.
  EditCore.undo(doc);
  EditCore.addChild(doc, 'root');
  assert.notEqual(EditCore.historyMark(doc), saved);
  // Swapped trees keep their step's identity too.
  const tree = docOf({ t: 1 });
  EditCore.pushDetached(tree, 'root', tree.jsonData, true);
  tree.jsonData = { t: 2 };
  const mark = EditCore.historyMark(tree);
  EditCore.undo(tree);
  EditCore.redo(tree);
  assert.equal(EditCore.historyMark(tree), mark);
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
    for (const c of change.changes || [change]) {
      assert.equal(RowModel.applyEditToMetadata(state, c.parentPath, c.removed, c.added), true, `step ${i}`);
    }
    const rows = expandedRows(state); // first: a whole measurement starts every cache afresh
    const fresh = measuredState(EditCore.deepCopy(state.jsonData));
    assert.equal(state.totalExpandedCount, fresh.totalExpandedCount, `step ${i}`);
    assert.deepEqual(rows, expandedRows(fresh), `step ${i}`);
  }
});

test('edits of a wide array write its prefix sums again into the arrays they had', () => {
  // The sums of a wide array are megabytes at size; an edit that left a new set behind each
  // time grew the page by the whole of them per edit until the collector came.
  const state = measuredState(Array.from({ length: 3000 }, (_, i) => ({ id: i, tags: ['a', String(i)] })));
  state.undoStack = [];
  state.redoStack = [];
  const edits = [
    (d) => EditCore.removeNode(d, 'root[10]'),
    (d) => EditCore.duplicate(d, 'root[20]'),
    (d) => EditCore.moveNode(d, 'root[30]', 'root[40]'),
    (d) => { EditCore.saveUndoState(d, 'root[50]'); return EditCore.setValueAtPath(d, 'root[50].tags', [1, [2, [3]]]); },
    (d) => EditCore.undo(d),
    (d) => EditCore.undo(d),
  ];
  expandedRows(state);
  const buffers = new Set();
  const sums = () => state.memo.prefix.get(state.jsonData).full;
  buffers.add(sums().buffer);
  for (const [i, edit] of edits.entries()) {
    const change = edit(state);
    for (const c of change.changes || [change]) {
      assert.equal(RowModel.applyEditToMetadata(state, c.parentPath, c.removed, c.added), true, `edit ${i}`);
    }
    const rows = expandedRows(state);
    buffers.add(sums().buffer);
    assert.deepEqual(rows, expandedRows(measuredState(EditCore.deepCopy(state.jsonData))), `edit ${i}`);
  }
  // The measured sums, then one array with room for more: a duplicate outgrows the first.
  assert.ok(buffers.size <= 2, `${buffers.size} arrays of sums for ${edits.length} edits`);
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

test('a large step runs in slices; cancelled at any point, the document and the history stay as they were', async () => {
  const make = () => docOf(Array.from({ length: 30000 }, (_, i) => ({ id: i, s: 'v' + i })));
  const doc = make();
  const before = text(doc);
  const changes = doc.jsonData.map((r, i) => ({ path: `root[${i}].s`, value: 'w' + i }));
  assert.deepEqual(EditCore.setValues(doc, changes), { leaves: true });
  const after = text(doc);
  assert.equal(EditCore.nextStepIsLarge(doc, false), true);
  assert.equal(EditCore.nextStepIsLarge(doc, true), false);
  const scheduler = SliceScheduler.createScheduler({ sliceMs: 0 });
  for (const forward of [false, true]) {
    // Cancelled after a few slices: nothing moved.
    const job = scheduler.run(() => EditCore.historyJob(doc, forward));
    for (let i = 0; i < 3; i++) await new Promise((resolve) => setImmediate(resolve));
    job.cancel();
    await assert.rejects(job.promise, (e) => SliceScheduler.isCancelled(e));
    assert.ok(text(doc) === (forward ? before : after), `${forward ? 'redo' : 'undo'} cancelled: the document as it was`);
    assert.deepEqual([doc.undoStack.length, doc.redoStack.length], forward ? [0, 1] : [1, 0]);
    // Run to its end: one step further.
    let slices = 0;
    const whole = scheduler.run(() => EditCore.historyJob(doc, forward), { onProgress: () => { slices++; } });
    assert.deepEqual(await whole.promise, { leaves: true });
    assert.ok(slices > 1);
    assert.ok(text(doc) === (forward ? after : before), `${forward ? 'redo' : 'undo'} run to its end`);
  }
  // The replace-all's own job, cancelled, leaves no step and no change.
  const other = make();
  const setting = scheduler.run(() => EditCore.setValuesJob(other, changes));
  await new Promise((resolve) => setImmediate(resolve));
  setting.cancel();
  await assert.rejects(setting.promise);
  assert.ok(text(other) === before, 'the replacements taken back');
  assert.equal(other.undoStack.length, 0);
});

test('a step run in slices answers, weighs and undoes as the same step run at once', async () => {
  const records = () => Array.from({ length: 5000 }, (_, i) => ({ id: i, s: 'v' + i, o: { t: 'x' + i } }));
  const scheduler = SliceScheduler.createScheduler({ sliceMs: 0 });
  // What a step's operations take out, counted after the fact: what the history weighs.
  const weight = (ops) => ops.reduce((n, op) => n + 64 + (op.t === 'replace' || op.t === 'root' ? EditCore.estimateBytes(op.before)
    : op.t === 'remove' ? EditCore.estimateBytes(op.value) : 0), 0);
  const cases = [
    ['scalars by scalars', (data) => data.map((r, i) => ({ path: `root[${i}].s`, value: 'w' + i })), { leaves: true }],
    ['a container among them', (data) => [...data.map((r, i) => ({ path: `root[${i}].s`, value: 'w' })), { path: 'root[3].o', value: [1] }], { whole: true }],
    ['members added', (data) => data.map((r, i) => ({ path: `root[${i}].n`, value: i })), { whole: true }],
    ['the document replaced among them', (data) => [...data.map((r, i) => ({ path: `root[${i}].s`, value: 'w' })), { path: 'root', value: [1] }], { whole: true }],
    ['a few', () => [{ path: 'root[1].s', value: 'a' }, { path: 'root[2].o.t', value: 'b' }], null],
  ];
  for (const [name, changesOf, answer] of cases) {
    const atOnce = docOf(records());
    const sliced = docOf(records());
    const expected = EditCore.setValues(atOnce, changesOf(atOnce.jsonData));
    if (answer !== null) assert.deepEqual(expected, answer, name);
    else assert.equal(expected.changes.length, 2, name);
    let slices = 0;
    const got = await scheduler.run(() => EditCore.setValuesJob(sliced, changesOf(sliced.jsonData)), { onProgress: () => { slices++; } }).promise;
    assert.deepEqual(Object.keys(got), Object.keys(expected), name);
    if (answer !== null) assert.deepEqual(got, expected, name);
    assert.equal(text(sliced), text(atOnce), name);
    const [a, b] = [atOnce.undoStack[0], sliced.undoStack[0]];
    assert.equal(b.ops.length, a.ops.length, name);
    assert.equal(b.bytes, a.bytes, `${name}: weighed alike`);
    assert.equal(a.bytes, weight(a.ops), `${name}: weighed as what it took out`);
    if (a.ops.length > 1000) assert.ok(slices > 4, `${name}: in slices`);
    // Undone and redone in slices: the document before and after, as at once.
    const back = EditCore.undo(atOnce);
    assert.deepEqual(await scheduler.run(() => EditCore.historyJob(sliced, false)).promise, back, `${name}: undo answers alike`);
    assert.equal(text(sliced), JSON.stringify(records()), `${name}: undone`);
    assert.equal(text(sliced), text(atOnce));
    const again = EditCore.redo(atOnce);
    assert.deepEqual(await scheduler.run(() => EditCore.historyJob(sliced, true)).promise, again, `${name}: redo answers alike`);
    assert.equal(text(sliced), text(atOnce), `${name}: redone`);
    assert.equal(sliced.undoStack[0], b, `${name}: the same step back on the undo stack`);
    assert.equal(sliced.undoStack[0].bytes, a.bytes);
  }
});

test('a step of many operations ends without a pass of its own over them: its last slice is as short as the others', () => {
  const rows = Array.from({ length: 50000 }, (_, i) => ({ id: i, s: 'v' + i }));
  const doc = docOf(rows);
  let reads = 0;
  const counting = (list) => new Proxy(list, {
    get(target, key, receiver) {
      if (typeof key === 'string' && /^[0-9]+$/.test(key)) reads++;
      return Reflect.get(target, key, receiver);
    },
  });
  // Reads of the operations from the job's last pause to its end.
  const afterLastPause = (job) => {
    let mark = reads;
    for (;;) {
      const step = job.next();
      if (step.done) return reads - mark;
      mark = reads; // the reads up to this pause
    }
  };
  const ops = counting(rows.map((r) => EditCore.setOperation(doc, `root[${r.id}].s`, 'w' + r.id)));
  const tail = afterLastPause(EditCore.commitStepJob(doc, 'root', ops));
  assert.ok(tail <= 1024, `committed: ${tail} reads after the last pause`);
  assert.equal(doc.undoStack.length, 1);
  assert.ok(doc.undoStack[0].bytes >= 50000 * 64);
  doc.undoStack[0].ops = counting(doc.undoStack[0].ops);
  for (const forward of [false, true]) {
    const back = afterLastPause(EditCore.historyJob(doc, forward));
    assert.ok(back <= 1024, `${forward ? 'redone' : 'undone'}: ${back} reads after the last pause`);
  }
  assert.equal(rows[49999].s, 'w49999');
});
