// The table view in the real app: opened from the toolbar and, by Ctrl+T, from a selected
// array; scrolled by wheel, keys and both range controls; sorted both ways; the quick filter
// and a rule of every operator kind; columns hidden, pinned (sticking while the area scrolls
// sideways) and moved; the 200-column limit; a saved view applied to the next document and
// after a restart; the workbook read back with the spreadsheet library.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startApp, makeHome, sleep } = require('./harness');
const { grantFiles, press, click, typeText } = require('./ui-helpers');

const KEYS = { ArrowDown: '\uE015', ArrowUp: '\uE013', PageDown: '\uE00F', PageUp: '\uE00E', Home: '\uE011', End: '\uE010' };

// 300 users: age missing on every 7th, null on every 11th; a text holding markup; a long text.
const LONG = 'Zürich – '.repeat(900);
function users(count, extra = false) {
  const list = [];
  for (let i = 0; i < count; i++) {
    const u = { id: i, name: `user ${String(i).padStart(3, '0')}`, city: ['Köln', 'Bern', 'Wien'][i % 3] };
    if (i % 7 !== 0) u.age = i % 11 === 0 ? null : 20 + (i * 37) % 50;
    u.note = i === 5 ? '<b>bold</b><img src=x onerror="window.__injected=1">' : i === 6 ? LONG : i % 4 === 0 ? '' : 'n' + i;
    u.geo = { lat: i / 8 };
    if (extra) u.added = 'x' + i;
    list.push(u);
  }
  return list;
}

async function open(files, home = makeHome()) {
  const paths = {};
  for (const [name, value] of Object.entries(files)) {
    paths[name] = path.join(home, name);
    fs.writeFileSync(paths[name], JSON.stringify(value));
  }
  grantFiles(home, Object.values(paths));
  const app = await startApp({ home });
  return { app, home, paths };
}

async function load(app, file) {
  assert.strictEqual(await app.run('return await loadFileFromPath(args[0])', file), true);
  await app.waitFor(`return !ui.documentBusy && document.getElementById('virtualList') !== null`);
}

// What the table shows: title, info line, header texts, the body rows' positions.
const view = (app) => app.exec(`const g = document.getElementById('tableGrid');
  const shown = document.getElementById('tableViewBackdrop');
  return {
    open: Boolean(shown && shown.classList.contains('visible')),
    title: document.getElementById('tableViewTitle').textContent,
    info: document.getElementById('tableInfo').textContent,
    head: [...g.tHead.rows[0].cells].map((c) => c.textContent),
    rows: g.tBodies[0].rows.length,
    positions: [...g.tBodies[0].rows].map((r) => r.cells[0].textContent),
    start: state.table.tableVirtualStart,
  }`);

// Waits until the info line reads `info` (a build or preparation has been drawn).
const infoIs = (app, info) => app.waitFor(`return document.getElementById('tableInfo').textContent === ${JSON.stringify(info)}`);
const column = (app, name) => app.exec(`const g = document.getElementById('tableGrid');
  const at = [...g.tHead.rows[0].cells].findIndex((c) => c.title === arguments[0]);
  return [...g.tBodies[0].rows].map((r) => r.cells[at].textContent)`, name);

// Real wheel clicks over the table area, from the X pointer (button 4 up, 5 down; with Shift
// the toolkit turns them sideways). The test watches the events arrive, and answers the last
// one's deltas. The first click after the pointer arrives is swallowed by the toolkit, so
// the pointer is placed with a click upwards at the top, which moves nothing.
async function placeWheelPointer(app) {
  const [x, y] = await app.exec(`const r = document.getElementById('tableArea').getBoundingClientRect();
    window.__wheels = [];
    document.getElementById('tableArea').addEventListener('wheel', (e) => __wheels.push([e.deltaX, e.deltaY]), true);
    return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]`);
  const win = execFileSync('xdotool', ['search', '--name', 'Lumora/Editor$']).toString().trim().split('\n')[0];
  const [, x0, y0] = /Position: (-?\d+),(-?\d+)/.exec(execFileSync('xdotool', ['getwindowgeometry', win]).toString()).map(Number);
  const [dx, dy] = await app.exec('return [window.outerWidth - window.innerWidth, window.outerHeight - window.innerHeight]');
  execFileSync('xdotool', ['mousemove', String(x0 + dx + x), String(y0 + dy + y)]);
  for (let i = 0; i < 50 && (await app.exec('return __wheels.length')) === 0; i++) {
    execFileSync('xdotool', ['click', '4']);
    await sleep(100);
  }
}

