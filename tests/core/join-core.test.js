// Join of two record arrays: the check's report and the joined rows as one table over small
// record sets (modes, duplicates, rows without a key, conflict rules, typed and exact keys,
// nested key fields), inputs unchanged and unshared with the result, the record-array search
// and key candidates, the sliced forms against the plain ones, and cancelling.

import test from 'node:test';
import assert from 'node:assert/strict';
import JoinCore from '../../ui/core/join-core.js';
import SliceScheduler from '../../ui/core/slice-scheduler.js';
import JsonCore from '../../ui/core/json-core.js';
import * as Reference from './helpers/keyed-reference.js';
import { mulberry32, randomValue } from './helpers/random.js';

assert.equal(typeof JSON.rawJSON, 'function', 'run node --test with --harmony-json-parse-with-source');

const raw = (token) => JSON.rawJSON(token);
const text = (value) => JSON.stringify(value);

// Every object reachable from `value`, for the sharing check.
function objectsOf(value, into = new Set()) {
  if (value !== null && typeof value === 'object' && !JSON.isRawJSON(value)) {
    into.add(value);
    for (const member of Object.values(value)) objectsOf(member, into);
  }
  return into;
}

const LEFT = [
  { id: 1, name: 'a', city: 'Köln', tags: ['x'] },
  { id: 2, name: 'b' },
  { name: 'no key' },
  { id: 3, name: 'c', city: 'Bonn' },
];
const RIGHT = [
  { id: 3, city: 'Berlin', zip: '10115' },
  { id: 1, name: 'a', city: 'Kiel', tags: ['y'] },
  { id: 9, name: 'z' },
  { zip: 'no key' },
];

