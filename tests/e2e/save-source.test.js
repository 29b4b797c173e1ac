// Saving and the document's own file in the real app: a document started under another
// spelling of its path (relative, through a linked folder) saves over itself; the byte copy
// of an unchanged document happens only while its file is still the one that was loaded.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { startApp, makeHome } = require('./harness');
const { grantFiles, press, answerSaveDialog } = require('./ui-helpers');

const note = (app) => app.exec("return [...document.querySelectorAll('.notification')].map((n) => n.textContent).join('|')");

// Ctrl+S answered with `target`; waits until the save ended (its notification names the
// target and no operation runs).
async function saveWithShortcut(app, target) {
  await press(app, 'Control', 's');
  await answerSaveDialog(target);
  const said = `Gespeichert: ${path.basename(target)}`;
  await app.waitFor(`return !ui.documentBusy && [...document.querySelectorAll('.notification')]
    .some((n) => n.textContent === ${JSON.stringify(said)})`, 30000);
}

// The app started with `arg` in `cwd`; resolves once the start-up file is the document.
async function startWith(home, cwd, arg) {
  const app = await startApp({ home, cwd, args: [arg] });
  await app.waitFor('return state.jsonData !== undefined && !ui.documentBusy', 20000);
  return app;
}

test('a document started under another spelling of its path is saved over itself', async () => {
  const home = makeHome();
  const real = path.join(home, 'real');
  const linked = path.join(home, 'linked');
  fs.mkdirSync(real);
  fs.symlinkSync(real, linked);
  const file = path.join(real, 'types.json');
  const source = '{\n  "a": 1\n}';
  const cases = [
    // Unchanged: the copy route finds the target is the file itself and writes nothing.
    { name: 'relative', cwd: real, arg: 'types.json', answer: file, modified: false, written: source },
    // Changed: serialised and staged beside the file in the real folder, the link untouched.
    { name: 'linked folder', cwd: home, arg: path.join(linked, 'types.json'), answer: path.join(linked, 'types.json'),
      modified: true, written: '{\n  "a": 1,\n  "b": 2\n}' },
  ];
  for (const c of cases) {
    fs.writeFileSync(file, source);
    const app = await startWith(home, c.cwd, c.arg);
    try {
      assert.strictEqual(await app.exec('return state.currentFilePath'), file, `${c.name}: kept in resolved form`);
      if (c.modified) await app.exec('state.jsonData.b = 2; state.isModified = true; updateTitle(); return 1');
      await saveWithShortcut(app, c.answer);
      assert.strictEqual(await note(app), 'Gespeichert: types.json', c.name);
      assert.deepStrictEqual(await app.exec('return [state.currentFilePath, state.isModified]'), [file, false], c.name);
      assert.strictEqual(fs.readFileSync(file, 'utf8'), c.written, c.name);
      assert.strictEqual(fs.lstatSync(linked).isSymbolicLink(), true, c.name);
      assert.deepStrictEqual(fs.readdirSync(real), ['types.json'], `${c.name}: no staging file left`);
    } finally {
      await app.quit();
    }
  }
});

test('an unchanged document whose file changed or vanished since loading is written as it was seen', async () => {
  const home = makeHome();
  const dir = path.join(home, 'files');
  fs.mkdirSync(dir);
  // Texts the serialiser writes back unchanged, so "as seen" can be compared byte for byte.
  const seen = '{\n  "version": 1\n}';
  const file = (name) => path.join(dir, name);
  fs.writeFileSync(file('rewritten.json'), seen);
  fs.writeFileSync(file('deleted.json'), seen);
  grantFiles(home, [file('rewritten.json'), file('deleted.json')]);
  const app = await startApp({ home });
  try {
    const cases = [
      ['rewritten.json', () => fs.writeFileSync(file('rewritten.json'), '{\n  "version": 2\n}'), 'rewritten-copy.json'],
      ['deleted.json', () => fs.unlinkSync(file('deleted.json')), 'deleted-copy.json'],
    ];
    for (const [name, change, copy] of cases) {
      assert.strictEqual(await app.run('return await loadFileFromPath(args[0])', file(name)), true, name);
      change();
      await saveWithShortcut(app, file(copy));
      assert.strictEqual(await note(app), `Gespeichert: ${copy}`, name);
      assert.strictEqual(fs.readFileSync(file(copy), 'utf8'), seen, `${name}: the document the user saw`);
      assert.deepStrictEqual(await app.exec('return [state.currentFilePath, state.isModified]'), [file(copy), false], name);
    }
    // The saved file is now the document's file: unchanged, it is copied again byte for byte.
    fs.writeFileSync(file('deleted-copy.json'), '{"version": 1.0}');
    // Its tab is open already (an open path only activates its tab): closed first, so it loads anew.
    await app.run('await closeDocument(activeDocumentId); return 1');
    assert.strictEqual(await app.run('return await loadFileFromPath(args[0])', file('deleted-copy.json')), true);
    await saveWithShortcut(app, file('again.json'));
    assert.strictEqual(fs.readFileSync(file('again.json'), 'utf8'), '{"version": 1.0}', 'copied, not serialised');
    assert.deepStrictEqual(fs.readdirSync(dir).filter((n) => n.startsWith('.tmp')), []);
  } finally {
    await app.quit();
  }
});
