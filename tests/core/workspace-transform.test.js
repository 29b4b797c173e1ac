// Flatten and unflatten: the flat-key syntax, the round trip on awkward documents, the
// contradictions unflatten reports, the cooperative forms, the samples, the worker's request.

import test from 'node:test';
import assert from 'node:assert/strict';
import WorkspaceCore from '../../ui/core/workspace-core.js';
import RowModel from '../../ui/core/row-model.js';
import { mulberry32 } from './helpers/random.js';

const W = WorkspaceCore;
const exact = (text) => JSON.rawJSON(text);
const same = (actual, expected) => assert.equal(JSON.stringify(actual), JSON.stringify(expected));

function deepFreeze(v) {
  if (v !== null && typeof v === 'object' && !JSON.isRawJSON(v)) {
    for (const k of Object.keys(v)) deepFreeze(v[k]);
    Object.freeze(v);
  }
  return v;
}

const AWKWARD_KEYS = ['a', 'a.b', '', '0', '12', '01', '[0]', 'x[1]', 'x[01]', '\\', '\\e', 'e', '\\.',
  '_', 'a_b', '/', 'a/b', ']', '[', '[]', '__proto__', 'ä.ö', '4294967295', ' ', 'a\\', '.a.', '\\[0\\]'];

function randomDocument(rnd) {
  const pick = (list) => list[Math.floor(rnd() * list.length)];
  function value(depth) {
    const r = rnd();
    if (depth > 4 || r < 0.35) {
      return pick(['x', '', 'a.b[0]', 0, -1.5, 1e21, true, false, null, exact('12345678901234567890')]);
    }
    if (r < 0.6) {
      const list = [];
      const n = Math.floor(rnd() * 4);
      for (let i = 0; i < n; i++) list.push(value(depth + 1));
      return list;
    }
    return object(depth);
  }
  function object(depth) {
    const o = {};
    const n = Math.floor(rnd() * 5);
    for (let i = 0; i < n; i++) W.put(o, pick(AWKWARD_KEYS), value(depth + 1));
    return o;
  }
  if (rnd() < 0.3) {
    const records = [];
    for (let i = 0; i < 4; i++) records.push(rnd() < 0.8 ? object(0) : value(3));
    return records;
  }
  return object(0);
}

test('flatten then unflatten gives back the document, for every separator and array mode', () => {
  const rnd = mulberry32(16);
  for (let run = 0; run < 400; run++) {
    const doc = deepFreeze(randomDocument(rnd));
    for (const separator of W.SEPARATORS) {
      for (const arrays of W.ARRAY_MODES) {
        const flat = W.flattenData(doc, { separator, arrays });
        const back = W.unflattenData(flat, { separator });
        same(back, doc);
        assert.deepEqual(back, doc);
      }
    }
  }
});

test('flatten: the cases the key syntax is built for', () => {
  const cases = [
    [{ 'a.b': 1, a: { b: 2 } }, {}, { 'a\\.b': 1, 'a.b': 2 }],
    [{ '': 1, e: {} }, {}, { '\\e': 1, e: {} }],
    [{ a: { '': 2 } }, {}, { 'a.\\e': 2 }],
    [{ a: [{ b: 1 }] }, {}, { a: [{ b: 1 }] }],
    [{ a: [{ b: 1 }, 2] }, { arrays: 'indices' }, { 'a[0].b': 1, 'a[1]': 2 }],
    [{ a: [], b: {} }, { arrays: 'indices' }, { a: [], b: {} }],
    [{ 'x[1]': 1, 'y\\': 2, 'a_b': { c: 3 } }, { separator: '_' }, { 'x\\[1\\]': 1, 'y\\\\': 2, 'a\\_b_c': 3 }],
    [[{ a: { b: 1 } }, [1, { c: { d: 2 } }], 'x'], {}, [{ 'a.b': 1 }, [1, { c: { d: 2 } }], 'x']],
    [7, {}, 7],
  ];
  for (const [input, options, expected] of cases) same(W.flattenData(input, options), expected);
  // "__proto__" is an ordinary key on both sides.
  const flat = W.flattenData(JSON.parse('{"__proto__":{"x":1}}'), {});
  assert.deepEqual(Object.keys(flat), ['__proto__.x']);
  const back = W.unflattenData(JSON.parse('{"__proto__.x":1}'), {});
  assert.equal(Object.getPrototypeOf(back), Object.prototype);
  assert.deepEqual(Object.keys(back), ['__proto__']);
});

