// JsonCore: paths, number check, documents, JSON Lines, key cache, members.
// Cases are stated as tables; the random tables use a fixed seed so a failure repeats.

import test from 'node:test';
import assert from 'node:assert/strict';
import vm from 'node:vm';
import v8 from 'node:v8';

import J from '../../ui/core/json-core.js';
import { mulberry32 } from './helpers/random.js';

// The first number token of `text` that a double does not reproduce, or null.
function firstInexact(text) {
  const found = J.inexactNumbers(text, true);
  return found.length === 0 ? null : text.slice(found[0], found[1]);
}

function message(fn) {
  try {
    fn();
  } catch (error) {
    return error.message;
  }
  return null;
}

// ---------------------------------------------------------------------------------------
// Module loading

test('exports every operation', () => {
  for (const name of ['appendPath', 'parsePath', 'pathFromParts', 'parentPath', 'getAtPath',
    'parseValue', 'parseDocument', 'parseNdjson', 'jsonToJsonl', 'jsonlToJson', 'createKeyCache', 'sortedKeys',
    'seedKeys', 'invalidateKeys', 'own', 'define', 'inexactNumbers', 'formatNumber', 'parseLines',
    'kindOf', 'isContainer', 'isExactNumber', 'numberText']) {
    assert.equal(typeof J[name], 'function', name);
  }
});

// ---------------------------------------------------------------------------------------
// Paths

test('appendPath writes the canonical segment', () => {
  const cases = [
    ['a b', 'root["a b"]'],
    ['_x$1', 'root._x$1'],
    [3, 'root[3]'],
    ['é', 'root["é"]'],
    ['a\nb', 'root["a\\nb"]'],
    ['', 'root[""]'],
    ['12', 'root["12"]'],
    ['1a', 'root["1a"]'],
    ['A', 'root.A'],
    ['$', 'root.$'],
    ['a.b', 'root["a.b"]'],
    ['q"\\', 'root["q\\"\\\\"]'],
    ['\u0000\u001f\b\f\r\t', 'root["\\u0000\\u001f\\b\\f\\r\\t"]'],
    ['\ud800x\udfff', 'root["\\ud800x\\udfff"]'],
    ['\ud83d\ude00', 'root["\ud83d\ude00"]'],
    ['\u007f\u00a0\u2028', 'root["\u007f\u00a0\u2028"]'],
    ['__proto__', 'root.__proto__'],
    [0, 'root[0]'],
  ];
  for (const [key, expected] of cases) assert.equal(J.appendPath('root', key), expected, JSON.stringify(key));
  assert.equal(J.appendPath('root.a', 'b'), 'root.a.b');
});

test('pathFromParts and parsePath round-trip a seeded table of segment lists', () => {
  const random = mulberry32(20240601);
  const awkward = ['', '0', '007', '42', '-1', '1e3', '"', '\\', '\\"', '"]', ']', '[', '.', 'a.b',
    'a[0]', ' ', 'a b', '\n', '\t\r', '\u0000', '\u001f', '\u007f', '\ud800', '\udfff',
    '\udc00\ud800', '\ud83d\ude00', 'é', 'Köln', '日本', '\u2028', '\ufeff', '__proto__',
    'constructor', 'toString', 'hasOwnProperty', 'length', 'root', '$', '_', 'x1', 'A_$9'];
  const randomKey = () => {
    let key = '';
    const length = Math.floor(random() * 6);
    for (let i = 0; i < length; i++) {
      const r = random();
      key += r < 0.5 ? String.fromCharCode(0x20 + Math.floor(random() * 95))
        : r < 0.8 ? String.fromCharCode(Math.floor(random() * 0x10000))
          : awkward[Math.floor(random() * awkward.length)];
    }
    return key;
  };
  const randomIndex = () => {
    const r = random();
    return r < 0.6 ? Math.floor(random() * 100) : r < 0.9 ? Math.floor(random() * 2 ** 32)
      : r < 0.95 ? Number.MAX_SAFE_INTEGER : 0;
  };
  const lists = [[], ...awkward.map((k) => [k]), [0, 'a', 1, ''], [Number.MAX_SAFE_INTEGER]];
  for (let n = 0; n < 3000; n++) {
    const list = [];
    const depth = Math.floor(random() * 6);
    for (let d = 0; d < depth; d++) {
      const r = random();
      list.push(r < 0.3 ? randomIndex() : r < 0.6 ? awkward[Math.floor(random() * awkward.length)] : randomKey());
    }
    lists.push(list);
  }
  for (const list of lists) {
    const p = J.pathFromParts(list);
    assert.deepEqual(J.parsePath(p), list, p);
    // The canonical form is a fixed point: writing the parsed list gives the same text.
    assert.equal(J.pathFromParts(J.parsePath(p)), p);
  }
});

