// Search and replace rules: matching as a table, the replacement patterns, replace-all plans
// applied through the edit core, and the sliced walk against a plain recursive listing on
// seeded random documents.

import test from 'node:test';
import assert from 'node:assert/strict';
import JsonCore from '../../ui/core/json-core.js';
import EditCore from '../../ui/core/edit-core.js';
import SearchCore from '../../ui/core/search-core.js';
import { mulberry32, randomValue } from './helpers/random.js';

assert.equal(typeof JSON.rawJSON, 'function', 'run node --test with --harmony-json-parse-with-source');

const exact = (token) => JSON.rawJSON(token);

test('matching: keys and values, in stored member order, key before value', () => {
  const K = { keysOnly: true };
  const V = { valuesOnly: true };
  const R = { regex: true };
  const cases = [
    // [what, document, query, options, expected paths]
    ['plain', { a: 'Hello World', b: 'nope' }, 'lo wo', {}, ['root.a']],
    ['case', { Alpha: 'x', b: 'ALPHABET' }, 'aLpHa', {}, ['root.Alpha', 'root.b']],
    ['regex', { a: 'Hello World', b: 'word' }, 'w.r(l|d)', R, ['root.a', 'root.b']],
    ['regex case-insensitive', { a: 'Hello' }, '^hello$', R, ['root.a']],
    ['invalid regex matches nothing', { '[': '[x]' }, '[', R, []],
    ['the same text plain', { '[': '[x]' }, '[', {}, ['root["["]', 'root["["]']],
    ['keys only', { name: 'name', n: 'name' }, 'name', K, ['root.name']],
    ['values only', { name: 'name', n: 'x' }, 'name', V, ['root.name']],
    ['key and value both match', { name: 'name' }, 'name', {}, ['root.name', 'root.name']],
    ['1 finds 10 and 0.1, not true', [10, 0.1, true, 2, '1'], '1', {}, ['root[0]', 'root[1]', 'root[4]']],
    ['numbers by their JSON text', { n: 1e21, m: 1000 }, '1e+21', {}, ['root.n']],
    ['1e21 is no run of zeros', { n: 1e21 }, '000', {}, []],
    ['regex over a number text', [1e21, -0.5], '^-?0?\\.5$|e\\+', R, ['root[0]', 'root[1]']],
    ['exact number by its token', [exact('12345678901234567890')], '678901234567890', {}, ['root[0]']],
    ['exact number not by its rounded double', [exact('12345678901234567890')], '567000', {}, []],
    ['exact number, regex', [exact('-12345678901234567890')], '^-1\\d{19}$', R, ['root[0]']],
    ['null never', [null, 'null', { null: null }], 'null', {}, ['root[1]', 'root[2].null']],
    ['booleans by true and false', [true, false, 'TRUE'], 'true', {}, ['root[0]', 'root[2]']],
    ['numbers and booleans only as values', { 10: true, t: 10 }, '1', K, ['root["10"]']],
    ['array indices are never tested', ['a', 'b', 'c'], '1', {}, []],
    ['stored member order, not sorted', { b: 'x', a: 'x', 2: 'x', 1: 'x' }, 'x', V,
      ['root["1"]', 'root["2"]', 'root.b', 'root.a']],
    ['parents before children', { ab: { ab: ['ab'] } }, 'ab', {}, ['root.ab', 'root.ab.ab', 'root.ab.ab[0]']],
    ['path segments by the path rules', { 'a b': { 'x"y': 'v', 'line\nfeed': 'v' } }, 'v', V,
      ['root["a b"]["x\\"y"]', 'root["a b"]["line\\nfeed"]']],
    ['a scalar document', 'abc', 'B', {}, ['root']],
    ['__proto__ is a member like any', JSON.parse('{"__proto__":"zz"}'), 'z', {}, ['root.__proto__']],
  ];
  for (const [what, doc, query, options, expected] of cases) {
    assert.deepEqual(SearchCore.searchInObject(doc, 'root', query, options), expected, what);
    assert.deepEqual(SearchCore.search(doc, query, options).matches.paths(), expected, what + ' (search)');
    assert.deepEqual(markedPaths(doc, SearchCore.search(doc, query, options).matches), new Set(expected), what + ' (marks)');
  }
});