// [name, left, right, key, options, rows the join gives (or the error it throws)]
const JOINS = [
  ['inner keeps matched pairs, the left value by default', LEFT, RIGHT, 'id', {},
    [{ id: 1, name: 'a', city: 'Köln', tags: ['x'] }, { id: 3, name: 'c', city: 'Bonn', zip: '10115' }]],
  ['left keeps every left row in order', LEFT, RIGHT, 'id', { mode: 'left' },
    [{ id: 1, name: 'a', city: 'Köln', tags: ['x'] }, { id: 2, name: 'b' }, { name: 'no key' },
      { id: 3, name: 'c', city: 'Bonn', zip: '10115' }]],
  ['full appends unused right rows, those without a key too', LEFT, RIGHT, 'id', { mode: 'full' },
    [{ id: 1, name: 'a', city: 'Köln', tags: ['x'] }, { id: 2, name: 'b' }, { name: 'no key' },
      { id: 3, name: 'c', city: 'Bonn', zip: '10115' }, { id: 9, name: 'z' }, { zip: 'no key' }]],
  ['right puts the right value in the left value\'s place', LEFT, RIGHT, 'id', { resolutions: { city: 'right' } },
    [{ id: 1, name: 'a', city: 'Kiel', tags: ['x'] }, { id: 3, name: 'c', city: 'Berlin', zip: '10115' }]],
  ['both adds the right value under the suffix at the end', LEFT, RIGHT, 'id', { resolutions: { city: 'both' }, suffix: '_r' },
    [{ id: 1, name: 'a', city: 'Köln', tags: ['x'], city_r: 'Kiel' }, { id: 3, name: 'c', city: 'Bonn', city_r: 'Berlin', zip: '10115' }]],
  ['the default rule covers fields without their own', LEFT, RIGHT, 'id', { defaultResolution: 'right', resolutions: { tags: 'left' } },
    [{ id: 1, name: 'a', city: 'Kiel', tags: ['x'] }, { id: 3, name: 'c', city: 'Berlin', zip: '10115' }]],
  ['1 and "1" are different keys', [{ id: 1, v: 'n' }], [{ id: '1', w: 's' }], 'id', { mode: 'full' },
    [{ id: 1, v: 'n' }, { id: '1', w: 's' }]],
  ['an object or array key counts as missing', [{ id: { a: 1 }, v: 1 }, { id: [1] }], [{ id: { a: 1 } }], 'id', { mode: 'full' },
    [{ id: { a: 1 }, v: 1 }, { id: [1] }, { id: { a: 1 } }]],
  ['a nested key field, empty parts ignored', [{ m: { k: 'a' }, v: 1 }], [{ m: { k: 'a', o: 2 }, w: 2 }], 'm..k.', {},
    [{ m: { k: 'a' }, v: 1, w: 2 }]],
  ['exact numbers match by value, never rounded', [{ id: raw('123456789012345678'), v: 1 }, { id: raw('123456789012345679'), v: 2 }],
    [{ id: raw('123456789012345679'), w: 3 }, { id: 123456789012345680, w: 4 }], 'id', {},
    [{ id: raw('123456789012345679'), v: 2, w: 3 }]],
  ['an exact token a double holds is that double\'s key', [{ id: 1, v: 1 }], [{ id: raw('1.0'), w: 2 }], 'id', {},
    [{ id: 1, v: 1, w: 2 }]],
  ['containers conflict by member order', [{ id: 1, o: { a: 1, b: 2 } }], [{ id: 1, o: { b: 2, a: 1 } }], 'id', { defaultResolution: 'right' },
    [{ id: 1, o: { b: 2, a: 1 } }]],
  ['duplicate keys refuse the join', [{ id: 1 }, { id: 1 }], [{ id: 1 }], 'id', {}, 'Schlüsselfeld ist nicht eindeutig / Key field is not unique'],
  ['an existing suffix target refuses the join', [{ id: 1, c: 1, c_2: 0 }], [{ id: 1, c: 2 }], 'id', { resolutions: { c: 'both' } },
    'Zielfeld „c_2“ existiert bereits / Target field "c_2" already exists'],
  ['both needs a suffix', LEFT, RIGHT, 'id', { defaultResolution: 'both', suffix: '' }, 'Suffix erforderlich / Suffix required'],
  ['an unknown mode', LEFT, RIGHT, 'id', { mode: 'outer' }, 'Unbekannte Join-Art: outer'],
  ['an unknown rule', LEFT, RIGHT, 'id', { resolutions: { city: 'mine' } }, 'Unbekannte Konfliktregel: mine'],
  ['a blank key field', LEFT, RIGHT, '  ', {}, 'Kein Schlüsselfeld gewählt / No key field selected'],
  ['a key field of dots only', LEFT, RIGHT, '..', {}, 'Kein Schlüsselfeld gewählt / No key field selected'],
  ['sources that are no arrays', { rows: [] }, RIGHT, 'id', {}, 'Beide Quellen müssen Arrays sein / Both sources must be arrays'],
];

test('the join: modes, rules, typed keys and refusals', () => {
  for (const [name, left, right, key, options, expected] of JOINS) {
    const before = [text(left), text(right)];
    if (typeof expected === 'string') {
      assert.throws(() => JoinCore.joinRecordsSync(left, right, key, options), { message: expected }, name);
      // The dialog shows one language: a "German / English" message is split into its halves.
      let failure = null;
      try { JoinCore.joinRecordsSync(left, right, key, options); } catch (e) { failure = e; }
      const halves = expected.includes(' / ') ? expected.split(' / ') : null;
      if (halves) assert.deepEqual([failure.text.de, failure.text.en], halves, name);
      else assert.equal(failure.text.de, expected, name);
    } else {
      const rows = JoinCore.joinRecordsSync(left, right, key, options);
      assert.equal(text(rows), text(expected), name);
      const shared = objectsOf(rows);
      for (const input of [left, right]) for (const object of objectsOf(input)) assert.ok(!shared.has(object), `${name}: shares an object`);
    }
    assert.deepEqual([text(left), text(right)], before, `${name}: inputs unchanged`);
  }
});

