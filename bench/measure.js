// Timing helpers the Node benchmarks share, what /proc tells of the app's processes, and the
// search baseline that the Node and the page benchmark both run (the page one gets its source
// text: the two must measure the same walk).
'use strict';
const fs = require('node:fs');

const TICKS = 100; // USER_HZ on Linux

// Collects garbage when Node runs with --expose-gc, so one run's garbage is not swept in the next.
function gc() {
  if (typeof globalThis.gc === 'function') globalThis.gc();
}

// Runs the functions in turn, `runs` times, and answers each one's best time and last result:
// on a shared machine the best of interleaved runs is the figure least bent by other load.
function bestOf(runs, ...fns) {
  const times = fns.map(() => Infinity);
  const results = [];
  for (let r = 0; r < runs; r++) {
    fns.forEach((fn, i) => {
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

module.exports = { gc, bestOf, median, stepInSlices, timedScheduler, processStart, webProcessRss, bareSearchWalk };
