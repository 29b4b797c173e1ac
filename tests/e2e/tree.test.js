// The tree view in the real app: rendering of rows, expand all, level steps, collapse all,
// node toggles, the keyboard walk with the breadcrumb, the line and path dialogs, and the
// guides, line-number and minimap switches.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startApp, makeHome, sleep } = require('./harness');

const KEY = { down: '\uE015', up: '\uE013', left: '\uE012', right: '\uE014', enter: '\uE007',
  escape: '\uE00C', control: '\uE009', shift: '\uE008' };

async function webdriver(app, method, url, body) {
  const res = await fetch(`${app.base}/session/${app.id}${url}`, {
    method, headers: { 'content-type': 'application/json' }, body: JSON.stringify(body),
  });
  const json = await res.json();
  if (!res.ok) throw new Error(`${url}: ${JSON.stringify(json.value)}`);
  return json.value;
}

// Presses keys (or chords: an array of keys held together) on the focused window.
async function press(app, ...strokes) {
  const actions = [];
  for (const stroke of strokes) {
    const keys = Array.isArray(stroke) ? stroke : [stroke];
    for (const k of keys) actions.push({ type: 'keyDown', value: k });
    for (const k of [...keys].reverse()) actions.push({ type: 'keyUp', value: k });
  }
  await webdriver(app, 'POST', '/actions', { actions: [{ type: 'key', id: 'kb', actions }] });
}

async function typeText(app, text) {
  await press(app, ...[...text]);
}

async function clickAt(app, x, y) {
  await webdriver(app, 'POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse',
    parameters: { pointerType: 'mouse' },
    actions: [{ type: 'pointerMove', x: Math.round(x), y: Math.round(y), origin: 'viewport' },
      { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }] }] });
  await webdriver(app, 'DELETE', '/actions');
}

// Starts the app with `doc` written to a file given as the start-up argument and waits until
// the app has loaded and rendered it.
async function openApp(doc, name = 'doc.json') {
  const home = makeHome();
  const file = path.join(home, name);
  fs.writeFileSync(file, typeof doc === 'string' ? doc : JSON.stringify(doc, null, 2));
  const app = await startApp({ home, args: [file] });
  await app.waitFor(`return state.jsonData !== undefined && state.fileName === ${JSON.stringify(name)} &&
    !ui.documentBusy && document.getElementById('virtualList') !== null`, 60000);
  return app;
}

// The rendered rows in screen order: path and visible text (without the line number).
function rows(app) {
  return app.exec(`return [...document.querySelectorAll('#virtualContent .virtual-item')]
    .sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top))
    .map((el) => [el.dataset.path, [...el.children].filter((c) => !c.classList.contains('line-number'))
      .map((c) => c.textContent).join('')]);`);
}

const paths = async (app) => (await rows(app)).map((r) => r[0]);

const view = (app) => app.exec(`return { count: getVisibleRowCount(), level: state.currentExpandLevel,
  limit: state.expandAllDepthLimit, mode: state.expandAllMode, selected: state.selectedPath,
  index: state.selectedIndex, up: document.getElementById('btnLevelUp').disabled,
  down: document.getElementById('btnLevelDown').disabled };`);

const RECORDS = [
  { id: 1, geo: { x: 1, y: 2 } },
  { id: 2, geo: { x: 3, y: 4 } },
  { id: 3, geo: { x: 5, y: 6 } },
];

