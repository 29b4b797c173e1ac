// Statistics against a naive recursive count on seeded random documents, duplicate records
// (reordered keys, differing values, exact numbers, the limits), schema inference and its
// lines, the bounded raw text against JSON.stringify, its colouring, and the walks in slices.

import test from 'node:test';
import assert from 'node:assert/strict';
import JsonCore from '../../ui/core/json-core.js';
import SliceScheduler from '../../ui/core/slice-scheduler.js';
import InspectCore from '../../ui/core/inspect-core.js';
import { mulberry32, randomValue } from './helpers/random.js';

assert.equal(typeof JSON.rawJSON, 'function', 'run node --test with --harmony-json-parse-with-source');

const exact = (token) => JSON.rawJSON(token);

const POOLS = {
  keys: ['a', 'b', 'name', '0', '10', '', 'é', 'x.y', 'q"r', 'line\nfeed', '__proto__', 'toJSON', 'constructor'],
  texts: ['alpha', 'Köln', 'null', '{"a":1}', '', 'x\ny', '\ud83d\ude00', '\ud800', '</script>&'],
  numbers: [10, 0.1, 1e21, -3, 5e-7, 0],
  exacts: ['12345678901234567890', '-1e400'],
  containers: 0.35,
};

// The rule read plainly, by recursion: counts by type, depth and keys per object.
function naiveStatistics(value, depth = 0, s = null) {
  s = s || { objects: 0, arrays: 0, strings: 0, numbers: 0, booleans: 0, nulls: 0, maxDepth: 0, keyCounts: new Map() };
  s.maxDepth = Math.max(s.maxDepth, depth);
  if (value === null) s.nulls++;
  else if (Array.isArray(value)) {
    s.arrays++;
    for (const v of value) naiveStatistics(v, depth + 1, s);
  } else if (JSON.isRawJSON(value) || typeof value === 'number') s.numbers++;
  else if (typeof value === 'object') {
    s.objects++;
    for (const k of Object.keys(value)) {
      s.keyCounts.set(k, (s.keyCounts.get(k) || 0) + 1);
      naiveStatistics(value[k], depth + 1, s);
    }
  } else if (typeof value === 'string') s.strings++;
  else if (typeof value === 'boolean') s.booleans++;
  return s;
}

const sorted = (map) => [...map].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));

// Steps a walk with a deadline already past, so every step does its minimum of work.
function stepToEnd(walk) {
  let steps = 0;
  let last = -1;
  while (!walk.step(0)) {
    steps++;
    assert.ok(walk.progress >= last && walk.progress <= 1, 'progress grows within 0 … 1');
    last = walk.progress;
  }
  return { result: walk.result, steps };
}

test('statistics equal a naive recursive count on seeded random documents, also in slices', () => {
  for (let seed = 1; seed <= 60; seed++) {
    const doc = randomValue(mulberry32(seed), 6, POOLS);
    const stats = InspectCore.computeStatistics(doc);
    const naive = naiveStatistics(doc);
    for (const field of ['objects', 'arrays', 'strings', 'numbers', 'booleans', 'nulls', 'maxDepth']) {
      assert.equal(stats[field], naive[field], `seed ${seed}: ${field}`);
    }
    assert.deepEqual(sorted(stats.keyCounts), sorted(naive.keyCounts), `seed ${seed}: keys`);
    assert.deepEqual([...stats.uniqueKeys].sort(), [...naive.keyCounts.keys()].sort());
    assert.equal(InspectCore.totalNodes(stats), JSON.stringify(doc) === undefined ? 0 : InspectCore.totalNodes(naive));
    assert.deepEqual(stepToEnd(InspectCore.createStatisticsWalk(doc)).result, stats, `seed ${seed}: sliced`);
  }
  // A wide and deep one needs many steps and keeps the same figures.
  const wide = Array.from({ length: 20000 }, (_, i) => ({ id: i, tags: [i % 3 === 0, null], v: exact('12345678901234567890') }));
  let deep = 0;
  for (let i = 0; i < 50000; i++) deep = [deep];
  for (const doc of [wide, deep]) {
    const { result, steps } = stepToEnd(InspectCore.createStatisticsWalk(doc, { total: 1 }));
    assert.ok(steps > 5);
    assert.deepEqual(result, InspectCore.computeStatistics(doc));
  }
  assert.equal(InspectCore.computeStatistics(deep).maxDepth, 50000);
  assert.equal(InspectCore.computeStatistics(wide).numbers, 40000);
});

