// ExportCore: CSV rows and text (read back with an RFC 4180 reader), JSON Lines, the
// search-result records, names, and the staged chunks around a surrogate pair.
import test from 'node:test';
import assert from 'node:assert/strict';

import fs from 'node:fs';

import E from '../../ui/core/export-core.js';
import J from '../../ui/core/json-core.js';
import RowModel from '../../ui/core/row-model.js';
import SliceScheduler from '../../ui/core/slice-scheduler.js';

// RFC 4180: fields split by commas, records by LF or CR LF; a quoted field may hold commas,
// line breaks and doubled quotes. Strict: a stray quote fails.
function readCsv(text) {
  const records = [];
  let record = [];
  let i = 0;
  for (;;) {
    let field = '';
    if (text[i] === '"') {
      for (i++; ; i++) {
        if (i >= text.length) throw new Error('unterminated quoted field');
        if (text[i] === '"') {
          if (text[i + 1] === '"') { field += '"'; i++; } else { i++; break; }
        } else {
          field += text[i];
        }
      }
    } else {
      while (i < text.length && text[i] !== ',' && text[i] !== '\n' && text[i] !== '\r') {
        if (text[i] === '"') throw new Error('quote inside an unquoted field');
        field += text[i++];
      }
    }
    record.push(field);
    if (i >= text.length) { records.push(record); return records; }
    if (text[i] === ',') { i++; continue; }
    if (text[i] === '\r' && text[i + 1] === '\n') i++;
    if (text[i] !== '\n') throw new Error(`unexpected ${JSON.stringify(text[i])} at ${i}`);
    i++;
    records.push(record);
    record = [];
  }
}

const rowsOf = (data) => E.flattenForCSV(data).map((r) => [r.path, r.value, r.type]);

test('CSV rows: paths without root, scalars as text, empty containers give nothing', () => {
  const cases = [
    [{ a: { b: [1, null] }, c: {} }, [['a.b[0]', '1', 'number'], ['a.b[1]', 'null', 'null']]],
    [['x', true], [['[0]', 'x', 'string'], ['[1]', 'true', 'boolean']]],
    [5, [['', '5', 'number']]],
    [null, [['', 'null', 'null']]],
    ['', [['', '', 'string']]],
    [[], []],
    [{}, []],
    [[[], {}, [[]]], []],
    [{ 'a.b': 1, a: { b: 2 } }, [['a.b', '1', 'number'], ['a.b', '2', 'number']]],
    [{ 'x y': [{ '': false }] }, [['x y[0].', 'false', 'boolean']]],
    [{ n: [1.5e-7, 1e21, -0.5] }, [['n[0]', '1.5e-7', 'number'], ['n[1]', '1e+21', 'number'], ['n[2]', '-0.5', 'number']]],
    // Stored member order: index-like keys first.
    [J.parseValue('{"b":1,"2":2,"a":3,"1":4}'), [['1', '4', 'number'], ['2', '2', 'number'], ['b', '1', 'number'], ['a', '3', 'number']]],
  ];
  for (const [data, expected] of cases) assert.deepEqual(rowsOf(data), expected, JSON.stringify(data));
});

test('CSV text: header, quoted fields, quotes doubled, line breaks kept inside their field', () => {
  const data = { 'say "hi", ok': 'line 1\nline 2\r\n"end"', plain: 7, list: [] };
  const { text, rows } = E.csvExport(data);
  assert.equal(rows, 2);
  assert.equal(text,
    'Path,Value,Type\n"say ""hi"", ok","line 1\nline 2\r\n""end""","string"\n"plain","7","number"');
  assert.deepEqual(readCsv(text), [
    ['Path', 'Value', 'Type'],
    ['say "hi", ok', 'line 1\nline 2\r\n"end"', 'string'],
    ['plain', '7', 'number'],
  ]);
  // No final line end, no byte-order mark; an empty document is the header alone.
  assert.deepEqual(E.csvExport({}), { text: 'Path,Value,Type', rows: 0 });
  assert.deepEqual(E.csvExport('x'), { text: 'Path,Value,Type\n"","x","string"', rows: 1 });
});

test('CSV reads back to the rows for keys and values full of separators', () => {
  const keys = ['a,b', 'q"', '"', 'line\nbreak', 'cr\rlf', ' ', 'é€😀'];
  const data = {};
  for (const k of keys) data[k] = k + ',' + k;
  const back = readCsv(E.csvExport(data).text).slice(1);
  assert.deepEqual(back, keys.map((k) => [k, k + ',' + k, 'string']));
});