test('rows show keys, values and counts as text', async () => {
  const doc = {
    'a<b"c': 'x'.repeat(100),
    long: 'y'.repeat(101),
    one: { k: 1 },
    none: [],
    n: -1.5e-7,
    t: true,
    z: null,
  };
  const app = await openApp(doc, 'rows.json');
  try {
    await app.exec('expandAll(); return 1');
    const shown = Object.fromEntries(await rows(app));
    assert.strictEqual(shown.root, '▼rows.json: {7 Elemente}');
    assert.strictEqual(shown['root["a<b\\"c"]'], `a<b"c: "${'x'.repeat(100)}"`);
    assert.strictEqual(shown['root.long'], `long: "${'y'.repeat(100)}…"`);
    assert.strictEqual(shown['root.one'], '▼one: {1 Element}');
    assert.strictEqual(shown['root.none'], 'none: [0 Elemente]');
    assert.strictEqual(shown['root.n'], 'n: -1.5e-7');
    assert.strictEqual(shown['root.z'], 'z: null');
    const toggles = await app.exec(`return [...document.querySelectorAll('.virtual-item')].map((el) =>
      [el.dataset.path, el.querySelector('.toggle').textContent, el.querySelector('.toggle').dataset.togglePath ?? null]);`);
    assert.deepStrictEqual(toggles.find((t) => t[0] === 'root.none'), ['root.none', '', null]);
    assert.deepStrictEqual(toggles.find((t) => t[0] === 'root.one'), ['root.one', '▼', 'root.one']);
    const types = await app.exec(`return [...document.querySelectorAll('.value-editable')]
      .map((el) => el.dataset.type + ':' + el.dataset.path).sort();`);
    assert.ok(types.includes('null:root.z') && types.includes('boolean:root.t') && types.includes('number:root.n'));
    // Both themes colour the rows.
    const colours = `const s = (q) => getComputedStyle(document.querySelector(q)).color;
      return [s('.virtual-item .key'), s('.virtual-item .string'), s('.virtual-item .bracket')]`;
    assert.deepStrictEqual(await app.exec(colours), ['rgb(156, 220, 254)', 'rgb(215, 160, 131)', 'rgb(255, 215, 0)']);
    await app.exec(`setTheme('light'); selectRow(2); return 1`);
    assert.deepStrictEqual(await app.exec(colours), ['rgb(0, 88, 176)', 'rgb(163, 21, 21)', 'rgb(107, 82, 31)']);
    await app.screenshot(path.join(os.tmpdir(), 'lumora-tree-light.png'));
    await app.exec(`setTheme('dark'); return 1`);
    // All rows fit: the thumb is hidden and the wheel changes nothing.
    const wheel = await app.exec(`const list = document.getElementById('virtualList');
      list.dispatchEvent(new WheelEvent('wheel', { deltaY: 300, bubbles: true, cancelable: true }));
      return [state.scrollTop, getComputedStyle(document.getElementById('customScrollbarThumb')).display];`);
    assert.deepStrictEqual(wheel, [0, 'none']);
  } finally {
    await app.quit();
  }
});

test('level steps, expand all, collapse all and toggles', async () => {
  const app = await openApp(RECORDS);
  try {
    assert.deepStrictEqual(await view(app), { count: 4, level: 1, limit: null, mode: false,
      selected: null, index: -1, up: false, down: true });
    const steps = [
      ['expandLevel()', { count: 10, level: 2, limit: 2, mode: true, up: false, down: false }],
      ['expandLevel()', { count: 16, level: 3, limit: null, mode: true, up: true, down: false }],
      ['expandLevel()', { count: 16, level: 3, limit: null, mode: true, up: true, down: false }],
      ['collapseLevel()', { count: 10, level: 2, limit: 2, mode: true, up: false, down: false }],
      ['collapseAll()', { count: 4, level: 1, limit: null, mode: false, up: false, down: true }],
      ['expandAll()', { count: 16, level: 3, limit: null, mode: true, up: true, down: false }],
    ];
    for (const [call, expected] of steps) {
      await app.exec(`${call}; return 1`);
      const v = await view(app);
      delete v.selected;
      delete v.index;
      assert.deepStrictEqual(v, expected, call);
      assert.strictEqual((await rows(app)).length, expected.count, `${call}: one element per row`);
    }
    assert.deepStrictEqual((await paths(app)).slice(0, 6),
      ['root', 'root[0]', 'root[0].geo', 'root[0].geo.x', 'root[0].geo.y', 'root[0].id']);

    // The toolbar and the "+" / "-" keys drive the same steps.
    await app.exec(`document.getElementById('btnCollapse').click(); return 1`);
    await press(app, '+');
    assert.strictEqual((await view(app)).count, 10);
    await press(app, '-');
    assert.strictEqual((await view(app)).level, 1);
    await app.exec(`document.getElementById('btnExpand').click(); return 1`);
    assert.strictEqual((await view(app)).count, 16);

    // A click on a toggle collapses a record; under limit 2 a depth-2 toggle opens its node
    // as in the materialised mode, and a second click closes it.
    const clickToggle = (p) => app.exec(`document.querySelector('.toggle[data-toggle-path="${p}"]').click(); return getVisibleRowCount()`);
    assert.strictEqual(await clickToggle('root[1]'), 12);
    assert.strictEqual(await clickToggle('root[1]'), 16);
    await app.exec('collapseLevel(); return 1');
    assert.strictEqual(await clickToggle('root[0]'), 8);
    assert.strictEqual(await app.exec(`return document.querySelector('.virtual-item[data-path="root[1].geo"] .toggle').textContent`), '▶');
    assert.strictEqual(await clickToggle('root[1].geo'), 10);
    assert.strictEqual(await app.exec(`return document.querySelector('.virtual-item[data-path="root[1].geo"] .toggle').textContent`), '▼');
    assert.strictEqual(await clickToggle('root[1].geo'), 8);
  } finally {
    await app.quit();
  }
});

