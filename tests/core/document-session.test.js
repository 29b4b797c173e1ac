// DocumentSession: two documents side by side keep their own caches and jobs; events reach
// each handler once per emit.

import test from 'node:test';
import assert from 'node:assert/strict';
import JsonCore from '../../ui/core/json-core.js';
import RowModel from '../../ui/core/row-model.js';
import EditCore from '../../ui/core/edit-core.js';
import SliceScheduler from '../../ui/core/slice-scheduler.js';
import DocumentSession from '../../ui/core/document-session.js';

// A wide root object (its key list is cached) of records, opened in expand-all mode with one
// record collapsed, so windows use the prefix sums and the collapse index.
function loaded(scheduler) {
  const session = DocumentSession.createDocumentSession({ scheduler });
  const root = {};
  for (let i = 0; i < 3000; i++) root['k' + String(i).padStart(4, '0')] = { id: i, tags: [i, i + 1] };
  session.jsonData = root;
  RowModel.measureDocument(session);
  RowModel.expandAll(session);
  session._collapsedInExpandAll.add('root.k0100');
  RowModel.getExpandedRowsInRange(session, 5000, 5040);
  return session;
}

// What a window query of the session rests on, by identity.
function caches(session) {
  const root = session.jsonData;
  return {
    keys: JsonCore.sortedKeys(root, session.keys),
    prefix: session.memo.prefix.get(root),
    collapse: session.memo.collapse.get(session._collapsedInExpandAll),
    version: session.memo.version,
  };
}

// The edit contract of the UI on the core level: undo entry, change, the document's own key
// lists dropped, its metadata kept along the path.
function renameIn(session, path, name) {
  const change = EditCore.renameKey(session, path, name);
  JsonCore.invalidateKeys(session.keys);
  RowModel.applyEditToMetadata(session, change.parentPath, change.removed, change.added);
}

test('an edit in one session leaves the other session\'s key lists and size memos in place', () => {
  const scheduler = SliceScheduler.createScheduler();
  const a = loaded(scheduler);
  const b = loaded(scheduler);
  const before = caches(b);
  assert.ok(before.prefix !== undefined && before.collapse !== undefined, 'the window query filled the caches');
  const rowsBefore = RowModel.getExpandedRowsInRange(b, 5000, 5040);

  renameIn(a, 'root.k0005', 'zzz'); // a new key: a's sorted list must go
  RowModel.measureDocument({ ...a, metadataDirty: true }); // and a whole measurement of a
  RowModel.computeSubtreeSizes(a.jsonData, a.memo);

  const after = caches(b);
  assert.equal(after.keys, before.keys);
  assert.equal(after.prefix, before.prefix);
  assert.equal(after.collapse, before.collapse);
  assert.equal(after.version, before.version);
  assert.deepEqual(RowModel.getExpandedRowsInRange(b, 5000, 5040), rowsBefore);
  // a itself sees its change
  assert.equal(JsonCore.sortedKeys(a.jsonData, a.keys).at(-1), 'zzz');
  assert.notEqual(caches(a).keys, JsonCore.sortedKeys(b.jsonData, b.keys));
});

test('fields of a new session: an empty document, its own caches, the root open', () => {
  const s = DocumentSession.createDocumentSession();
  const t = DocumentSession.createDocumentSession();
  assert.equal(s.jsonData, undefined);
  assert.deepEqual([...s.expandedPaths], ['root']);
  assert.deepEqual([s.undoStack, s.redoStack, s.searchMatches, s.currentMatchIndex], [[], [], [], -1]);
  assert.deepEqual([s.selectedPath, s.selectedIndex, s.scrollTop, s.isModified], [null, -1, 0, false]);
  for (const field of ['keys', 'memo', 'expandedPaths', 'undoStack', 'searchMatches']) {
    assert.notEqual(s[field], t[field], field);
  }
});

test('events reach each handler once per emit, in the order added, until removed', () => {
  const s = DocumentSession.createDocumentSession();
  const other = DocumentSession.createDocumentSession();
  const calls = [];
  const offFirst = s.on('changed', (d) => calls.push(['first', d]));
  s.on('changed', (d) => calls.push(['second', d]));
  s.on('changed', () => { throw new Error('a broken view'); });
  s.on('modified', () => calls.push(['modified']));
  other.on('changed', () => calls.push(['other']));
  const error = console.error;
  console.error = () => {}; // the broken handler is reported, the others still run
  try {
    s.emit('changed', 1);
    offFirst();
    s.emit('changed', 2);
  } finally {
    console.error = error;
  }
  assert.deepEqual(calls, [['first', 1], ['second', 1], ['second', 2]]);
  assert.throws(() => s.on('chnaged', () => {}), /Unbekanntes Ereignis/);
  assert.deepEqual(DocumentSession.SESSION_EVENTS,
    ['document', 'changed', 'modified', 'view', 'selection', 'measured', 'matches', 'shown']);
});

test('cancelJobs ends the jobs of its own session only', async () => {
  const scheduler = SliceScheduler.createScheduler({ sliceMs: 1 });
  const a = DocumentSession.createDocumentSession({ scheduler });
  const b = DocumentSession.createDocumentSession({ scheduler });
  const written = { a: 0, b: 0 };
  const writer = (name) => function* () {
    for (let i = 0; i < 200; i++) {
      const end = Date.now() + 1;
      while (Date.now() < end) { /* work */ }
      written[name]++;
      yield;
    }
    return name;
  };
  const jobA = a.run(writer('a'));
  const jobB = b.run(writer('b'));
  assert.deepEqual([a.jobs(), b.jobs()], [[jobA], [jobB]]);
  await new Promise((resolve) => setImmediate(resolve));
  a.cancelJobs();
  const atCancel = written.a;
  assert.equal(await jobB.promise, 'b');
  assert.equal(written.a, atCancel);
  assert.equal(jobA.cancelled, true);
});

test('a measurement in slices of a session equals the synchronous one', async () => {
  const s = loaded();
  const expected = s.totalExpandedCount;
  RowModel.beginMeasurement(s);
  const pending = s.pendingMeasurement;
  await s.run(function* (slice) {
    while (s.pendingMeasurement === pending && !RowModel.continueMeasurement(s, slice.timeLeft())) yield;
  }).promise;
  assert.equal(s.metadataDirty, false);
  assert.equal(s.totalExpandedCount, expected);
});
