// Numbers a double does not reproduce, end to end through the pure modules: parsed as a
// document, as JSON Lines and as concatenated values, classified, listed as rows, edited,
// undone and redone, and serialised by every save format, byte for byte.
import test from 'node:test';
import assert from 'node:assert/strict';
import J from '../../ui/core/json-core.js';
import R from '../../ui/core/row-model.js';
import E from '../../ui/core/edit-core.js';
import S from '../../ui/core/save-core.js';

// token, whether a double reproduces it, and how a save writes it.
const TOKENS = [
  ['12345678901234567890', false, '12345678901234567890'],
  ['-0', false, '-0'],
  ['0.20000000000000001', false, '0.20000000000000001'],
  ['1e400', false, '1e400'],
  ['-1e-400', false, '-1e-400'],
  ['9007199254740993', false, '9007199254740993'],
  ['1.0', true, '1'],
  ['1E5', true, '100000'],
];

function kinds(value) {
  return J.isContainer(value)
    ? [J.kindOf(value), ...Object.values(value).flatMap(kinds)]
    : [J.kindOf(value)];
}

test('each token is parsed, classified and written back in a document, JSON Lines and concatenated values', () => {
  assert.ok(J.KEEPS_EXACT, 'run node with --harmony-json-parse-with-source');
  for (const [token, double, written] of TOKENS) {
    const doc = J.parseDocument(`{\n  "n": ${token},\n  "list": [${token}, {"m": ${token}}]\n}`);
    assert.equal(doc.exactNumbers, !double, token);
    for (const v of [doc.data.n, doc.data.list[0], doc.data.list[1].m]) {
      assert.equal(J.kindOf(v), 'number', token);
      assert.equal(J.isContainer(v), false, token);
      assert.equal(J.isExactNumber(v), !double, token);
      assert.equal(J.numberText(v), written, token);
    }
    assert.deepEqual(kinds(doc.data), ['object', 'number', 'array', 'number', 'object', 'number'], token);
    const state = { jsonData: doc.data, wasConcatenated: false, originalIndent: doc.indent };
    assert.equal(S.documentText(state, '/x/out.json'),
      `{\n  "n": ${written},\n  "list": [\n    ${written},\n    {\n      "m": ${written}\n    }\n  ]\n}`, token);
    assert.equal(S.documentText(state, '/x/out.jsonl'), `{"n":${written},"list":[${written},{"m":${written}}]}\n`, token);

    const lines = J.parseLines(`${token}\n\n[${token}]\r\n{"a": ${token}}\n`);
    assert.equal(lines.exactNumbers, !double, token);
    assert.equal(J.jsonToJsonl(lines.values), `${written}\n[${written}]\n{"a":${written}}\n`, token);

    const concatenated = J.parseDocument(`${token} [${token}]{"a": ${token}}\n${token}`);
    assert.equal(concatenated.wasConcatenated, true, token);
    assert.equal(concatenated.exactNumbers, !double, token);
    assert.equal(S.documentText({ jsonData: concatenated.data, wasConcatenated: true, originalIndent: '' }, '/x/c.json'),
      `${written}\n[${written}]\n{"a":${written}}\n${written}\n`, token);
  }
});

test('a document without such numbers stays plain doubles', () => {
  const doc = J.parseDocument('{"a": [1.5, 123456789012345, 0.1, -7e-3]}');
  assert.equal(doc.exactNumbers, false);
  assert.ok(doc.data.a.every((v) => typeof v === 'number'));
});

test('a string that looks like the marker inside, or a member named rawJSON, is no exact number', () => {
  const doc = J.parseDocument('{"s": "\\u0000123", "t": 12345678901234567890, "o": {"rawJSON": "1"}}');
  assert.equal(doc.data.s, '\u0000123');
  assert.equal(J.kindOf(doc.data.o), 'object');
  assert.equal(JSON.stringify(doc.data), '{"s":"\\u0000123","t":12345678901234567890,"o":{"rawJSON":"1"}}');
  assert.equal(J.getAtPath(doc.data, 'root.t.rawJSON'), undefined);
  assert.equal(J.own(doc.data.t, 'rawJSON'), false);
});

test('rows list an exact number as one leaf row', () => {
  const data = J.parseDocument('{"id": 123456789012345678, "a": [-0, {"x": 1e400}]}').data;
  const state = R.createTreeState(data, 'f.json');
  assert.equal(R.measureDocument(state), 6);
  R.expandAll(state);
  const rows = R.getExpandedRowsInRange(state, 0, 10).map((r) => [r.path, r.hasChildren, r.isObject]);
  assert.deepEqual(rows, [['root', true, true], ['root.a', true, true], ['root.a[0]', false, false],
    ['root.a[1]', true, true], ['root.a[1].x', false, false], ['root.id', false, false]]);
  assert.equal(R.calculateMaxDepth(data), 3);
});

test('edits, undo and redo keep exact numbers as they are', () => {
  const source = '{"ids": [123456789012345678, 223456789012345678], "z": -0, "name": "a"}';
  const doc = { jsonData: J.parseDocument(source).data, undoStack: [], redoStack: [] };
  const text = () => JSON.stringify(doc.jsonData);

  // An unrelated edit: the step holds the replaced value; the numbers are not touched.
  E.saveUndoState(doc, 'root');
  E.setValueAtPath(doc, 'root.name', 'b');
  assert.deepEqual(doc.undoStack[0].ops.map((op) => [op.key, op.before]), [['name', 'a']]);
  // A number field: a long id typed in is stored exactly.
  E.saveUndoState(doc, 'root.ids');
  E.setValueAtPath(doc, 'root.ids[1]', E.valueFromField('number', '323456789012345678').value);
  assert.equal(text(), '{"ids":[123456789012345678,323456789012345678],"z":-0,"name":"b"}');
  E.duplicate(doc, 'root.ids[0]');
  E.moveNode(doc, 'root.z', 'root.ids');
  assert.equal(text(), '{"ids":[123456789012345678,123456789012345678,323456789012345678,-0],"name":"b"}');

  const states = [];
  while (doc.undoStack.length > 0) {
    E.undo(doc);
    states.push(text());
  }
  assert.deepEqual(states, [
    '{"ids":[123456789012345678,123456789012345678,323456789012345678],"z":-0,"name":"b"}',
    '{"ids":[123456789012345678,323456789012345678],"z":-0,"name":"b"}',
    '{"ids":[123456789012345678,223456789012345678],"z":-0,"name":"b"}',
    '{"ids":[123456789012345678,223456789012345678],"z":-0,"name":"a"}',
  ]);
  assert.ok(J.isExactNumber(doc.jsonData.ids[1]) && J.isExactNumber(doc.jsonData.z));
  while (doc.redoStack.length > 0) E.redo(doc);
  assert.equal(text(), '{"ids":[123456789012345678,123456789012345678,323456789012345678,-0],"name":"b"}');
});