test('statistics: the rule\'s order of keys, the small cases, top keys and bars', () => {
  // The last child is visited first, so keys of the last record are counted first.
  const doc = [{ a: 1, b: 2 }, { c: { d: 1 }, a: 2 }];
  const stats = InspectCore.computeStatistics(doc);
  assert.deepEqual([...stats.keyCounts], [['c', 1], ['a', 2], ['d', 1], ['b', 1]]);
  assert.deepEqual(InspectCore.topKeys(stats, 3), [{ key: 'a', count: 2 }, { key: 'c', count: 1 }, { key: 'd', count: 1 }]);

  const three = InspectCore.computeStatistics([1, 2, 3]);
  assert.deepEqual([InspectCore.totalNodes(three), three.maxDepth, three.arrays, three.numbers, three.keyCounts.size], [4, 1, 1, 3, 0]);
  const empty = InspectCore.computeStatistics({});
  assert.deepEqual([InspectCore.totalNodes(empty), empty.maxDepth, InspectCore.topKeys(empty).length], [1, 0, 0]);

  const bars = InspectCore.statisticsBars(three);
  assert.deepEqual(bars.map((b) => [b.id, b.count, b.percent]), [
    ['stats-bar-objekte', 0, 0], ['stats-bar-arrays', 1, (1 / 3) * 100], ['stats-bar-strings', 0, 0],
    ['stats-bar-zahlen', 3, 100], ['stats-bar-booleans', 0, 0], ['stats-bar-null', 0, 0],
  ]);
  // Each bar's label in both languages; the id stays the German one.
  assert.deepEqual(bars.map((b) => [b.label.de, b.label.en]), [
    ['Objekte', 'Objects'], ['Arrays', 'Arrays'], ['Strings', 'Strings'],
    ['Zahlen', 'Numbers'], ['Booleans', 'Booleans'], ['Null', 'Null'],
  ]);
  assert.ok(InspectCore.statisticsBars(InspectCore.computeStatistics(undefined)).every((b) => b.percent === 0));
});

test('duplicates: reordered keys are one record, differing values are not, only array elements count', () => {
  const result = InspectCore.findDuplicates({
    list: [
      { id: 1, tags: ['x', 'y'], meta: { a: 1, b: 2 } },
      { meta: { b: 2, a: 1 }, tags: ['x', 'y'], id: 1 }, // same record, keys in another order
      { id: 1, tags: ['y', 'x'], meta: { a: 1, b: 2 } }, // element order matters
      { id: '1', tags: ['x', 'y'], meta: { a: 1, b: 2 } }, // a text is no number
      { n: exact('12345678901234567890') },
      { n: exact('12345678901234567891') }, // the same double, another token
      { n: exact('12345678901234567890') },
      7, 7, [1], [1], null, null,
    ],
    a: { k: 1 },
    b: { k: 1 }, // members of an object are never compared
  });
  assert.deepEqual(result.groups, [
    { preview: '{"id":1,"tags":["x","y"],"meta":{"a":1,"b":2}}', paths: ['root.list[0]', 'root.list[1]'], count: 2 },
    { preview: '{"n":12345678901234567890}', paths: ['root.list[4]', 'root.list[6]'], count: 2 },
  ]);
  assert.equal(result.groupCount, 2);
  assert.equal(result.limitReached, false);

  // Keys that need quoting, nested arrays of records.
  const nested = InspectCore.findDuplicates([[{ 'a b': 1 }, { 'a b': 1 }], { x: [{}, {}] }]);
  assert.deepEqual(nested.groups.map((g) => g.paths), [['root[1].x[0]', 'root[1].x[1]'], ['root[0][0]', 'root[0][1]']]);
});

