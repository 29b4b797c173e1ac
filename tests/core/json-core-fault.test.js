// JsonCore.syntaxFaultOffset and locateSyntaxError: the line and column a refused text's
// error names, and agreement with what parseDocument accepts over the JSON test suite.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import J from '../../ui/core/json-core.js';

const DIR = path.join(import.meta.dirname, '..', 'data', 'json-test-suite', 'test_parsing');

const located = (text) => {
  try {
    J.parseDocument(text);
  } catch (e) {
    const l = J.locateSyntaxError(text, e);
    return [l.line ?? null, l.column ?? null, l.message.startsWith(e.message)];
  }
  return 'accepted';
};

test('a refused text names the line and column of its first fault', () => {
  const cases = [
    ['{"a": }', [1, 7]],
    ['[1,2,]', [1, 6]],
    ['{\n  "a": [1,\n  }\n', [3, 3]],
    ['{\r\n  "a" 1\r\n}', [2, 7]],
    ['{"a": 1,\n "b" 2}', [2, 6]], // a later member's colon
    ['{"a": 1, b: 2}', [1, 10]],
    ['\uFEFF[tru]', [1, 5]],
    ['[1 2]', [1, 4]],
    ['["a\u0001"]', [1, 4]],
    ['["\\q"]', [1, 4]],
    ['["\\u12G4"]', [1, 4]],
    ['[1]]', [1, 4]],
    ['{"a":1}\n{"b":2}\n]', [3, 1]],
    ['1x', [1, 2]],
    ['[\n"abc', [2, 5]], // unterminated: the end of the text
    ['[01]', [1, 3]],
    ['[1e]', [1, 3]],
  ];
  for (const [text, [line, column]] of cases) {
    assert.deepEqual(located(text), [line, column, true], JSON.stringify(text));
  }
});

test('errors that are no syntax faults keep their message', () => {
  for (const text of ['', '  \n']) {
    const got = located(text);
    assert.deepEqual(got, [null, null, true], JSON.stringify(text));
  }
  assert.equal(J.locateSyntaxError('[', 'not an error'), 'not an error');
});

test('over the JSON test suite a fault is found exactly where parseDocument refuses the syntax', () => {
  const decoder = new TextDecoder('utf-8', { fatal: true });
  let checked = 0;
  for (const name of fs.readdirSync(DIR).sort()) {
    let text;
    try {
      text = decoder.decode(fs.readFileSync(path.join(DIR, name)));
    } catch {
      continue; // not UTF-8: refused before parsing
    }
    let accepted = true;
    let lossy = false;
    try {
      J.parseDocument(text);
    } catch (e) {
      accepted = false;
      lossy = /verlustfrei|leer/.test(e.message);
    }
    if (lossy) continue;
    const at = J.syntaxFaultOffset(text);
    assert.equal(at < 0, accepted, `${name}: fault at ${at}, ${accepted ? 'accepted' : 'refused'}`);
    checked++;
  }
  assert.ok(checked > 250, `${checked} files`);
});