test('exact numbers are written as their tokens in CSV, JSON and JSON Lines', { skip: !JSON.rawJSON && 'needs --harmony-json-parse-with-source' }, () => {
  const big = JSON.rawJSON('12345678901234567890');
  const data = [{ id: big, v: JSON.rawJSON('0.20000000000000001') }, big];
  assert.deepEqual(rowsOf(data), [
    ['[0].id', '12345678901234567890', 'number'],
    ['[0].v', '0.20000000000000001', 'number'],
    ['[1]', '12345678901234567890', 'number'],
  ]);
  assert.equal(E.jsonText(data),
    '[\n  {\n    "id": 12345678901234567890,\n    "v": 0.20000000000000001\n  },\n  12345678901234567890\n]');
  assert.equal(E.jsonlText(data), '{"id":12345678901234567890,"v":0.20000000000000001}\n12345678901234567890\n');
});

test('JSON and JSON Lines texts', () => {
  const cases = [
    [[{ a: 1 }, [2], 'x'], '[\n  {\n    "a": 1\n  },\n  [\n    2\n  ],\n  "x"\n]', '{"a":1}\n[2]\n"x"\n'],
    [{ a: [] }, '{\n  "a": []\n}', '{"a":[]}\n'],
    [[], '[]', '\n'],
    [null, 'null', 'null\n'],
  ];
  for (const [data, json, jsonl] of cases) {
    assert.equal(E.jsonText(data), json);
    assert.equal(E.jsonlText(data), jsonl);
  }
  assert.throws(() => E.jsonlText(undefined), { message: 'Keine Daten zum Exportieren' });
});

test('search-result records: row numbers, sorted by row with missing rows first, duplicates kept', () => {
  const data = { a: [10, 20], b: { c: null } };
  const rows = { 'root.a[1]': 4, 'root.b.c': 1, 'root.a[0]': 3 };
  const records = E.searchResultRecords(['root.a[1]', 'root.b', 'root.b.c', 'root.a[1]', 'root.a[0]'], data,
    (p) => (p in rows ? rows[p] : -1));
  assert.deepEqual(records, [
    { zeile: null, pfad: 'root.b', wert: { c: null } },
    { zeile: 2, pfad: 'root.b.c', wert: null },
    { zeile: 4, pfad: 'root.a[0]', wert: 10 },
    { zeile: 5, pfad: 'root.a[1]', wert: 20 },
    { zeile: 5, pfad: 'root.a[1]', wert: 20 },
  ]);
});

test('file names and menu texts of a selected node', () => {
  const cases = [
    ['csv', 'full', null, 'export.csv'],
    ['json', 'full', null, 'export.json'],
    ['jsonl', 'full', null, 'export.jsonl'],
    ['csv', 'selected', 'root.items[3]', '3_export.csv'],
    ['csv', 'selected', 'root["items[x]"]', 'items_export.csv'],
    ['csv', 'selected', 'root["a[1]b[2]c"]', 'ac_export.csv'],
    ['jsonl', 'selected', 'root.users', 'users_export.jsonl'],
    ['json', 'selected', 'root.users', 'selected_export.json'],
  ];
  for (const [format, mode, p, expected] of cases) assert.equal(E.exportFileName(format, mode, p), expected);
  assert.deepEqual(E.selectedItemTexts('root.users[0].name'), {
    csv: '"name" als CSV exportieren', json: '"name" als JSON exportieren', jsonl: '"name" als JSONL exportieren',
  });
  for (const p of ['root', null, 'not a path']) assert.equal(E.selectedItemTexts(p), null);
});

test('staged chunks: 1,048,576 units, a pair across the boundary moves whole into the next chunk', () => {
  const size = E.CHUNK_SIZE;
  assert.equal(size, 1048576);
  const emoji = '😀'; // U+1F600, two units
  // Pairs at units size-1..size and 2*size-2..2*size-1: both straddle a boundary.
  const text = 'a'.repeat(size - 1) + emoji + 'b'.repeat(size - 3) + emoji + 'c';
  const ranges = E.chunkRanges(text);
  assert.deepEqual(ranges, [[0, size - 1], [size - 1, 2 * size - 2], [2 * size - 2, 2 * size + 1]]);
  const chunks = ranges.map(([s, e]) => text.slice(s, e));
  for (const c of chunks) assert.ok(c.isWellFormed(), 'no chunk holds half a pair');
  assert.equal(chunks.join(''), text);
  assert.equal(Buffer.concat(chunks.map((c) => Buffer.from(c, 'utf8'))).toString('utf8'), text);
  // A text of exactly one chunk, and the empty text.
  assert.deepEqual(E.chunkRanges('x'.repeat(size)), [[0, size]]);
  assert.deepEqual(E.chunkRanges(''), []);
});