async function wheel(app, button, shift = false) {
  const before = await app.exec('return __wheels.length');
  execFileSync('xdotool', shift ? ['keydown', 'shift', 'click', String(button), 'keyup', 'shift'] : ['click', String(button)]);
  await app.waitFor(`return __wheels.length > ${before}`);
  return app.exec('return __wheels[__wheels.length - 1]');
}

// Drags a range control to `value`, as the pointer would: the value changes, input fires.
const slide = (app, id, value) => app.exec(`const r = document.getElementById(arguments[0]);
  r.value = String(arguments[1]); r.dispatchEvent(new Event('input', { bubbles: true }));`, id, value);

// The column panel's controls of one column.
const panelRow = (name) => `#columnPanel .column-row[data-column="${name}"]`;
async function setRule(app, name, op, value = null) {
  await app.exec(`const row = document.querySelector(arguments[0]);
    const select = row.querySelector('select'); select.value = arguments[1];
    select.dispatchEvent(new Event('change', { bubbles: true }));`, panelRow(name), op);
  if (value !== null) {
    await app.exec(`document.querySelector(arguments[0] + ' input[type=text]').focus()`, panelRow(name));
    await app.exec(`document.querySelector(arguments[0] + ' input[type=text]').value = ''`, panelRow(name));
    await typeText(app, value);
  }
}

const notice = (app, text) => app.waitFor(`const n = document.querySelector('#notifications .notification');
  return n !== null && n.textContent.startsWith(${JSON.stringify(text)}) && n.textContent`);