test('keyboard walk, breadcrumb and its jumps', async () => {
  const doc = { items: [{ name: 'a' }, { name: 'b' }, { name: 'c', tags: ['x'] }], title: 't' };
  const app = await openApp(doc);
  try {
    const sel = async () => (await view(app)).selected;
    await press(app, KEY.up);
    assert.strictEqual(await sel(), null, 'up without a selection does nothing');
    await press(app, KEY.down);
    assert.strictEqual(await sel(), 'root');
    await press(app, KEY.left); // the open root closes
    assert.strictEqual((await view(app)).count, 1);
    await press(app, KEY.left, KEY.down);
    assert.strictEqual(await sel(), 'root', 'closed root: left and down (last row) do nothing');
    await press(app, KEY.right, KEY.down);
    assert.strictEqual(await sel(), 'root.items');
    await press(app, KEY.enter, KEY.down, KEY.down, KEY.down);
    assert.strictEqual(await sel(), 'root.items[2]');
    await press(app, KEY.right, KEY.down);
    assert.strictEqual(await sel(), 'root.items[2].name');
    assert.strictEqual(await app.exec(`return document.getElementById('breadcrumbBar').textContent`),
      'root › items › 2 › name');
    await press(app, KEY.left);
    assert.strictEqual(await sel(), 'root.items[2]', 'left on a scalar selects its parent');
    await press(app, KEY.left, KEY.left);
    assert.strictEqual(await sel(), 'root.items', 'left on an open record closes it, then goes up');
    await press(app, KEY.up);
    assert.strictEqual(await sel(), 'root');

    // A breadcrumb item jumps to its ancestor.
    await app.exec(`const rowEl = document.querySelector('.virtual-item[data-path="root.items[1]"] .key');
      rowEl.click(); return 1`);
    assert.strictEqual(await sel(), 'root.items[1]');
    await app.exec(`[...document.querySelectorAll('#breadcrumbBar .breadcrumb-item')].find((b) => b.textContent === 'items')
      .click(); return 1`);
    assert.strictEqual(await sel(), 'root.items');

    // Keys typed in a text field leave the tree alone.
    await app.exec(`showGotoDialog(); return 1`);
    await press(app, KEY.down, '-');
    assert.strictEqual(await sel(), 'root.items');
    await press(app, KEY.escape);

    // Expand-all mode with limit 1: left on a top-level entry goes to the root at once.
    await app.exec(`collapseAll(); expandLevel(); collapseLevel(); selectRow(findVisibleRowIndex('root.items')); return 1`);
    assert.deepStrictEqual([(await view(app)).mode, (await view(app)).limit], [true, 1]);
    await press(app, KEY.left);
    assert.strictEqual(await sel(), 'root');
  } finally {
    await app.quit();
  }
});

