// Bulk key operations: each operation on a small document, what fails before anything
// changes and with which message, the input never changed, and the one undo step.

import test from 'node:test';
import assert from 'node:assert/strict';
import JsonCore from '../../ui/core/json-core.js';
import EditCore from '../../ui/core/edit-core.js';
import BulkEdit, { bulkEdit } from '../../ui/core/bulk-edit.js';
import SliceScheduler from '../../ui/core/slice-scheduler.js';

const sample = () => ({
  id: 1,
  status: 'old',
  items: [
    { id: 2, status: 'old', tags: [{ id: 3 }] },
    { status: 'new', n: 1 },
    [{ id: 4, status: 1 }],
    'text',
    null,
  ],
  meta: { status: 'old', nested: { status: ['old'] } },
});

// Keys in stored order, so a moved member shows.
const text = (value) => JSON.stringify(value);

test('each operation on every object of the document, root and nested ones included', () => {
  const cases = [
    ['renameKey', 'id', 'key_id', '', 4,
      { status: 'old', items: [{ status: 'old', tags: [{ key_id: 3 }], key_id: 2 }, { status: 'new', n: 1 }, [{ status: 1, key_id: 4 }], 'text', null], meta: { status: 'old', nested: { status: ['old'] } }, key_id: 1 }],
    ['deleteKey', 'status', '', '', 6,
      { id: 1, items: [{ id: 2, tags: [{ id: 3 }] }, { n: 1 }, [{ id: 4 }], 'text', null], meta: { nested: {} } }],
    ['replaceValue', 'status', '"old"', '"neu"', 3,
      { id: 1, status: 'neu', items: [{ id: 2, status: 'neu', tags: [{ id: 3 }] }, { status: 'new', n: 1 }, [{ id: 4, status: 1 }], 'text', null], meta: { status: 'neu', nested: { status: ['old'] } } }],
    ['replaceValue', 'status', '1.0', 'true', 1, // 1.0 is the number 1
      { id: 1, status: 'old', items: [{ id: 2, status: 'old', tags: [{ id: 3 }] }, { status: 'new', n: 1 }, [{ id: 4, status: true }], 'text', null], meta: { status: 'old', nested: { status: ['old'] } } }],
    ['replaceValue', 'status', '[ "old" ]', '', 1, // containers compare by their compact text; empty is null
      { id: 1, status: 'old', items: [{ id: 2, status: 'old', tags: [{ id: 3 }] }, { status: 'new', n: 1 }, [{ id: 4, status: 1 }], 'text', null], meta: { status: 'old', nested: { status: null } } }],
    ['addKey', 'n', '', '', 6,
      { id: 1, status: 'old', items: [{ id: 2, status: 'old', tags: [{ id: 3, n: null }], n: null }, { status: 'new', n: 1 }, [{ id: 4, status: 1, n: null }], 'text', null], meta: { status: 'old', nested: { status: ['old'], n: null }, n: null }, n: null }],
    ['renameKey', 'absent', 'other', '', 0, sample()],
    ['renameKey', 'id', 'id', '', 0, sample()],
    ['replaceValue', 'status', '"none"', '1', 0, sample()],
  ];
  for (const [op, from, to, value, count, expected] of cases) {
    const data = sample();
    const result = bulkEdit(data, op, from, to, value);
    const label = `${op} ${from} ${to} ${value}`;
    assert.equal(result.count, count, label);
    assert.equal(BulkEdit.countBulkEdit(data, op, from, to, value), count, `${label}: the preview counts what changes`);
    assert.equal(text(result.jsonData), text(expected), label);
    assert.equal(text(data), text(sample()), `${label}: the input is unchanged`);
    if (count === 0) {
      assert.equal(result.jsonData, data);
      assert.equal(result.undoEntry, null);
    } else {
      assert.deepEqual(result.undoEntry, { path: 'root', snapshot: data });
      assert.equal(result.undoEntry.snapshot, data, 'the untouched document is the snapshot');
    }
  }
});

test('an added object is a copy per object; exact numbers and special keys survive', () => {
  const { jsonData } = bulkEdit([{}, {}, { keep: 1 }], 'addKey', 'cfg', '', '{"a":[1]}');
  assert.deepEqual(jsonData, [{ cfg: { a: [1] } }, { cfg: { a: [1] } }, { keep: 1, cfg: { a: [1] } }]);
  assert.notEqual(jsonData[0].cfg, jsonData[1].cfg);
  assert.notEqual(jsonData[0].cfg.a, jsonData[1].cfg.a);

  const data = JsonCore.parseValue('{"__proto__":{"x":1},"big":[1],"0":{"x":2}}');
  data.big = [JSON.rawJSON('12345678901234567890')];
  const renamed = bulkEdit(data, 'renameKey', 'x', '__proto__', '').jsonData;
  assert.equal(Object.getPrototypeOf(renamed), Object.prototype);
  assert.deepEqual(Object.keys(renamed), ['0', '__proto__', 'big']);
  assert.ok(Object.hasOwn(renamed.__proto__, '__proto__'));
  assert.deepEqual(Object.keys(renamed['0']), ['__proto__']);
  assert.equal(renamed['0'].__proto__, 2);
  assert.ok(JSON.isRawJSON(renamed.big[0]));

  // Objects inside a deleted value count: every object of the document is looked at once.
  assert.equal(bulkEdit({ a: { a: { a: 1 } } }, 'deleteKey', 'a', '', '').count, 3);
  assert.deepEqual(bulkEdit({ a: { a: { a: 1 } } }, 'deleteKey', 'a', '', '').jsonData, {});
  // A scalar document has no objects.
  assert.deepEqual(bulkEdit(5, 'addKey', 'a', '', '1'), { count: 0, jsonData: 5, undoEntry: null });
});

