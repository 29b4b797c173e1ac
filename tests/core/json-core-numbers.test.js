// The number check against a literal, slow transcription of the rule (the rule's message
// stands for "not exact as a double").
// JsonCore settles most tokens by counting and exact arithmetic instead of converting
// text; these seeded tables hold it to the rule's verdict token by token and text by text.

import test from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';

import J from '../../ui/core/json-core.js';
import { mulberry32 } from './helpers/random.js';

const LOSSY = 'Zahl kann nicht verlustfrei gespeichert werden: ';

// --- The rule, step by step --------------------------------------------------------------

function canonical(text) {
  const e = text.search(/[eE]/);
  let mantissa = e < 0 ? text : text.slice(0, e);
  const exponent = e < 0 ? 0 : Number(text.slice(e + 1));
  if (mantissa[0] === '-') mantissa = mantissa.slice(1);
  const dot = mantissa.indexOf('.');
  const fraction = dot < 0 ? '' : mantissa.slice(dot + 1);
  const digits = ((dot < 0 ? mantissa : mantissa.slice(0, dot)) + fraction).replace(/^0+/, '');
  if (digits === '') return '0';
  const significant = digits.replace(/0+$/, '');
  return significant + 'e' + (exponent - fraction.length + (digits.length - significant.length));
}

function referenceToken(token) {
  if (/^(?:0|-?[1-9][0-9]{0,14})$/.test(token)) return null;
  const value = Number(token);
  if (!Number.isFinite(value) || Object.is(value, -0) || canonical(token) !== canonical(String(value))) {
    return LOSSY + token.slice(0, 80);
  }
  return null;
}

const TOKEN = /-?[0-9]+(?:\.[0-9]+)?(?:[eE][+-]?[0-9]+)?/y;

function referenceCheck(text) {
  let i = 0;
  while (i < text.length) {
    const c = text[i];
    if (c === '"') {
      let j = i + 1;
      while (j < text.length && text[j] !== '"') j += text[j] === '\\' ? 2 : 1;
      if (j >= text.length) return null;
      i = j + 1;
    } else if (c === '-' || (c >= '0' && c <= '9')) {
      TOKEN.lastIndex = i;
      const match = TOKEN.exec(text);
      if (match === null) {
        i++;
        continue;
      }
      const refusal = referenceToken(match[0]);
      if (refusal !== null) return refusal;
      i = TOKEN.lastIndex;
    } else {
      i++;
    }
  }
  return null;
}

// The scanner's verdict in the rule's words: the first token a double does not reproduce.
function actual(text) {
  const found = J.inexactNumbers(text, true);
  return found.length === 0 ? null : LOSSY + text.slice(found[0], found[1]).slice(0, 80);
}

// --- Token sources ----------------------------------------------------------------------

const words = new Uint32Array(2);
const double = new Float64Array(words.buffer);

function randomDouble(random) {
  words[0] = Math.floor(random() * 4294967296);
  words[1] = Math.floor(random() * 4294967296);
  return Number.isFinite(double[0]) ? double[0] : 1;
}

// The exact decimal expansion of a finite positive double's neighbour midpoint, rounded to
// `digits` significant digits: the tokens closest to a rounding tie.
function nearMidpoint(value, digits, up) {
  double[0] = value;
  const bits = (BigInt(words[1]) << 32n) | BigInt(words[0]);
  const biased = Number((bits >> 52n) & 0x7ffn);
  let mantissa = bits & ((1n << 52n) - 1n);
  let exponent;
  if (biased === 0) exponent = -1074;
  else {
    mantissa |= 1n << 52n;
    exponent = biased - 1075;
  }
  // midpoint with the neighbour above (or below) = (2 mantissa +- 1) x 2^(exponent - 1)
  const numerator = 2n * mantissa + (up ? 1n : -1n);
  const e2 = exponent - 1;
  let decimal;
  let e10 = 0;
  if (e2 >= 0) decimal = numerator << BigInt(e2);
  else {
    decimal = numerator * 5n ** BigInt(-e2);
    e10 = e2; // value = decimal x 10^e2
  }
  let text = decimal.toString();
  const drop = text.length - digits;
  if (drop > 0) {
    text = text.slice(0, digits);
    e10 += drop;
  }
  return text + 'e' + e10;
}

