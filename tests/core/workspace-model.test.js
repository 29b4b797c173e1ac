// WorkspaceModel: stored views and workspace records come back usable whatever storage
// holds, the recent list keeps its order and size, preferences survive a failing storage,
// and the operation queue runs one operation at a time with failures kept to themselves.

import test from 'node:test';
import assert from 'node:assert/strict';
import WorkspaceModel from '../../ui/core/workspace-model.js';

const { safeView, restoredTabs, workspaceRecord, recentList, withRecent, createPreferences, createOperationQueue } =
  WorkspaceModel;
const nameOf = (path) => path.split('/').pop();
const DEFAULT_VIEW = { scrollTop: 0, expanded: ['root'], expandAllMode: false, depth: null, collapsed: [], selectedPath: null };

test('safeView normalises every field of whatever was stored', () => {
  const many = Array.from({ length: 600 }, (_, i) => `root[${i}]`);
  const cases = [
    ['absent', undefined, DEFAULT_VIEW],
    ['null', null, DEFAULT_VIEW],
    ['text', 'view', DEFAULT_VIEW],
    ['array', [1, 2], DEFAULT_VIEW],
    ['good', { scrollTop: 220, expanded: ['root', 'root.a'], expandAllMode: true, depth: 3, collapsed: ['root.b'], selectedPath: 'root.a' },
      { scrollTop: 220, expanded: ['root', 'root.a'], expandAllMode: true, depth: 3, collapsed: ['root.b'], selectedPath: 'root.a' }],
    ['negative scroll', { scrollTop: -5 }, { ...DEFAULT_VIEW, scrollTop: 0 }],
    ['infinite scroll', { scrollTop: Infinity }, DEFAULT_VIEW],
    ['scroll as text', { scrollTop: '100' }, DEFAULT_VIEW],
    ['mixed paths', { expanded: ['root', 7, null, 'root.x', { p: 1 }], collapsed: [false, 'root.y'] },
      { ...DEFAULT_VIEW, expanded: ['root', 'root.x'], collapsed: ['root.y'] }],
    ['expanded not a list', { expanded: 'root.a', collapsed: 'root.b' }, DEFAULT_VIEW],
    ['mode truthy but not true', { expandAllMode: 'true' }, DEFAULT_VIEW],
    ['depth zero', { depth: 0 }, DEFAULT_VIEW],
    ['depth fraction', { depth: 2.5 }, DEFAULT_VIEW],
    ['depth infinite', { depth: Infinity }, DEFAULT_VIEW],
    ['depth text', { depth: '2' }, DEFAULT_VIEW],
    ['selection not text', { selectedPath: 3 }, DEFAULT_VIEW],
  ];
  for (const [name, input, want] of cases) assert.deepEqual(safeView(input), want, name);
  const long = safeView({ expanded: [1, ...many], collapsed: many });
  assert.equal(long.expanded.length, 500);
  assert.equal(long.expanded[0], 'root[0]');
  assert.equal(long.collapsed.length, 500);
  const hostile = { get scrollTop() { throw new Error('no'); }, expanded: ['root.q'] };
  assert.deepEqual(safeView(hostile), { ...DEFAULT_VIEW, expanded: ['root.q'] });
});

test('a tree state round-trips through its stored view', () => {
  const tree = {
    scrollTop: 44, expandedPaths: new Set(['root', 'root.a']), expandAllMode: true, expandAllDepthLimit: 2,
    _collapsedInExpandAll: new Set(['root.a.b']), selectedPath: 'root.a',
  };
  const view = WorkspaceModel.viewOf(tree);
  assert.deepEqual(JSON.parse(JSON.stringify(view)), view);
  const back = WorkspaceModel.treeFieldsOf(view, 9);
  assert.deepEqual([...back.expandedPaths], ['root', 'root.a']);
  assert.deepEqual([...back._collapsedInExpandAll], ['root.a.b']);
  assert.equal(back.expandAllDepthLimit, 2);
  assert.equal(back.currentExpandLevel, 2);
  // Everything open without a limit is the deepest level, so the level steps go on from there.
  assert.equal(WorkspaceModel.treeFieldsOf({ expandAllMode: true }, 9).currentExpandLevel, 9);
  assert.equal(WorkspaceModel.treeFieldsOf({}, 9).currentExpandLevel, 1);
});