test('parsePath reads segments', () => {
  const cases = [
    ['root', []],
    ['root.a[0]["b.c"]', ['a', 0, 'b.c']],
    ['root.a b', ['a b']],
    ['root[007]', [7]],
    ['root.0', ['0']],
    ['root.a"]', ['a"]']],
    ['root[""]', ['']],
    ['root["a\\"]b"]', ['a"]b']],
    ['root["\\u00e9\\n"]', ['é\n']],
    ['root[9007199254740991]', [9007199254740991]],
    ['root[0000000000000000000000000001]', [1]],
    ['root.a.b.c', ['a', 'b', 'c']],
    ['root["x"][1].y', ['x', 1, 'y']],
  ];
  for (const [text, expected] of cases) assert.deepEqual(J.parsePath(text), expected, text);
});

test('parsePath refuses malformed paths with their messages', () => {
  const cases = [
    ['', 'Ungültiger Pfad'],
    ['roo', 'Ungültiger Pfad'],
    ['$.a', 'Ungültiger Pfad'],
    ['rootx', 'Ungültiger Pfad'],
    ['root a', 'Ungültiger Pfad'],
    ['root.a]', null],
    ['root.', 'Leeres Pfadsegment'],
    ['root..a', 'Leeres Pfadsegment'],
    ['root.[0]', 'Leeres Pfadsegment'],
    ['root[-1]', 'Ungültiger Arrayindex'],
    ['root[99999999999999999]', 'Ungültiger Arrayindex'],
    ['root[9007199254740992]', 'Ungültiger Arrayindex'],
    ['root[]', 'Ungültiger Arrayindex'],
    ['root[', 'Ungültiger Arrayindex'],
    ['root[a]', 'Ungültiger Arrayindex'],
    ['root[1.5]', 'Ungültiger Pfadabschluss'],
    ['root[1', 'Ungültiger Pfadabschluss'],
    ['root["a"', 'Ungültiger Pfadabschluss'],
    ['root["a"x', 'Ungültiger Pfadabschluss'],
  ];
  for (const [text, expected] of cases) assert.equal(message(() => J.parsePath(text)), expected, text);
});

test('parsePath passes on the reader error of a malformed quoted segment', () => {
  for (const text of ['root["abc', 'root["a\\"]', 'root["\\x"]', 'root["a\nb"]', 'root["\\u12"]']) {
    assert.throws(() => J.parsePath(text), SyntaxError, text);
  }
});

test('parentPath', () => {
  const cases = [
    ['root', 'root'],
    ['root.x.0', 'root.x'],
    ['root.a[3]', 'root.a'],
    ['root[007].b', 'root[7]'],
    ['root["a b"]["c"]', 'root["a b"]'],
    ['root["x"].y', 'root.x'],
  ];
  for (const [text, expected] of cases) assert.equal(J.parentPath(text), expected, text);
  assert.equal(message(() => J.parentPath('x')), 'Ungültiger Pfad');
});

test('getAtPath resolves own members only; absent is undefined', () => {
  const data = JSON.parse('{"a": null, "s": "text", "arr": [10, [20, 21]], "5": "five", "__proto__": {"p": 1}, "o": {"": 0}}');
  const cases = [
    ['root.a', null],
    ['root.b', undefined],
    ['root.s[0]', undefined],
    ['root.s.length', undefined],
    ['root.arr[1][0]', 20],
    ['root.arr["1"][1]', 21],
    ['root.arr["01"]', undefined],
    ['root.arr.length', undefined],
    ['root.arr[2]', undefined],
    ['root[5]', 'five'],
    ['root["5"]', 'five'],
    ['root.__proto__.p', 1],
    ['root.toString', undefined],
    ['root.constructor', undefined],
    ['root.o[""]', 0],
    ['root.a.x', undefined],
  ];
  for (const [p, expected] of cases) assert.equal(J.getAtPath(data, p), expected, p);
  assert.equal(J.getAtPath(data, 'root'), data);
  assert.equal(J.getAtPath(7, 'root'), 7);
  assert.equal(J.getAtPath(7, 'root.a'), undefined);
  assert.throws(() => J.getAtPath(data, 'x'), { message: 'Ungültiger Pfad' });
});

