// Writes the number-heavy benchmark file (about 150 MB by default): a GeoJSON-like
// collection of features, one compact feature per line, whose geometry and measurement
// arrays hold mostly floats (the densest case for the number check).
//
//   node bench/gen-numbers.mjs OUT [FEATURES]
//
// Mix of number tokens: 52 % coordinates with up to six decimals, 21 % full-precision
// doubles as a JavaScript writer prints them (mostly 16 or 17 significant digits, the
// costly case of the number check), 10 % measurements with two decimals, 5 % small
// magnitudes of four digits (1e-5 to 1e-24, mostly in exponent form), 10 % integers.
// Every token is the shortest form of its value, so the file passes the lossless number
// check.

import { seededRandom, writeItems } from './gen-lib.mjs';

const [out, countArg] = process.argv.slice(2);
if (!out || out.startsWith('-')) {
  console.error('usage: node bench/gen-numbers.mjs OUT [FEATURES]');
  process.exit(2);
}
const count = countArg === undefined ? 53000 : Number(countArg);
if (!Number.isInteger(count) || count < 0) {
  console.error('FEATURES must be a non-negative integer');
  process.exit(2);
}

const rnd = seededRandom(0x0dd5eed5);

const fixed = (x, digits) => Math.round(x * 10 ** digits) / 10 ** digits;

function feature(i) {
  const ring = [];
  const points = 60;
  let lon = rnd() * 360 - 180;
  let lat = rnd() * 180 - 90;
  for (let p = 0; p < points; p++) {
    lon += rnd() * 0.01 - 0.005;
    lat += rnd() * 0.01 - 0.005;
    ring.push([fixed(lon, 6), fixed(lat, 6)]);
  }
  const samples = [];
  for (let s = 0; s < 48; s++) samples.push((rnd() - 0.5) * 2000);
  const readings = [];
  for (let s = 0; s < 24; s++) readings.push(fixed(rnd() * 500, 2));
  const small = [];
  for (let s = 0; s < 12; s++) small.push(Number((rnd() * 9 + 1).toFixed(3) + 'e-' + (5 + Math.floor(rnd() * 20))));
  const counts = [];
  for (let s = 0; s < 24; s++) counts.push(Math.floor(rnd() * 100000));
  return {
    type: 'Feature',
    id: i,
    properties: { samples, readings, small, counts },
    geometry: { type: 'Polygon', coordinates: [ring] },
  };
}

const bytes = writeItems(out, '{\n  "type": "FeatureCollection",\n  "features": [\n', count,
  (i) => '    ' + JSON.stringify(feature(i)), '  ]\n}\n');
console.log(`${out}: ${count} features, ${bytes} bytes`);
