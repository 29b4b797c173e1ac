// Updates through the real app installed into a temporary prefix: the check finds the feed's
// newer version, the install reports its progress as events, verifies the package and swaps
// the prefix, and the restart re-executes the installed binary; a tampered package is
// refused with the old install left as it was.
'use strict';
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '..', '..');
const WORK = fs.mkdtempSync(path.join(os.tmpdir(), 'lumora-update-'));
const PREFIX = path.join(WORK, 'apps', 'lumora');
process.env.LUMORA_BINARY = path.join(PREFIX, 'bin', 'lumora');

const test = require('node:test');
const assert = require('node:assert');
const { startApp, makeHome } = require('./harness');

const run = (cmd, args, opts) => execFileSync(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'], ...opts });

// The build installed into PREFIX; a release tarball of the same tree with a marker file.
function prepare() {
  run('cmake', ['--install', path.join(ROOT, 'build'), '--prefix', PREFIX]);
  fs.writeFileSync(path.join(PREFIX, 'lib', 'lumora', 'release'), 'old');
  const tree = path.join(WORK, 'tree');
  fs.cpSync(PREFIX, tree, { recursive: true });
  fs.writeFileSync(path.join(tree, 'lib', 'lumora', 'release'), 'new');
  const served = path.join(WORK, 'served');
  fs.mkdirSync(served);
  run('tar', ['-czf', path.join(served, 'lumora.tar.gz'), '-C', tree, 'bin', 'lib']);
  fs.writeFileSync(path.join(served, 'tampered.tar.gz'),
    Buffer.concat([fs.readFileSync(path.join(served, 'lumora.tar.gz')), Buffer.from('x')]));
  // The key pair exists only in this test's folder.
  run('minisign', ['-G', '-W', '-f', '-p', path.join(WORK, 'test.pub'), '-s', path.join(WORK, 'test.key')]);
  // The trusted comment names the version and platform the feed offers.
  run('minisign', ['-S', '-s', path.join(WORK, 'test.key'), '-m', path.join(served, 'lumora.tar.gz'),
    '-t', 'version:99.0.0 platform:linux-x86_64']);
  return served;
}

function serve(folder) {
  const server = http.createServer((req, res) => {
    const file = path.join(folder, path.basename(req.url));
    if (!fs.existsSync(file)) { res.writeHead(404); return res.end(); }
    const body = fs.readFileSync(file);
    res.writeHead(200, { 'Content-Length': body.length });
    res.end(body);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    url: (name) => `http://127.0.0.1:${server.address().port}/${name}`,
    close: () => new Promise((r) => { server.closeAllConnections(); server.close(r); }),
  })));
}

function publish(served, srv, pkg) {
  const signature = fs.readFileSync(path.join(served, 'lumora.tar.gz.minisig'));
  fs.writeFileSync(path.join(served, 'feed.json'), JSON.stringify({
    version: '99.0.0', notes: 'Neu in 99', pub_date: '2025-06-01T00:00:00Z',
    platforms: { 'linux-x86_64': { url: srv.url(pkg), signature: signature.toString('base64') } },
  }));
}

function homeWithSetting(srv) {
  const home = makeHome();
  const dir = path.join(home, 'config', 'app.lumora.Editor');
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'updater.json'), JSON.stringify({
    endpoint: srv.url('feed.json'),
    pubkey: fs.readFileSync(path.join(WORK, 'test.pub')).toString('base64'),
  }));
  return home;
}

const LISTEN = `window.__progress = [];
  lumoraBridge.listen('update-progress', (e) => __progress.push(e.payload));`;

const release = () => fs.readFileSync(path.join(PREFIX, 'lib', 'lumora', 'release'), 'utf8');
const beside = () => fs.readdirSync(path.dirname(PREFIX));

test('updates through the installed app', { skip: os.arch() !== 'x64' && 'feed names linux-x86_64' }, async (t) => {
  const served = prepare();
  const srv = await serve(served);
  t.after(async () => { await srv.close(); fs.rmSync(WORK, { recursive: true, force: true }); });

  await t.test('a tampered package is refused and the old install still starts', async () => {
    publish(served, srv, 'tampered.tar.gz');
    const app = await startApp({ home: homeWithSetting(srv) });
    try {
      const info = await app.invoke('check_for_update', {});
      assert.equal(info.ok, true, JSON.stringify(info));
      const done = await app.invoke('install_update', {});
      assert.equal(done.ok, false);
      assert.match(done.error, /passt nicht zur Signatur/);
      assert.equal(release(), 'old');
      assert.deepEqual(beside(), ['lumora']);
    } finally {
      await app.quit();
    }
    const again = await startApp({ home: homeWithSetting(srv) });
    assert.equal(await again.exec('return typeof lumoraBridge'), 'object');
    await again.quit();
  });

  await t.test('found, installed with progress, restarted from the installed binary', async () => {
    publish(served, srv, 'lumora.tar.gz');
    const app = await startApp({ home: homeWithSetting(srv) });
    try {
      await app.exec(LISTEN);
      const info = await app.invoke('check_for_update', {});
      assert.deepEqual(info, { ok: true, value: { version: '99.0.0', current_version: '0.1.0', body: 'Neu in 99' } });
      const done = await app.invoke('install_update', {});
      assert.deepEqual(done, { ok: true, value: null });
      const events = await app.waitFor('return __progress.at(-1)?.phase === "installing" && __progress');
      const size = fs.statSync(path.join(served, 'lumora.tar.gz')).size;
      assert.ok(events.length >= 2);
      assert.deepEqual(events.at(-2), { phase: 'downloading', downloaded: size, total: size });
      assert.deepEqual(events.at(-1), { phase: 'installing', downloaded: 0, total: null });
      assert.equal(release(), 'new');
      assert.deepEqual(beside(), ['lumora']);
      const second = await app.invoke('install_update', {});
      assert.deepEqual(second, { ok: false, error: 'Bitte zuerst nach Updates suchen / Check for updates first' });

      // The old binary is gone from the disk; after the restart the same process runs the new one.
      const pid = app.pid();
      assert.match(fs.readlinkSync(`/proc/${pid}/exe`), / \(deleted\)$/);
      app.exec('lumoraBridge.invoke("restart_application", {}); return true').catch(() => {});
      const end = Date.now() + 10000;
      while (fs.readlinkSync(`/proc/${pid}/exe`) !== process.env.LUMORA_BINARY) {
        assert.ok(Date.now() < end, 'the process was not re-executed');
        await new Promise((r) => setTimeout(r, 100));
      }
    } finally {
      await app.quit();
    }
  });
});