// ---------------------------------------------------------------------------------------
// Number check

test('the number check accepts and refuses tokens as the rule says', () => {
  const ok = ['0', '0.0', '1E2', '0.1', '0.10', '123456789012345', '-123456789012345', '1', '-5',
    '1234567890123456700000e-20', '123.4500e2', '12345', '1.2345E4', '1e-2', '1e+2', '1E-0', '-1.5e-7',
    '9007199254740991', '9007199254740992', '-9007199254740992', '1e21', '1e22', '1e23',
    '100000000000000000000', '1.7976931348623157e308', '2.2250738585072014e-308', '5e-324',
    '0.1234567890123456', '0.12345678901234568', '1.0000000000000002', '0.30000000000000004',
    '4.35', '123e45', '123.456e78', '0e5', '0.000', '00', '007', '0e999999999', '1e0000000000000000001'];
  const refused = ['-0', '-0.0', '-0e5', '-0.000e-3', '9007199254740993', '1e400', '-1e400', '1e-400',
    '0.3000000000000000444', '123456789012345678', '0.1000000000000000055511151231257827',
    '1.00000000000000000001', '4.9e-324', '1.7976931348623159e308', '2e308',
    '12345678901234567', '0.12345678901234567', '1e99999999999999', '-1e-99999999999',
    '12345678901234567890e-20'];
  for (const token of ok) {
    assert.equal(firstInexact(token), null, token);
    assert.equal(firstInexact('[' + token + ']'), null, token);
  }
  for (const token of refused) {
    assert.equal(firstInexact(token), token, token);
    assert.equal(firstInexact('{"k": [1, ' + token + ']}'), token, token);
  }
});

test('the number check finds tokens inside other characters and skips strings', () => {
  const cases = [
    ['"9007199254740993"', null],
    ['"a\\"9007199254740993"', null],
    ['"\\\\" 9007199254740993', '9007199254740993'],
    ['"\\\\\\"9007199254740993"', null],
    ['"unterminated 9007199254740993', null],
    ['x9007199254740993', '9007199254740993'],
    ['-0x', '-0'],
    ['1.5.-0', '-0'],
    ['1e5e-0', '-0'],
    ['--0', '-0'],
    ['1-0', '-0'], // "1" and "-0"
    ['1-2', null],
    ['1--0', '-0'],
    ['1.e400', null], // "1", ".", "e", "400": no exponent without digits behind the point
    ['1.5e+', null],
    ['[1.5E-]', null],
    ['"a" -0 "b"', '-0'],
    ['{"a":1}{"b":9007199254740993}', '9007199254740993'],
    ['-', null],
    ['', null],
    ['"', null],
  ];
  for (const [text, expected] of cases) assert.equal(firstInexact(text), expected, text);
});

test('every inexact token is found, each whole', () => {
  const long = '1' + '0'.repeat(400) + '1';
  const text = '[' + long + ', 1, "-0", -0, {"a": 1e400}]';
  const found = J.inexactNumbers(text);
  const tokens = [];
  for (let k = 0; k < found.length; k += 2) tokens.push(text.slice(found[k], found[k + 1]));
  assert.deepEqual(tokens, [long, '-0', '1e400']);
});

test('formatNumber writes the shortest round-trip form in the number layout', () => {
  const cases = [[0, '0'], [1e21, '1e+21'], [1e20, '100000000000000000000'], [1.5e-7, '1.5e-7'],
    [0.000001, '0.000001'], [123.456, '123.456'], [-2.5, '-2.5'], [5e-324, '5e-324'],
    [0.1 + 0.2, '0.30000000000000004'], [1.7976931348623157e308, '1.7976931348623157e+308']];
  for (const [value, expected] of cases) assert.equal(J.formatNumber(value), expected);
});

// ---------------------------------------------------------------------------------------
// Values and documents

