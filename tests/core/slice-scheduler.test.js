// SliceScheduler: jobs run in slices, yield to the event loop, report progress, end when
// cancelled, and give the synchronous result.

import test from 'node:test';
import assert from 'node:assert/strict';
import SliceScheduler from '../../ui/core/slice-scheduler.js';

// A walk over `n` items that pauses after every item; `spin` ms of work each.
function walk(n, spin = 0, seen = []) {
  return function* (slice) {
    let sum = 0;
    for (let i = 0; i < n; i++) {
      const end = Date.now() + spin;
      while (Date.now() < end) { /* work */ }
      sum += i;
      seen.push(i);
      yield (i + 1) / n;
    }
    assert.equal(typeof slice.timeLeft(), 'number');
    return sum;
  };
}

const turn = () => new Promise((resolve) => setImmediate(resolve));

test('a job gives the synchronous result, in several slices with turns of the loop between', async () => {
  const scheduler = SliceScheduler.createScheduler({ sliceMs: 4 });
  const job = scheduler.run(walk(40, 1));
  let turns = 0;
  let done = false;
  job.promise.then(() => { done = true; });
  while (!done) {
    await turn();
    turns++;
  }
  assert.equal(await job.promise, SliceScheduler.runSync(walk(40)));
  assert.equal(job.done, true);
  assert.ok(turns > 3, `the loop ran between slices (${turns} turns)`);
});

test('a slice with time left runs on without a turn of the loop', async () => {
  const scheduler = SliceScheduler.createScheduler({ sliceMs: 1000 });
  const seen = [];
  const job = scheduler.run(walk(500, 0, seen));
  await turn();
  assert.equal(seen.length, 500);
  assert.equal(await job.promise, 124750);
});

test('progress is reported once per slice, rising to the last value', async () => {
  const scheduler = SliceScheduler.createScheduler({ sliceMs: 3 });
  const reports = [];
  const job = scheduler.run(walk(30, 1), { onProgress: (p) => reports.push(p) });
  await job.promise;
  assert.ok(reports.length >= 3 && reports.length < 30, `${reports.length} reports`);
  for (let i = 1; i < reports.length; i++) assert.ok(reports[i] > reports[i - 1]);
  assert.ok(reports.at(-1) <= 1);
});

test('cancelling ends a job between slices: its finally runs, it does no more work', async () => {
  const scheduler = SliceScheduler.createScheduler({ sliceMs: 2 });
  const seen = [];
  let cleaned = false;
  const job = scheduler.run(function* (slice) {
    try {
      yield* walk(1000, 1, seen)(slice);
    } finally {
      cleaned = true;
    }
  });
  while (seen.length === 0) await turn();
  job.cancel();
  const at = seen.length;
  await assert.rejects(job.promise, (e) => SliceScheduler.isCancelled(e));
  for (let i = 0; i < 10; i++) await turn();
  assert.equal(seen.length, at);
  assert.equal(cleaned, true);
  assert.deepEqual([job.done, job.cancelled], [true, true]);
  job.cancel(); // twice is harmless
});

test('cancelOwner ends the jobs of one owner and leaves the others running', async () => {
  const scheduler = SliceScheduler.createScheduler({ sliceMs: 2 });
  const a = {};
  const b = {};
  const jobA = scheduler.run(walk(200, 1), { owner: a });
  const jobB = scheduler.run(walk(20, 1), { owner: b });
  assert.deepEqual(scheduler.jobsOf(a), [jobA]);
  scheduler.cancelOwner(a);
  assert.equal(jobA.cancelled, true);
  assert.equal(await jobB.promise, 190);
  assert.deepEqual(scheduler.jobsOf(a), []);
  assert.deepEqual(scheduler.jobsOf(b), []);
});

test('a job that throws rejects with its error; a cancelled result nobody awaits is no unhandled rejection', async () => {
  const scheduler = SliceScheduler.createScheduler();
  const job = scheduler.run(function* () {
    yield;
    throw new Error('kaputt');
  });
  await assert.rejects(job.promise, /kaputt/);
  scheduler.run(walk(100, 1)).cancel(); // the test runner fails on an unhandled rejection
  await turn();
});

test('a job that yields a promise waits for it to settle, either way, and can be cancelled meanwhile', async () => {
  const scheduler = SliceScheduler.createScheduler({ sliceMs: 1000 });
  const gates = [];
  const gate = () => {
    let open;
    const promise = new Promise((resolve, reject) => { open = { resolve, reject }; });
    gates.push(open);
    return promise;
  };
  const seen = [];
  const job = scheduler.run(function* () {
    seen.push('a');
    yield gate();
    seen.push('b');
    yield gate();
    seen.push('c');
    return seen.length;
  });
  for (let i = 0; i < 5; i++) await turn();
  assert.deepEqual(seen, ['a'], 'the rest of a long slice waits too');
  gates[0].resolve();
  for (let i = 0; i < 5 && seen.length < 2; i++) await turn();
  assert.deepEqual(seen, ['a', 'b']);
  gates[1].reject(new Error('the consumer went away')); // a rejection only ends the wait
  assert.equal(await job.promise, 3);

  const waiting = scheduler.run(function* () {
    yield new Promise(() => {}); // never settles
    seen.push('never');
  });
  await turn();
  waiting.cancel();
  await assert.rejects(waiting.promise, (e) => SliceScheduler.isCancelled(e));
  assert.ok(!seen.includes('never'));
});
