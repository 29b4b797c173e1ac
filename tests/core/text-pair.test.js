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

// The refusals the pure modules hand to the UI: German as the message (what logs and older
// callers read), both forms as the error's pair.
test('the refusals of the cores carry their English form', async () => {
  const { default: J } = await import('../../ui/core/json-core.js');
  const { default: EditCore } = await import('../../ui/core/edit-core.js');
  const caught = (thunk) => {
    try {
      thunk();
    } catch (e) {
      return e;
    }
    throw new Error('no refusal');
  };
  const parsedFault = (text) => caught(() => {
    try {
      J.parseDocument(text);
    } catch (e) {
      throw J.locateSyntaxError(text, e);
    }
  });
  const doc = { jsonData: { a: 1 } };
  const cases = [
    ['a syntax fault and where it is', () => parsedFault('{\n  "a": }'), /^[\s\S]+ \(Zeile 2, Spalte 8\)$/, /^[\s\S]+ \(line 2, column 8\)$/],
    ['a bad JSON line', () => caught(() => J.parseNdjson('1\n{"b":\n')), /^Ungültige JSON-Zeile 2: /, /^Invalid JSON line 2: /],
    ['a bad line, located', () => caught(() => {
      try {
        J.parseLines('1\n{"b" 3}\n');
      } catch (e) {
        throw J.locateSyntaxError('1\n{"b" 3}\n', e);
      }
    }), /^Ungültige JSON-Zeile 2: [\s\S]+ \(Zeile 2, Spalte 6\)$/, /^Invalid JSON line 2: [\s\S]+ \(line 2, column 6\)$/],
    ['a JSON Lines text without records', () => caught(() => J.parseLines('\n \n')), /^Die JSONL-Datei enthält keine Datensätze$/,
      /^The JSONL file holds no records$/],
    ['a path that leads nowhere', () => caught(() => EditCore.setValueAtPath(doc, 'root.x.y', 1)), /^Pfad nicht gefunden$/,
      /^Path not found$/],
  ];
  for (const [name, thunk, de, en] of cases) {
    const error = thunk();
    assert.match(error.message, de, name);
    assert.ok(error.text, `${name}: carries its pair`);
    assert.match(error.text.de, de, name);
    assert.match(error.text.en, en, name);
    assert.equal(error.text.de, error.message, name);
  }
  // A field's refusals are pairs as they are.
  assert.deepEqual({ ...EditCore.valueFromField('number', '12abc').error },
    { de: 'Ungültige oder nicht verlustfrei darstellbare Zahl', en: 'Invalid number, or one that cannot be held without loss' });
});