test('parseValue checks numbers and parses one value', () => {
  assert.deepEqual(J.parseValue('{"a":[1,2.5,"x"],"b":null}'), { a: [1, 2.5, 'x'], b: null });
  assert.equal(JSON.stringify(J.parseValue('[-0]')), '[-0]');
  // Malformed text keeps the reader's own error, exact numbers or not.
  assert.throws(() => J.parseValue('[9007199254740993,'), SyntaxError);
  assert.throws(() => J.parseValue('{} {}'), SyntaxError);
  assert.throws(() => J.parseValue(''), SyntaxError);
});

test('parseValue keeps the first position and the last value of a duplicate key', () => {
  const value = J.parseValue('{"b": 1, "a": 2, "b": 3, "2": 0, "1": 0}');
  assert.deepEqual(Object.keys(value), ['1', '2', 'b', 'a']);
  assert.equal(value.b, 3);
});

test('parseValue makes "__proto__" an ordinary member', () => {
  const value = J.parseValue('{"__proto__": {"x": 1}}');
  assert.ok(Object.prototype.hasOwnProperty.call(value, '__proto__'));
  assert.equal(Object.getPrototypeOf(value), Object.prototype);
  assert.equal(value.x, undefined);
});

test('parseDocument parses one value', () => {
  const result = J.parseDocument('\ufeff \u00a0{"a": 1}\u3000\n');
  assert.deepEqual(result, { data: { a: 1 }, wasConcatenated: false, indent: '', crlf: false, exactNumbers: false });
  assert.deepEqual(J.parseDocument('"x"').data, 'x');
  assert.deepEqual(J.parseDocument(' 5 ').data, 5);
});

test('parseDocument refuses an empty text', () => {
  for (const text of ['', ' ', '\ufeff', '\ufeff  \n\t', '\u2028\u3000\u00a0\ufeff']) {
    assert.equal(message(() => J.parseDocument(text)), 'Die JSON-Datei ist leer', JSON.stringify(text));
  }
});

test('parseDocument refuses malformed text with exact numbers by the reader\'s error for the text', () => {
  for (const text of ['{"a": -0', '[012345678901234567890]', '{12345678901234567890: 1}', '[1e400 1]',
    '{"a": 12345678901234567890 "b": 1}']) {
    let expected;
    try {
      JSON.parse(text);
    } catch (error) {
      expected = error.message;
    }
    assert.equal(message(() => J.parseDocument(text)), expected, text);
  }
});

test('parseDocument splits concatenated values', () => {
  const cases = [
    ['{"a":1}\n{"b":2}', [{ a: 1 }, { b: 2 }]],
    ['1 2 3', [1, 2, 3]],
    ['{}{}', [{}, {}]],
    ['[]"x"', [[], 'x']],
    ['[1]\u00a0[2]\u2028[3]', [[1], [2], [3]]],
    ['"a" "b"', ['a', 'b']],
    ['true false null', [true, false, null]],
    ['{"s": "}]{["} [{"t": "\\"}"}]', [{ s: '}]{[' }, [{ t: '"}' }]]],
    ['-1.5e3 {"x": [1, {"y": []}]}', [-1500, { x: [1, { y: [] }] }]],
    ['{"a": 1} "x"', [{ a: 1 }, 'x']],
  ];
  for (const [text, expected] of cases) {
    const result = J.parseDocument(text);
    assert.equal(result.wasConcatenated, true, text);
    assert.deepEqual(result.data, expected, text);
  }
});

test('parseDocument refuses concatenations that break the rules with the whole-text error', () => {
  const cases = ['{} x', '{"a":1}x', '{}}', '1{}', '"a""b"', '1 2x', '[1] [2', '{] {}', '1 tru',
    '[1]] [2]', '{"a":"b} {}', '01 2', '1.5.3 4'];
  for (const text of cases) {
    let whole = null;
    try {
      JSON.parse(text);
    } catch (error) {
      whole = error.message;
    }
    assert.notEqual(whole, null, text);
    assert.equal(message(() => J.parseDocument(text)), whole, text);
  }
});

test('parseDocument reports the error of a malformed piece', () => {
  // Both pieces are delimited correctly; the second one does not parse by itself.
  const text = '{"a": 1} {"b": 01}';
  let pieceError = null;
  try {
    JSON.parse('{"b": 01}');
  } catch (error) {
    pieceError = error.message;
  }
  assert.equal(message(() => J.parseDocument(text)), pieceError);
});