test('table view: opening, scrolling, sorting, quick filter, rules and columns', async () => {
  const all = users(300);
  const { app, paths } = await open({
    'doc.json': { meta: { version: 1, flags: { a: true } }, users: all, pairs: [{ k: 'a', v: 1 }, { k: 'b', v: 2 }] },
    'wide.json': [Object.fromEntries(Array.from({ length: 250 }, (_, i) => [`c${String(i).padStart(3, '0')}`, i]))],
    'none.json': { a: [1, 2, 3], b: 'x' },
  });
  try {
    await load(app, paths['none.json']);
    await click(app, '#btnTableView');
    assert.strictEqual(await notice(app, 'Kein Array'), 'Kein Array von Objekten gefunden für Tabellenansicht.');

    // No selection, no root array: the first record array found, titled root.
    await load(app, paths['doc.json']);
    await click(app, '#btnTableView');
    await app.waitFor(`return document.getElementById('tableInfo').textContent.startsWith('Zeilen 1–')`);
    let v = await view(app);
    assert.strictEqual(v.title, 'Tabellenansicht – root (300 Zeilen)');
    assert.deepStrictEqual(v.head, ['#', 'age', 'city', 'id', 'name', 'note', 'geo.lat']);
    const visible = Number(/–(\d+)/.exec(v.info)[1]);
    assert.strictEqual(v.rows, visible, 'only the rows that fit are built');
    assert.ok(visible > 5 && visible < 300, v.info);
    // Markup in a text is text.
    const notes = await column(app, 'note');
    const markup = all[5].note;
    assert.strictEqual(notes[5], `"${markup.slice(0, 50)}…"`, 'cut to 50 characters');
    assert.strictEqual(await app.exec(`return document.querySelector('#tableGrid tbody b, #tableGrid tbody img') === null && !window.__injected`), true);
    assert.deepStrictEqual((await column(app, 'age')).slice(0, 2), ['', '57'], 'absent empty, numbers as text');

    // Wheel, keys, both controls.
    await placeWheelPointer(app);
    assert.strictEqual((await view(app)).start, 0);
    const [, down] = await wheel(app, 5);
    const step = Math.max(1, Math.round(Math.abs(down) / 28));
    assert.ok(down > 0);
    await app.waitFor(`return state.table.tableVirtualStart === ${step}`);
    await wheel(app, 5);
    await app.waitFor(`return state.table.tableVirtualStart === ${2 * step}`);
    await wheel(app, 4);
    await app.waitFor(`return state.table.tableVirtualStart === ${step}`);
    const [sideways] = await wheel(app, 5, true);
    await app.waitFor(`return document.getElementById('tableArea').scrollLeft === ${Math.abs(sideways)}`);
    assert.strictEqual(await app.exec('return Number(document.getElementById("tableHScroll").value)'), Math.abs(sideways));
    assert.strictEqual((await view(app)).start, step, 'a sideways turn moves no row');
    await click(app, '#tableArea');
    await press(app, KEYS.ArrowDown);
    await app.waitFor(`return state.table.tableVirtualStart === ${step + 1}`);
    await press(app, KEYS.PageDown);
    await app.waitFor(`return state.table.tableVirtualStart === ${step + 1 + visible}`);
    await press(app, KEYS.PageUp);
    await press(app, KEYS.ArrowUp);
    await app.waitFor(`return state.table.tableVirtualStart === ${step}`);
    await press(app, KEYS.End);
    await app.waitFor(`return state.table.tableVirtualStart === ${300 - visible}`);
    v = await view(app);
    assert.strictEqual(v.info, `Zeilen ${301 - visible}–300 von 300`);
    assert.strictEqual(v.positions[v.positions.length - 1], '300', 'End shows the last full screen');
    assert.strictEqual((await column(app, 'id')).pop(), '299');
    await press(app, KEYS.Home);
    await app.waitFor('return state.table.tableVirtualStart === 0');
    await slide(app, 'tableVScroll', 100);
    v = await view(app);
    assert.strictEqual(v.start, 100);
    assert.strictEqual(v.positions[0], '101');
    await slide(app, 'tableHScroll', 60);
    assert.strictEqual(await app.exec('return document.getElementById("tableArea").scrollLeft'), 60);
    await slide(app, 'tableHScroll', 0);

    // Sort by a header click: ascending, then descending; rows without a value last both times.
    await click(app, '#tableGrid th[title="age"]');
    await app.waitFor(`return document.querySelector('#tableGrid th[title="age"]').textContent === 'age ▲'`);
    await slide(app, 'tableVScroll', 0);
    const withAge = all.filter((u) => typeof u.age === 'number').map((u) => u.age).sort((a, b) => a - b);
    assert.deepStrictEqual((await column(app, 'age')).slice(0, 3), withAge.slice(0, 3).map(String));
    await press(app, KEYS.End);
    assert.ok((await column(app, 'age')).every((c) => c === '' || c === 'null'), 'absent and null last');
    await click(app, '#tableGrid th[title="age"]');
    await app.waitFor(`return document.querySelector('#tableGrid th[title="age"]').textContent === 'age ▼'`);
    assert.ok((await column(app, 'age')).every((c) => c === '' || c === 'null'), 'absent and null last, descending too');
    await press(app, KEYS.Home);
    await app.waitFor('return state.table.tableVirtualStart === 0');
    assert.deepStrictEqual((await column(app, 'age')).slice(0, 2), withAge.slice(-2).reverse().map(String));

    // Quick filter over the visible columns, from the first row.
    await click(app, '#tableFilterInput');
    await typeText(app, 'BERN');
    await infoIs(app, `Zeilen 1–${visible} von 100 (gefiltert aus 300)`);
    await app.exec(`const f = document.getElementById('tableFilterInput'); f.value = ''; f.dispatchEvent(new Event('input'));`);
    await infoIs(app, `Zeilen 1–${visible} von 300`);

    // One rule per kind of operator, each alone.
    await click(app, '#btnTableColumns');
    await app.waitFor(`return document.querySelector('${panelRow('age')}') !== null`);
    // The panel takes room from the rows.
    await app.waitFor(`return !document.getElementById('tableInfo').textContent.startsWith('Zeilen 1–${visible} ')`);
    const fit = Number(/–(\d+)/.exec((await view(app)).info)[1]);
    assert.strictEqual((await view(app)).rows, fit);
    const count = (pred) => all.filter(pred).length;
    const has = (u, k) => Object.prototype.hasOwnProperty.call(u, k);
    const rules = [
      ['contains', 'name', 'user 01', (u) => u.name.includes('user 01')],
      ['contains', 'id', '29', (u) => String(u.id).includes('29')],
      ['eq', 'age', '57', (u) => u.age === 57],
      ['eq', 'city', 'Wien', (u) => u.city === 'Wien'],
      ['ne', 'age', '57', (u) => u.age !== 57],
      ['gt', 'age', '60', (u) => typeof u.age === 'number' && u.age > 60],
      ['lte', 'geo.lat', '2', (u) => u.geo.lat <= 2],
      ['missing', 'age', null, (u) => !has(u, 'age')],
      ['null', 'age', null, (u) => u.age === null],
      ['empty', 'note', null, (u) => u.note === ''],
    ];
    for (const [op, name, value, pred] of rules) {
      await setRule(app, name, op, value);
      const n = count(pred);
      await infoIs(app, n === 0 ? '0 von 300 Zeilen gefiltert' : `Zeilen 1–${Math.min(n, fit)} von ${n} (gefiltert aus 300)`);
      await setRule(app, name, '');
      await infoIs(app, `Zeilen 1–${fit} von 300`);
    }
    // A value field is disabled for the operators without a value.
    await setRule(app, 'age', 'missing');
    assert.strictEqual(await app.exec(`return document.querySelector('${panelRow('age')} input[type=text]').disabled`), true);
    await setRule(app, 'age', '');
    assert.strictEqual(await app.exec(`return document.querySelector('${panelRow('age')} .column-shown').getAttribute('aria-label')`), 'Anzeigen: age');

    // Hide, pin, move.
    await click(app, `${panelRow('city')} .column-shown`);
    await app.waitFor(`return !document.querySelector('#tableGrid th[title="city"]')`);
    await click(app, `${panelRow('name')} .column-pin`);
    await app.waitFor(`return document.querySelector('#tableGrid th[title="name"]').classList.contains('pinned')`);
    await app.waitFor(`return document.querySelector('${panelRow('name')} .column-pin').textContent === 'Lösen'`);
    // Moves swap with the neighbour among all columns: past the pinned name, then past id.
    await click(app, `${panelRow('note')} .column-move-left`);
    await app.waitFor(`return state.table.tableColumnState.all.join() === 'age,city,id,note,name,geo.lat'`);
    await click(app, `${panelRow('note')} .column-move-left`);
    await app.waitFor(`return [...document.querySelectorAll('#tableGrid th')].map((c) => c.title).join() === ',name,age,note,id,geo.lat'`);
    // The pinned column sticks at the area's left edge when the area scrolls sideways.
    await app.exec(`document.getElementById('tableViewModal').style.right = '60%'; window.dispatchEvent(new Event('resize'))`);
    await app.waitFor('return Number(document.getElementById("tableHScroll").max) > 0');
    await slide(app, 'tableHScroll', 200);
    const pinned = await app.exec(`const area = document.getElementById('tableArea').getBoundingClientRect();
      const cell = document.querySelector('#tableGrid tbody tr td.pinned').getBoundingClientRect();
      const next = document.querySelector('#tableGrid tbody tr td:nth-child(3)').getBoundingClientRect();
      return { offset: Math.round(cell.left - area.left), under: next.left < cell.right }`);
    assert.deepStrictEqual(pinned, { offset: 1, under: true }, 'pinned cell at the edge, the others pass under it');
    await app.exec(`document.getElementById('tableViewModal').style.right = ''`);

    // Escape closes; Ctrl+T opens the selected array; reopening the same array keeps the table.
    await press(app, 'Escape');
    await app.waitFor(`return !document.getElementById('tableViewBackdrop').classList.contains('visible')`);
    await click(app, '.virtual-item[data-path="root.pairs"]');
    await app.waitFor('return state.selectedPath === "root.pairs"');
    await press(app, 'Control', 't');
    await infoIs(app, 'Zeilen 1–2 von 2');
    v = await view(app);
    assert.strictEqual(v.title, 'Tabellenansicht – root.pairs (2 Zeilen)');
    assert.strictEqual(await app.exec('return document.getElementById("tableVScroll").disabled'), true);
    await press(app, 'Escape');
    // Reopened unedited: the same table. After an edit: built again from the document.
    await app.exec('state.table.tableData.probe = true');
    await press(app, 'Control', 't');
    await infoIs(app, 'Zeilen 1–2 von 2');
    assert.strictEqual(await app.exec('return state.table.tableData.probe'), true);
    await press(app, 'Escape');
    await app.exec('setValueAtPath("root.pairs[0].v", 5)');
    assert.strictEqual(await app.exec('return state.table.tableSource'), null);
    await press(app, 'Control', 't');
    await app.waitFor('return state.table.tableSource !== null');
    assert.deepStrictEqual(await column(app, 'v'), ['5', '2']);
    await press(app, 'Escape');

    // 250 columns: 200 shown, a 201st refused.
    await load(app, paths['wide.json']);
    await press(app, 'Control', 't');
    await infoIs(app, 'Zeilen 1–1 von 1');
    assert.strictEqual((await view(app)).head.length, 201);
    assert.strictEqual(await app.exec('return document.getElementById("columnPanel").hidden'), false, 'the panel stays open');
    await app.waitFor(`return document.querySelector('${panelRow('c249')}') !== null`);
    await app.exec(`document.querySelector(arguments[0]).scrollIntoView()`, panelRow('c249'));
    await click(app, `${panelRow('c249')} .column-shown`);
    assert.strictEqual(await notice(app, 'Zuerst'), 'Zuerst eine andere Spalte ausblenden.');
    assert.strictEqual(await app.exec(`return document.querySelector('${panelRow('c249')} .column-shown').checked`), false);
    assert.strictEqual((await view(app)).head.length, 201);
  } finally {
    await app.quit();
  }
});