test('go to line and go to path', async () => {
  const doc = { users: [{ name: 'Ann' }], 'a b': { c: 1 }, z: 2 };
  const app = await openApp(doc);
  try {
    const notes = () => app.exec(`return [...document.querySelectorAll('#notifications *')].map((n) => n.textContent)`);
    const openLine = async (text) => {
      await press(app, [KEY.control, KEY.shift, 'L']);
      await app.waitFor(`return document.activeElement.id === 'gotoLineInput'`);
      await typeText(app, text);
      await app.exec(`document.getElementById('notifications').replaceChildren(); return 1`);
      await press(app, KEY.enter);
      // A line is placed after the full render settled, and then announced.
      await app.waitFor(`return !document.getElementById('gotoLineContainer').classList.contains('visible') &&
        (${JSON.stringify(text)} === '0' || document.querySelector('#notifications .notification') !== null)`);
    };
    await app.exec('expandLevel(); return 1'); // level 2: the line numbers must still count every row
    await openLine('0');
    assert.strictEqual((await view(app)).selected, null, 'line 0 does nothing');
    assert.strictEqual(await app.exec(`return document.getElementById('gotoLineContainer').classList.contains('visible')`), false);
    await openLine('99');
    const all = await view(app);
    assert.deepStrictEqual([all.count, all.index, all.selected, all.limit, all.mode], [7, 6, 'root.z', null, true]);
    assert.ok((await notes()).some((t) => t.includes('Zeile 7 von 7')), 'line notification');
    await openLine('4');
    assert.strictEqual((await view(app)).selected, 'root.users');
    await openLine('2abc');
    assert.strictEqual((await view(app)).selected, 'root["a b"]', 'the leading digits count');

    const goPath = async (text) => {
      await press(app, [KEY.control, 'p']);
      await app.waitFor(`return document.activeElement.id === 'gotoInput'`);
      await typeText(app, text);
      assert.strictEqual(await app.exec(`return document.getElementById('gotoInput').value`), text);
      await app.exec(`document.getElementById('notifications').replaceChildren(); return 1`);
      await press(app, KEY.enter);
      // The dialog closes on the jump, or stays with the message of a path it cannot read.
      await app.waitFor(`return !document.getElementById('gotoContainer').classList.contains('visible') ||
        document.querySelector('#notifications .notification') !== null`);
      return app.exec(`return [state.selectedPath, document.getElementById('gotoContainer').classList.contains('visible')]`);
    };
    await app.exec('collapseAll(); return 1');
    assert.deepStrictEqual(await goPath('users[0].name'), ['root.users[0].name', false]);
    assert.strictEqual(await app.exec(`return document.querySelector('.virtual-item.selected').dataset.path`), 'root.users[0].name');
    assert.deepStrictEqual(await goPath('root["a b"].c'), ['root["a b"].c', false]);
    assert.deepStrictEqual(await goPath('root.a b'), ['root["a b"].c', false], 'a non-canonical spelling finds nothing');
    assert.deepStrictEqual(await goPath('users[0'), ['root["a b"].c', true], 'an unparsable path keeps the dialog open');
    await press(app, KEY.escape);
    assert.strictEqual(await app.exec(`return document.getElementById('gotoContainer').classList.contains('visible')`), false);
  } finally {
    await app.quit();
  }
});

test('indent guides, line numbers and the minimap', async () => {
  const app = await openApp(RECORDS);
  try {
    await app.exec('expandAll(); return 1');
    const guides = () => app.exec(`return [document.querySelectorAll('.indent-spacer').length,
      document.querySelectorAll('.indent-line').length,
      document.getElementById('btnGuides').classList.contains('active')]`);
    const before = await guides();
    assert.ok(before[0] > 0 && before[0] === before[1] && before[2]);
    await app.exec(`document.getElementById('btnGuides').click(); return 1`);
    assert.deepStrictEqual(await guides(), [before[0], 0, false], 'indentation stays, lines go');

    const keyLeft = () => app.exec(`return document.querySelector('.virtual-item[data-path="root"] .key').getBoundingClientRect().left`);
    const left = await keyLeft();
    await app.exec(`document.getElementById('btnLineNum').click(); return 1`);
    assert.strictEqual(await keyLeft() - left, 40, 'content moves from 12 to 52 pixels');
    const numbers = await app.exec(`return [...document.querySelectorAll('.line-number')].map((n) => n.textContent)`);
    assert.deepStrictEqual(numbers.slice(0, 3), ['1', '2', '3']);

    await app.exec(`document.getElementById('btnMinimap').click(); return 1`);
    const mini = await app.exec(`const m = document.getElementById('minimap'); const c = m.querySelector('canvas');
      const f = document.getElementById('minimapViewport');
      return [m.classList.contains('visible'), c !== null && c.width > 0, parseFloat(f.style.height), m.clientHeight]`);
    assert.strictEqual(mini[0], true);
    assert.strictEqual(mini[1], true);
    assert.strictEqual(mini[2], mini[3], 'all 16 rows fit: the frame covers the minimap');
    await app.exec(`document.getElementById('btnMinimap').click(); return 1`);
    assert.strictEqual(await app.exec(`return document.getElementById('minimap').classList.contains('visible')`), false);
  } finally {
    await app.quit();
  }
});