test('duplicates: the fingerprint cap, the group limit, the preview cut and the container limit', () => {
  const just = (n) => ({ s: 'x'.repeat(n - 8) }); // compact text {"s":"…"} of n characters
  assert.equal(JSON.stringify(just(9999)).length, 9999);
  assert.equal(InspectCore.findDuplicates([just(9999), just(9999)]).groups.length, 1);
  assert.equal(InspectCore.findDuplicates([just(10000), just(10000)]).groups.length, 0);
  const longKey = { ['k'.repeat(10000)]: 1 };
  assert.equal(InspectCore.findDuplicates([longKey, longKey]).groups.length, 0);
  assert.equal(InspectCore.fingerprint({ b: [1, { d: null, c: true }], a: 'x' }), '{"a":"x","b":[1,{"c":true,"d":null}]}');

  // 60 groups of sizes 2 … 61: the 50 largest, largest first; ties in order of discovery.
  const many = [];
  for (let g = 0; g < 60; g++) for (let k = 0; k < g + 2; k++) many.push({ g });
  many.push({ tie: 1 }, { tie: 1 }, { tie: 2 }, { tie: 2 });
  const top = InspectCore.findDuplicates(many);
  assert.equal(top.groups.length, 50);
  assert.equal(top.groupCount, 62);
  assert.deepEqual(top.groups.slice(0, 3).map((g) => g.count), [61, 60, 59]);
  assert.equal(top.groups[49].count, 12);

  const wide = { text: 'y'.repeat(200) };
  const cut = InspectCore.findDuplicates([wide, wide]).groups[0].preview;
  assert.equal(cut, JSON.stringify(wide).slice(0, 80) + '…');

  // The walk takes 100,000 containers: the root array, then its elements from the last.
  const records = Array.from({ length: 100005 }, () => ({ r: [] }));
  records[0] = { r: [{ late: 1 }, { late: 1 }] }; // taken last: beyond the limit
  records[100004] = { r: [{ early: 1 }, { early: 1 }] };
  const limited = InspectCore.findDuplicates(records);
  assert.equal(limited.containers, InspectCore.DUPLICATE_CONTAINERS);
  assert.equal(limited.limitReached, true);
  const previews = limited.groups.map((g) => g.preview);
  assert.ok(previews.includes('{"early":1}'));
  assert.ok(!previews.includes('{"late":1}'));
  assert.equal(limited.groups[0].count, 100003); // the records {"r":[]}, filed with the root array
});

test('the duplicates summary: how many groups are shown of how many were found', () => {
  const groups = (n) => Array.from({ length: n }, (_, i) => ({ preview: '{"i":' + i + '}', paths: [], count: 2 }));
  const cases = [
    [{ groups: [], groupCount: 0, limitReached: false }, 'Keine Duplikate gefunden.', 'No duplicates found.'],
    [{ groups: groups(3), groupCount: 3, limitReached: false }, '3 Duplikat-Gruppen gefunden', '3 duplicate groups found'],
    [{ groups: groups(50), groupCount: 50, limitReached: false }, '50 Duplikat-Gruppen gefunden', '50 duplicate groups found'],
    [{ groups: groups(50), groupCount: 76, limitReached: false }, '50 von 76 Duplikat-Gruppen gezeigt', 'Showing 50 of 76 duplicate groups'],
    [{ groups: groups(2), groupCount: 2, limitReached: true },
      '2 Duplikat-Gruppen gefunden (Suche nach 100000 Containern beendet)', '2 duplicate groups found (search stopped after 100000 containers)'],
  ];
  for (const [result, de, en] of cases) {
    assert.equal(InspectCore.duplicatesSummary(result), de);
    assert.equal(InspectCore.duplicatesSummary(result, 'en'), en);
  }
  // From a search: 76 groups of two, 50 of them kept.
  const records = [];
  for (let i = 0; i < 76; i++) records.push({ k: i }, { k: i });
  const found = InspectCore.findDuplicates(records);
  assert.equal(InspectCore.duplicatesSummary(found), '50 von 76 Duplikat-Gruppen gezeigt');
});

