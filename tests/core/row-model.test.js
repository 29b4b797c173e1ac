// The row model against a naive pre-order listing, on seeded random documents.

import test from 'node:test';
import assert from 'node:assert/strict';
import JsonCore from '../../ui/core/json-core.js';
import RowModel from '../../ui/core/row-model.js';
import { mulberry32 } from './helpers/random.js';

const { DEPTH_CAP } = RowModel;

const KEYS = ['a', 'b', 'B', '_x', '$y', 'a b', '0', '10', '2', '', 'é', 'x.y', 'q"r', 'line\nfeed',
  '__proto__', 'k1', 'Z', '[0]', 'a.b[1]'];

function isContainer(v) {
  return v !== null && typeof v === 'object';
}

// ------------------------------------------------------------------------------------------
// Oracle: the pre-order listing written out plainly.

function childrenOf(v, path, keyCache) {
  if (!isContainer(v)) return [];
  if (Array.isArray(v)) return v.map((c, i) => ({ key: '[' + i + ']', value: c, path: path + '[' + i + ']' }));
  return JsonCore.sortedKeys(v, keyCache).map((k) => ({ key: k, value: v[k], path: JsonCore.appendPath(path, k) }));
}

// view: { fileName, expanded } (materialised) or { fileName, limit, collapsed, opened }
// (expand all: beyond the limit a container is open when it is in `opened`), with the
// document's key cache as `keys` where seeded lists matter.
function naiveRows(doc, view) {
  const rows = [];
  const stack = [{ key: view.fileName || 'root', value: doc, path: 'root', depth: 0 }];
  while (stack.length > 0) {
    const e = stack.pop();
    const kids = childrenOf(e.value, e.path, view.keys);
    rows.push({
      key: e.key, value: e.value, path: e.path, depth: e.depth,
      hasChildren: kids.length > 0, isArray: Array.isArray(e.value), isObject: isContainer(e.value),
    });
    const beyond = e.depth >= (view.limit == null ? Infinity : view.limit);
    const open = view.expanded
      ? view.expanded.has(e.path)
      : !view.collapsed.has(e.path) && (!beyond || (view.opened !== undefined && view.opened.has(e.path)));
    if (kids.length > 0 && open) {
      for (let i = kids.length - 1; i >= 0; i--) stack.push({ ...kids[i], depth: e.depth + 1 });
    }
  }
  return rows;
}

// Rows per relative depth, summed: the depth table by its definition.
function naiveTable(v) {
  const levels = [];
  let layer = [v];
  while (layer.length > 0) {
    levels.push(layer.length);
    const nextLayer = [];
    for (const n of layer) for (const c of childrenOf(n, '')) if (isContainer(n)) nextLayer.push(c.value);
    layer = nextLayer;
  }
  const table = [];
  let sum = 0;
  for (const n of levels) table.push((sum += n));
  return table;
}

function allContainers(doc) {
  const out = [];
  const stack = [{ v: doc, path: 'root', depth: 0 }];
  while (stack.length > 0) {
    const e = stack.pop();
    if (!isContainer(e.v)) continue;
    out.push(e);
    for (const c of childrenOf(e.v, e.path)) stack.push({ v: c.value, path: c.path, depth: e.depth + 1 });
  }
  return out;
}

// ------------------------------------------------------------------------------------------
// Random documents

function randomScalar(rnd) {
  const r = rnd();
  if (r < 0.3) return Math.floor(rnd() * 100);
  if (r < 0.55) return KEYS[Math.floor(rnd() * KEYS.length)];
  if (r < 0.7) return rnd() < 0.5;
  if (r < 0.8) return null;
  return rnd();
}

function put(container, key, value) {
  if (Array.isArray(container)) container.push(value);
  else JsonCore.define(container, key, value);
}

function randomValue(rnd, depth, maxDepth) {
  const r = rnd();
  if (depth >= maxDepth || r < 0.35) return randomScalar(rnd);
  const node = rnd() < 0.5 ? [] : {};
  const n = rnd() < 0.12 ? 0 : 1 + Math.floor(rnd() * 5);
  for (let i = 0; i < n; i++) put(node, KEYS[Math.floor(rnd() * KEYS.length)], randomValue(rnd, depth + 1, maxDepth));
  return node;
}

function wideValue(rnd) {
  const n = 40 + Math.floor(rnd() * 200);
  const node = rnd() < 0.6 ? [] : {};
  for (let i = 0; i < n; i++) {
    const child = rnd() < 0.5 ? randomScalar(rnd) : randomValue(rnd, 0, 3);
    put(node, 'k' + i + (i % 3 ? '' : ' x'), child);
  }
  return node;
}

// A chain deeper than the table cap, with side branches so deep tables are not all alike.
function deepValue(rnd) {
  const levels = DEPTH_CAP + 2 + Math.floor(rnd() * 60);
  const root = rnd() < 0.5 ? [] : {};
  let node = root;
  for (let d = 0; d < levels; d++) {
    const child = rnd() < 0.5 ? [] : {};
    if (rnd() < 0.3) put(node, 's', randomScalar(rnd));
    if (rnd() < 0.15) put(node, 'side', randomValue(rnd, 0, 3));
    put(node, 'next', child);
    node = child;
  }
  put(node, 'end', randomScalar(rnd));
  return root;
}

function randomDocument(rnd) {
  const r = rnd();
  if (r < 0.08) return randomScalar(rnd);
  if (r < 0.12) return rnd() < 0.5 ? [] : {};
  if (r < 0.45) return randomValue(rnd, 0, 3 + Math.floor(rnd() * 4));
  if (r < 0.7) {
    const root = [];
    for (let i = 0; i < 3; i++) root.push(wideValue(rnd));
    root.push(randomValue(rnd, 0, 4));
    return rnd() < 0.5 ? root : wideValue(rnd);
  }
  const root = {};
  JsonCore.define(root, 'deep', deepValue(rnd));
  JsonCore.define(root, 'wide', wideValue(rnd));
  JsonCore.define(root, 'more', randomValue(rnd, 0, 4));
  return root;
}

