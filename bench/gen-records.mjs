// Writes the record benchmark file: a JSON array of pretty-printed records (two spaces)
// with mixed fields — texts, integers, floats, booleans, nulls, small nested objects and
// arrays. 800,000 records give about 170 MB.
// Some texts hold non-ASCII letters and escapes, as German data does.
//
//   node bench/gen-records.mjs OUT [COUNT] [long-ids]
//
// With `long-ids` every record's id is an 18-digit integer that a double cannot hold, as in
// social-media dumps; otherwise the id is the record's index.
// The content is a pure function of COUNT and the option (a fixed-seed generator), so
// measurements on two machines see the same text.

import { seededRandom, writeItems } from './gen-lib.mjs';

const [out, countArg, option] = process.argv.slice(2);
if (!out || out.startsWith('-') || (option !== undefined && option !== 'long-ids')) {
  console.error('usage: node bench/gen-records.mjs OUT [COUNT] [long-ids]');
  process.exit(2);
}
const count = countArg === undefined ? 800000 : Number(countArg);
if (!Number.isInteger(count) || count < 0) {
  console.error('COUNT must be a non-negative integer');
  process.exit(2);
}

const rnd = seededRandom(0x5eed1234);
const pick = (list) => list[Math.floor(rnd() * list.length)];

const WORDS = ['alpha', 'beta', 'gamma', 'delta', 'Köln', 'Zürich', 'north', 'south', 'ember',
  'quartz', 'linden', 'harbor', 'meadow', 'copper', 'violet', 'summit'];

function sentence(words) {
  let s = pick(WORDS);
  for (let i = 1; i < words; i++) s += ' ' + pick(WORDS);
  return s;
}

function record(i) {
  const tags = [];
  const tagCount = Math.floor(rnd() * 3);
  for (let t = 0; t < tagCount; t++) tags.push(pick(WORDS));
  const r = {
    id: i,
    name: sentence(1 + Math.floor(rnd() * 2)),
    on: rnd() < 0.5,
    ratio: rnd(),
    tags,
    geo: {
      x: Math.round((rnd() * 180 - 90) * 1e4) / 1e4,
      y: Math.round((rnd() * 360 - 180) * 1e4) / 1e4,
      by: rnd() < 0.3 ? null : 'u' + Math.floor(rnd() * 5000),
    },
  };
  if (rnd() < 0.1) r.note = 'Zeile 1\n"zwei" \\ Ende';
  return r;
}

// 18 digits, the last never 0: never the shortest form of a double.
const longId = (i) => String(100000000000000000n + BigInt(i) * 79190n + BigInt(1 + (i % 9)));

const bytes = writeItems(out, '[\n', count, (i) => {
  let body = JSON.stringify(record(i), null, 2).replace(/\n/g, '\n  ');
  if (option === 'long-ids') body = body.replace(/^\{\n {4}"id": \d+/, '{\n    "id": ' + longId(i));
  return '  ' + body;
}, ']\n');
console.log(`${out}: ${count} records, ${bytes} bytes`);
