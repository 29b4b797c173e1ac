// Files opened as indexed documents (the host maps and indexes them, the page asks for rows),
// with the size threshold lowered by LUMORA_INDEX_THRESHOLD so small files take that route:
// the tree's rows at each level, toggles and go to path equal those of the same document read
// into the page; a fault in the file shows the load-error dialog with its position.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { startApp, makeHome } = require('./harness');
const { answerSaveDialog, click, grantFiles, loadErrorDialogs } = require('./ui-helpers');

const THRESHOLD = 4096;

// A document whose pretty form is above the threshold and whose compact form is below it: the
// same values read into the page (compact) and indexed on the host (pretty).
function recordsDoc() {
  const records = [];
  for (let i = 0; i < 12; i++) {
    records.push({ id: i, name: `name ${i}`, tags: ['x', { deep: i % 3 === 0, n: null }], geo: { lat: i / 4, lon: -i } });
  }
  return { records, meta: { title: 'Ü — test', big: JSON.parse('12345678901234567890'), empty: {}, none: [] }, zeta: true };
}

async function openBoth(extra = {}) {
  const home = makeHome();
  const dir = path.join(home, 'files');
  fs.mkdirSync(dir, { recursive: true });
  const doc = recordsDoc();
  const memory = path.join(dir, 'memory.json');
  const indexed = path.join(dir, 'indexed.json');
  fs.writeFileSync(memory, JSON.stringify(doc));
  fs.writeFileSync(indexed, JSON.stringify(doc, null, 4) + ' '.repeat(2000));
  assert.ok(fs.statSync(memory).size < THRESHOLD && fs.statSync(indexed).size > THRESHOLD);
  const files = { memory, indexed, ...extra };
  for (const [name, content] of Object.entries(extra)) {
    files[name] = path.join(dir, name);
    fs.writeFileSync(files[name], content);
  }
  grantFiles(home, Object.values(files));
  const app = await startApp({ home, env: { LUMORA_INDEX_THRESHOLD: String(THRESHOLD) } });
  return { app, files, home };
}

async function load(app, file) {
  assert.strictEqual(await app.run('return await loadFileFromPath(args[0])', file), true);
  await app.waitFor('return !ui.documentBusy && document.getElementById("virtualList") !== null', 30000);
}

// Every row of the active document once none is a placeholder: key, value text, depth, count.
async function allRows(app) {
  return app.run(`
    for (let i = 0; i < 200; i++) {
      const rows = getExpandedRowsInRange(0, getVisibleRowCount());
      if (!rows.some((r) => r.placeholder)) {
        return rows.map((r) => [r.path, r.path === 'root' ? 'ROOT' : String(r.key), r.depth, r.hasChildren, r.position, r.siblings,
          r.count !== undefined ? r.count : (JsonCore.isContainer(r.value) ? (Array.isArray(r.value) ? r.value.length : Object.keys(r.value).length) : JsonCore.numberText(r.value) ?? JSON.stringify(r.value))]);
      }
      await new Promise((r) => setTimeout(r, 20));
    }
    throw new Error('rows stayed placeholders');`);
}

// The first drawn rows' text, as the user sees it (the window's last rows depend on its height).
async function drawnText(app) {
  await app.waitFor(`return [...document.querySelectorAll('#virtualContent .virtual-item')].every((el) => !el.textContent.includes('…'))`);
  return app.exec(`return [...document.querySelectorAll('#virtualContent .virtual-item')]
    .sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top))
    .map((el) => el.textContent.replace(/(memory|indexed)\\.json/, 'ROOT')).slice(0, 30);`);
}

test('an indexed document shows the same rows as the document read into the page', async () => {
  const { app, files } = await openBoth();
  try {
    const steps = async () => {
      const seen = [];
      seen.push(await allRows(app));
      for (let level = 2; level <= 4; level++) {
        await app.run('await expandLevel();');
        await app.waitFor(`return state.currentExpandLevel === ${level}`);
        seen.push({ level, rows: await allRows(app), text: await drawnText(app) });
      }
      await app.run('collapseAll();');
      await app.run('toggle("root.records"); toggle("root.meta");');
      seen.push(await allRows(app));
      await app.run('toggle("root.records[3]"); toggle("root.records[3].tags");');
      seen.push(await allRows(app));
      await app.run('toggle("root.records");');
      seen.push(await allRows(app));
      await app.run('toggle("root.records");');
      seen.push({ rows: await allRows(app), text: await drawnText(app) });
      return seen;
    };
    await load(app, files.memory);
    assert.strictEqual(await app.exec('return state.indexed'), null);
    const memory = await steps();
    await load(app, files.indexed);
    assert.ok(await app.exec('return state.indexed !== null && typeof state.indexed.doc === "number"'));
    const indexed = await steps();
    assert.deepStrictEqual(indexed, memory);

    // Go to a path opens the way and selects it, the breadcrumb names it.
    await app.run('collapseAll(); await expandToPath("root.records[7].tags[1].deep");');
    await app.waitFor('return state.selectedPath === "root.records[7].tags[1].deep" && state.selectedIndex > 0');
    const at = await app.exec('return state.selectedIndex');
    await app.waitFor(`return getVisibleRow(${at}) && getVisibleRow(${at}).path === "root.records[7].tags[1].deep"`);
  } finally {
    await app.quit();
  }
});