// Hand-collapsed paths: real containers, plus texts that must change nothing.
function randomCollapsed(rnd, doc) {
  const set = new Set();
  const containers = allContainers(doc);
  const share = rnd() * 0.3;
  for (const c of containers) if (rnd() < share) set.add(c.path);
  const noise = ['root.nope', 'root..x', 'garbage', 'root[999999]', 'root["missing"]'];
  for (const n of noise) if (rnd() < 0.5) set.add(n);
  for (const c of containers) {
    // Other spellings of a real node: root.a[0] as root.a.0, identifiers quoted.
    if (rnd() < 0.05 && c.path.includes('[')) set.add(c.path.replace(/\[(\d+)\]/, '.$1'));
    if (rnd() < 0.05 && /\.([A-Za-z_$][\w$]*)$/.test(c.path)) set.add(c.path.replace(/\.([A-Za-z_$][\w$]*)$/, '["$1"]'));
  }
  return set;
}

function randomLimit(rnd, height) {
  const options = [null, null, 1, 2, 3, 1 + Math.floor(rnd() * (height + 2))];
  if (height > DEPTH_CAP) options.push(DEPTH_CAP, DEPTH_CAP + 1, DEPTH_CAP + 2, DEPTH_CAP + 5 + Math.floor(rnd() * 40));
  return options[Math.floor(rnd() * options.length)];
}

function stateFor(doc, fileName) {
  const state = RowModel.createTreeState(doc, fileName);
  RowModel.measureDocument(state);
  return state;
}

function assertRowsEqual(actual, expected, label) {
  assert.equal(actual.length, expected.length, label + ': row count');
  for (let i = 0; i < expected.length; i++) {
    const a = actual[i];
    const e = expected[i];
    if (a.path !== e.path || a.key !== e.key || a.depth !== e.depth || a.value !== e.value ||
        a.hasChildren !== e.hasChildren || a.isArray !== e.isArray || a.isObject !== e.isObject) {
      assert.deepEqual({ ...a, value: typeof a.value }, { ...e, value: typeof e.value }, `${label}: row ${i}`);
      assert.fail(`${label}: row ${i} holds another value object`);
    }
  }
}

function checkAgainstOracle(rnd, state, expected, label) {
  const count = expected.length;
  assert.equal(RowModel.getVisibleRowCount(state), count, label + ': count');
  assertRowsEqual(RowModel.getExpandedRowsInRange(state, 0, count + 5), expected, label + ': whole range');
  for (let k = 0; k < 12; k++) {
    const a = Math.floor(rnd() * (count + 2));
    const b = a + Math.floor(rnd() * 70);
    assertRowsEqual(RowModel.getExpandedRowsInRange(state, a, b), expected.slice(a, b), `${label}: range ${a}..${b}`);
  }
  const step = Math.max(1, Math.floor(count / 150));
  for (let i = 0; i < count; i += step) {
    const row = RowModel.getVisibleRow(state, i);
    assertRowsEqual([row], [expected[i]], `${label}: row ${i} alone`);
    assert.equal(RowModel.findVisibleRowIndex(state, expected[i].path), i, `${label}: index of ${expected[i].path}`);
  }
  assert.equal(RowModel.getVisibleRow(state, count), null);
  assert.equal(RowModel.getVisibleRow(state, -1), null);
}

// ------------------------------------------------------------------------------------------

test('metadata equals the depth tables by definition and stays hidden', () => {
  const rnd = mulberry32(7);
  for (let round = 0; round < 40; round++) {
    const doc = randomDocument(rnd);
    const text = JSON.stringify(doc);
    const total = RowModel.computeSubtreeSizes(doc);
    const containers = allContainers(doc);
    assert.equal(total, isContainer(doc) ? naiveTable(doc).at(-1) : 1);
    for (const { v, path } of containers) {
      const full = naiveTable(v);
      const isRoot = path === 'root';
      // The root always has two entries; an empty root reads [1, 1].
      if (isRoot && full.length === 1) full.push(1);
      const stored = RowModel.metadataDepths(v);
      const expected = full.length <= DEPTH_CAP + 2 ? full : [...full.slice(0, DEPTH_CAP + 1), full.at(-1)];
      assert.deepEqual([...stored], expected, `round ${round}: table of ${path}`);
      assert.equal(RowModel.getNodeSize(v), full.at(-1));
      assert.equal(RowModel.metadataHeight(v), full.length - 1);
      for (const r of [0, 1, 2, 3, DEPTH_CAP, DEPTH_CAP + 1, DEPTH_CAP + 2, full.length - 2, full.length + 3]) {
        assert.equal(RowModel.getNodeSizeAtDepth(v, r), r <= 0 ? 1 : full[Math.min(r, full.length - 1)],
          `round ${round}: ${path} at depth ${r}`);
      }
    }
    // Never serialised, listed, spread or matched as a member.
    assert.equal(JSON.stringify(doc), text);
    for (const { v } of containers) {
      assert.equal(Object.getOwnPropertySymbols({ ...v }).length, 0);
      assert.equal(Object.getOwnPropertySymbols(structuredClone(v)).length, 0);
      for (const k of Object.keys(v)) assert.equal(typeof k, 'string');
      assert.equal(JsonCore.own(v, 'nodeDepths'), false);
      assert.equal(JsonCore.own(v, 'nodeSize'), false);
    }
  }
  assert.equal(RowModel.getNodeSize(5), 1);
  assert.equal(RowModel.getNodeSizeAtDepth('x', 4), 1);
  assert.equal(RowModel.getNodeSize({ unmeasured: 1 }), 1);
});

