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

// The page offers `text` (`times` times over, as pieces, when given) as a download named
// `name`, through its own download function, as an export does without the host.
const OFFER = `
  const [text, name, times] = args;
  const { offerDownload } = await import('./app/downloads.js');
  offerDownload(times ? Array.from({ length: times }, () => text) : text, name, 'application/json');`;

async function download(app, text, name, times) {
  const before = await app.exec('return __downloads.length');
  await app.run(OFFER, text, name, times);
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

// Every entry the download folder holds while WebKit writes: the finished file is not there
// yet, and what is there is nobody's but the owner's (a folder 0700, a file without group
// or other bits).
function exposed(folder) {
  const found = [];
  for (const name of fs.readdirSync(folder)) {
    const p = path.join(folder, name);
    let st;
    try { st = fs.lstatSync(p); } catch { continue; }
    if (st.isDirectory() ? (st.mode & 0o777) !== 0o700 : (st.mode & 0o077) !== 0) {
      found.push(`${name} ${(st.mode & 0o777).toString(8)}`);
    }
  }
  return found;
}

test('a large download stays private until it has its name, then has the user\'s mode', async () => {
  const home = makeHome();
  const folder = path.join(home, 'Downloads');
  const app = await startApp({ home });
  try {
    await app.exec(LISTEN);
    fs.mkdirSync(folder, { recursive: true });
    // 320 MiB in 1 MiB pieces: long enough for WebKit to write several blocks while we look.
    await app.run(OFFER, 'x'.repeat(1 << 20), 'big.json', 320);
    const seen = new Set();
    let looks = 0;
    let staged = 0;
    let done = null;
    const poll = setInterval(() => {
      looks++;
      for (const e of exposed(folder)) if (!e.startsWith('big.json ')) seen.add(e);
      for (const name of fs.readdirSync(folder)) {
        if (!name.startsWith('.')) continue;
        const entry = path.join(folder, name);
        try {
          const files = fs.statSync(entry).isDirectory()
            ? fs.readdirSync(entry).map((f) => path.join(entry, f)) : [entry];
          for (const f of files) if (fs.statSync(f).size > 0) staged++;
        } catch {}
      }
    }, 2);
    try {
      done = await app.waitFor('return __downloads.length > 0 && __downloads[0]', 120000);
    } finally {
      clearInterval(poll);
    }
    assert.ok(!done.failed, JSON.stringify(done));
    assert.deepStrictEqual([...seen], [], 'nothing readable by others while the download ran');
    assert.ok(looks > 5 && staged > 0, `the download was watched while it ran (${looks} looks, ${staged} partial)`);
    assert.strictEqual(done.path, path.join(folder, 'big.json'));
    assert.strictEqual(fs.statSync(done.path).size, 320 << 20);
    assert.strictEqual(fs.statSync(done.path).mode & 0o777, 0o666 & ~process.umask(), 'the finished file is an ordinary one');
    assert.deepStrictEqual(hidden(folder), [], 'the private folder is gone');
  } finally {
    await app.quit();
  }
});

// A small file system of its own (root only): a download bigger than the room left says so
// and names the folder, in German and English; nothing is left behind.
test('a download that does not fit says the disk is full and names the folder', async (t) => {
  const home = makeHome();
  const folder = path.join(home, 'klein');
  fs.mkdirSync(folder);
  const { spawnSync } = require('node:child_process');
  const mount = spawnSync('mount', ['-t', 'tmpfs', '-o', 'size=1m', 'tmpfs', folder], { encoding: 'utf8' });
  if (mount.status !== 0) {
    t.skip(`no tmpfs to be had here: ${(mount.stderr || '').trim()}`);
    return;
  }
  try {
    fs.mkdirSync(path.join(home, 'config'), { recursive: true });
    fs.writeFileSync(path.join(home, 'config', 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/klein"\n');
    const app = await startApp({ home });
    try {
      await app.exec(LISTEN);
      const got = await download(app, 'y'.repeat(1 << 20), 'gross.json', 3);
      assert.deepStrictEqual(got, {
        failed: {
          suggested: 'gross.json',
          error: `Kein Speicherplatz mehr im Download-Ordner ${folder} / No space left in the download folder ${folder}`,
        },
      });
      assert.deepStrictEqual(fs.readdirSync(folder), [], 'nothing is left behind');
      // What fits still lands.
      const small = await download(app, '[1]', 'klein.json');
      assert.strictEqual(small.path, path.join(folder, 'klein.json'));
    } finally {
      await app.quit();
    }
  } finally {
    spawnSync('umount', [folder]);
  }
});
