// Modal dialogs in the real app: whatever has the focus, keys and pointer never reach the
// page behind an open dialog, the focus stays inside it, and Escape closes the topmost.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { startApp, makeHome } = require('./harness');
const { grantFiles, press } = require('./ui-helpers');

async function clickAt(app, x, y) {
  const res = await fetch(`${app.base}/session/${app.id}/actions`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
      actions: [{ type: 'pointerMove', x: Math.round(x), y: Math.round(y), origin: 'viewport' },
        { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }] }] }),
  });
  if (!res.ok) throw new Error(`click at ${x},${y}: ${await res.text()}`);
  await fetch(`${app.base}/session/${app.id}/actions`, { method: 'DELETE' });
}

// What the keys behind a dialog could change, and where the focus is.
const look = (app) => app.exec(`const dialogs = [...document.querySelectorAll('.dialog-backdrop.visible')];
  const top = dialogs[dialogs.length - 1];
  return { level: state.currentExpandLevel, mode: state.expandAllMode, selected: state.selectedPath,
    help: helpModal.classList.contains('visible'), dialogs: dialogs.length,
    inert: [document.getElementById('app').inert, ...dialogs.map((d) => d.inert)],
    focusInside: top ? top.contains(document.activeElement) : helpModal.contains(document.activeElement) };`);

// A row of the tree behind, by path, as viewport coordinates of its key.
const rowAt = (app, p) => app.exec(`const r = document.querySelector('.virtual-item[data-path="' + arguments[0] + '"] .key')
  .getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]`, p);

test('a dialog keeps keys and pointer from the page behind it; Escape closes the topmost', async () => {
  const home = makeHome();
  const dir = path.join(home, 'files');
  fs.mkdirSync(dir);
  const good = path.join(dir, 'good.json');
  const broken = path.join(dir, 'broken.json');
  fs.writeFileSync(good, JSON.stringify({ a: { b: { c: 1 } }, list: [1, 2] }, null, 2));
  fs.writeFileSync(broken, '{"a": }');
  grantFiles(home, [good, broken]);
  const app = await startApp({ home, args: [good] });
  try {
    await app.waitFor('return state.jsonData !== undefined && !ui.documentBusy && !!document.querySelector(".tree-node")');
    const root = await rowAt(app, 'root');
    await clickAt(app, ...root);
    const calm = { level: 1, mode: false, selected: 'root', help: false };
    assert.deepStrictEqual({ ...(await look(app)), inert: null, focusInside: null, dialogs: 0 },
      { ...calm, inert: null, focusInside: null, dialogs: 0 });

    const fail = () => app.run('return await loadFileFromPath(args[0])', broken);
    assert.strictEqual(await fail(), false);
    const open1 = { ...calm, dialogs: 1, inert: [true, false], focusInside: true };
    assert.deepStrictEqual(await look(app), open1);

    // A click on the backdrop, then the tree's keys and a click where a row lies behind.
    await clickAt(app, 8, 500);
    assert.deepStrictEqual(await look(app), open1, 'the backdrop click keeps the focus inside');
    await app.exec('document.activeElement.blur(); return 1'); // the worst case: the focus on the body
    for (const keys of [['-'], ['+'], ['\uE015'], ['\uE014'], ['Control', 'e'], ['F1']]) {
      await press(app, ...keys);
      assert.deepStrictEqual(await look(app), open1, keys.join('+'));
    }
    await clickAt(app, ...(await rowAt(app, 'root.list')));
    assert.deepStrictEqual(await look(app), open1, 'a click on a row behind');
    for (let i = 0; i < 5; i++) await press(app, 'Shift', '\uE004');
    assert.deepStrictEqual(await look(app), open1, 'Shift+Tab goes round inside');

    // Two stacked dialogs: the lower is inert too; Escape closes the upper, then the lower.
    assert.strictEqual(await fail(), false);
    const open2 = { ...calm, dialogs: 2, inert: [true, true, false], focusInside: true };
    assert.deepStrictEqual(await look(app), open2);
    await clickAt(app, 8, 500);
    await press(app, '-');
    assert.deepStrictEqual(await look(app), open2);
    await press(app, 'Escape');
    assert.deepStrictEqual(await look(app), open1);
    await press(app, 'Escape');
    assert.deepStrictEqual(await look(app), { ...calm, dialogs: 0, inert: [false], focusInside: false });
    await press(app, '+');
    assert.strictEqual((await look(app)).level, 2, 'the page takes keys again');

    // The help is a dialog the same way.
    await press(app, 'F1');
    const help = { ...calm, level: 2, mode: true, help: true, dialogs: 1, inert: [true, false], focusInside: true };
    assert.deepStrictEqual(await look(app), help);
    await clickAt(app, ...root); // the help's overlay lies over the row; a click there closes the help
    assert.strictEqual((await look(app)).help, false);
    await press(app, 'F1');
    await app.exec('document.activeElement.blur(); return 1');
    await press(app, '-');
    assert.deepStrictEqual(await look(app), help);
    await press(app, 'Escape');
    assert.deepStrictEqual(await look(app), { ...help, help: false, dialogs: 0, inert: [false], focusInside: false });
  } finally {
    await app.quit();
  }
});