test('what fails fails before anything changes, with the dialog\'s messages', () => {
  const collide = {
    list: [{ id: 1 }, { id: 2, data: { id: 3, key_id: 0 } }, { 'a b': [{ id: 5, key_id: 1 }] }],
  };
  const cases = [
    [['renameKey', 'id', 'key_id', ''], {
      de: 'Der Ziel-Key "key_id" existiert bereits in root.list[1].data. Keine Änderungen vorgenommen.',
      en: 'The target key "key_id" already exists in root.list[1].data. Nothing was changed.',
    }],
    [['deleteKey', '', '', ''], BulkEdit.NO_KEY],
    [['renameKey', 'id', '', ''], BulkEdit.NO_NEW_KEY],
    [['addKey', 'x', '', '1e5x'], /JSON/],
    [['replaceValue', 'x', 'old', '1'], /JSON/], // a text search value needs its quotes
    [['replaceValue', 'x', '', '1'], /JSON/],
    [['replaceValue', 'x', '1', '{'], /JSON/],
    [['moveKey', 'x', 'y', ''], { de: 'Unbekannte Bulk-Operation: moveKey', en: 'Unknown bulk operation: moveKey' }],
  ];
  for (const [args, message] of cases) {
    const before = text(collide);
    // The dialog's own messages come in both languages: the German one is the error's message.
    const expected = message instanceof RegExp ? message : (e) => {
      assert.equal(e.message, message.de);
      assert.deepEqual({ ...e.text }, { ...message });
      return true;
    };
    assert.throws(() => bulkEdit(collide, ...args), expected, args.join(' '));
    assert.equal(text(collide), before);
  }
  // The colliding object is named with its path, also under a quoted key.
  assert.throws(() => bulkEdit({ 'a b': [{ id: 5, key_id: 1 }] }, 'renameKey', 'id', 'key_id', ''),
    { message: 'Der Ziel-Key "key_id" existiert bereits in root["a b"][0]. Keine Änderungen vorgenommen.' });
  assert.throws(() => bulkEdit({ id: 1, key_id: 2 }, 'renameKey', 'id', 'key_id', ''), /existiert bereits in root\./);
});

test('one undo step restores every object, one redo brings the edit back', () => {
  const doc = { jsonData: sample(), undoStack: [], redoStack: [{ path: 'root', snapshot: 1 }] };
  const original = text(doc.jsonData);
  const applied = BulkEdit.applyBulkEdit(doc, 'renameKey', 'status', 'state', '');
  assert.deepEqual(applied, { count: 6, change: { whole: true } });
  const edited = text(doc.jsonData);
  assert.ok(!edited.includes('"status"'));
  assert.equal(doc.undoStack.length, 1);
  assert.equal(doc.redoStack.length, 0, 'a new change drops the redo steps');

  assert.deepEqual(EditCore.undo(doc), { whole: true });
  assert.equal(text(doc.jsonData), original);
  EditCore.redo(doc);
  assert.equal(text(doc.jsonData), edited);

  // Nothing matched: no entry, the document stays the same tree.
  const same = doc.jsonData;
  assert.deepEqual(BulkEdit.applyBulkEdit(doc, 'deleteKey', 'absent', '', ''), { count: 0, change: null });
  assert.equal(doc.jsonData, same);
  assert.equal(doc.undoStack.length, 1);
  assert.throws(() => BulkEdit.applyBulkEdit(doc, 'renameKey', 'id', '', ''));
  assert.equal(doc.jsonData, same);
});

