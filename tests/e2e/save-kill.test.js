// A save killed with SIGKILL at any moment — before the staging file exists, between
// chunks, while the finished file is synced and renamed, after it ended — leaves the
// target either exactly as it was or exactly the complete new text.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startApp, makeHome, sleep } = require('./harness');
const { grantFiles, click, answerSaveDialog } = require('./ui-helpers');

const CHUNK = 10485760; // UTF-16 units the UI sends per save_file_chunk
const SEED = 0x5eed;
const RECORDS = 170000; // ≈ 45 MB with two spaces: five chunks
const OLD = '{\n  "version": 1,\n  "note": "the file before the save"\n}\n';
const OLD_MODE = 0o640; // the new file must carry it, the staging file starts at 0600
const STAGING = /^\.tmp[A-Za-z0-9]{6}$/;

function mulberry32(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Integers and plain strings only, so the app's serialiser and this one agree byte for byte.
function makeDocument(random) {
  const words = ['alpha', 'beta', 'gamma', 'delta', 'epsilon', 'zeta', 'eta', 'theta', 'Jörg', 'Ærø'];
  const word = () => words[Math.floor(random() * words.length)];
  const records = new Array(RECORDS);
  for (let i = 0; i < RECORDS; i++) {
    records[i] = {
      id: i,
      name: `${word()}-${Math.floor(random() * 1e6)}`,
      active: random() < 0.5,
      score: Math.floor(random() * 2e9) - 1e9,
      tags: [word(), word()],
      place: { city: word(), zip: Math.floor(random() * 99999) },
      parent: i > 0 && random() < 0.2 ? null : Math.floor(random() * (i + 1)),
    };
  }
  return { generated: SEED, records };
}

function stagingFiles(dir) {
  return fs.readdirSync(dir).filter((n) => n.startsWith('.tmp')).map((n) => path.join(dir, n));
}

// What the folder shows right now: the staging file's size and whether the target was replaced.
function observe(dir, target, oldIno) {
  let staged = -1;
  for (const f of stagingFiles(dir)) {
    try { staged = Math.max(staged, fs.statSync(f).size); } catch {}
  }
  let replaced = false;
  try {
    const st = fs.statSync(target);
    replaced = st.ino !== oldIno || st.size !== OLD.length;
  } catch {}
  return { staged, replaced };
}

// Processes started for one app run (driver, app, WebKit children) share its home folder.
function processesOf(home) {
  const marker = `HOME=${home}`;
  const pids = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    try {
      if (fs.readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(marker)) pids.push(Number(entry));
    } catch {}
  }
  return pids;
}

function gone(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /s, '')[0] === 'Z';
  } catch {
    return true;
  }
}

async function waitGone(pid, timeoutMs = 5000) {
  for (const end = Date.now() + timeoutMs; Date.now() < end;) {
    if (gone(pid)) return true;
    await sleep(5);
  }
  return gone(pid);
}

// A killed app leaves the driver and the WebKit processes without their parent. `keepHome`
// keeps the home folder for a later run.
async function shutDown(app, { keepHome = false } = {}) {
  const quitting = app.quit();
  await Promise.race([quitting, sleep(8000)]);
  for (let i = 0; i < 3; i++) {
    const left = processesOf(app.home);
    if (left.length === 0) break;
    for (const pid of left) {
      try { process.kill(pid, 'SIGKILL'); } catch {}
    }
    for (const pid of left) await waitGone(pid);
  }
  await Promise.race([quitting, sleep(5000)]);
  assert.deepStrictEqual(processesOf(app.home), [], 'no process of the app run is left');
  if (!keepHome) fs.rmSync(app.home, { recursive: true, force: true });
}

