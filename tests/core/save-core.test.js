// SaveCore: route, output format by target name, serialised text by indent, and chunk cuts.

import test from 'node:test';
import assert from 'node:assert/strict';

import S from '../../ui/core/save-core.js';
import J from '../../ui/core/json-core.js';
import RowModel from '../../ui/core/row-model.js';
import SliceScheduler from '../../ui/core/slice-scheduler.js';

const doc = (text, extra = {}) => {
  const parsed = J.parseDocument(text);
  return { jsonData: parsed.data, wasConcatenated: parsed.wasConcatenated, originalIndent: parsed.indent, ...extra };
};

test('the output format follows the target name and the document', () => {
  const cases = [
    ['/a/out.jsonl', [1], false, 'lines'],
    ['/a/out.NDJSON', [1], true, 'lines'],
    ['/a/out.JsonL', { a: 1 }, false, 'line'],
    ['/a/out.ndjson', 5, false, 'line'],
    ['/a/out.json', [1, 2], true, 'concatenated'],
    ['/a/out.txt', [1, 2], true, 'concatenated'],
    ['/a/out.json', { a: 1 }, true, 'json'],
    ['/a/out.json', [1, 2], false, 'json'],
    ['/a/out.jsonl.json', [1], false, 'json'],
    ['/a/jsonl', [1], false, 'json'],
  ];
  for (const [target, data, concatenated, expected] of cases) {
    assert.equal(S.outputFormat(target, data, concatenated), expected, target);
  }
});

// What a save wrote before it was written in pieces: the whole text at once, by
// JSON.stringify. The piecewise text must equal it byte for byte wherever it can be made.
function wholeText(doc, target) {
  const data = doc.jsonData;
  const indent = (typeof doc.originalIndent === 'string' ? doc.originalIndent : '  ');
  switch (S.outputFormat(target, data, doc.wasConcatenated)) {
    case 'lines': return J.jsonToJsonl(data);
    case 'line': return JSON.stringify(data) + '\n';
    case 'concatenated': return data.map((v) => JSON.stringify(v, null, indent)).join('\n') + '\n';
    default: return JSON.stringify(data, null, indent);
  }
}

// The chunks a save of `doc` to `target` sends, each decoded on its own (a chunk that ends
// inside a UTF-8 sequence fails to decode), and the progress the job reported.
function savedChunks(doc, target, size) {
  const decoder = new TextDecoder('utf-8', { fatal: true });
  const chunks = [];
  const shares = [];
  const job = S.documentChunks(doc, target, (bytes) => {
    assert.ok(bytes.length <= size, `a chunk of ${bytes.length} bytes is larger than ${size}`);
    chunks.push(decoder.decode(bytes));
  }, size);
  for (let step = job.next(); !step.done; step = job.next()) if (typeof step.value === 'number') shares.push(step.value);
  return { chunks, shares };
}

const seeded = (seed) => () => {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed / 2147483648;
};

