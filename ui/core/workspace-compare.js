// WorkspaceCompare — comparing the records of a document with those of a second file by a key
// field instead of by position: which records were added, removed or changed, the field
// changes of each, fields ignored by name or by path; and taking one change or a whole record
// over into the document as one undoable edit. Pure: no DOM, inputs never changed.
//
// Keys are typed as in the join (JoinCore): 1 and "1" are different records; numbers are keys
// by value, exact ones never rounded. Here every value but absent and null is a key, objects
// and arrays included (by their JSON text).
//
// `keyedCompare` is the plain form; `keyedCompareJob` the same walk as a job for the slice
// scheduler (it yields once a slice is used up and polls `options.cancelled` after each
// yield); `keyedCompareAsync` its promise on `options.scheduler` or a scheduler of its own.

import JsonCore from './json-core.js';
import EditCore from './edit-core.js';
import JoinCore from './join-core.js';
import SliceScheduler from './slice-scheduler.js';

const WorkspaceCompare = (function () {
  const INDEX_CHECK = 1024; // rows between two looks at the clock while indexing
  const RECORD_CHECK = 256; // records between two looks while comparing
  const PREFERRED_KEYS = Object.freeze(['id', 'ID', 'uuid', 'hostname', 'name']);
  const COMPARE_CANCELLED = 'Vergleich abgebrochen / Comparison cancelled';
  const RECORD_GONE = 'Datensatz nicht gefunden / Record not found';

  const hasOwn = Object.prototype.hasOwnProperty;
  const { isContainer } = JsonCore;
  const { copyValue, equalValues } = JoinCore;

  function isPlainObject(value) {
    return isContainer(value) && !Array.isArray(value);
  }

  // The comparison's key of a row: the value at the field (an array row is searched like an
  // object, its positions as names); undefined for absent or null.
  function compareKeyOf(row, parts) {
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

  // Appends the changes between `a` and `b` at `path` (segments on the shared `stack`) to
  // `out`. Absent is undefined; an ignored plain name applies at every depth, a dotted one
  // only to its path.
  // Plain names (any depth) and dotted ones (their path only). The dotted path is only
  // written out while dotted names are ignored; a change joins its segments itself.
  function ignoreRules(ignoredFields) {
    const plain = new Set();
    const dotted = new Set();
    for (const name of ignoredNames(ignoredFields)) {
      plain.add(name); // a member's own name may hold a dot
      if (name.includes('.')) dotted.add(name);
    }
    return { plain, dotted };
  }

  function diffAt(a, b, path, stack, ignored, out) {
    if (stack.length > 0 && (ignored.plain.has(stack[stack.length - 1]) || (ignored.dotted.size > 0 && ignored.dotted.has(path)))) return;
    if (a !== undefined && b !== undefined && isPlainObject(a) && isPlainObject(b)) {
      const paths = ignored.dotted.size > 0;
      for (const k in a) {
        stack.push(k);
        diffAt(a[k], hasOwn.call(b, k) ? b[k] : undefined, paths ? (path === '' ? k : path + '.' + k) : '', stack, ignored, out);
        stack.pop();
      }
      for (const k in b) {
        if (hasOwn.call(a, k)) continue;
        stack.push(k);
        diffAt(undefined, b[k], paths ? (path === '' ? k : path + '.' + k) : '', stack, ignored, out);
        stack.pop();
      }
      return;
    }
    if (a !== undefined && b !== undefined && equalValues(a, b)) return;
    const change = { path: stack.join('.'), segments: stack.slice(), type: a === undefined ? 'added' : b === undefined ? 'removed' : 'changed' };
    if (a !== undefined) change.left = copyValue(a);
    if (b !== undefined) change.right = copyValue(b);
    out.push(change);
  }

  // The field changes of two records (the root is the record itself, path '').
  function recordChanges(left, right, ignoredFields) {
    const out = [];
    diffAt(left, right, '', [], ignoreRules(ignoredFields), out);
    return out;
  }

  // ---------------------------------------------------------------------------------------
  // The comparison

  function* indexSide(rows, parts, slice, poll, duplicates) {
    const index = JoinCore.createKeyIndex();
    const keys = [];
    const first = [];
    const missing = [];
    for (let i = 0; i < rows.length; i++) {
      if ((i & (INDEX_CHECK - 1)) === 0 && i > 0 && slice.shouldYield()) {
        yield;
        poll();
      }
      const key = compareKeyOf(rows[i], parts);
      if (key === undefined) {
        missing.push(i);
        continue;
      }
      if (index.get(key) === undefined) {
        index.set(key, keys.length);
        keys.push(key);
        first.push(i);
      } else {
        duplicates.push(copyValue(key));
      }
    }
    return { index, keys, first, missing };
  }

  function keyedCompareJob(leftRows, rightRows, keyField, ignoredFields = [], options = {}) {
    return function* keyedCompareSteps(slice) {
      if (!Array.isArray(leftRows) || !Array.isArray(rightRows)) throw new Error(JoinCore.NOT_ARRAYS);
      const parts = JoinCore.keyFieldParts(keyField);
      const cancelled = typeof options.cancelled === 'function' ? options.cancelled : () => false;
      const poll = () => {
        if (!cancelled()) return;
        const error = new Error(COMPARE_CANCELLED);
        error.cancelled = true;
        throw error;
      };
      const ignored = ignoreRules(ignoredFields);
      const leftDuplicates = [];
      const rightDuplicates = [];
      const left = yield* indexSide(leftRows, parts, slice, poll, leftDuplicates);
      const right = yield* indexSide(rightRows, parts, slice, poll, rightDuplicates);
      const missing = { left: left.missing, right: right.missing };
      if (leftDuplicates.length > 0 || rightDuplicates.length > 0) {
        return { records: [], duplicates: leftDuplicates.concat(rightDuplicates), missing };
      }
      const records = [];
      const matched = new Uint8Array(right.keys.length);
      for (let ordinal = 0; ordinal < left.keys.length; ordinal++) {
        if ((ordinal & (RECORD_CHECK - 1)) === 0 && ordinal > 0 && slice.shouldYield()) {
          yield ordinal / (left.keys.length + right.keys.length);
          poll();
        }
        const leftIndex = left.first[ordinal];
        const other = right.index.get(left.keys[ordinal]);
        if (other === undefined) {
          records.push({ key: copyValue(left.keys[ordinal]), status: 'removed', leftIndex, rightIndex: null, changes: [] });
          continue;
        }
        matched[other] = 1;
        const rightIndex = right.first[other];
        const changes = [];
        diffAt(leftRows[leftIndex], rightRows[rightIndex], '', [], ignored, changes);
        records.push({
          key: copyValue(left.keys[ordinal]), status: changes.length > 0 ? 'changed' : 'unchanged', leftIndex, rightIndex, changes,
        });
      }
      for (let ordinal = 0; ordinal < right.keys.length; ordinal++) {
        if (matched[ordinal] === 1) continue;
        records.push({ key: copyValue(right.keys[ordinal]), status: 'added', leftIndex: null, rightIndex: right.first[ordinal], changes: [] });
      }
      return { records, duplicates: [], missing };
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
      if (!isContainer(node) || !JsonCore.own(node, name)) throw new Error(EditCore.NOT_FOUND);
      const key = Array.isArray(node) ? Number(name) : name;
      path = JsonCore.appendPath(path, key);
      node = node[key];
    }
    if (!Array.isArray(node)) throw new Error(EditCore.NOT_FOUND);
    return { path, rows: node };
  }

  // The document's row at `index` must still carry the record's key: a stale comparison
  // never writes into another record.
  function checkRow(rows, index, record, keyField) {
    const parts = JoinCore.fieldParts(keyField);
    const key = index === null || index < 0 || index >= rows.length ? undefined : compareKeyOf(rows[index], parts);
    if (key === undefined || !equalValues(key, record.key)) throw new Error(RECORD_GONE);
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
