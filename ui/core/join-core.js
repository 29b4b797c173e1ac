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

const JoinCore = (function () {
  const DUPLICATE_SAMPLE = 10;
  const CANDIDATE_ROWS = 100;
  const CANDIDATE_LIMIT = 200;
  const CANDIDATE_DEPTH = 3; // nested objects below a row: names of up to four parts
  const RECORD_SEARCH_DEPTH = 6;
  const INDEX_CHECK = 1024; // rows between two looks at the clock while indexing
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

  // Texts, doubles and everything else are filed in three maps, so that a text never meets
  // a number: texts by themselves, numbers by value, the rest by a tagged text.
  function otherSlot(key) {
    if (key === true) return 'true';
    if (key === false) return 'false';
    if (isExactNumber(key)) {
      const value = exactAsDouble(key);
      return value !== undefined ? value : 'n' + exactKeyText(key);
    }
    return (Array.isArray(key) ? 'a' : 'o') + JSON.stringify(key);
  }

  // A map from key values to what the caller files under them (a position, an ordinal).
  function createKeyIndex() {
    const strings = new Map();
    const numbers = new Map();
    const others = new Map();
    return {
      get(key) {
        if (typeof key === 'string') return strings.get(key);
        if (typeof key === 'number') return numbers.get(key);
        const slot = otherSlot(key);
        return typeof slot === 'number' ? numbers.get(slot) : others.get(slot);
      },
      set(key, value) {
        if (typeof key === 'string') strings.set(key, value);
        else if (typeof key === 'number') numbers.set(key, value);
        else {
          const slot = otherSlot(key);
          if (typeof slot === 'number') numbers.set(slot, value);
          else others.set(slot, value);
        }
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
    return equalAt(a, b, 0);
  }

  function equalAt(a, b, depth) {
    if (a === b) return true;
    if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
    const exactA = isExactNumber(a);
    if (exactA || isExactNumber(b)) return sameNumber(a, b);
    if (depth > FLAT_DEPTH) return JSON.stringify(a) === JSON.stringify(b);
    const arrayA = Array.isArray(a);
    if (arrayA !== Array.isArray(b)) return false;
    if (arrayA) {
      if (a.length !== b.length) return false;
      for (let i = 0; i < a.length; i++) if (!equalAt(a[i], b[i], depth + 1)) return false;
      return true;
    }
    // One key list, the other object walked by for-in: both in member order.
    const keysB = Object.keys(b);
    let i = 0;
    for (const k in a) {
      if (k !== keysB[i] || !equalAt(a[k], b[k], depth + 1)) return false;
      i++;
    }
    return i === keysB.length;
  }

  function sameNumber(a, b) {
    if (kindOf(a) !== 'number' || kindOf(b) !== 'number') return false;
    const slotA = typeof a === 'number' ? a : otherSlot(a);
    const slotB = typeof b === 'number' ? b : otherSlot(b);
    return slotA === slotB;
  }

  function put(object, key, value) {
    if (key === '__proto__') JsonCore.define(object, key, value);
    else object[key] = value;
  }

  // A deep copy with the same members in the same order; exact numbers stay exact (as new raw
  // values), row metadata (a symbol) is left behind. Members are walked by for-in: a JSON
  // value's objects inherit nothing enumerable, and it makes no key lists.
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
    for (const k in value) {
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
  // Indexing one side

  // The parts of a chosen key field; a blank one is refused.
  function keyFieldParts(keyField) {
    const field = keyField === undefined || keyField === null ? '' : String(keyField);
    const parts = fieldParts(field);
    if (field.trim() === '' || parts.length === 0) throw new Error(NO_KEY_FIELD);
    return parts;
  }

  function checkInputs(leftRows, rightRows, keyField) {
    if (!Array.isArray(leftRows) || !Array.isArray(rightRows)) throw new Error(NOT_ARRAYS);
    return keyFieldParts(keyField);
  }

  // After a yield: the caller's cancel flag ends the work.
  function poller(options, message) {
    const cancelled = options && typeof options.cancelled === 'function' ? options.cancelled : null;
    return () => {
      if (cancelled && cancelled()) throw cancelledError(message);
    };
  }

  // Walks the rows in order. Answers { index (key → ordinal), keys, first (row position of
  // each ordinal's first row), counts (occurrences), ordinalOf (per row, -1 without a key),
  // missing (count), repeated (ordinals in order of first repetition) }.
  function* indexSide(rows, parts, slice, poll, progress) {
    const index = createKeyIndex();
    const keys = [];
    const first = [];
    const counts = [];
    const repeated = [];
    const ordinalOf = new Int32Array(rows.length);
    let missing = 0;
    for (let i = 0; i < rows.length; i++) {
      if ((i & (INDEX_CHECK - 1)) === 0 && i > 0 && slice.shouldYield()) {
        yield progress(i);
        poll();
      }
      const key = joinKeyOf(rows[i], parts);
      if (key === undefined) {
        ordinalOf[i] = -1;
        missing++;
        continue;
      }
      const known = index.get(key);
      if (known === undefined) {
        const ordinal = keys.length;
        index.set(key, ordinal);
        keys.push(key);
        first.push(i);
        counts.push(1);
        ordinalOf[i] = ordinal;
      } else {
        if (counts[known] === 1) repeated.push(known);
        counts[known]++;
        ordinalOf[i] = known;
      }
    }
    return { index, keys, first, counts, ordinalOf, missing, repeated };
  }

  function duplicateReport(side) {
    return {
      count: side.repeated.length,
      sample: side.repeated.slice(0, DUPLICATE_SAMPLE).map((ordinal) => ({
        key: copyValue(side.keys[ordinal]), occurrences: side.counts[ordinal],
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
      const total = leftRows.length * 2 + rightRows.length;
      const at = progressOf(total);
      const left = yield* indexSide(leftRows, parts, slice, poll, at);
      const right = yield* indexSide(rightRows, parts, slice, poll, (i) => at(leftRows.length + i));
      if (options.keep) Object.assign(options.keep, { leftRows, rightRows, field: parts.join('.'), left, right });
      const conflicts = new Map();
      let matched = 0;
      for (let ordinal = 0; ordinal < left.keys.length; ordinal++) {
        const key = left.keys[ordinal];
        const other = right.index.get(key);
        if (other === undefined) continue;
        matched++;
        const l = leftRows[left.first[ordinal]];
        const r = rightRows[right.first[other]];
        for (const name in r) {
          if (!hasOwn.call(l, name) || equalValues(l[name], r[name])) continue;
          const known = conflicts.get(name);
          if (known) known.count++;
          else conflicts.set(name, { field: name, count: 1, example: { key: copyValue(key), left: copyValue(l[name]), right: copyValue(r[name]) } });
        }
        if (slice.shouldYield()) {
          yield at(leftRows.length + rightRows.length + left.first[ordinal]);
          poll();
        }
      }
      return {
        keyField: String(keyField),
        matched,
        leftOnly: left.keys.length - matched,
        rightOnly: right.keys.length - matched,
        leftRecords: leftRows.length,
        rightRecords: rightRows.length,
        missing: { left: left.missing, right: right.missing },
        duplicates: { left: duplicateReport(left), right: duplicateReport(right) },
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
    if (!MODES.includes(mode)) throw new Error('Unbekannte Join-Art: ' + mode);
    const fallback = options.defaultResolution === undefined ? 'left' : options.defaultResolution;
    const given = options.resolutions instanceof Map
      ? options.resolutions
      : new Map(Object.entries(options.resolutions || {}));
    for (const rule of [fallback, ...given.values()]) {
      if (!RESOLUTIONS.includes(rule)) throw new Error('Unbekannte Konfliktregel: ' + rule);
    }
    const suffix = options.suffix === undefined || options.suffix === null ? '_2' : String(options.suffix);
    if (suffix === '' && (fallback === 'both' || [...given.values()].includes('both'))) throw new Error(SUFFIX_REQUIRED);
    return { mode, suffix, resolve: (field) => (given.has(field) ? given.get(field) : fallback) };
  }

  function targetExists(name) {
    return new Error(`Zielfeld „${name}“ existiert bereits / Target field "${name}" already exists`);
  }

  // The left row's members in their order, then each right member: added when the left lacks
  // it, nothing when equal, else as its rule says (`right` in the left value's place, `both`
  // under the field's name with the suffix).
  function mergePair(l, r, rules) {
    const out = copyValue(l);
    for (const name in r) {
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
  function keptIndexes(kept, leftRows, rightRows, parts) {
    if (!kept || kept.leftRows !== leftRows || kept.rightRows !== rightRows || kept.field !== parts.join('.')) return null;
    if (!kept.left || kept.left.ordinalOf.length !== leftRows.length || kept.right.ordinalOf.length !== rightRows.length) return null;
    return kept;
  }

  function joinRecordsJob(leftRows, rightRows, keyField, options = {}) {
    return function* joinRecordsSteps(slice) {
      const rules = conflictRules(options);
      const parts = checkInputs(leftRows, rightRows, keyField);
      const poll = poller(options, CANCELLED);
      const at = progressOf(leftRows.length * 2 + rightRows.length * 2);
      const kept = keptIndexes(options.indexes, leftRows, rightRows, parts);
      const left = kept ? kept.left : yield* indexSide(leftRows, parts, slice, poll, at);
      const right = kept ? kept.right : yield* indexSide(rightRows, parts, slice, poll, (i) => at(leftRows.length + i));
      if (left.repeated.length > 0 || right.repeated.length > 0) throw new Error(NOT_UNIQUE);
      const used = new Uint8Array(rightRows.length);
      const keepUnmatched = rules.mode !== 'inner';
      const out = [];
      const base = leftRows.length + rightRows.length;
      for (let i = 0; i < leftRows.length; i++) {
        if ((i & (LEFT_CHECK - 1)) === 0 && i > 0 && slice.shouldYield()) {
          yield at(base + i);
          poll();
        }
        const ordinal = left.ordinalOf[i];
        const other = ordinal < 0 ? undefined : right.index.get(left.keys[ordinal]);
        if (other === undefined) {
          if (keepUnmatched) out.push(copyValue(leftRows[i]));
          continue;
        }
        const j = right.first[other];
        used[j] = 1;
        out.push(mergePair(leftRows[i], rightRows[j], rules));
      }
      if (rules.mode === 'full') {
        for (let j = 0; j < rightRows.length; j++) {
          if ((j & (RIGHT_CHECK - 1)) === 0 && j > 0 && slice.shouldYield()) {
            yield at(base + leftRows.length + j);
            poll();
          }
          if (used[j] === 0) out.push(copyValue(rightRows[j]));
        }
      }
      return out;
    };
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
    if (!isContainer(document)) throw new Error('Pfad nicht gefunden');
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
    if (!found) throw new Error('Pfad nicht gefunden');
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
    fieldParts, keyFieldParts, getField, keyToken, tokenOfKey, createKeyIndex, equalValues, copyValue,
    findRecordArray, comparisonFields, commonComparisonFields, preferredJoinKey,
    analyzeJoin, analyzeJoinJob, analyzeJoinSync,
    joinRecords, joinRecordsJob, joinRecordsSync,
    replaceAtPath, joinResultName, preview, duplicateSampleText,
  });
})();

export default JoinCore;