// Random views of random documents against the oracle; `view(rnd, state, doc, scenario)`
// sets the view and answers what the oracle gets beside the file name.
function checkRandomViews(seed, view) {
  const rnd = mulberry32(seed);
  for (let round = 0; round < 60; round++) {
    const doc = randomDocument(rnd);
    const state = stateFor(doc, rnd() < 0.5 ? 'data.json' : '');
    for (let scenario = 0; scenario < 4; scenario++) {
      state.expandAllMode = true;
      const oracle = view(rnd, state, doc, scenario);
      const expected = naiveRows(doc, { fileName: state.fileName, ...oracle });
      const label = `round ${round}, limit ${state.expandAllDepthLimit}, ${state._collapsedInExpandAll.size} collapsed, ` +
        `${state.expandedPaths.size} expanded`;
      checkAgainstOracle(rnd, state, expected, label);
      // Hidden nodes and names of nothing answer -1; a selection is shown exactly when its
      // row is.
      const visible = new Set(expected.map((r) => r.path));
      for (const { path } of allContainers(doc)) {
        if (!visible.has(path)) assert.equal(RowModel.findVisibleRowIndex(state, path), -1, `${label}: hidden ${path}`);
        state.selectedPath = path;
        assert.equal(RowModel.selectionShown(state), visible.has(path), `${label}: ${path} selected`);
      }
      for (const path of ['root.nope', 'root[999999]', 'root..x']) {
        state.selectedPath = path;
        assert.equal(RowModel.selectionShown(state), false, `${label}: ${path} selected`);
      }
      state.selectedPath = null;
    }
  }
}

test('expand-all ranges, counts, rows and indices equal the naive listing', () => {
  checkRandomViews(11, (rnd, state, doc, scenario) => {
    state.expandAllDepthLimit = randomLimit(rnd, RowModel.metadataHeight(doc));
    state._collapsedInExpandAll = scenario === 0 ? new Set() : randomCollapsed(rnd, doc);
    return { limit: state.expandAllDepthLimit, collapsed: state._collapsedInExpandAll };
  });
});

test('branches opened beyond the depth limit: ranges, counts, rows and indices equal the naive listing', () => {
  checkRandomViews(31, (rnd, state, doc, scenario) => {
    state.expandAllDepthLimit = [1, 2, 3, 1 + Math.floor(rnd() * (RowModel.metadataHeight(doc) + 1))][scenario];
    state._collapsedInExpandAll = scenario % 2 === 0 ? new Set() : randomCollapsed(rnd, doc);
    // Opened branches: some with every ancestor opened, some behind a closed one, other
    // spellings and names of nothing, as a search or a restored view leaves them.
    const opened = new Set(['root']);
    for (const c of allContainers(doc)) if (rnd() < 0.35) opened.add(c.path);
    for (const n of ['root.nope', 'garbage', 'root[999999]', 'root[01]', 'root.[0]', 'root["a"]']) if (rnd() < 0.3) opened.add(n);
    state.expandedPaths = opened;
    return { limit: state.expandAllDepthLimit, collapsed: state._collapsedInExpandAll, opened };
  });
});

test('opening a path in expand-all mode with a depth limit', async (t) => {
  // A wide root of records: it opens in expand-all mode with limit 1.
  const records = Array.from({ length: 10001 }, (_, i) => ({ id: i, tags: ['t' + i], geo: { x: i } }));
  const fresh = () => {
    const state = stateFor(records, 'r.json');
    RowModel.buildVisibleRows(state);
    return state;
  };
  const cases = [
    // [name, steps, rows, paths with their rows (-1: not shown)]
    ['the wide root opens with limit 1', () => {}, 10002, { 'root[5]': 6, 'root[5].id': -1 }],
    ['expandPathTo opens the way to a field', (s) => RowModel.expandPathTo(s, 'root[5].geo.x'), 10006,
      { 'root[5]': 6, 'root[5].geo': 7, 'root[5].geo.x': 8, 'root[5].id': 9, 'root[5].tags': 10, 'root[6]': 11 }],
    ['a toggle on a record opens it, a second closes it', (s) => RowModel.toggleNode(s, 'root[3]'), 10005,
      { 'root[3].tags': 7, 'root[3].tags[0]': -1, 'root[4]': 8 }],
    ['a toggle twice closes it again', (s) => { RowModel.toggleNode(s, 'root[3]'); RowModel.toggleNode(s, 'root[3]'); },
      10002, { 'root[3].id': -1, 'root[4]': 5 }],
    ['search branches added together', (s) => RowModel.addExpandedPaths(s, ['root', 'root[9000]', 'root[9000].tags']),
      10006, { 'root[9000].tags[0]': 9005, 'root[9001]': 9006 }],
    ['the collapsed root hides the opened records; opening a path opens the root again', (s) => {
      RowModel.toggleNode(s, 'root[2]');
      RowModel.toggleNode(s, 'root');
      assert.equal(RowModel.getVisibleRowCount(s), 1);
      RowModel.expandPathTo(s, 'root[7]');
    }, 10008, { 'root[2].geo': 4, 'root[7]': 11, 'root[7].id': 13 }],
    ['a level step gives the opened branches up', (s) => {
      s.maxDepth = 3;
      RowModel.toggleNode(s, 'root[2]');
      RowModel.expandLevel(s);
      RowModel.collapseLevel(s);
    }, 10002, { 'root[2]': 3, 'root[2].id': -1 }],
    ['collapse all comes back to the wide root with its opened records', (s) => {
      RowModel.collapseAll(s);
      RowModel.expandPathTo(s, 'root[1]');
      RowModel.buildVisibleRows(s);
      assert.deepEqual([s.expandAllMode, s.expandAllDepthLimit], [true, 1]);
    }, 10005, { 'root[1].tags': 5 }],
  ];
  for (const [name, steps, count, rows] of cases) {
    await t.test(name, () => {
      const state = fresh();
      steps(state);
      assert.equal(RowModel.getVisibleRowCount(state), count);
      for (const [path, index] of Object.entries(rows)) {
        assert.equal(RowModel.findVisibleRowIndex(state, path), index, path);
        if (index >= 0) assert.equal(RowModel.getVisibleRow(state, index).path, path, 'row ' + index);
      }
      const last = RowModel.getExpandedRowsInRange(state, count - 2, count + 3);
      assert.deepEqual(last.map((r) => r.path), count > 2 ? ['root[9999]', 'root[10000]'] : last.map((r) => r.path));
    });
  }
});