// Documents large enough to be written in many pieces, with text from every plane.
function pieceDocuments() {
  const rnd = seeded(29);
  const words = ['東京都', '한국어', 'Ωμέγα', 'äöü', '😀🎉', 'plain', 'q"b\\s', 'tab\tnl\n', '\u0001', '\u2028', 'x\ud800y', ''];
  const word = () => words[Math.floor(rnd() * words.length)];
  const record = (i) => ({ id: i, name: word() + word(), tags: i % 3 ? [word(), i] : [], nested: { deep: [{ v: word() }], e: {} }, n: i / 7, f: i % 2 === 0 });
  const records = Array.from({ length: 2500 }, (_, i) => record(i));
  const wide = {};
  for (let i = 0; i < 6000; i++) wide[i % 10 === 0 ? String(i) : 'k' + i + word()] = i % 5 ? word() : { x: [i] };
  const protoKeys = J.parseValue('{"__proto__": {"a": [1, 2]}, "b": ' + JSON.stringify(records.slice(0, 1500)) + '}');
  const exact = J.parseValue('[' + Array(5000).fill('{"a":12345678901234567890,"b":[0.20000000000000001,-0,1e400]}').join(',') + ']');
  const bigStrings = ['x'.repeat(70000) + '😀', 1, { a: '語'.repeat(50000) }, Array.from({ length: 5000 }, (_, i) => (i === 7 ? -0 : i % 9 === 0 ? 1e21 * i : i / 3))];
  return [
    ['records', records],
    ['records inside a wrapper object', { meta: { count: 2500 }, data: { rows: records }, end: null }],
    ['a wide object with index-like keys', wide],
    ['a "__proto__" member beside records', protoKeys],
    ['exact numbers and -0', exact],
    ['large strings among small values, numbers in every notation and a double -0', bigStrings],
    ['arrays of arrays', Array.from({ length: 40 }, (_, i) => Array.from({ length: 300 }, (_, j) => (j % 2 ? [i, j, []] : word())))],
    ['a scalar root', 'nur ein Text 😀'],
    ['an empty array', []],
    ['an empty object', {}],
  ];
}

test('the piecewise text equals the whole text in every format, indent and chunk size', { skip: !JSON.rawJSON && 'needs --harmony-json-parse-with-source' }, () => {
  const indents = ['', '  ', '\t', ' '.repeat(10), undefined];
  // [target, indent, concatenated]: JSON with every indent, both layouts; JSON Lines once.
  const layouts = [['/o/out.jsonl', '  ', false]];
  for (const indent of indents) for (const concatenated of [false, true]) layouts.push(['/o/out.json', indent, concatenated]);
  for (const [name, data] of pieceDocuments()) {
    // Measured (as a document in the tree) and counted (no row sizes) cut alike well.
    for (const measured of [false, true]) {
      if (measured && J.isContainer(data)) RowModel.computeSubtreeSizes(data);
      for (const [target, indent, concatenated] of layouts) {
        const d = { jsonData: data, wasConcatenated: concatenated, originalIndent: indent };
        const expected = wholeText(d, target);
        for (const size of [5, 4096, S.CHUNK_SIZE]) {
          if (size === 5 && expected.length > 100000) continue; // tiny chunks only where they stay few
          const { chunks } = savedChunks(d, target, size);
          const label = `${name}, ${measured ? 'measured, ' : ''}indent ${JSON.stringify(indent)}, ${concatenated ? 'concatenated, ' : ''}${target}, size ${size}`;
          assert.ok(chunks.join('') === expected, label);
        }
      }
    }
  }
  const d = { jsonData: pieceDocuments()[0][1], originalIndent: '\t' };
  assert.equal(S.documentText(d, '/t.json'), wholeText(d, '/t.json'));
});

test('the document text for each format and indent', () => {
  const data = { b: [1, {}, []], a: { c: 'x' } };
  const cases = [
    ['/x.json', '', '{"b":[1,{},[]],"a":{"c":"x"}}'],
    ['/x.json', '\t', '{\n\t"b": [\n\t\t1,\n\t\t{},\n\t\t[]\n\t],\n\t"a": {\n\t\t"c": "x"\n\t}\n}'],
    ['/x.json', '  ', '{\n  "b": [\n    1,\n    {},\n    []\n  ],\n  "a": {\n    "c": "x"\n  }\n}'],
    ['/x.json', '    ', '{\n    "b": [\n        1,\n        {},\n        []\n    ],\n    "a": {\n        "c": "x"\n    }\n}'],
    ['/x.jsonl', '  ', '{"b":[1,{},[]],"a":{"c":"x"}}\n'],
  ];
  for (const [target, indent, expected] of cases) {
    assert.equal(S.documentText({ jsonData: data, originalIndent: indent }, target), expected, `${target} ${JSON.stringify(indent)}`);
  }
  const records = [{ a: 1 }, [2], 'x'];
  const of = (indent, concatenated = true) => ({ jsonData: records, wasConcatenated: concatenated, originalIndent: indent });
  assert.equal(S.documentText(of('  '), '/r.jsonl'), '{"a":1}\n[2]\n"x"\n');
  assert.equal(S.documentText(of('  '), '/r.json'), '{\n  "a": 1\n}\n[\n  2\n]\n"x"\n');
  assert.equal(S.documentText(of(''), '/r.json'), '{"a":1}\n[2]\n"x"\n');
  assert.equal(S.documentText({ jsonData: [], originalIndent: '' }, '/r.jsonl'), '\n');
  assert.equal(S.documentText({ jsonData: [], wasConcatenated: true, originalIndent: '' }, '/r.json'), '\n');
});