test('two million rows: scrollbar, minimap and the last row', async () => {
  const count = 2000000;
  const app = await openApp('[' + Array.from({ length: count }, (_, i) => i % 1000).join(',') + ']', 'numbers.json');
  try {
    const v = await view(app);
    assert.deepStrictEqual([v.mode, v.limit, v.count], [true, 1, count + 1], 'wide root opens at limit 1');
    await app.exec(`document.getElementById('btnMinimap').click(); return 1`);
    const geometry = await app.exec(`const m = document.getElementById('minimap').getBoundingClientRect();
      const t = document.getElementById('customScrollbar').getBoundingClientRect();
      return { m: [m.left + m.width / 2, m.top, m.bottom], t: [t.left + t.width / 2, t.top, t.bottom],
        thumb: parseFloat(document.getElementById('customScrollbarThumb').style.height),
        frame: parseFloat(document.getElementById('minimapViewport').style.height) }`);
    assert.strictEqual(geometry.thumb, 20, 'thumb keeps its minimum');
    assert.strictEqual(geometry.frame, 15, 'frame keeps its minimum');

    // A click at the minimap's bottom edge scrolls to within one minimap pixel of the end,
    // showing the last rows; at its top edge back to the start.
    const nearEnd = `return state.scrollTop >= getMaxScrollTop() - getVisibleRowCount() * 22 / ${geometry.m[2] - geometry.m[1]} * 2`;
    await clickAt(app, geometry.m[0], geometry.m[2] - 1);
    assert.strictEqual(await app.exec(nearEnd), true);
    await clickAt(app, geometry.m[0], geometry.m[1] + 1);
    assert.strictEqual(await app.exec(`return state.scrollTop <= getVisibleRowCount() * 22 / ${geometry.m[2] - geometry.m[1]} * 2`), true);

    // The scrollbar track: a click near its bottom jumps near the end; the wheel reaches it.
    await clickAt(app, geometry.t[0], geometry.t[2] - 1);
    assert.strictEqual(await app.exec(nearEnd), true);
    await app.exec(`document.getElementById('virtualList').dispatchEvent(new WheelEvent('wheel',
      { deltaY: 1e6, bubbles: true, cancelable: true })); return 1`);
    await app.waitFor(`return state.scrollTop === getMaxScrollTop() &&
      document.querySelector('.virtual-item[data-path="root[${count - 1}]"]') !== null`);

    // Dragging the thumb moves in proportion to the track's free room.
    await app.exec('scrollTreeTo(0); return 1');
    const thumb = await app.exec(`const r = document.getElementById('customScrollbarThumb').getBoundingClientRect();
      return [r.left + r.width / 2, r.top + r.height / 2]`);
    await webdriver(app, 'POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse',
      parameters: { pointerType: 'mouse' },
      actions: [{ type: 'pointerMove', x: Math.round(thumb[0]), y: Math.round(thumb[1]), origin: 'viewport' },
        { type: 'pointerDown', button: 0 },
        { type: 'pointerMove', x: Math.round(thumb[0]), y: Math.round(thumb[1]) + 100, origin: 'viewport', duration: 100 },
        { type: 'pointerUp', button: 0 }] }] });
    await webdriver(app, 'DELETE', '/actions');
    await app.run('await new Promise((resolve) => requestAnimationFrame(() => resolve()))'); // the coalesced frame
    const dragged = await app.exec(`return [state.scrollTop / getMaxScrollTop(), (100 / (treeView.trackHeight - 20)),
      document.getElementById('customScrollbarThumb').classList.contains('active')]`);
    assert.ok(Math.abs(dragged[0] - dragged[1]) < 0.002, `thumb drag: ${dragged}`);
    assert.strictEqual(dragged[2], false, 'the drag ended');

    // The down key keeps the selection on screen, moving the window only when it leaves.
    await app.exec('scrollTreeTo(0); selectRow(0); return 1');
    await press(app, ...Array(30).fill(KEY.down));
    const walk = await app.exec(`return [state.selectedIndex, state.scrollTop, state.containerHeight]`);
    assert.strictEqual(walk[0], 30);
    assert.ok(walk[1] === 0 || (walk[0] + 1) * 22 <= walk[1] + walk[2], `selected row in view: ${walk}`);
    await press(app, ...Array(40).fill(KEY.down));
    const walked = await app.exec(`return [state.selectedIndex, state.scrollTop, state.containerHeight]`);
    assert.strictEqual(walked[0], 70);
    assert.ok(walked[1] > 0 && walked[0] * 22 >= walked[1] && (walked[0] + 1) * 22 <= walked[1] + walked[2],
      `window follows the selection: ${walked}`);

    // The end key of the list: down from the last row does nothing, line dialog counts rows.
    await app.exec(`selectRow(getVisibleRowCount() - 1); return 1`);
    await press(app, KEY.down);
    assert.strictEqual((await view(app)).index, count);

    const shot = path.join(os.tmpdir(), 'lumora-tree.png');
    await app.exec(`document.getElementById('btnLineNum').click(); selectRow(${count - 3}); return 1`);
    await app.screenshot(shot);
    assert.ok(fs.statSync(shot).size > 1000);
    // Seven-digit line numbers fit their gutter, which grew with them.
    const gutter = await app.exec(`scrollTreeTo(getMaxScrollTop());
      const n = document.querySelector('.virtual-item[data-path="root[${count - 1}]"] .line-number');
      return [n.textContent, n.scrollWidth <= n.clientWidth, n.clientWidth > 44]`);
    assert.deepStrictEqual(gutter, [String(count + 1), true, true]);
    // The light theme's minimap frame stands out from its background.
    await app.exec('setTheme("light"); return 1');
    const frame = await app.exec(`const s = getComputedStyle(document.getElementById('minimapViewport'));
      return [s.borderTopColor, getComputedStyle(document.getElementById('minimap')).backgroundColor]`);
    assert.notStrictEqual(frame[0], 'rgba(255, 255, 255, 0.2)', `frame ${frame}`);
    await app.exec('setTheme("dark"); return 1');
  } finally {
    await app.quit();
  }
});

