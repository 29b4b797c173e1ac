// WorkspaceCompare — comparing the records of a document with those of a second file by a key
// field instead of by position: which records were added, removed or changed, the field
// changes of each, fields ignored by name or by path; and taking one change or a whole record
// over into the document as one undoable edit. Pure: no DOM, inputs never changed.
//
// Keys are typed as in the join (JoinCore): 1 and "1" are different records; numbers are keys
// by value, exact ones never rounded. Here every value but absent and null is a key, objects
// and arrays included (by their JSON text).
//
// Records without changes (added, removed, unchanged) share one frozen empty `changes` list.
//
// `keyedCompare` is the plain form; `keyedCompareJob` the same walk as a job for the slice
// scheduler (it yields once a slice is used up and polls `options.cancelled` after each
// yield); `keyedCompareAsync` its promise on `options.scheduler` or a scheduler of its own.

import JsonCore from './json-core.js';
import EditCore from './edit-core.js';
import JoinCore from './join-core.js';
import SliceScheduler from './slice-scheduler.js';
import { bilingualError } from './text-pair.js';

const WorkspaceCompare = (function () {
  const INDEX_CHECK = 1024; // rows between two looks at the clock while indexing
  const RECORD_CHECK = 256; // records between two looks while comparing
  // The changes of every record without any: one frozen empty list, not one list per record.
  const NO_CHANGES = Object.freeze([]);
  const FIRST = 1;
  const PAIRED = 2;
  const PREFERRED_KEYS = Object.freeze(['id', 'ID', 'uuid', 'hostname', 'name']);
  const COMPARE_CANCELLED = 'Vergleich abgebrochen / Comparison cancelled';
  const RECORD_GONE = 'Datensatz nicht gefunden / Record not found';

  const hasOwn = Object.prototype.hasOwnProperty;
  const { isContainer, isExactNumber } = JsonCore;
  const { copyValue, equalValues } = JoinCore;

  function isPlainObject(value) {
    return isContainer(value) && !Array.isArray(value);
  }

  // The comparison's key of a row: the value at the field (an array row is searched like an
  // object, its positions as names); undefined for absent or null.
  function compareKeyOf(row, parts) {
    if (parts.length === 1 && isPlainObject(row)) {
      const value = hasOwn.call(row, parts[0]) ? row[parts[0]] : undefined;
      return value === null ? undefined : value;
    }
    let node = row;
    for (let i = 0; i < parts.length; i++) {
      if (!isContainer(node) || !JsonCore.own(node, parts[i])) return undefined;
      node = node[parts[i]];
    }
    return node === null ? undefined : node;
  }

  function ignoredNames(ignoredFields) {
    const names = new Set();
    for (const entry of ignoredFields || []) {
      const name = String(entry).trim();
      if (name !== '') names.add(name);
    }
    return names;
  }

  // Comma-separated names as the dialog's field holds them.
  function parseIgnoredFields(text) {
    return [...ignoredNames(String(text || '').split(','))];
  }

  // ---------------------------------------------------------------------------------------
  // Comparing two values

  // Plain names (any depth) and dotted ones (their path only). The dotted path is only
  // written out while dotted names are ignored; a change joins its segments itself.
  function ignoreRules(ignoredFields) {
    const plain = new Set();
    const dotted = new Set();
    for (const name of ignoredNames(ignoredFields)) {
      plain.add(name); // a member's own name may hold a dot
      if (name.includes('.')) dotted.add(name);
    }
    return { plain, dotted, any: plain.size > 0, paths: dotted.size > 0 };
  }

  // Appends the changes between `a` and `b` at `path` (segments on the shared `stack`) to
  // `out`. Absent is undefined; the caller has passed over ignored members already.
  function diffAt(a, b, path, stack, ignored, out) {
    if (a === b) return;
    if (typeof a === 'object' && typeof b === 'object' && a !== null && b !== null) {
      if (!Array.isArray(a) && !Array.isArray(b) && !isExactNumber(a) && !isExactNumber(b)) {
        diffMembers(a, b, path, stack, ignored, out);
        return;
      }
      if (equalValues(a, b)) return;
    }
    const change = { path: stack.join('.'), segments: stack.slice(), type: a === undefined ? 'added' : b === undefined ? 'removed' : 'changed' };
    if (a !== undefined) change.left = copyValue(a);
    if (b !== undefined) change.right = copyValue(b);
    out.push(change);
  }

  // The members of two plain objects: the left's in order, then those only the right has.
  // An ignored plain name applies at every depth, a dotted one only to its path. The right
  // object is searched for names of its own only when it has more members than it shares.
  // Members are listed with Object.keys (see JoinCore.equalValues).
  function diffMembers(a, b, path, stack, ignored, out) {
    const { any, paths } = ignored;
    let shared = 0;
    const keysA = Object.keys(a);
    for (let i = 0; i < keysA.length; i++) {
      const k = keysA[i];
      let vb;
      if (hasOwn.call(b, k)) {
        vb = b[k];
        shared++;
      }
      const at = paths ? (path === '' ? k : path + '.' + k) : '';
      if (any && (ignored.plain.has(k) || (paths && ignored.dotted.has(at)))) continue;
      const va = a[k];
      if (va === vb) continue;
      stack.push(k);
      diffAt(va, vb, at, stack, ignored, out);
      stack.pop();
    }
    const keysB = Object.keys(b);
    if (keysB.length === shared) return;
    for (let i = 0; i < keysB.length; i++) {
      const k = keysB[i];
      if (hasOwn.call(a, k)) continue;
      const at = paths ? (path === '' ? k : path + '.' + k) : '';
      if (any && (ignored.plain.has(k) || (paths && ignored.dotted.has(at)))) continue;
      stack.push(k);
      diffAt(undefined, b[k], at, stack, ignored, out);
      stack.pop();
    }
  }

  // The field changes of two records (the root is the record itself, path '').
  function recordChanges(left, right, ignoredFields) {
    const out = [];
    diffAt(left, right, '', [], ignoreRules(ignoredFields), out);
    return out;
  }

  // ---------------------------------------------------------------------------------------
  // The comparison

  // Both sides keyed in one table, the right side first: a right key holds the position
  // of its first row, a key only the left has -1. A left row costs one lookup, and its record
  // is made as it is found, so the records come in the order of the left keys, then the right
  // keys the left lacks. Once a duplicate shows, records are no longer made: the answer has
  // none.
  function compareState(leftRows, rightRows, parts, ignored) {
    return {
      leftRows, rightRows, parts, ignored, keys: JoinCore.createKeyTable(leftRows.length + rightRows.length),
      // Per right row: FIRST for the first row of its key, PAIRED once a left row has that key.
      rightRow: new Uint8Array(rightRows.length),
      missing: { left: [], right: [] }, leftDuplicates: [], rightDuplicates: [],
      records: [], stack: [], changes: [],
    };
  }

  function indexRight(s, from, to) {
    const { rightRows: rows, parts, keys, rightRow, rightDuplicates } = s;
    const missing = s.missing.right;
    for (let i = from; i < to; i++) {
      const key = compareKeyOf(rows[i], parts);
      if (key === undefined) {
        missing.push(i);
        continue;
      }
      if (keys.get(key) === undefined) {
        keys.set(key, i);
        rightRow[i] = FIRST;
      } else {
        rightDuplicates.push(copyValue(key));
      }
    }
  }

  function compareLeft(s, from, to) {
    const { leftRows: rows, rightRows, parts, keys, rightRow, leftDuplicates, records, stack, ignored } = s;
    const missing = s.missing.left;
    for (let i = from; i < to; i++) {
      const key = compareKeyOf(rows[i], parts);
      if (key === undefined) {
        missing.push(i);
        continue;
      }
      const rightIndex = keys.get(key);
      if (rightIndex === undefined) {
        keys.set(key, -1);
        if (leftDuplicates.length === 0 && s.rightDuplicates.length === 0) {
          records.push({ key: copyValue(key), status: 'removed', leftIndex: i, rightIndex: null, changes: NO_CHANGES });
        }
      } else if (rightIndex < 0 || rightRow[rightIndex] === PAIRED) {
        leftDuplicates.push(copyValue(key));
      } else {
        rightRow[rightIndex] = PAIRED;
        if (leftDuplicates.length > 0 || s.rightDuplicates.length > 0) continue;
        const changes = s.changes;
        diffAt(rows[i], rightRows[rightIndex], '', stack, ignored, changes);
        if (changes.length === 0) {
          records.push({ key: copyValue(key), status: 'unchanged', leftIndex: i, rightIndex, changes: NO_CHANGES });
        } else {
          records.push({ key: copyValue(key), status: 'changed', leftIndex: i, rightIndex, changes });
          s.changes = [];
        }
      }
    }
  }

  function addedRecords(s, from, to) {
    const { rightRow, rightRows, parts, records } = s;
    for (let j = from; j < to; j++) {
      if (rightRow[j] !== FIRST) continue;
      records.push({ key: copyValue(compareKeyOf(rightRows[j], parts)), status: 'added', leftIndex: null, rightIndex: j, changes: NO_CHANGES });
    }
  }

  function keyedCompareJob(leftRows, rightRows, keyField, ignoredFields = [], options = {}) {
    return function* keyedCompareSteps(slice) {
      if (!Array.isArray(leftRows) || !Array.isArray(rightRows)) throw bilingualError(JoinCore.NOT_ARRAYS);
      const parts = JoinCore.keyFieldParts(keyField);
      const cancelled = typeof options.cancelled === 'function' ? options.cancelled : () => false;
      const poll = () => {
        if (!cancelled()) return;
        const error = new Error(COMPARE_CANCELLED);
        error.cancelled = true;
        throw error;
      };
      const s = compareState(leftRows, rightRows, parts, ignoreRules(ignoredFields));
      const nr = rightRows.length;
      const total = nr * 2 + leftRows.length;
      const at = (done) => (total > 0 ? Math.min(1, done / total) : 1);
      yield* JoinCore.inRuns(nr, INDEX_CHECK, indexRight, s, slice, poll, at);
      yield* JoinCore.inRuns(leftRows.length, RECORD_CHECK, compareLeft, s, slice, poll, (i) => at(nr + i));
      if (s.leftDuplicates.length > 0 || s.rightDuplicates.length > 0) {
        return { records: [], duplicates: s.leftDuplicates.concat(s.rightDuplicates), missing: s.missing };
      }
      yield* JoinCore.inRuns(nr, INDEX_CHECK, addedRecords, s, slice, poll, (j) => at(nr + leftRows.length + j));
      return { records: s.records, duplicates: [], missing: s.missing };
    };
  }

  function keyedCompare(leftRows, rightRows, keyField, ignoredFields = []) {
    return SliceScheduler.runSync(keyedCompareJob(leftRows, rightRows, keyField, ignoredFields));
  }

  function keyedCompareAsync(leftRows, rightRows, keyField, ignoredFields = [], options = {}) {
    const scheduler = options.scheduler || SliceScheduler.createScheduler();
    const job = keyedCompareJob(leftRows, rightRows, keyField, ignoredFields, options);
    return scheduler.run(job, { onProgress: options.onProgress || null, owner: options.owner || null }).promise;
  }

  // The figures of the summary line.
  function comparisonCounts(result) {
    const counts = { changed: 0, added: 0, removed: 0, unchanged: 0, withoutKey: result.missing.left.length + result.missing.right.length };
    for (const record of result.records) counts[record.status]++;
    return counts;
  }

  // The key the dialog selects: the previous choice while it is still a candidate, else the
  // first of id, ID, uuid, hostname and name that is one, else '' (none).
  function preferredCompareKey(candidates, previous) {
    if (previous && candidates.includes(previous)) return previous;
    return PREFERRED_KEYS.find((name) => candidates.includes(name)) || '';
  }

  // ---------------------------------------------------------------------------------------
  // Taking changes over into the document

  // The canonical path of the record array at `parts` (member names; positions as decimal
  // text) in `data`: positions inside arrays are written as indices, so the undo entry and
  // the rows name the array as everything else does.
  function recordArrayPath(data, parts) {
    let path = 'root';
    let node = data;
    for (const part of parts) {
      const name = String(part);
      if (!isContainer(node) || !JsonCore.own(node, name)) throw EditCore.notFound();
      const key = Array.isArray(node) ? Number(name) : name;
      path = JsonCore.appendPath(path, key);
      node = node[key];
    }
    if (!Array.isArray(node)) throw EditCore.notFound();
    return { path, rows: node };
  }

  // The document's row at `index` must still carry the record's key: a stale comparison
  // never writes into another record.
  function checkRow(rows, index, record, keyField) {
    const parts = JoinCore.fieldParts(keyField);
    const key = index === null || index < 0 || index >= rows.length ? undefined : compareKeyOf(rows[index], parts);
    if (key === undefined || !equalValues(key, record.key)) throw bilingualError(RECORD_GONE);
  }

  // Takes `change` of `record` (or, with `change` null, the whole added or removed record)
  // over into `doc` ({ jsonData, undoStack, redoStack }) as one edit with one undo entry:
  // an added record is appended, a removed one deleted, a field change written into a copy
  // of the record that then replaces it. `source`: { arrayPath (the document's record array,
  // as findRecordArray names it), keyField, rightRows (the second file's record array) }.
  // Answers the edit core's change (null: nothing to take over).
  function takeOverChange(doc, source, record, change = null) {
    const array = recordArrayPath(doc.jsonData, source.arrayPath);
    if (change === null) {
      if (record.status === 'added') {
        const row = copyValue(source.rightRows[record.rightIndex]);
        EditCore.saveUndoState(doc, array.path);
        return EditCore.setValueAtPath(doc, JsonCore.appendPath(array.path, array.rows.length), row);
      }
      if (record.status === 'removed') {
        checkRow(array.rows, record.leftIndex, record, source.keyField);
        EditCore.saveUndoState(doc, array.path);
        return EditCore.deleteAtPath(doc, JsonCore.appendPath(array.path, record.leftIndex));
      }
      return null;
    }
    if (record.status !== 'changed') return null;
    checkRow(array.rows, record.leftIndex, record, source.keyField);
    const recordPath = JsonCore.appendPath(array.path, record.leftIndex);
    const segments = change.segments;
    let updated;
    if (segments.length === 0) {
      if (change.right === undefined) return null; // a matched record is never absent
      updated = copyValue(change.right);
    } else {
      updated = copyValue(array.rows[record.leftIndex]);
      let node = updated;
      for (let i = 0; i < segments.length - 1; i++) {
        if (!isPlainObject(node[segments[i]]) || !Object.prototype.hasOwnProperty.call(node, segments[i])) {
          JsonCore.define(node, segments[i], {});
        }
        node = node[segments[i]];
      }
      const last = segments[segments.length - 1];
      if (change.right === undefined) delete node[last];
      else JsonCore.define(node, last, copyValue(change.right));
    }
    EditCore.saveUndoState(doc, recordPath);
    return EditCore.setValueAtPath(doc, recordPath, updated);
  }

  return Object.freeze({
    findRecordArray: JoinCore.findRecordArray,
    comparisonFields: JoinCore.comparisonFields,
    getField: JoinCore.getField,
    commonComparisonFields: JoinCore.commonComparisonFields,
    keyedCompare, keyedCompareJob, keyedCompareAsync, recordChanges, parseIgnoredFields,
    comparisonCounts, preferredCompareKey, recordArrayPath, takeOverChange,
  });
})();

export default WorkspaceCompare;