test('parseDocument detects the indent unit on the sample', () => {
  const cases = [
    ['{\n    "a": {\n      "b": 1\n    }\n}', '  '],
    ['{\n    "a": 1,\n    "b": 2\n}', '    '],
    ['{\n  "a": [\n    1\n  ]\n}', '  '],
    ['{\n\t"a": 1\n}', '\t'],
    ['{\n  "a": {\n\t\t"b": 1\n  }\n}', '\t'],
    ['{\n \t"a": 1\n}', '\t'],
    ['{"a":1,"b":[1,2]}', ''],
    ['{\n"a": 1\n}', ''],
    ['{\n   "a": {\n     "b": 1\n   }\n}', ' '],
    ['{\n            "a": 1\n}', '          '],
    ['{\n    "a": 1,\n        \n  \n    "b": 2\n}', '    '],
    ['{\r\n    "a": 1,\r\n    "b": 2\r\n}', '    '],
  ];
  for (const [text, expected] of cases) assert.equal(J.parseDocument(text).indent, expected, JSON.stringify(text));
});

test('parseDocument looks at the first 32768 characters only', () => {
  const head = '[\n' + '  1,\n'.repeat(8000); // 40,002 characters indented by two
  const text = head + '   1,\r\n'.repeat(10) + '  1\n]';
  const result = J.parseDocument(text);
  assert.equal(result.indent, '  ');
  assert.equal(result.crlf, false);
  assert.equal(J.parseDocument('[\r\n  1\r\n]').crlf, true);
  assert.equal(J.parseDocument('[\r  1\r]').crlf, false);
  // A CR LF straddling the end of the sample does not count.
  const straddle = '[' + ' '.repeat(32766) + '\r\n1]';
  assert.equal(J.parseDocument(straddle).crlf, false);
  // The sample starts behind the trimmed white space.
  const shifted = ' '.repeat(40000) + '[\r\n  1\r\n]';
  assert.equal(J.parseDocument(shifted).crlf, true);
  assert.equal(J.parseDocument(shifted).indent, '  ');
});

// ---------------------------------------------------------------------------------------
// JSON Lines

test('parseNdjson reads one value per line', () => {
  const cases = [
    ['{"a":1}\n{"b":2}\n', [{ a: 1 }, { b: 2 }]],
    ['\ufeff1\r\n2\r\n\r\n3', [1, 2, 3]],
    ['  [1] \n\n\t"x"\u00a0\n', [[1], 'x']],
    ['null', [null]],
  ];
  for (const [text, expected] of cases) assert.deepEqual(J.parseNdjson(text), expected, JSON.stringify(text));
});

test('parseNdjson names the failing line, counting empty lines', () => {
  assert.match(message(() => J.parseNdjson('{"a":1}\n\n{"b":\n')), /^Ungültige JSON-Zeile 3: /);
  assert.match(message(() => J.parseNdjson('1\n[-0,\n')), /^Ungültige JSON-Zeile 2: /);
  // A lone carriage return does not split, so both values sit on line 1.
  assert.match(message(() => J.parseNdjson('1\r2\n')), /^Ungültige JSON-Zeile 1: /);
  assert.match(message(() => J.parseNdjson('{"a":1} {"b":2}')), /^Ungültige JSON-Zeile 1: /);
});

test('parseNdjson refuses a text without records', () => {
  for (const text of ['', '\n\n', '\ufeff', ' \r\n\t\n']) {
    assert.equal(message(() => J.parseNdjson(text)), 'Die JSONL-Datei enthält keine Datensätze');
  }
});

test('jsonToJsonl writes compact lines', () => {
  assert.equal(J.jsonToJsonl([]), '\n');
  assert.equal(J.jsonToJsonl({ b: 1, a: [1, 'x'] }), '{"b":1,"a":[1,"x"]}\n');
  assert.equal(J.jsonToJsonl([{ a: 1 }, 2, 'x', null]), '{"a":1}\n2\n"x"\nnull\n');
  assert.equal(J.jsonToJsonl(null), 'null\n');
  assert.equal(J.jsonToJsonl(J.parseValue('{"__proto__": 1, "2": 0}')), '{"2":0,"__proto__":1}\n');
  assert.equal(message(() => J.jsonToJsonl(undefined)), 'Keine Daten zum Exportieren');
  assert.equal(message(() => J.jsonToJsonl()), 'Keine Daten zum Exportieren');
});

