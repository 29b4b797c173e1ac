// The rows of an indexed document (a host answering child pages) against the in-memory row
// model on the same document: the same rows, counts and selection indices, with placeholders
// until the pages come, a bounded page cache, level steps bounded by the wide-document rule.

import test from 'node:test';
import assert from 'node:assert/strict';
import JsonCore from '../../ui/core/json-core.js';
import RowModel from '../../ui/core/row-model.js';
import IndexRows from '../../ui/core/index-rows.js';
import { mulberry32 } from './helpers/random.js';

// A host over a value: containers get ids in the order met; children are answered in the
// value's own key order (the file's), as index_children answers them.
function fakeHost(doc) {
  const ids = new Map();
  const byId = new Map();
  let next = 1;
  const idOf = (v) => {
    if (!ids.has(v)) {
      ids.set(v, next);
      byId.set(next, v);
      next++;
    }
    return ids.get(v);
  };
  const kindOf = (v) => (Array.isArray(v) ? 'array' : v === null ? 'null' : typeof v === 'object' ? 'object' : typeof v);
  const info = (value, index, key) => {
    const kind = kindOf(value);
    const out = { index, kind };
    if (key !== undefined) out.key = key;
    if (kind === 'object' || kind === 'array') {
      out.id = idOf(value);
      out.count = Array.isArray(value) ? value.length : Object.keys(value).length;
    } else {
      out.offset = 1000000 + index;
      out.text = JSON.stringify(value);
    }
    return out;
  };
  const calls = [];
  return {
    calls,
    root: { id: idOf(doc), kind: kindOf(doc), count: Array.isArray(doc) ? doc.length : Object.keys(doc).length },
    async fetch(node, from, to) {
      calls.push([node, from, to]);
      assert.ok(to - from <= 10000, 'at most 10,000 rows a request');
      const v = byId.get(node);
      const keys = Array.isArray(v) ? null : Object.keys(v);
      const n = keys ? keys.length : v.length;
      const children = [];
      for (let i = from; i < Math.min(to, n); i++) children.push(keys ? info(v[keys[i]], i, keys[i]) : info(v[i], i));
      return { count: n, children };
    },
    async resolve(path) {
      const parts = JsonCore.parsePath(path);
      let v = doc;
      let last = null;
      for (const p of parts) {
        const keys = Array.isArray(v) ? null : Object.keys(v);
        const index = keys ? keys.lastIndexOf(p) : p;
        last = info(v[p], index, keys ? p : undefined);
        v = v[p];
      }
      return last;
    },
  };
}

async function settle(source) {
  for (let i = 0; i < 100 && source.pendingPages > 0; i++) await new Promise((r) => setImmediate(r));
}

// All rows, once every page they need is in.
async function allRows(source) {
  for (;;) {
    const rows = source.rowsInRange(0, source.rowCount());
    if (!rows.some((r) => r.placeholder)) return rows;
    await settle(source);
  }
}

const shape = (r) => ({ key: r.key, path: r.path, depth: r.depth, hasChildren: r.hasChildren, position: r.position,
  siblings: r.siblings, value: JsonCore.isContainer(r.value) ? (Array.isArray(r.value) ? '[]' : '{}') : r.value });

function memoryRows(doc, expanded) {
  const state = RowModel.createTreeState(doc, 'doc.json');
  state.expandedPaths = new Set(expanded);
  RowModel.buildVisibleRows(state);
  return { state, rows: RowModel.getExpandedRowsInRange(state, 0, RowModel.getVisibleRowCount(state)) };
}

function randomDoc(rand, depth) {
  const keys = ['b', 'a', 'Z', 'é', 'a b', 'x.y', 'q"r', 'k10', 'k2', '_'];
  if (depth === 0 || rand() < 0.35) {
    const r = rand();
    return r < 0.2 ? null : r < 0.4 ? rand() < 0.5 : r < 0.7 ? Math.floor(rand() * 1000) / 8 : 'text ' + Math.floor(rand() * 99);
  }
  const n = Math.floor(rand() * 6);
  if (rand() < 0.5) return Array.from({ length: n }, () => randomDoc(rand, depth - 1));
  const o = {};
  for (let i = 0; i < n; i++) o[keys[Math.floor(rand() * keys.length)]] = randomDoc(rand, depth - 1);
  return o;
}

function containerPaths(rows) {
  return rows.filter((r) => r.hasChildren && r.path !== 'root').map((r) => r.path);
}