test('exact numbers in the result are new raw values with the same token', () => {
  const left = [{ id: raw('123456789012345678'), big: raw('1e400') }];
  const [row] = JoinCore.joinRecordsSync(left, [{ id: raw('123456789012345678') }], 'id');
  assert.ok(JSON.isRawJSON(row.id) && JSON.isRawJSON(row.big));
  assert.notEqual(row.big, left[0].big);
  assert.equal(text(row), '{"id":123456789012345678,"big":1e400}');
});

test('the check reports matches, one-sided keys, rows without a key, duplicates and conflicts', () => {
  const left = [{ id: 1, a: 1, b: 'x' }, { id: 2, a: 2 }, { id: 2 }, { id: 2 }, { id: 3, a: 3, b: 'y' }, { id: null }, 'text',
    ...Array.from({ length: 11 }, (_, i) => ({ id: 100 + i })), ...Array.from({ length: 11 }, (_, i) => ({ id: 100 + i }))];
  const right = [{ id: 3, a: 4, b: 'z' }, { id: 1, a: 5, b: 'x' }, { id: '1' }, {}, { id: 7 }];
  const analysis = JoinCore.analyzeJoinSync(left, right, 'id');
  assert.deepEqual({ ...analysis, duplicates: undefined }, {
    keyField: 'id', matched: 2, leftOnly: 12, rightOnly: 2, leftRecords: left.length, rightRecords: 5,
    missing: { left: 2, right: 1 }, duplicates: undefined,
    conflicts: [
      { field: 'a', count: 2, example: { key: 1, left: 1, right: 5 } },
      { field: 'b', count: 1, example: { key: 3, left: 'y', right: 'z' } },
    ],
  });
  // Twelve keys repeat: ten shown in order of first repetition, with all their occurrences.
  assert.equal(analysis.duplicates.left.count, 12);
  assert.deepEqual(analysis.duplicates.left.sample.slice(0, 2), [{ key: 2, occurrences: 3 }, { key: 100, occurrences: 2 }]);
  assert.equal(analysis.duplicates.left.sample.length, 10);
  assert.deepEqual(analysis.duplicates.right, { count: 0, sample: [] });
  assert.equal(JoinCore.duplicateSampleText(analysis.duplicates.left).slice(0, 14), '2 ×3, 100 ×2, ');
  assert.ok(JoinCore.duplicateSampleText(analysis.duplicates.left).endsWith(', …'));
  // Ties in the conflict list go by field name.
  const tied = JoinCore.analyzeJoinSync([{ k: 1, b: 1, a: 1 }], [{ k: 1, b: 2, a: 2 }], 'k');
  assert.deepEqual(tied.conflicts.map((c) => c.field), ['a', 'b']);
});

test('key tokens carry their type; exact numbers one spelling per value', () => {
  const cases = [
    [{ id: 1 }, 'id', 'number:1'], [{ id: '1' }, 'id', 'string:"1"'], [{ id: true }, 'id', 'boolean:true'],
    [{ id: raw('123456789012345678') }, 'id', 'number:123456789012345678'], [{ id: raw('10e399') }, 'id', 'number:1e400'],
    [{ id: raw('1.0') }, 'id', 'number:1'], [{ a: { b: 'x' } }, 'a.b', 'string:"x"'],
    [{ id: null }, 'id', null], [{ id: {} }, 'id', null], [{ id: [] }, 'id', null], [{}, 'id', null], [[1], '0', null],
  ];
  for (const [row, field, token] of cases) assert.equal(JoinCore.keyToken(row, field), token, `${text(row)} ${field}`);
});