test('jsonlToJson writes the array of lines, indented', () => {
  assert.equal(J.jsonlToJson('{"a":1}\n2\n'), '[\n  {\n    "a": 1\n  },\n  2\n]');
  assert.equal(J.jsonlToJson('1\n2', '\t'), '[\n\t1,\n\t2\n]');
  assert.equal(J.jsonlToJson('[1]', ''), '[[1]]');
  assert.equal(message(() => J.jsonlToJson('\n')), 'Die JSONL-Datei enthält keine Datensätze');
  assert.match(message(() => J.jsonlToJson('1\nx')), /^Ungültige JSON-Zeile 2: /);
});

// ---------------------------------------------------------------------------------------
// Key cache

function wide(count) {
  const object = {};
  for (let i = count - 1; i >= 0; i--) object['k' + i] = i;
  return object;
}

test('sortedKeys sorts by UTF-16 code units', () => {
  const object = { b: 1, _: 1, B: 1, 10: 1, 2: 1, a: 1, 'é': 1, '\ud83d\ude00': 1, '\uffff': 1, '': 1 };
  assert.deepEqual(J.sortedKeys(object), ['', '10', '2', 'B', '_', 'a', 'b', 'é', '\ud83d\ude00', '\uffff']);
  assert.deepEqual(J.sortedKeys({}), []);
});

test('sortedKeys stores lists of more than 1000 keys in the cache given, until invalidateKeys', () => {
  const cache = J.createKeyCache();
  const big = wide(1001);
  const first = J.sortedKeys(big, cache);
  assert.equal(first.length, 1001);
  assert.equal(J.sortedKeys(big, cache), first);
  assert.notEqual(J.sortedKeys(big), first, 'without a cache nothing is kept');
  assert.notEqual(J.sortedKeys(big, J.createKeyCache()), first, 'another cache is another document');
  J.invalidateKeys(cache);
  const second = J.sortedKeys(big, cache);
  assert.notEqual(second, first);
  assert.deepEqual(second, first);
  assert.equal(J.sortedKeys(big, cache), second);
});

test('sortedKeys never stores lists of 1000 keys or fewer', () => {
  const cache = J.createKeyCache();
  const small = wide(1000);
  const first = J.sortedKeys(small, cache);
  assert.equal(first.length, 1000);
  assert.notEqual(J.sortedKeys(small, cache), first);
  assert.deepEqual(J.sortedKeys(small, cache), first);
});

test('seedKeys stores a list in the caller order whatever its length', () => {
  const cache = J.createKeyCache();
  const object = { z: 1, a: 2 };
  const seeded = ['z', 'a'];
  J.seedKeys(object, seeded, cache);
  assert.equal(J.sortedKeys(object, cache), seeded);
  assert.deepEqual(seeded, ['z', 'a']);
  J.invalidateKeys(cache);
  assert.deepEqual(J.sortedKeys(object, cache), ['a', 'z']);
});

test('a stored list belongs to its cache and its object only', () => {
  const a = J.createKeyCache();
  const b = J.createKeyCache();
  const object = { z: 1, a: 2 };
  const frozen = Object.freeze({ y: 1, b: 2 });
  J.seedKeys(object, ['z', 'a'], a);
  J.seedKeys(object, ['a', 'z', 'b'], b); // the object holds a's entry: b keeps its own apart
  J.seedKeys(frozen, ['y', 'b'], a);
  assert.deepEqual(J.sortedKeys(object, a), ['z', 'a']);
  assert.deepEqual(J.sortedKeys(object, b), ['a', 'z', 'b']);
  assert.deepEqual(J.sortedKeys(frozen, a), ['y', 'b']);
  assert.deepEqual(J.sortedKeys(frozen, b), ['b', 'y']);

  // Nothing of it shows in the object's members, its text or its copies.
  assert.deepEqual(Object.keys(object), ['z', 'a']);
  assert.deepEqual([...(function* () { for (const k in object) yield k; })()], ['z', 'a']);
  assert.equal(JSON.stringify(object), '{"z":1,"a":2}');
  for (const copy of [{ ...object }, Object.assign({}, object), structuredClone(object)]) {
    assert.deepEqual(J.sortedKeys(copy, a), ['a', 'z']);
  }

  J.invalidateKeys(a);
  assert.deepEqual(J.sortedKeys(object, a), ['a', 'z']);
  assert.deepEqual(J.sortedKeys(frozen, a), ['b', 'y']);
  assert.deepEqual(J.sortedKeys(object, b), ['a', 'z', 'b'], 'another cache keeps its list');
  J.seedKeys(object, ['z', 'a'], a); // a's stale entry is replaced
  J.invalidateKeys(b);
  J.seedKeys(object, ['a', 'z'], b);
  assert.deepEqual(J.sortedKeys(object, a), ['z', 'a']);
  assert.deepEqual(J.sortedKeys(object, b), ['a', 'z']);
});

