// JsonPathCore: the query subset's parsing and evaluation, as a table of queries and the
// paths they select.
import test from 'node:test';
import assert from 'node:assert/strict';

import P from '../../ui/core/jsonpath-core.js';
import J from '../../ui/core/json-core.js';

const doc = J.parseValue(JSON.stringify({
  users: [
    { name: 'Ada', email: 'ada@x', id: 1, team: { name: 'core', id: 10 } },
    { name: 'Bo', email: 'bo@x', id: 2 },
  ],
  items: [10, 11, 12],
  store: { book: [{ title: 't0' }, { title: 't1' }] },
  a: { b: 'B' },
  'odd key': { 'x.y': 1 },
}));

const paths = (data, query) => P.jsonPathQuery(data, query).map((r) => r.path);

test('queries select what the subset says, in evaluation order', () => {
  const cases = [
    ['$', ['root']],
    ['', ['root']],
    ['$..name', ['root.users[0].name', 'root.users[0].team.name', 'root.users[1].name']],
    ['$.users[*].email', ['root.users[0].email', 'root.users[1].email']],
    ['$.users.*.email', ['root.users[0].email', 'root.users[1].email']],
    ['..id', ['root.users[0].id', 'root.users[0].team.id', 'root.users[1].id']],
    ['users[0]', ['root.users[0]']],
    ['$.users[0].team', ['root.users[0].team']],
    ['$.items[-1]', []],
    ['$.items[x]', []],
    ["$.a['b']", []],
    ['$.items[3]', []],
    ['$.items[ 2]', ['root.items[2]']],
    ['$.items[1.9]', ['root.items[1]']],
    ['$.items[-0]', ['root.items[0]']],
    ['$.items[]', []],
    ['$.store.book[0', ['root.store.book']],
    ['$.store.book[0].title', ['root.store.book[0].title']],
    ['$.store.book[*].title', ['root.store.book[0].title', 'root.store.book[1].title']],
    ['$.a.b.c', []],
    ['$.a[0]', []],
    ['$.items.0', []],
    ['$.odd key', ['root["odd key"]']],
    ['$.odd key.x.y', []],
    ['$.a.*', ['root.a.b']],
    ['$.a.b.*', []],
    ['$...name', paths(doc, '$..name')],
    ['$*', paths(doc, '$.*')],
    ['$.users*', []],
    [42, []],
    [null, ['root']],
  ];
  for (const [query, expected] of cases) assert.deepEqual(paths(doc, query), expected, String(query));
});

test('$..* lists every node but the root once: the root\'s children, then depth first', () => {
  const data = { a: { b: [1, 2] }, c: 3 };
  assert.deepEqual(paths(data, '$..*'), ['root.a', 'root.c', 'root.a.b', 'root.a.b[0]', 'root.a.b[1]']);
  // A trailing recursive step selects every node, the root included, in pre-order.
  assert.deepEqual(paths(data, '$..'), ['root', 'root.a', 'root.a.b', 'root.a.b[0]', 'root.a.b[1]', 'root.c']);
});

test('results carry the nodes themselves', () => {
  const [first] = P.jsonPathQuery(doc, '$.users[0].team');
  assert.equal(first.value, doc.users[0].team);
  assert.equal(P.jsonPathQuery(doc, '$')[0].value, doc);
});

test('the segments of a query', () => {
  const cases = [
    ['..a[*]*[2]', [{ kind: 'recursive' }, { kind: 'key', name: 'a' }, { kind: 'all-elements' },
      { kind: 'wildcard' }, { kind: 'index', index: 2 }]],
    ['a]b.c', [{ kind: 'key', name: 'a]b' }, { kind: 'key', name: 'c' }]],
    ['[\t-7x]', [{ kind: 'index', index: -7 }]],
    ['["k"]', [{ kind: 'index', index: null }]],
    ['a[1', [{ kind: 'key', name: 'a' }]],
  ];
  for (const [query, expected] of cases) assert.deepEqual(P.parseJsonPathSegments(query), expected, query);
});

test('the soft limit: one wildcard step is never cut, later steps stop past 10,000', () => {
  const big = Array.from({ length: 50000 }, (_, i) => ({ id: i, tags: [i, i] }));
  assert.equal(P.jsonPathQuery(big, '$[*]').length, 50000);
  const ids = P.jsonPathQuery(big, '$[*].id');
  assert.equal(ids.length, 10001);
  assert.equal(ids[10000].path, 'root[10000].id');
  assert.equal(P.jsonPathQuery(big, '$..id').length, 10001);
  // The step that crosses the limit still adds all children of its node.
  const tags = P.jsonPathQuery(big, '$[*].tags.*');
  assert.equal(tags.length, 10002);
});

test('a deep document does not meet the call stack', () => {
  let deep = { id: 'bottom' };
  for (let i = 0; i < 200000; i++) deep = { next: deep };
  const [hit] = P.jsonPathQuery(deep, '$..id');
  assert.equal(hit.value, 'bottom');
  assert.ok(hit.path.startsWith('root.next.next') && hit.path.endsWith('.next.id'));
});

test('an exact number is a number, not an object with members', { skip: !JSON.rawJSON && 'needs --harmony-json-parse-with-source' }, () => {
  const big = JSON.rawJSON('12345678901234567890');
  const data = { id: big, list: [big] };
  assert.deepEqual(paths(data, '$..*'), ['root.id', 'root.list', 'root.list[0]']);
  assert.deepEqual(paths(data, '$..rawJSON'), []);
  assert.deepEqual(paths(data, '$.id.*'), []);
  assert.equal(JSON.stringify(P.resultValue(P.jsonPathQuery(data, '$.id'))), '12345678901234567890');
});

test('the export value: one result itself, else the list', () => {
  assert.deepEqual(P.resultValue(P.jsonPathQuery(doc, '$.users[0].team')), { name: 'core', id: 10 });
  assert.deepEqual(P.resultValue(P.jsonPathQuery(doc, '$.items[*]')), [10, 11, 12]);
  assert.deepEqual(P.resultValue(P.jsonPathQuery(doc, '$.nothing')), []);
  assert.deepEqual(P.resultValue(P.jsonPathQuery([[1]], '$[0]')), [1]);
});
