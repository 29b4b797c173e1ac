// Utf8Check: strict decoding refuses every malformed sequence and names its byte offset, the
// same whether the bytes come whole or in chunks cut anywhere.
import test from 'node:test';
import assert from 'node:assert/strict';

import U from '../../ui/core/utf8-check.js';

const bytes = (...parts) => Buffer.concat(parts.map((p) => (typeof p === 'string' ? Buffer.from(p) : Buffer.from(p))));
const BAD = 'Ungültiges UTF-8: ungültige Bytefolge ab Byte-Offset ';
const CUT = 'Ungültiges UTF-8: unvollständige Bytefolge am Ende, ab Byte-Offset ';

// [name, bytes, expected message or null for valid]
const CASES = [
  ['ASCII', bytes('["abc"]'), null],
  ['two, three and four bytes', bytes('["ä€😀"]'), null],
  ['a byte-order mark is dropped', bytes([0xef, 0xbb, 0xbf], '[1]'), null],
  ['a lone 0xFF', bytes('["a', [0xff], '"]'), BAD + 3],
  ['a lone continuation byte', bytes('["ab', [0x80], '"]'), BAD + 4],
  ['an overlong two-byte form', bytes('[', [0xc0, 0xaf], ']'), BAD + 1],
  ['an overlong three-byte form', bytes('[', [0xe0, 0x80, 0xaf], ']'), BAD + 1],
  ['a surrogate', bytes('["', [0xed, 0xa0, 0x80], '"]'), BAD + 2],
  ['above U+10FFFF', bytes('["', [0xf4, 0x90, 0x80, 0x80], '"]'), BAD + 2],
  ['a lead byte without its continuation', bytes('["', [0xe2, 0x82], 'x"]'), BAD + 2],
  ['cut at the end', bytes('["ä', [0xe2, 0x82]), CUT + 4],
  ['after a byte-order mark the offset counts it', bytes([0xef, 0xbb, 0xbf], '[', [0xff], ']'), BAD + 4],
];

const decodeWhole = (b) => U.decodeStrict(b);

function decodeChunked(b, size) {
  const d = U.createStreamDecoder();
  let text = '';
  for (let i = 0; i < b.length; i += size) text += d.decode(b.subarray(i, i + size));
  return text + d.finish();
}

test('whole and chunked decoding agree: the text, or the refusal with its offset', () => {
  for (const [name, b, message] of CASES) {
    const expected = message === null ? new TextDecoder().decode(b) : null;
    const decoders = [['whole', decodeWhole], ...[1, 2, 3, 5, 64].map((n) => [`chunks of ${n}`, (x) => decodeChunked(x, n)])];
    for (const [how, decode] of decoders) {
      if (message === null) assert.equal(decode(b), expected, `${name}, ${how}`);
      else {
        assert.throws(() => decode(b), (e) => e.message === message && U.isFault(e), `${name}, ${how}`);
      }
    }
  }
});

test('the offset of a fault far into a large file, across a chunk edge', () => {
  const size = 1 << 20;
  const b = Buffer.alloc(3 * size, 0x61);
  b.write('€', size - 1); // a good sequence split by the first edge
  b[2 * size + 7] = 0xc3; // a lead byte followed by ASCII
  assert.throws(() => decodeChunked(b, size), { message: BAD + (2 * size + 7) });
  assert.throws(() => U.decodeStrict(b), { message: BAD + (2 * size + 7) });
  b[2 * size + 7] = 0x61;
  const text = decodeChunked(b, size);
  assert.equal(text.length, 3 * size - 2);
  assert.equal(text[size - 1], '€');
});

test('other errors are no UTF-8 refusals', () => {
  assert.equal(U.isFault(new Error('x')), false);
  assert.equal(U.isFault(null), false);
});