test('the selection is its path: the row index follows the rows', async (t) => {
  const doc = { meta: { a: 1, b: { c: 2 } }, tags: ['x'], version: 3 };
  const cases = [
    ['materialised: the branch above opens', false, (s) => RowModel.toggleNode(s, 'root.meta'), 5],
    ['materialised: it closes again', false, (s) => { RowModel.toggleNode(s, 'root.meta'); RowModel.toggleNode(s, 'root.meta'); }, 3],
    ['expand all', false, (s) => RowModel.expandAll(s), 7],
    ['collapse all', true, (s) => RowModel.collapseAll(s), 3],
    ['a level step', false, (s) => { s.maxDepth = 3; RowModel.expandLevel(s); }, 6],
    ['expand-all mode: the branch above closes', true, (s) => RowModel.toggleNode(s, 'root.meta'), 4],
    ['expand-all mode: a path opened above', true, (s) => { RowModel.collapseLevel(s); RowModel.expandPathTo(s, 'root.meta.b'); }, 7],
    ['the node is hidden by its closed parent', false, (s) => { RowModel.selectPath(s, 'root.meta.a'); }, -1],
    ['a path that names nothing', false, (s) => { RowModel.selectPath(s, 'root.gone'); }, -1],
  ];
  for (const [name, expandAll, steps, index] of cases) {
    await t.test(name, () => {
      const state = stateFor(structuredClone(doc), '');
      state.selectedPath = null;
      state.maxDepth = 3;
      if (expandAll) RowModel.expandAll(state);
      RowModel.buildVisibleRows(state);
      const before = RowModel.findVisibleRowIndex(state, 'root.version');
      RowModel.selectPath(state, 'root.version', before);
      assert.equal(RowModel.selectedRowIndex(state), before);
      steps(state);
      RowModel.buildVisibleRows(state);
      assert.equal(RowModel.selectionShown(state), index >= 0);
      assert.equal(RowModel.selectedRowIndex(state), index);
      if (index >= 0) assert.equal(RowModel.getVisibleRow(state, index).path, state.selectedPath);
    });
  }
  await t.test('a view assigned from outside is noticed without the model', () => {
    const state = stateFor(structuredClone(doc), '');
    RowModel.expandAll(state);
    RowModel.selectPath(state, 'root.version', 7);
    state._collapsedInExpandAll = new Set(['root.meta']);
    assert.equal(RowModel.selectedRowIndex(state), 4);
    state.expandAllDepthLimit = 1;
    assert.equal(RowModel.selectedRowIndex(state), 3);
    state._collapsedInExpandAll.delete('root.meta');
    state.expandAllDepthLimit = null;
    assert.equal(RowModel.selectedRowIndex(state), 7);
    state._collapsedInExpandAll.add('root.tags');
    assert.equal(RowModel.selectedRowIndex(state), 6);
  });
});

test('windows walked one after another start where the last walk left off and equal the naive listing', () => {
  // A chain 3,000 levels deep with siblings at every level, and a wide array beside it.
  let chain = { end: 1 };
  for (let d = 0; d < 3000; d++) chain = d % 2 ? { a: chain, b: d, c: [d] } : [chain, d];
  const doc = { chain, wide: Array.from({ length: 500 }, (_, i) => ({ i, t: [i] })) };
  const state = stateFor(doc, '');
  const rnd = mulberry32(41);
  for (const [limit, collapsed] of [[null, []], [2000, []], [null, ['root.wide[3]']]]) {
    RowModel.expandAll(state);
    state.expandAllDepthLimit = limit;
    state._collapsedInExpandAll = new Set(collapsed);
    const expected = naiveRows(doc, { limit, collapsed: state._collapsedInExpandAll });
    const count = expected.length;
    assert.equal(RowModel.getVisibleRowCount(state), count);
    let at = Math.floor(rnd() * count);
    for (let k = 0; k < 400; k++) {
      // Mostly a row or a window next to the last one, now and then a jump.
      at = rnd() < 0.1 ? Math.floor(rnd() * count) : Math.max(0, Math.min(count - 1, at + Math.floor(rnd() * 9) - 4));
      const width = 1 + Math.floor(rnd() * 40);
      const label = `limit ${limit}, rows ${at}..${at + width}`;
      assertRowsEqual(RowModel.getExpandedRowsInRange(state, at, at + width), expected.slice(at, at + width), label);
      const probe = Math.min(count - 1, at + Math.floor(rnd() * 60) - 20);
      if (probe >= 0) assert.equal(RowModel.findVisibleRowIndex(state, expected[probe].path), probe, `${label}: index of row ${probe}`);
    }
  }
});