test('saved views follow the next document and a restart; the workbook reads back', async () => {
  const XLSX = await import('@e965/xlsx');
  const home = makeHome();
  const { app, paths } = await open({ 'a.json': users(40), 'b.json': { data: users(60, true) } }, home);
  let second = null;
  try {
    await load(app, paths['a.json']);
    await click(app, '#btnTableView');
    await app.waitFor(`return document.getElementById('tableInfo').textContent.startsWith('Zeilen')`);
    await click(app, '#btnTableColumns');
    await app.waitFor(`return document.querySelector('${panelRow('city')}') !== null`);
    await click(app, `${panelRow('city')} .column-shown`);
    await click(app, `${panelRow('name')} .column-pin`);
    await setRule(app, 'age', 'gte', '40');
    await app.waitFor(`return document.getElementById('tableInfo').textContent.includes('gefiltert aus 40')`);
    await click(app, '#tableGrid th[title="id"]');
    await click(app, '#tableGrid th[title="id"]');
    await app.waitFor(`return document.querySelector('#tableGrid th[title="id"]').textContent === 'id ▼'`);
    await press(app, 'Escape');
    await click(app, '#btnLineNum');

    // Save it under a name; it becomes the active view.
    await click(app, '#btnManageViews');
    await app.waitFor(`return document.activeElement && document.activeElement.id === 'savedViewName'`);
    assert.strictEqual(await app.exec(`return document.querySelector('#savedViewsDialog .saved-views-empty').textContent`), 'Noch keine Ansichten gespeichert.');
    await typeText(app, 'Ältere');
    await click(app, '#savedViewsDialog .saved-view-save');
    assert.strictEqual(await notice(app, 'Ansicht gespeichert'), 'Ansicht gespeichert: Ältere');
    const summary = await app.exec(`const r = document.querySelector('#savedViewsDialog .saved-view-row');
      return [r.classList.contains('active'), r.querySelector('.saved-view-summary').textContent]`);
    assert.deepStrictEqual(summary, [true, '5/6 Spalten · 1 Filter · Baumebene 1']);
    await press(app, 'Escape');
    assert.strictEqual(await app.exec('return document.getElementById("savedViewSelect").value'), 'Ältere');

    // The next document: gutters at once, the table settings once its table is built; its
    // extra column stays visible at the end.
    await click(app, '#btnLineNum'); // off again: the view turns it back on
    await load(app, paths['b.json']);
    assert.strictEqual(await app.exec('return prefs.showLineNumbers'), true);
    await click(app, '#btnTableView');
    const expectB = users(60, true).filter((u) => typeof u.age === 'number' && u.age >= 40).length;
    await app.waitFor(`return document.getElementById('tableInfo').textContent.endsWith('von ${expectB} (gefiltert aus 60)')`);
    await app.waitFor(`return document.querySelector('#tableGrid th[title="id"]').textContent === 'id ▼'`);
    let v = await view(app);
    assert.deepStrictEqual(v.head, ['#', 'name', 'age', 'id ▼', 'note', 'geo.lat', 'added']);
    assert.strictEqual(await app.exec(`return document.querySelector('#tableGrid th[title="name"]').classList.contains('pinned')`), true);

    // The export: the shown rows and columns, in their order, read back by the library.
    await click(app, '#btnTableExport');
    const done = await notice(app, 'Excel exportiert');
    const name = /^Excel exportiert: (export_\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d\.xlsx)$/.exec(done)[1];
    const book = XLSX.read(fs.readFileSync(path.join(home, 'Downloads', name)), { type: 'buffer' });
    assert.deepStrictEqual(book.SheetNames, ['Daten']);
    const aoa = XLSX.utils.sheet_to_json(book.Sheets.Daten, { header: 1, defval: null });
    assert.deepStrictEqual(aoa[0], ['#', 'name', 'age', 'id', 'note', 'geo.lat', 'added']);
    assert.strictEqual(aoa.length, expectB + 1);
    const ids = aoa.slice(1).map((r) => r[3]);
    assert.ok(ids.every((id) => typeof id === 'number'), 'numbers stay numbers');
    assert.deepStrictEqual(ids, [...ids].sort((a, b) => b - a), 'in the shown order');
    assert.strictEqual(aoa[1][0], 1);
    assert.strictEqual(aoa.find((r) => r[3] === 6)[4], LONG, 'a long text in full');
    await press(app, 'Escape');
  } finally {
    await app.quit();
  }

  // After a restart: the view is still there and still active.
  second = await startApp({ home });
  try {
    assert.strictEqual(await second.exec('return document.getElementById("savedViewSelect").value'), 'Ältere');
    await load(second, paths['a.json']);
    await click(second, '#btnTableView');
    const expectA = users(40).filter((u) => typeof u.age === 'number' && u.age >= 40).length;
    await second.waitFor(`return document.getElementById('tableInfo').textContent.endsWith('von ${expectA} (gefiltert aus 40)')`);
    assert.deepStrictEqual((await view(second)).head, ['#', 'name', 'age', 'id ▼', 'note', 'geo.lat']);
  } finally {
    await second.quit();
  }
});

