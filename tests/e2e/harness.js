// Drives the real app over WebDriver: WebKitWebDriver starts build/lumora
// with --automation, each app run in a fresh home folder unless one is given.
'use strict';
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '..', '..');
const BINARY = process.env.LUMORA_BINARY || path.join(ROOT, 'build', 'lumora');

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
    srv.on('error', reject);
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const LAUNCH_TIMEOUT_MS = 90000; // a new session: the app's start under a loaded machine

function makeHome() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'lumora-e2e-'));
}

async function request(base, method, url, body, timeoutMs) {
  const res = await fetch(base + url, {
    method,
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: timeoutMs ? AbortSignal.timeout(timeoutMs) : undefined,
  });
  const json = await res.json();
  if (!res.ok) throw new Error(`${method} ${url}: ${JSON.stringify(json.value ?? json)}`);
  return json.value;
}

// options: { args: [...], home: folder (kept between runs for restart tests), cwd: the app's
// current folder (relative arguments are read against it), env: {...}, binary: an executable
// other than LUMORA_BINARY or the build's }
async function startApp(options = {}) {
  const home = options.home || makeHome();
  const binary = options.binary || BINARY;
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, 'config'),
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
    XDG_STATE_HOME: path.join(home, 'state'),
    ...(options.env || {}),
  };
  // A launch that never answers (the app died before the driver saw its window) is retried
  // once with a fresh driver instead of holding the run for the client's five minutes.
  let driver = null;
  let stderr = '';
  let base = '';
  let session = null;
  for (let attempt = 1; session === null; attempt++) {
    const port = await freePort();
    driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, cwd: options.cwd, stdio: ['ignore', 'pipe', 'pipe'] });
    stderr = '';
    driver.stderr.on('data', (d) => { stderr += d; });
    driver.stdout.on('data', (d) => { stderr += d; });
    base = `http://127.0.0.1:${port}`;
    for (let i = 0; ; i++) {
      try {
        const status = await request(base, 'GET', '/status');
        if (status.ready) break;
      } catch {
        if (i > 100) throw new Error('WebKitWebDriver did not start');
      }
      await sleep(100);
    }
    try {
      session = await request(base, 'POST', '/session', {
        capabilities: {
          alwaysMatch: {
            'webkitgtk:browserOptions': { binary, args: ['--automation', ...(options.args || [])] },
          },
        },
      }, LAUNCH_TIMEOUT_MS);
    } catch (e) {
      driver.kill('SIGKILL');
      await new Promise((r) => (driver.exitCode !== null || driver.signalCode !== null ? r() : driver.once('exit', r)));
      driver.stdout.destroy();
      driver.stderr.destroy();
      if (attempt >= 2) throw new Error(`the app did not start: ${e.message}\n${stderr}`);
    }
  }
  const id = session.sessionId;
  // Benchmarks and large loads run scripts for minutes.
  await request(base, 'POST', `/session/${id}/timeouts`, { script: 15 * 60 * 1000 });
  const app = {
    home,
    base,
    id,
    stderr: () => stderr,
    async exec(script, ...args) {
      return request(base, 'POST', `/session/${id}/execute/sync`, { script, args });
    },
    // `script` is an async function body; its awaited value is answered.
    async run(body, ...args) {
      const script = `const done = arguments[arguments.length - 1];
        (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
          .then((v) => done({ ok: true, value: v }), (e) => done({ ok: false, error: String(e && e.message || e) }));`;
      const r = await request(base, 'POST', `/session/${id}/execute/async`, { script, args });
      if (!r.ok) throw new Error(r.error);
      return r.value;
    },
    // One host command through the page's bridge: { ok, value } or { ok: false, error };
    // raw bytes come back as { bytes: [..] } (small files only) plus their length.
    async invoke(command, args) {
      const script = `const done = arguments[2];
        lumoraBridge.invoke(arguments[0], arguments[1]).then(
          (v) => done(v instanceof ArrayBuffer
              ? { ok: true, byteLength: v.byteLength, bytes: v.byteLength <= 65536 ? Array.from(new Uint8Array(v)) : null }
              : { ok: true, value: v }),
          (e) => done({ ok: false, error: e instanceof Error ? e.message : e }));`;
      return request(base, 'POST', `/session/${id}/execute/async`, { script, args: [command, args] });
    },
    async waitFor(body, timeoutMs = 10000) {
      const end = Date.now() + timeoutMs;
      for (;;) {
        const v = await app.exec(body).catch(() => null);
        if (v) return v;
        if (Date.now() > end) throw new Error(`timed out waiting for: ${body}`);
        await sleep(100);
      }
    },
    async screenshot(file) {
      const b64 = await request(base, 'GET', `/session/${id}/screenshot`);
      fs.writeFileSync(file, Buffer.from(b64, 'base64'));
    },
    // The app's process id, found by its home folder.
    pid() {
      for (const entry of fs.readdirSync('/proc')) {
        if (!/^\d+$/.test(entry)) continue;
        try {
          const cmd = fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8');
          if (!cmd.startsWith(binary + '\0')) continue;
          const environ = fs.readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0');
          if (environ.includes(`HOME=${home}`)) return Number(entry);
        } catch {}
      }
      return null;
    },
    async waitForExit(timeoutMs = 10000) {
      const end = Date.now() + timeoutMs;
      while (app.pid() !== null) {
        if (Date.now() > end) return false;
        await sleep(100);
      }
      return true;
    },
    async quit() {
      await request(base, 'DELETE', `/session/${id}`).catch(() => {});
      driver.kill();
      await new Promise((r) => (driver.exitCode !== null ? r() : driver.once('exit', r)));
      // An app the driver failed to close would hold the driver's output pipes open
      // and keep the test process alive.
      const left = app.pid();
      if (left !== null) {
        try { process.kill(left, 'SIGKILL'); } catch {}
      }
      driver.stdout.destroy();
      driver.stderr.destroy();
    },
  };
  await app.waitFor('return document.readyState === "complete" && typeof lumoraBridge === "object"');
  return app;
}

module.exports = { startApp, makeHome, sleep, ROOT, BINARY };
