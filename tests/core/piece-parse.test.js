// The piecewise parse equals the whole one: a table of documents, each cut at every boundary
// the host may choose and at a few coarser ones, with the inexact-number counts as the host
// gives them (0 exactly where a piece holds none) and as an overcount.

import test from 'node:test';
import assert from 'node:assert/strict';

import J from '../../ui/core/json-core.js';
import SliceScheduler from '../../ui/core/slice-scheduler.js';
import PieceParse from '../../ui/core/piece-parse.js';

const encoder = new TextEncoder();

// The cut plan of `bytes`, as the host makes it but with a cut at every `every`-th boundary:
// one document: the separators of the container with the most members; a stream: top-level
// value starts behind white space or a bracket; JSON Lines: behind line feeds.
function planOf(bytes, layout, every = 1) {
  const n = bytes.length;
  const begins = [];
  const ends = [];
  const firstLines = [];
  let kind = '';
  let open = 0;
  let close = 0;
  const start = bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf ? 3 : 0;
  if (layout === 'lines') {
    begins.push(0);
    firstLines.push(1);
    let line = 1;
    let seen = 0;
    for (let i = 0; i < n; i++) {
      if (bytes[i] !== 0x0a) continue;
      line++;
      if (i + 1 < n && ++seen % every === 0) {
        ends.push(i + 1);
        begins.push(i + 1);
        firstLines.push(line);
      }
    }
    ends.push(n);
  } else {
    const stack = [];
    const members = new Map(); // open offset -> { kind, close, commas }
    let values = 0;
    let seen = 0;
    const cuts = [];
    for (let i = start; i < n; i++) {
      const c = bytes[i];
      if (stack.length === 0 && c > 0x20 && c < 0x80 && c !== 0x2c && c !== 0x5d && c !== 0x7d) {
        values++;
        const b = bytes[i - 1];
        if (i > start && (b === 0x20 || b === 0x0a || b === 0x0d || b === 0x09 || b === 0x5d || b === 0x7d) &&
          ++seen % every === 0) cuts.push(i);
      }
      if (c === 0x22) {
        for (i++; bytes[i] !== 0x22; i++) if (bytes[i] === 0x5c) i++;
        continue;
      }
      if (c === 0x5b || c === 0x7b) {
        stack.push(i);
        members.set(i, { kind: c === 0x5b ? 'array' : 'object', close: -1, commas: [] });
      } else if (c === 0x5d || c === 0x7d) {
        members.get(stack.pop()).close = i;
      } else if (c === 0x2c && stack.length > 0) {
        members.get(stack[stack.length - 1]).commas.push(i);
      }
      if (stack.length === 0 && (c === 0x74 || c === 0x66 || c === 0x6e)) while (bytes[i + 1] >= 0x61 && bytes[i + 1] <= 0x7a) i++;
      if (stack.length === 0 && (c === 0x2d || (c >= 0x30 && c <= 0x39))) while (/[0-9.eE+-]/.test(String.fromCharCode(bytes[i + 1]))) i++;
    }
    if (values > 1) {
      layout = 'stream';
      let from = 0;
      for (const cut of cuts) { begins.push(from); ends.push(cut); from = cut; }
      begins.push(from);
      ends.push(n);
    } else {
      layout = 'single';
      let best = null;
      for (const [at, m] of members) if (!best || m.commas.length > best.m.commas.length) best = { at, m };
      kind = best.m.kind;
      open = best.at;
      close = best.m.close;
      let from = open + 1;
      best.m.commas.forEach((comma, k) => {
        if ((k + 1) % every !== 0) return;
        begins.push(from);
        ends.push(comma);
        from = comma + 1;
      });
      begins.push(from);
      ends.push(close);
    }
  }
  return { layout, kind, open, close, begins, ends, first_lines: firstLines };
}

function sourceOf(bytes) {
  return {
    size: bytes.length,
    ensure: () => null,
    text: (b, e) => new TextDecoder('utf-8', { fatal: true, ignoreBOM: b > 0 }).decode(bytes.subarray(b, e)),
    positionOf: (offset) => PieceParse.advance({ line: 0, column: 0 }, new TextDecoder().decode(bytes.subarray(0, offset))),
  };
}

