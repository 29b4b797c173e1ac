// The app as a desktop installation: cmake --install into a temporary prefix, the installed
// executable started on a file with its installed extension, the desktop file, icons and
// MIME type as the desktop tools read them, and the Debian package with its dependencies,
// its copyright file, without maintainer scripts, and without an error from lintian.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startApp, makeHome, ROOT } = require('./harness');

const BUILD = path.join(ROOT, 'build');
const APP_ID = 'app.lumora.Editor';
const ICON_SIZES = [16, 24, 32, 48, 64, 128, 256];

const tempDir = (name) => fs.mkdtempSync(path.join(os.tmpdir(), name));

function pngSize(file) {
  const b = fs.readFileSync(file);
  assert.strictEqual(b.toString('latin1', 1, 4), 'PNG', file);
  return [b.readUInt32BE(16), b.readUInt32BE(20)];
}

// Processes that mapped this shared library: the web process loads the extension.
function mappedBy(library) {
  const pids = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (fs.readFileSync(`/proc/${entry}/maps`, 'utf8').includes(library)) pids.push(Number(entry));
    } catch {}
  }
  return pids;
}

test('installed into a prefix, the app starts on a file; desktop file, icons and MIME type are valid', async () => {
  const prefix = tempDir('lumora-prefix-');
  execFileSync('cmake', ['--install', BUILD, '--prefix', prefix], { stdio: 'ignore' });
  const extension = path.join(prefix, 'lib', 'lumora', 'lumora-bridge.so');
  const desktop = path.join(prefix, 'share', 'applications', `${APP_ID}.desktop`);
  for (const file of [path.join(prefix, 'bin', 'lumora'), extension, desktop,
    path.join(prefix, 'share', 'icons', 'hicolor', 'scalable', 'apps', `${APP_ID}.svg`),
    path.join(prefix, 'share', 'mime', 'packages', `${APP_ID}.xml`)]) {
    assert.ok(fs.existsSync(file), file);
  }
  for (const size of ICON_SIZES) {
    assert.deepStrictEqual(pngSize(path.join(prefix, 'share', 'icons', 'hicolor', `${size}x${size}`, 'apps', `${APP_ID}.png`)),
      [size, size]);
  }

  // Not even a hint from the validator.
  const validated = spawnSync('desktop-file-validate', [desktop], { encoding: 'utf8' });
  assert.strictEqual(validated.status, 0, validated.stdout + validated.stderr);
  assert.strictEqual(validated.stdout + validated.stderr, '');
  const entry = fs.readFileSync(desktop, 'utf8');
  assert.match(entry, /^Exec=lumora %f$/m);
  assert.match(entry, new RegExp(`^Icon=${APP_ID}$`, 'm'));
  assert.match(entry, /^MimeType=application\/json;application\/x-ndjson;application\/geo\+json;$/m);

  // The MIME database built from our package knows JSON Lines by both extensions.
  execFileSync('update-mime-database', [path.join(prefix, 'share', 'mime')]);
  const globs = fs.readFileSync(path.join(prefix, 'share', 'mime', 'globs2'), 'utf8');
  assert.match(globs, /:application\/x-ndjson:\*\.jsonl$/m);
  assert.match(globs, /:application\/x-ndjson:\*\.ndjson$/m);

  const home = makeHome();
  const file = path.join(home, 'doc.geojson');
  fs.writeFileSync(file, '{"type": "FeatureCollection", "features": []}');
  const app = await startApp({ home, binary: path.join(prefix, 'bin', 'lumora'), args: [file] });
  try {
    await app.waitFor('return state.fileName === "doc.geojson"', 20000);
    assert.deepStrictEqual(await app.exec('return state.jsonData'), { type: 'FeatureCollection', features: [] });
    assert.ok(mappedBy(extension).length > 0, 'the web process runs the installed extension');
  } finally {
    await app.quit();
  }
});

test('the Debian package holds the installation, names its runtime dependencies and passes lintian', () => {
  const out = tempDir('lumora-deb-');
  execFileSync('cpack', ['-G', 'DEB', '-B', out], { cwd: BUILD, stdio: 'ignore' });
  const deb = fs.readdirSync(out).find((n) => n.endsWith('.deb'));
  assert.ok(deb, 'a .deb was built');
  const debPath = path.join(out, deb);
  const info = execFileSync('dpkg-deb', ['-I', debPath], { encoding: 'utf8' });
  assert.match(info, /^ Package: lumora$/m);
  const depends = /^ Depends: (.*)$/m.exec(info);
  assert.ok(depends, info);
  const names = depends[1].split(',').map((d) => d.trim().split(' ')[0]);
  for (const needed of ['libwebkit2gtk-4.1-0', 'libgtk-3-0', 'libglib2.0-0', 'libacl1', 'zlib1g', 'libc6']) {
    assert.ok(names.includes(needed), `${needed} in ${depends[1]}`);
  }
  assert.ok(names.some((n) => n.startsWith('libsimdjson')), depends[1]);
  const listed = execFileSync('dpkg-deb', ['-c', debPath], { encoding: 'utf8' });
  for (const file of ['./usr/bin/lumora', './usr/lib/lumora/lumora-bridge.so', `./usr/share/applications/${APP_ID}.desktop`,
    `./usr/share/mime/packages/${APP_ID}.xml`, `./usr/share/icons/hicolor/256x256/apps/${APP_ID}.png`,
    './usr/share/doc/lumora/copyright', './usr/share/doc/lumora/changelog.gz', './usr/lib/lumora/installed-files']) {
    assert.ok(listed.includes(` ${file}\n`), file);
  }

  const contents = tempDir('lumora-deb-contents-');
  execFileSync('dpkg-deb', ['--raw-extract', debPath, contents]);
  // The copyright file in the machine-readable format, one paragraph for the app's own files.
  const copyright = fs.readFileSync(path.join(contents, 'usr', 'share', 'doc', 'lumora', 'copyright'), 'utf8');
  assert.match(copyright, /^Format: https:\/\/www\.debian\.org\/doc\/packaging-manuals\/copyright-format\/1\.0\/\n/);
  assert.match(copyright, /^Files: \*\nCopyright: .+\nLicense: \S+/m);
  // Only the extension lies under /usr/lib, loaded by its path: no ldconfig, and no maintainer
  // script at all (the desktop's caches follow their own packages' triggers).
  assert.deepEqual(fs.readdirSync(path.join(contents, 'DEBIAN')).sort(), ['control', 'md5sums']);
  // The list of installed files names exactly the package's files below /usr.
  const files = fs.readdirSync(path.join(contents, 'usr'), { recursive: true })
    .filter((rel) => !fs.statSync(path.join(contents, 'usr', rel)).isDirectory() && rel !== 'lib/lumora/installed-files');
  assert.equal(fs.readFileSync(path.join(contents, 'usr', 'lib', 'lumora', 'installed-files'), 'utf8'),
    `lumora-installed-files 1\n${files.sort().map((rel) => `${rel}\n`).join('')}`);

  // lintian finds no error (warnings, such as the missing manual page, are not asked about).
  const checked = spawnSync('lintian', ['--fail-on', 'error', debPath], { encoding: 'utf8' });
  assert.doesNotMatch(checked.stdout, /^E: /m, checked.stdout);
  assert.strictEqual(checked.status, 0, checked.stdout + checked.stderr);
});