test('CSV in chunks: the chunks a staged write of csvExport would send, pairs kept whole', () => {
  const chunksOf = (data, size) => {
    const chunks = [];
    const rows = SliceScheduler.runSync(() => E.csvChunks(data, (c) => chunks.push(c), size));
    return { chunks, rows };
  };
  // Keys and values with pairs, quotes and line breaks, so cuts fall everywhere in a line.
  const data = { 'k😀"': ['😀😀', 'a\n"b"', 1, null, { x: '😀' }], tail: [true, 2.5] };
  const whole = E.csvExport(data);
  for (let size = 2; size <= whole.text.length + 1; size++) {
    const { chunks, rows } = chunksOf(data, size);
    assert.deepEqual(chunks, chunkTexts(whole.text, size), `size ${size}`);
    assert.equal(rows, whole.rows);
  }
  // The real size: a document of several chunks, one pair across the first cut.
  const big = ['a'.repeat(E.CHUNK_SIZE - 30) + '😀', ...Array.from({ length: 40000 }, (_, i) => ({ i, s: 'x"y' }))];
  const text = E.csvExport(big).text;
  const { chunks } = chunksOf(big, E.CHUNK_SIZE);
  assert.ok(chunks.length >= 2);
  assert.deepEqual(chunks, E.chunkRanges(text).map(([s, e]) => text.slice(s, e)));
  for (const c of chunks) assert.ok(c.isWellFormed());
  // A root scalar: the header and its one row in one chunk.
  assert.deepEqual(chunksOf('x', E.CHUNK_SIZE), { chunks: ['Path,Value,Type\n"","x","string"'], rows: 1 });
});

test('CSV in chunks as a slice job: it pauses, and its result is the one at once', async () => {
  const data = Array.from({ length: 30000 }, (_, i) => ({ i, s: 'v' + i }));
  const chunks = [];
  let yields = 0;
  const job = SliceScheduler.createScheduler({ sliceMs: 0 }).run(() => E.csvChunks(data, (c) => chunks.push(c)), {
    onProgress: (share) => { assert.ok(share >= 0 && share <= 1); yields++; },
  });
  assert.equal(await job.promise, 60000);
  assert.ok(yields > 1, 'the walk yielded between slices');
  assert.equal(chunks.join(''), E.csvExport(data).text);
});

// The host writes the CSV lines from the JSON text the page sends; its test reads the same
// cases and expects exactly these texts. A case changed or added there must carry this core's
// output, so it is checked here.
const HOST_CASES = JSON.parse(fs.readFileSync(new URL('../host/fixtures/csv-export-cases.json', import.meta.url), 'utf8'));

test('the host\'s CSV cases: the JSON text the page sends and this core\'s CSV text', { skip: !JSON.rawJSON && 'needs --harmony-json-parse-with-source' }, () => {
  assert.ok(HOST_CASES.length > 0);
  for (const c of HOST_CASES) {
    const value = J.parseValue(c.json);
    assert.equal(JSON.stringify(value), c.json, c.name);
    assert.equal(E.csvExport(value).text, c.csv, c.name);
  }
});

// Offsets between two tokens of a compact JSON text: before and after every bracket, brace,
// comma and colon outside strings.
function tokenBoundaries(text) {
  const at = new Set([0, text.length]);
  let inString = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (inString) {
      if (c === '\\') i++;
      else if (c === '"') inString = false;
    } else if (c === '"') {
      inString = true;
    } else if ('[]{},:'.includes(c)) {
      at.add(i);
      at.add(i + 1);
    }
  }
  return at;
}

