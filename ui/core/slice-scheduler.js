// SliceScheduler — long work in slices, so the window stays responsive: a job runs for at most
// one slice (8 ms), yields to the event loop, and goes on in the next slice; it can be
// cancelled between any two slices, and reports its progress once per slice. No DOM.
//
// A job is a generator function. It is called once with a `slice` object and `yield`s
// wherever it may pause; whatever it finally returns is the job's result:
//
//   function* countNodes(slice) {       // slice.timeLeft(): ms left in this slice
//     let n = 0;                        // slice.shouldYield(): the slice is used up
//     for (const v of values) {
//       n += measure(v);
//       if ((n & 1023) === 0) yield n / values.length;   // progress 0 … 1, or undefined
//     }
//     return n;
//   }
//
// A yield inside a slice that has time left costs one resume, not a turn of the event loop;
// a job that runs its own clock (a resumable walk with a budget) asks slice.timeLeft().
// A job that must wait for someone else (a consumer that has enough of its output queued)
// yields a promise: the slice ends there and the job goes on once the promise settles,
// either way (it is cancelled as usual meanwhile). runSync does not wait; a job driven by it
// never has to.
// `runSync(job)` drives the same generator to its end at once, so a result in slices equals
// the synchronous one by construction; pure modules write the walk once, as a generator, and
// offer both.
//
//   const scheduler = createScheduler();          // { sliceMs = 8, post }
//   const job = scheduler.run(countNodes, { onProgress: (p) => …, owner: session });
//   job.promise                                   // the result; rejects with a CANCELLED error
//   job.cancel();                                 // ends it between slices (its finally runs)
//   scheduler.cancelOwner(session);               // every job of that owner
//
// A cancelled job's promise rejects with an Error whose `cancelled` is true; callers that
// only drop the result need not catch it (the scheduler marks it handled).

const SLICE_MS = 8;

const now = typeof performance !== 'undefined' && typeof performance.now === 'function'
  ? () => performance.now()
  : () => Date.now();

// The next slice runs as soon as the loop is free: a message task in the page (nested
// timers would be clamped to 4 ms), setImmediate in Node, whose message ports drain a whole
// queue in one turn.
function defaultPost() {
  if (typeof setImmediate === 'function') return (fn) => setImmediate(fn);
  if (typeof MessageChannel !== 'function') return (fn) => setTimeout(fn, 0);
  const queue = [];
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    const next = queue.shift();
    if (next) next();
  };
  return (fn) => {
    queue.push(fn);
    channel.port2.postMessage(0);
  };
}

function cancelledError() {
  const error = new Error('Abgebrochen');
  error.cancelled = true;
  return error;
}

function isThenable(value) {
  return value !== null && typeof value === 'object' && typeof value.then === 'function';
}

function isCancelled(error) {
  return Boolean(error && error.cancelled === true);
}

// The slice object a job sees while no clock applies (runSync).
const UNLIMITED = Object.freeze({ timeLeft: () => Infinity, shouldYield: () => false });

function runSync(job) {
  const it = job(UNLIMITED);
  for (;;) {
    const step = it.next();
    if (step.done) return step.value;
  }
}

function createScheduler(options = {}) {
  const sliceMs = options.sliceMs === undefined ? SLICE_MS : options.sliceMs;
  const post = options.post || defaultPost();
  const running = new Set();

  function run(job, { onProgress = null, owner = null } = {}) {
    let deadline = 0;
    const slice = Object.freeze({
      timeLeft: () => Math.max(0, deadline - now()),
      shouldYield: () => now() >= deadline,
    });
    const it = job(slice);
    let settle;
    const promise = new Promise((resolve, reject) => { settle = { resolve, reject }; });
    promise.catch(() => {}); // a dropped result is no unhandled rejection
    const handle = {
      owner,
      promise,
      get done() { return finished; },
      get cancelled() { return cancelled; },
      cancel,
    };
    let finished = false;
    let cancelled = false;

    function end(error, value) {
      finished = true;
      running.delete(handle);
      if (error) settle.reject(error);
      else settle.resolve(value);
    }

    function cancel() {
      if (finished) return;
      cancelled = true;
      try {
        it.return(undefined);
      } catch (e) {
        // a finally block that throws changes nothing: the job is over
      }
      end(cancelledError());
    }

    function runSlice() {
      if (finished) return;
      deadline = now() + sliceMs;
      let progress;
      let reported = false;
      let waitFor = null;
      try {
        for (;;) {
          const step = it.next();
          if (step.done) {
            end(null, step.value);
            return;
          }
          if (isThenable(step.value)) {
            waitFor = step.value;
            break;
          }
          if (step.value !== undefined) {
            progress = step.value;
            reported = true;
          }
          if (now() >= deadline) break;
        }
      } catch (e) {
        end(e);
        return;
      }
      if (reported && onProgress) {
        try {
          onProgress(progress);
        } catch (e) {
          console.error('Fortschritt:', e);
        }
      }
      // The progress handler may have cancelled the job.
      if (finished) return;
      if (waitFor === null) post(runSlice);
      else {
        const resume = () => { if (!finished) post(runSlice); };
        waitFor.then(resume, resume);
      }
    }

    running.add(handle);
    post(runSlice);
    return handle;
  }

  function cancelOwner(owner) {
    for (const job of [...running]) if (job.owner === owner) job.cancel();
  }

  function jobsOf(owner) {
    return [...running].filter((job) => job.owner === owner);
  }

  return Object.freeze({ run, cancelOwner, jobsOf, sliceMs });
}

const SliceScheduler = Object.freeze({ SLICE_MS, createScheduler, runSync, isCancelled });

export default SliceScheduler;
