// What the app keeps for itself (grants, window state, WebKit's stored page data with
// workspace paths, recent files and bookmarks, its caches) is readable by its owner only:
// every folder 0700, every file 0600, also what an earlier run left readable.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { startApp, makeHome } = require('./harness');

// Every entry under `root` with its permission bits, links left out.
function modes(root) {
  const out = [];
  const walk = (dir) => {
    for (const name of fs.readdirSync(dir)) {
      const p = path.join(dir, name);
      const st = fs.lstatSync(p);
      if (st.isSymbolicLink()) continue;
      out.push({ path: path.relative(root, p), dir: st.isDirectory(), mode: st.mode & 0o777 });
      if (st.isDirectory()) walk(p);
    }
  };
  if (fs.existsSync(root)) {
    out.push({ path: '.', dir: true, mode: fs.statSync(root).mode & 0o777 });
    walk(root);
  }
  return out;
}

test('the app\'s folders and stored page data are private after a run', async () => {
  const home = makeHome();
  const folders = ['config', 'data', 'cache', 'state'].map((f) => path.join(home, f, 'app.lumora.Editor'));
  // What an earlier version left: readable by everyone.
  const old = path.join(folders[1], 'old', 'notes.txt');
  fs.mkdirSync(path.dirname(old), { recursive: true, mode: 0o755 });
  fs.writeFileSync(old, 'x', { mode: 0o644 });
  fs.chmodSync(folders[1], 0o755);
  fs.mkdirSync(folders[3], { recursive: true, mode: 0o755 });
  fs.writeFileSync(path.join(folders[3], 'left.json'), '{}', { mode: 0o644 });
  const app = await startApp({ home, env: { XDG_STATE_HOME: path.join(home, 'state') } });
  try {
    await app.exec(`
      localStorage.setItem('lumora-recent-files', JSON.stringify(['/home/someone/geheim.json']));
      localStorage.setItem('lumora-language', 'de');`);
    const saved = await app.invoke('save_window_state', { width: 1000, height: 700, x: 0, y: 0 });
    assert.ok(saved.ok, JSON.stringify(saved));
  } finally {
    await app.quit();
  }
  const all = folders.flatMap((f) => modes(f).map((e) => ({ ...e, path: path.join(path.basename(path.dirname(f)), e.path) })));
  const files = all.filter((e) => !e.dir).map((e) => e.path);
  assert.ok(files.some((p) => p.startsWith('data/') && !p.includes('old')),
    `WebKit stored page data in the data folder: ${files.join(', ')}`);
  assert.ok(files.includes(path.join('config', 'window_state.json')), files.join(', '));
  const open = all.filter((e) => e.mode !== (e.dir ? 0o700 : 0o600)).map((e) => `${e.path} ${e.mode.toString(8)}`);
  assert.deepStrictEqual(open, []);
  assert.strictEqual(fs.readFileSync(old, 'utf8'), 'x', 'tightened, not removed');
});