test('the record array: first in pre-order down to depth 6; key candidates', () => {
  const cases = [
    [[{ a: 1 }], []],
    [{ meta: { n: 1 }, data: { items: [1, { id: 1 }] } }, ['data', 'items']],
    [{ list: [[1], [2, [{ x: 1 }]]] }, ['list', '1', '1']],
    [{ a: { b: { c: { d: { e: { f: [{}] } } } } } }, ['a', 'b', 'c', 'd', 'e', 'f']],
    [{ a: { b: { c: { d: { e: { f: { g: [{}] } } } } } } }, null],
    [[1, 2, 'x'], null],
  ];
  for (const [data, path] of cases) {
    const found = JoinCore.findRecordArray(data);
    assert.deepEqual(found && found.path, path, text(data));
  }
  const rows = [{ id: 1, b: null, geo: { x: 1, deep: { d: { e: { f: 1 } } } }, list: [1] }, 'text', { Zeta: 1, ábc: 2 }];
  assert.deepEqual(JoinCore.comparisonFields(rows), ['ábc', 'b', 'geo.x', 'id', 'Zeta']);
  assert.deepEqual(JoinCore.comparisonFields(rows, 2), ['b', 'id']);
  assert.deepEqual(JoinCore.commonComparisonFields([{ id: 1, a: 1, z: 1 }], [{ z: 1, id: 2, q: 1 }]), ['id', 'z']);
  assert.equal(JoinCore.preferredJoinKey(['count', 'Hostname', 'id']), 'Hostname');
  assert.equal(JoinCore.preferredJoinKey(['count', 'ident']), '');
});

test('the result document replaces the array in a copy of everything else', () => {
  const doc = { meta: { v: 1 }, data: { items: [{ id: 1 }], other: [1, 2] }, list: [{ keep: true }] };
  const rows = [{ id: 1, joined: true }];
  const result = JoinCore.replaceAtPath(doc, ['data', 'items'], rows);
  assert.equal(text(result), '{"meta":{"v":1},"data":{"items":[{"id":1,"joined":true}],"other":[1,2]},"list":[{"keep":true}]}');
  assert.equal(result.data.items, rows);
  assert.notEqual(result.meta, doc.meta);
  assert.equal(text(JoinCore.replaceAtPath([[{ a: 1 }], [0]], ['1'], rows)), '[[{"a":1}],[{"id":1,"joined":true}]]');
  assert.equal(JoinCore.replaceAtPath(doc, [], rows), rows);
  assert.equal(JoinCore.joinResultName('Kunden.JSONL'), 'Kunden-join.json');
  assert.equal(JoinCore.joinResultName(''), 'data-join.json');
});

// Seeded records with shuffled order, missing keys and conflicting fields.
function records(count, seed, offset) {
  let s = seed;
  const rnd = () => ((s = (s * 1103515245 + 12345) % 2147483648) / 2147483648);
  const rows = [];
  for (let i = 0; i < count; i++) {
    const row = { id: rnd() < 0.05 ? null : offset + Math.floor(rnd() * count), v: Math.floor(rnd() * 4), n: { x: Math.floor(rnd() * 3) } };
    if (rnd() < 0.3) row.extra = 'e' + i;
    rows.push(row);
  }
  return rows;
}

// Drives a job on a scheduler whose slices are 0.01 ms long, so it yields very often.
function runSliced(job) {
  const scheduler = SliceScheduler.createScheduler({ sliceMs: 0.01 });
  return scheduler.run(job).promise;
}

