// The UI shell in the real app: the empty window, languages and themes kept across a restart,
// platform labels, shortcuts, the help, dropping, and the window reports to the host.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startApp, makeHome, sleep } = require('./harness');
const { grantFiles, press, click, waitForWindow, cancelDialog } = require('./ui-helpers');

const SHOTS = process.env.LUMORA_SCREENSHOTS || path.join(os.tmpdir(), 'lumora-screens');

// Everything the language switches, as the user sees it.
const texts = (app) => app.exec(`const $ = (id) => document.getElementById(id);
  return {
    open: $('btnOpen').textContent, expand: $('btnExpand').textContent, collapse: $('btnCollapse').textContent,
    line: $('btnGotoLine').textContent, openTip: $('btnOpen').title, expandTip: $('btnExpand').title,
    lineTip: $('btnGotoLine').title, guidesTip: $('btnGuides').title, minimapTip: $('btnMinimap').title,
    drop: $('dropText').textContent, dropButton: $('btnDropZoneOpen').textContent,
    nodes: $('nodeCount').textContent, status: $('status').textContent, lineField: $('gotoLineInput').placeholder,
    light: document.documentElement.classList.contains('light') && document.body.classList.contains('light'),
    background: getComputedStyle(document.body).backgroundColor,
  };`);

const GERMAN = {
  open: '📂Öffnen', expand: '⊞Aufklappen', collapse: '⊟Zuklappen', line: '↓Zeile',
  openTip: 'Datei öffnen (Ctrl+O)', expandTip: 'Alle Ebenen aufklappen (Ctrl+E)',
  lineTip: 'Gehe zu Zeile (Ctrl+Shift+L)', guidesTip: 'Einrückungslinien ein/aus', minimapTip: 'Minimap ein/aus',
  drop: 'JSON-Datei hierher ziehen oder', dropButton: 'Datei öffnen', nodes: 'Keine Datei geladen',
  status: 'Bereit', lineField: 'Zeilennummer eingeben', light: false, background: 'rgb(30, 30, 30)',
};
const ENGLISH = {
  open: '📂Open', expand: '⊞Expand', collapse: '⊟Collapse', line: '↓Line',
  openTip: 'Open file (Ctrl+O)', expandTip: 'Expand all levels (Ctrl+E)',
  lineTip: 'Go to line (Ctrl+Shift+L)', guidesTip: 'Toggle indent guides', minimapTip: 'Toggle minimap',
  drop: 'Drop JSON file here or', dropButton: 'Open File', nodes: 'No file loaded',
  status: 'Ready', lineField: 'Enter line number', light: true, background: 'rgb(255, 255, 255)',
};

// initSettings applies the stored texts shortly after start.
const settled = (app) => app.waitFor('return ui.textsApplied');

test('language and theme are stored and survive a restart; unknown languages read as German', async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  const home = makeHome();
  let app = await startApp({ home });
  try {
    await settled(app);
    assert.deepStrictEqual(await texts(app), GERMAN);
    assert.deepStrictEqual(await app.exec(`return { dropZone: !!document.getElementById('dropZone'),
      disabled: ['btnExpand', 'btnCollapse', 'btnLevelUp', 'btnLevelDown', 'btnGuides', 'btnLineNum', 'btnMinimap', 'btnGotoLine']
        .every((id) => document.getElementById(id).disabled), open: !btnOpen.disabled, help: !btnHelp.disabled,
      caps: [...document.querySelectorAll('#helpModal .kbd')].map((k) => k.textContent).slice(0, 2) }`),
    { dropZone: true, disabled: true, open: true, help: true, caps: ['Ctrl+O', 'Ctrl+E'] });
    // No Mac symbol is left anywhere in the page's texts, the help's descriptions included.
    assert.deepStrictEqual(await app.exec(`return [document.body.textContent.match(/[⌘⇧]/g),
      [...document.querySelectorAll('#helpModal .help-grid span')].map((s) => s.textContent)
        .find((t) => t.startsWith('Ausgewählten Wert'))]`),
    [null, 'Ausgewählten Wert bearbeiten (Shift+F2: Schlüssel umbenennen)']);
    await app.screenshot(path.join(SHOTS, 'dark-empty.png'));
    await app.exec('setLanguage("en"); setTheme("light"); return 1');
    assert.deepStrictEqual(await texts(app), ENGLISH);
    assert.deepStrictEqual(await app.exec('return [localStorage.getItem("lumora-lang"), localStorage.getItem("lumora-theme")]'),
      ['en', 'light']);
  } finally {
    await app.quit();
  }

  app = await startApp({ home });
  try {
    await settled(app);
    assert.deepStrictEqual(await texts(app), ENGLISH);
    await app.screenshot(path.join(SHOTS, 'light-empty.png'));
    await app.exec('setLanguage("de"); setTheme("dark"); return 1');
    assert.deepStrictEqual(await texts(app), GERMAN);
    await app.exec('localStorage.setItem("lumora-lang", "fr"); return 1');
  } finally {
    await app.quit();
  }

  app = await startApp({ home });
  try {
    await settled(app);
    assert.deepStrictEqual(await texts(app), GERMAN);
  } finally {
    await app.quit();
  }
});