test('parseFlatPath: escapes, indices and the parse errors', () => {
  const k = (value) => ({ type: 'key', value });
  const i = (value) => ({ type: 'index', value });
  const cases = [
    ['a.b', '.', [k('a'), k('b')]],
    ['a\\.b', '.', [k('a.b')]],
    ['a.\\e', '.', [k('a'), k('')]],
    ['a[1].b', '.', [k('a'), i(1), k('b')]],
    ['a[0][2]', '.', [k('a'), i(0), i(2)]],
    ['a[01]', '.', [k('a[01]')]],
    ['a[x]', '.', [k('a[x]')]],
    ['a[', '.', [k('a[')]],
    ['a..b.', '.', [k('a'), k('b')]],
    ['a\\\\.b', '.', [k('a\\'), k('b')]],
    ['a\\[0\\]', '.', [k('a[0]')]],
    ['a.b/c', '/', [k('a.b'), k('c')]],
    ['a[4294967294]', '.', [k('a'), i(4294967294)]],
    ['a[4294967295]', '.', 'Ungültiger Array-Index'],
    ['a[99999999999999999999]', '.', 'Ungültiger Array-Index'],
    ['a\\', '.', 'Ungültige Escape-Sequenz am Ende des Pfads'],
    ['', '.', 'Leerer Flatten-Pfad'],
    ['..', '.', 'Leerer Flatten-Pfad'],
    ['a', ',', 'Nicht unterstütztes Trennzeichen'],
  ];
  for (const [path, separator, expected] of cases) {
    if (typeof expected === 'string') assert.throws(() => W.parseFlatPath(path, separator), { message: expected }, path);
    else assert.deepEqual(W.parseFlatPath(path, separator), expected, path);
  }
});

test('unflatten reports contradictory keys instead of guessing', () => {
  const cases = [
    [{ a: 1, 'a.b': 2 }, 'Pfadkonflikt bei „a.b“'],
    [{ 'a.b': 2, a: 1 }, 'Doppelter oder widersprüchlicher Pfad „a“'],
    [{ a: {}, 'a.b': 1 }, 'Pfadkonflikt bei „a.b“'], // a value from the input is never entered
    [{ 'a[0]': 1, 'a.b': 2 }, 'Pfadkonflikt bei „a.b“'],
    [{ 'a.b': 1, 'a[0]': 2 }, 'Pfadkonflikt bei „a[0]“'],
    [{ 'a.b.c': 1, 'a.b[0]': 2 }, 'Pfadkonflikt bei „a.b[0]“'],
    [{ '[0]': 1 }, 'Pfadkonflikt bei „[0]“'],
    [{ 'a.b': 1, 'a\\.b': 2, 'a..b': 3 }, 'Doppelter oder widersprüchlicher Pfad „a..b“'],
    [{ 'a[1]': 1 }, 'Unvollständige Array-Indizes'],
    [{ 'a[0]': 1, 'a[2]': 1 }, 'Unvollständige Array-Indizes'],
    [{ 'a[4294967295]': 1 }, 'Ungültiger Array-Index'],
    [{ 'a\\': 1 }, 'Ungültige Escape-Sequenz am Ende des Pfads'],
    [{ '.': 1 }, 'Leerer Flatten-Pfad'],
    [[{ ok: 1 }, { 'x[3]': 1 }], 'Unvollständige Array-Indizes'],
  ];
  for (const [input, message] of cases) {
    assert.throws(() => W.unflattenData(input, {}), { message }, JSON.stringify(input));
  }
  same(W.unflattenData({ 'a[1]': 'y', 'a[0]': 'x', 'a[01]': 1 }, {}), { a: ['x', 'y'], 'a[01]': 1 });
});

test('option check', () => {
  assert.throws(() => W.assertTransformOptions({ separator: '-' }), { message: 'Nicht unterstütztes Trennzeichen' });
  assert.throws(() => W.assertTransformOptions({ arrays: 'flat' }), { message: 'Nicht unterstützter Array-Modus' });
  assert.throws(() => W.flattenData({}, { separator: '' }), { message: 'Nicht unterstütztes Trennzeichen' });
  assert.deepEqual(W.assertTransformOptions({ operation: 'flatten' }),
    { operation: 'flatten', scope: undefined, separator: '.', arrays: 'preserve' });
});

test('results share no container with the input', () => {
  const doc = { a: [{ b: 1 }], c: { d: [2] } };
  for (const arrays of W.ARRAY_MODES) {
    const flat = W.flattenData(doc, { arrays });
    const back = W.unflattenData(flat, {});
    back.a[0].b = 9;
    back.c.d.push(3);
    if (arrays === 'preserve') flat.a[0].b = 8;
  }
  same(doc, { a: [{ b: 1 }], c: { d: [2] } });
});