test('materialised rows equal the naive listing of the expanded set', () => {
  const rnd = mulberry32(23);
  for (let round = 0; round < 50; round++) {
    const doc = randomDocument(rnd);
    const state = stateFor(doc, 'f.json');
    const share = rnd();
    for (const { path } of allContainers(doc)) if (rnd() < share) state.expandedPaths.add(path);
    if (rnd() < 0.2) state.expandedPaths.add('root.a.0'); // another spelling opens nothing
    RowModel.buildVisibleRows(state);
    assert.equal(state.expandAllMode, false);
    const expected = naiveRows(doc, { fileName: 'f.json', expanded: state.expandedPaths });
    assertRowsEqual(state.visibleRows, expected, `round ${round}`);
    checkAgainstOracle(rnd, state, expected, `round ${round}`);
    assert.equal(RowModel.findVisibleRowIndex(state, 'root.nothing'), -1);
  }
});

test('metadata updated along an edited path equals a full measurement', () => {
  const rnd = mulberry32(31);
  for (let round = 0; round < 30; round++) {
    const doc = { deep: deepValue(rnd), wide: wideValue(rnd), list: [wideValue(rnd), randomValue(rnd, 0, 4)] };
    const state = stateFor(doc, '');
    state.expandAllMode = true;
    for (let edit = 0; edit < 12; edit++) {
      // Queries before the edit fill the caches (prefix sums, deep counts) it must outdate.
      state.expandAllDepthLimit = [null, null, 2, DEPTH_CAP + 3][Math.floor(rnd() * 4)];
      state._collapsedInExpandAll = rnd() < 0.7 ? new Set() : randomCollapsed(rnd, doc);
      const windows = Array.from({ length: 6 }, () => Math.floor(rnd() * RowModel.getVisibleRowCount(state)));
      for (const w of windows) RowModel.getExpandedRowsInRange(state, w, w + 40);
      const containers = allContainers(doc);
      const { v: parent, path } = containers[Math.floor(rnd() * containers.length)];
      const keys = Array.isArray(parent) ? parent.map((_, i) => i) : Object.keys(parent);
      const key = keys[Math.floor(rnd() * keys.length)];
      const fresh = rnd() < 0.3 ? deepValue(rnd) : randomValue(rnd, 0, 4);
      const op = keys.length === 0 ? 'insert' : ['insert', 'replace', 'delete', 'inPlace'][Math.floor(rnd() * 4)];
      let removed;
      let added;
      if (op === 'insert') {
        if (Array.isArray(parent)) parent.splice(Math.floor(rnd() * (parent.length + 1)), 0, fresh);
        else JsonCore.define(parent, 'new' + edit, fresh);
        added = fresh;
      } else if (op === 'replace') {
        removed = parent[key];
        JsonCore.define(parent, key, fresh);
        added = fresh;
      } else if (op === 'delete') {
        removed = parent[key];
        if (Array.isArray(parent)) parent.splice(key, 1);
        else delete parent[key];
      } else {
        // A child container changed in place, reported as itself before and after.
        const child = parent[key];
        if (!isContainer(child)) continue;
        put(child, 'grown', fresh);
        removed = child;
        added = child;
      }
      JsonCore.invalidateKeys(state.keys);
      assert.equal(RowModel.applyEditToMetadata(state, path, removed, added), true);
      // Windows first: measuring the copy below starts the caches afresh.
      const expected = naiveRows(doc, { limit: state.expandAllDepthLimit, collapsed: state._collapsedInExpandAll });
      assert.equal(RowModel.getVisibleRowCount(state), expected.length);
      for (const w of windows) {
        assertRowsEqual(RowModel.getExpandedRowsInRange(state, w, w + 40), expected.slice(w, w + 40),
          `round ${round}, edit ${edit} (${op} at ${path}): window ${w}`);
      }
      const copy = structuredClone(doc);
      assert.equal(state.totalExpandedCount, RowModel.computeSubtreeSizes(copy), `round ${round}, edit ${edit}`);
      const a = allContainers(doc);
      const b = allContainers(copy);
      for (let i = 0; i < a.length; i++) {
        assert.deepEqual([...RowModel.metadataDepths(a[i].v)], [...RowModel.metadataDepths(b[i].v)],
          `round ${round}, edit ${edit} (${op} at ${path}): table of ${a[i].path}`);
      }
    }
    state.expandAllDepthLimit = rnd() < 0.5 ? null : DEPTH_CAP + 3;
    state._collapsedInExpandAll = randomCollapsed(rnd, doc);
    const expected = naiveRows(doc, { limit: state.expandAllDepthLimit, collapsed: state._collapsedInExpandAll });
    checkAgainstOracle(rnd, state, expected, `round ${round} after edits`);
  }
  // Paths that do not lead through measured containers leave the work to a full measurement.
  const state = stateFor({ a: [1], s: 'x' }, '');
  assert.equal(RowModel.applyEditToMetadata(state, 'root.s', undefined, 1), false);
  assert.equal(state.metadataDirty, true);
});