test('the key cache holds no object alive', async () => {
  v8.setFlagsFromString('--expose-gc');
  const gc = vm.runInNewContext('gc');
  const cache = J.createKeyCache();
  const refs = [];
  (() => {
    const sorted = wide(2000);
    J.sortedKeys(sorted, cache);
    const seeded = { a: 1 };
    J.seedKeys(seeded, ['a'], cache);
    refs.push(new WeakRef(sorted), new WeakRef(seeded));
  })();
  for (let round = 0; round < 5 && refs.some((r) => r.deref() !== undefined); round++) {
    await new Promise((resolve) => setImmediate(resolve));
    gc();
  }
  assert.deepEqual(refs.map((r) => r.deref()), [undefined, undefined]);
});

// ---------------------------------------------------------------------------------------
// Members

test('own tests own members and elements only', () => {
  const object = J.parseValue('{"a": 0, "5": null, "__proto__": 1}');
  const cases = [
    [object, 'a', true], [object, 5, true], [object, '5', true], [object, '__proto__', true],
    [object, 'b', false], [object, 'toString', false], [object, 'constructor', false],
    [[1, 2], 0, true], [[1, 2], 1, true], [[1, 2], 2, false], [[1, 2], -1, false],
    [[1, 2], '1', true], [[1, 2], '01', false], [[1, 2], 'length', false], [[1, 2], 0.5, false],
    [{}, '__proto__', false], ['text', 0, false], ['text', 'length', false], [null, 'a', false],
    [undefined, 'a', false], [7, 'a', false], [true, 'a', false],
  ];
  for (const [value, key, expected] of cases) {
    assert.equal(J.own(value, key), expected, JSON.stringify([value, key]));
  }
});

test('define creates ordinary members for every key, "__proto__" included', () => {
  const object = {};
  J.define(object, '__proto__', { x: 1 });
  J.define(object, 'b', 2);
  J.define(object, 'a', 3);
  assert.equal(Object.getPrototypeOf(object), Object.prototype);
  assert.deepEqual(Object.keys(object), ['__proto__', 'b', 'a']);
  assert.equal(JSON.stringify(object), '{"__proto__":{"x":1},"b":2,"a":3}');
  assert.equal(object.x, undefined);
  const descriptor = Object.getOwnPropertyDescriptor(object, '__proto__');
  assert.deepEqual(descriptor, { value: { x: 1 }, enumerable: true, writable: true, configurable: true });
  // Replacing keeps the position.
  J.define(object, 'b', 'new');
  assert.deepEqual(Object.entries(object), [['__proto__', { x: 1 }], ['b', 'new'], ['a', 3]]);
  // Integer keys follow the enumeration order of canonical indices.
  J.define(object, 7, 'seven');
  assert.deepEqual(Object.keys(object), ['7', '__proto__', 'b', 'a']);
  // Keys that are inherited names elsewhere are ordinary here.
  for (const key of ['constructor', 'toString', 'hasOwnProperty', 'valueOf']) {
    J.define(object, key, key);
    assert.equal(object[key], key);
    assert.ok(J.own(object, key));
  }
});

test('define sets array elements', () => {
  const array = [1, 2];
  J.define(array, 1, 'x');
  J.define(array, 2, 'y');
  J.define(array, '3', 'z');
  assert.deepEqual(array, [1, 'x', 'y', 'z']);
  assert.equal(array.length, 4);
  assert.ok(Array.isArray(array));
});
