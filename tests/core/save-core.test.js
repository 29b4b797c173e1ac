// SaveCore: route, output format by target name, serialised text by indent, and chunk cuts.

import test from 'node:test';
import assert from 'node:assert/strict';

import S from '../../ui/core/save-core.js';
import J from '../../ui/core/json-core.js';

const doc = (text, extra = {}) => {
  const parsed = J.parseDocument(text);
  return { jsonData: parsed.data, wasConcatenated: parsed.wasConcatenated, originalIndent: parsed.indent, ...extra };
};

test('the output format follows the target name and the document', () => {
  const cases = [
    ['/a/out.jsonl', [1], false, 'lines'],
    ['/a/out.NDJSON', [1], true, 'lines'],
    ['/a/out.JsonL', { a: 1 }, false, 'line'],
    ['/a/out.ndjson', 5, false, 'line'],
    ['/a/out.json', [1, 2], true, 'concatenated'],
    ['/a/out.txt', [1, 2], true, 'concatenated'],
    ['/a/out.json', { a: 1 }, true, 'json'],
    ['/a/out.json', [1, 2], false, 'json'],
    ['/a/out.jsonl.json', [1], false, 'json'],
    ['/a/jsonl', [1], false, 'json'],
  ];
  for (const [target, data, concatenated, expected] of cases) {
    assert.equal(S.outputFormat(target, data, concatenated), expected, target);
  }
});

test('the document text for each format and indent', () => {
  const data = { b: [1, {}, []], a: { c: 'x' } };
  const cases = [
    ['json', '', '{"b":[1,{},[]],"a":{"c":"x"}}'],
    ['json', '\t', '{\n\t"b": [\n\t\t1,\n\t\t{},\n\t\t[]\n\t],\n\t"a": {\n\t\t"c": "x"\n\t}\n}'],
    ['json', '  ', '{\n  "b": [\n    1,\n    {},\n    []\n  ],\n  "a": {\n    "c": "x"\n  }\n}'],
    ['json', '    ', '{\n    "b": [\n        1,\n        {},\n        []\n    ],\n    "a": {\n        "c": "x"\n    }\n}'],
    ['line', '  ', '{"b":[1,{},[]],"a":{"c":"x"}}\n'],
  ];
  for (const [format, indent, expected] of cases) {
    assert.equal(S.serialize(data, format, indent), expected, `${format} ${JSON.stringify(indent)}`);
  }
  const records = [{ a: 1 }, [2], 'x'];
  assert.equal(S.serialize(records, 'lines', '  '), '{"a":1}\n[2]\n"x"\n');
  assert.equal(S.serialize(records, 'concatenated', '  '), '{\n  "a": 1\n}\n[\n  2\n]\n"x"\n');
  assert.equal(S.serialize(records, 'concatenated', ''), '{"a":1}\n[2]\n"x"\n');
  assert.equal(S.serialize([], 'lines', ''), '\n');
});

test('documentText reads the detected indent, two spaces when absent, and the source layout', () => {
  const cases = [
    [doc('{\n\t"a": [1]\n}'), '/x.json', '{\n\t"a": [\n\t\t1\n\t]\n}'],
    [doc('{"a":[1]}'), '/x.json', '{"a":[1]}'],
    [doc('{\n   "a": 1\n}'), '/x.json', '{\n   "a": 1\n}'],
    [doc('{\n  "a": 1\n}\n{\n  "b": 2\n}'), '/x.json', '{\n  "a": 1\n}\n{\n  "b": 2\n}\n'],
    [doc('{\n  "a": 1\n}\n{\n  "b": 2\n}'), '/x.jsonl', '{"a":1}\n{"b":2}\n'],
    [{ jsonData: [1, [2]], wasConcatenated: false }, '/x.json', '[\n  1,\n  [\n    2\n  ]\n]'],
    [{ jsonData: [1, 2], wasConcatenated: false, originalIndent: '' }, '/x.ndjson', '1\n2\n'],
  ];
  for (const [d, target, expected] of cases) assert.equal(S.documentText(d, target), expected);
});

test('numbers and strings are written in their shortest and JSON forms', () => {
  const d = doc('[1.0, 1E5, 1e21, 1e-7, 0.000001, -0.5e0, 1.2345678901234568e20, 5e-324, 1.7976931348623157e308, 0.1]');
  assert.equal(S.documentText(d, '/n.json'),
    '[1,100000,1e+21,1e-7,0.000001,-0.5,123456789012345680000,5e-324,1.7976931348623157e+308,0.1]');
  const strings = doc('["q\\"b\\\\s\\/", "\\b\\f\\n\\r\\t", "\\u0001\\u001f\\u007f", "äß€😀", "\\u2028"]');
  assert.equal(S.documentText(strings, '/s.jsonl'),
    '"q\\"b\\\\s/"\n"\\b\\f\\n\\r\\t"\n"\\u0001\\u001f\u007f"\n"äß€😀"\n"\u2028"\n');
});