test('search: trimmed field, empty field, invalid expression, the match set', () => {
  const doc = { name: 'name', other: 'x' };
  const r = SearchCore.search(doc, '  name  ', {});
  assert.deepEqual(r.matches.paths(), ['root.name', 'root.name']);
  assert.equal(r.currentMatchIndex, 0);
  assert.deepEqual(markedPaths(doc, r.matches), new Set(['root.name']));
  assert.ok(r.matches.isAt(1, doc, 'name') && !r.matches.isAt(0, doc, 'other') && !r.matches.isAt(2, doc, 'name'));

  for (const field of ['', '   ', '\t\n']) {
    const empty = SearchCore.search(doc, field, {});
    assert.deepEqual([empty.matches.paths(), empty.currentMatchIndex], [[], -1]);
  }
  assert.deepEqual(SearchCore.search(undefined, 'x', {}).matches.paths(), []);

  const bad = SearchCore.search(doc, '(', { regex: true });
  assert.deepEqual([bad.matches.paths(), bad.currentMatchIndex], [[], -1]);
  assert.match(bad.error, /./);
  assert.equal(SearchCore.search(doc, 'x', { regex: true }).error, null);

  // A chain deeper than any call stack is walked all the same.
  let deep = 'needle';
  for (let i = 0; i < 20000; i++) deep = { a: deep };
  const found = SearchCore.search(deep, 'needle', {}).matches.paths();
  assert.equal(found.length, 1);
  assert.equal(found[0], 'root' + '.a'.repeat(20000));
});

test('counter, stepping and option toggles', () => {
  const info = [
    [[17, 2, 'x'], { position: '3/17', noMatches: false, navigable: true }],
    [[1, 0, 'x'], { position: '1/1', noMatches: false, navigable: true }],
    [[0, -1, 'x'], { position: '', noMatches: true, navigable: false }],
    [[0, -1, '  '], { position: '', noMatches: false, navigable: false }],
    [[0, -1, ''], { position: '', noMatches: false, navigable: false }],
  ];
  for (const [args, expected] of info) assert.deepEqual(SearchCore.searchInfo(...args), expected, String(args));

  assert.equal(SearchCore.nextMatchIndex(4, 5), 0);
  assert.equal(SearchCore.nextMatchIndex(1, 5), 2);
  assert.equal(SearchCore.prevMatchIndex(0, 5), 4);
  assert.equal(SearchCore.prevMatchIndex(3, 5), 2);
  assert.equal(SearchCore.nextMatchIndex(-1, 0), -1);

  let o = SearchCore.toggleOption({}, 'keysOnly');
  assert.deepEqual(o, { keysOnly: true, valuesOnly: false, regex: false });
  o = SearchCore.toggleOption(o, 'valuesOnly');
  assert.deepEqual(o, { keysOnly: false, valuesOnly: true, regex: false });
  o = SearchCore.toggleOption(o, 'regex');
  assert.deepEqual(o, { keysOnly: false, valuesOnly: true, regex: true });
  o = SearchCore.toggleOption(o, 'valuesOnly');
  assert.deepEqual(o, { keysOnly: false, valuesOnly: false, regex: true });

  assert.equal(SearchCore.escapeRegex('a.b*c+?^$|{}()[]\\-'), 'a\\.b\\*c\\+\\?\\^\\$\\|\\{\\}\\(\\)\\[\\]\\\\-');
});