// A chain of `depth` containers around 1, as JSON.stringify would write it if it could.
function chainText(depth, kind, gap) {
  const open = kind === 'array' ? '[' : '{"a":';
  const openIndented = (d) => (kind === 'array' ? '[' : '{') + '\n' + gap.repeat(d + 1) + (kind === 'array' ? '' : '"a": ');
  const close = kind === 'array' ? ']' : '}';
  const parts = [];
  for (let d = 0; d < depth; d++) parts.push(gap === '' ? open : openIndented(d));
  parts.push('1');
  for (let d = depth - 1; d >= 0; d--) parts.push(gap === '' ? close : '\n' + gap.repeat(d) + close);
  return parts.join('');
}

function chain(depth, kind) {
  let v = 1;
  for (let i = 0; i < depth; i++) v = kind === 'array' ? [v] : { a: v };
  return v;
}

test('every depth is written: chains far deeper than JSON.stringify can go', () => {
  const cases = [
    // [depth, kind, indent, measured as a document in the tree]
    [50000, 'object', '', true],
    [100000, 'array', '', true],
    [120000, 'object', '', true],
    [20000, 'object', '', false],
    [6000, 'array', '\t', false],
    [6000, 'object', '  ', true],
  ];
  for (const [depth, kind, indent, measured] of cases) {
    const data = chain(depth, kind);
    if (measured) RowModel.computeSubtreeSizes(data);
    assert.throws(() => JSON.stringify(data, null, indent), RangeError, 'the whole text cannot be made at this depth');
    const expected = chainText(depth, kind, indent);
    for (const target of ['/d.json', '/d.jsonl']) {
      const gap = target.endsWith('.jsonl') ? '' : indent;
      // JSON Lines: an array root's one element on its line, an object root as one line.
      const lines = kind === 'array' ? chainText(depth - 1, kind, '') : chainText(depth, kind, '');
      const want = target.endsWith('.jsonl') ? lines + '\n' : expected;
      const { chunks } = savedChunks({ jsonData: data, originalIndent: gap }, target, 65536);
      assert.ok(chunks.join('') === want, `${depth} ${kind} ${JSON.stringify(indent)} ${target}`);
    }
  }
  // The reference chain itself is what JSON.stringify writes where it still can.
  for (const kind of ['array', 'object']) {
    for (const gap of ['', '  ']) assert.equal(chainText(300, kind, gap), JSON.stringify(chain(300, kind), null, gap));
  }
  // A deep chain among records, in the concatenated layout.
  const mixed = [{ a: 1 }, chain(30000, 'object'), [1, 2]];
  const { chunks } = savedChunks({ jsonData: mixed, wasConcatenated: true, originalIndent: '' }, '/m.json', 4096);
  assert.ok(chunks.join('') === '{"a":1}\n' + chainText(30000, 'object', '') + '\n[1,2]\n');
});