test('shortcuts act once, text fields keep their keys, the help opens and closes', async () => {
  const home = makeHome();
  const dir = path.join(home, 'files');
  fs.mkdirSync(dir);
  const file = path.join(dir, 'deep.json');
  fs.writeFileSync(file, JSON.stringify({ a: { b: { c: { d: 1 } } }, list: [1, 2, 3] }, null, 2));
  grantFiles(home, [file]);
  const app = await startApp({ home, args: [file] });
  try {
    await app.waitFor('return state.jsonData !== undefined && !ui.documentBusy && !!document.querySelector(".tree-node")', 10000);
    await app.exec('document.getElementById("virtualList")?.focus(); return 1');
    const view = () => app.exec('return [state.currentExpandLevel, state.expandAllMode, state.expandAllDepthLimit]');
    const maxDepth = await app.exec('return state.maxDepth');
    assert.strictEqual(maxDepth, 4);
    const steps = [
      [['+'], [2, true, 2]],
      [['='], [3, true, 3]],
      [['-'], [2, true, 2]],
      [['Control', 'e'], [4, true, null]],
    ];
    for (const [chord, expected] of steps) {
      await press(app, ...chord);
      assert.deepStrictEqual(await view(), expected, chord.join('+'));
    }

    // In a text field the keys are the field's.
    await app.exec(`const i = document.createElement('input'); i.id = 'probe'; document.body.appendChild(i); i.focus(); return 1`);
    await press(app, '-');
    await press(app, 'F1');
    assert.deepStrictEqual(await app.exec('return [probe.value, helpModal.classList.contains("visible")]'), ['-', false]);
    assert.deepStrictEqual(await view(), [4, true, null]);
    await app.exec('probe.remove(); document.body.focus(); return 1');

    const help = () => app.exec('return [helpModal.classList.contains("visible"), helpOverlay.classList.contains("visible")]');
    await press(app, 'F1');
    assert.deepStrictEqual(await help(), [true, true]);
    await press(app, 'Escape');
    assert.deepStrictEqual(await help(), [false, false]);
    await click(app, '#btnHelp');
    assert.deepStrictEqual(await help(), [true, true]);
    await click(app, '#btnHelpClose');
    assert.deepStrictEqual(await help(), [false, false]);

    // Ctrl+O opens the native dialog once; cancelling it changes nothing.
    await press(app, 'Control', 'o');
    assert.ok(await waitForWindow('Datei öffnen'), 'open dialog shown');
    assert.ok(await cancelDialog('Datei öffnen'));
    assert.strictEqual(await app.exec('return state.fileName'), 'deep.json');
  } finally {
    await app.quit();
  }
});