// The parse in pieces, with the host's counts (`counts` 'exact') or one everywhere ('over');
// `bound`: the code units one parse sees at most (bigger pieces are cut again inside).
function parseInPieces(text, name, every, counts, bound = undefined) {
  const bytes = encoder.encode(text);
  const plan = planOf(bytes, name.endsWith('.jsonl') ? 'lines' : 'single', every);
  const source = sourceOf(bytes);
  const count = (b, e) => (counts === 'over' ? 1 : J.inexactNumbers(source.text(b, e), false).length);
  plan.inexact = plan.begins.map((b, k) => count(b, plan.ends[k]));
  plan.outside_inexact = 1;
  return SliceScheduler.runSync(() => PieceParse.parsePieces(plan, source, text, { bound }));
}

function wholeParse(text, name) {
  if (!name.endsWith('.jsonl')) return J.parseDocument(text);
  const lines = J.parseLines(text);
  return { data: lines.values, wasConcatenated: false, indent: '', crlf: text.includes('\r\n'), exactNumbers: lines.exactNumbers };
}

// Raw values compare by their text.
const plain = (v) => JSON.stringify(v);

const records = JSON.stringify(Array.from({ length: 12 }, (_, i) => ({ id: i, name: `n${i}`, tags: ['a', 'b,c'], nested: { x: [i, { y: null }] } })), null, 2);

const DOCUMENTS = [
  ['root array of numbers', '[1, 2.5, -3e7, 0, 4, 5]', 'a.json'],
  ['root array of records, pretty', records, 'a.json'],
  ['root array, CR LF and tabs', '[\r\n\t{"a": 1},\r\n\t{"b": [2, 3]},\r\n\t"x"\r\n]\r\n', 'a.json'],
  ['root object with many members', '{"b": 1, "a": [1, 2], "2": "two", "1": "one", "__proto__": {"p": 1}, "b": 3}', 'a.json'],
  ['wrapper object with a big array', '{"meta": {"n": 3}, "items": [{"a": 1}, {"a": 2}, {"a": 3}, {"a": 4}], "after": true}', 'a.json'],
  ['big array deep inside', '[{"page": {"rows": [[1], [2], [3], [4], [5]], "n": 1}}]', 'a.json'],
  ['exact numbers inside pieces', '[12345678901234567890, 1.5, -0, 1e400, 0.1, 9007199254740993, 7]', 'a.json'],
  ['exact numbers outside the array', '{"id": 123456789012345678901, "rows": [1, 2, 3, 4, 123456789012345678902], "z": -0}', 'a.json'],
  ['strings with brackets, commas and escapes', '["a,b", "[\\"]", "}{", "\\\\", "é ü 中 😀", "\\u0041"]', 'a.json'],
  ['byte-order mark and broad space', '\ufeff\u00a0 [1, 2, 3]\u3000 ', 'a.json'],
  ['concatenated documents', '{"a": 1}\n{"b": 2}\n[3, 4]\n"five"\n6\n', 'a.json'],
  ['concatenated, touching containers', '{"a": 1}{"b": 2}[3][4]', 'a.json'],
  ['concatenated with exact numbers', '[123456789012345678] {"x": -0} 1e400\n7', 'a.json'],
  ['JSON Lines', '{"a": 1}\n\n  [2, 3]  \r\n"x"\n12345678901234567890\n', 'a.jsonl'],
  ['JSON Lines without a final line feed', '1\n2\n3', 'b.jsonl'],
];

test('a document parsed in pieces equals the whole parse, at every boundary', () => {
  for (const [name, text, file] of DOCUMENTS) {
    const whole = wholeParse(text, file);
    for (const every of [1, 2, 3, 1000]) {
      for (const counts of ['exact', 'over']) {
        const pieces = parseInPieces(text, file, every, counts);
        const label = `${name}, every ${every}, counts ${counts}`;
        assert.equal(plain(pieces.data), plain(whole.data), label);
        assert.deepEqual(Object.keys(pieces.data ?? {}), Object.keys(whole.data ?? {}), label);
        for (const key of ['wasConcatenated', 'indent', 'crlf', 'exactNumbers']) assert.equal(pieces[key], whole[key], `${label}: ${key}`);
      }
    }
  }
});

