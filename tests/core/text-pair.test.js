// TextPair: texts in both languages, errors carrying them, and the split of a message written
// "German / English".

import test from 'node:test';
import assert from 'node:assert/strict';

import { pair, pairError, errorOf, bilingual, bilingualError, errorPair } from '../../ui/core/text-pair.js';

test('a pair and the errors that carry one', () => {
  const text = pair('Feld fehlt', 'Field missing');
  assert.deepEqual({ ...text }, { de: 'Feld fehlt', en: 'Field missing' });
  assert.ok(Object.isFrozen(text));
  for (const error of [pairError('Feld fehlt', 'Field missing'), errorOf(text)]) {
    assert.ok(error instanceof Error);
    assert.equal(error.message, 'Feld fehlt', 'the German form is the message');
    assert.deepEqual({ ...errorPair(error) }, { de: 'Feld fehlt', en: 'Field missing' });
  }
  assert.deepEqual({ ...errorPair(errorOf('same')) }, { de: 'same', en: 'same' });
});

test('a fault without a pair shows its own message in both languages', () => {
  for (const [error, shown] of [[new TypeError('Load failed'), 'Load failed'], ['plain text', 'plain text'], [null, 'null'],
    [{ message: 'x', text: { de: 1 } }, 'x']]) {
    assert.deepEqual({ ...errorPair(error) }, { de: shown, en: shown });
  }
});

test('a message written "German / English" splits into its halves, keeping the whole as message', () => {
  const cases = [
    ['Datensatz nicht gefunden / Record not found', 'Datensatz nicht gefunden', 'Record not found'],
    ['Zielfeld „a/b“ existiert bereits / Target field "a/b" already exists', 'Zielfeld „a/b“ existiert bereits', 'Target field "a/b" already exists'],
    ['Nur Deutsch', 'Nur Deutsch', 'Nur Deutsch'],
  ];
  for (const [message, de, en] of cases) {
    assert.deepEqual({ ...bilingual(message) }, { de, en });
    const error = bilingualError(message);
    assert.equal(error.message, message);
    assert.deepEqual({ ...errorPair(error) }, { de, en });
  }
});