test('replacing in one string: every occurrence, case-insensitive, substitution patterns', () => {
  const R = { regex: true };
  const cases = [
    // [search field, options, replacement, string, result]
    ['abc', {}, 'X', 'xABCyabc', 'xXyX'],
    ['(\\d+)-(\\d+)', R, '$2-$1', '10-20', '20-10'],
    ['a', {}, '$&!', 'a b A', 'a! b A!'],
    ['b', {}, '$$', 'abc', 'a$c'],
    ['b', {}, "[$`|$']", 'abc', 'a[a|c]c'],
    ['an', {}, '', 'banana', 'ba'],
    ['  an ', {}, 'AN', 'banana', 'bANANa'],
    ['a.c', {}, 'X', 'abc a.c', 'abc X'],
    ['(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)', R, '$10$1', 'abcdefghij', 'ja'],
    ['aa', {}, 'a', 'aaaaa', 'aaa'],
    ['x', {}, 'y', 'none here', 'none here'],
    ['', {}, 'X', 'abc', 'abc'],
  ];
  for (const [field, options, replacement, input, expected] of cases) {
    assert.deepEqual(SearchCore.replaceInString(input, field, options, replacement), { value: expected },
      `${field} → ${replacement} on ${input}`);
  }
  assert.match(SearchCore.replaceInString('abc', '(', R, 'x').error, /./);
  assert.deepEqual(SearchCore.replaceInString('a(b', '(', {}, 'x'), { value: 'axb' });
});

test('replace current: strings only, an invalid expression changes nothing', () => {
  const doc = { ab: 'zz', n: 12, s: 'xaby' };
  const R = { regex: true };
  assert.deepEqual(SearchCore.planReplaceCurrent(doc, 'root.s', 'ab', {}, '-'), { change: { path: 'root.s', value: 'x-y' } });
  // Matched by its key alone: written back unchanged.
  assert.deepEqual(SearchCore.planReplaceCurrent(doc, 'root.ab', 'ab', {}, '-'), { change: { path: 'root.ab', value: 'zz' } });
  assert.deepEqual(SearchCore.planReplaceCurrent(doc, 'root.n', '1', {}, '-'), { notString: true });
  assert.deepEqual(SearchCore.planReplaceCurrent(doc, 'root.gone', 'a', {}, '-'), { notString: true });
  // Not a string comes first, then the expression.
  assert.deepEqual(SearchCore.planReplaceCurrent(doc, 'root.n', '(', R, '-'), { notString: true });
  assert.match(SearchCore.planReplaceCurrent(doc, 'root.s', '(', R, '-').error, /./);
});

test('replace all: distinct paths, string values only, one undo entry', () => {
  const make = () => ({
    a: 'banana', n: 10, t: 'x1a', z: null, k1: true, keyA: 'zz',
    list: ['a', 1, 'A', { a: exact('12345678901234567891') }],
  });
  const original = make();
  const doc = { jsonData: make(), undoStack: [], redoStack: [] };
  const matches = SearchCore.search(doc.jsonData, 'a', {}).matches;
  assert.deepEqual(matches.paths(), ['root.a', 'root.a', 'root.t', 'root.keyA', 'root.list[0]', 'root.list[2]', 'root.list[3].a']);

  const plan = SearchCore.planReplaceAll(doc.jsonData, matches, 'a', {}, '<$&>');
  assert.equal(plan.error, null);
  assert.equal(plan.count, 5); // a, t, keyA (unchanged), list[0], list[2]; list[3].a holds a number
  assert.deepEqual(plan.changes, [
    { path: 'root.a', value: 'b<a>n<a>n<a>' }, // replaced once though listed twice
    { path: 'root.t', value: 'x1<a>' },
    { path: 'root.list[0]', value: '<a>' },
    { path: 'root.list[2]', value: '<A>' },
  ]);

  EditCore.setValues(doc, plan.changes);
  assert.equal(doc.undoStack.length, 1);
  assert.deepEqual(Object.keys(doc.jsonData), Object.keys(original));
  assert.equal(doc.jsonData.keyA, 'zz');
  assert.equal(doc.jsonData.n, 10);
  assert.equal(doc.jsonData.k1, true);
  assert.equal(doc.jsonData.z, null);
  assert.ok(JSON.isRawJSON(doc.jsonData.list[3].a));
  assert.equal(doc.jsonData.list[2], '<A>');
  EditCore.undo(doc);
  // The step put the replaced texts back; everything else was never touched.
  assert.equal(JSON.stringify(doc.jsonData), JSON.stringify(original));
  assert.ok(JSON.isRawJSON(doc.jsonData.list[3].a));
  assert.deepEqual(SearchCore.search(doc.jsonData, 'a', {}).matches.paths(), matches.paths());
  // A list of paths (a query's results) plans the same.
  assert.deepEqual(SearchCore.planReplaceAll(doc.jsonData, matches.paths(), 'a', {}, '<$&>'),
    SearchCore.planReplaceAll(doc.jsonData, matches, 'a', {}, '<$&>'));

  const numbers = { n: 1, b: true, z: null, m: [11] };
  const only = SearchCore.planReplaceAll(numbers, SearchCore.search(numbers, '1', {}).matches, '1', {}, 'x');
  assert.deepEqual(only, { changes: [], count: 0, error: null });

  const bad = SearchCore.planReplaceAll(original, ['root.a'], '(', { regex: true }, 'x');
  assert.deepEqual([bad.changes, bad.count], [[], 0]);
  assert.match(bad.error, /./);
});