test('schema: required and optional members, type unions, exact numbers, depth and samples', () => {
  const S = InspectCore;
  const schema = S.inferSchema([
    { id: 1, name: 'a', tag: null, big: exact('12345678901234567890') },
    { id: 2, tag: 'x', big: 3 },
    null,
  ]);
  assert.deepEqual(schema.items, { type: 'mixed', types: ['object', 'null'] });
  const records = S.inferSchema([{ id: 1, name: 'a', tag: null, big: exact('1e400') }, { id: 2, tag: 'x', big: 3 }]);
  assert.equal(records.count, 2);
  assert.deepEqual([...records.items.properties], [
    ['id', { type: 'number', required: true }],
    ['name', { type: 'string', required: false }],
    ['tag', { type: 'mixed', types: ['null', 'string'], required: true }],
    ['big', { type: 'number', required: true }],
  ]);
  // Unions merge into one union of every name, not the first one's names.
  assert.deepEqual(S.inferSchema([[1, 'a'], [true, null], [2]]).items.items,
    { type: 'mixed', types: ['number', 'string', 'boolean', 'null'] });
  assert.deepEqual(S.inferSchema([]), { type: 'array', items: { type: 'any' } });
  assert.deepEqual(S.mergeSchemas([]), { type: 'any' });
  const root = S.inferSchema({ a: 1, b: { c: [] } });
  assert.equal(root.keyCount, 2);
  assert.equal(root.properties.get('a').required, undefined); // the root is not merged

  let deep = 'leaf';
  for (let i = 0; i < 25; i++) deep = [deep];
  let node = S.inferSchema(deep);
  for (let i = 0; i < 21; i++) node = node.items;
  assert.deepEqual(node, { type: '...' });
  // Only the first 100 elements are looked at; the count is the whole length.
  const sampled = S.inferSchema([...Array(100).fill(1), 'late']);
  assert.deepEqual(sampled, { type: 'array', items: { type: 'number' }, count: 101, sampled: true });
});

test('schema lines: badges, markers, nesting and the member limit', () => {
  const S = InspectCore;
  const lines = (value) => S.schemaLines(S.inferSchema(value)).map((line) => line.map((p) => p.text).join(''));
  assert.deepEqual(lines({ list: [{ id: 1, o: {} }, { id: 2 }, null], e: [] }), [
    'object { (2 keys)',
    '  "list" *: ',
    '    array [ (3 items)]',
    '      object | null',
    '  "e" *: ',
    '    array []',
    '      any',
    '}',
  ]);
  assert.deepEqual(lines([{ id: 1, o: {} }, { id: 2 }]), [
    'array [ (2 items)]',
    '  object {',
    '    "id" *: number',
    '    "o" ?: ',
    '      object {}',
    '  }',
  ]);
  const parts = S.schemaLines(S.inferSchema([{ a: 1 }, {}]))[2];
  assert.deepEqual(parts.map((p) => p.cls), ['', 'schema-key', 'schema-optional', '', 'schema-type-number']);
  const wide = {};
  for (let i = 0; i < 103; i++) wide['k' + i] = i;
  const wideLines = lines(wide);
  assert.equal(wideLines.length, 1 + 100 + 1 + 1);
  assert.equal(wideLines[101], '  ... und 3 weitere Keys');
  assert.equal(S.schemaLines(S.inferSchema(wide), '', [], 'en')[101].map((p) => p.text).join(''), '  ... and 3 more keys');
  assert.deepEqual(S.schemaLines(null), [[{ text: '', cls: '' }, { text: 'any', cls: 'schema-type-null' }]]);
  // An array longer than the sample says its items come from its first elements, at any depth.
  const many = Array.from({ length: 150 }, (_, i) => ({ id: i, tags: Array(120).fill('t') }));
  assert.deepEqual(lines(many).slice(0, 5), [
    'array [ (150 items)] — aus den ersten 100 Datensätzen',
    '  object {',
    '    "id" *: number',
    '    "tags" *: ',
    '      array [] — aus den ersten 100 Datensätzen',
  ]);
  const english = S.schemaLines(S.inferSchema(many), '', [], 'en')[0];
  assert.deepEqual(english[english.length - 1], { text: ' — from the first 100 records', cls: 'schema-sample' });
  assert.equal(lines(Array(100).fill(1))[0], 'array [ (100 items)]');
});

