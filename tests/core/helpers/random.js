// Seeded randomness for the table tests: the same seed gives the same documents, so a failure
// names a case that repeats.

import JsonCore from '../../../ui/core/json-core.js';

// Mulberry32: a function answering numbers in [0, 1).
export function mulberry32(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) | 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// A random document at most `depth` levels deep, from the caller's pools: `keys` and `texts`,
// six `numbers` (doubles), two `exacts` (number tokens kept as JSON.rawJSON), and the chance
// that a value is a container. Members go in through JsonCore.define, so '__proto__' stays a key.
export function randomValue(rnd, depth, pools) {
  const { keys, texts, numbers, exacts, containers } = pools;
  const r = rnd();
  if (depth > 0 && r < containers) {
    if (rnd() < 0.5) return Array.from({ length: Math.floor(rnd() * 6) }, () => randomValue(rnd, depth - 1, pools));
    const o = {};
    for (let n = Math.floor(rnd() * 6); n > 0; n--) JsonCore.define(o, keys[Math.floor(rnd() * keys.length)], randomValue(rnd, depth - 1, pools));
    return o;
  }
  if (r < 0.5) return texts[Math.floor(rnd() * texts.length)];
  if (r < 0.6) return numbers[Math.floor(rnd() * 6)];
  if (r < 0.7) return JSON.rawJSON(rnd() < 0.5 ? exacts[0] : exacts[1]);
  if (r < 0.85) return rnd() < 0.5;
  return null;
}