test('a chain deeper than the call stack flattens and unflattens', () => {
  let doc = { leaf: [1] };
  for (let i = 0; i < 20000; i++) doc = i % 2 ? { k: doc } : { 'k.': doc };
  const flat = W.flattenData(doc, { arrays: 'indices' });
  assert.equal(Object.keys(flat).length, 1);
  let a = W.unflattenData(flat, {});
  let b = doc;
  for (let i = 0; i < 20000; i++) {
    const key = Object.keys(b)[0];
    assert.deepEqual(Object.keys(a), [key]);
    a = a[key];
    b = b[key];
  }
  assert.deepEqual(a, { leaf: [1] });
});

function records(n, big = exact('12345678901234567890')) {
  const list = [];
  for (let i = 0; i < n; i++) {
    list.push({ id: i, user: { name: 'n' + i, tags: ['a', i], 'x.y': { z: big } }, e: {} });
  }
  return list;
}

test('the cooperative forms equal the plain ones, in slices, with progress and key order', async () => {
  const doc = deepFreeze(records(30000));
  for (const arrays of W.ARRAY_MODES) {
    const counts = [];
    const seeded = [];
    const result = await W.flattenDataAsync(doc, { arrays }, {
      progress: (count) => counts.push(count),
      indexKeys: (object, keys) => seeded.push([object, keys]),
    });
    const plain = W.flattenData(doc, { arrays });
    same(result, plain);
    assert.ok(counts.length > 1, 'more than one slice');
    for (let i = 1; i < counts.length; i++) assert.ok(counts[i] > counts[i - 1]);
    assert.equal(seeded.length, doc.length);
    assert.equal(seeded[5][0], result[5]);
    assert.deepEqual(seeded[5][1], Object.keys(plain[5]));
    const back = await W.unflattenDataAsync(result, {}, {});
    same(back, W.unflattenData(plain, {}));
    same(back, doc);
  }
  // Creation order, also where the object lists index-like keys first.
  const seeds = [];
  await W.flattenDataAsync({ b: 1, 0: { c: 2 }, a: 3 }, {}, { indexKeys: (o, keys) => seeds.push(keys) });
  assert.deepEqual(seeds, [['0.c', 'b', 'a']]);
  // Records of varying shape, runs of equal ones among them: each is handed its own keys.
  const shapes = [{ a: 1, b: { c: 2 } }, { a: 1, b: { d: 2 } }, { a: 1, x: 2 }, {}, { a: 1, b: { c: 2 } }, { b: { c: 2 }, a: 1 }];
  const mixed = [];
  for (let i = 0; i < 3000; i++) mixed.push(structuredClone(shapes[(i * 7 + (i >> 4)) % shapes.length]));
  const lists = [];
  const flat = await W.flattenDataAsync(mixed, {}, { indexKeys: (o, keys) => lists.push([o, keys]) });
  assert.equal(lists.length, mixed.length);
  lists.forEach(([o, keys], i) => {
    assert.equal(o, flat[i]);
    assert.deepEqual(keys, Object.keys(flat[i]), `record ${i}`);
  });
});

test('the cooperative forms stop on cancel and say so', async () => {
  const doc = records(30000, 1);
  const flat = W.flattenData(doc, {});
  const runs = [
    (hooks) => W.flattenDataAsync(doc, {}, hooks),
    (hooks) => W.unflattenDataAsync(flat, {}, hooks),
    (hooks) => W.prepareTransformTree(flat, hooks.cancelled, hooks),
  ];
  for (const start of runs) {
    let slices = 0;
    let cancel = false;
    const hooks = { cancelled: () => cancel, progress: () => { slices++; cancel = true; } };
    await assert.rejects(start(hooks), (e) => e.message === 'Transformation abgebrochen' && e.cancelled === true);
    assert.ok(slices <= 1);
  }
  // Cancelled before it starts: no step is taken.
  await assert.rejects(W.flattenDataAsync(doc, {}, { cancelled: () => true }), { message: 'Transformation abgebrochen' });
  await assert.rejects(W.flattenDataAsync(doc, { separator: ':' }), { message: 'Nicht unterstütztes Trennzeichen' });
});

test('prepareTransformTree attaches the tree metadata the row model measures', async () => {
  const doc = W.flattenData(records(2000, 1), { arrays: 'indices' });
  await W.prepareTransformTree(doc, () => false);
  const prepared = RowModel.metadataDepths(doc);
  const reference = W.deepCopy(doc);
  RowModel.computeSubtreeSizes(reference);
  assert.deepEqual(prepared, RowModel.metadataDepths(reference));
  assert.equal(RowModel.metadataSize(doc), 1 + 2000 * (1 + 6)); // a record and its six flat keys
});