test('a chain 10,000 levels deep loads, expands and shows its deepest rows', async () => {
  const depth = 10000;
  const app = await openApp('{"a":'.repeat(depth) + '"leaf"' + '}'.repeat(depth), 'deep.json');
  try {
    // Still being measured after the load: the status first, then the rows open.
    const status = await app.exec(`expandAll(); return [state.pendingMeasurement !== null, document.getElementById('status').textContent]`);
    await app.waitFor('return state.expandAllMode && state.expandAllDepthLimit === null');
    if (status[0]) assert.strictEqual(status[1], 'Berechne Baumgrößen...');
    assert.strictEqual((await view(app)).count, depth + 1);
    await press(app, [KEY.control, KEY.shift, 'L']);
    await app.waitFor(`return document.activeElement.id === 'gotoLineInput'`);
    await typeText(app, String(depth + 1));
    await press(app, KEY.enter);
    await app.waitFor(`return document.querySelector('.virtual-item.selected .string') !== null`);
    const last = await app.exec(`const el = document.querySelector('.virtual-item.selected');
      return [el.querySelector('.string').textContent, el.dataset.path.length, el.querySelectorAll('.indent-spacer').length,
        state.selectedPath === 'root' + '.a'.repeat(${depth})]`);
    assert.strictEqual(last[0], '"leaf"');
    assert.strictEqual(last[1], 4 + 2 * depth);
    assert.ok(last[2] < 200, 'spacer elements stay bounded');
    assert.strictEqual(last[3], true);
    assert.strictEqual(await app.exec(`return document.querySelectorAll('.virtual-item.in-path').length > 10`), true);
  } finally {
    await app.quit();
  }
});