test('named cases of the row listing', async (t) => {
  await t.test('keys sort; a fully expanded object lists root, a, b, b.c', () => {
    const doc = { b: { c: 1 }, a: 1 };
    const state = stateFor(doc, '');
    RowModel.expandPathTo(state, 'root.b');
    RowModel.buildVisibleRows(state);
    assert.deepEqual(state.visibleRows.map((r) => r.path), ['root', 'root.a', 'root.b', 'root.b.c']);
    RowModel.expandAll(state);
    assert.deepEqual(RowModel.getExpandedRowsInRange(state, 0, 10).map((r) => r.key), ['root', 'a', 'b', 'c']);
  });

  await t.test('a scalar root is one row named after the file', () => {
    for (const [name, key] of [['n.json', 'n.json'], ['', 'root']]) {
      const state = stateFor(42, name);
      assert.equal(state.totalExpandedCount, 1);
      RowModel.buildVisibleRows(state);
      assert.deepEqual(state.visibleRows.map((r) => [r.key, r.value, r.hasChildren, r.isObject]), [[key, 42, false, false]]);
      RowModel.expandAll(state);
      assert.equal(RowModel.getVisibleRowCount(state), 1);
      assert.equal(RowModel.getVisibleRow(state, 0).key, key);
    }
  });

  await t.test('an empty root object measures [1, 1] and has no children', () => {
    const state = stateFor({}, '');
    assert.deepEqual([...RowModel.metadataDepths(state.jsonData)], [1, 1]);
    RowModel.expandAll(state);
    assert.deepEqual(RowModel.getExpandedRowsInRange(state, 0, 5).map((r) => r.hasChildren), [false]);
  });

  await t.test('the wide-root rule starts at 10001 children', () => {
    for (const [n, mode, rows] of [[10000, false, 10001], [10001, true, 10002]]) {
      const state = stateFor(Array.from({ length: n }, (_, i) => ({ i })), '');
      RowModel.buildVisibleRows(state);
      assert.equal(state.expandAllMode, mode);
      assert.equal(state.expandAllDepthLimit, mode ? 1 : null);
      assert.equal(RowModel.getVisibleRowCount(state), rows);
      assert.equal(RowModel.getVisibleRow(state, rows - 1).path, `root[${n - 1}]`);
      // Collapsing everything goes straight back to the same view at the next build.
      RowModel.collapseAll(state);
      RowModel.buildVisibleRows(state);
      assert.equal(state.expandAllMode, mode);
    }
  });

  await t.test('expand all on N values gives N rows; the last three come without the rest', () => {
    const doc = { list: [1, [2, 3], { x: [4] }], z: null };
    const state = stateFor(doc, '');
    RowModel.expandAll(state);
    const all = naiveRows(doc, { limit: null, collapsed: new Set() });
    const n = RowModel.getVisibleRowCount(state);
    assert.equal(n, all.length);
    assert.deepEqual(RowModel.getExpandedRowsInRange(state, n - 3, n).map((r) => r.path), all.slice(-3).map((r) => r.path));
  });

  await t.test('collapsing a node, then its parent, hides only the parent\'s rows', () => {
    const doc = { a: { b: { c: [1, 2, 3] }, d: 1 }, e: [5, 6] };
    const state = stateFor(doc, '');
    RowModel.expandAll(state);
    const full = RowModel.getVisibleRowCount(state);
    RowModel.toggleNode(state, 'root.a.b.c');
    assert.equal(RowModel.getVisibleRowCount(state), full - 3);
    RowModel.toggleNode(state, 'root.a');
    assert.equal(RowModel.getVisibleRowCount(state), full - (RowModel.getNodeSize(doc.a) - 1));
    assert.deepEqual(RowModel.getExpandedRowsInRange(state, 1, 10).map((r) => r.path), ['root.a', 'root.e', 'root.e[0]', 'root.e[1]']);
  });

  await t.test('the depth limit hides deeper paths from the index lookup', () => {
    const doc = { x: [{ y: 1 }] };
    const state = stateFor(doc, '');
    RowModel.expandAll(state);
    for (const [limit, index] of [[2, -1], [3, 3]]) {
      state.expandAllDepthLimit = limit;
      assert.equal(RowModel.getFlatIndexForPath(state, 'root.x[0].y'), index);
    }
  });

  await t.test('lookups compare path texts; malformed texts fail as the path reader does', () => {
    const doc = { items: [{ 'a b': 1 }] };
    const state = stateFor(doc, '');
    RowModel.expandPathTo(state, 'root.items[0]');
    RowModel.buildVisibleRows(state);
    for (const expandAll of [false, true]) {
      if (expandAll) RowModel.expandAll(state);
      assert.equal(RowModel.findVisibleRowIndex(state, 'root.items[0]["a b"]'), 3);
      assert.equal(RowModel.findVisibleRowIndex(state, 'root.items.0'), -1);
      assert.equal(RowModel.findVisibleRowIndex(state, 'root["items"][0]'), -1);
      assert.equal(RowModel.findVisibleRowIndex(state, 'root.missing'), -1);
      assert.equal(RowModel.findVisibleRowIndex(state, 'root.items[7]'), -1);
    }
    assert.throws(() => RowModel.getFlatIndexForPath(state, 'root.items[x]'), /Ungültiger Arrayindex/);
  });

  await t.test('expandPathTo adds the canonical way; a malformed path adds only root', () => {
    const state = RowModel.createTreeState({}, '');
    state.expandedPaths = new Set();
    RowModel.expandPathTo(state, 'root.a[007]["b"]');
    assert.deepEqual([...state.expandedPaths], ['root', 'root.a', 'root.a[7]', 'root.a[7].b']);
    state.expandedPaths = new Set();
    assert.throws(() => RowModel.expandPathTo(state, 'root..a'), /Leeres Pfadsegment/);
    assert.deepEqual([...state.expandedPaths], ['root']);
  });

  await t.test('seeded key lists keep their order in rows and lookups', () => {
    const obj = {};
    const keys = [];
    for (let i = 0; i < 60; i++) {
      const k = 'z' + (59 - i);
      obj[k] = i % 2 ? { v: i } : i;
      keys.push(k);
    }
    const state = RowModel.createTreeState({ obj }, '');
    JsonCore.seedKeys(obj, keys, state.keys);
    RowModel.measureDocument(state);
    RowModel.expandAll(state);
    const expected = naiveRows(state.jsonData, { limit: null, collapsed: new Set(), keys: state.keys });
    assert.equal(expected[2].key, 'z59');
    checkAgainstOracle(mulberry32(3), state, expected, 'seeded');
  });
});