test('the sliced forms give the plain results', async () => {
  const left = records(6000, 7, 0);
  const right = records(5000, 11, 1000);
  const plain = JoinCore.analyzeJoinSync(left, right, 'id');
  assert.deepEqual(await runSliced(JoinCore.analyzeJoinJob(left, right, 'id')), plain);
  assert.deepEqual(await JoinCore.analyzeJoin(left, right, 'id'), plain);
  assert.ok(plain.duplicates.left.count > 0);
  // Unique keys for the join itself.
  const uniqueLeft = left.map((row, i) => ({ ...row, id: row.id === null ? null : i }));
  const uniqueRight = right.map((row, i) => ({ ...row, id: row.id === null ? null : i * 2 }));
  for (const mode of JoinCore.MODES) {
    const options = { mode, resolutions: { v: 'both' }, defaultResolution: 'right' };
    const rows = JoinCore.joinRecordsSync(uniqueLeft, uniqueRight, 'id', options);
    assert.deepEqual(await runSliced(JoinCore.joinRecordsJob(uniqueLeft, uniqueRight, 'id', options)), rows, mode);
    assert.deepEqual(await JoinCore.joinRecords(uniqueLeft, uniqueRight, 'id', options), rows, mode);
  }
});

test('a build reuses the indexes its check kept only for the same arrays and field', async () => {
  const left = records(3000, 5, 0).map((row, i) => ({ ...row, id: row.id === null ? null : i, u: 'u' + i }));
  const right = records(2000, 9, 500).map((row, i) => ({ ...row, id: row.id === null ? null : i * 3, u: 'u' + i * 2 }));
  const options = { mode: 'full', defaultResolution: 'right' };
  const plain = JoinCore.joinRecordsSync(left, right, 'id', options);
  const keep = {};
  await runSliced(JoinCore.analyzeJoinJob(left, right, 'id', { keep }));
  assert.deepEqual(await runSliced(JoinCore.joinRecordsJob(left, right, 'id', { ...options, indexes: keep })), plain);
  // Kept for other arrays or another field, the indexes are not used.
  const other = right.slice(1);
  assert.deepEqual(JoinCore.joinRecordsSync(left, other, 'id', { ...options, indexes: keep }),
    JoinCore.joinRecordsSync(left, other, 'id', options));
  const byU = JoinCore.joinRecordsSync(left, right, 'u', options);
  assert.notDeepEqual(byU, plain);
  assert.deepEqual(JoinCore.joinRecordsSync(left, right, 'u', { ...options, indexes: keep }), byU);
});

test('cancelling stops the work at the next slice with the join message', async () => {
  const left = records(20000, 3, 0).map((row, i) => ({ ...row, id: i }));
  const right = left.map((row) => ({ ...row, v: row.v + 1 }));
  for (const job of [
    (options) => JoinCore.analyzeJoinJob(left, right, 'id', options),
    (options) => JoinCore.joinRecordsJob(left, right, 'id', { ...options, mode: 'full' }),
  ]) {
    let polls = 0;
    const options = { cancelled: () => ++polls >= 3 };
    await assert.rejects(runSliced(job(options)), (e) => e.message === JoinCore.CANCELLED && SliceScheduler.isCancelled(e));
    assert.equal(polls, 3);
    // The scheduler's own cancel ends it between slices too.
    const scheduler = SliceScheduler.createScheduler({ sliceMs: 0.01 });
    const handle = scheduler.run(job({}));
    handle.cancel();
    await assert.rejects(handle.promise, (e) => SliceScheduler.isCancelled(e));
  }
});

