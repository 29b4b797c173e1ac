// Timing helpers the Node benchmarks share, what /proc tells of the app's processes, and the
// baselines that a Node and a page benchmark both run (the page one gets the function's source
// text: the two must measure the same walk). A baseline therefore uses nothing from outside
// its own body but its arguments.
'use strict';
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');

const TICKS = 100; // USER_HZ on Linux

// Collects garbage when Node runs with --expose-gc, so one run's garbage is not swept in the next.
function gc() {
  if (typeof globalThis.gc === 'function') globalThis.gc();
}

// Runs the functions in turn, `runs` times, and answers each one's best time and last result:
// on a shared machine the best of interleaved runs is the figure least bent by other load.
// A function's previous result is let go before it runs again, so the collection before the
// run can free it.
function bestOf(runs, ...fns) {
  const times = fns.map(() => Infinity);
  const results = [];
  for (let r = 0; r < runs; r++) {
    fns.forEach((fn, i) => {
      results[i] = undefined;
      gc();
      const t0 = performance.now();
      results[i] = fn();
      times[i] = Math.min(times[i], performance.now() - t0);
    });
  }
  return times.map((ms, i) => ({ ms, result: results[i] }));
}

// The median of `count` runs of `fn` and its last result; `collect: false` leaves the
// garbage collector alone between runs.
function median(fn, count, { collect = true } = {}) {
  const times = [];
  let result;
  for (let i = 0; i < count; i++) {
    if (collect) gc();
    const t = performance.now();
    result = fn();
    times.push(performance.now() - t);
  }
  times.sort((a, b) => a - b);
  return { ms: times[count >> 1], result };
}

// The floor of writing a file of the same size: `cp` of `source` to `target` and `sync`; the
// median of `runs` copies, in ms.
function copyAndSyncMs(source, target, runs) {
  return median(() => execFileSync('sh', ['-c', 'cp "$0" "$1" && sync', source, target]), runs, { collect: false }).ms;
}

// A walk with `step(deadline)` stepped in slices as the scheduler runs it: its result, the
// number of slices and the longest one.
function stepInSlices(walk, sliceMs) {
  let slices = 0;
  let longest = 0;
  for (;;) {
    const t0 = performance.now();
    const done = walk.step(t0 + sliceMs);
    const took = performance.now() - t0;
    if (took > longest) longest = took;
    slices++;
    if (done) break;
  }
  return { result: walk.result, slices, longest };
}

// A slice scheduler on setImmediate that notes how long each slice kept the event loop;
// `longest()` answers the longest so far, the slice still running included.
function timedScheduler(SliceScheduler) {
  let sliceStart = 0;
  let longest = 0;
  const post = (fn) => {
    if (sliceStart > 0) longest = Math.max(longest, performance.now() - sliceStart);
    setImmediate(() => {
      sliceStart = performance.now();
      fn();
    });
  };
  return {
    scheduler: SliceScheduler.createScheduler({ post }),
    longest: () => (sliceStart > 0 ? Math.max(longest, performance.now() - sliceStart) : longest),
  };
}

// In the page: the next painted frame (two animation frames, so the one in hand is drawn).
function nextFrame() {
  return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
}