// ------------------------------------------------------------------------------------------
// The sliced walk against a plain recursive listing of the rule.

const QUERIES = ['a', 'AL', 'null', 'true', '1', 'e+', '0.', 'ö', '.', '(\\d+)-(\\d+)', '^a', 'a|1', '[', 'name'];

const POOLS = {
  keys: ['a', 'Ab', 'name', '0', '10', '', 'é', 'x.y', 'q"r', 'line\nfeed', '__proto__', 'k1', 'null', 'true'],
  texts: ['alpha', 'ALPHA beta', 'Köln', 'null', 'true', '1e+21', '10-20', 'a.b', '', 'x\ny', 'name'],
  numbers: [10, 0.1, 1e21, -3, 5e-7, 123456],
  exacts: ['12345678901234567890', '-98765432109876543210'],
  containers: 0.3,
};

function reference(value, path, query, options, out) {
  let matches;
  if (options.regex) {
    let re;
    try {
      re = new RegExp(query, 'i');
    } catch {
      return out;
    }
    matches = (t) => re.test(t);
  } else {
    matches = (t) => t.toLowerCase().includes(query.toLowerCase());
  }
  (function walk(v, p) {
    if (v === null) return;
    if (JSON.isRawJSON(v) || typeof v !== 'object') {
      if (!options.keysOnly && matches(JSON.isRawJSON(v) ? v.rawJSON : String(v))) out.push(p);
      return;
    }
    if (Array.isArray(v)) {
      v.forEach((c, i) => walk(c, p + '[' + i + ']'));
      return;
    }
    for (const k of Object.keys(v)) {
      const child = JsonCore.appendPath(p, k);
      if (!options.valuesOnly && matches(k)) out.push(child);
      walk(v[k], child);
    }
  })(value, path);
  return out;
}

// The paths of the nodes a match list marks, from every member of the document (the root
// itself included): what the tree marks, row by row.
function markedPaths(doc, list) {
  const out = new Set();
  if (list.marksRoot()) out.add('root');
  const stack = [[doc, 'root']];
  while (stack.length > 0) {
    const [v, p] = stack.pop();
    if (v === null || typeof v !== 'object' || JSON.isRawJSON(v)) continue;
    const keys = Array.isArray(v) ? v.map((_, i) => i) : Object.keys(v);
    for (const k of keys) {
      const child = JsonCore.appendPath(p, k);
      if (list.marks(v, k)) out.add(child);
      stack.push([v[k], child]);
    }
  }
  return out;
}

// What expanding every match's path opens, containers only: root, each ancestor, a matched
// container itself.
function branchesOf(doc, matches) {
  const open = new Set();
  for (const path of matches) {
    const parts = JsonCore.parsePath(path);
    let p = 'root';
    if (parts.length > 0) open.add(p);
    for (let i = 0; i < parts.length - 1; i++) open.add(p = JsonCore.appendPath(p, parts[i]));
    if (JsonCore.isContainer(JsonCore.getAtPath(doc, path))) open.add(path);
  }
  return open;
}