test('a save as a slice job: it pauses with growing progress, waits for the host, and sends the same chunks', async () => {
  const data = Array.from({ length: 30000 }, (_, i) => ({ i, s: '東京' + i, e: '😀' }));
  const d = { jsonData: data, originalIndent: '  ' };
  const whole = savedChunks(d, '/p.json', 65536);
  assert.ok(whole.shares.length > 1);
  for (let i = 1; i < whole.shares.length; i++) {
    assert.ok(whole.shares[i] >= whole.shares[i - 1] && whole.shares[i] <= 1, 'progress grows up to 1');
  }
  // The host acknowledges one chunk per turn; a chunk is sent only after the previous one
  // was acknowledged, so what the job made ahead waits in the queue: at most one piece.
  const decoder = new TextDecoder();
  const chunks = [];
  const pending = [];
  let yields = 0;
  let most = 0;
  const job = SliceScheduler.createScheduler({ sliceMs: 1 }).run(() => S.documentChunks(d, '/p.json', (bytes) => {
    chunks.push(decoder.decode(bytes));
    let release;
    const acknowledged = new Promise((resolve) => { release = resolve; });
    pending.push(release);
    most = Math.max(most, pending.length);
    return acknowledged;
  }, 65536), { onProgress: () => { yields++; } });
  let done = false;
  job.promise.then(() => { done = true; });
  while (!done) {
    await new Promise((resolve) => setImmediate(resolve));
    if (pending.length > 0) pending.shift()();
  }
  assert.ok(most <= 4, `${most} chunks made ahead of the host`);
  assert.ok(yields > 1, 'the walk yielded between slices');
  assert.deepEqual(chunks, whole.chunks);
  // Cancelled between two slices, it ends and sends nothing more.
  const sent = [];
  const cancelled = SliceScheduler.createScheduler({ sliceMs: 0 }).run(() => S.documentChunks(d, '/p.json', (b) => { sent.push(b.length); }, 4096));
  await new Promise((resolve) => setImmediate(resolve));
  cancelled.cancel();
  await assert.rejects(cancelled.promise, (e) => SliceScheduler.isCancelled(e));
  const count = sent.length;
  await new Promise((resolve) => setTimeout(resolve, 20));
  assert.equal(sent.length, count);
  assert.ok(count < whole.chunks.length * 16);
});

// Every byte of a save's chunks is written without JSON.stringify's text of a piece: a
// long string, an escape, a code point of 2, 3 or 4 bytes and a number's digits each land
// on every offset of a chunk's end, and every chunk still decodes on its own.
test('a save writes its bytes itself: strings longer than a chunk, code points and escapes on every chunk boundary', { skip: !JSON.rawJSON && 'needs --harmony-json-parse-with-source' }, () => {
  const pieces = ['ä', '€', '😀', '\n', '\u0001', '"', '\\', '\ud800', '\udfff', 'a', '\u2028'];
  const values = [];
  for (const p of pieces) for (let pad = 0; pad < 9; pad++) values.push('x'.repeat(pad) + p + 'y' + p.repeat(3));
  values.push('語'.repeat(5000) + '😀'.repeat(3000), 'q'.repeat(70000));
  const numbers = [0, -0, 7, -7, 1234567890, -98765432101234, 9007199254740991, -9007199254740991, 9007199254740992, 2 ** 70, 0.5, -1e-7, 1e21, 123456.789];
  const exact = J.parseValue('[12345678901234567890123, -0.10000000000000000000001, 1e400]');
  const docs = [
    ['strings', values],
    ['numbers beside strings', numbers.flatMap((n, i) => [n, 'ö'.repeat(i), [n], { [`k${i}`]: n }])],
    ['exact numbers', exact],
    ['strings as keys', Object.fromEntries(values.slice(0, 60).map((v, i) => [v, i % 2 ? v : i]))],
    ['left out and null members', [{ a: undefined, b: () => 1, c: Symbol('s'), d: null }, [undefined, () => 1, Symbol('t'), { toJSON: () => undefined }], { e: { toJSON: () => undefined } }]],
    ['values that write themselves', [new Date(0), { when: new Date(86400000), a: { toJSON: () => ({ b: [1, '😀'] }) } }]],
  ];
  for (const [name, data] of docs) {
    for (const [target, indent] of [['/b.json', ''], ['/b.json', '  '], ['/b.jsonl', '']]) {
      const d = { jsonData: data, originalIndent: indent };
      const expected = wholeText(d, target);
      for (const size of [4, 5, 6, 7, 9, 4096]) {
        const { chunks } = savedChunks(d, target, size);
        assert.ok(chunks.join('') === expected, `${name}, ${target} ${JSON.stringify(indent)}, size ${size}`);
      }
    }
  }
});

