// WorkspaceTransform — flatten and unflatten: nested objects turned into one level of path keys
// and back, the flat-key syntax that makes those keys unambiguous, the preview samples, and the
// preparation of a result's row metadata. Pure: no DOM, inputs never changed, results never
// share a container with the input (an applied result keeps the replaced value as its undo
// snapshot, so a shared node would let a later edit reach into the history).
//
// Every walk is written once, as a resumable walk with an explicit stack (documents may nest
// far deeper than the call stack allows), and offered three ways:
//   plain      flattenData(value, options)            — runs the walk to its end at once
//   job        flattenJob(value, options, hooks)      — a SliceScheduler job: it yields its step
//                                                       count every few hundred steps and polls
//                                                       `cancelled` on every resume
//   async      flattenDataAsync(value, options, hooks) — runs the job on hooks.scheduler (the
//                                                       window's) in 8 ms slices
// so the result in slices equals the plain one by construction.
// hooks: { cancelled(), progress(count), indexKeys(object, keys), scheduler }.
// An ES module: the page, the transform worker and node import the same table.

import JsonCore from './json-core.js';
import { errorOf, errorPair, pair, pairError } from './text-pair.js';
import RowModel from './row-model.js';
import SliceScheduler from './slice-scheduler.js';

const WorkspaceTransform = (function () {
  const SEPARATORS = Object.freeze(['.', '_', '/']);
  const ARRAY_MODES = Object.freeze(['preserve', 'indices']);
  const MAX_INDEX = 4294967294; // the largest array index a flat key may name (2^32 - 2)
  const SLICE_MS = 8;
  // Steps between two looks at the clock and the cancel flag: small enough that a slice
  // overshoots its 8 ms by microseconds, large enough that yielding costs nothing measurable.
  const CHUNK = 512;
  // Parsed flat keys are remembered per run: record arrays repeat the same few keys millions
  // of times. Bounded, so a document of unique keys does not keep a second copy of them all.
  const PATH_MEMO_MAX = 65536;
  const LONG_ARRAY = 256; // longer arrays are copied and walked in pieces across slices
  const RECURSION = 64; // levels a copy goes down by recursion before it takes frames

  const CANCELLED = 'Transformation abgebrochen';
  const FAILED = pair('Transformation fehlgeschlagen', 'Transformation failed');
  const UNSUPPORTED = () => pairError('Nicht unterstützte Operation', 'Unsupported operation');
  const INCOMPLETE = () => pairError('Unvollständige Array-Indizes', 'Incomplete array indices');
  const ELLIPSIS = '\u2026';

  const hasOwn = Object.prototype.hasOwnProperty;

  // Exact numbers (numbers a double cannot hold, kept as JSON.rawJSON text) are frozen objects
  // to `typeof`; they are values, never containers. The JSON core tells them apart.
  const { isExactNumber } = JsonCore;

  function isContainer(v) {
    return v !== null && typeof v === 'object' && !isExactNumber(v);
  }

  function isPlainObject(v) {
    return v !== null && typeof v === 'object' && !Array.isArray(v) && !isExactNumber(v);
  }

  // An own data member even for the key "__proto__", which plain assignment would take as the
  // prototype. Assignment elsewhere: it is several times faster than defineProperty.
  function put(object, key, value) {
    if (key === '__proto__') {
      Object.defineProperty(object, key, { value, writable: true, enumerable: true, configurable: true });
    } else {
      object[key] = value;
    }
  }

  // Marked like the slice scheduler's own cancellation, so callers drop it without a message.
  function cancelledError() {
    const e = new Error(CANCELLED);
    e.cancelled = true;
    return e;
  }

  // ---------------------------------------------------------------------------------------
  // Options

  // Checks the options and answers them complete: separator "." and arrays "preserve" when
  // not given.
  function assertTransformOptions(options) {
    const o = options || {};
    const separator = o.separator === undefined ? '.' : o.separator;
    const arrays = o.arrays === undefined ? 'preserve' : o.arrays;
    if (!SEPARATORS.includes(separator)) throw pairError('Nicht unterstütztes Trennzeichen', 'Unsupported separator');
    if (!ARRAY_MODES.includes(arrays)) throw pairError('Nicht unterstützter Array-Modus', 'Unsupported array mode');
    return { operation: o.operation, scope: o.scope, separator, arrays };
  }

  // ---------------------------------------------------------------------------------------
  // Flat keys

  function escapeFlatSegment(key, separator) {
    const n = key.length;
    if (n === 0) return '\\e';
    const sep = separator.charCodeAt(0);
    let i = 0;
    for (; i < n; i++) {
      const c = key.charCodeAt(i);
      if (c === 0x5c || c === sep || c === 0x5b || c === 0x5d) break;
    }
    if (i === n) return key; // the common case: nothing to escape
    let out = key.slice(0, i);
    for (; i < n; i++) {
      const c = key.charCodeAt(i);
      if (c === 0x5c) out += '\\\\';
      else if (c === sep || c === 0x5b || c === 0x5d) out += '\\' + key[i];
      else out += key[i];
    }
    return out;
  }

  // Tokens of a flat key as texts (keys) and numbers (indices).
  function parseTokens(path, separator) {
    const tokens = [];
    const n = path.length;
    let buffer = '';
    let i = 0;
    while (i < n) {
      const ch = path[i];
      if (ch === '\\') {
        if (i + 1 >= n) throw pairError('Ungültige Escape-Sequenz am Ende des Pfads', 'Invalid escape sequence at the end of the path');
        const next = path[i + 1];
        if (next === 'e' && buffer === '') tokens.push('');
        else buffer += next;
        i += 2;
      } else if (ch === separator) {
        if (buffer !== '') tokens.push(buffer);
        buffer = '';
        i++;
      } else if (ch === '[') {
        const close = path.indexOf(']', i + 1);
        const digits = close < 0 ? '' : path.slice(i + 1, close);
        if (isIndexDigits(digits)) {
          // Compared as text first: a run of twenty digits is no index either.
          if (digits.length > 10 || Number(digits) > MAX_INDEX) throw pairError('Ungültiger Array-Index', 'Invalid array index');
          if (buffer !== '') tokens.push(buffer);
          buffer = '';
          tokens.push(Number(digits));
          i = close + 1;
        } else {
          buffer += ch;
          i++;
        }
      } else {
        buffer += ch;
        i++;
      }
    }
    if (buffer !== '') tokens.push(buffer);
    if (tokens.length === 0) throw pairError('Leerer Flatten-Pfad', 'Empty flatten path');
    return tokens;
  }

  // A non-empty decimal without leading zeros ("0" alone allowed).
  function isIndexDigits(text) {
    const n = text.length;
    if (n === 0 || (n > 1 && text.charCodeAt(0) === 0x30)) return false;
    for (let i = 0; i < n; i++) {
      const c = text.charCodeAt(i);
      if (c < 0x30 || c > 0x39) return false;
    }
    return true;
  }

  function parseFlatPath(path, separator) {
    const { separator: sep } = assertTransformOptions({ separator });
    return parseTokens(String(path), sep).map((t) => (typeof t === 'number'
      ? { type: 'index', value: t }
      : { type: 'key', value: t }));
  }

  // ---------------------------------------------------------------------------------------
  // Deep copy, resumable. begin(value) answers the copy at once — a scalar itself, or a
  // container's empty shell already placed in its parent — and queues the filling; run(budget)
  // fills for about that many members and answers how many it did. Members go in in source
  // order, so a copy lists its keys as the source does. With `maxDepth`, a container more
  // than that many levels below the value copied throws `depthMessage`.

  function createCopier(maxDepth, depthMessage) {
    const limit = maxDepth === undefined ? Infinity : maxDepth;
    const srcs = [];
    const dsts = [];
    const keyLists = [];
    const next = [];
    const depths = [];
    let sp = -1;

    function shell(src, depth) {
      if (depth > limit) throw errorOf(depthMessage);
      const array = Array.isArray(src);
      const dst = array ? [] : {};
      sp++;
      srcs[sp] = src;
      dsts[sp] = dst;
      keyLists[sp] = array ? null : Object.keys(src);
      next[sp] = 0;
      depths[sp] = depth;
      return dst;
    }

    function begin(value, depth) {
      return isContainer(value) ? shell(value, depth === undefined ? 0 : depth) : value;
    }

    // Members that are small containers are copied at once by recursion, which is several
    // times faster than a frame each; long arrays and deep chains get frames of their own, so
    // a slice stays short and nesting is limited by memory only.
    let copied = 0;
    function member(src, depth, r) {
      if (depth > limit) throw errorOf(depthMessage);
      if (Array.isArray(src)) {
        const n = src.length;
        if (n > LONG_ARRAY || r > RECURSION) return shell(src, depth);
        const dst = [];
        for (let i = 0; i < n; i++) {
          const v = src[i];
          dst.push(v !== null && typeof v === 'object' && !isExactNumber(v) ? member(v, depth + 1, r + 1) : v);
        }
        copied += n;
        return dst;
      }
      if (r > RECURSION) return shell(src, depth);
      const dst = {};
      const keys = Object.keys(src);
      for (let i = 0; i < keys.length; i++) {
        const k = keys[i];
        const v = src[k];
        put(dst, k, v !== null && typeof v === 'object' && !isExactNumber(v) ? member(v, depth + 1, r + 1) : v);
        copied++;
      }
      return dst;
    }

    function run(budget) {
      let used = 0;
      while (sp >= 0 && used < budget) {
        const top = sp;
        const src = srcs[top];
        const dst = dsts[top];
        const keys = keyLists[top];
        const n = keys === null ? src.length : keys.length;
        let i = next[top];
        if (i >= n) {
          srcs[top] = dsts[top] = keyLists[top] = null;
          sp--;
          used++;
          continue;
        }
        const end = Math.min(n, i + (budget - used));
        const childDepth = depths[top] + 1;
        copied = 0;
        if (keys === null) {
          for (; i < end; i++) {
            const v = src[i];
            dst.push(isContainer(v) ? member(v, childDepth, 0) : v);
          }
        } else {
          for (; i < end; i++) {
            const k = keys[i];
            const v = src[k];
            put(dst, k, isContainer(v) ? member(v, childDepth, 0) : v);
          }
        }
        used += end - next[top] + copied;
        next[top] = i;
      }
      return used;
    }

    return {
      begin,
      run,
      get idle() { return sp < 0; },
    };
  }

  function deepCopy(value) {
    const copier = createCopier();
    const copy = copier.begin(value);
    while (!copier.idle) copier.run(1 << 30);
    return copy;
  }

  // ---------------------------------------------------------------------------------------
  // Driving a walk. A walk is { run(budget) → done, count, result }.

  function* walkJob(walk, cancelled) {
    if (cancelled && cancelled()) throw cancelledError();
    while (!walk.run(CHUNK)) {
      yield walk.count;
      if (cancelled && cancelled()) throw cancelledError();
    }
    return walk.result;
  }

  function runWalk(walk) {
    while (!walk.run(1 << 30)) { /* one call does it all */ }
    return walk.result;
  }

  // Without the caller's scheduler (the window's one), jobs run on one of this module's own.
  let ownScheduler = null;
  function defaultScheduler() {
    if (ownScheduler === null) ownScheduler = SliceScheduler.createScheduler();
    return ownScheduler;
  }

  // Runs a generator job in slices and answers its result. `progress` receives what the job
  // yields, once per slice.
  // `makeJob` checks its inputs; a refusal rejects the promise rather than throwing.
  function runInSlices(makeJob, hooks) {
    let job;
    try {
      job = makeJob();
    } catch (e) {
      return Promise.reject(e);
    }
    const h = hooks || {};
    const scheduler = h.scheduler || defaultScheduler();
    const onProgress = typeof h.progress === 'function' ? h.progress : null;
    return scheduler.run(job, { onProgress, owner: h.owner }).promise;
  }

  // ---------------------------------------------------------------------------------------
  // Flatten

  // Whether `list` holds exactly the first `count` names of `names`.
  function sameNames(list, names, count = names.length) {
    if (list.length !== count) return false;
    for (let i = 0; i < count; i++) if (list[i] !== names[i]) return false;
    return true;
  }

  // The engine's own copy of a text as a member name. A joined text used as a name is looked
  // up in the engine's table of names each time it is used; the name a member enumeration
  // answers is that table's entry, which is used as it is (flat records of nested records
  // are built about a fifth faster).
  function internedName(text) {
    for (const name in { [text]: 0 }) return name;
    return text;
  }

  // Flat keys repeat from record to record: each (container path, key) pair is joined once
  // and the same string is used again, which spares building and hashing it anew.
  // childPath(base, key): base is null at the top of a record; a number key is an index.
  function createPathJoiner(separator) {
    const joined = new Map();
    const topLevel = new Map();
    let joins = 0;

    function joinPath(base, key) {
      if (typeof key === 'number') return base + '[' + key + ']';
      const segment = escapeFlatSegment(key, separator);
      return base === null ? segment : base + separator + segment;
    }

    return function childPath(base, key) {
      let m;
      if (base === null) m = topLevel;
      else {
        m = joined.get(base);
        if (m === undefined) {
          if (joins >= PATH_MEMO_MAX) return joinPath(base, key);
          m = new Map();
          joined.set(base, m);
        }
      }
      let path = m.get(key);
      if (path === undefined) {
        path = joinPath(base, key);
        if (joins < PATH_MEMO_MAX) {
          path = internedName(path); // used again: the engine's copy
          m.set(key, path);
          joins++;
        }
      }
      return path;
    };
  }

  // move: values are taken over instead of copied (the pipeline's private working value).
  function createFlattenWalk(value, options, indexKeys, move) {
    const { separator, arrays } = assertTransformOptions(options);
    const indices = arrays === 'indices';
    const seed = typeof indexKeys === 'function' ? indexKeys : null;
    const copier = move ? null : createCopier();
    const take = move ? (v) => v : (v) => copier.begin(v);

    // The record being flattened: its result, keys in creation order (`made` of them in a
    // buffer used again for every record), and a stack of frames (node, its key list or null
    // for an array, next position, the node's flat path). Records mostly make the same keys
    // as the one before: those are handed the same list.
    let out = null;
    const created = [];
    let made = 0;
    let lastList = null;
    const nodes = [];
    const keyLists = [];
    const next = [];
    const prefixes = [];
    let sp = -1;

    // The records of a root array.
    const rootArray = Array.isArray(value) ? value : null;
    const results = rootArray === null ? null : [];
    let ri = 0;
    let result;
    let started = false;
    let count = 0;
    let done = false;

    const childPath = createPathJoiner(separator);

    function store(path, v) {
      put(out, path, v);
      if (seed !== null) created[made++] = path;
    }

    function createdList() {
      if (lastList === null || !sameNames(lastList, created, made)) lastList = created.slice(0, made);
      return lastList;
    }

    function startRecord(object) {
      out = {};
      made = 0;
      const keys = Object.keys(object);
      if (keys.length > 0) {
        sp = 0;
        nodes[0] = object;
        keyLists[0] = keys;
        next[0] = 0;
        prefixes[0] = null;
      }
      return out;
    }

    function endRecord() {
      if (seed !== null) seed(out, createdList());
      out = null;
    }

    function visit(path, v) {
      if (!isContainer(v)) {
        store(path, v);
      } else if (Array.isArray(v)) {
        if (!indices) store(path, take(v));
        else if (v.length === 0) store(path, []);
        else {
          sp++;
          nodes[sp] = v;
          keyLists[sp] = null;
          next[sp] = 0;
          prefixes[sp] = path;
        }
      } else {
        const keys = Object.keys(v);
        if (keys.length === 0) store(path, {});
        else {
          sp++;
          nodes[sp] = v;
          keyLists[sp] = keys;
          next[sp] = 0;
          prefixes[sp] = path;
        }
      }
    }

    // Runs about `budget` steps; answers whether the walk is complete.
    function run(budget) {
      if (done) return true;
      let used = 0;
      while (used < budget) {
        if (copier !== null && !copier.idle) {
          const n = copier.run(budget - used);
          used += n;
          count += n;
          continue;
        }
        if (sp >= 0) {
          const top = sp;
          const node = nodes[top];
          const keys = keyLists[top];
          const n = keys === null ? node.length : keys.length;
          let i = next[top];
          if (i >= n) {
            nodes[top] = keyLists[top] = prefixes[top] = null;
            sp--;
            if (sp < 0) endRecord();
            continue;
          }
          const prefix = prefixes[top];
          // One member per round: a container member pushes a frame that is walked first.
          next[top] = i + 1;
          if (keys === null) visit(childPath(prefix, i), node[i]);
          else {
            const k = keys[i];
            visit(childPath(prefix, k), node[k]);
          }
          used++;
          count++;
          continue;
        }
        if (out !== null) {
          endRecord(); // a record without keys
          continue;
        }
        if (rootArray !== null) {
          if (ri < rootArray.length) {
            const element = rootArray[ri++];
            results.push(isPlainObject(element) ? startRecord(element) : take(element));
            used++;
            count++;
            continue;
          }
          result = results;
        } else if (!started) {
          started = true;
          result = isPlainObject(value) ? startRecord(value) : take(value);
          used++;
          count++;
          continue;
        }
        // Nothing left: the copier drained and every record ended above.
        done = true;
        break;
      }
      return done;
    }

    return {
      run,
      get count() { return count; },
      get result() { return result; },
    };
  }

  function flattenData(value, options) {
    return runWalk(createFlattenWalk(value, options, null, false));
  }

  function flattenJob(value, options, hooks) {
    const h = hooks || {};
    const walk = createFlattenWalk(value, options, h.indexKeys, h.move === true);
    return () => walkJob(walk, h.cancelled);
  }

  function flattenDataAsync(value, options, hooks) {
    return runInSlices(() => flattenJob(value, options, hooks), hooks);
  }

  // The flatten of one plain object whose values may be taken over (a private working copy),
  // at once by recursion: for records known to be small (the caller bounds their size and
  // depth). The same keys in the same order, the same values, as the walk above with `move`.
  // `keep(array)`: what an array kept as a value becomes (default: itself).
  function createRecordFlattener(options, keep) {
    const kept = typeof keep === 'function' ? keep : (v) => v;
    const { separator, arrays } = assertTransformOptions(options);
    const indices = arrays === 'indices';
    const childPath = createPathJoiner(separator);

    // An assignment of its own (not the shared `put`), so the engine optimises it for the
    // flat records; a flat key "__proto__" still becomes an own member.
    function store(out, path, v) {
      if (path === '__proto__') put(out, path, v);
      else out[path] = v;
    }

    function visit(out, path, v) {
      if (v === null || typeof v !== 'object' || isExactNumber(v)) {
        store(out, path, v);
      } else if (Array.isArray(v)) {
        if (!indices) store(out, path, kept(v));
        else if (v.length === 0) store(out, path, []);
        else for (let i = 0; i < v.length; i++) visit(out, childPath(path, i), v[i]);
      } else {
        const keys = Object.keys(v);
        if (keys.length === 0) store(out, path, {});
        for (let i = 0; i < keys.length; i++) {
          const k = keys[i];
          visit(out, childPath(path, k), v[k]);
        }
      }
    }

    function flattenRecord(object) {
      const out = {};
      const keys = Object.keys(object);
      for (let i = 0; i < keys.length; i++) {
        const k = keys[i];
        visit(out, childPath(null, k), object[k]);
      }
      return out;
    }
    // The same for a record held as its members' values: `paths` the flat paths of its
    // members in order (topPath of each name), the value of member i at values[slots[i]];
    // so a caller that edits a record member by member needs no object for it before this.
    flattenRecord.topPath = (name) => childPath(null, name);
    flattenRecord.planned = function flattenPlanned(paths, slots, values) {
      const out = {};
      for (let i = 0; i < paths.length; i++) visit(out, paths[i], values[slots[i]]);
      return out;
    };
    return flattenRecord;
  }

  // ---------------------------------------------------------------------------------------
  // Unflatten

  function quoted(key) {
    return '\u201e' + key + '\u201c';
  }

  // strict: the pipeline's form — values are moved, not copied; at most `maxTokens` tokens
  // per key; every conflict reads "Pfadkonflikt: <key>".
  function createUnflattenWalk(value, options, strict) {
    const { separator } = assertTransformOptions(options);
    const move = strict !== undefined && strict !== null;
    const maxTokens = move ? strict.maxTokens : Infinity;
    const copier = move ? null : createCopier();
    const take = move ? (v) => v : (v) => copier.begin(v);
    const memo = new Map();
    const sepCode = separator.charCodeAt(0);

    const conflict = (key) => (move ? pairError('Pfadkonflikt: ' + key, 'Path conflict: ' + key)
      : pairError('Pfadkonflikt bei ' + quoted(key), 'Path conflict at \u201c' + key + '\u201d'));
    const duplicate = (key) => (move ? pairError('Pfadkonflikt: ' + key, 'Path conflict: ' + key)
      : pairError('Doppelter oder widersprüchlicher Pfad ' + quoted(key), 'Duplicate or contradicting path \u201c' + key + '\u201d'));

    function tokensOf(key) {
      let tokens = memo.get(key);
      if (tokens !== undefined) return tokens;
      let plain = key.length > 0;
      for (let i = 0; i < key.length && plain; i++) {
        const c = key.charCodeAt(i);
        if (c === 0x5c || c === sepCode || c === 0x5b) plain = false;
      }
      tokens = plain ? [key] : parseTokens(key, separator);
      if (tokens.length > maxTokens) throw errorOf(strict.depthMessage);
      if (memo.size < PATH_MEMO_MAX) memo.set(key, tokens);
      return tokens;
    }

    // The record being rebuilt: source, its keys, next entry; containers created by earlier
    // keys (only those may be entered again) and the arrays among them.
    let src = null;
    let keys = null;
    let ki = 0;
    let out = null;
    const created = new Set();
    const createdArrays = [];

    const rootArray = Array.isArray(value) ? value : null;
    const results = rootArray === null ? null : [];
    let ri = 0;
    let result;
    let started = false;
    let count = 0;
    let done = false;

    function startRecord(object) {
      src = object;
      keys = Object.keys(object);
      ki = 0;
      out = {};
      return out;
    }

    function endRecord() {
      for (let a = 0; a < createdArrays.length; a++) {
        const array = createdArrays[a];
        for (let i = 0; i < array.length; i++) {
          if (!(i in array)) throw INCOMPLETE();
        }
      }
      created.clear();
      createdArrays.length = 0;
      src = keys = out = null;
    }

    // One entry: answers the steps it took (the entry and each token).
    function entry(key, v) {
      const tokens = tokensOf(key);
      const last = tokens.length - 1;
      let container = out;
      for (let t = 0; t < last; t++) {
        const token = tokens[t];
        if ((typeof token === 'number') !== Array.isArray(container)) throw conflict(key);
        const wantArray = typeof tokens[t + 1] === 'number';
        if (hasOwn.call(container, token)) {
          const member = container[token];
          if (!created.has(member) || Array.isArray(member) !== wantArray) throw conflict(key);
          container = member;
        } else {
          const fresh = wantArray ? [] : {};
          created.add(fresh);
          if (wantArray) createdArrays.push(fresh);
          if (typeof token === 'number') container[token] = fresh;
          else put(container, token, fresh);
          container = fresh;
        }
      }
      const token = tokens[last];
      if ((typeof token === 'number') !== Array.isArray(container)) throw conflict(key);
      if (hasOwn.call(container, token)) throw duplicate(key);
      if (typeof token === 'number') container[token] = take(v);
      else put(container, token, take(v));
      return tokens.length + 1;
    }

    function run(budget) {
      if (done) return true;
      let used = 0;
      while (used < budget) {
        if (copier !== null && !copier.idle) {
          const n = copier.run(budget - used);
          used += n;
          count += n;
          continue;
        }
        if (src !== null) {
          if (ki >= keys.length) {
            endRecord();
            continue;
          }
          const key = keys[ki++];
          const n = entry(key, src[key]);
          used += n;
          count += n;
          continue;
        }
        if (rootArray !== null) {
          if (ri >= rootArray.length) {
            done = true;
            result = results;
            break;
          }
          const element = rootArray[ri++];
          results.push(isPlainObject(element) ? startRecord(element) : take(element));
        } else if (!started) {
          started = true;
          result = isPlainObject(value) ? startRecord(value) : take(value);
        } else {
          done = true;
          break;
        }
        used++;
        count++;
      }
      return done;
    }

    return {
      run,
      get count() { return count; },
      get result() { return result; },
    };
  }

  function unflattenData(value, options) {
    return runWalk(createUnflattenWalk(value, options, null));
  }

  function unflattenJob(value, options, hooks) {
    const h = hooks || {};
    const walk = createUnflattenWalk(value, options, h.strict || null);
    return () => walkJob(walk, h.cancelled);
  }

  function unflattenDataAsync(value, options, hooks) {
    return runInSlices(() => unflattenJob(value, options, hooks), hooks);
  }

  function validateDenseArrays(arrays) {
    for (const array of arrays) {
      for (let i = 0; i < array.length; i++) {
        if (!(i in array)) throw INCOMPLETE();
      }
    }
  }

  // ---------------------------------------------------------------------------------------
  // Preview samples

  // The first `kept` nodes entered are kept and the next becomes "…"; deeper than `maxDepth`
  // below the value, "…"; texts longer than `maxText` are cut and end in "…".
  function sampleValue(value, kept, maxDepth, maxText) {
    let left = kept + 1;
    let cut = false;
    function sample(v, depth) {
      left--;
      if (left <= 0 || depth > maxDepth) {
        cut = true;
        return ELLIPSIS;
      }
      if (typeof v === 'string') {
        if (v.length <= maxText) return v;
        cut = true;
        return v.slice(0, maxText) + ELLIPSIS;
      }
      if (!isContainer(v)) return v;
      if (Array.isArray(v)) {
        const out = [];
        for (let i = 0; i < v.length; i++) {
          if (left <= 0) {
            cut = true;
            break;
          }
          out.push(sample(v[i], depth + 1));
        }
        return out;
      }
      const out = {};
      for (const k of Object.keys(v)) {
        if (left <= 0) {
          cut = true;
          break;
        }
        put(out, k, sample(v[k], depth + 1));
      }
      return out;
    }
    const sampled = sample(value, 0);
    return { value: sampled, cut };
  }

  const PREVIEW_CHARS = 12000;

  // The window's sample of a source or result: { value, text, truncated }.
  function boundedTransformSample(value) {
    const s = sampleValue(value, 299, 25, 500);
    let text = JSON.stringify(s.value, null, 2);
    if (text === undefined) text = '';
    let truncated = s.cut;
    if (text.length > PREVIEW_CHARS) {
      text = text.slice(0, PREVIEW_CHARS);
      truncated = true;
    }
    return { value: s.value, text, truncated };
  }

  // The worker's preview text of a result.
  function workerPreview(result) {
    const s = sampleValue(result, 300, 30, 1000);
    let text = JSON.stringify(s.value, null, 2);
    if (text === undefined) text = '';
    let cut = s.cut;
    if (text.length > PREVIEW_CHARS) {
      text = text.slice(0, PREVIEW_CHARS);
      cut = true;
    }
    return cut ? text + '\n' + ELLIPSIS : text;
  }

  // ---------------------------------------------------------------------------------------
  // The worker's one request: { source, options } → { result, preview } or { error }.

  // A failure as the worker answers it: the German message, and both forms as `text`.
  function failedReply(e) {
    const text = e && e.message ? errorPair(e) : FAILED;
    return { error: text.de, text: { de: text.de, en: text.en } };
  }

  function handleWorkerRequest(request) {
    try {
      const options = assertTransformOptions(request && request.options);
      let result;
      if (options.operation === 'flatten') result = flattenData(request.source, options);
      else if (options.operation === 'unflatten') result = unflattenData(request.source, options);
      else throw UNSUPPORTED();
      return { result, preview: workerPreview(result) };
    } catch (e) {
      return failedReply(e);
    }
  }

  // A record array can also come in pieces (so neither side holds its thread for one copy of
  // the whole document): { options, pieces: true } first, then { piece: [records] } messages
  // answered each by { piece: [results] }, then { end: true } answered by { done: true,
  // preview }. Records are transformed one by one either way, so the pieces put together are
  // the result of the whole array. After a failure, { error }, the rest is ignored.
  function createPieceHandler(request) {
    let options = null;
    let failed = null;
    const kept = [];
    try {
      options = assertTransformOptions(request && request.options);
      if (options.operation !== 'flatten' && options.operation !== 'unflatten') throw UNSUPPORTED();
    } catch (e) {
      failed = failedReply(e);
    }
    function reply(message) {
      if (failed !== null) return null;
      try {
        if (message && message.end === true) {
          const all = kept.length === 1 ? kept[0] : [].concat(...kept);
          return { done: true, preview: workerPreview(all) };
        }
        const records = message && message.piece;
        if (!Array.isArray(records)) throw pairError(FAILED.de, FAILED.en);
        const out = options.operation === 'flatten' ? flattenData(records, options) : unflattenData(records, options);
        kept.push(out);
        return { piece: out };
      } catch (e) {
        failed = failedReply(e);
        return failed;
      }
    }
    return {
      get failure() { return failed; },
      reply,
    };
  }

  // ---------------------------------------------------------------------------------------
  // Preparing a result's row metadata in slices, with the tree's own measurement, so the first
  // render of a new result is not one long pass. hooks: { scheduler, memo } (memo: the row
  // model caches of the session the result goes to).

  function prepareTransformJob(root, cancelled, hooks) {
    const memo = hooks && hooks.memo;
    return function* prepare(slice) {
      const measurer = RowModel.createMeasurer(root, memo ? { memo } : undefined);
      let slices = 0;
      while (!measurer.step(slice.timeLeft() === Infinity ? undefined : Math.max(1, slice.timeLeft()))) {
        yield ++slices; // the measurer counts no steps: progress is the number of slices
        if (cancelled && cancelled()) throw cancelledError();
      }
      return measurer.total;
    };
  }

  function prepareTransformTree(root, cancelled, hooks) {
    return runInSlices(() => prepareTransformJob(root, cancelled, hooks), hooks);
  }

  // ---------------------------------------------------------------------------------------
  // Names of result tabs: "orders.json" → "orders-flatten.json"; no name → "data-…".

  function transformResultName(fileName, operation) {
    const base = (fileName || 'data.json').replace(/\.json$/i, '');
    return base + '-' + operation + '.json';
  }

  const WorkspaceTransform = Object.freeze({
    SEPARATORS, ARRAY_MODES, MAX_INDEX, SLICE_MS, CANCELLED, FAILED,
    isExactNumber, isContainer, isPlainObject, put, deepCopy, createCopier,
    assertTransformOptions, escapeFlatSegment, parseFlatPath,
    flattenData, flattenDataAsync, flattenJob, createRecordFlattener,
    unflattenData, unflattenDataAsync, unflattenJob, validateDenseArrays,
    boundedTransformSample, workerPreview, handleWorkerRequest, createPieceHandler,
    prepareTransformTree, prepareTransformJob, transformResultName,
    runInSlices, sameNames,
  });

  return WorkspaceTransform;
})();

export default WorkspaceTransform;