const OPTION_SETS = [{}, { keysOnly: true }, { valuesOnly: true }, { regex: true }, { regex: true, keysOnly: true }];

// Steps with a deadline already passed, so every clock reading ends the slice.
function sliced(root, query, options) {
  const job = SearchCore.createSearchJob(root, query, options);
  let slices = 0;
  let last = 0;
  while (!job.step(0)) {
    slices++;
    assert.ok(job.progress >= last && job.progress <= 1, 'progress only rises');
    last = job.progress;
  }
  assert.equal(job.progress, 1);
  return { result: job.result, slices };
}

test('the sliced search lists exactly what the whole walk and the rule list', () => {
  let totalSlices = 0;
  for (let seed = 1; seed <= 60; seed++) {
    const rnd = mulberry32(seed);
    const doc = randomValue(rnd, 5, POOLS);
    for (const query of QUERIES) {
      for (const options of OPTION_SETS) {
        const expected = reference(doc, 'root', query, options, []);
        const whole = SearchCore.search(doc, query, options);
        assert.deepEqual(whole.matches.paths(), expected, `seed ${seed}, ${query}, ${JSON.stringify(options)}`);
        const { result, slices } = sliced(doc, query, options);
        assert.deepEqual(result.matches.paths(), expected, `seed ${seed}, ${query}, ${JSON.stringify(options)} sliced`);
        assert.deepEqual(markedPaths(doc, result.matches), new Set(expected));
        assert.deepEqual([...result.matches.view], expected);
        const fromPaths = SearchCore.matchListOf(doc, expected);
        assert.deepEqual([fromPaths.paths(), markedPaths(doc, fromPaths)], [expected, new Set(expected)]);
        assert.equal(result.expandAll, false);
        assert.deepEqual(new Set(result.expand.paths()), branchesOf(doc, expected), `seed ${seed}, ${query} branches`);
        totalSlices += slices;
      }
    }
  }
  assert.ok(totalSlices > 1000, 'the walks were cut into slices');

  // Plain mode reads the clock by work done: a long document is cut as well.
  const rnd = mulberry32(99);
  const big = Array.from({ length: 20000 }, () => randomValue(rnd, 4, POOLS));
  const { result, slices } = sliced(big, 'a', {});
  assert.ok(slices > 10);
  assert.deepEqual(result.matches.paths(), reference(big, 'root', 'a', {}, []));
});

test('a regex search tests one text per slice when the slice is over', () => {
  // (a+)+$ backtracks exponentially on runs of a with a wrong end; one exec cannot be cut,
  // so the job looks at the clock after each text.
  const doc = { k: Array.from({ length: 6 }, () => 'a'.repeat(18) + '!'), tail: 'aaa' };
  const job = SearchCore.createSearchJob(doc, '(a+)+$', { regex: true, valuesOnly: true });
  let steps = 1;
  while (!job.step(0)) steps++;
  assert.equal(steps, 7); // six texts in the array, then the last one
  assert.deepEqual(job.result.matches.paths(), ['root.tail']);
});

// Every path text the match list makes goes through one join of its segments: the longest
// joined text while `fn` runs.
function longestJoin(fn) {
  const join = Array.prototype.join;
  let longest = 0;
  Array.prototype.join = function (...args) {
    const text = join.apply(this, args);
    longest = Math.max(longest, text.length);
    return text;
  };
  try {
    return { value: fn(), longest };
  } finally {
    Array.prototype.join = join;
  }
}

// A chain {"a":{"a":…}} of `levels` levels around "end".
function chainOf(levels) {
  let chain = 'end';
  for (let i = 0; i < levels; i++) chain = { a: chain };
  return chain;
}

// The chain searched for "a" in slices, each ending when the clock passes `deadline()`: the
// result, and the longest path text joined meanwhile.
function searchedChain(chain, deadline) {
  return longestJoin(() => {
    const job = SearchCore.createSearchJob(chain, 'a', {});
    while (!job.step(deadline()));
    return job.result;
  });
}