test('the breadcrumb of a row 100,000 levels deep draws its last segments, each jumping to its ancestor', async () => {
  const depth = 100000;
  const chain = depth - 3; // then a key that needs quoting, an index and the leaf
  const app = await openApp('{"a":'.repeat(chain) + '{"x y":[{"z":true}]}' + '}'.repeat(chain), 'deep100k.json');
  try {
    const leaf = 'root' + '.a'.repeat(chain) + '["x y"][0].z';
    const r = await app.run(`
      expandAll();
      goToLine(${depth + 1});
      await new Promise((done) => setTimeout(done, 200));
      const bar = document.getElementById('breadcrumbBar');
      const labels = [...bar.querySelectorAll('.breadcrumb-item, .breadcrumb-gap')].map((b) => b.textContent);
      return { selected: state.selectedPath === args[0], size: bar.innerHTML.length, count: labels.length,
        head: labels.slice(0, 3), tail: labels.slice(-4), gap: bar.querySelector('.breadcrumb-gap').title };`, leaf);
    assert.strictEqual(r.selected, true);
    assert.ok(r.size < 20000, `the bar holds ${r.size} characters of markup`);
    assert.deepStrictEqual([r.count, r.head, r.tail], [42, ['root', '…', 'a'], ['a', 'x y', '0', 'z']]);
    assert.match(r.gap, /^99[.,]?960 weitere Ebenen$/); // grouped as the page's locale does
    // Each drawn item names its own ancestor; the root item the root.
    const jumps = await app.run(`
      const out = [];
      for (const label of ['0', 'x y', 'root']) {
        const items = [...document.querySelectorAll('#breadcrumbBar .breadcrumb-item')];
        items.find((b) => b.textContent === label).click();
        out.push([state.selectedPath.length, state.selectedPath.slice(-12)]);
      }
      return out;`);
    assert.deepStrictEqual(jumps, [[leaf.length - 2, leaf.slice(-14, -2)], [leaf.length - 5, leaf.slice(-17, -5)],
      [4, 'root']]);
  } finally {
    await app.quit();
  }
});

