// JSONTestSuite (tests/data/json-test-suite/test_parsing) through parseValue and
// parseDocument. Each file is decoded strictly as UTF-8; a decoding failure counts as
// refusal, so such files never reach the parser.

import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import J from '../../ui/core/json-core.js';

const DIR = path.join(import.meta.dirname, '..', 'data', 'json-test-suite', 'test_parsing');

// Valid JSON with a number binary64 cannot hold exactly: kept as its text.
const Y_EXACT = new Map([
  ['y_number_minus_zero.json', '[-0]'],
  ['y_number_negative_zero.json', '[-0]'],
]);

// Invalid as one value, but two or more valid values one after another.
const N_CONCATENATED = new Set([
  'n_structure_double_array.json', // [][]
  'n_structure_object_with_trailing_garbage.json', // {"a": true} "x"
]);

const decoder = new TextDecoder('utf-8', { fatal: true });

function load(prefix) {
  const files = fs.readdirSync(DIR).filter((name) => name.startsWith(prefix)).sort();
  return files.map((name) => {
    let text = null;
    try {
      text = decoder.decode(fs.readFileSync(path.join(DIR, name)));
    } catch {
      // Not UTF-8: refused before parsing.
    }
    return { name, text };
  });
}

function outcome(fn, text) {
  try {
    fn(text);
    return { accepted: true };
  } catch (error) {
    return { accepted: false, error };
  }
}

test('the suite is complete', () => {
  assert.equal(load('y_').length, 95);
  assert.equal(load('n_').length, 188);
  assert.equal(load('i_').length, 35);
});

test('parseValue accepts every y_ file, keeping the numbers a double cannot hold', () => {
  for (const { name, text } of load('y_')) {
    assert.notEqual(text, null, name + ' is UTF-8');
    const result = outcome(J.parseValue, text);
    assert.equal(result.accepted, true, name + ': ' + (result.error && result.error.message));
    const exact = J.inexactNumbers(text).length > 0;
    assert.equal(exact, Y_EXACT.has(name), name);
    if (exact) assert.equal(JSON.stringify(J.parseValue(text)), Y_EXACT.get(name), name);
  }
});

test('parseValue refuses every n_ file', () => {
  for (const { name, text } of load('n_')) {
    if (text === null) continue;
    const result = outcome(J.parseValue, text);
    assert.equal(result.accepted, false, name);
    assert.ok(result.error instanceof Error, name);
  }
});

test('parseDocument accepts exactly the listed concatenations among the n_ files', () => {
  const accepted = new Set();
  for (const { name, text } of load('n_')) {
    if (text === null) continue;
    const result = outcome(J.parseDocument, text);
    if (result.accepted) accepted.add(name);
    else assert.ok(result.error instanceof Error, name);
  }
  assert.deepEqual([...accepted].sort(), [...N_CONCATENATED].sort());
  for (const name of N_CONCATENATED) {
    const text = fs.readFileSync(path.join(DIR, name), 'utf8');
    const result = J.parseDocument(text);
    assert.equal(result.wasConcatenated, true, name);
    assert.ok(Array.isArray(result.data) && result.data.length >= 2, name);
  }
});

test('parseDocument agrees with parseValue on the y_ files', () => {
  for (const { name, text } of load('y_')) {
    const single = outcome(J.parseValue, text);
    const whole = outcome(J.parseDocument, text);
    assert.equal(whole.accepted, single.accepted, name);
    if (whole.accepted) {
      const result = J.parseDocument(text);
      assert.equal(result.wasConcatenated, false, name);
      assert.deepEqual(result.data, J.parseValue(text.replace(/^\ufeff/, '')), name);
    }
  }
});

test('no i_ file makes either parser throw anything but an ordinary error', () => {
  for (const { name, text } of load('i_')) {
    if (text === null) continue;
    for (const fn of [J.parseValue, J.parseDocument]) {
      const result = outcome(fn, text);
      if (!result.accepted) {
        assert.ok(result.error instanceof Error, name);
        // Neither a stack overflow (RangeError) nor an engine failure: a reader's
        // SyntaxError or the module's own Error.
        assert.ok(result.error.constructor === Error || result.error.constructor === SyntaxError,
          name + ': ' + result.error.constructor.name);
      }
    }
  }
});