// Values whose text is awkward: escapes, surrogate pairs and lone halves, keys that are
// indices or special names, empty containers, exact numbers.
function awkward(n) {
  const list = [];
  for (let i = 0; i < n; i++) {
    const o = {
      [String(i % 7)]: i,
      'quote"back\\slash': 'tab\there\u0001\u001f\u2028',
      emoji: '\ud83d\ude00'.repeat(i % 4) + '\udc00' + '\ud800',
      empty: [{}, []],
      exact: exact(i % 2 === 0 ? '12345678901234567890' : '-0'),
      nums: [0.1, -5e-7, 1e21, 123456789],
      flags: [true, false, null],
    };
    JsonCore.define(o, '__proto__', { nested: ['x'] });
    list.push(o);
  }
  return list;
}

// JSON.stringify with exact numbers written as their tokens. Node's own writer garbles raw
// values once the text holds a character beyond Latin-1, so the reference writes each exact
// number as a marked string and puts the token in afterwards.
function stringify(value, indent) {
  const marked = JSON.stringify(value, (key, v) => (JSON.isRawJSON(v) ? '\u0000exact:' + v.rawJSON : v), indent);
  return marked === undefined ? undefined : marked.replace(/"\\u0000exact:([^"]*)"/g, '$1');
}

test('the bounded raw text is exactly the head of JSON.stringify with the same indent', () => {
  const docs = [awkward(40), { a: 'x'.repeat(5000) }, ['\ud83d\ude00'.repeat(3000)], 'plain', 42, null, [], {},
    exact('98765432109876543210'), { k: ['\ud800\ud800\udc00'.repeat(500)] }];
  for (const doc of docs) {
    for (const indent of ['  ', '\t', '    ', '', 3, 'abcdefghijklmnop']) {
      const whole = stringify(doc, indent);
      for (const limit of [0, 1, 2, 7, 50, 333, 1000, 2047, 4000, 10000, whole.length - 1, whole.length, whole.length + 1]) {
        if (limit < 0) continue;
        const { text, truncated } = InspectCore.serializeBounded(doc, indent, limit);
        assert.equal(text, whole.slice(0, limit), `limit ${limit}, indent ${JSON.stringify(indent)}`);
        assert.equal(truncated, whole.length > limit);
      }
    }
  }
  // The view's own bound, on a document several times larger.
  const big = awkward(8000);
  const whole = stringify(big, '  ');
  assert.ok(whole.length > 3 * InspectCore.RAW_LIMIT);
  const view = InspectCore.rawView(big, '  ');
  assert.equal(view.text, whole.slice(0, InspectCore.rawCut(whole, 500000)).trimEnd());
  assert.ok(view.text.length <= 500000 && view.text.length > 499000);
  assert.deepEqual(view.notice, { de: '\n\n... (abgeschnitten bei 500 KB)', en: '\n\n... (cut at 500 KB)' });
  const small = InspectCore.rawView({ a: 1 }, '  ');
  assert.deepEqual(small, { text: '{\n  "a": 1\n}', truncated: false, notice: { de: '', en: '' } });
  // 500,001 characters: 500,000 of them and the notice.
  const edge = ['x'.repeat(500001 - 4)];
  assert.equal(JSON.stringify(edge, null, '').length, 500001);
  assert.equal(InspectCore.rawView(edge, '').truncated, true);
  assert.equal(InspectCore.rawView(['x'.repeat(500000 - 4)], '').truncated, false);
});