test('the same rows as the in-memory model, opening branches at random, with placeholders until filled', async () => {
  for (let seed = 1; seed <= 40; seed++) {
    const rand = mulberry32(seed);
    const doc = { records: Array.from({ length: 300 }, () => randomDoc(rand, 3)), meta: randomDoc(rand, 3) };
    const host = fakeHost(doc);
    let filled = 0;
    const source = IndexRows.create({ root: host.root, rootKey: 'doc.json', fetch: host.fetch, resolve: host.resolve,
      onFilled: () => filled++, pageSize: 16 });
    const first = source.rowsInRange(0, 3);
    assert.equal(first[0].path, 'root');
    assert.ok(first.slice(1).every((r) => r.placeholder), 'rows not fetched yet are placeholders');
    const expanded = ['root'];
    for (let step = 0; step < 12; step++) {
      const rows = await allRows(source);
      const mem = memoryRows(doc, expanded);
      assert.deepEqual(rows.map(shape), mem.rows.map(shape), `seed ${seed}, step ${step}`);
      assert.equal(source.rowCount(), RowModel.getVisibleRowCount(mem.state));
      // Selection indices by path, as the in-memory model derives them.
      for (let k = 0; k < 5; k++) {
        const r = mem.rows[Math.floor(rand() * mem.rows.length)];
        assert.equal(source.indexOfPath(r.path), RowModel.findVisibleRowIndex(mem.state, r.path), r.path);
      }
      const candidates = containerPaths(rows);
      if (candidates.length === 0) break;
      const path = candidates[Math.floor(rand() * candidates.length)];
      assert.equal(source.toggle(path), true);
      const at = expanded.indexOf(path);
      if (at >= 0) expanded.splice(at, 1);
      else expanded.push(path);
    }
    assert.ok(filled > 0);
  }
});

test('a branch closed and opened again keeps its open children; collapse all closes them', async () => {
  const doc = { a: { b: { c: [1, 2] } }, d: [{ e: 1 }] };
  const host = fakeHost(doc);
  const source = IndexRows.create({ root: host.root, rootKey: 'root', fetch: host.fetch, resolve: host.resolve });
  await allRows(source);
  source.toggle('root.a');
  await allRows(source);
  source.toggle('root.a.b');
  await allRows(source);
  assert.equal(source.rowCount(), 5); // root, a, b, c, d
  source.toggle('root.a');
  assert.equal(source.rowCount(), 3);
  source.toggle('root.a');
  assert.equal(source.rowCount(), 5);
  assert.equal(source.isOpen('root.a.b'), true);
  source.collapseAll();
  assert.equal(source.rowCount(), 3);
  assert.equal(source.isOpen('root.a'), false);
});

test('go to a path opens the way, asking for the steps the page has not seen', async () => {
  const wide = {};
  for (let i = 0; i < 10005; i++) wide['k' + String(i).padStart(5, '0')] = { v: i, list: [i, { deep: true }] };
  const doc = { wide, small: { z: 1, a: [0, 1, { x: 'y' }] } };
  const host = fakeHost(doc);
  const source = IndexRows.create({ root: host.root, rootKey: 'doc.json', fetch: host.fetch, resolve: host.resolve, pageSize: 64 });
  assert.equal(await source.expandPathTo('root.small.a[2].x'), true);
  assert.equal(await source.expandPathTo('root.wide.k10003.list[1]'), true);
  const rows = await allRows(source);
  const mem = memoryRows(doc, ['root', 'root.small', 'root.small.a', 'root.small.a[2]', 'root.wide', 'root.wide.k10003',
    'root.wide.k10003.list', 'root.wide.k10003.list[1]']);
  // The wide object (over 10,000 members) shows them in file order, which here is the sorted order.
  assert.deepEqual(rows.map(shape), mem.rows.map(shape));
  assert.equal(source.indexOfPath('root.small.a[2].x'), RowModel.findVisibleRowIndex(mem.state, 'root.small.a[2].x'));
  assert.equal(source.indexOfPath('root.wide.k10003.list[1].deep'), RowModel.findVisibleRowIndex(mem.state, 'root.wide.k10003.list[1].deep'));
  assert.equal(await source.expandPathTo('root.nothing.here'), false);
  // No request asks for more than a page of a wide container.
  assert.ok(host.calls.every(([, from, to]) => to - from <= 64 || to - from <= 3));
});

test('level steps open every container above the level, and refuse more than the wide rule allows', async () => {
  const doc = { list: Array.from({ length: 50 }, (_, i) => ({ i, tags: ['a', { n: i }] })), other: { q: [1] } };
  const host = fakeHost(doc);
  const source = IndexRows.create({ root: host.root, rootKey: 'root', fetch: host.fetch, resolve: host.resolve, pageSize: 8 });
  for (const level of [3, 2, 4, 1]) {
    assert.equal(await source.openLevel(level), 'done');
    const state = RowModel.createTreeState(doc, '');
    state.currentExpandLevel = 1;
    state.maxDepth = RowModel.calculateMaxDepth(doc, 50);
    RowModel.ensureMeasured(state);
    while (state.currentExpandLevel < level) RowModel.expandLevel(state);
    if (level === 1) RowModel.buildVisibleRows(state);
    const rows = await allRows(source);
    assert.deepEqual(rows.map(shape), RowModel.getExpandedRowsInRange(state, 0, RowModel.getVisibleRowCount(state)).map(shape), `level ${level}`);
  }
  const big = { rows: Array.from({ length: IndexRows.LEVEL_NODES + 1 }, (_, i) => [i]) };
  const bigHost = fakeHost(big);
  const wideSource = IndexRows.create({ root: bigHost.root, rootKey: 'root', fetch: bigHost.fetch, resolve: bigHost.resolve });
  assert.equal(await wideSource.openLevel(2), 'done');
  assert.equal(await wideSource.openLevel(3), 'wide');
});