test('the preview counts the objects the operation changes, and refuses what it refuses', () => {
  // Adding counts the objects without the key; replacing those whose value matches.
  const records = Array.from({ length: 22020 }, (_, i) => ({ id: i, status: i % 3 === 0 ? 'old' : 'new' }));
  const cases = [
    ['addKey', 'flag', '', '', 22020],
    ['addKey', 'status', '', '', 0],
    ['replaceValue', 'status', '"old"', '"neu"', 7340],
    ['replaceValue', 'status', '"none"', '1', 0],
    ['renameKey', 'status', 'state', '', 22020],
    ['renameKey', 'status', 'status', '', 0],
    ['deleteKey', 'id', '', '', 22020],
  ];
  for (const [op, from, to, value, count] of cases) {
    const label = `${op} ${from} ${to} ${value}`;
    assert.equal(BulkEdit.countBulkEdit(records, op, from, to, value), count, label);
    assert.equal(bulkEdit(records, op, from, to, value).count, count, label);
  }
  // A rename not yet given its new name counts the objects it will change.
  assert.equal(BulkEdit.countBulkEdit(records, 'renameKey', 'status', '', ''), 22020);
  for (const [op, from, to, value] of [['renameKey', 'id', 'status', ''], ['addKey', 'x', '', '{nope'], ['replaceValue', 'status', 'old', '1']]) {
    let message = null;
    try {
      bulkEdit(records, op, from, to, value);
    } catch (e) {
      message = e.message;
    }
    assert.ok(message !== null);
    assert.throws(() => BulkEdit.countBulkEdit(records, op, from, to, value), { message }, `${op} ${from} ${to} ${value}`);
  }
  assert.deepEqual({ ...BulkEdit.previewText(5, 'status') },
    { de: 'Gefunden: 5 Vorkommen von "status" werden betroffen.', en: 'Found: 5 occurrences of "status" will be affected.' });
  assert.deepEqual({ ...BulkEdit.appliedText(0) }, { de: '0 Änderungen angewendet', en: '0 changes applied' });
  assert.deepEqual({ ...BulkEdit.NO_KEY }, { de: 'Bitte Key-Name eingeben', en: 'Please enter a key name' });
  // Every label of the dialog has both forms; the German ones are the dialog's own.
  assert.deepEqual(BulkEdit.OPS.map((o) => [o.label.de, o.label.en, o.from.de, o.from.en]), [
    ['Key umbenennen', 'Rename key', 'Alter Key-Name:', 'Old key name:'],
    ['Key löschen', 'Delete key', 'Key zum Löschen:', 'Key to delete:'],
    ['Wert ersetzen', 'Replace value', 'Key-Name:', 'Key name:'],
    ['Key hinzufügen', 'Add key', 'Neuer Key-Name:', 'New key name:'],
  ]);
  assert.deepEqual(BulkEdit.OPS.map((o) => [o.op, o.to !== null, o.value !== null]), [
    ['renameKey', true, false], ['deleteKey', false, false], ['replaceValue', true, true], ['addKey', false, true],
  ]);
});

test('a bulk operation as a slice job: the same document as at once, one step of changes, and a cancel changes nothing', async () => {
  const records = () => Array.from({ length: 20000 }, (_, i) => ({ id: i, status: i % 3 ? 'old' : 'new', nested: { status: 'old' } }));
  const cases = [
    ['addKey', 'flag', '', 'true'],
    ['renameKey', 'status', 'state', ''],
    ['deleteKey', 'status', '', ''],
    ['replaceValue', 'status', '"old"', '{"v": [1]}'],
  ];
  for (const [op, from, to, value] of cases) {
    const atOnce = { jsonData: records(), undoStack: [], redoStack: [] };
    const expected = JSON.stringify(bulkEdit(records(), op, from, to, value).jsonData);
    BulkEdit.applyBulkEdit(atOnce, op, from, to, value);
    assert.equal(JSON.stringify(atOnce.jsonData), expected, op);
    assert.equal(atOnce.undoStack.length, 1);
    assert.ok(atOnce.undoStack[0].ops.length >= 20000, `${op}: a change per object`);
    EditCore.undo(atOnce);
    assert.equal(JSON.stringify(atOnce.jsonData), JSON.stringify(records()), `${op} undone`);

    const sliced = { jsonData: records(), undoStack: [], redoStack: [] };
    const scheduler = SliceScheduler.createScheduler({ sliceMs: 0 });
    const cancelled = scheduler.run(() => BulkEdit.applyBulkEditJob(sliced, op, from, to, value));
    for (let i = 0; i < 8; i++) await new Promise((resolve) => setImmediate(resolve));
    cancelled.cancel();
    await assert.rejects(cancelled.promise);
    assert.equal(JSON.stringify(sliced.jsonData), JSON.stringify(records()), `${op}: cancelled, nothing changed`);
    assert.equal(sliced.undoStack.length, 0);
    const result = await scheduler.run(() => BulkEdit.applyBulkEditJob(sliced, op, from, to, value)).promise;
    assert.equal(JSON.stringify(sliced.jsonData), expected, `${op} in slices`);
    assert.ok(result.count > 0);
  }
});

test('a bulk job pauses inside a long array too: its first slice reads a bounded share of a wide root', () => {
  const rows = Array.from({ length: 100000 }, (_, i) => ({ id: i }));
  let reads = 0;
  const counted = new Proxy(rows, {
    get(target, key, receiver) {
      if (typeof key === 'string' && /^[0-9]+$/.test(key)) reads++;
      return Reflect.get(target, key, receiver);
    },
  });
  const doc = { jsonData: counted, undoStack: [], redoStack: [] };
  const job = BulkEdit.applyBulkEditJob(doc, 'addKey', 'flag', '', 'true');
  job.next();
  assert.ok(reads > 0 && reads <= 20000, `the first step read ${reads} of 100,000 elements`);
  job.return();
  assert.equal(rows.some((r) => 'flag' in r), false);
});
