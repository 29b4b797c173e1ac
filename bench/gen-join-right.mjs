// Writes the second side of the join and comparison benchmarks from a gen-records.mjs file:
// the same records with 5 % left out, 10 % with changed fields (name, ratio, geo.by), 5 %
// new ones, all in a shuffled order (fixed seed, so every run sees the same text).
//
//   node bench/gen-join-right.mjs OUT LEFT COUNT

import { readFileSync, writeFileSync } from 'node:fs';
import { seededRandom } from './gen-lib.mjs';

const [out, leftFile, countArg] = process.argv.slice(2);
if (!leftFile || leftFile.startsWith('-') || !out || !countArg) {
  console.error('usage: node bench/gen-join-right.mjs OUT LEFT COUNT');
  process.exit(2);
}
const COUNT = Number(countArg);

const rnd = seededRandom(0x10ad5eed);
const rows = [];
for (const row of JSON.parse(readFileSync(leftFile, 'utf8'))) {
  const dice = rnd();
  if (dice < 0.05) continue;
  if (dice < 0.15) {
    row.name = row.name + ' (neu)';
    row.ratio = Math.round(rnd() * 1e6) / 1e6;
    row.geo.by = 'u' + Math.floor(rnd() * 5000);
  }
  rows.push(row);
}
for (let i = 0; i < COUNT * 0.05; i++) rows.push({ id: COUNT + i, name: 'neu ' + i, on: true, ratio: 0.5, tags: [], geo: { x: 0, y: 0, by: null } });
for (let i = rows.length - 1; i > 0; i--) {
  const j = Math.floor(rnd() * (i + 1));
  [rows[i], rows[j]] = [rows[j], rows[i]];
}
writeFileSync(out, JSON.stringify(rows, null, 2) + '\n');