// Seeded record pairs that mix what keys and values may be: 1, "1", true, "true", -0 and 0,
// small, negative and huge whole numbers, exact numbers a double holds and ones it does not
// (one value in two spellings), null and absent keys, container keys, rows that are no
// objects or are arrays, repeated keys, members in another order, "__proto__" members, exact
// numbers against doubles.
function mixedRecords(seed, count, { unique = false } = {}) {
  const rnd = mulberry32(seed);
  const pick = (list) => list[Math.floor(rnd() * list.length)];
  const KEYS = [1, '1', true, 'true', false, 0, -0, 2.5, -3, 1e9, 2 ** 31, 2 ** 53, 'a', 'b', 'Köln', null, undefined, { a: 1 }, [1],
    () => raw('123456789012345678'), () => raw('1e400'), () => raw('10e399'), () => raw('1.0'), () => raw('2.50')];
  const VALUES = [1, 2, 'x', 'y', true, null, [1, 2], [2, 1], { p: 1, q: 2 }, { q: 2, p: 1 }, { p: { r: [1] } },
    () => raw('1.0'), () => raw('123456789012345678'), () => raw('123456789012345679')];
  const value = (from) => {
    const v = pick(from);
    return typeof v === 'function' ? v() : JSON.parse(JSON.stringify(v === undefined ? null : v));
  };
  const rows = [];
  for (let i = 0; i < count; i++) {
    const shape = rnd();
    if (shape < 0.04) {
      rows.push(pick(['text', 5, null]));
      continue;
    }
    const row = {};
    const key = unique ? (rnd() < 0.1 ? null : i % 7 === 0 ? String(i) : i % 5 === 0 ? i * 1e6 : i) : pick(KEYS);
    const keyValue = typeof key === 'function' ? key() : key;
    const members = ['v', 'w', 'n', '__proto__', 'id'];
    for (let m = members.length - 1; m > 0; m--) {
      const j = Math.floor(rnd() * (m + 1));
      [members[m], members[j]] = [members[j], members[m]];
    }
    for (const name of members) {
      if (name === 'id') {
        if (keyValue !== undefined) JsonCore.define(row, 'id', keyValue);
      } else if (rnd() < 0.75) {
        JsonCore.define(row, name, name === 'n' ? { x: value(VALUES), y: value(VALUES) } : value(VALUES));
      }
    }
    if (rnd() < 0.3) JsonCore.define(row, 'v_2', 0);
    rows.push(rnd() < 0.03 ? [row.id === undefined ? null : row.id, row.v] : row);
  }
  return rows;
}

// Equal results, value for value: -0 is not 0 and an exact number is not its double.
const same = (actual, expected, message) => assert.deepStrictEqual(actual, expected, message);
const outcome = (run) => {
  try {
    return { value: run() };
  } catch (error) {
    return { error: error.message };
  }
};

test('the check and the join give what the plain walks give, on seeded mixed records', () => {
  for (let seed = 1; seed <= 120; seed++) {
    const unique = seed % 3 === 0;
    const left = mixedRecords(seed, 30 + (seed % 40), { unique });
    const right = mixedRecords(seed * 7919, 20 + (seed % 50), { unique });
    for (const field of ['id', 'n.x']) {
      same(JoinCore.analyzeJoinSync(left, right, field), Reference.analyzeJoin(left, right, field), `seed ${seed} ${field}: check`);
      for (const options of [{ mode: 'full' }, { mode: 'left', defaultResolution: 'right' }, { mode: 'inner', defaultResolution: 'both' },
        { mode: 'full', resolutions: { v: 'both', n: 'right' }, suffix: '_r' }]) {
        same(outcome(() => JoinCore.joinRecordsSync(left, right, field, options)),
          outcome(() => Reference.joinRecords(left, right, field, options)), `seed ${seed} ${field}: ${JSON.stringify(options)}`);
      }
    }
  }
});

test('values are equal exactly when the plain member-by-member comparison says so', () => {
  const rnd = mulberry32(99);
  const pools = { keys: ['a', 'b', '__proto__'], texts: ['x', 'y'], numbers: [0, -0, 1, 1.5, 2, 1e21], exacts: ['1.0', '123456789012345678'], containers: 0.6 };
  let equal = 0;
  for (let i = 0; i < 4000; i++) {
    const a = randomValue(rnd, 3, pools);
    const b = rnd() < 0.3 ? JSON.parse(JSON.stringify(a === undefined ? null : a), (k, v) => v) : randomValue(rnd, 3, pools);
    const expected = Reference.equalValues(a, b);
    assert.equal(JoinCore.equalValues(a, b), expected, `${text(a)} ⇔ ${text(b)}`);
    if (expected) equal++;
  }
  assert.ok(equal > 100, 'the table holds equal pairs too');
});