test('a deep chain: the search makes no path text, a path is made when asked', () => {
  const LEVELS = 20000;
  const chain = chainOf(LEVELS);
  const { value: result, longest } = searchedChain(chain, () => 0); // the clock read at every chance
  assert.equal(longest, 0, 'no path was built while searching');
  const list = result.matches;
  assert.equal(list.length, LEVELS);
  // Opening 20,000 nested branches by their paths would hash 4 · 10^8 characters: the search
  // asks for everything to be opened instead.
  assert.deepEqual([result.expandAll, result.expand.length], [true, 0]);
  // Marks are found through the container: the innermost member, the outermost one.
  let inner = chain;
  for (let i = 1; i < LEVELS; i++) inner = inner.a;
  assert.ok(list.marks(inner, 'a') && list.marks(chain, 'a') && !list.marks(inner, 'b') && !list.marksRoot());
  assert.ok(list.isAt(LEVELS - 1, inner, 'a') && !list.isAt(0, inner, 'a'));
  assert.equal(list.pathAt(0), 'root.a');
  assert.equal(list.pathAt(LEVELS - 1), 'root' + '.a'.repeat(LEVELS));
  assert.equal(list.view[2], 'root.a.a.a');

  // A shallow chain keeps the branches to open, as a search over records does.
  const short = chainOf(300);
  const few = SearchCore.search(short, 'a', {});
  assert.equal(few.expandAll, false);
  assert.deepEqual(few.expand.paths(), Array.from({ length: 300 }, (_, i) => 'root' + '.a'.repeat(i)));
  // Replace all reads each matched node once: the one string is at the bottom ("end", matched
  // by its key a, so unchanged); the chain above it is checked in one pass.
  const planned = SearchCore.planReplaceAll(chain, list, 'a', {}, 'b');
  assert.deepEqual([planned.count, planned.changes], [1, []]);
  inner.a = 'bar';
  assert.deepEqual(SearchCore.planReplaceAll(chain, list, 'a', {}, 'o').changes,
    [{ path: 'root' + '.a'.repeat(LEVELS), value: 'bor' }]);
  // As a slice job: its share done rises, and it ends with the same plan.
  const job = SearchCore.planReplaceAllJob(chain, list, 'a', {}, 'o');
  const shares = [];
  let step;
  while (!(step = job.next()).done) shares.push(step.value);
  assert.ok(shares.length >= 9 && shares.every((p, i) => p > 0 && p < 1 && (i === 0 || p > shares[i - 1])));
  assert.deepEqual(step.value, SearchCore.planReplaceAll(chain, list, 'a', {}, 'o'));
});