test('the window sample: 299 nodes, 25 levels, 500 characters, 12,000 characters of text', () => {
  const numbers = Array.from({ length: 1000 }, (_, i) => i);
  const s = W.boundedTransformSample(numbers);
  assert.equal(s.value.length, 299);
  assert.equal(s.value[297], 297);
  assert.equal(s.value[298], '…');
  assert.equal(s.truncated, true);

  let chain = 'end';
  for (let i = 0; i < 30; i++) chain = [chain];
  let node = W.boundedTransformSample(chain).value;
  for (let d = 0; d < 25; d++) node = node[0];
  assert.deepEqual(node, ['…']);

  const long = W.boundedTransformSample({ t: 'x'.repeat(600), n: exact('12345678901234567890') });
  assert.equal(long.value.t, 'x'.repeat(500) + '…');
  assert.ok(long.text.includes('12345678901234567890'));

  const wide = W.boundedTransformSample(Array.from({ length: 200 }, () => 'y'.repeat(400)));
  assert.equal(wide.text.length, 12000);
  assert.equal(wide.truncated, true);

  const small = W.boundedTransformSample({ a: [1, 2] });
  assert.deepEqual(small, { value: { a: [1, 2] }, text: '{\n  "a": [\n    1,\n    2\n  ]\n}', truncated: false });
});

test('the worker: one request, its result and preview, or its error', () => {
  const numbers = Array.from({ length: 400 }, (_, i) => i);
  const ok = W.handleWorkerRequest({ source: { 'a[0]': 1, 'a[1]': 2, b: numbers },
    options: { operation: 'unflatten', scope: 'document', separator: '.', arrays: 'preserve' } });
  same(ok.result, { a: [1, 2], b: numbers });
  assert.ok(ok.preview.endsWith('\n…'));
  const shown = JSON.parse(ok.preview.slice(0, -2)).b; // nodes 1 to 5: the root, a and its two, b
  assert.equal(shown.length, 296);
  assert.equal(shown[294], 294, 'the 300th node is kept');
  assert.equal(shown[295], '…');
  assert.equal(W.handleWorkerRequest({ source: { 'a.b': 1 }, options: { operation: 'unflatten' } }).preview,
    '{\n  "a": {\n    "b": 1\n  }\n}');
  assert.deepEqual(W.handleWorkerRequest({ source: { a: 1, 'a.b': 1 }, options: { operation: 'unflatten' } }),
    { error: 'Pfadkonflikt bei „a.b“', text: { de: 'Pfadkonflikt bei „a.b“', en: 'Path conflict at “a.b”' } });
  assert.deepEqual(W.handleWorkerRequest({ source: {}, options: { operation: 'unflatten', separator: '|' } }),
    { error: 'Nicht unterstütztes Trennzeichen', text: { de: 'Nicht unterstütztes Trennzeichen', en: 'Unsupported separator' } });
});

test('the worker in pieces: the pieces put together are the whole request, failures included', () => {
  const options = { operation: 'unflatten', scope: 'document', separator: '.', arrays: 'preserve' };
  const rnd = mulberry32(7);
  const flat = W.flattenData(Array.from({ length: 40 }, () => randomDocument(rnd)), options);
  const failing = flat.slice();
  failing.splice(23, 0, { a: 1, 'a.b': 2 }, 'a scalar record', { 'x[1]': 1 });
  for (const source of [flat, failing]) {
    const whole = W.handleWorkerRequest({ source, options });
    for (const cuts of [[1], [7, 8, 30], [source.length]]) {
      const handler = W.createPieceHandler({ options, pieces: true });
      assert.equal(handler.failure, null);
      const replies = [];
      let from = 0;
      for (const to of [...cuts, source.length]) {
        const reply = handler.reply({ piece: source.slice(from, to) });
        if (reply !== null) replies.push(reply);
        from = to;
      }
      const end = handler.reply({ end: true });
      if (whole.error !== undefined) {
        assert.deepEqual(replies.at(-1), { error: whole.error, text: whole.text }, 'the first failure, as the whole request meets it');
        assert.equal(end, null, 'after a failure the rest is ignored');
      } else {
        same([].concat(...replies.map((r) => r.piece)), whole.result);
        assert.deepEqual(end, { done: true, preview: whole.preview });
      }
    }
  }
  assert.deepEqual(W.createPieceHandler({ options: { ...options, separator: '|' }, pieces: true }).failure,
    { error: 'Nicht unterstütztes Trennzeichen', text: { de: 'Nicht unterstütztes Trennzeichen', en: 'Unsupported separator' } });
});

test('result tab names', () => {
  assert.equal(W.transformResultName('orders.JSON', 'flatten'), 'orders-flatten.json');
  assert.equal(W.transformResultName('', 'unflatten'), 'data-unflatten.json');
  assert.equal(W.transformResultName('log.jsonl', 'flatten'), 'log.jsonl-flatten.json');
});