test('restore: malformed records, 40 tabs, repeated and non-text paths', () => {
  const tabs = (n) => Array.from({ length: n }, (_, i) => ({ path: `/d/f${i}.json`, view: { scrollTop: i } }));
  const paths = (r) => r.tabs.map((t) => t.path);
  for (const record of [undefined, null, 'text', 7, [], {}, { tabs: 'x' }, { tabs: {} }, { tabs: [] }, { tabs: [null, 3, 'p'] }]) {
    assert.deepEqual(restoredTabs(record, nameOf), { tabs: [], activeIndex: -1 }, JSON.stringify(record));
  }
  const forty = restoredTabs({ tabs: tabs(40), active: '/d/f39.json' }, nameOf);
  assert.equal(forty.tabs.length, 30);
  assert.equal(forty.activeIndex, 0, 'an active path beyond the restored tabs falls back to the first');
  const mixed = restoredTabs({
    tabs: [{ path: '/a.json', view: 'bad' }, { path: 42 }, null, { path: '/b.json', view: { depth: 2 } }, { path: '/a.json' }, { view: {} }, { path: '' }],
    active: '/b.json',
  }, nameOf);
  assert.deepEqual(paths(mixed), ['/a.json', '/b.json']);
  assert.deepEqual(mixed.tabs.map((t) => t.name), ['a.json', 'b.json']);
  assert.deepEqual(mixed.tabs[0].view, DEFAULT_VIEW);
  assert.equal(mixed.tabs[1].view.depth, 2);
  assert.equal(mixed.activeIndex, 1);
  // The 30 looked at are the first 30 elements, skipped ones included.
  const withGaps = restoredTabs({ tabs: [...Array(29).fill({ path: 5 }), ...tabs(3)] }, nameOf);
  assert.deepEqual(paths(withGaps), ['/d/f0.json']);
  assert.equal(restoredTabs({ tabs: tabs(2) }, () => { throw new Error('x'); }).tabs[0].name, '/d/f0.json');
});

test('the stored record: tabs with a path in order, the live view for the active one', () => {
  const entries = [
    { id: 1, path: '/old-name.json', view: { scrollTop: 10 } },
    { id: 2, path: undefined, view: { scrollTop: 20 } }, // a result tab
    { id: 3, path: '/c.json', view: undefined }, // restored, never shown
  ];
  const record = workspaceRecord(entries, { id: 1, path: '/saved-as.json', view: { scrollTop: 99, selectedPath: 'root.x' } });
  assert.deepEqual(record.tabs.map((t) => [t.path, t.view.scrollTop, t.view.selectedPath]),
    [['/saved-as.json', 99, 'root.x'], ['/c.json', 0, null]]);
  assert.equal(record.active, '/saved-as.json');
  assert.deepEqual(workspaceRecord(entries, null).tabs.map((t) => t.path), ['/old-name.json', '/c.json']);
  assert.equal(workspaceRecord(entries, null).active, null);
  assert.equal(workspaceRecord(entries, { id: 2, path: null, view: {} }).active, null);
  // What is stored comes back as it went.
  const again = restoredTabs(JSON.parse(JSON.stringify(record)), nameOf);
  assert.deepEqual(again.tabs.map((t) => t.view), record.tabs.map((t) => t.view));
});

test('recent files: newest first, no repeats, 12 at most, non-text dropped', () => {
  assert.deepEqual(recentList('x'), []);
  assert.deepEqual(recentList(['/a', 3, null, '/b', '/a', '']), ['/a', '/b']);
  assert.equal(recentList(Array.from({ length: 20 }, (_, i) => `/f${i}`)).length, 12);
  let list = [];
  for (let i = 0; i < 14; i++) list = withRecent(list, `/f${i}`);
  assert.equal(list.length, 12);
  assert.deepEqual(list.slice(0, 2), ['/f13', '/f12']);
  const before = list.slice();
  const moved = withRecent(list, '/f5');
  assert.deepEqual(list, before, 'the input list stays as it was');
  assert.equal(moved[0], '/f5');
  assert.equal(moved.filter((p) => p === '/f5').length, 1);
  assert.equal(moved.length, 12);
});

test('preferences: fallbacks for absent, null and broken values; failing storage', () => {
  const store = new Map();
  const storage = { getItem: (k) => (store.has(k) ? store.get(k) : null), setItem: (k, v) => store.set(k, v) };
  const { readPreference, writePreference } = createPreferences(() => storage);
  assert.equal(readPreference('k', 'fb'), 'fb');
  writePreference('k', { a: [1] });
  assert.equal(store.get('k'), '{"a":[1]}');
  assert.deepEqual(readPreference('k', null), { a: [1] });
  store.set('k', 'null');
  assert.equal(readPreference('k', 5), 5);
  store.set('k', '{broken');
  assert.equal(readPreference('k', 5), 5);
  store.set('k', 'false');
  assert.equal(readPreference('k', 5), false);
  const cyclic = {};
  cyclic.self = cyclic;
  writePreference('k', cyclic);
  writePreference('k', 10n);
  assert.equal(store.get('k'), 'false', 'a value without JSON form leaves the stored one');

  const failing = createPreferences(() => ({
    getItem() { throw new Error('SecurityError'); },
    setItem() { throw new Error('QuotaExceededError'); },
  }));
  assert.equal(failing.readPreference('k', 'fb'), 'fb');
  assert.doesNotThrow(() => failing.writePreference('k', 1));
  const noStorage = createPreferences(() => { throw new Error('no storage'); });
  assert.equal(noStorage.readPreference('k', 'fb'), 'fb');
  assert.doesNotThrow(() => noStorage.writePreference('k', 1));
});

