import test from 'node:test';
import assert from 'node:assert/strict';
import JsonCore from '../../ui/core/json-core.js';
import EditCore from '../../ui/core/edit-core.js';
import JournalCore from '../../ui/core/journal-core.js';

const ORIGINAL = '{"a":1,"big":12345678901234567890123,"list":[1,2,3,{"x":1e400}],"o":{"k":"v","m":0,"z":null},"__proto__":{"p":1}}';
const docOf = (jsonData) => ({ jsonData, undoStack: [], redoStack: [] });
const text = (doc) => JSON.stringify(doc.jsonData);

// Runs `edit` on a document of ORIGINAL and answers the journal lines its operations left.
function journaled(edit, original = ORIGINAL) {
  const doc = docOf(JsonCore.parseValue(original));
  const lines = [];
  EditCore.observe((d, op, forward) => {
    if (d === doc) lines.push(JournalCore.recordOf(op, forward));
  });
  try {
    edit(doc);
  } finally {
    EditCore.observe(null);
  }
  return { doc, lines };
}

const set = (path, value) => (doc) => {
  EditCore.saveUndoState(doc, JsonCore.parentPath(path));
  EditCore.setValueAtPath(doc, path, value);
};
const steps = (...edits) => (doc) => { for (const e of edits) e(doc); };
const undo = (doc) => EditCore.undo(doc);
const redo = (doc) => EditCore.redo(doc);

test('journal records of every kind of edit replay onto the original to the edited document', () => {
  const cases = [
    ['value replaced', set('root.a', 2)],
    ['exact number written', set('root.a', JSON.rawJSON('9007199254740993'))],
    ['exact number inside a value', set('root.o.k', JsonCore.parseValue('{"n":1.000000000000000000001}'))],
    ['member added', set('root.new', [1, { b: 2 }])],
    ['element added at the end', set('root.list[4]', 'e')],
    ['whole document set', set('root', JsonCore.parseValue('[1e999,2]'))],
    ['node deleted', (doc) => EditCore.removeNode(doc, 'root.o.m')],
    ['array element deleted', (doc) => EditCore.removeNode(doc, 'root.list[1]')],
    ['__proto__ member replaced', (doc) => EditCore.removeNode(doc, 'root.__proto__.p')],
    ['key renamed', (doc) => EditCore.renameKey(doc, 'root.o.k', 'renamed')],
    ['duplicated element', (doc) => EditCore.duplicate(doc, 'root.list[3]')],
    ['moved into another container', (doc) => EditCore.moveNode(doc, 'root.o.k', 'root.list')],
    ['type changed', (doc) => EditCore.changeType(doc, 'root.big', 'object')],
    ['child added', (doc) => EditCore.addChild(doc, 'root.o')],
    ['replace-all', (doc) => EditCore.setValues(doc, [{ path: 'root.a', value: 'A' }, { path: 'root.o.k', value: 'K' }])],
    ['undo of a middle member removal puts it back in place', steps((doc) => EditCore.removeNode(doc, 'root.o.m'), undo)],
    ['undo then redo', steps((doc) => EditCore.removeNode(doc, 'root.list[0]'), set('root.a', 5), undo, undo, redo)],
    ['undo of a rename', steps((doc) => EditCore.renameKey(doc, 'root.a', 'b'), undo)],
    ['undo of a whole document', steps(set('root', 1), undo)],
    ['later edits inside an added value', steps(set('root.n', [1, 2, 3]), (doc) => EditCore.removeNode(doc, 'root.n[0]'), set('root.n[0]', 'two'))],
  ];
  for (const [label, edit] of cases) {
    const { doc, lines } = journaled(edit);
    assert.ok(lines.length > 0, `${label}: something was written`);
    assert.ok(lines.every((l) => typeof l === 'string' && !l.includes('\n')), `${label}: one line per record`);
    const restored = docOf(JsonCore.parseValue(ORIGINAL));
    const change = JournalCore.replay(restored, JournalCore.parseRecords(lines.join('\n') + '\n'));
    assert.deepEqual(change, { whole: true }, label);
    assert.equal(text(restored), text(doc), `${label}: the replay gives the edited document`);
    assert.deepEqual(Object.keys(restored.jsonData), Object.keys(doc.jsonData), `${label}: member order`);
    // The replay is one undo step back to the file as loaded.
    EditCore.undo(restored);
    assert.equal(text(restored), text(docOf(JsonCore.parseValue(ORIGINAL))), `${label}: undo goes back to the file`);
  }
});

test('exact numbers stay exact through the journal text', () => {
  const { lines } = journaled(set('root.a', JSON.rawJSON('-0.10000000000000000000000000001')));
  assert.match(lines[0], /"v":-0\.10000000000000000000000000001\}/);
  const record = JournalCore.parseRecords(lines[0])[0];
  assert.ok(JsonCore.isExactNumber(record.v));
  assert.equal(JsonCore.numberText(record.v), '-0.10000000000000000000000000001');
});

test('an operation named by reference only asks for the whole document', () => {
  const parent = { a: 1 };
  assert.equal(JournalCore.recordOf({ t: 'replace', path: null, parent, key: 'a', before: 1, after: 2 }, true), null);
  const whole = JournalCore.rootRecord(JsonCore.parseValue('{"n":1e400}'));
  const doc = docOf({ n: 0 });
  JournalCore.replay(doc, JournalCore.parseRecords(whole));
  assert.equal(text(doc), '{"n":1e400}');
});

test('a record that does not fit the document leaves it as it was', () => {
  const bad = [
    '{"t":"set","p":"root.a","k":"b","v":1}',
    '{"t":"del","p":"root.list","k":9}',
    '{"t":"add","p":"root","k":"a","v":1,"at":-1,"last":true}',
    '{"t":"add","p":"root.list","k":"x","v":1,"at":-1,"last":true}',
    '{"t":"set","p":"root.missing","k":"a","v":1}',
    '{"t":"swap","p":"root","k":"a"}',
  ];
  for (const line of bad) {
    const doc = docOf(JsonCore.parseValue(ORIGINAL));
    const good = '{"t":"set","p":"root","k":"a","v":7}';
    assert.throws(() => JournalCore.replay(doc, JournalCore.parseRecords(`${good}\n${line}\n`)), /Journal|Pfad/, line);
    assert.equal(text(doc), text(docOf(JsonCore.parseValue(ORIGINAL))), line);
    assert.equal(doc.undoStack.length, 0, line);
  }
  assert.throws(() => JournalCore.parseRecords('[1]\n'), new RegExp(JournalCore.BAD_RECORD));
});