test('the saved views sit in the workspace bar; the column reset detaches the active view and says so', async () => {
  const { app, paths } = await open({ 'a.json': users(40) });
  try {
    // After the recent files, before the bar's tools; nothing of it is left in the toolbar.
    assert.deepStrictEqual(await app.exec(`return [...document.getElementById('workspaceBar').children].map((c) => c.id)`),
      ['documentTabs', 'recentFiles', 'savedViewSelect', 'btnManageViews', 'btnMaskedExport', 'btnDataProfile', 'btnPipeline', 'btnJoin']);
    assert.strictEqual(await app.exec(`return document.querySelector('.toolbar #savedViewSelect, .toolbar #btnManageViews')`), null);
    await load(app, paths['a.json']);
    assert.deepStrictEqual(await app.exec(`const bar = document.getElementById('workspaceBar').getBoundingClientRect();
      return ['recentFiles', 'savedViewSelect', 'btnManageViews'].map((id) => {
        const r = document.getElementById(id).getBoundingClientRect();
        return [id, r.width > 0 && r.top >= bar.top && r.bottom <= bar.bottom, document.getElementById(id).disabled];
      })`), [['recentFiles', true, false], ['savedViewSelect', true, false], ['btnManageViews', true, false]]);

    // A view that hides a column and filters by a rule, saved from the bar's button.
    await click(app, '#btnTableView');
    await app.waitFor(`return document.getElementById('tableInfo').textContent.startsWith('Zeilen')`);
    await click(app, '#btnTableColumns');
    await app.waitFor(`return document.querySelector('${panelRow('city')}') !== null`);
    await click(app, `${panelRow('city')} .column-shown`);
    await setRule(app, 'age', 'gte', '40');
    await app.waitFor(`return document.getElementById('tableInfo').textContent.includes('gefiltert aus 40')`);
    await press(app, 'Escape');
    await click(app, '#btnManageViews');
    await app.waitFor(`return document.activeElement && document.activeElement.id === 'savedViewName'`);
    await typeText(app, 'Ältere');
    await click(app, '#savedViewsDialog .saved-view-save');
    await notice(app, 'Ansicht gespeichert');
    await press(app, 'Escape');
    await app.waitFor(`return document.getElementById('savedViewsDialog') === null`);
    assert.strictEqual(await app.exec('return document.getElementById("savedViewSelect").value'), 'Ältere');

    // Reset: every column back, no rule, and no view that puts them back after the rebuild.
    await click(app, '#btnTableView');
    await app.waitFor(`return document.getElementById('tableInfo').textContent.includes('gefiltert aus 40')`);
    // The panel stayed open from before.
    assert.strictEqual(await app.exec(`return document.getElementById('columnPanel').hidden`), false);
    await click(app, '#columnPanel .column-reset');
    assert.strictEqual(await notice(app, 'Ansicht „Ältere“ gelöst'), 'Ansicht „Ältere“ gelöst: Spalten und Spaltenfilter zurückgesetzt');
    // The view would come back on the 0 ms timer after the reset's rebuild: let the timers run.
    await app.run('await new Promise((r) => setTimeout(r, 0)); await new Promise((r) => setTimeout(r, 0)); return 1');
    assert.deepStrictEqual(await app.exec(`const info = document.getElementById('tableInfo').textContent;
      return [info.endsWith(' von 40'), info.includes('gefiltert'),
        [...document.getElementById('tableGrid').tHead.rows[0].cells].map((c) => c.textContent).includes('city'),
        document.getElementById('savedViewSelect').value, localStorage.getItem('lumora-active-view')]`),
    [true, false, true, '', 'null']);
    // The view itself is kept, only no longer active.
    assert.deepStrictEqual(await app.exec(`return [...document.getElementById('savedViewSelect').options].map((o) => o.value)`), ['', 'Ältere']);
  } finally {
    await app.quit();
  }
});