// The colouring of a cut text agrees with that of the whole: every piece but the last is the
// whole text's piece at that place, and the last is too, or the open head of a string value.
function assertCutColouredAsWhole(whole, cutText, what) {
  assert.ok(whole.startsWith(cutText), `${what}: a head of the whole text`);
  const wholeSegments = InspectCore.highlightSegments(whole);
  const cutSegments = InspectCore.highlightSegments(cutText);
  let at = 0;
  cutSegments.forEach((segment, k) => {
    const same = wholeSegments[k];
    const last = k === cutSegments.length - 1;
    if (last && segment.cls === 'json-string' && same.cls === 'json-string' && same.text.startsWith(segment.text)) return;
    if (last && segment.cls === '' && same.cls === '' && same.text.startsWith(segment.text)) return;
    assert.deepEqual(segment, same, `${what}: piece ${k} at ${at}`);
    at += segment.text.length;
  });
}

test('the raw cut falls at a token boundary: no number, word or member name is split', () => {
  const docs = [
    { id: exact('123456789012345678'), count: 12345, ratio: -0.125e-7, ok: true, off: false, none: null },
    awkward(6),
    { text: 'caf\u00e9 \ud83d\ude00 "quoted" \\ back\nslash \u0001', list: [1, [22, [333]], { deep: 'x' }] },
    [exact('98765432109876543210'), exact('-1.5e+300'), 'tail'],
  ];
  for (const doc of docs) {
    for (const indent of ['  ', '']) {
      const whole = stringify(doc, indent);
      for (let limit = 0; limit < whole.length; limit++) {
        const cut = InspectCore.rawCut(whole, limit);
        assert.ok(cut >= 0 && cut <= limit, `cut ${cut} within ${limit}`);
        assertCutColouredAsWhole(whole, whole.slice(0, cut), `limit ${limit}, indent ${JSON.stringify(indent)}`);
      }
      assert.equal(InspectCore.rawCut(whole, whole.length), whole.length, 'nothing to cut');
    }
  }
  // The cases a user meets, by where the limit falls.
  const text = '{\n  "id": 123456789012345678,\n  "name": "ab\\u00e9\ud83d\ude00",\n  "ok": true\n}';
  const cases = [
    ['inside the 18-digit id', text.indexOf('1234') + 10, '{\n  "id": '],
    ['right after the id', text.indexOf(',\n  "name"'), '{\n  "id": 123456789012345678'],
    ['inside a member name', text.indexOf('"name"') + 3, '{\n  "id": 123456789012345678,\n  '],
    ['between a member name and its colon', text.indexOf('"name"') + 6, '{\n  "id": 123456789012345678,\n  '],
    ['inside an escape of a value', text.indexOf('\\u00e9') + 3, '{\n  "id": 123456789012345678,\n  "name": "ab'],
    ['inside a surrogate pair', text.indexOf('\ud83d') + 1, '{\n  "id": 123456789012345678,\n  "name": "ab\\u00e9'],
    ['inside true', text.indexOf('true') + 2, '{\n  "id": 123456789012345678,\n  "name": "ab\\u00e9\ud83d\ude00",\n  "ok": '],
  ];
  for (const [what, limit, expected] of cases) assert.equal(text.slice(0, InspectCore.rawCut(text, limit)), expected, what);
});