// A save makes no text of the document: JSON.stringify's texts of its pieces doubled the
// page's memory before the collector took them.
test('a save of plain data calls no JSON.stringify', { skip: !JSON.rawJSON && 'needs --harmony-json-parse-with-source' }, () => {
  const data = pieceDocuments();
  const stringify = JSON.stringify;
  let calls = 0;
  JSON.stringify = (...args) => {
    calls++;
    return stringify(...args);
  };
  try {
    for (const [, value] of data) {
      for (const target of ['/c.json', '/c.jsonl']) savedChunks({ jsonData: value, originalIndent: '  ' }, target, 65536);
    }
  } finally {
    JSON.stringify = stringify;
  }
  assert.equal(calls, 0);
});

test('documentText reads the detected indent, two spaces when absent, and the source layout', () => {
  const cases = [
    [doc('{\n\t"a": [1]\n}'), '/x.json', '{\n\t"a": [\n\t\t1\n\t]\n}'],
    [doc('{"a":[1]}'), '/x.json', '{"a":[1]}'],
    [doc('{\n   "a": 1\n}'), '/x.json', '{\n   "a": 1\n}'],
    [doc('{\n  "a": 1\n}\n{\n  "b": 2\n}'), '/x.json', '{\n  "a": 1\n}\n{\n  "b": 2\n}\n'],
    [doc('{\n  "a": 1\n}\n{\n  "b": 2\n}'), '/x.jsonl', '{"a":1}\n{"b":2}\n'],
    [{ jsonData: [1, [2]], wasConcatenated: false }, '/x.json', '[\n  1,\n  [\n    2\n  ]\n]'],
    [{ jsonData: [1, 2], wasConcatenated: false, originalIndent: '' }, '/x.ndjson', '1\n2\n'],
  ];
  for (const [d, target, expected] of cases) assert.equal(S.documentText(d, target), expected);
});

test('numbers and strings are written in their shortest and JSON forms', () => {
  const d = doc('[1.0, 1E5, 1e21, 1e-7, 0.000001, -0.5e0, 1.2345678901234568e20, 5e-324, 1.7976931348623157e308, 0.1]');
  assert.equal(S.documentText(d, '/n.json'),
    '[1,100000,1e+21,1e-7,0.000001,-0.5,123456789012345680000,5e-324,1.7976931348623157e+308,0.1]');
  const strings = doc('["q\\"b\\\\s\\/", "\\b\\f\\n\\r\\t", "\\u0001\\u001f\\u007f", "äß€😀", "\\u2028"]');
  assert.equal(S.documentText(strings, '/s.jsonl'),
    '"q\\"b\\\\s/"\n"\\b\\f\\n\\r\\t"\n"\\u0001\\u001f\u007f"\n"äß€😀"\n"\u2028"\n');
});

test('the copy route needs an unchanged document with a file of the same format and its identity', () => {
  const id = '2049:131:12:1700000000.000000000';
  const cases = [
    [{ isModified: false, currentFilePath: '/a/x.json', sourceFileId: id }, '/b/y.json', true],
    [{ isModified: false, currentFilePath: '/a/x.json', sourceFileId: id }, '/b/y.txt', true],
    [{ isModified: false, currentFilePath: '/a/x.ndjson', sourceFileId: id }, '/b/y.JSONL', true],
    [{ isModified: false, currentFilePath: '/a/x.json', sourceFileId: id }, '/b/y.jsonl', false],
    [{ isModified: false, currentFilePath: '/a/x.jsonl', sourceFileId: id }, '/b/y.json', false],
    [{ isModified: true, currentFilePath: '/a/x.json', sourceFileId: id }, '/b/y.json', false],
    [{ isModified: false, currentFilePath: null, sourceFileId: id }, '/b/y.json', false],
    [{ isModified: false, currentFilePath: '', sourceFileId: id }, '/b/y.json', false],
    // Without the identity of the loaded file there is nothing to check a copy against.
    [{ isModified: false, currentFilePath: '/a/x.json', sourceFileId: null }, '/b/y.json', false],
    [{ isModified: false, currentFilePath: '/a/x.json' }, '/b/y.json', false],
  ];
  for (const [d, target, expected] of cases) assert.equal(S.usesCopy(d, target), expected, `${JSON.stringify(d)} → ${target}`);
});

