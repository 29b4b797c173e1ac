// JsonPathCore: the query subset's parsing and evaluation, as a table of queries and the
// paths they select.
import test from 'node:test';
import assert from 'node:assert/strict';

import P from '../../ui/core/jsonpath-core.js';
import J from '../../ui/core/json-core.js';
import SliceScheduler from '../../ui/core/slice-scheduler.js';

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
    ['$.items[3]', []],
    ['$.items[ 2]', ['root.items[2]']],
    ['$.items[2 ]', ['root.items[2]']],
    ['$.items[002]', ['root.items[2]']],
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

test('a part the query language does not have is refused with that part, by every entry', () => {
  const cases = [
    ['$.items[0:3]', '[0:3]'], ['$.items[0,2]', '[0,2]'], ['$.items[-1]', '[-1]'], ['$.items[-0]', '[-0]'],
    ["$['users']", "['users']"], ['$["users"]', '["users"]'], ["$.a['b']", "['b']"],
    ['$.users[?(@.id > 1)]', '[?(@.id > 1)]'], ['$.users[(@.length-1)]', '[(@.length-1)]'],
    ['$.items[x]', '[x]'], ['$.items[1.9]', '[1.9]'], ['$.items[]', '[]'], ['$.items[1e2]', '[1e2]'],
    ['$.store.book[0', '[0'], ['$..users[0].team[', '['], ['users[0][1:]', '[1:]'],
  ];
  const scheduler = SliceScheduler.createScheduler({ sliceMs: 0 });
  for (const [query, part] of cases) {
    const refused = (e) => e.unsupported === part && e.message === 'JSONPath: Syntax nicht unterstützt: ' + part;
    assert.throws(() => P.jsonPathQuery(doc, query), refused, query);
    assert.throws(() => P.query(doc, query), refused, query);
    assert.throws(() => P.queryJob(doc, query), refused, query);
    assert.throws(() => P.parseJsonPathSegments(query.replace(/^\$/, '')), refused, query);
    assert.throws(() => scheduler.run(P.queryJob(doc, query)), refused, query);
  }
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
    ['[\t7 ]', [{ kind: 'index', index: 7 }]],
  ];
  for (const [query, expected] of cases) assert.deepEqual(P.parseJsonPathSegments(query), expected, query);
});

test('the limit: the first 10,000 results are kept, and all of them are counted', () => {
  const big = Array.from({ length: 50000 }, (_, i) => ({ id: i, tags: [i, i] }));
  const cases = [
    ['$[*]', 50000, 'root[9999]'],
    ['$[*].id', 50000, 'root[9999].id'],
    ['$..id', 50000, 'root[9999].id'],
    ['$[*].tags.*', 100000, 'root[4999].tags[1]'],
    ['$..*', 250000, 'root[9999]'],
    ['$[*].tags[1]', 50000, 'root[9999].tags[1]'],
    ['$[3].tags.*', 2, 'root[3].tags[1]'],
  ];
  for (const [query, total, last] of cases) {
    const found = P.query(big, query);
    assert.equal(found.total, total, query);
    assert.equal(found.results.length, Math.min(total, P.RESULT_LIMIT), query);
    assert.equal(found.results[found.results.length - 1].path, last, query);
    // The list kept is the start of the unlimited list, in its order.
    assert.deepEqual(found.results.slice(0, 3).map((r) => r.path), paths(big, query).slice(0, 3), query);
  }
  assert.equal(P.jsonPathQuery(big, '$[*].id').length, 10000);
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

test('a query as a slice job pauses on a large document and gives the results of the query at once', async () => {
  const big = Array.from({ length: 20000 }, (_, i) => ({ id: i, sub: { id: -i, tags: ['a', 'b'] } }));
  const scheduler = SliceScheduler.createScheduler({ sliceMs: 0 });
  for (const query of ['$..id', '$..*', '$[*].sub.tags[1]', '$..nothing', '$', '']) {
    let yields = 0;
    const job = scheduler.run(P.queryJob(big, query), { onProgress: () => { yields++; } });
    const sliced = await job.promise;
    assert.deepEqual(sliced, P.query(big, query), query);
    if (query === '$..nothing') assert.ok(yields > 10, 'a walk of every node yields');
  }
  // A cancelled query ends between slices.
  const job = scheduler.run(P.queryJob(big, '$..nothing'));
  job.cancel();
  await assert.rejects(job.promise, (e) => SliceScheduler.isCancelled(e));
});