test('raw colouring: each token once, strings whole, keys with their colons, markup as text', () => {
  const text = JSON.stringify({ 'k:"1"': 'has 12, true, null, {}, [] and : inside', n: -12.5e-3, b: [true, false, null], s: '<b>&amp;</b>' }, null, 2);
  const segments = InspectCore.highlightSegments(text);
  assert.equal(segments.map((s) => s.text).join(''), text);
  const styled = segments.filter((s) => s.cls !== '').map((s) => [s.cls, s.text]);
  assert.deepEqual(styled, [
    ['json-bracket', '{'],
    ['json-key', '"k:\\"1\\""'], ['json-colon', ':'], ['json-string', '"has 12, true, null, {}, [] and : inside"'],
    ['json-key', '"n"'], ['json-colon', ':'], ['json-number', '-0.0125'],
    ['json-key', '"b"'], ['json-colon', ':'], ['json-bracket', '['],
    ['json-boolean', 'true'], ['json-boolean', 'false'], ['json-null', 'null'], ['json-bracket', ']'],
    ['json-key', '"s"'], ['json-colon', ':'], ['json-string', '"<b>&amp;</b>"'],
    ['json-bracket', '}'],
  ]);
  // A key with white space before its colon; a value string followed by a comma; a cut text
  // that ends inside a string.
  assert.deepEqual(InspectCore.highlightSegments('{"a" : "b", "c\\\\": 1e+5, "d": "op').filter((s) => s.cls).map((s) => s.cls), [
    'json-bracket', 'json-key', 'json-colon', 'json-string', 'json-key', 'json-colon', 'json-number', 'json-key', 'json-colon', 'json-string',
  ]);
  assert.deepEqual(InspectCore.highlightSegments('"a\\"b"').map((s) => s.cls), ['json-string']);
});

test('statistics and duplicates run as scheduler jobs with the plain result, and stop on cancel', async () => {
  const doc = Array.from({ length: 60000 }, (_, i) => ({ id: i % 500, tags: ['a', i % 2 === 0], v: { n: i % 500 } }));
  const scheduler = SliceScheduler.createScheduler({ sliceMs: 1 });
  const progress = [];
  const stats = scheduler.run(InspectCore.statisticsJob(doc), { onProgress: (p) => progress.push(p) });
  assert.deepEqual(await stats.promise, InspectCore.computeStatistics(doc));
  assert.ok(progress.length > 1 && progress.every((p, i) => p >= 0 && p <= 1 && (i === 0 || p >= progress[i - 1])));

  const plainDupes = InspectCore.findDuplicates(doc);
  assert.equal(plainDupes.groupCount, 500);
  assert.deepEqual(await scheduler.run(InspectCore.duplicatesJob(doc)).promise, plainDupes);
  assert.deepEqual(SliceScheduler.runSync(InspectCore.duplicatesJob(doc)), plainDupes);

  // One long array of records is one container: the share of it filed is the progress.
  const walk = InspectCore.createDuplicatesWalk(doc);
  const shares = [];
  while (!walk.step(0)) shares.push(walk.progress);
  assert.ok(shares.every((p, i) => p <= 0.99 && (i === 0 || p >= shares[i - 1])), 'grows, never done early');
  assert.ok(shares.some((p) => p > 0.25 && p < 0.75), 'passes the middle while the array is filed');
  assert.deepEqual(walk.result, plainDupes);

  for (const make of [InspectCore.createStatisticsWalk, InspectCore.createDuplicatesWalk]) {
    const walk = make(doc);
    let slices = 0;
    const job = scheduler.run(function* (slice) {
      while (!walk.step(performance.now() + slice.timeLeft())) {
        slices++;
        yield walk.progress;
      }
      return walk.result;
    }, { onProgress: () => job.cancel() });
    await assert.rejects(job.promise, (e) => SliceScheduler.isCancelled(e));
    await new Promise((resolve) => setImmediate(resolve));
    assert.equal(slices, 1, 'no slice runs after the cancel');
    assert.equal(walk.result, null);
  }
});