// Members, values and lines big enough to be cut again inside their pieces, nested deeply.
const nested = JSON.stringify({ rows: Array.from({ length: 6 }, (_, i) => ({ id: i, deep: [[i, [i + 1, { z: 'x,]}' }]], {}, []], s: '"\\' })) });
const SUB_CUT_DOCUMENTS = [
  ['one member of many, deep', `[${nested}]`, 'a.json'],
  ['a wrapper with big members', `{"meta": ${nested}, "items": [${nested}, ${nested}], "after": [  ]}`, 'a.json'],
  ['exact numbers across sub-cuts', '[{"a": [12345678901234567890, 1.5, {"b": [1e400, -0, 9007199254740993]}]}, [0.1, 123456789012345678901]]', 'a.json'],
  ['object members named "__proto__" and numbers', '[{"__proto__": {"p": [1, 2, 3]}, "2": [1], "1": {"x": [4, 5]}, "b": 1, "b": [6, 7]}]', 'a.json'],
  ['empty containers with white space', '[[ ], { }, [\n\t], {"a": [ ] }]', 'a.json'],
  ['JSON Lines with big lines', `${nested}\n\n[1, 2, 12345678901234567890]\r\n${nested}\n"x"\n`, 'a.jsonl'],
  ['concatenated big documents', `${nested}\n${nested}[1, [2, 3]]  {"x": 12345678901234567890} 7 "s"\n${nested}`, 'a.json'],
];

// The longest text one JSON.parse call saw while `fn` ran.
function longestParse(fn) {
  const parse = JSON.parse;
  let longest = 0;
  JSON.parse = function measured(text, ...rest) {
    longest = Math.max(longest, String(text).length);
    return parse.call(this, text, ...rest);
  };
  try {
    return { result: fn(), longest };
  } finally {
    JSON.parse = parse;
  }
}

const AROUND = new Set(['a wrapper with big members', 'wrapper object with a big array', 'big array deep inside',
  'exact numbers outside the array']);

test('a piece bigger than the bound is cut again inside and parses the same, with exact numbers', () => {
  for (const [name, text, file] of [...SUB_CUT_DOCUMENTS, ...DOCUMENTS]) {
    const whole = wholeParse(text, file);
    for (const bound of [0, 1, 8, 40, 200]) {
      for (const every of [1, 1000]) {
        const { result: pieces, longest } = longestParse(() => parseInPieces(text, file, every, 'exact', bound));
        const label = `${name}, bound ${bound}, every ${every}`;
        // Runs of members within the bound, in their brackets (numbers a double cannot hold
        // are parsed as longer marked text); no member of these documents that cannot be cut
        // (a scalar) is longer than 40. The text around a cut container is parsed whole.
        const limit = whole.exactNumbers ? 2 * (bound + 2) : bound + 2;
        if (!AROUND.has(name) && bound >= 40) assert.ok(longest <= limit, `${label}: a parse of ${longest}`);
        assert.equal(plain(pieces.data), plain(whole.data), label);
        assert.deepEqual(Object.keys(pieces.data ?? {}), Object.keys(whole.data ?? {}), label);
        for (const key of ['wasConcatenated', 'indent', 'crlf', 'exactNumbers']) assert.equal(pieces[key], whole[key], `${label}: ${key}`);
      }
    }
  }
});