// Rectangles as plain numbers, and whether two overlap.
const RECTS = `const box = (el) => { const r = el.getBoundingClientRect(); return { top: r.top, bottom: r.bottom, left: r.left, right: r.right }; };`;
const overlaps = (a, b) => a.left < b.right && a.right > b.left && a.top < b.bottom && a.bottom > b.top;

test('at 1200 × 800 a long dialog scrolls its body, keeps its buttons in view, and no notification covers them', async () => {
  const home = makeHome();
  const file = path.join(home, 'ids.json');
  // Ids a double cannot hold: the load tells so in a notification that stays a while.
  fs.writeFileSync(file, '[{"id": 100000000000000003, "name": "a"}, {"id": 100000000000000005, "name": "b"}]');
  grantFiles(home, [file]);
  const app = await startApp({ home });
  try {
    const [frameW, frameH] = await app.exec('return [outerWidth - innerWidth, outerHeight - innerHeight]');
    await fetch(`${app.base}/session/${app.id}/window/rect`, {
      method: 'POST', headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ width: 1200, height: 800 }),
    });
    await app.waitFor(`return outerWidth === 1200 && outerHeight === 800 && innerHeight === ${800 - frameH} && innerWidth === ${1200 - frameW}`);
    assert.strictEqual(await app.run('return await loadFileFromPath(args[0])', file), true);
    await app.waitFor(`const n = document.querySelector('#notifications .notification'); return n !== null && n.textContent.includes('exakter Text')`);

    // The transformation assistant with eight steps, opened while that notification shows.
    await app.exec(`document.getElementById('btnPipeline').click()`);
    await app.waitFor(`return document.getElementById('pipelineModal') !== null`);
    await app.exec(`for (let i = 0; i < 7; i++) document.getElementById('btnPipelineAddStep').click()`);
    await app.waitFor(`return document.querySelectorAll('#pipelineSteps > li').length === 8`);
    // What follows a change of the layout runs with the next frames.
    const frames = () => app.run('await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return 1');
    await frames();

    const facts = () => app.exec(`${RECTS}
      const dialog = document.getElementById('pipelineModal');
      const body = dialog.querySelector('.dialog-body');
      const note = document.querySelector('#notifications .notification');
      return { view: { top: 0, left: 0, bottom: innerHeight, right: innerWidth }, dialog: box(dialog),
        scrolls: body.scrollHeight > body.clientHeight, scrollTop: body.scrollTop,
        buttons: [...dialog.querySelectorAll('.dialog-buttons button')].map((b) => [b.id, box(b),
          document.elementFromPoint((box(b).left + box(b).right) / 2, (box(b).top + box(b).bottom) / 2) === b]),
        row: box(dialog.querySelector('.dialog-buttons')), note: note ? box(note) : null };`);
    const inside = (r, area) => r.top >= area.top && r.bottom <= area.bottom && r.left >= area.left && r.right <= area.right;
    const check = (f, where) => {
      assert.ok(f.scrolls, `${where}: eight steps are more than the dialog shows at once`);
      assert.deepStrictEqual(f.buttons.map(([id]) => id), ['btnPipelineClose', 'btnPipelinePreview', 'btnPipelineApply', 'btnPipelineNewTab']);
      for (const [id, rect, onTop] of f.buttons) {
        assert.ok(inside(rect, f.view), `${where}: ${id} inside the window ${JSON.stringify(rect)}`);
        assert.ok(inside(rect, f.dialog), `${where}: ${id} inside the dialog's visible part ${JSON.stringify(rect)} ${JSON.stringify(f.dialog)}`);
        assert.ok(onTop, `${where}: ${id} is not covered by the scrolled body`);
        if (f.note) assert.ok(!overlaps(rect, f.note), `${where}: the notification ${JSON.stringify(f.note)} covers ${id}`);
      }
      if (f.note) assert.ok(!overlaps(f.row, f.note), `${where}: the notification ${JSON.stringify(f.note)} covers the button row ${JSON.stringify(f.row)}`);
    };
    let f = await facts();
    assert.ok(f.note, 'the load notification still shows');
    check(f, 'opened');
    // Scrolled to the top and to the end: the buttons stay where they are.
    for (const top of [0, 100000]) {
      await app.exec(`document.querySelector('#pipelineModal .dialog-body').scrollTop = arguments[0]`, top);
      await frames();
      check(await facts(), `scrolled to ${top}`);
    }
    // A notification shown while the dialog is open steps aside as well.
    await app.exec(`showNotification('Schritt 2: 2 Zahlen wurden gerundet (als Gleitkommazahl nicht exakt darstellbar). '.repeat(2), 'warning', 6000)`);
    await frames();
    f = await facts();
    assert.ok(f.note);
    check(f, 'new notification');
    // With no dialog open, a notification is in its usual place again (bottom centre).
    await press(app, 'Escape');
    await app.waitFor(`return document.getElementById('pipelineModal') === null`);
    assert.deepStrictEqual(await app.exec(`const n = document.getElementById('notifications'); return [n.style.top, n.style.bottom]`), ['', '']);
  } finally {
    await app.quit();
  }
});
