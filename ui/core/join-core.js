// JoinCore — joining two record arrays on a key field: where a document's records are, the
// fields that can serve as keys, typed keys, the check that reports matches, one-sided keys,
// rows without a key, duplicate keys and field conflicts, and the join itself (inner, left,
// full) with a rule per conflicting field. Pure: no DOM, inputs never changed; a result shares
// no object with its inputs.
//
// Keys are typed: the number 1 and the text "1" are different keys. Numbers are keys by their
// value: an exact number (a raw JSON value, a token a double does not hold) is compared by its
// decimal value, never rounded, so an 18-digit id matches only itself; an exact token that a
// double does hold after all (1.0, built by hand) is the same key as that double.
//
// Long work comes in three forms that give the same result: a job for the slice scheduler
// (`…Job(…)` answers a generator function; it yields once a slice is used up and polls
// `options.cancelled` after each yield), the plain synchronous form (`…Sync`), and a promise
// (`analyzeJoin`, `joinRecords`), run on `options.scheduler` or on a scheduler of its own.
//
// Errors carry German and English texts joined by " / ", as the join dialog shows them.

import JsonCore from './json-core.js';
import SliceScheduler from './slice-scheduler.js';
import { bilingualError, pairError } from './text-pair.js';

const JoinCore = (function () {
  const DUPLICATE_SAMPLE = 10;
  const CANDIDATE_ROWS = 100;
  const CANDIDATE_LIMIT = 200;
  const CANDIDATE_DEPTH = 3; // nested objects below a row: names of up to four parts
  const RECORD_SEARCH_DEPTH = 6;
  const INDEX_CHECK = 1024; // rows between two looks at the clock while indexing
  const PAIR_CHECK = 256; // left rows between two looks while the check compares their pairs
  const LEFT_CHECK = 256;
  const RIGHT_CHECK = 1024;
  const FLAT_DEPTH = 1000; // deeper than this, copies and comparisons leave the call stack
  const MODES = Object.freeze(['inner', 'left', 'full']);
  const RESOLUTIONS = Object.freeze(['left', 'right', 'both']);
  const PREFERRED_KEYS = Object.freeze(['id', '_id', 'key', 'hostname', 'name']);

  const CANCELLED = 'Zusammenführen abgebrochen / Join cancelled';
  const NOT_ARRAYS = 'Beide Quellen müssen Arrays sein / Both sources must be arrays';
  const NO_KEY_FIELD = 'Kein Schlüsselfeld gewählt / No key field selected';
  const NOT_UNIQUE = 'Schlüsselfeld ist nicht eindeutig / Key field is not unique';
  const SUFFIX_REQUIRED = 'Suffix erforderlich / Suffix required';

  const hasOwn = Object.prototype.hasOwnProperty;
  const { isContainer, isExactNumber, kindOf } = JsonCore;

  function isPlainObject(value) {
    return isContainer(value) && !Array.isArray(value);
  }

  function cancelledError(message) {
    const error = new Error(message);
    error.cancelled = true; // SliceScheduler.isCancelled knows it: cancelled work reports nothing
    return error;
  }

  // ---------------------------------------------------------------------------------------
  // Fields

  // "a.b" is member b inside member a; empty parts are ignored.
  function fieldParts(field) {
    return String(field).split('.').filter((part) => part !== '');
  }

  // The value at the field's parts through own members only (an array's positions are its
  // members' names), or undefined.
  function valueAt(value, parts) {
    let node = value;
    for (let i = 0; i < parts.length; i++) {
      if (!isContainer(node) || !JsonCore.own(node, parts[i])) return undefined;
      node = node[parts[i]];
    }
    return node;
  }

  function getField(object, field) {
    return valueAt(object, fieldParts(field));
  }

  // ---------------------------------------------------------------------------------------
  // Typed keys

  // Sign-aware canonical decimal of a number token: significant digits and the power of ten.
  function decimalOf(token) {
    let text = String(token);
    const negative = text.charCodeAt(0) === 0x2d;
    if (negative) text = text.slice(1);
    const e = text.search(/[eE]/);
    let exponent = 0;
    if (e >= 0) {
      exponent = Number(text.slice(e + 1));
      text = text.slice(0, e);
    }
    const dot = text.indexOf('.');
    const fraction = dot < 0 ? '' : text.slice(dot + 1);
    let digits = (dot < 0 ? text : text.slice(0, dot)) + fraction;
    digits = digits.replace(/^0+/, '');
    if (digits === '') return { zero: true, negative: false, digits: '0', power: 0 };
    const trimmed = digits.replace(/0+$/, '');
    return { zero: false, negative, digits: trimmed, power: exponent - fraction.length + (digits.length - trimmed.length) };
  }

  function sameDecimal(a, b) {
    return a.zero === b.zero && a.negative === b.negative && a.digits === b.digits && a.power === b.power;
  }

  // An exact number's value as a double when a double holds it exactly, else undefined.
  function exactAsDouble(raw) {
    const value = Number(raw.rawJSON);
    if (!Number.isFinite(value)) return undefined;
    return sameDecimal(decimalOf(raw.rawJSON), decimalOf(JsonCore.formatNumber(value))) ? value : undefined;
  }

  // The text an exact number no double holds is keyed by: one spelling per value (1e400 and
  // 10e399 are one key), plain digits for integers such as long ids.
  function exactKeyText(raw) {
    const d = decimalOf(raw.rawJSON);
    const sign = d.negative ? '-' : '';
    if (d.power >= 0 && d.digits.length + d.power <= 40) return sign + d.digits + '0'.repeat(d.power);
    return sign + d.digits + 'e' + d.power;
  }

  // An exact number's value as a double, or as its one spelling behind "n" when no double
  // holds it.
  function numberSlot(raw) {
    const value = exactAsDouble(raw);
    return value !== undefined ? value : 'n' + exactKeyText(raw);
  }

  // Keys as one Map files them: texts, doubles and booleans stand for themselves (a Map tells
  // 1, "1" and true apart, and files -0 with 0); an exact number stands for the double that
  // holds it, else, like a container key, for one interned slot per value (1e400 and 10e399
  // share it). Answers the slot function of one index; its interned slots live as long as it.
  function createKeySlots() {
    const interned = new Map();
    return function slotOf(key) {
      if (typeof key !== 'object') return key;
      let text;
      if (isExactNumber(key)) {
        text = numberSlot(key);
        if (typeof text === 'number') return text;
      } else {
        text = (Array.isArray(key) ? 'a' : 'o') + JSON.stringify(key);
      }
      let slot = interned.get(text);
      if (slot === undefined) {
        slot = Object.freeze({ text });
        interned.set(text, slot);
      }
      return slot;
    };
  }

  // A table from key values to row positions (>= 0) and negative marks, for one index over
  // `rows` rows in all. Keys file as createKeySlots says; whole numbers from 0 to twice the
  // row count (the common numeric id) are filed in a flat typed array by their value instead,
  // made at the first such key: no hashing, and nothing for the collector to trace or copy
  // as the table grows. It holds v + 1 for v >= 0, v itself below 0, and 0 for none.
  function createKeyTable(rows) {
    const slotOf = createKeySlots();
    const map = new Map();
    const limit = rows * 2 + 1024;
    let flat = null;
    const inFlat = (slot) => typeof slot === 'number' && (slot | 0) === slot && slot >= 0 && slot < limit;
    return {
      get(key) {
        const slot = slotOf(key);
        if (!inFlat(slot)) return map.get(slot);
        if (flat === null) return undefined;
        const held = flat[slot];
        return held === 0 ? undefined : held > 0 ? held - 1 : held;
      },
      set(key, value) {
        const slot = slotOf(key);
        if (!inFlat(slot)) {
          map.set(slot, value);
          return;
        }
        if (flat === null) flat = new Int32Array(limit);
        flat[slot] = value >= 0 ? value + 1 : value;
      },
    };
  }

  // A row's key for a join: a text, a number or a boolean of a plain-object row; undefined
  // for no key (absent, null, an object or an array).
  function joinKeyOf(row, parts) {
    if (!isPlainObject(row)) return undefined;
    let value;
    if (parts.length === 1) {
      if (!hasOwn.call(row, parts[0])) return undefined;
      value = row[parts[0]];
    } else {
      value = valueAt(row, parts);
    }
    const type = typeof value;
    if (type === 'string' || type === 'number' || type === 'boolean') return value;
    return isExactNumber(value) ? value : undefined;
  }

  // "<type>:<JSON text>" of a key value: number:1, string:"1". Numbers are written in the
  // one spelling their value is keyed by.
  function tokenOfKey(key) {
    const kind = kindOf(key);
    if (kind === 'number') {
      if (typeof key === 'number') return 'number:' + JsonCore.formatNumber(key);
      const value = exactAsDouble(key);
      return 'number:' + (value !== undefined ? JsonCore.formatNumber(value) : exactKeyText(key));
    }
    return kind + ':' + JSON.stringify(key);
  }

  function keyToken(row, field) {
    const key = joinKeyOf(row, fieldParts(field));
    return key === undefined ? null : tokenOfKey(key);
  }

  // ---------------------------------------------------------------------------------------
  // Values: equality and copies

  // Equal values: identical scalars (numbers by value, exact ones included), or containers
  // of the same kind with the same members in the same order and equal values — what equal
  // JSON texts say, without writing them.
  function equalValues(a, b) {
    if (a === b) return true;
    // Two different scalars, or a scalar and a container: the common answer needs no call.
    if (typeof a !== 'object' || typeof b !== 'object') return false;
    return equalAt(a, b, 0);
  }

  // Members are listed with Object.keys, not walked by for-in: the engine keeps one key list
  // per object shape and hands it out without walking, where for-in slows down on objects
  // that carry hidden (non-enumerable) row metadata, as every measured document does.
  function equalAt(a, b, depth) {
    if (a === b) return true;
    if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
    const exactA = isExactNumber(a);
    if (exactA || isExactNumber(b)) return sameNumber(a, b);
    if (depth > FLAT_DEPTH) return JSON.stringify(a) === JSON.stringify(b);
    const arrayA = Array.isArray(a);
    if (arrayA !== Array.isArray(b)) return false;
    if (arrayA) {
      const n = a.length;
      if (n !== b.length) return false;
      for (let i = 0; i < n; i++) {
        const x = a[i];
        const y = b[i];
        if (x !== y && !equalAt(x, y, depth + 1)) return false;
      }
      return true;
    }
    // The same names in the same order, then equal values.
    const keysA = Object.keys(a);
    const keysB = Object.keys(b);
    const n = keysA.length;
    if (n !== keysB.length) return false;
    for (let i = 0; i < n; i++) if (keysA[i] !== keysB[i]) return false;
    for (let i = 0; i < n; i++) {
      const k = keysA[i];
      const x = a[k];
      const y = b[k];
      if (x !== y && !equalAt(x, y, depth + 1)) return false;
    }
    return true;
  }

  function sameNumber(a, b) {
    if (kindOf(a) !== 'number' || kindOf(b) !== 'number') return false;
    const slotA = typeof a === 'number' ? a : numberSlot(a);
    const slotB = typeof b === 'number' ? b : numberSlot(b);
    return slotA === slotB;
  }

  function put(object, key, value) {
    if (key === '__proto__') JsonCore.define(object, key, value);
    else object[key] = value;
  }

  // A deep copy with the same members in the same order; exact numbers stay exact (as new raw
  // values), row metadata (a symbol) is left behind.
  function copyValue(value) {
    return copyAt(value, 0);
  }

  function copyAt(value, depth) {
    if (typeof value !== 'object' || value === null) return value;
    if (isExactNumber(value)) return JSON.rawJSON(value.rawJSON);
    if (depth > FLAT_DEPTH) return copyFlat(value);
    // Scalars are taken as they are, without a call per member.
    if (Array.isArray(value)) {
      const out = new Array(value.length);
      for (let i = 0; i < value.length; i++) {
        const v = value[i];
        out[i] = typeof v === 'object' && v !== null ? copyAt(v, depth + 1) : v;
      }
      return out;
    }
    const out = {};
    const keys = Object.keys(value);
    for (let i = 0; i < keys.length; i++) {
      const k = keys[i];
      const v = value[k];
      const c = typeof v === 'object' && v !== null ? copyAt(v, depth + 1) : v;
      if (k === '__proto__') JsonCore.define(out, k, c);
      else out[k] = c;
    }
    return out;
  }

  // The same copy with an explicit stack, for values nested deeper than the call stack goes.
  function copyFlat(value) {
    const shell = (v) => (Array.isArray(v) ? new Array(v.length) : {});
    const root = shell(value);
    const stack = [[value, root]];
    while (stack.length > 0) {
      const [from, to] = stack.pop();
      const keys = Array.isArray(from) ? null : Object.keys(from);
      const n = keys === null ? from.length : keys.length;
      for (let i = 0; i < n; i++) {
        const k = keys === null ? i : keys[i];
        const v = from[k];
        let c = v;
        if (typeof v === 'object' && v !== null) {
          if (isExactNumber(v)) c = JSON.rawJSON(v.rawJSON);
          else {
            c = shell(v);
            stack.push([v, c]);
          }
        }
        if (keys === null) to[k] = c;
        else put(to, k, c);
      }
    }
    return root;
  }

  // ---------------------------------------------------------------------------------------
  // Record arrays and key candidates

  // Depth-first in pre-order down to depth 6: the first array holding a plain object.
  // Answers { rows, path } (path: the member names from the root, positions as decimal
  // text), or null.
  function findRecordArray(data) {
    const path = [];
    function search(value, depth) {
      if (!isContainer(value)) return null;
      if (Array.isArray(value)) {
        for (let i = 0; i < value.length; i++) if (isPlainObject(value[i])) return { rows: value, path: path.slice() };
      }
      if (depth >= RECORD_SEARCH_DEPTH) return null;
      const keys = Array.isArray(value) ? null : Object.keys(value);
      const n = keys === null ? value.length : keys.length;
      for (let i = 0; i < n; i++) {
        const name = keys === null ? String(i) : keys[i];
        const member = value[name];
        if (!isContainer(member)) continue;
        path.push(name);
        const found = search(member, depth + 1);
        path.pop();
        if (found) return found;
      }
      return null;
    }
    return search(data, 0);
  }

  // Names of scalar (or null) members over the first 100 rows, nested objects entered down to
  // three levels (arrays not), at most `limit` names, sorted as the user's language sorts.
  function comparisonFields(rows, limit = CANDIDATE_LIMIT) {
    const names = new Set();
    const visit = (object, prefix, depth) => {
      for (const key of Object.keys(object)) {
        if (names.size >= limit) return;
        const value = object[key];
        const name = prefix === '' ? key : prefix + '.' + key;
        if (!isContainer(value)) names.add(name);
        else if (!Array.isArray(value) && depth < CANDIDATE_DEPTH) visit(value, name, depth + 1);
      }
    };
    const list = Array.isArray(rows) ? rows : [];
    const n = Math.min(list.length, CANDIDATE_ROWS);
    for (let i = 0; i < n && names.size < limit; i++) if (isPlainObject(list[i])) visit(list[i], '', 0);
    return [...names].sort((a, b) => a.localeCompare(b));
  }

  // Candidates for two record arrays: the names both have, in the order of the second's list.
  function commonComparisonFields(leftRows, rightRows) {
    const left = new Set(comparisonFields(leftRows));
    return comparisonFields(rightRows).filter((name) => left.has(name));
  }

  // The key the join dialog preselects: the first candidate whose whole name is id, _id, key,
  // hostname or name in any case; '' when none is.
  function preferredJoinKey(candidates) {
    return candidates.find((name) => PREFERRED_KEYS.includes(name.toLowerCase())) || '';
  }

  // ---------------------------------------------------------------------------------------
  // Indexing both sides

  // The parts of a chosen key field; a blank one is refused.
  function keyFieldParts(keyField) {
    const field = keyField === undefined || keyField === null ? '' : String(keyField);
    const parts = fieldParts(field);
    if (field.trim() === '' || parts.length === 0) throw bilingualError(NO_KEY_FIELD);
    return parts;
  }

  function checkInputs(leftRows, rightRows, keyField) {
    if (!Array.isArray(leftRows) || !Array.isArray(rightRows)) throw bilingualError(NOT_ARRAYS);
    return keyFieldParts(keyField);
  }

  // After a yield: the caller's cancel flag ends the work.
  function poller(options, message) {
    const cancelled = options && typeof options.cancelled === 'function' ? options.cancelled : null;
    return () => {
      if (cancelled && cancelled()) throw cancelledError(message);
    };
  }

  // Runs `step(state, from, to)` over the positions 0 … n in runs of `run` and yields, with the
  // progress `at(done)`, once the slice is used up. The loops live in plain functions: a
  // generator keeps each variable that lives across a yield in a scope object of its own,
  // which would cost a load and a store per use in the hottest loops.
  function* inRuns(n, run, step, state, slice, poll, at) {
    for (let from = 0; from < n;) {
      const to = Math.min(n, from + run);
      step(state, from, to);
      from = to;
      if (from < n && slice.shouldYield()) {
        yield at(from);
        poll();
      }
    }
  }

  // Both sides are keyed in one table, the right side first: a right key holds the
  // position of its first row (>= 0), a key only the left has holds -1 - the position of its
  // first left row. A left row costs one lookup and finds its pair as it is indexed. A side:
  // { size (distinct keys), counts (occurrences, at each key's first row), missing (rows
  // without a key), repeated (first rows of the keys that repeat, in order of first
  // repetition) }; the left side also has `pairOf` (per row, the position of its pair's right
  // row, or -1) and `matched` (pairs). A key is read again from its first row where it is
  // needed. Fixed typed arrays: nothing grows or is traced per row. `conflicts` (a Map, or
  // null for none) collects the field conflicts of each pair's first rows.
  function newSide(rows) {
    return { size: 0, counts: new Int32Array(rows.length), missing: 0, repeated: [], pairOf: null, matched: 0 };
  }

  function pairIndex(leftRows, rightRows, parts, conflicts) {
    const left = newSide(leftRows);
    left.pairOf = new Int32Array(leftRows.length);
    return {
      leftRows, rightRows, parts, conflicts, left, right: newSide(rightRows),
      keys: createKeyTable(leftRows.length + rightRows.length),
      leftOf: new Int32Array(rightRows.length), // per right first row: 1 + its left pair's row
    };
  }

  function* indexBoth(index, slice, poll, at) {
    const n = index.rightRows.length;
    yield* inRuns(n, INDEX_CHECK, indexRight, index, slice, poll, at);
    const run = index.conflicts === null ? INDEX_CHECK : PAIR_CHECK;
    yield* inRuns(index.leftRows.length, run, indexLeft, index, slice, poll, (i) => at(n + i));
    // A build after the check needs the pairs, not the keys' table.
    index.keys = null;
  }

  function repeat(side, first) {
    if (side.counts[first] === 1) side.repeated.push(first);
    side.counts[first]++;
  }

  function indexRight(index, from, to) {
    const { rightRows: rows, parts, keys, right: side } = index;
    const counts = side.counts;
    for (let i = from; i < to; i++) {
      const key = joinKeyOf(rows[i], parts);
      if (key === undefined) {
        side.missing++;
        continue;
      }
      const known = keys.get(key);
      if (known === undefined) {
        keys.set(key, i);
        counts[i] = 1;
        side.size++;
      } else {
        repeat(side, known);
      }
    }
  }

  function indexLeft(index, from, to) {
    const { leftRows: rows, rightRows, parts, keys, leftOf, conflicts, left: side } = index;
    const { counts, pairOf } = side;
    for (let i = from; i < to; i++) {
      pairOf[i] = -1;
      const key = joinKeyOf(rows[i], parts);
      if (key === undefined) {
        side.missing++;
        continue;
      }
      const known = keys.get(key);
      if (known === undefined) {
        keys.set(key, -1 - i);
      } else if (known < 0) {
        repeat(side, -1 - known);
        continue;
      } else if (leftOf[known] !== 0) {
        repeat(side, leftOf[known] - 1);
        continue;
      } else {
        leftOf[known] = i + 1;
        pairOf[i] = known;
        side.matched++;
        if (conflicts !== null) noteConflicts(conflicts, key, rows[i], rightRows[known]);
      }
      counts[i] = 1;
      side.size++;
    }
  }

  // Fields both rows of a pair have, with different values: counted per field, the first
  // pair's values kept as the example.
  function noteConflicts(conflicts, key, l, r) {
    const names = Object.keys(r);
    for (let i = 0; i < names.length; i++) {
      const name = names[i];
      if (!hasOwn.call(l, name)) continue;
      const a = l[name];
      const b = r[name];
      if (equalValues(a, b)) continue;
      const known = conflicts.get(name);
      if (known) known.count++;
      else conflicts.set(name, { field: name, count: 1, example: { key: copyValue(key), left: copyValue(a), right: copyValue(b) } });
    }
  }

  function duplicateReport(side, rows, parts) {
    return {
      count: side.repeated.length,
      sample: side.repeated.slice(0, DUPLICATE_SAMPLE).map((first) => ({
        key: copyValue(joinKeyOf(rows[first], parts)), occurrences: side.counts[first],
      })),
    };
  }

  // Progress over the whole job: rows indexed and pairs walked, of everything to walk.
  function progressOf(total) {
    return (done) => (total > 0 ? Math.min(1, done / total) : 1);
  }

  // ---------------------------------------------------------------------------------------
  // The check

  function analyzeJoinJob(leftRows, rightRows, keyField, options = {}) {
    return function* analyzeJoinSteps(slice) {
      const parts = checkInputs(leftRows, rightRows, keyField);
      const poll = poller(options, CANCELLED);
      const conflicts = new Map();
      const index = pairIndex(leftRows, rightRows, parts, conflicts);
      yield* indexBoth(index, slice, poll, progressOf(leftRows.length + rightRows.length));
      if (options.keep) Object.assign(options.keep, { leftRows, rightRows, field: parts.join('.'), index });
      const { left, right } = index;
      return {
        keyField: String(keyField),
        matched: left.matched,
        leftOnly: left.size - left.matched,
        rightOnly: right.size - left.matched,
        leftRecords: leftRows.length,
        rightRecords: rightRows.length,
        missing: { left: left.missing, right: right.missing },
        duplicates: { left: duplicateReport(left, leftRows, parts), right: duplicateReport(right, rightRows, parts) },
        conflicts: [...conflicts.values()].sort((a, b) => b.count - a.count || a.field.localeCompare(b.field)),
      };
    };
  }

  function analyzeJoinSync(leftRows, rightRows, keyField) {
    return SliceScheduler.runSync(analyzeJoinJob(leftRows, rightRows, keyField));
  }

  // ---------------------------------------------------------------------------------------
  // The join

  // The rule for each field, checked before any work: { resolve(field), suffix }.
  function conflictRules(options) {
    const mode = options.mode === undefined ? 'inner' : options.mode;
    if (!MODES.includes(mode)) throw pairError('Unbekannte Join-Art: ' + mode, 'Unknown join mode: ' + mode);
    const fallback = options.defaultResolution === undefined ? 'left' : options.defaultResolution;
    const given = options.resolutions instanceof Map
      ? options.resolutions
      : new Map(Object.entries(options.resolutions || {}));
    for (const rule of [fallback, ...given.values()]) {
      if (!RESOLUTIONS.includes(rule)) throw pairError('Unbekannte Konfliktregel: ' + rule, 'Unknown conflict rule: ' + rule);
    }
    const suffix = options.suffix === undefined || options.suffix === null ? '_2' : String(options.suffix);
    if (suffix === '' && (fallback === 'both' || [...given.values()].includes('both'))) throw bilingualError(SUFFIX_REQUIRED);
    const resolve = given.size === 0 ? () => fallback : (field) => (given.has(field) ? given.get(field) : fallback);
    return { mode, suffix, resolve };
  }

  function targetExists(name) {
    return bilingualError(`Zielfeld „${name}“ existiert bereits / Target field "${name}" already exists`);
  }

  // The left row's members in their order, then each right member: added when the left lacks
  // it, nothing when equal, else as its rule says (`right` in the left value's place, `both`
  // under the field's name with the suffix).
  function mergePair(l, r, rules) {
    const out = copyValue(l);
    const names = Object.keys(r);
    for (let i = 0; i < names.length; i++) {
      const name = names[i];
      const value = r[name];
      if (!hasOwn.call(l, name)) {
        put(out, name, copyValue(value));
        continue;
      }
      if (equalValues(l[name], value)) continue;
      const rule = rules.resolve(name);
      if (rule === 'right') {
        put(out, name, copyValue(value));
      } else if (rule === 'both') {
        const target = name + rules.suffix;
        if (hasOwn.call(l, target) || hasOwn.call(r, target)) throw targetExists(target);
        put(out, target, copyValue(value));
      }
    }
    return out;
  }

  // The indexes a check kept (`options.keep` of analyzeJoin) serve the build that follows it
  // when it joins the same two arrays on the same field: the caller guarantees that neither
  // array changed in between (the join dialog is modal). Anything else is indexed afresh.
  function keptIndex(kept, leftRows, rightRows, parts) {
    if (!kept || kept.leftRows !== leftRows || kept.rightRows !== rightRows || kept.field !== parts.join('.')) return null;
    const index = kept.index;
    if (!index || index.left.counts.length !== leftRows.length || index.right.counts.length !== rightRows.length) return null;
    return index;
  }

  function joinRecordsJob(leftRows, rightRows, keyField, options = {}) {
    return function* joinRecordsSteps(slice) {
      const rules = conflictRules(options);
      const parts = checkInputs(leftRows, rightRows, keyField);
      const poll = poller(options, CANCELLED);
      const at = progressOf(leftRows.length * 2 + rightRows.length * 2);
      let index = keptIndex(options.indexes, leftRows, rightRows, parts);
      if (index === null) {
        index = pairIndex(leftRows, rightRows, parts, null);
        yield* indexBoth(index, slice, poll, at);
      }
      if (index.left.repeated.length > 0 || index.right.repeated.length > 0) throw bilingualError(NOT_UNIQUE);
      const build = { index, rules, out: [], used: new Uint8Array(rightRows.length), keepUnmatched: rules.mode !== 'inner' };
      const base = leftRows.length + rightRows.length;
      yield* inRuns(leftRows.length, LEFT_CHECK, joinLeft, build, slice, poll, (i) => at(base + i));
      if (rules.mode === 'full') {
        yield* inRuns(rightRows.length, RIGHT_CHECK, joinRight, build, slice, poll, (j) => at(base + leftRows.length + j));
      }
      return build.out;
    };
  }

  // Each left row in order: merged with its pair, or copied alone unless the join is inner.
  function joinLeft(build, from, to) {
    const { index, rules, out, used, keepUnmatched } = build;
    const { leftRows, rightRows } = index;
    const pairOf = index.left.pairOf;
    for (let i = from; i < to; i++) {
      const j = pairOf[i];
      if (j < 0) {
        if (keepUnmatched) out.push(copyValue(leftRows[i]));
        continue;
      }
      used[j] = 1;
      out.push(mergePair(leftRows[i], rightRows[j], rules));
    }
  }

  // A full join's right rows that no left row used, in order, those without a key included.
  function joinRight(build, from, to) {
    const { index, out, used } = build;
    const rows = index.rightRows;
    for (let j = from; j < to; j++) if (used[j] === 0) out.push(copyValue(rows[j]));
  }

  function joinRecordsSync(leftRows, rightRows, keyField, options = {}) {
    return SliceScheduler.runSync(joinRecordsJob(leftRows, rightRows, keyField, options));
  }

  // Promise forms: on the caller's scheduler (`options.scheduler`, e.g. the window's, with
  // `options.onProgress`) or on one of their own.
  function runJob(job, options) {
    const scheduler = options.scheduler || SliceScheduler.createScheduler();
    return scheduler.run(job, { onProgress: options.onProgress || null, owner: options.owner || null }).promise;
  }

  function analyzeJoin(leftRows, rightRows, keyField, options = {}) {
    return runJob(analyzeJoinJob(leftRows, rightRows, keyField, options), options);
  }

  function joinRecords(leftRows, rightRows, keyField, options = {}) {
    return runJob(joinRecordsJob(leftRows, rightRows, keyField, options), options);
  }

  // ---------------------------------------------------------------------------------------
  // The result document

  // A new document with `rows` in place of the array at `path` (member names, positions as
  // decimal text); every other member is a copy. An empty path gives `rows`.
  function replaceAtPath(document, path, rows) {
    if (path.length === 0) return rows;
    if (!isContainer(document)) throw pairError('Pfad nicht gefunden', 'Path not found');
    const name = String(path[0]);
    let found = false;
    const step = (key, value) => {
      if (String(key) !== name) return copyValue(value);
      found = true;
      return replaceAtPath(value, path.slice(1), rows);
    };
    let out;
    if (Array.isArray(document)) {
      out = new Array(document.length);
      for (let i = 0; i < document.length; i++) out[i] = step(i, document[i]);
    } else {
      out = {};
      for (const key of Object.keys(document)) put(out, key, step(key, document[key]));
    }
    if (!found) throw pairError('Pfad nicht gefunden', 'Path not found');
    return out;
  }

  // The result tab's name: the source name without .json, .jsonl or .ndjson, then -join.json.
  function joinResultName(sourceName) {
    const name = sourceName ? String(sourceName) : 'data.json';
    return name.replace(/\.(json|jsonl|ndjson)$/i, '') + '-join.json';
  }

  // ---------------------------------------------------------------------------------------
  // Texts of the report

  // JSON text cut to 57 characters and "…" when longer than 60.
  function preview(value) {
    const text = value === undefined ? '' : JSON.stringify(value);
    return text.length > 60 ? text.slice(0, 57) + '…' : text;
  }

  // "<key> ×<n>, …" of a duplicate report, with ", …" when more keys repeat than are shown.
  function duplicateSampleText(report) {
    const shown = report.sample.map((entry) => `${JSON.stringify(entry.key)} ×${entry.occurrences}`).join(', ');
    return report.count > report.sample.length ? shown + ', …' : shown;
  }

  return Object.freeze({
    DUPLICATE_SAMPLE, MODES, RESOLUTIONS, CANCELLED, NOT_ARRAYS,
    inRuns, fieldParts, keyFieldParts, getField, keyToken, tokenOfKey, createKeyTable, equalValues, copyValue,
    findRecordArray, comparisonFields, commonComparisonFields, preferredJoinKey,
    analyzeJoin, analyzeJoinJob, analyzeJoinSync,
    joinRecords, joinRecordsJob, joinRecordsSync,
    replaceAtPath, joinResultName, preview, duplicateSampleText,
  });
})();

export default JoinCore;