test('the page cache stays within its bytes, least recently used pages going first', async () => {
  const doc = Array.from({ length: 20000 }, (_, i) => ({ name: 'record number ' + i }));
  const host = fakeHost(doc);
  const source = IndexRows.create({ root: host.root, rootKey: 'root', fetch: host.fetch, resolve: host.resolve,
    pageSize: 100, cacheBytes: 200000 });
  for (let start = 0; start < 20000; start += 1000) {
    source.rowsInRange(start, start + 40);
    await settle(source);
    assert.ok(source.cachedBytes <= 200000, `${source.cachedBytes} bytes`);
  }
  assert.equal(source.rowCount(), 20001);
  const asked = host.calls.length;
  assert.equal(source.peekRow(15555).placeholder, true); // an overview asks for nothing
  assert.equal(host.calls.length, asked);
  const rows = await allRows({ rowCount: () => 20001, rowsInRange: (a, b) => source.rowsInRange(a, b).slice(19990), get pendingPages() { return source.pendingPages; } });
  assert.equal(rows.at(-1).path, 'root[19999]');
});

test('a row source state answers through the row model, the in-memory state stays as it was', () => {
  const state = RowModel.createTreeState([], 'x');
  const calls = [];
  state.rowSource = { rowCount: () => 7, rowsInRange: (a, b) => { calls.push([a, b]); return []; }, rowAt: () => null,
    indexOfPath: () => 3, isOpen: () => true, toggle: () => true, collapseAll() { calls.push('collapse'); }, expandPathTo: async () => true };
  RowModel.buildVisibleRows(state);
  assert.equal(state.expandAllMode, true);
  assert.equal(RowModel.getVisibleRowCount(state), 7);
  assert.equal(RowModel.measureDocument(state), 7);
  RowModel.getExpandedRowsInRange(state, 2, 4);
  state.selectedPath = 'root[1]';
  assert.equal(RowModel.selectedRowIndex(state), 3);
  assert.equal(RowModel.expandLevel(state), false);
  RowModel.collapseAll(state);
  assert.deepEqual(calls, [[2, 4], 'collapse']);
});

test('edits shown over the file\'s children equal the same edits made in memory, and their reverts take them back', async () => {
  const original = { records: [{ n: 'a' }, { n: 'b' }, { n: 'c' }, { n: 'd' }], meta: { title: 'T', z: 1 } };
  const host = fakeHost(original);
  const source = IndexRows.create({ root: host.root, rootKey: 'doc.json', fetch: host.fetch, resolve: host.resolve, pageSize: 2 });
  for (const p of ['root.records', 'root.records[0]', 'root.records[1]', 'root.meta']) await source.expandPathTo(p);
  const open = ['root', 'root.records', 'root.records[0]', 'root.records[1]', 'root.meta'];
  const before = await allRows(source);
  assert.deepEqual(before.map(shape), memoryRows(original, open).rows.map(shape));
  const id = (path) => source.containerAt(path).id;
  const edited = structuredClone(original);
  const reverts = [];
  // Each step: the change as the rows take it, and the same change in memory.
  const steps = [
    [{ op: 'value', parent: id('root.records[1]'), member: 0, info: { kind: 'string', text: '"B"' } }, (d) => { d.records[1].n = 'B'; }],
    [{ op: 'rename', parent: id('root.meta'), member: 0, key: 'heading' }, (d) => { d.meta = { heading: 'T', z: 1 }; }],
    [{ op: 'remove', parent: id('root.records'), member: 2 }, (d) => { d.records.splice(2, 1); }],
    [{ op: 'add', parent: id('root.records'), before: 4, info: { kind: 'null', text: 'null' } }, (d) => { d.records.push(null); }],
    [{ op: 'add', parent: id('root.records'), before: 1, info: { kind: 'object', id: id('root.records[0]'), count: 1 } },
      (d) => { d.records.splice(1, 0, { n: 'a' }); }],
    [{ op: 'add', parent: id('root.meta'), before: 2, info: { kind: 'number', text: '5', key: 'a' } }, (d) => { d.meta = { a: 5, ...d.meta }; }],
  ];
  for (const [change, inMemory] of steps) {
    reverts.push(source.applyEdit(change));
    inMemory(edited);
    for (const p of open) await source.expandPathTo(p);
    const rows = await allRows(source);
    assert.deepEqual(rows.map(shape), memoryRows(edited, open).rows.map(shape), JSON.stringify(change));
  }
  assert.equal(source.rowsInRange(0, source.rowCount()).find((r) => r.path === 'root.records[1]').added, true);
  while (reverts.length > 0) reverts.pop()();
  for (const p of open) await source.expandPathTo(p);
  assert.deepEqual((await allRows(source)).map(shape), before.map(shape));
});