test('queue: one at a time in order; a failure reaches its caller and never blocks the next', async () => {
  const log = [];
  const q = createOperationQueue({ begin: () => log.push('begin'), end: () => log.push('end') });
  const tick = () => new Promise((r) => setTimeout(r, 1));
  let running = 0;
  const op = (name, fail) => async () => {
    running++;
    assert.equal(running, 1, 'never two at once');
    assert.equal(q.busy(), true);
    log.push(name);
    await tick();
    running--;
    if (fail) throw new Error(name);
    return name;
  };
  const a = q.queue(op('a'));
  const b = q.queue(op('b', true));
  const c = q.queue(() => { throw new Error('sync'); });
  const d = q.queue(op('d'));
  assert.equal(await a, 'a');
  await assert.rejects(b, /b/);
  await assert.rejects(c, /sync/);
  assert.equal(await d, 'd');
  assert.deepEqual(log, ['begin', 'a', 'end', 'begin', 'b', 'end', 'begin', 'end', 'begin', 'd', 'end']);
  assert.equal(q.busy(), false);

  // A failing begin hook still ends the operation and frees the queue.
  const broken = createOperationQueue({ begin: () => { throw new Error('hook'); }, end: () => log.push('freed') });
  await assert.rejects(broken.queue(async () => 1), /hook/);
  assert.equal(log.at(-1), 'freed');
  const fine = createOperationQueue({ end: () => { throw new Error('end hook'); } });
  assert.equal(await fine.queue(async () => 2), 2);
  assert.equal(await fine.queue(async () => 3), 3);
});

test('queue: the waiting state only for an operation that goes on past its task', async () => {
  const log = [];
  const q = createOperationQueue({
    begin: () => log.push('begin'), wait: () => log.push('wait'), end: () => log.push('end'),
  });
  // Each operation in turn: what it answers, and what the hooks saw by the time it had run.
  const cases = [
    { name: 'done at once', op: () => 7, value: 7, hooks: ['begin', 'end'] },
    { name: 'done at once with nothing', op: () => undefined, value: undefined, hooks: ['begin', 'end'] },
    { name: 'a promise', op: async () => 8, value: 8, hooks: ['begin', 'wait', 'end'] },
    { name: 'a thenable', op: () => ({ then: (ok) => ok(9) }), value: 9, hooks: ['begin', 'wait', 'end'] },
    { name: 'a sync throw', op: () => { throw new Error('sync'); }, error: /sync/, hooks: ['begin', 'end'] },
    { name: 'a rejection', op: async () => { throw new Error('late'); }, error: /late/, hooks: ['begin', 'wait', 'end'] },
  ];
  for (const c of cases) {
    log.length = 0;
    const run = q.queue(c.op);
    if (c.error) await assert.rejects(run, c.error, c.name);
    else assert.equal(await run, c.value, c.name);
    assert.deepEqual(log, c.hooks, c.name);
    assert.equal(q.busy(), false, c.name);
  }

  // The waiting state is in place before any later task runs, and the end follows the result.
  log.length = 0;
  let release;
  const slow = q.queue(() => new Promise((r) => { release = r; }));
  await new Promise((r) => setTimeout(r, 0));
  assert.deepEqual(log, ['begin', 'wait']);
  assert.equal(q.busy(), true);
  release('x');
  assert.equal(await slow, 'x');
  assert.deepEqual(log, ['begin', 'wait', 'end']);

  // A failing wait hook loses neither the result nor the end.
  const shaky = createOperationQueue({ wait: () => { throw new Error('hook'); }, end: () => log.push('freed') });
  assert.equal(await shaky.queue(async () => 5), 5);
  assert.equal(log.at(-1), 'freed');
});

test('tab labels, the neighbour of a closed tab and the own-row rule', () => {
  const { tabLabel, neighbourOf, tabsNeedOwnRow } = WorkspaceModel;
  const working = { fileName: 'live.json', currentFilePath: '/x/live.json', isModified: true };
  assert.deepEqual(tabLabel({ path: '/x/old.json', name: 'old.json' }, working, nameOf),
    { text: '● live.json', title: '/x/live.json', modified: true });
  assert.deepEqual(tabLabel({ path: '/x/a.json', name: '', state: { isModified: true } }, null, nameOf),
    { text: '● a.json', title: '/x/a.json', modified: true });
  assert.deepEqual(tabLabel({ name: 'flat-result.json', state: { isModified: false } }, null, nameOf),
    { text: 'flat-result.json', title: 'flat-result.json', modified: false });
  assert.equal(tabLabel({}, null, nameOf).text, 'JSON');
  const ids = [4, 7, 9];
  assert.deepEqual([neighbourOf(ids, 4), neighbourOf(ids, 7), neighbourOf(ids, 9), neighbourOf([4], 4), neighbourOf(ids, 1)],
    [7, 9, 7, null, null]);
  const row = (tabWidths) => tabsNeedOwnRow({ inner: 1000, controlsWidth: 400, tabWidths, gap: 4 });
  assert.equal(row([]), false);
  assert.equal(row([600]), false);
  assert.equal(row([300, 296]), false); // 596 + one gap of 4 = 600, the room there is
  assert.equal(row([300, 296.5]), true);
});