// The match list's storage: typed lists that grow by doubling, links shared by the matches of
// one container, the container index made after the walk. Each case against the rule list
// (paths), the tree's marks and isAt, whole and in slices.
test('match storage: growth, keys and values, whole texts, shared and deep containers', () => {
  const pad = (n) => Array.from({ length: n }, (_, i) => (i % 3 === 0 ? 'zz' : 'x' + i));
  const records = (n) => Array.from({ length: n }, (_, i) => ({ id: i, zz: i % 2 === 0 ? 'zz' : 'y', tags: ['zz', 'q'] }));
  const shared = { zz: 'zz' };
  const cases = [
    // [what, document, query, options]
    ...[1, 63, 64, 65, 127, 128, 129, 4095, 4096, 4097, 20000].map((n) =>
      [`${n} array elements, one in three a match (growth of the lists)`, pad(n), 'zz', {}]),
    ['records: key and value both match, the key first; elements of a nested array', records(3000), 'zz', {}],
    ['records, keys only', records(3000), 'zz', { keysOnly: true }],
    ['records, values only', records(3000), 'zz', { valuesOnly: true }],
    ['a wide object: its matches far apart in the list', Object.fromEntries(Array.from({ length: 5000 },
      (_, i) => ['k' + i, i % 2 === 0 ? { zz: 1 } : 'zz'])), 'zz', {}],
    ['the query as the whole text, at its start, at its end', ['zz', 'zzab', 'abzz', 'azzb', 'z z', 'ZZ'], 'zz', {}],
    ['the whole key, at its start, at its end', { zz: 1, zza: 2, azz: 3, zaz: 4, ZZ: 5 }, 'zz', {}],
    ['the same keys at the same places, then other keys there, after a wide object', [
      { zz: 1, a: 2 }, { zz: 3, a: 4 }, { a: 5, zz: 6 }, { b: 7 },
      Object.fromEntries(Array.from({ length: 1500 }, (_, i) => ['k' + i, i])), { k1: 'zz', zz: 8 }], 'zz', {}],
    ['keys tested once, regex', [{ zz: 1 }, { zz: 2 }, { zzz: 3 }], '^zz$', { regex: true }],
    ['regex anchored to the whole text', ['zz', 'zzz', 'azz'], '^zz$', { regex: true }],
    ['one container at two places', { a: shared, b: [shared, shared] }, 'zz', {}],
    ['one container at two places far apart in the list', [shared, ...records(40000), { at: [shared] }], 'zz', {}],
  ];
  for (const [what, doc, query, options] of cases) {
    const expected = reference(doc, 'root', query, options, []);
    for (const [how, result] of [['whole', SearchCore.search(doc, query, options)], ['sliced', sliced(doc, query, options).result]]) {
      const list = result.matches;
      assert.equal(list.length, expected.length, `${what} (${how}): count`);
      assert.deepEqual(list.paths(), expected, `${what} (${how}): paths`);
      assert.deepEqual(markedPaths(doc, list), new Set(expected), `${what} (${how}): marks`);
      assert.equal(list.pathAt(expected.length), undefined);
      assert.equal(list.pathAt(-1), undefined);
      assert.ok(!list.isAt(expected.length, doc, 0) && !list.isAt(-1, doc, 0));
      // Each match is its member: isAt through the container the path names.
      for (const i of [0, expected.length >> 1, expected.length - 1]) {
        if (i < 0) continue;
        const parts = JsonCore.parsePath(expected[i]);
        const container = JsonCore.getAtPath(doc, parentPath(expected[i]));
        assert.ok(list.isAt(i, container, parts[parts.length - 1]), `${what} (${how}): isAt ${i}`);
      }
    }
  }

  // A list of given paths, one naming nothing: listed, never marking a row.
  const doc = { a: ['zz'], b: 'zz' };
  const given = SearchCore.matchListOf(doc, ['root.a[0]', 'root.nothing.here', 'root.b']);
  assert.deepEqual(given.paths(), ['root.a[0]', 'root.nothing.here', 'root.b']);
  assert.deepEqual(markedPaths(doc, given), new Set(['root.a[0]', 'root.b']));
  assert.ok(given.isAt(0, doc.a, 0) && !given.isAt(1, doc, 'nothing') && given.isAt(2, doc, 'b'));
});

// The path of the container holding the member at `path`.
function parentPath(path) {
  const parts = JsonCore.parsePath(path);
  let p = 'root';
  for (let i = 0; i < parts.length - 1; i++) p = JsonCore.appendPath(p, parts[i]);
  return p;
}

test('match storage: a chain of 100,000 levels, every level a match, in slices', () => {
  const LEVELS = 100000;
  const chain = chainOf(LEVELS);
  const { value: result, longest } = searchedChain(chain, () => performance.now() + 8);
  assert.equal(longest, 0, 'no path was built while searching');
  const list = result.matches;
  assert.equal(list.length, LEVELS);
  assert.equal(result.expandAll, true);
  let inner = chain;
  for (let i = 1; i < LEVELS; i++) inner = inner.a;
  assert.ok(list.marks(chain, 'a') && list.marks(inner, 'a') && !list.marks(inner, 'b'));
  assert.ok(list.isAt(0, chain, 'a') && list.isAt(LEVELS - 1, inner, 'a') && !list.isAt(1, chain, 'a'));
  assert.equal(list.pathAt(LEVELS - 1).length, 'root'.length + 2 * LEVELS);
  assert.equal(list.pathAt(4), 'root' + '.a'.repeat(5));
});