test('the empty window: dragging marks the drop zone, tree shortcuts wait for a document', async () => {
  const app = await startApp();
  try {
    // A drag that carries files marks the zone; one that carries text (a row being moved) not.
    const marked = (event, carried = 'file') => app.exec(`const data = new DataTransfer();
      if (arguments[1] === 'file') data.items.add(new File(['{}'], 'a.json', { type: 'application/json' }));
      else data.setData('text/plain', 'root.a');
      document.body.dispatchEvent(new DragEvent(arguments[0], { bubbles: true, cancelable: true, dataTransfer: data }));
      return dropZone.classList.contains('drag-over')`, event, carried);
    assert.strictEqual(await marked('dragover', 'text'), false);
    assert.strictEqual(await marked('dragover'), true);
    assert.strictEqual(await marked('dragleave'), false);
    assert.strictEqual(await marked('dragover'), true);
    assert.strictEqual(await marked('drop'), false);
    // Without a document the tree commands wait, as their buttons do.
    await press(app, 'Control', 'e');
    await press(app, '+');
    await press(app, 'Control', 'Shift', 'l');
    assert.deepStrictEqual(await app.exec(`return [!!document.getElementById('dropZone'), state.expandAllMode,
      state.currentExpandLevel, gotoLineContainer.classList.contains('visible')]`), [true, false, 1, false]);
  } finally {
    await app.quit();
  }
});

test('without a document no tree command touches the start screen', async () => {
  const app = await startApp();
  try {
    const screen = () => app.exec(`return { zone: !!document.querySelector('#treeContainer > #dropZone'),
      button: !!document.querySelector('#dropZone #btnDropZoneOpen'), list: !!document.getElementById('virtualList'),
      bar: breadcrumbBar.textContent, mode: state.expandAllMode, level: state.currentExpandLevel, selected: state.selectedIndex }`);
    const start = await screen();
    assert.deepStrictEqual(start, { zone: true, button: true, list: false, bar: 'root', mode: false, level: 1, selected: -1 });
    // A real click on the bar's "root", then every tree command the menu, keys or buttons can reach.
    await click(app, '#breadcrumbBar .breadcrumb-item');
    assert.deepStrictEqual(await screen(), start, 'breadcrumb click');
    const calls = ['expandAll()', 'collapseAll()', 'expandLevel()', 'collapseLevel()', 'toggle("root")', 'goToLine(1)',
      'goToBreadcrumb("root")', 'expandToPath("root.a")', 'renderTree()', 'selectRow(0)', 'handleTreeResize()'];
    for (const call of calls) {
      await app.exec(`${call}; return 1`);
      assert.deepStrictEqual(await screen(), start, call);
    }
    for (const key of ['ArrowDown', 'Enter', 'F2', '-']) await app.exec(`document.body.dispatchEvent(new KeyboardEvent('keydown',
      { key: arguments[0], bubbles: true, cancelable: true })); return 1`, key);
    assert.deepStrictEqual(await screen(), start, 'keys');
    // The drop zone's button still opens the dialog.
    await click(app, '#btnDropZoneOpen');
    assert.ok(await cancelDialog('Datei öffnen'), 'open dialog shown');
  } finally {
    await app.quit();
  }
});

test('window size and position reach the host after 500 ms of quiet and size the next start', async () => {
  const home = makeHome();
  let app = await startApp({ home });
  try {
    // The start-up configure report settles first.
    for (let i = 0; i < 50 && (await app.invoke('get_window_state', {})).value == null; i++) await sleep(100);
    await app.exec(`window.__saves = [];
      const invoke = lumoraBridge.invoke;
      lumoraBridge.invoke = (command, args) => {
        if (command === 'save_window_state') window.__saves.push(args);
        return invoke(command, args);
      };
      return 1`);
    // WebDriver sizes the whole window; the page gets it less the menu bar above it.
    const [frameW, frameH] = await app.exec('return [outerWidth - innerWidth, outerHeight - innerHeight]');
    for (const [width, height] of [[900, 650], [950, 680], [1000, 700]]) {
      await fetch(`${app.base}/session/${app.id}/window/rect`, {
        method: 'POST', headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ width: width + frameW, height: height + frameH }),
      });
      await app.waitFor(`return innerWidth === ${width} && innerHeight === ${height}`);
    }
    assert.deepStrictEqual(await app.exec('return window.__saves'), [], 'nothing reported while the window still changes');
    await app.waitFor('return window.__saves.length > 0', 5000).catch(() => {});
    const saves = await app.exec('return window.__saves');
    const inner = await app.exec('return [innerWidth, innerHeight]');
    assert.ok(saves.length >= 1 && saves.length <= 2, JSON.stringify(saves));
    const last = saves[saves.length - 1];
    assert.deepStrictEqual([last.width, last.height], inner);
    const stored = (await app.invoke('get_window_state', {})).value;
    assert.deepStrictEqual(stored, last);
  } finally {
    await app.quit();
  }
  const file = path.join(home, 'config', 'app.lumora.Editor', 'window_state.json');
  // A stored 1000 × 700 is applied; 799 × 900 is too narrow and leaves 1200 × 800.
  for (const [width, height, expected] of [[1000, 700, [1000, 700]], [799, 900, [1200, 800]]]) {
    fs.writeFileSync(file, JSON.stringify({ width, height, x: -1200, y: 40 }, null, 2));
    app = await startApp({ home });
    try {
      await app.waitFor(`return innerWidth === ${expected[0]} && innerHeight === ${expected[1]}`).catch(() => {});
      assert.deepStrictEqual(await app.exec('return [innerWidth, innerHeight]'), expected, `${width} × ${height}`);
    } finally {
      await app.quit();
    }
  }
});