// In the page: watches the painted frames, from requestAnimationFrame timestamps, until
// `stop()`, which answers the longest gap between two, the number of frames, and the gaps
// over 50 ms as [start after `mark()`, length].
function watchFrames() {
  let last = null;
  let worst = 0;
  let frames = 0;
  let on = true;
  let t0 = 0;
  const long = [];
  const tick = (ts) => {
    if (!on) return; // a frame after the run belongs to what follows it
    if (last !== null) {
      if (ts - last > 50) long.push([Math.round(last - t0), Math.round(ts - last)]);
      worst = Math.max(worst, ts - last);
    }
    last = ts;
    frames++;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  return {
    mark() {
      t0 = performance.now();
      return t0;
    },
    stop() {
      on = false;
      return { worst, frames, long };
    },
  };
}

// In the page: watches the painted frames as watchFrames does and tells in which step each
// long gap fell and whether the window's thread was held through it. The step is the one
// named last before the gap began: by `step(name)`, or by the status bar, the search
// counter or another element of `ids` when its text changes (a job's progress label, its percent left out). A
// timer that runs as often as the thread lets it notes each stretch over 40 ms in which it
// could not run: a gap the thread was held for (a long task, a pause of the collector), as
// against one it was free in (the frame itself slow to draw). `stop()` answers the longest
// gap, its step, and each gap over 50 ms as { at (ms after the start), ms, step, held (ms
// of it the thread was held) }; the gaps of a step named in `skip` (one spent in a native
// dialog) are listed but not the longest.
function watchSteps(ids = ['status', 'searchInfo']) {
  const t0 = performance.now();
  const steps = [[t0, 'start']];
  const step = (name) => steps.push([performance.now(), name]);
  const texts = ids.map((id) => document.getElementById(id)).filter(Boolean);
  const observer = new MutationObserver(() => {
    for (const el of texts) {
      const label = el.textContent.replace(/[0-9]+ ?%|\([^)]*\)/g, '').replace(/\s+/g, ' ').trim().slice(0, 60);
      if (label !== '' && label !== el.lastLabel) {
        el.lastLabel = label;
        step(label);
      }
    }
  });
  for (const el of texts) observer.observe(el, { childList: true, characterData: true, subtree: true });
  const held = [];
  let on = true;
  let beat = performance.now();
  const tick = () => {
    const now = performance.now();
    if (now - beat > 40) held.push([beat, now]);
    beat = now;
    if (on) setTimeout(tick, 0);
  };
  setTimeout(tick, 0);
  const gaps = [];
  let last = null;
  const frame = (ts) => {
    if (!on) return;
    if (last !== null) gaps.push([last, ts]);
    last = ts;
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  const stepAt = (t) => {
    let name = steps[0][1];
    for (const [at, n] of steps) if (at <= t) name = n;
    return name;
  };
  return {
    step,
    stop(skip = []) {
      on = false;
      observer.disconnect();
      let worst = { ms: 0, step: '' };
      const long = [];
      for (const [a, b] of gaps) {
        const entry = { at: Math.round(a - t0), ms: Math.round(b - a), step: stepAt(a), held: 0 };
        for (const [ha, hb] of held) entry.held += Math.max(0, Math.min(b, hb) - Math.max(a, ha));
        entry.held = Math.round(entry.held);
        if (entry.ms > worst.ms && !skip.includes(entry.step)) worst = entry;
        if (entry.ms > 50) long.push(entry);
      }
      return { worst: worst.ms, worstStep: worst.step, worstHeld: worst.held || 0, frames: gaps.length + 1, long };
    },
  };
}

// The longest gap of a watchSteps answer and the gaps over 50 ms, as one line of text.
function gapText(seen) {
  const list = seen.long.map((g) => `${g.ms} ms at ${g.at} (${g.step}${g.held ? `, held ${g.held}` : ''})`);
  return `longest frame gap ${seen.worst} ms in "${seen.worstStep}"${seen.worstHeld ? ` (thread held ${seen.worstHeld} ms)` : ''}` +
    (list.length > 1 ? `; over 50 ms: ${list.join('; ')}` : '');
}

// Process `pid` and every process below it (the app, its web and network processes), from /proc.
function processTree(pid) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {}
  }
  const tree = [];
  const stack = [pid];
  while (stack.length > 0) {
    const p = stack.pop();
    tree.push(p);
    for (const c of children.get(p) || []) stack.push(c);
  }
  return tree;
}

// Sums what `read(status)` answers ({ name: number } of one /proc/PID/status text) over the
// process tree of `pid`.
function treeSum(pid, read) {
  const sum = {};
  for (const p of processTree(pid)) {
    let found = {};
    try {
      found = read(fs.readFileSync(`/proc/${p}/status`, 'utf8'));
    } catch {}
    for (const [name, n] of Object.entries(found)) sum[name] = (sum[name] || 0) + n;
  }
  return sum;
}