test('right after a load, before the background measurement ends, the rows equal those after it', async () => {
  const count = 300000;
  const records = Array.from({ length: count }, (_, i) => `{"id":${i},"name":"n${i % 97}","tags":[${i % 7},"x"],"geo":{"x":${i},"y":${-i}}}`);
  const app = await openApp('[' + records.join(',') + ']', 'records.json');
  try {
    const r = await app.run(`
      const file = state.currentFilePath;
      const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
      const settle = async () => { while (state.pendingMeasurement) await sleep(20); };
      // An open path only activates its tab: a fresh load of the file closes that tab first.
      const loadFresh = async (f) => {
        for (const e of documents.filter((d) => d.path === f)) await closeDocument(e.id);
        return loadFileFromPath(f);
      };
      const until = async (done) => { for (let i = 0; i < 500 && !done(); i++) await sleep(20); };
      const pick = (rows) => rows.map((row) => [row.path, row.depth, row.hasChildren]);
      const snapshot = () => {
        const n = getVisibleRowCount();
        return {
          n, mode: state.expandAllMode, limit: state.expandAllDepthLimit, level: state.currentExpandLevel,
          selected: [state.selectedPath, state.selectedIndex],
          ranges: [0, 7, Math.floor(n / 3), n - 4].map((a) => pick(getExpandedRowsInRange(a, a + 6))),
          single: [1, 12345, n - 1].map((i) => { const row = getVisibleRow(i); return row && row.path; }),
          index: ['root[0]', 'root[123456]', 'root[123456].geo.y', 'root[299999].tags[1]'].map(findVisibleRowIndex),
          dom: [...document.querySelectorAll('#virtualContent .virtual-item')].map((el) => el.dataset.path),
          up: document.getElementById('btnLevelUp').disabled,
        };
      };
      const actions = {
        none: async () => {},
        // Without sizes yet it measures in slices first and opens the rows after them.
        expandAll: async () => { expandAll(); while (state.expandAllDepthLimit !== null) await sleep(10); },
        level: async () => expandLevel(),
        line: async () => {
          document.getElementById('notifications').replaceChildren();
          goToLine(1234567);
          await until(() => document.querySelector('#notifications .notification') !== null);
        },
      };
      const out = {};
      for (const [name, act] of Object.entries(actions)) {
        const result = {};
        for (const when of ['during', 'after']) {
          await settle();
          if (!(await loadFresh(file))) throw new Error('load failed');
          if (when === 'after') await settle();
          const pending = state.pendingMeasurement !== null;
          await act();
          result[when] = { pending, stillPending: state.pendingMeasurement !== null, rows: snapshot() };
        }
        out[name] = result;
      }
      await settle();
      out.measured = [state.metadataDirty, state.totalExpandedCount];

      // A load that gave no node count shows the row total once it is measured.
      const made = structuredClone(state.jsonData);
      await finalizeLoad({ jsonData: made, name: 'made.json', fileSize: 0, nodeCount: 0, parseTime: 0 }, null, performance.now());
      const counting = [state.pendingMeasurement !== null, nodeCount.textContent];
      await settle();
      await until(() => nodeCount.textContent !== counting[1]);
      out.status = [...counting, nodeCount.textContent, state.totalExpandedCount.toLocaleString() + ' Knoten'];

      // A new document ends the unfinished measurement of the one before: its job is cancelled
      // and never writes into the new document's session, whose rows are its own.
      await loadFresh(file);
      const oldSession = state;
      const old = state.jsonData;
      const oldPending = state.pendingMeasurement !== null;
      const oldJob = oldPending ? state.pendingMeasurement.job : null;
      await finalizeLoad({ jsonData: [1, [2]], name: 'small.json', fileSize: 0, nodeCount: 0, parseTime: 0 }, null, performance.now());
      const oldEnd = oldJob === null ? 'none'
        : await oldJob.promise.then(() => 'finished', (e) => (e.cancelled ? 'cancelled' : String(e)));
      await settle();
      await until(() => nodeCount.textContent === '4 Knoten');
      out.replaced = [oldPending, oldEnd, oldSession !== state, oldSession.metadataDirty, RowModel.hasMetadata(old),
        nodeCount.textContent, getVisibleRowCount(), state.totalExpandedCount, pick(getExpandedRowsInRange(0, 5))];
      return out;`);
    for (const name of ['none', 'expandAll', 'level', 'line']) {
      const { during, after } = r[name];
      assert.deepStrictEqual([during.pending, after.pending], [true, false], `${name}: measured in the background`);
      assert.deepStrictEqual(during.rows, after.rows, `${name}: the same rows`);
    }
    const top = r.none.during;
    assert.strictEqual(top.stillPending, true, 'the wide root at limit 1 is answered without sizes');
    assert.deepStrictEqual([top.rows.n, top.rows.mode, top.rows.limit, top.rows.single[1], top.rows.index[1]],
      [count + 1, true, 1, 'root[12344]', 123457]);
    assert.deepStrictEqual([r.expandAll.during.rows.n, r.expandAll.during.rows.limit], [1 + count * 9, null]);
    assert.strictEqual(r.line.during.rows.selected[1], 1234566);
    assert.deepStrictEqual(r.measured, [false, 1 + count * 9]);
    assert.deepStrictEqual(r.status, [true, 'Knoten werden gezählt…', r.status[3], r.status[3]]);
    assert.deepStrictEqual(r.replaced, [true, 'cancelled', true, true, false, '4 Knoten', 3, 4,
      [['root', 0, true], ['root[0]', 1, false], ['root[1]', 1, true]]]);
  } finally {
    await app.quit();
  }
});