test('the copy route needs an unchanged document with a file of the same format and its identity', () => {
  const id = '2049:131:12:1700000000.000000000';
  const cases = [
    [{ isModified: false, currentFilePath: '/a/x.json', sourceFileId: id }, '/b/y.json', true],
    [{ isModified: false, currentFilePath: '/a/x.json', sourceFileId: id }, '/b/y.txt', true],
    [{ isModified: false, currentFilePath: '/a/x.ndjson', sourceFileId: id }, '/b/y.JSONL', true],
    [{ isModified: false, currentFilePath: '/a/x.json', sourceFileId: id }, '/b/y.jsonl', false],
    [{ isModified: false, currentFilePath: '/a/x.jsonl', sourceFileId: id }, '/b/y.json', false],
    [{ isModified: true, currentFilePath: '/a/x.json', sourceFileId: id }, '/b/y.json', false],
    [{ isModified: false, currentFilePath: null, sourceFileId: id }, '/b/y.json', false],
    [{ isModified: false, currentFilePath: '', sourceFileId: id }, '/b/y.json', false],
    // Without the identity of the loaded file there is nothing to check a copy against.
    [{ isModified: false, currentFilePath: '/a/x.json', sourceFileId: null }, '/b/y.json', false],
    [{ isModified: false, currentFilePath: '/a/x.json' }, '/b/y.json', false],
  ];
  for (const [d, target, expected] of cases) assert.equal(S.usesCopy(d, target), expected, `${JSON.stringify(d)} → ${target}`);
});

test('the document file is protected under other names only', () => {
  assert.deepEqual(S.protectedSources('/a/link.json', '/a/x.json'), ['/a/x.json']);
  assert.deepEqual(S.protectedSources('/a/x.json', '/a/x.json'), []);
  assert.deepEqual(S.protectedSources('/a/x.json', null), []);
});

test('chunks never split a surrogate pair and cover the text in order', () => {
  const emoji = '😀';
  const cases = [
    // [text, size, expected ranges]
    ['abcdef', 4, [[0, 4], [4, 6]]],
    ['abcd', 4, [[0, 4]]],
    ['', 4, []],
    [`abc${emoji}x`, 4, [[0, 3], [3, 6]]],
    [`abcd${emoji}`, 4, [[0, 4], [4, 6]]],
    [`ab${emoji}x`, 4, [[0, 4], [4, 5]]],
    [`${emoji}${emoji}`, 1, [[0, 1], [1, 2], [2, 3], [3, 4]]],
    ['abc\ud800\ud800x', 4, [[0, 4], [4, 6]]],
    ['abc\udc00\ud800', 4, [[0, 4], [4, 5]]],
  ];
  for (const [text, size, expected] of cases) {
    const ranges = S.chunkRanges(text, size);
    assert.deepEqual(ranges, expected, JSON.stringify(text));
    assert.equal(ranges.map(([a, b]) => text.slice(a, b)).join(''), text);
  }
});

test('an emoji straddling the 10 MiB boundary goes whole into the second chunk', () => {
  assert.equal(S.CHUNK_SIZE, 10485760);
  const text = 'x'.repeat(S.CHUNK_SIZE - 1) + '😀' + 'y'.repeat(10);
  const ranges = S.chunkRanges(text);
  assert.deepEqual(ranges, [[0, S.CHUNK_SIZE - 1], [S.CHUNK_SIZE - 1, text.length]]);
  const exact = 'x'.repeat(S.CHUNK_SIZE - 2) + '😀' + 'y';
  assert.deepEqual(S.chunkRanges(exact), [[0, S.CHUNK_SIZE], [S.CHUNK_SIZE, exact.length]]);
});

test('sizes in whole megabytes and progress in whole percent up to 100', () => {
  const mb = [[0, 0], [524287, 0], [524288, 1], [1048576, 1], [10485760 * 3, 30]];
  for (const [n, expected] of mb) assert.equal(S.megabytes(n), expected, String(n));
  const pct = [[1, 3, 33], [2, 3, 67], [3, 3, 100], [4, 3, 100], [0, 0, 100]];
  for (const [end, total, expected] of pct) assert.equal(S.percent(end, total), expected, `${end}/${total}`);
});

test('a save onto the document\'s own file expects the identity it was loaded with', () => {
  const doc = { currentFilePath: '/a/x.json', sourceFileId: '1:2:3:4.5' };
  const cases = [
    [doc, '/a/x.json', '1:2:3:4.5'],
    [doc, '/a/y.json', null],
    [{ ...doc, sourceFileId: null }, '/a/x.json', null],
    [{ ...doc, sourceFileId: '' }, '/a/x.json', null],
    [{ currentFilePath: null, sourceFileId: null }, '/a/x.json', null],
  ];
  for (const [d, target, expected] of cases) assert.strictEqual(S.expectedTargetId(d, target), expected, target);
});