test('documents 20,000 levels deep measure and list without recursion', () => {
  const levels = 20000;
  const doc = [];
  let node = doc;
  for (let d = 0; d < levels; d++) {
    const child = d % 2 ? [] : {};
    put(node, 'n', child);
    put(node, 'v', d);
    node = child;
  }
  const state = stateFor(doc, '');
  const total = 1 + 2 * levels;
  assert.equal(state.totalExpandedCount, total);
  assert.equal(RowModel.metadataHeight(doc), levels);
  RowModel.expandAll(state);
  assert.equal(RowModel.getVisibleRowCount(state), total);
  // The innermost container is row `levels`; the values then unwind up to the root's.
  const deepest = RowModel.getVisibleRow(state, levels);
  assert.equal(deepest.depth, levels);
  assert.equal(RowModel.findVisibleRowIndex(state, deepest.path), levels);
  assert.deepEqual(RowModel.getExpandedRowsInRange(state, total - 2, total + 10).map((r) => r.depth), [2, 1]);
  // A limit far beyond the table cap: the chain down to the limit, one value per level above.
  state.expandAllDepthLimit = 5000;
  assert.equal(RowModel.getVisibleRowCount(state), 1 + 5000 + 4999 + 1);
  assert.equal(RowModel.getVisibleRow(state, 5000).depth, 5000);
  // Collapsing a node near the top hides everything below it, limit or not.
  const third = RowModel.getVisibleRow(state, 3).path;
  state._collapsedInExpandAll = new Set([third]);
  assert.equal(RowModel.getVisibleRowCount(state), 4 + 3);
});

test('the measurer runs in slices and gives the same tables', () => {
  const rnd = mulberry32(5);
  const doc = Array.from({ length: 3000 }, () => randomValue(rnd, 0, 4));
  const copy = structuredClone(doc);
  const m = RowModel.createMeasurer(doc);
  let slices = 0;
  while (!m.step(0)) slices++;
  assert.ok(slices > 2, 'a zero budget stops after each batch');
  assert.equal(m.total, RowModel.computeSubtreeSizes(copy));
  const a = allContainers(doc);
  const b = allContainers(copy);
  for (let i = 0; i < a.length; i++) assert.deepEqual(RowModel.metadataDepths(a[i].v), RowModel.metadataDepths(b[i].v));
});

test('level steps, expand all, collapse all and toggles', async (t) => {
  await t.test('records: one step opens everything, one back sets limit 1', () => {
    const doc = Array.from({ length: 5 }, (_, i) => ({ id: i, name: 'n' + i }));
    const state = stateFor(doc, '');
    state.maxDepth = RowModel.calculateMaxDepth(doc);
    assert.equal(state.maxDepth, 2);
    assert.equal(RowModel.expandLevel(state), true);
    assert.deepEqual([state.currentExpandLevel, state.expandAllMode, state.expandAllDepthLimit], [2, true, null]);
    assert.equal(RowModel.getVisibleRowCount(state), 16);
    assert.equal(RowModel.expandLevel(state), false);
    assert.equal(RowModel.collapseLevel(state), true);
    assert.deepEqual([state.currentExpandLevel, state.expandAllMode, state.expandAllDepthLimit], [1, true, 1]);
    assert.equal(RowModel.getVisibleRowCount(state), 6);
    assert.equal(RowModel.collapseLevel(state), false);
  });

  await t.test('a level change empties the collapsed and the opened set; a toggle beyond the limit opens', () => {
    const doc = { a: { b: { c: 1 } }, d: [1] };
    const state = stateFor(doc, '');
    state.maxDepth = RowModel.calculateMaxDepth(doc);
    RowModel.expandLevel(state);
    assert.equal(state.expandAllDepthLimit, 2);
    assert.equal(RowModel.getVisibleRowCount(state), 5);
    assert.equal(RowModel.toggleNode(state, 'root.a.b'), true);
    assert.equal(RowModel.isNodeOpen(state, 'root.a.b', 2), true);
    assert.equal(RowModel.getVisibleRowCount(state), 6);
    assert.equal(RowModel.toggleNode(state, 'root.a'), true);
    assert.equal(RowModel.isNodeOpen(state, 'root.a', 1), false);
    assert.equal(RowModel.getVisibleRowCount(state), 4);
    RowModel.expandLevel(state);
    assert.equal(state._collapsedInExpandAll.size, 0);
    assert.deepEqual([...state.expandedPaths], ['root']);
    assert.equal(state.expandAllDepthLimit, null);
    RowModel.collapseLevel(state);
    assert.equal(RowModel.isNodeOpen(state, 'root.a.b', 2), false);
  });

  await t.test('expand all and collapse all set the state of their rows', () => {
    const state = RowModel.createTreeState({ a: [1, 2] }, '');
    state.maxDepth = 2;
    state.expandedPaths.add('root.a');
    RowModel.expandAll(state);
    assert.equal(state.metadataDirty, false);
    assert.deepEqual([state.expandAllMode, state.expandAllDepthLimit, [...state.expandedPaths], state.currentExpandLevel,
      state.totalExpandedCount], [true, null, ['root'], 2, 4]);
    state.expandedPaths.add('root.a');
    RowModel.expandAllForLine(state);
    assert.deepEqual([...state.expandedPaths], ['root', 'root.a']);
    RowModel.collapseAll(state);
    assert.deepEqual([state.expandAllMode, state.expandAllDepthLimit, [...state.expandedPaths], state.currentExpandLevel],
      [false, null, ['root'], 1]);
  });

  await t.test('the sampled depth looks at the first 20 children only', () => {
    const hidden = Array.from({ length: 25 }, (_, i) => (i === 21 ? { deep: { x: 1 } } : i));
    for (const [value, depth] of [[7, 0], [[], 0], [[1, 2], 1], [[{ a: 1 }], 2], [hidden, 1], [[[[[]]]], 3]]) {
      assert.equal(RowModel.calculateMaxDepth(value), depth, JSON.stringify(value));
    }
    let chain = 1;
    for (let i = 0; i < 80; i++) chain = [chain];
    assert.equal(RowModel.calculateMaxDepth(chain), 50);
  });
});