test('the document file is protected under other names only', () => {
  assert.deepEqual(S.protectedSources('/a/link.json', '/a/x.json'), ['/a/x.json']);
  assert.deepEqual(S.protectedSources('/a/x.json', '/a/x.json'), []);
  assert.deepEqual(S.protectedSources('/a/x.json', null), []);
});

test('chunks never split a surrogate pair and cover the text in order', () => {
  const emoji = '😀';
  const cases = [
    // [text, size, expected ranges]
    ['abcdef', 4, [[0, 4], [4, 6]]],
    ['abcd', 4, [[0, 4]]],
    ['', 4, []],
    [`abc${emoji}x`, 4, [[0, 3], [3, 6]]],
    [`abcd${emoji}`, 4, [[0, 4], [4, 6]]],
    [`ab${emoji}x`, 4, [[0, 4], [4, 5]]],
    [`${emoji}${emoji}`, 1, [[0, 1], [1, 2], [2, 3], [3, 4]]],
    ['abc\ud800\ud800x', 4, [[0, 4], [4, 6]]],
    ['abc\udc00\ud800', 4, [[0, 4], [4, 5]]],
  ];
  for (const [text, size, expected] of cases) {
    const ranges = S.chunkRanges(text, size);
    assert.deepEqual(ranges, expected, JSON.stringify(text));
    assert.equal(ranges.map(([a, b]) => text.slice(a, b)).join(''), text);
  }
});

test('an emoji straddling the 10 MiB boundary goes whole into the second chunk', () => {
  assert.equal(S.CHUNK_SIZE, 10485760);
  const text = 'x'.repeat(S.CHUNK_SIZE - 1) + '😀' + 'y'.repeat(10);
  const ranges = S.chunkRanges(text);
  assert.deepEqual(ranges, [[0, S.CHUNK_SIZE - 1], [S.CHUNK_SIZE - 1, text.length]]);
  const exact = 'x'.repeat(S.CHUNK_SIZE - 2) + '😀' + 'y';
  assert.deepEqual(S.chunkRanges(exact), [[0, S.CHUNK_SIZE], [S.CHUNK_SIZE, exact.length]]);
});

test('sizes in whole megabytes and progress in whole percent up to 100', () => {
  const mb = [[0, 0], [524287, 0], [524288, 1], [1048576, 1], [10485760 * 3, 30]];
  for (const [n, expected] of mb) assert.equal(S.megabytes(n), expected, String(n));
  const pct = [[1, 3, 33], [2, 3, 67], [3, 3, 100], [4, 3, 100], [0, 0, 100]];
  for (const [end, total, expected] of pct) assert.equal(S.percent(end, total), expected, `${end}/${total}`);
});

test('a save onto the document\'s own file expects the identity it was loaded with', () => {
  const doc = { currentFilePath: '/a/x.json', sourceFileId: '1:2:3:4.5' };
  const cases = [
    [doc, '/a/x.json', '1:2:3:4.5'],
    [doc, '/a/y.json', null],
    [{ ...doc, sourceFileId: null }, '/a/x.json', null],
    [{ ...doc, sourceFileId: '' }, '/a/x.json', null],
    [{ currentFilePath: null, sourceFileId: null }, '/a/x.json', null],
  ];
  for (const [d, target, expected] of cases) assert.strictEqual(S.expectedTargetId(d, target), expected, target);
});