function tokenTable(seed, count) {
  const random = mulberry32(seed);
  const tokens = [];
  const sign = () => (random() < 0.3 ? '-' : '');
  const digitsOf = (n) => {
    let s = '';
    for (let i = 0; i < n; i++) s += Math.floor(random() * 10);
    return s;
  };
  const generators = [
    () => String(randomDouble(random)),
    () => randomDouble(random).toPrecision(1 + Math.floor(random() * 21)),
    () => randomDouble(random).toExponential(Math.floor(random() * 21)),
    () => String((random() - 0.5) * 10 ** Math.floor(random() * 30 - 12)),
    () => ((random() - 0.5) * 10 ** Math.floor(random() * 30 - 12)).toPrecision(16),
    () => ((random() - 0.5) * 10 ** Math.floor(random() * 30 - 12)).toPrecision(17),
    () => (random() * 2000 - 1000).toFixed(Math.floor(random() * 20)),
    () => {
      const s = String(random() * 10 ** Math.floor(random() * 20 - 5));
      const last = s.length - 1;
      return /[0-9]/.test(s[last]) ? s.slice(0, last) + ((+s[last] + 1 + Math.floor(random() * 8)) % 10) : s;
    },
    () => {
      const x = 2 ** Math.floor(random() * 400 - 200) * (random() < 0.5 ? 1 : 1 + 2 ** -52);
      return random() < 0.5 ? String(x) : x.toPrecision(16 + Math.floor(random() * 3));
    },
    () => {
      const whole = digitsOf(1 + Math.floor(random() * 18));
      const fraction = random() < 0.6 ? '.' + digitsOf(1 + Math.floor(random() * 18)) : '';
      const exponent = random() < 0.3 ? (random() < 0.5 ? 'e' : 'E') + (random() < 0.3 ? '-' : random() < 0.5 ? '+' : '') + digitsOf(1 + Math.floor(random() * 3)) : '';
      return sign() + whole + fraction + exponent;
    },
    () => sign() + nearMidpoint(Math.abs(randomDouble(random)) || 1, 15 + Math.floor(random() * 6), random() < 0.5),
    () => sign() + nearMidpoint(random() * 10 ** Math.floor(random() * 24 - 8) || 1, 15 + Math.floor(random() * 6), random() < 0.5),
    () => sign() + '0'.repeat(Math.floor(random() * 3)) + digitsOf(16) + '0'.repeat(Math.floor(random() * 3)),
    () => sign() + '0.' + '0'.repeat(Math.floor(random() * 8)) + digitsOf(15 + Math.floor(random() * 3)),
  ];
  for (let n = 0; n < count; n++) tokens.push(generators[n % generators.length]());
  return tokens;
}

// --- Tests ------------------------------------------------------------------------------

test('every token gets the verdict of the literal rule', () => {
  const tokens = tokenTable(7, 140000);
  let refused = 0;
  for (const token of tokens) {
    const expected = referenceToken(token);
    if (expected !== null) refused++;
    assert.equal(actual(token), expected, token);
  }
  // The table must exercise both verdicts in earnest.
  assert.ok(refused > tokens.length * 0.15 && refused < tokens.length * 0.85, String(refused));
});

test('tokens inside JSON texts get the same verdict', () => {
  const tokens = tokenTable(11, 20000);
  for (let i = 0; i + 1 < tokens.length; i += 2) {
    const text = '{"a": [' + tokens[i] + ', {"b\\"": "' + tokens[i + 1] + '"}, ' + tokens[i + 1] + ']}';
    assert.equal(actual(text), referenceCheck(text), text);
  }
});

test('random texts are scanned like the literal scanner', () => {
  const random = mulberry32(99);
  const pieces = ['0', '1', '9', '00', '-', '.', 'e', 'E', '+', '"', '\\', ' ', '\n', ',', '[', ']', '{',
    '}', ':', 'x', 'é', '-0', '1e400', '9007199254740993', '0.1', '12345678901234567', '1.5e-7',
    '"\\"', '\\\\', '"9007199254740993"', '\ud800'];
  for (let n = 0; n < 20000; n++) {
    let text = '';
    const length = Math.floor(random() * 30);
    for (let i = 0; i < length; i++) text += pieces[Math.floor(random() * pieces.length)];
    assert.equal(actual(text), referenceCheck(text), JSON.stringify(text));
  }
});