// Bytes of a "Name:   123 kB" line of a /proc status text (0 when it has none).
function statusBytes(status, name) {
  const m = new RegExp(`${name}:\\s+(\\d+) kB`).exec(status);
  return m ? Number(m[1]) * 1024 : 0;
}

// Wall-clock time (ms since the epoch) at which process `pid` started.
function processStart(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  const startTicks = Number(fields[19]); // field 22 of the whole line
  const uptime = Number(fs.readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
  const boot = Date.now() - uptime * 1000;
  return boot + (startTicks / TICKS) * 1000;
}

// Resident bytes of the app's web process (the child of `appPid`), or null when none is found.
function webProcessRss(appPid) {
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid !== appPid || !stat.includes('(WebKitWebProces')) continue;
      const rss = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${entry}/status`, 'utf8'));
      return Number(rss[1]) * 1024;
    } catch {}
  }
  return null;
}

// The least any search must do: every key and every string lower-cased and tested.
function bareSearchWalk(root, query) {
  const q = query.toLowerCase();
  let hits = 0;
  const stack = [root];
  while (stack.length > 0) {
    const v = stack.pop();
    if (typeof v === 'string') {
      if (v.toLowerCase().includes(q)) hits++;
    } else if (v !== null && typeof v === 'object') {
      if (Array.isArray(v)) {
        for (let i = v.length - 1; i >= 0; i--) stack.push(v[i]);
      } else {
        for (const k in v) {
          if (k.toLowerCase().includes(q)) hits++;
          stack.push(v[k]);
        }
      }
    }
  }
  return hits;
}

// The least a statistics walk must do: every node taken from an explicit stack and counted
// by type (objects, arrays, strings, numbers, booleans, nulls).
function bareStatsWalk(root) {
  const counts = [0, 0, 0, 0, 0, 0];
  const stack = [root];
  while (stack.length > 0) {
    const v = stack.pop();
    if (v === null) counts[5]++;
    else if (typeof v === 'object') {
      if (Array.isArray(v)) {
        counts[1]++;
        for (let i = 0; i < v.length; i++) stack.push(v[i]);
      } else {
        counts[0]++;
        for (const k in v) stack.push(v[k]);
      }
    } else if (typeof v === 'string') counts[2]++;
    else if (typeof v === 'number') counts[3]++;
    else counts[4]++;
  }
  return counts;
}

// The least a data profile must do: per field (nested objects followed, as the profile does),
// a count per type; `kindOf` is the JSON core's.
function bareTypeCounts(rows, kindOf) {
  const fields = new Map();
  const visit = (object, prefix) => {
    for (const key in object) {
      const v = object[key];
      const name = prefix === null ? key : prefix + '.' + key;
      let counts = fields.get(name);
      if (counts === undefined) {
        counts = { string: 0, number: 0, boolean: 0, null: 0, object: 0, array: 0 };
        fields.set(name, counts);
      }
      const kind = kindOf(v);
      counts[kind]++;
      if (kind === 'object') visit(v, name);
    }
  };
  for (let i = 0; i < rows.length; i++) {
    const r = rows[i];
    if (kindOf(r) === 'object') visit(r, null);
  }
  return fields;
}

// The least a table build must do: every record's leaf fields copied into a new object under
// a name made of the path, nested objects and arrays walked.
function bareCopy(array) {
  const out = [];
  function copy(row, value, prefix) {
    if (Array.isArray(value)) {
      for (let i = 0; i < value.length; i++) {
        const v = value[i];
        const name = prefix + '[' + i + ']';
        if (v !== null && typeof v === 'object') copy(row, v, name);
        else row[name] = v;
      }
    } else {
      for (const k in value) {
        const v = value[k];
        const name = prefix === '' ? k : prefix + '.' + k;
        if (v !== null && typeof v === 'object') copy(row, v, name);
        else row[name] = v;
      }
    }
  }
  for (let i = 0; i < array.length; i++) {
    const row = {};
    copy(row, array[i], '');
    out.push(row);
  }
  return out;
}

// The least a quick filter must do: each cell of the searched columns lower-cased and tested.
// The join and comparison benchmarks' baseline: a Map from key to record, then one pass
// over the other side merging each pair shallowly.
function bareKeyedMerge(a, b) {
  const byKey = new Map();
  for (let i = 0; i < b.length; i++) byKey.set(b[i].id, b[i]);
  const out = [];
  for (let i = 0; i < a.length; i++) {
    const match = byKey.get(a[i].id);
    if (match !== undefined) out.push({ ...a[i], ...match });
  }
  return out;
}

function bareFilter(rows, columns, filter) {
  const needle = filter.toLowerCase();
  const out = [];
  for (let i = 0; i < rows.length; i++) {
    const row = rows[i];
    for (let c = 0; c < columns.length; c++) {
      const v = row[columns[c]];
      if (v !== undefined && v !== null && String(v).toLowerCase().includes(needle)) {
        out.push(row);
        break;
      }
    }
  }
  return out;
}

// The least a deep copy of a document does, and the bare flatten ("." between names, arrays
// kept as copied values) and rebuild that the flatten and unflatten are measured against.
function deepCopy(v) {
  if (Array.isArray(v)) return v.map(deepCopy);
  if (v !== null && typeof v === 'object') {
    const out = {};
    for (const k in v) out[k] = deepCopy(v[k]);
    return out;
  }
  return v;
}

function bareFlatten(list) {
  const walk = (node, prefix, out) => {
    for (const k in node) {
      const v = node[k];
      const path = prefix + k;
      if (v !== null && typeof v === 'object' && !Array.isArray(v)) {
        let empty = true;
        for (const _ in v) { empty = false; break; }
        if (empty) out[path] = {};
        else walk(v, path + '.', out);
      } else {
        out[path] = Array.isArray(v) ? deepCopy(v) : v;
      }
    }
  };
  return list.map((record) => {
    const out = {};
    walk(record, '', out);
    return out;
  });
}

function bareUnflatten(list) {
  return list.map((record) => {
    const out = {};
    for (const key in record) {
      const parts = key.split('.');
      let node = out;
      for (let i = 0; i < parts.length - 1; i++) {
        const p = parts[i];
        if (node[p] === undefined) node[p] = {};
        node = node[p];
      }
      node[parts[parts.length - 1]] = deepCopy(record[key]);
    }
    return out;
  });
}

// In the page: many small allocations, so the collector has run and the web process's resident
// memory counts live memory rather than garbage not yet collected.
const SETTLE_PAGE = `
  for (let i = 0; i < 200; i++) {
    let junk = Array.from({ length: 20000 }, (_, k) => ({ k }));
    junk = null;
    await new Promise((r) => setTimeout(r, 10));
  }
  return 1;`;

// Page code that waits for a full collection of the page's heap (there is no way to ask for
// one): small garbage is made until an object that survived a collection, and so is old, has
// been collected too. After it, the process's memory is live memory plus the little garbage
// made since, instead of whatever the collector had not yet taken (SETTLE_PAGE's own garbage
// alone is about 150 MB). Answers the rounds of garbage made, -1 when none came within a minute.
const COLLECT_PAGE = `
  const tick = () => new Promise((r) => setTimeout(r, 5));
  const junk = () => { for (let i = 0; i < 8; i++) Array.from({ length: 5000 }, (_, k) => ({ k })); };
  const gone = async (ref) => {
    const t0 = performance.now();
    for (let rounds = 0; ; rounds++) {
      if (ref.deref() === undefined) return rounds;
      if (performance.now() - t0 > 60000) return -1;
      junk();
      await tick();
    }
  };
  let held = { probe: 'old' };
  const old = new WeakRef(held);
  if (await gone(new WeakRef({ probe: 'young' })) < 0) return -1;
  held = null;
  return await gone(old);`;

module.exports = {
  SETTLE_PAGE, COLLECT_PAGE,
  gc, bestOf, median, copyAndSyncMs, stepInSlices, timedScheduler, nextFrame, watchFrames, watchSteps, gapText, processStart, webProcessRss,
  processTree, treeSum, statusBytes,
  bareSearchWalk, bareStatsWalk, bareTypeCounts, bareCopy, bareKeyedMerge, bareFilter, deepCopy, bareFlatten, bareUnflatten,
};