test('a measurement running in slices: limit 1 answers without it, deeper questions finish it', () => {
  const rnd = mulberry32(23);
  for (let round = 0; round < 30; round++) {
    // Wide roots of records, arrays or objects, some with scalars and empty containers.
    const n = 300 + Math.floor(rnd() * 400);
    const root = rnd() < 0.5 ? [] : {};
    for (let i = 0; i < n; i++) {
      const child = rnd() < 0.2 ? randomScalar(rnd) : rnd() < 0.05 ? [] : randomValue(rnd, 1, 4);
      put(root, 'k' + i, child);
    }
    const state = RowModel.createTreeState(root, round % 2 ? 'f.json' : '');
    state.maxDepth = RowModel.calculateMaxDepth(root);
    RowModel.beginMeasurement(state);
    assert.equal(RowModel.continueMeasurement(state, 0), false, `round ${round}: one batch does not finish`);
    assert.equal(state.metadataDirty, true);

    state.expandAllMode = true;
    state.expandAllDepthLimit = 1;
    const top = naiveRows(root, { fileName: state.fileName, limit: 1, collapsed: new Set() });
    checkAgainstOracle(rnd, state, top, `round ${round}, limit 1 while measuring`);
    state._collapsedInExpandAll = new Set(['root', 'root[1]', 'root.k1']);
    assert.equal(RowModel.getVisibleRowCount(state), 1, `round ${round}: collapsed root`);
    state._collapsedInExpandAll = new Set();
    assert.equal(RowModel.measurementPending(state), true, `round ${round}: limit 1 leaves it running`);

    // The slices go on until a question needs sizes; a level step, expand all or a deeper
    // limit then finishes the same measurement.
    RowModel.continueMeasurement(state, 0);
    const copy = structuredClone(root);
    const total = RowModel.computeSubtreeSizes(copy);
    const action = round % 3;
    if (action === 0) RowModel.expandLevel(state);
    else if (action === 1) RowModel.expandAll(state);
    else state.expandAllDepthLimit = 2;
    const limit = state.expandAllDepthLimit;
    const expected = naiveRows(root, { fileName: state.fileName, limit, collapsed: new Set() });
    checkAgainstOracle(rnd, state, expected, `round ${round}, action ${action}`);
    assert.equal(RowModel.measurementPending(state), false);
    assert.equal(state.metadataDirty, false);
    if (action !== 2) assert.equal(state.totalExpandedCount, total);
    const a = allContainers(root);
    const b = allContainers(copy);
    for (let i = 0; i < a.length; i++) {
      assert.deepEqual(RowModel.metadataDepths(a[i].v), RowModel.metadataDepths(b[i].v), `round ${round}: ${a[i].path}`);
    }
  }
});

test('a running measurement ends with an edit, a new document or a full measurement', async (t) => {
  const records = () => Array.from({ length: 5000 }, (_, i) => ({ id: i, tags: [i, { x: i }] }));

  await t.test('an edit ends it; the next measurement sees the edited document', () => {
    const doc = records();
    const state = RowModel.createTreeState(doc, '');
    RowModel.beginMeasurement(state);
    RowModel.continueMeasurement(state, 0);
    doc[3].tags.push({ added: [1, 2] });
    assert.equal(RowModel.applyEditToMetadata(state, 'root[3].tags', undefined, doc[3].tags.at(-1)), false);
    assert.deepEqual([RowModel.measurementPending(state), state.metadataDirty], [false, true]);
    assert.equal(RowModel.continueMeasurement(state), false, 'nothing left to continue');
    assert.equal(RowModel.ensureMeasured(state), naiveTable(doc).at(-1));
    RowModel.expandAll(state);
    checkAgainstOracle(mulberry32(1), state, naiveRows(doc, { limit: null, collapsed: new Set() }), 'after the edit');
  });

  await t.test('marking the metadata dirty ends it', () => {
    const state = RowModel.createTreeState(records(), '');
    RowModel.beginMeasurement(state);
    RowModel.markMetadataDirty(state);
    assert.deepEqual([RowModel.measurementPending(state), state.metadataDirty], [false, true]);
  });

  await t.test('a measurement of a replaced document is dropped, never finished', () => {
    const old = records();
    const state = RowModel.createTreeState(old, '');
    RowModel.beginMeasurement(state);
    RowModel.continueMeasurement(state, 0);
    const next = [1, [2, 3]];
    state.jsonData = next;
    state.metadataDirty = true;
    assert.equal(RowModel.measurementPending(state), false);
    assert.equal(RowModel.hasMetadata(old), false, 'the old root was never finished');
    assert.equal(RowModel.ensureMeasured(state), 5);
  });

  await t.test('measureDocument finishes the running measurement', () => {
    const doc = records();
    const state = RowModel.createTreeState(doc, '');
    RowModel.beginMeasurement(state);
    RowModel.continueMeasurement(state, 0);
    assert.equal(RowModel.measureDocument(state), 1 + 5000 * 6);
    assert.deepEqual([RowModel.measurementPending(state), state.metadataDirty], [false, false]);
  });

  await t.test('documents that finish at once: scalars, empty and no document', () => {
    for (const [value, total] of [[7, 1], [[], 1], [{}, 1], [undefined, 0]]) {
      const state = RowModel.createTreeState(value, '');
      RowModel.beginMeasurement(state);
      assert.equal(RowModel.continueMeasurement(state, 0), true, JSON.stringify(value));
      assert.deepEqual([state.totalExpandedCount, state.metadataDirty], [total, false]);
    }
  });
});