test('a save killed at any moment leaves the old file or the whole new one', { timeout: 300000 }, async (t) => {
  const random = mulberry32(SEED);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lumora-save-kill-'));
  const source = path.join(dir, 'source.json');
  const target = path.join(dir, 'target.json');
  // The source ends in a line end the serialiser does not write: a byte copy would show.
  const expectedText = JSON.stringify(makeDocument(random), null, 2);
  fs.writeFileSync(source, expectedText + '\n');
  const expected = Buffer.from(expectedText);
  const old = Buffer.from(OLD);
  assert.ok(expectedText.length > 4 * CHUNK, `${expectedText.length} units span several chunks`);

  const resetTarget = () => {
    fs.rmSync(target, { force: true });
    fs.writeFileSync(target, old);
    fs.chmodSync(target, OLD_MODE);
    return fs.statSync(target).ino;
  };

  // One app run up to the point where the save is under way; returns the dialog's close time.
  const beginSave = async () => {
    const home = makeHome();
    grantFiles(home, [source]);
    const app = await startApp({ home });
    try {
      assert.strictEqual(await app.run('return await loadFileFromPath(args[0])', source), true);
      assert.strictEqual(await app.exec('return state.originalIndent'), '  ');
      // An edited document is serialised, not copied.
      await app.exec('state.isModified = true; updateTitle(); return 1');
      await app.waitFor('return !ui.documentBusy', 30000);
      await click(app, '#btnSave');
      const closed = await answerSaveDialog(target);
      return { app, closed };
    } catch (e) {
      await shutDown(app);
      throw e;
    }
  };

  try {
    // A full save first: it must be right, and its course gives the window for the kills.
    let oldIno = resetTarget();
    const timeline = { staged: null, full: null, replaced: null };
    {
      const { app, closed } = await beginSave();
      try {
        for (const end = Date.now() + 60000; timeline.replaced === null && Date.now() < end;) {
          const now = observe(dir, target, oldIno);
          const at = Date.now() - closed;
          if (now.staged >= 0 && timeline.staged === null) timeline.staged = at;
          if (now.staged >= expected.length && timeline.full === null) timeline.full = at;
          if (now.replaced) timeline.replaced = at;
          await sleep(2);
        }
        assert.notStrictEqual(timeline.replaced, null, 'the save ended');
        await app.waitFor('return !ui.documentBusy', 30000);
        assert.ok(fs.readFileSync(target).equals(expected), 'the saved text is the serialised document');
        assert.notStrictEqual(fs.statSync(target).ino, oldIno, 'the new text arrives by rename, not written in place');
        assert.strictEqual(fs.statSync(target).mode & 0o7777, OLD_MODE);
        assert.deepStrictEqual(stagingFiles(dir), []);
      } finally {
        await shutDown(app);
      }
    }
    t.diagnostic(`full save after the dialog (ms): staging ${timeline.staged}, last chunk written ${timeline.full}, `
      + `renamed ${timeline.replaced}; ${expected.length} bytes`);
    assert.ok(timeline.staged !== null && timeline.replaced > timeline.staged);
    const full = timeline.full ?? timeline.replaced;

    // Kill moments across the course, each a random delay after a point the folder shows:
    // the dialog closing (before the staging file), the staging file appearing (the chunks),
    // its last byte written (sync, attributes, rename) and the rename itself.
    const within = (lo, hi) => Math.max(0, Math.round(lo + random() * (hi - lo)));
    const finish = timeline.replaced - full;
    const third = (full - timeline.staged) / 3;
    const moments = [
      { after: 'dialog', delay: within(0, timeline.staged) },
      ...[0, 1, 2].map((i) => ({ after: 'staging', delay: within(i * third, (i + 1) * third) })),
      ...[0, 1, 2].map(() => ({ after: 'written', delay: within(0, finish * 1.2 + 5) })),
      { after: 'renamed', delay: within(0, 200) },
    ];
    const reached = {
      dialog: () => true,
      staging: (seen) => seen.staged >= 0 || seen.replaced,
      written: (seen) => seen.staged >= expected.length || seen.replaced,
      renamed: (seen) => seen.replaced,
    };

    const counts = { old: 0, new: 0 };
    let leftovers = 0;
    for (const moment of moments) {
      oldIno = resetTarget();
      const { app, closed } = await beginSave();
      let seen;
      try {
        const pid = app.pid();
        assert.ok(pid, 'the app process is found');
        let anchor = null;
        for (const end = closed + 60000; ;) {
          seen = observe(dir, target, oldIno);
          if (anchor === null && reached[moment.after](seen)) anchor = Date.now();
          if (anchor !== null && Date.now() - anchor >= moment.delay) break;
          assert.ok(Date.now() < end, `the save reached "${moment.after}"`);
          await sleep(1);
        }
        process.kill(pid, 'SIGKILL');
        assert.ok(await waitGone(pid), 'the killed app is gone');
      } finally {
        await shutDown(app);
      }

      const st = fs.lstatSync(target);
      assert.ok(st.isFile(), 'the target is a plain file');
      const bytes = fs.readFileSync(target);
      let outcome;
      if (bytes.equals(old)) {
        outcome = 'old';
        assert.strictEqual(st.ino, oldIno, 'the old text is the old file itself');
      } else if (bytes.equals(expected)) {
        outcome = 'new';
        assert.strictEqual(st.mode & 0o7777, OLD_MODE, 'the new file carries the old one\'s mode');
      } else {
        assert.fail(`killed ${moment.delay} ms after ${moment.after}: the target is neither text (${bytes.length} bytes, `
          + `old ${old.length}, new ${expected.length})`);
      }
      counts[outcome]++;

      // A killed process cannot remove its staging file; what is left is a private prefix.
      const left = stagingFiles(dir);
      assert.ok(left.length <= 1, `one save, at most one staging file: ${left.length}`);
      for (const f of left) {
        assert.match(path.basename(f), STAGING);
        const content = fs.readFileSync(f);
        const mode = fs.statSync(f).mode & 0o7777;
        // Only the complete file gets the target's mode, just before the rename.
        assert.ok(mode === 0o600 || (mode === OLD_MODE && content.equals(expected)),
          `staging file mode ${mode.toString(8)} with ${content.length} bytes`);
        assert.ok(content.length <= expected.length
          && content.equals(expected.subarray(0, content.length)), 'the staging file holds a prefix of the new text');
        fs.rmSync(f);
      }
      leftovers += left.length;
      t.diagnostic(`kill ${moment.delay} ms after ${moment.after}: ${outcome}; before the kill staging `
        + `${seen.staged < 0 ? 'absent' : `${seen.staged} bytes`}, target ${seen.replaced ? 'replaced' : 'kept'}; `
        + `${left.length} staging file left`);
    }
    t.diagnostic(`outcomes: old ${counts.old}, new ${counts.new}; staging files left: ${leftovers}`);
    assert.ok(counts.old > 0 && counts.new > 0, `both outcomes occurred: ${JSON.stringify(counts)}`);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('a termination signal during a save lets the save complete, then the process exits', { timeout: 180000 }, async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lumora-save-term-'));
  const source = path.join(dir, 'source.json');
  const target = path.join(dir, 'target.json');
  const expectedText = JSON.stringify(makeDocument(mulberry32(SEED + 1)), null, 2);
  fs.writeFileSync(source, expectedText + '\n');
  fs.writeFileSync(target, OLD);
  const home = makeHome();
  grantFiles(home, [source]);
  const app = await startApp({ home });
  try {
    assert.strictEqual(await app.run('return await loadFileFromPath(args[0])', source), true);
    await app.exec('state.isModified = true; updateTitle(); return 1');
    await app.waitFor('return !ui.documentBusy', 30000);
    const pid = app.pid();
    await click(app, '#btnSave');
    await answerSaveDialog(target);
    // The save is under way: its staging file stands beside the target.
    for (const end = Date.now() + 30000; stagingFiles(dir).length === 0 && Date.now() < end;) await sleep(5);
    assert.strictEqual(stagingFiles(dir).length, 1, 'signalled while the save runs');
    process.kill(pid, 'SIGTERM');
    assert.ok(await waitGone(pid, 60000), 'the process ends once the save is done');
    assert.ok(fs.readFileSync(target).equals(Buffer.from(expectedText)), 'the whole document was saved');
    assert.deepStrictEqual(stagingFiles(dir), []);
  } finally {
    await shutDown(app);
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// What a killed save leaves behind is gone after the next start; a file that only looks like a
// staging file, and was never one of the app's, stays.
test('the next start removes the staging file a killed save left', { timeout: 180000 }, async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lumora-save-kill-'));
  const home = makeHome();
  const source = path.join(dir, 'source.json');
  const target = path.join(dir, 'target.json');
  const decoy = path.join(dir, '.tmpDecoy1');
  try {
    fs.writeFileSync(source, JSON.stringify(makeDocument(mulberry32(SEED)), null, 2));
    fs.writeFileSync(target, OLD);
    fs.writeFileSync(decoy, 'not the app\'s');
    grantFiles(home, [source]);
    const app = await startApp({ home });
    let left;
    try {
      assert.strictEqual(await app.run('return await loadFileFromPath(args[0])', source), true);
      await app.exec('state.isModified = true; updateTitle(); return 1');
      await app.waitFor('return !ui.documentBusy', 30000);
      await click(app, '#btnSave');
      await answerSaveDialog(target);
      const pid = app.pid();
      assert.ok(pid, 'the app process is found');
      for (const end = Date.now() + 60000; ;) {
        left = stagingFiles(dir).filter((f) => f !== decoy);
        if (left.length > 0) break;
        assert.ok(Date.now() < end, 'the save made its staging file');
        await sleep(1);
      }
      process.kill(pid, 'SIGKILL');
      assert.ok(await waitGone(pid), 'the killed app is gone');
    } finally {
      await shutDown(app, { keepHome: true });
    }
    assert.strictEqual(left.length, 1);
    assert.ok(fs.existsSync(left[0]), 'the killed save left its staging file');
    assert.strictEqual(fs.readFileSync(target, 'utf8'), OLD);

    const again = await startApp({ home });
    try {
      assert.deepStrictEqual(stagingFiles(dir), [decoy], 'only the file the app never made is left');
      assert.strictEqual(fs.readFileSync(decoy, 'utf8'), 'not the app\'s');
      assert.strictEqual(fs.readFileSync(target, 'utf8'), OLD);
      assert.deepStrictEqual(fs.readdirSync(path.join(home, 'state', 'app.lumora.Editor', 'staging')), []);
    } finally {
      await shutDown(again);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
    fs.rmSync(home, { recursive: true, force: true });
  }
});