test('a fault inside a piece cut again is named at the place the whole parse names', () => {
  const faults = [
    '[{"a": [1, 2, 3], "b": [4, 5,, 6]}]',
    '[{"a": [1, 2, 3], "b": [4, 5, ]}]',
    '[[1, 2], [3,\n 4 x], [5]]',
    '[{"a": [1, 2,\n 3], "b" [4]}]',
    '[{"a": [1, 2, 3], \n "b": tru}]',
    '[[1, 2, [3}, 4], [5, 6]]',
    '[[ , 1, 2, 3, 4]]',
    '[{"a": "x\ty", "b": [1, 2, 3]}]',
    '[{"a": [1, 2, 3], "b":   }]',
    '[1, 2,\u00a0, 3]',
    '[{"a": [1, 2, 3], "b"   }]',
    '[{"a": [1, 2, 3], "b": [1, 2] 3}]',
    '{"a": [1, 2, 3]}\n{"b": [4,\n 5, 6 7]}',
  ];
  for (const text of faults) {
    let expected;
    try {
      J.parseDocument(text);
      assert.fail(`${text} parses`);
    } catch (e) {
      expected = J.locateSyntaxError(text, e);
    }
    for (const bound of [0, 4, 12]) {
      assert.throws(() => parseInPieces(text, 'a.json', 1, 'exact', bound), (e) => {
        if (e.wholeText) return true; // the text around the container does not fit: the whole is parsed
        assert.deepEqual([e.line, e.column], [expected.line, expected.column], `${text}, bound ${bound}: ${e.message}`);
        return true;
      });
    }
  }
  assert.throws(() => parseInPieces('1\n[1, 2, 3]\n[4, 5, x]\n', 'a.jsonl', 1, 'exact', 2), /^Error: Ungültige JSON-Zeile 3: /);
});

test('a member named "__proto__" stays an ordinary member', () => {
  const { data } = parseInPieces('{"__proto__": {"p": 1}, "a": 2, "b": 3}', 'a.json', 1, 'exact');
  assert.equal(Object.getPrototypeOf(data), Object.prototype);
  assert.deepEqual(Object.keys(data), ['__proto__', 'a', 'b']);
});

test('a fault in a late piece is refused with its line and column in the file', () => {
  const cases = [
    ['[1,\n2,\n3,\n4 x]', 'a.json', 4, 3],
    ['[1,\n2,,\n3]', 'a.json', 2, 3],
    ['[1,\n2,\n]', 'a.json', 3, 1],
    ['{"a": 1,\n "b": 2,\n "c" 3}', 'a.json', 3, 6],
    ['{"a": 1}\n{"b": 2}\n{"c": }\n', 'a.json', 3, 7],
  ];
  for (const [text, file, line, column] of cases) {
    assert.throws(() => J.parseDocument(text), text);
    assert.throws(() => parseInPieces(text, file, 1, 'exact'), (e) => {
      assert.equal(e.line, line, `${text}: ${e.message}`);
      assert.equal(e.column, column, `${text}: ${e.message}`);
      // the place in both languages, as the whole parse gives it
      assert.ok(e.text.de.endsWith(`(Zeile ${line}, Spalte ${column})`), e.text.de);
      assert.ok(e.text.en.endsWith(`(line ${line}, column ${column})`), e.text.en);
      return true;
    });
  }
  assert.throws(() => parseInPieces('1\n2\n{"x": tru}\n', 'a.jsonl', 1, 'exact'), /^Error: Ungültige JSON-Zeile 3: /);
  assert.throws(() => parseInPieces('\n\n \n', 'a.jsonl', 1, 'exact'), /Die JSONL-Datei enthält keine Datensätze/);
});

test('text around the container that does not fit asks for the whole parse', () => {
  const text = `{"a": "${PieceParse.MARK_VALUE.replace('\u0000', '\\u0000')}", "rows": [1, 2, 3]}`;
  assert.throws(() => parseInPieces(text, 'a.json', 1, 'exact'), (e) => e.wholeText === true);
  assert.throws(() => parseInPieces('{"a": [1, 2, 3] x', 'a.json', 1, 'exact'), (e) => e.wholeText === true);
});

test('in slices, the parse waits for the source and reports its progress', async () => {
  const text = records;
  const bytes = encoder.encode(text);
  const plan = planOf(bytes, 'single');
  plan.inexact = plan.begins.map(() => 0);
  plan.outside_inexact = 0;
  let ready = 0;
  const source = {
    ...sourceOf(bytes),
    ensure: (end) => (end <= ready ? null : new Promise((r) => setTimeout(() => { ready += 200; r(); }, 1))),
  };
  const progress = [];
  const scheduler = SliceScheduler.createScheduler({ sliceMs: 0 });
  const job = scheduler.run(() => PieceParse.parsePieces(plan, source, text), { onProgress: (p) => progress.push(p) });
  const result = await job.promise;
  assert.equal(plain(result.data), plain(J.parseDocument(text).data));
  assert.ok(progress.length > 1 && progress[progress.length - 1] === 1, String(progress));
});
