// Downloads the page starts: an <a download> of a Blob URL lands in the download folder of
// the user (the configured one, else ~/Downloads, created), under a free name when the name
// is taken, without replacing anything, and the page hears where it went.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { startApp, makeHome } = require('./harness');

const LISTEN = `
  window.__downloads = [];
  lumoraBridge.listen('download-finished', (e) => __downloads.push(e.payload));
  lumoraBridge.listen('download-failed', (e) => __downloads.push({ failed: e.payload }));`;

// The page offers `text` as a download named `name`, as an export does without the host.
const OFFER = `
  const [text, name] = arguments;
  const url = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);`;

async function download(app, text, name) {
  const before = await app.exec('return __downloads.length');
  await app.exec(OFFER, text, name);
  await app.waitFor(`return __downloads.length > ${before}`);
  return app.exec(`return __downloads[${before}]`);
}

const hidden = (dir) => fs.readdirSync(dir).filter((n) => n.startsWith('.'));

test('downloads land in ~/Downloads under a free name and the page learns the path', async () => {
  const home = makeHome();
  const folder = path.join(home, 'Downloads');
  const app = await startApp({ home });
  try {
    await app.exec(LISTEN);
    const text = '{\n  "ä": [1, 12345678901234567890]\n}';
    const first = await download(app, text, 'jsonpath-result.json');
    assert.deepStrictEqual(first, {
      path: path.join(folder, 'jsonpath-result.json'), name: 'jsonpath-result.json', suggested: 'jsonpath-result.json',
    });
    assert.strictEqual(fs.readFileSync(first.path, 'utf8'), text);

    const second = await download(app, '[2]', 'jsonpath-result.json');
    assert.strictEqual(second.path, path.join(folder, 'jsonpath-result (1).json'));
    assert.strictEqual(second.name, 'jsonpath-result (1).json');
    assert.strictEqual(fs.readFileSync(second.path, 'utf8'), '[2]');
    assert.strictEqual(fs.readFileSync(first.path, 'utf8'), text, 'the taken name keeps its file');

    // A name that tries to leave the folder or hide stays a plain file in it.
    const odd = await download(app, 'x', '../.sneaky.csv');
    assert.ok(!odd.failed, JSON.stringify(odd));
    assert.strictEqual(path.dirname(odd.path), folder);
    assert.ok(!odd.name.startsWith('.') && !odd.name.includes('/'), odd.name);
    assert.ok(odd.name.endsWith('.csv'), odd.name);
    assert.strictEqual(fs.readFileSync(odd.path, 'utf8'), 'x');

    assert.deepStrictEqual(hidden(folder), [], 'no staging file is left behind');
    assert.deepStrictEqual(fs.readdirSync(home).filter((n) => n.endsWith('.json') || n.endsWith('.csv')), []);
  } finally {
    await app.quit();
  }
});

test('a configured download folder is used', async () => {
  const home = makeHome();
  fs.mkdirSync(path.join(home, 'config'), { recursive: true });
  fs.writeFileSync(path.join(home, 'config', 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Herunterladen"\n');
  const folder = path.join(home, 'Herunterladen');
  fs.mkdirSync(folder);
  fs.writeFileSync(path.join(folder, 'suchergebnisse.json'), 'alt');
  const app = await startApp({ home });
  try {
    await app.exec(LISTEN);
    const got = await download(app, '[]', 'suchergebnisse.json');
    assert.strictEqual(got.path, path.join(folder, 'suchergebnisse (1).json'));
    assert.strictEqual(fs.readFileSync(path.join(folder, 'suchergebnisse.json'), 'utf8'), 'alt');
    assert.ok(!fs.existsSync(path.join(home, 'Downloads')));
  } finally {
    await app.quit();
  }
});