test('a fault in an indexed file shows the load-error dialog with its position', async () => {
  const bad = '[\n' + '  {"a": 1},\n'.repeat(400) + '  {"a": 2,}\n]\n';
  const { app, files } = await openBoth({ 'bad.json': bad });
  try {
    assert.strictEqual(await app.run('return await loadFileFromPath(args[0])', files['bad.json']), false);
    const dialogs = await loadErrorDialogs(app);
    assert.strictEqual(dialogs.length, 1);
    assert.match(dialogs[0].details, /Zeile 402/);
  } finally {
    await app.quit();
  }
});

// Every match's path of the active document's list, in order.
function matchPaths(app) {
  return app.run(`const list = state.matchList; const out = [];
    for (let i = 0; i < list.length; i++) out.push(list.load ? await list.load(i) : list.pathAt(i));
    return out;`);
}

async function searchFor(app, text, options = {}) {
  return app.run(`state.searchKeysOnly = ${Boolean(options.keysOnly)}; state.searchValuesOnly = ${Boolean(options.valuesOnly)};
    state.searchRegex = ${Boolean(options.regex)};
    document.getElementById('searchInput').value = args[0];
    await search();
    return state.searchMatches.length;`, text);
}

test('search and JSONPath on the host find what the page finds', async () => {
  const { app, files } = await openBoth();
  try {
    const cases = [['name'], ['NAME 1'], ['deep', { keysOnly: true }], ['-1', { valuesOnly: true }], ['^name \\d$', { regex: true }],
      ['\\u00dc', { regex: true }], ['true'], ['zzz']];
    const queries = ['$.records[*].geo.lat', '$..deep', '$.meta.*', '$.records[2]'];
    const run = async () => {
      const out = [];
      for (const [text, options] of cases) {
        const count = await searchFor(app, text, options);
        out.push({ text, count, paths: await matchPaths(app) });
      }
      for (const q of queries) {
        await app.run('state.jsonPathText = args[0]; await executeJsonPath();', q);
        out.push({ q, paths: await matchPaths(app) });
      }
      return out;
    };
    await load(app, files.memory);
    const memory = await run();
    await load(app, files.indexed);
    const indexed = await run();
    assert.deepStrictEqual(indexed, memory);
    assert.deepStrictEqual(memory.map((m) => m.paths.length), [24, 3, 12, 3, 10, 1, 5, 0, 12, 12, 4, 1]);
    // The first match's row is shown and marked.
    await searchFor(app, 'name 7');
    await app.waitFor(`return document.querySelector('#virtualContent .virtual-item.current-match[data-path="root.records[7].name"]') !== null`);
    // A part the host reads otherwise is refused, and so is an unsupported JSONPath part.
    await searchFor(app, '\\Aname', { regex: true });
    await app.waitFor(`return [...document.querySelectorAll('.notification')].some((n) => n.textContent.includes('\\\\A'))`);
    await app.run('state.jsonPathText = "$.records[0:2]"; await executeJsonPath();');
    await app.waitFor(`return [...document.querySelectorAll('.notification')].some((n) => n.textContent.includes('JSONPath: Syntax nicht unterstützt: [0:2]'))`);
  } finally {
    await app.quit();
  }
});

// Edits through the inline fields and the row commands, in the same order on both routes.
async function editAll(app) {
  // An inline field's edit is done when the history holds one step more (the host answered).
  const field = async (open, text) => {
    const before = await app.exec('return state.undoStack.length');
    await app.run(open);
    await app.waitFor('return document.querySelector(".edit-input") !== null');
    await app.exec("document.querySelector('.edit-input').value = arguments[0]; commitOpenField(); return 1", text);
    await app.waitFor(`return state.undoStack.length === ${before + 1} && !document.querySelector(".edit-input")`);
  };
  await app.run('collapseAll(); await expandToPath("root.records[2].name"); await expandToPath("root.meta.title");');
  await field('startEdit("root.records[2].name", null);', 'changed');
  await field('startEdit("root.records[2].name", null);', 'changed twice');
  await field('startKeyEdit("root.meta.title", null, "title");', 'heading');
  await app.run('await deleteNode("root.records[5]");');
  await app.run('await duplicateElement("root.records[0]");');
  await app.run('await addChildNode("root.meta");');
  await app.run('await duplicateElement("root.zeta");');
}

const OPEN_AFTER_EDITS = 'collapseAll(); await expandToPath("root.meta"); await expandToPath("root.records[1]"); await expandToPath("root.records[11]");';

