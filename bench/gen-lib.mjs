// What the input generators share: a seeded random source, so a generated file is a pure
// function of its arguments (two machines measure the same text), and the writer of a file
// made of one item text after another.

import { openSync, writeSync, closeSync } from 'node:fs';

// Mulberry32 from `seed`: small, fast and good enough to vary field contents. Answers a
// function giving the next number in [0, 1).
export function seededRandom(seed) {
  let state = seed;
  return function rnd() {
    state = (state + 0x6d2b79f5) | 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Writes `head`, `item(i)` for i = 0 … count-1 with `,\n` between them and `\n` after the
// last, then `tail`, in writes of about 1 MiB; answers the number of bytes written.
export function writeItems(out, head, count, item, tail) {
  const fd = openSync(out, 'w');
  let buffer = head;
  let bytes = 0;
  for (let i = 0; i < count; i++) {
    buffer += item(i) + (i + 1 < count ? ',\n' : '\n');
    if (buffer.length > 1 << 20) {
      bytes += writeSync(fd, buffer);
      buffer = '';
    }
  }
  buffer += tail;
  bytes += writeSync(fd, buffer);
  closeSync(fd);
  return bytes;
}