// Width, height and the number of distinct colours of a WebDriver screenshot (8-bit RGB or RGBA PNG).
function screenshotStats(file) {
  const zlib = require('node:zlib');
  const png = fs.readFileSync(file);
  let at = 8;
  let width = 0, height = 0, channels = 0;
  const data = [];
  while (at < png.length) {
    const length = png.readUInt32BE(at);
    const type = png.toString('latin1', at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      channels = { 2: 3, 6: 4 }[body[9]];
      assert.ok(body[8] === 8 && channels, 'an 8-bit RGB(A) screenshot');
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const rows = [Buffer.alloc(stride)];
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    const up = rows[rows.length - 1];
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? line[i - channels] : 0, b = up[i], c = i >= channels ? up[i - channels] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const predictor = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      line[i] = (line[i] + predictor) & 0xff;
    }
    rows.push(line);
  }
  const colours = new Set();
  for (const line of rows.slice(1)) {
    for (let i = 0; i < stride; i += channels * 7) colours.add(line.readUIntBE(i, 3));
  }
  return { width, height, colours: colours.size };
}

test('a stored size larger than the screen is refused, and one left from before opens within the screen', async () => {
  const home = makeHome();
  const file = path.join(home, 'config', 'app.lumora.Editor', 'window_state.json');
  let app = await startApp({ home });
  try {
    for (const [width, height] of [[100000, 100000], [4294967295, 700], [1024, 16385]]) {
      const r = await app.invoke('save_window_state', { width, height, x: 0, y: 0 });
      assert.deepStrictEqual(r, { ok: false, error: `Fenstergröße außerhalb des Bereichs: ${width} × ${height}` });
    }
    const stored = (await app.invoke('get_window_state', {})).value;
    assert.ok(stored === null || (stored.width <= 1600 && stored.height <= 1000), JSON.stringify(stored));
  } finally {
    await app.quit();
  }
  // An older version stored anything it was given.
  fs.writeFileSync(file, JSON.stringify({ width: 100000, height: 100000, x: 0, y: 0 }, null, 2));
  app = await startApp({ home });
  try {
    await app.waitFor('return document.getElementById("btnOpen") !== null');
    const [outer, screenSize] = await app.exec('return [[outerWidth, outerHeight], [screen.width, screen.height]]');
    assert.deepStrictEqual(screenSize, [1600, 1000]);
    assert.ok(outer[0] <= 1600 && outer[1] <= 1000, `window ${outer} within the 1600 × 1000 screen`);
    assert.ok(outer[0] >= 800 && outer[1] >= 600, `window ${outer} keeps the stored size's lower bound`);
    fs.mkdirSync(SHOTS, { recursive: true });
    const shot = path.join(SHOTS, 'window-larger-than-screen.png');
    await app.screenshot(shot);
    const stats = screenshotStats(shot);
    assert.ok(stats.width <= 1600 && stats.height <= 1000, `screenshot ${stats.width} × ${stats.height}`);
    assert.ok(stats.colours > 8, `the page painted (${stats.colours} colours)`);
  } finally {
    await app.quit();
  }
});
