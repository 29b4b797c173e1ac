// Updates through the real app installed into a temporary prefix laid out like ~/.local,
// shared with other programs' files and the app's stored data. The release is a build of
// this tree that reports version 99.0.0, signed with a key made here. The host's commands:
// the check finds the feed's newer version, the install reports its progress as events,
// verifies the package and replaces exactly the app's installed files (every other file in
// the prefix stays as it was), and the restart re-executes the installed binary; a tampered
// package is refused with the old install left as it was, and a prefix without the app's
// list of installed files is refused by the check. The dialogs:
// the silent start-up check offers the update, a tampered package ends in the failure dialog;
// the toolbar's check installs with the progress dialog (which Escape does not close),
// restarts, and the restarted app is the new version.
'use strict';
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '..', '..');
const WORK = fs.mkdtempSync(path.join(os.tmpdir(), 'lumora-update-'));
const PREFIX = path.join(WORK, 'user', '.local');
const TREE = path.join(WORK, 'tree');
const LIST = 'lib/lumora/installed-files';
const BINARY = path.join(PREFIX, 'bin', 'lumora');
// Kept between runs: only its first build takes long.
const RELEASE_BUILD = path.join(ROOT, 'build', 'update-release');
const VERSION = '99.0.0';
process.env.LUMORA_BINARY = BINARY;

const test = require('node:test');
const assert = require('node:assert');
const { startApp, makeHome } = require('./harness');
const { click, press } = require('./ui-helpers');

const run = (cmd, args, opts) => execFileSync(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'], ...opts });

function buildRelease() {
  run('cmake', ['-S', ROOT, '-B', RELEASE_BUILD, '-DCMAKE_BUILD_TYPE=Release', `-DLUMORA_RELEASE_VERSION=${VERSION}`]);
  run('cmake', ['--build', RELEASE_BUILD, '-j8', '--target', 'lumora', 'lumora-bridge', 'icons'], { timeout: 15 * 60 * 1000 });
}

// Other programs' files in the prefix, and the app's own stored data there.
const FOREIGN = {
  'bin/othertool': '#!/bin/sh\necho other\n',
  'share/keyrings/x': 'a keyring',
  'share/app.lumora.Editor/WebsiteData/localstorage/file__0.localstorage': 'stored page data',
  'share/applications/othertool.desktop': '[Desktop Entry]\nName=Other\n',
  'share/icons/hicolor/48x48/apps/othertool.png': 'another icon',
  'lib/othertool/plugin.so': 'a plugin',
};

// The build of this tree as the old install (marked "old", the mark on its list of installed
// files), among the foreign files; the release tarball, its tampered copy, and the signature
// whose trusted comment names the version and platform offered.
function installOld() {
  fs.rmSync(PREFIX, { recursive: true, force: true });
  run('cmake', ['--install', path.join(ROOT, 'build'), '--prefix', PREFIX]);
  fs.writeFileSync(path.join(PREFIX, 'lib', 'lumora', 'release'), 'old');
  fs.appendFileSync(path.join(PREFIX, LIST), 'lib/lumora/release\n');
  for (const [rel, text] of Object.entries(FOREIGN)) {
    fs.mkdirSync(path.dirname(path.join(PREFIX, rel)), { recursive: true });
    fs.writeFileSync(path.join(PREFIX, rel), text);
  }
}

// Every file under `dir` (relative path to bytes).
function filesOf(dir) {
  const out = {};
  for (const rel of fs.readdirSync(dir, { recursive: true })) {
    const full = path.join(dir, rel);
    if (!fs.lstatSync(full).isDirectory()) out[rel] = fs.readFileSync(full);
  }
  return out;
}

// After an update the prefix holds exactly the foreign files and the release's files, with the
// list naming the latter; after a refused one, the old install as it was.
function expectRelease() {
  const expected = { ...filesOf(TREE) };
  for (const [rel, text] of Object.entries(FOREIGN)) expected[rel] = Buffer.from(text);
  const listed = Object.keys(filesOf(TREE)).filter((rel) => rel !== LIST).sort();
  expected[LIST] = Buffer.from(`lumora-installed-files 1\n${listed.map((rel) => `${rel}\n`).join('')}`);
  assert.deepEqual(Object.keys(filesOf(PREFIX)).sort(), Object.keys(expected).sort());
  for (const [rel, bytes] of Object.entries(filesOf(PREFIX))) assert.ok(bytes.equals(expected[rel]), rel);
}
function expectOldInstall(before) {
  assert.equal(release(), 'old');
  assert.deepEqual(filesOf(PREFIX), before);
}

function prepare() {
  buildRelease();
  const tree = TREE;
  run('cmake', ['--install', RELEASE_BUILD, '--prefix', tree]);
  fs.writeFileSync(path.join(tree, 'lib', 'lumora', 'release'), 'new');
  const served = path.join(WORK, 'served');
  fs.mkdirSync(served);
  run('tar', ['-czf', path.join(served, 'lumora.tar.gz'), '-C', tree, 'bin', 'lib', 'share']);
  fs.writeFileSync(path.join(served, 'tampered.tar.gz'),
    Buffer.concat([fs.readFileSync(path.join(served, 'lumora.tar.gz')), Buffer.from('x')]));
  run('minisign', ['-G', '-W', '-f', '-p', path.join(WORK, 'test.pub'), '-s', path.join(WORK, 'test.key')]);
  run('minisign', ['-S', '-s', path.join(WORK, 'test.key'), '-m', path.join(served, 'lumora.tar.gz'),
    '-t', `version:${VERSION} platform:linux-x86_64`]);
  return served;
}

// Serves the folder; `hold(name)` makes the next download of `name` stop after its first
// half until the returned release() is called, so a test can look at the app mid-download.
function serve(folder) {
  let held = null;
  const server = http.createServer((req, res) => {
    const file = path.join(folder, path.basename(req.url));
    if (!fs.existsSync(file)) { res.writeHead(404); return res.end(); }
    const body = fs.readFileSync(file);
    res.writeHead(200, { 'Content-Length': body.length });
    if (held && held.name === path.basename(req.url)) {
      const gate = held;
      held = null;
      const half = body.length >> 1;
      res.write(body.subarray(0, half));
      gate.opened.then(() => res.end(body.subarray(half)));
      return undefined;
    }
    return res.end(body);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    url: (name) => `http://127.0.0.1:${server.address().port}/${name}`,
    hold(name) {
      let release;
      held = { name, opened: new Promise((r) => { release = r; }) };
      return release;
    },
    close: () => new Promise((r) => { server.closeAllConnections(); server.close(r); }),
  })));
}

