// The match list of an indexed document (pages of the host's matches) and the search field's
// expression carried over to the host's engine.

import test from 'node:test';
import assert from 'node:assert/strict';
import IndexMatches from '../../ui/core/index-matches.js';

test('expressions the host reads alike are carried over, others refused or named invalid', () => {
  const cases = [
    ['a.b', { pattern: 'a.b' }],
    ['^name \\d+$', { pattern: '^name \\d+$' }],
    ['\\u00e9', { pattern: '\\x{00e9}' }],
    ['[\\u0041-\\u005A]', { pattern: '[\\x{0041}-\\x{005A}]' }],
    ['[^]+', { pattern: '[\\s\\S]+' }],
    ['(?<y>\\d{4})-\\k<y>', { pattern: '(?<y>\\d{4})-\\k<y>' }],
    ['\\Aabc', { unsupported: '\\A' }],
    ['\\h', { unsupported: '\\h' }],
    ['\\u{41}', { unsupported: '\\u{' }],
  ];
  for (const [query, expected] of cases) assert.deepEqual(IndexMatches.hostRegex(query), expected, query);
  assert.ok(IndexMatches.hostRegex('(').error.length > 0);
});

test('pages are asked for once, as entries are read, and mark the rows they name', async () => {
  const asked = [];
  let filled = 0;
  const list = IndexMatches.create({
    count: 1234,
    pageSize: 100,
    fetch: async (from, to) => {
      asked.push([from, to]);
      return Array.from({ length: to - from }, (_, k) => ({ path: `root[${from + k}]`, offset: from + k }));
    },
    onFilled: () => filled++,
  });
  assert.equal(list.length, 1234);
  assert.equal(list.view.length, 1234);
  assert.equal(list.pathAt(5), null);
  assert.equal(list.pathAt(7), null);
  assert.equal(await list.load(1233), 'root[1233]');
  await new Promise((r) => setImmediate(r));
  assert.equal(list.pathAt(7), 'root[7]');
  assert.deepEqual(asked, [[0, 100], [1200, 1234]]);
  assert.equal(filled, 2);
  assert.equal(list.marksRow({ path: 'root[7]' }), true);
  assert.equal(list.marksRow({ path: 'root[700]' }), false);
  assert.equal(list.isCurrentRow(7, { path: 'root[7]' }), true);
  assert.equal(list.pathAt(1234), null);
  const given = IndexMatches.create({ paths: ['root.a', 'root'] });
  assert.equal(given.pathAt(1), 'root');
  assert.equal(given.marksRoot(), true);
});