test('edits on the host show in the tree, undo and redo walk them, and the saved file equals the page\'s', async () => {
  const { app, files, home } = await openBoth();
  try {
    const run = async () => {
      await app.run(OPEN_AFTER_EDITS);
      const before = await allRows(app);
      await editAll(app);
      await app.run(OPEN_AFTER_EDITS);
      return { before, after: await allRows(app) };
    };
    await load(app, files.memory);
    const memory = await run();
    await load(app, files.indexed);
    const indexed = await run();
    assert.deepStrictEqual(indexed, memory);
    assert.notDeepStrictEqual(indexed.after, indexed.before);
    assert.strictEqual(await app.exec('return state.isModified && state.undoStack.length === 7'), true);

    // Ctrl+Z seven times, then Ctrl+Y: the rows go back and come again.
    const stepAll = async (command, delta) => {
      for (let i = 0; i < 7; i++) {
        const before = await app.exec('return state.undoStack.length');
        await app.exec(`runCommand("${command}")`);
        await app.waitFor(`return state.undoStack.length === ${before + delta}`);
      }
      await app.run(OPEN_AFTER_EDITS);
      return allRows(app);
    };
    assert.deepStrictEqual(await stepAll('undo', -1), indexed.before);
    assert.strictEqual(await app.exec('return state.isModified'), false);
    assert.deepStrictEqual(await stepAll('redo', 1), indexed.after);

    // Saved through the save dialog and the host's staged save: the document the page's own
    // edits give, the untouched bytes as they were (four spaces of indent).
    const memoryText = await app.run(`const d = documents.find((x) => x.state && !x.state.indexed);
      return JSON.stringify(d.state.jsonData);`);
    const target = path.join(home, 'files', 'saved.json');
    const saving = app.run('await saveFile();');
    await answerSaveDialog(target);
    await saving;
    await app.waitFor('return !ui.documentBusy && !state.isModified', 30000);
    const text = fs.readFileSync(target, 'utf8');
    assert.deepStrictEqual(JSON.parse(text), JSON.parse(memoryText));
    assert.ok(text.startsWith('{\n    "records": [\n        {\n            "id": 0,'), text.slice(0, 60));
    assert.strictEqual(await app.exec('return state.currentFilePath'), target);
  } finally {
    await app.quit();
  }
});

test('whole-document tools give their reason and open the selected node in a tab; its exports and the search results\' work', async () => {
  const { app, files, home } = await openBoth();
  const dir = path.join(home, 'files');
  const idle = () => app.waitFor('return !ui.documentBusy', 60000);
  try {
    // What the page's own route exports, for the comparison.
    const exportBoth = async (tag) => {
      await app.run('collapseAll(); await expandToPath("root.records[3]"); selectRow(findVisibleRowIndex("root.records[3]"));');
      await click(app, '#btnExportCSV');
      await app.waitFor("return document.getElementById('csvDropdown').classList.contains('show')");
      await click(app, '#jsonSelectedItem');
      const node = path.join(dir, `node-${tag}.json`);
      await answerSaveDialog(node);
      await idle();
      await searchFor(app, 'name 1');
      await app.exec('runCommand("export_matches")');
      const results = path.join(dir, `results-${tag}.json`);
      await answerSaveDialog(results);
      await idle();
      await app.waitFor(`return [...document.querySelectorAll('.notification')].some((n) => n.textContent.includes(${JSON.stringify(results)}))`);
      return { node: JSON.parse(fs.readFileSync(node, 'utf8')), results: JSON.parse(fs.readFileSync(results, 'utf8')) };
    };
    await load(app, files.memory);
    const memory = await exportBoth('memory');
    await load(app, files.indexed);
    const indexed = await exportBoth('indexed');
    assert.deepStrictEqual(indexed.node, memory.node);
    assert.deepStrictEqual(indexed.results.map((r) => [r.pfad, r.wert]), memory.results.map((r) => [r.pfad, r.wert]));
    assert.ok(memory.results.length > 0);

    // The tool buttons are off with the reason; a tool's command tells it and offers the node.
    const reason = 'Bei Dateien, die zu groß für den Arbeitsspeicher sind, nicht verfügbar';
    assert.deepStrictEqual(await app.exec(`return ['btnStats', 'btnTableView', 'btnDiff', 'btnExportCSV'].map((id) => {
      const b = document.getElementById(id); return [b.disabled, b.title.startsWith(${JSON.stringify(reason)})]; })`),
    [[true, true], [true, true], [true, true], [false, false]]);
    await app.run('collapseAll(); await expandToPath("root.records[3]"); selectRow(findVisibleRowIndex("root.records[3]"));');
    assert.strictEqual(await app.exec('return runCommand("statistics")'), false);
    await app.waitFor("return document.querySelector('.choose-dialog') !== null");
    assert.ok((await app.exec("return document.querySelector('.choose-dialog').textContent")).includes(reason));
    await app.exec("document.querySelector('.choose-dialog [data-choice=\"open\"]').click()");
    await app.waitFor('return state.indexed === null && !ui.documentBusy && state.fileName === "indexed.json › root.records[3]"', 30000);
    assert.deepStrictEqual(await app.exec('return state.jsonData'), memory.node);
    // The node's tab is a document of the page: its tools run.
    assert.notStrictEqual(await app.exec('return runCommand("statistics")'), false);
  } finally {
    await app.quit();
  }
});