function publish(served, srv, pkg) {
  const signature = fs.readFileSync(path.join(served, 'lumora.tar.gz.minisig'));
  fs.writeFileSync(path.join(served, 'feed.json'), JSON.stringify({
    version: VERSION, notes: 'Neu in 99', pub_date: '2025-06-01T00:00:00Z',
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
// The page's own start-up check stays out of the tests that call the commands directly.
const NO_STARTUP_CHECK = 'ui.updateRunning = true; return true';

const release = () => fs.readFileSync(path.join(PREFIX, 'lib', 'lumora', 'release'), 'utf8');
const beside = () => fs.readdirSync(path.dirname(PREFIX));

// The topmost question dialog as the user reads it.
const question = (app) => app.exec(`const all = document.querySelectorAll('.choose-dialog');
  const d = all[all.length - 1];
  return d ? { title: d.querySelector('h2').textContent, text: d.querySelector('.choose-dialog-text').textContent,
    buttons: [...d.querySelectorAll('.dialog-buttons button')].map((b) => b.textContent) } : null`);
const waitForQuestion = (app, title, timeoutMs = 20000) =>
  app.waitFor(`const all = document.querySelectorAll('.choose-dialog');
    return all.length > 0 && all[all.length - 1].querySelector('h2').textContent === ${JSON.stringify(title)}`, timeoutMs)
    .then(() => question(app));
const choose = (app, label) => app.exec(`const all = document.querySelectorAll('.choose-dialog');
  const b = [...all[all.length - 1].querySelectorAll('button')].find((x) => x.textContent === arguments[0]);
  b.click(); return true`, label);

async function waitForReexec(pid) {
  const end = Date.now() + 15000;
  // The old binary was replaced on disk, so the running one reads as deleted until the exec.
  while (fs.readlinkSync(`/proc/${pid}/exe`) !== BINARY) {
    assert.ok(Date.now() < end, 'the process was not re-executed');
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Bounded: a re-executed app or a held download must fail the run, never hold it.
test('updates through the installed app', { skip: os.arch() !== 'x64' && 'feed names linux-x86_64', timeout: 300000 }, async (t) => {
  const served = prepare();
  const srv = await serve(served);
  t.after(async () => { await srv.close(); fs.rmSync(WORK, { recursive: true, force: true }); });

  await t.test('commands: a prefix without the app\'s list of installed files is refused', async () => {
    installOld();
    fs.rmSync(path.join(PREFIX, LIST));
    const before = filesOf(PREFIX);
    publish(served, srv, 'lumora.tar.gz');
    const app = await startApp({ home: homeWithSetting(srv) });
    try {
      await app.exec(NO_STARTUP_CHECK);
      const info = await app.invoke('check_for_update', {});
      assert.equal(info.ok, false);
      assert.equal(info.error, `Der Ordner ${PREFIX} ist nicht als Installation dieser App erkennbar `
        + `(${PREFIX}/${LIST} fehlt); ein Update ersetzt nur die Dateien, die eine mit cmake --install angelegte `
        + `Installation in ${LIST} aufführt / The folder ${PREFIX} is not recognisable as an installation of this `
        + 'app: its list of installed files is missing or does not match');
      const done = await app.invoke('install_update', {});
      assert.deepEqual(done, { ok: false, error: 'Bitte zuerst nach Updates suchen / Check for updates first' });
      expectOldInstall(before);
    } finally {
      await app.quit();
    }
  });

  await t.test('commands: a tampered package is refused and the old install still starts', async () => {
    installOld();
    const before = filesOf(PREFIX);
    publish(served, srv, 'tampered.tar.gz');
    const app = await startApp({ home: homeWithSetting(srv) });
    try {
      await app.exec(NO_STARTUP_CHECK);
      const info = await app.invoke('check_for_update', {});
      assert.equal(info.ok, true, JSON.stringify(info));
      const done = await app.invoke('install_update', {});
      assert.equal(done.ok, false);
      assert.match(done.error, /passt nicht zur Signatur/);
      expectOldInstall(before);
      assert.deepEqual(beside(), ['.local']);
    } finally {
      await app.quit();
    }
    const again = await startApp({ home: homeWithSetting(srv) });
    assert.equal(await again.exec('return typeof lumoraBridge'), 'object');
    await again.quit();
  });

  await t.test('commands: found, installed with progress, restarted from the installed binary', async () => {
    installOld();
    publish(served, srv, 'lumora.tar.gz');
    const app = await startApp({ home: homeWithSetting(srv) });
    try {
      await app.exec(NO_STARTUP_CHECK);
      await app.exec(LISTEN);
      const info = await app.invoke('check_for_update', {});
      assert.deepEqual(info, { ok: true, value: { version: VERSION, current_version: '0.1.0', body: 'Neu in 99' } });
      const done = await app.invoke('install_update', {});
      assert.deepEqual(done, { ok: true, value: null });
      const events = await app.waitFor('return __progress.at(-1)?.phase === "installing" && __progress');
      const size = fs.statSync(path.join(served, 'lumora.tar.gz')).size;
      assert.ok(events.length >= 2);
      assert.deepEqual(events.at(-2), { phase: 'downloading', downloaded: size, total: size });
      assert.deepEqual(events.at(-1), { phase: 'installing', downloaded: 0, total: null });
      assert.equal(release(), 'new');
      expectRelease();
      assert.deepEqual(beside(), ['.local']);
      const second = await app.invoke('install_update', {});
      assert.deepEqual(second, { ok: false, error: 'Bitte zuerst nach Updates suchen / Check for updates first' });

      const pid = app.pid();
      assert.match(fs.readlinkSync(`/proc/${pid}/exe`), / \(deleted\)$/);
      app.exec('lumoraBridge.invoke("restart_application", {}); return true').catch(() => {});
      await waitForReexec(pid);
    } finally {
      await app.quit();
    }
  });

  await t.test('dialogs: the start-up check offers the update; a tampered package fails with its reason', async () => {
    installOld();
    const before = filesOf(PREFIX);
    publish(served, srv, 'tampered.tar.gz');
    const app = await startApp({ home: homeWithSetting(srv) });
    try {
      // Nobody asks: the silent check five seconds after start finds the update.
      const offer = await waitForQuestion(app, 'Update verfügbar');
      assert.deepEqual(offer, { title: 'Update verfügbar', text: `0.1.0 → ${VERSION}\nNeu in 99`,
        buttons: ['Später', 'Herunterladen und installieren'] });
      await choose(app, 'Herunterladen und installieren');
      const failed = await waitForQuestion(app, 'Update fehlgeschlagen');
      assert.match(failed.text, /passt nicht zur Signatur/);
      assert.deepEqual(failed.buttons, ['OK']);
      await choose(app, 'OK');
      await app.waitFor('return !ui.updateRunning && !ui.updateInstalling && !document.querySelector(".dialog-backdrop.visible")');
      expectOldInstall(before);
      assert.deepEqual(beside(), ['.local']);
    } finally {
      await app.quit();
    }
  });

  await t.test('dialogs: installed with its progress, restarted, and the new version runs', async () => {
    installOld();
    publish(served, srv, 'lumora.tar.gz');
    const home = homeWithSetting(srv);
    const app = await startApp({ home });
    try {
      await click(app, '#btnCheckUpdates');
      const offer = await waitForQuestion(app, 'Update verfügbar');
      assert.equal(offer.text, `0.1.0 → ${VERSION}\nNeu in 99`);
      const releaseDownload = srv.hold('lumora.tar.gz');
      await choose(app, 'Herunterladen und installieren');
      // Half the package is there: the dialog shows it, and Escape leaves it open.
      const size = fs.statSync(path.join(served, 'lumora.tar.gz')).size;
      const mid = await app.waitFor(`const d = document.querySelector('.update-progress-dialog');
        const bar = d && d.querySelector('progress');
        return d && bar.max === ${size} && bar.value > 0 && {
          title: d.querySelector('h2').textContent, text: d.querySelector('.update-progress-text').textContent,
          value: bar.value, installing: ui.updateInstalling }`);
      assert.equal(mid.title, 'Update wird installiert');
      assert.match(mid.text, /^Herunterladen: \d+(\.\d)? (B|KB|MB)$/);
      assert.equal(mid.installing, true);
      await press(app, 'Escape');
      assert.equal(await app.exec('return !!document.querySelector(".update-progress-dialog")'), true);
      // Menu undo and a close request are ignored while the install runs.
      assert.equal(await app.exec('nativeUndo(false); return ui.updateInstalling'), true);
      releaseDownload();

      const done = await waitForQuestion(app, 'Update installiert');
      assert.deepEqual(done, { title: 'Update installiert', text: 'Die App wird jetzt neu gestartet.', buttons: ['Neu starten'] });
      assert.equal(await app.exec('return !!document.querySelector(".update-progress-dialog")'), false);
      assert.equal(release(), 'new');
      expectRelease();
      const pid = app.pid();
      // The process is replaced while the click is answered, so the answer may not arrive.
      await choose(app, 'Neu starten').catch(() => {});
      await waitForReexec(pid);
    } finally {
      await app.quit();
    }
    // The installed app now is the release: the feed's version is no update for it.
    const restarted = await startApp({ home });
    try {
      await click(restarted, '#btnCheckUpdates');
      const answer = await waitForQuestion(restarted, 'Software-Update');
      assert.deepEqual(answer, { title: 'Software-Update', text: 'Die App ist auf dem neuesten Stand.', buttons: ['OK'] });
    } finally {
      await restarted.quit();
    }
  });
});