test('JSON text for the host: JSON.stringify\'s text in UTF-8 chunks, each cut between tokens', { skip: !JSON.rawJSON && 'needs --harmony-json-parse-with-source' }, () => {
  const decoder = new TextDecoder('utf-8', { fatal: true });
  const records = Array.from({ length: 3000 }, (_, i) => ({ id: i, s: i % 7 ? 'ü😀"\n' : '', tags: i % 3 ? [] : ['a', { b: null }], o: {} }));
  const wide = {};
  for (let i = 0; i < 5000; i++) J.define(wide, i % 1000 === 0 ? '__proto__' + i : 'k' + i, { v: i, w: [i, 'x'] });
  J.define(wide, '__proto__', { p: 1 });
  const deep = [];
  let inner = deep;
  for (let i = 0; i < 10000; i++) {
    const next = [];
    inner.push(next);
    inner = next;
  }
  inner.push('bottom'); // deeper than JSON.stringify itself could take in one call
  const cases = [
    ...HOST_CASES.map((c) => [c.name, J.parseValue(c.json)]),
    ['records', records],
    ['records wrapped in members', { data: { rows: records }, n: 1 }],
    ['a wide object with __proto__ members', wide],
    ['exact numbers in many records', J.parseValue('[' + Array(6000).fill('{"a":12345678901234567890,"b":[0.20000000000000001]}').join(',') + ']')],
    ['a large string among small values', ['x'.repeat(70000) + '😀', 1, { a: 'é'.repeat(5000) }]],
  ];
  for (const [name, data] of [...cases, ['deep nesting', deep]]) {
    // Measured (as a document in the tree) and counted (no row sizes) cut alike well.
    for (const measured of [false, true]) {
      if (measured) RowModel.computeSubtreeSizes(data);
      for (const size of [64, 4096, E.JSON_CHUNK_BYTES]) {
        const chunks = [];
        SliceScheduler.runSync(() => E.jsonChunks(data, (bytes) => chunks.push(decoder.decode(bytes)), size));
        const text = chunks.join('');
        if (name === 'deep nesting') {
          assert.ok(text.startsWith('['.repeat(10001)) && text.endsWith('"bottom"' + ']'.repeat(10001)), name);
        } else {
          assert.equal(text, JSON.stringify(data), `${name}, size ${size}`);
        }
        const boundaries = tokenBoundaries(text);
        let at = 0;
        for (const c of chunks.slice(0, -1)) {
          at += c.length;
          assert.ok(boundaries.has(at), `${name}: a chunk ends inside a token at ${at}`);
        }
      }
    }
  }
});

test('JSON text for the host as a slice job: it pauses, and its chunks are the ones at once', async () => {
  const data = Array.from({ length: 30000 }, (_, i) => ({ i, s: 'v' + i }));
  const whole = [];
  SliceScheduler.runSync(() => E.jsonChunks(data, (c) => whole.push(c.slice()), 4096));
  const chunks = [];
  let yields = 0;
  const job = SliceScheduler.createScheduler({ sliceMs: 0 }).run(() => E.jsonChunks(data, (c) => chunks.push(c.slice()), 4096), {
    onProgress: (share) => { assert.ok(share >= 0 && share <= 1); yields++; },
  });
  await job.promise;
  assert.ok(yields > 1, 'the walk yielded between slices');
  assert.deepEqual(chunks, whole);
});

test('JSON text for the host waits while its consumer answers a promise, and the chunks stay the same', async () => {
  const data = Array.from({ length: 30000 }, (_, i) => ({ i, s: 'v' + i }));
  const whole = [];
  SliceScheduler.runSync(() => E.jsonChunks(data, (c) => whole.push(c.slice()), 4096));
  const chunks = [];
  let release = null;
  const job = SliceScheduler.createScheduler({ sliceMs: 1000 }).run(() => E.jsonChunks(data, (c) => {
    chunks.push(c.slice());
    return new Promise((resolve) => { release = resolve; }); // full after every chunk
  }, 4096));
  let done = false;
  job.promise.then(() => { done = true; });
  let waits = 0;
  while (!done) {
    await new Promise((resolve) => setImmediate(resolve));
    assert.ok(chunks.length <= waits + 1, 'no chunk is made while the consumer is full');
    if (release) {
      const r = release;
      release = null;
      waits++;
      r();
    }
  }
  assert.ok(waits > 10);
  assert.deepEqual(chunks, whole);
});

function chunkTexts(text, size) {
  const out = [];
  for (let start = 0; start < text.length;) {
    let end = Math.min(start + size, text.length);
    const before = text.charCodeAt(end - 1);
    if (end < text.length && end - start > 1 && before >= 0xd800 && before <= 0xdbff) end--;
    out.push(text.slice(start, end));
    start = end;
  }
  return out;
}
