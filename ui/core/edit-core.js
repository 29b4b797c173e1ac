// EditCore — the rules of changing a document: writing and deleting at a path, the text of an
// inline field turned back into a value, renames, duplicates, moves, and the undo history.
// No DOM. Operations take a document holder `doc` ({ jsonData, undoStack, redoStack }) and
// change it; each answers what changed, so the caller can bring its row metadata up to date:
//   { parentPath, removed, added } — one child of the container at parentPath was replaced
//     (either side may be undefined: an insertion or a removal); `removed` still carries the
//     row metadata it had;
//   { changes: [ … ] } — several such changes, in the order they were made;
//   { leaves: true } — many scalars were replaced by scalars: no size or key changed;
//   { whole: true } — the document was replaced, or too much changed to follow;
//   null — nothing changed.
//
// The history holds changes as data, never copies of containers. An undo step is a list of
// operations, each on one child of one container, holding the values it put in and took out
// by reference:
//   { t: 'replace', path, parent, key, before, after }   a child replaced in its place
//   { t: 'add', path, parent, key, value, at }           a child added (an array element at
//                                                        index `key`; a member at position `at`)
//   { t: 'remove', path, parent, key, value, at, last }  a child removed (`at`: its position
//                                                        among the members, `last`: it was last)
//   { t: 'root', before, after }                         the document replaced
// `path` is the container's path when the operation ran, `parent` the container itself.
// Undo applies the inverses from the last operation back; redo applies them again. Steps
// are undone strictly newest first, so every container an operation names is, when it is
// undone or redone, exactly as it was when the operation ran: `parent` can be written
// without walking a path, and a step of 245,000 replacements undoes in a few milliseconds.
// What the history keeps alive is only what the changes took out. It is bounded by count
// (MAX_UNDO steps) and by an estimate of those bytes (MAX_UNDO_BYTES; the newest step is kept
// whatever its size).
// Two older kinds of step remain for whole values detached from the document (a transform's
// replaced subtree, a pipeline's earlier tree): { path, snapshot, reference? }; undo and redo
// swap the snapshot with the value in place, by reference, without copying.
// An ES module: the page and node import the same table.

import JsonCore from './json-core.js';
import { errorPair, pair, pairError } from './text-pair.js';
import RowModel from './row-model.js';
// Each uses the other only when called: the copy lives with the bulk operations' tree builder.
import BulkEdit from './bulk-edit.js';

const EditCore = (function () {
  const MAX_UNDO = 50;
  const MAX_UNDO_BYTES = 256 * 1048576;
  // Above this many operations a step's answer is a summary, not one change per operation.
  const LISTED_CHANGES = 64;
  const NOT_FOUND = 'Pfad nicht gefunden';
  // The refusal of a path that leads nowhere, in both languages; its message is NOT_FOUND.
  const notFound = () => pairError(NOT_FOUND, 'Path not found');
  // A field's refusals, in both languages (the notification's text).
  const INVALID_NUMBER = pair('Ungültige oder nicht verlustfrei darstellbare Zahl', 'Invalid number, or one that cannot be held without loss');
  const LOSSY_PREFIX = 'Zahl kann nicht verlustfrei gespeichert werden: ';

  const isContainer = JsonCore.isContainer;

  // Same members in the same order, no row metadata (it is a non-enumerable symbol), exact
  // numbers shared (they are immutable). The copy walks an explicit stack, so it copies every
  // depth the loader accepts, where a copy through JSON text meets the engine's recursion limit.
  function deepCopy(value) {
    return BulkEdit.copyTree(value);
  }

  function typeOf(value) {
    return JsonCore.kindOf(value);
  }

  // ---------------------------------------------------------------------------------------
  // Paths

  function getValueAtPath(root, path) {
    return JsonCore.getAtPath(root, path);
  }

  function isRootPath(path) {
    return path === undefined || path === null || path === '' || path === 'root';
  }

  // `inner` lies below `outer` (or is it): outer's segments start inner's.
  function isWithin(outer, inner) {
    const a = JsonCore.parsePath(outer);
    const b = JsonCore.parsePath(inner);
    if (a.length > b.length) return false;
    for (let i = 0; i < a.length; i++) if (String(a[i]) !== String(b[i])) return false;
    return true;
  }

  // The container that holds the node at `parts`, or null when the walk meets a null or
  // absent node; a missing member fails.
  function parentOf(root, parts) {
    let node = root;
    for (let i = 0; i < parts.length - 1; i++) {
      if (node === null || node === undefined) return null;
      if (!JsonCore.own(node, parts[i])) throw notFound();
      node = node[parts[i]];
    }
    if (node === null || node === undefined) return null;
    if (!isContainer(node)) throw notFound();
    return node;
  }

  // ---------------------------------------------------------------------------------------
  // Inline fields

  // What an inline field shows for a value.
  function fieldText(value) {
    if (value === null) return 'null';
    if (JsonCore.kindOf(value) === 'number') return JsonCore.numberText(value);
    return String(value);
  }

  const startsLikeNumber = (text) => /^-?[0-9]/.test(text);

  // The value a committed field stands for, by the node's type before the edit:
  // { value } or { error } (the notification's text as a { de, en } pair; nothing changes).
  function valueFromField(type, text) {
    switch (type) {
      case 'string':
        return { value: text };
      case 'number': {
        let value;
        try {
          value = JsonCore.parseValue(text);
        } catch {
          return { error: INVALID_NUMBER };
        }
        // Any JSON number text: one a double does not reproduce is kept exact.
        return JsonCore.kindOf(value) === 'number' ? { value } : { error: INVALID_NUMBER };
      }
      case 'boolean':
        return { value: text.toLowerCase() === 'true' };
      case 'null':
        if (text === 'null' || text === '') return { value: null };
        if (text === 'true' || text === 'false') return { value: text === 'true' };
        if (startsLikeNumber(text)) {
          try {
            return { value: JsonCore.parseValue(text) };
          } catch (e) {
            if (e instanceof Error && e.message.startsWith(LOSSY_PREFIX)) return { error: errorPair(e) };
            return { value: text };
          }
        }
        return { value: text };
      default:
        return { error: INVALID_NUMBER };
    }
  }

  // ---------------------------------------------------------------------------------------
  // Changes as data

  // Bytes a value held by the history keeps alive, roughly: a measured container by its row
  // count, another one counted up to a limit (beyond it the estimate stays low: such values
  // come from transforms, which carry their row metadata).
  const BYTES_PER_NODE = 96;
  const COUNTED_NODES = 100000;
  function estimateBytes(value) {
    if (typeof value === 'string') return 32 + 2 * value.length;
    if (!isContainer(value)) return JsonCore.isExactNumber(value) ? 48 + 2 * value.rawJSON.length : 16;
    const measured = RowModel.metadataSize(value);
    if (measured !== undefined) return measured * BYTES_PER_NODE;
    let nodes = 0;
    let bytes = 0;
    const stack = [value];
    while (stack.length > 0 && nodes < COUNTED_NODES) {
      const v = stack.pop();
      nodes++;
      if (typeof v === 'string') bytes += 2 * v.length;
      else if (isContainer(v)) {
        if (Array.isArray(v)) for (let i = 0; i < v.length; i++) stack.push(v[i]);
        else for (const k in v) if (Object.prototype.hasOwnProperty.call(v, k)) stack.push(v[k]);
      }
    }
    return bytes + nodes * BYTES_PER_NODE;
  }

  // What a list of operations amounts to, gathered one operation at a time as a job runs
  // them, so that a step of a million operations needs no pass of its own at its end:
  // whether one replaced the document (`root`) or named its container by reference only
  // (`pathless`), whether all replaced scalars by scalars (`leaves`), and, when `bytes` is
  // counted, what the step keeps alive that the document no longer holds: what its
  // operations took out.
  function tally(countBytes = true) {
    return { root: false, pathless: false, leaves: true, countBytes, bytes: 0 };
  }

  function note(t, op) {
    if (t.countBytes) {
      t.bytes += 64;
      if (op.t === 'replace' || op.t === 'root') t.bytes += estimateBytes(op.before);
      else if (op.t === 'remove') t.bytes += estimateBytes(op.value);
    }
    if (op.t === 'root') {
      t.root = true;
      t.leaves = false;
      return;
    }
    if (op.path === null) t.pathless = true;
    if (t.leaves && (op.t !== 'replace' || isContainer(op.before) || isContainer(op.after))) t.leaves = false;
  }

  function stepBytes(ops) {
    const t = tally();
    for (let i = 0; i < ops.length; i++) note(t, ops[i]);
    return t.bytes;
  }

  // Puts `value` back as member `key` at position `at` of `object`: the members after it are
  // taken out and added again behind it (index-like keys keep their own order anyway).
  function insertMember(object, key, value, at, last) {
    if (last) {
      JsonCore.define(object, key, value);
      return;
    }
    const keys = Object.keys(object);
    if (at >= keys.length) {
      JsonCore.define(object, key, value);
      return;
    }
    const tail = keys.slice(at);
    const values = tail.map((k) => object[k]);
    for (const k of tail) delete object[k];
    JsonCore.define(object, key, value);
    for (let i = 0; i < tail.length; i++) JsonCore.define(object, tail[i], values[i]);
  }

  function addChild(parent, key, value, at, last) {
    if (Array.isArray(parent)) {
      if (key === parent.length) parent.push(value);
      else parent.splice(key, 0, value);
    } else {
      insertMember(parent, key, value, at, last);
    }
  }

  function removeChild(parent, key) {
    if (Array.isArray(parent)) {
      if (key === parent.length - 1) parent.pop();
      else parent.splice(key, 1);
    } else {
      delete parent[key];
    }
  }

  // Hears every operation as it runs, forward or backward, before the document changes
  // (the crash journal writes them down); null: nobody listens.
  let observer = null;
  function observe(listener) {
    observer = listener;
  }

  // Runs `op` forward (as it was made) or backward (its inverse); answers the change.
  function runOp(doc, op, forward) {
    if (observer !== null) observer(doc, op, forward);
    switch (op.t) {
      case 'root':
        doc.jsonData = forward ? op.after : op.before;
        return { whole: true };
      case 'replace': {
        const removed = forward ? op.before : op.after;
        const added = forward ? op.after : op.before;
        // An own, writable member keeps its place under assignment; only "__proto__" needs
        // a definition to stay an ordinary member.
        if (op.key === '__proto__') JsonCore.define(op.parent, op.key, added);
        else op.parent[op.key] = added;
        return { parentPath: op.path, removed, added };
      }
      default: {
        if ((op.t === 'add') === forward) {
          addChild(op.parent, op.key, op.value, op.at, op.last);
          return { parentPath: op.path, removed: undefined, added: op.value };
        }
        removeChild(op.parent, op.key);
        return { parentPath: op.path, removed: op.value, added: undefined };
      }
    }
  }

  // The operations that set `path` to `value`, from the document as it is: a replacement, an
  // added member or element, or the whole document; null when the walk meets a null or
  // absent node (nothing is set). A missing member on the way fails.
  function setOperation(doc, path, value) {
    if (isRootPath(path)) return { t: 'root', before: doc.jsonData, after: value };
    const parts = JsonCore.parsePath(path);
    const parent = parentOf(doc.jsonData, parts);
    if (parent === null) return null;
    let key = parts[parts.length - 1];
    if (Array.isArray(parent)) {
      // An array takes elements only, and no holes.
      if (typeof key !== 'number' || key > parent.length) throw notFound();
    } else {
      key = String(key);
    }
    const parentPath = JsonCore.parentPath(path);
    if (JsonCore.own(parent, key)) return { t: 'replace', path: parentPath, parent, key, before: parent[key], after: value };
    return { t: 'add', path: parentPath, parent, key, value, at: Infinity, last: true };
  }

  function removeOperation(parentPath, parent, key) {
    if (Array.isArray(parent)) return { t: 'remove', path: parentPath, parent, key: Number(key), value: parent[key], at: 0, last: false };
    const name = String(key);
    let at = -1;
    let count = 0;
    for (const k in parent) {
      if (!Object.prototype.hasOwnProperty.call(parent, k)) continue;
      if (k === name) at = count;
      count++;
    }
    return { t: 'remove', path: parentPath, parent, key: name, value: parent[name], at, last: at === count - 1 };
  }

  function deleteOperation(doc, path) {
    if (isRootPath(path)) return null;
    const parts = JsonCore.parsePath(path);
    const parent = parentOf(doc.jsonData, parts);
    const last = parts[parts.length - 1];
    if (parent === null || !JsonCore.own(parent, last)) return null;
    return removeOperation(JsonCore.parentPath(path), parent, last);
  }

  // The answer for `n` operations made together (`t` their tally, `changes` what each one
  // answered while there are few). Operations made without a path (a bulk operation names
  // its objects by reference only) and long lists are summed up.
  function summary(changes, n, t) {
    if (changes.some((c) => c.whole) || (n > LISTED_CHANGES && t.root)) return { whole: true };
    if (changes.length === 1 && !t.pathless) return changes[0];
    if (t.pathless || n > LISTED_CHANGES) return t.leaves ? { leaves: true } : { whole: true };
    return { changes };
  }

  // ---------------------------------------------------------------------------------------
  // Paths

  // Writes `value` at `path` and answers the change. Recorded in the open undo step, if one
  // is open (saveUndoState opened it).
  function setValueAtPath(doc, path, value) {
    const op = setOperation(doc, path, value);
    if (op === null) return null;
    record(doc, op);
    return runOp(doc, op, true);
  }

  function deleteAtPath(doc, path) {
    const op = deleteOperation(doc, path);
    if (op === null) return null;
    record(doc, op);
    return runOp(doc, op, true);
  }

  // ---------------------------------------------------------------------------------------
  // Undo history

  function trim(doc) {
    const stack = doc.undoStack;
    if (stack.length > MAX_UNDO) stack.splice(0, stack.length - MAX_UNDO);
    let bytes = 0;
    for (const e of stack) bytes += e.bytes || 0;
    let drop = 0;
    while (bytes > MAX_UNDO_BYTES && stack.length - drop > 1) bytes -= stack[drop++].bytes || 0;
    if (drop > 0) stack.splice(0, drop);
  }

  function closeOpen(doc) {
    const top = doc.undoStack.length > 0 ? doc.undoStack[doc.undoStack.length - 1] : null;
    if (top !== null && top.open === true) {
      delete top.open;
      top.bytes = stepBytes(top.ops);
      trim(doc);
    }
  }

  // `entry.bytes`, when given, is the step's tally already (a job counted it as it ran).
  function pushUndo(doc, entry) {
    closeOpen(doc);
    if (entry.ops !== undefined && entry.bytes === undefined) entry.bytes = stepBytes(entry.ops);
    else if (entry.snapshot !== undefined && entry.bytes === undefined) entry.bytes = estimateBytes(entry.snapshot);
    doc.undoStack.push(entry);
    trim(doc);
    doc.redoStack.length = 0;
  }

  // An operation joins the open step (see saveUndoState); outside one it is not recorded.
  function record(doc, op) {
    const stack = doc.undoStack;
    if (!stack || stack.length === 0) return;
    const top = stack[stack.length - 1];
    if (top.open === true) top.ops.push(op);
  }

  // Operations run between two looks at the clock of a slice job: a few hundred, so a slice
  // ends close to its deadline even where an operation has a journal record written.
  const OPS_PER_YIELD = 256;

  // Runs `ops` forward (in order) or backward (inverses, last first); a slice job's body,
  // yielding its share done. Cancelled, it takes back what it ran. Answers the change; a
  // long list gets its summary without one change per operation. `t` (a tally) is filled
  // as the operations run.
  function* runOps(doc, ops, forward, share = (p) => p, t = tally(false)) {
    const n = ops.length;
    const listed = n <= LISTED_CHANGES;
    const changes = [];
    let done = 0;
    try {
      while (done < n) {
        const op = ops[forward ? done : n - 1 - done];
        note(t, op);
        const change = runOp(doc, op, forward);
        done++; // counted before a pause: a cancel there takes it back too
        if (listed) changes.push(change);
        if ((done & (OPS_PER_YIELD - 1)) === 0) yield share(done / n);
      }
    } finally {
      if (done < n) for (let i = done - 1; i >= 0; i--) runOp(doc, ops[forward ? i : n - 1 - i], !forward);
    }
    return summary(changes, n, t);
  }

  function runAtOnce(job) {
    for (;;) {
      const step = job.next();
      if (step.done) return step.value;
    }
  }

  // Runs `ops` (made on `doc` as they are listed, not yet run) as one undo step at
  // `containerPath` and answers the change; commitStepJob is the same as a slice job, which,
  // cancelled, leaves the document and the history as they were.
  function* commitStepJob(doc, containerPath, ops, share) {
    if (ops.length === 0) return null;
    const t = tally();
    const change = yield* runOps(doc, ops, true, share, t);
    pushUndo(doc, { path: isRootPath(containerPath) ? 'root' : containerPath, ops, bytes: t.bytes });
    return change;
  }

  function commitStep(doc, containerPath, ops) {
    return runAtOnce(commitStepJob(doc, containerPath, ops));
  }

  // Opens an undo step at `containerPath`: the changes made through setValueAtPath and
  // deleteAtPath until the next step begins (or an undo or redo) belong to it. No copy is
  // taken: the step records what those changes take out.
  function saveUndoState(doc, containerPath) {
    pushUndo(doc, { path: isRootPath(containerPath) ? 'root' : containerPath, ops: [], open: true });
  }

  function metadataStale(doc) {
    return doc.metadataDirty === true || (doc.pendingMeasurement !== undefined && doc.pendingMeasurement !== null);
  }

  // A step that holds the value it names as it is, no copy: `snapshot` was detached from the
  // document by the change that follows (a transform result replaced it), so nothing else
  // refers to it. `reference`: the snapshot is a whole earlier document tree that still
  // carries its row metadata; undo and redo swap such trees without copying or measuring.
  // A tree whose metadata was still being measured when it was detached is flagged
  // `unmeasured`: swapped back in, it is measured again instead of trusted.
  function pushDetached(doc, path, snapshot, reference) {
    const entry = { path: isRootPath(path) ? 'root' : path, snapshot };
    if (reference) {
      if (entry.path !== 'root') throw new Error('Referenzeinträge gibt es nur für root');
      entry.reference = true;
      if (metadataStale(doc)) entry.unmeasured = true;
    }
    pushUndo(doc, entry);
    return entry;
  }

  // Puts a detached value's entry back (undo) or forward again (redo) and answers the change;
  // `counter` receives the entry, which then leads the other way.
  function swapEntry(doc, entry, counter) {
    // Swapped with the value in its place, which the entry then holds. The entry itself goes
    // to the other stack, so a step keeps its identity both ways.
    if (entry.reference === true) {
      const current = doc.jsonData;
      const change = entry.unmeasured ? { whole: true, reference: true, unmeasured: true } : { whole: true, reference: true };
      if (metadataStale(doc)) entry.unmeasured = true;
      else delete entry.unmeasured;
      doc.jsonData = entry.snapshot;
      entry.snapshot = current;
      counter.push(entry);
      return change;
    }
    const current = getValueAtPath(doc.jsonData, entry.path);
    const op = setOperation(doc, entry.path, entry.snapshot);
    entry.snapshot = current;
    counter.push(entry);
    return op === null ? null : runOp(doc, op, true);
  }

  // Steps of more operations than this are undone and redone in slices (historyJob run by a
  // scheduler) rather than at once.
  const SLICED_STEP_OPS = 20000;

  // Whether the next undo (forward false) or redo is a step to run in slices.
  function nextStepIsLarge(doc, forward) {
    closeOpen(doc);
    const stack = forward ? doc.redoStack : doc.undoStack;
    const entry = stack.length > 0 ? stack[stack.length - 1] : null;
    return entry !== null && entry.ops !== undefined && entry.ops.length > SLICED_STEP_OPS;
  }

  // One undo (forward false) or redo as a slice job: answers the change, or null with nothing
  // to do. Steps are run newest first; the step a redo takes comes back onto the undo stack
  // without a trim and without clearing the redo steps. Cancelled, the step stays where it
  // was and the document as it was.
  function* historyJob(doc, forward, share) {
    closeOpen(doc);
    const from = forward ? doc.redoStack : doc.undoStack;
    const to = forward ? doc.undoStack : doc.redoStack;
    if (from.length === 0) return null;
    const entry = from[from.length - 1];
    if (entry.ops === undefined) return swapEntry(doc, from.pop(), to);
    const change = entry.ops.length === 0 ? { leaves: true } : yield* runOps(doc, entry.ops, forward, share);
    from.pop();
    to.push(entry);
    return change;
  }

  function undo(doc) {
    return runAtOnce(historyJob(doc, false));
  }

  function redo(doc) {
    return runAtOnce(historyJob(doc, true));
  }

  // Where the history stands: the newest step done (null when none is). Steps keep their
  // identity through undo and redo, so the document is as it was at a save exactly when the
  // mark is again the one taken then.
  function historyMark(doc) {
    const stack = doc.undoStack;
    return stack && stack.length > 0 ? stack[stack.length - 1] : null;
  }

  // ---------------------------------------------------------------------------------------
  // Structural edits

  function lastSegment(path) {
    const parts = JsonCore.parsePath(path);
    return parts.length === 0 ? undefined : parts[parts.length - 1];
  }

  // Renames the member at `path` to the trimmed `text`; an empty, unchanged or taken name,
  // or an array parent, changes nothing. The member goes last; undo puts it back in place.
  function renameKey(doc, path, text) {
    if (isRootPath(path)) return null;
    const key = String(text).trim();
    const old = lastSegment(path);
    if (key === '' || key === String(old)) return null;
    const parentPath = JsonCore.parentPath(path);
    const parent = getValueAtPath(doc.jsonData, parentPath);
    if (!isContainer(parent) || Array.isArray(parent)) return null;
    if (!JsonCore.own(parent, old) || JsonCore.own(parent, key)) return null;
    const value = parent[String(old)];
    commitStep(doc, parentPath, [
      removeOperation(parentPath, parent, old),
      { t: 'add', path: parentPath, parent, key, value, at: Infinity, last: true },
    ]);
    return { parentPath, removed: value, added: value };
  }

  // First free name: `base` + first suffix, then `base` + next(1), next(2), …
  function freeKey(object, base, first, next) {
    let key = base + first;
    for (let n = 1; JsonCore.own(object, key); n++) key = base + next(n);
    return key;
  }

  function duplicate(doc, path) {
    if (isRootPath(path)) return null;
    const parentPath = JsonCore.parentPath(path);
    const parent = getValueAtPath(doc.jsonData, parentPath);
    const last = lastSegment(path);
    if (!isContainer(parent) || !JsonCore.own(parent, last)) return null;
    const copy = deepCopy(parent[last]);
    const op = Array.isArray(parent)
      ? { t: 'add', path: parentPath, parent, key: Number(last) + 1, value: copy, at: 0, last: false }
      : { t: 'add', path: parentPath, parent, key: freeKey(parent, String(last), '_copy', (n) => '_copy' + n), value: copy, at: Infinity, last: true };
    return commitStep(doc, parentPath, [op]);
  }

  // Why a drop of `from` onto `to` is refused, or '' when it may go ahead.
  function moveRefusal(doc, from, to) {
    if (!from || !to || from === to || isRootPath(from)) return 'nothing';
    if (isWithin(from, to)) return 'into itself';
    if (!isContainer(getValueAtPath(doc.jsonData, to))) return 'no container';
    if (getValueAtPath(doc.jsonData, from) === undefined) return 'gone';
    return '';
  }

  // The path `to` names once element `index` of the array at segments `arrayParts` is gone:
  // an index behind it on the way moves down by one.
  function pathAfterRemoval(arrayParts, index, to) {
    const parts = JsonCore.parsePath(to);
    if (parts.length <= arrayParts.length) return to;
    for (let i = 0; i < arrayParts.length; i++) if (String(parts[i]) !== String(arrayParts[i])) return to;
    const at = parts[arrayParts.length];
    if (typeof at !== 'number' || at <= index) return to;
    parts[arrayParts.length] = at - 1;
    return JsonCore.pathFromParts(parts);
  }

  // Moves the node at `from` into the container at `to`: appended to an array, or under its
  // own last segment in an object ("1", "2", … appended while the name is taken). The node
  // itself moves, no copy: a removal and an addition in one step.
  function moveNode(doc, from, to) {
    if (moveRefusal(doc, from, to) !== '') return null;
    const parts = JsonCore.parsePath(from);
    const fromParentPath = JsonCore.parentPath(from);
    const source = parentOf(doc.jsonData, parts);
    const key = parts[parts.length - 1];
    const node = source[key];
    const target = getValueAtPath(doc.jsonData, to); // held by reference: deleting may shift its path
    const removal = removeOperation(fromParentPath, source, key);
    const targetPath = Array.isArray(source) ? pathAfterRemoval(parts.slice(0, -1), Number(key), to) : to;
    let addition;
    if (Array.isArray(target)) {
      // Appended behind what is left once the node is gone from the same array.
      const length = target.length - (target === source ? 1 : 0);
      addition = { t: 'add', path: targetPath, parent: target, key: length, value: node, at: 0, last: false };
    } else {
      const base = String(key);
      const name = JsonCore.own(target, base) ? freeKey(target, base, '1', (n) => String(n + 1)) : base;
      addition = { t: 'add', path: targetPath, parent: target, key: name, value: node, at: Infinity, last: true };
    }
    return commitStep(doc, 'root', [removal, addition]);
  }

  // Sets every { path, value } of `changes` (paths in the document as it is) as one undo step,
  // e.g. every match of a replace-all, and answers the change. A slice job's body: yields its
  // share done (0 … 1, through `share`) now and then. Cancelled (or failing on a path that
  // leads nowhere) it takes back what it set, and no step is pushed.
  const SET_PER_YIELD = 256;
  function* setValuesJob(doc, changes, share = (p) => p) {
    const ops = [];
    const done = [];
    const t = tally();
    let finished = false;
    try {
      for (let i = 0; i < changes.length; i++) {
        const op = setOperation(doc, changes[i].path, changes[i].value);
        if (op !== null) {
          ops.push(op);
          note(t, op);
          // Each runs before the next is made: a later path may lead through what it set.
          const change = runOp(doc, op, true);
          if (done.length < LISTED_CHANGES + 1) done.push(change);
        }
        if ((i & (SET_PER_YIELD - 1)) === SET_PER_YIELD - 1) yield share(i / changes.length);
      }
      finished = true;
    } finally {
      if (!finished) for (let i = ops.length - 1; i >= 0; i--) runOp(doc, ops[i], false);
    }
    if (ops.length === 0) return null;
    pushUndo(doc, { path: 'root', ops, bytes: t.bytes });
    return summary(ops.length > LISTED_CHANGES ? [] : done, ops.length, t);
  }

  function setValues(doc, changes) {
    const job = setValuesJob(doc, changes);
    for (;;) {
      const step = job.next();
      if (step.done) return step.value;
    }
  }

  // ---------------------------------------------------------------------------------------
  // Context menu edits: each one undo step

  // The fresh value of each type a node can be changed to; the old value is discarded, not
  // converted.
  const FRESH_VALUES = Object.freeze({
    string: () => '', number: () => 0, true: () => true, false: () => false, null: () => null,
    object: () => ({}), array: () => [],
  });

  // Replaces the node at `path` (not the root) by a fresh value of `type`, also of its own.
  function changeType(doc, path, type) {
    if (isRootPath(path) || !Object.hasOwn(FRESH_VALUES, type)) return null;
    if (getValueAtPath(doc.jsonData, path) === undefined) return null;
    const op = setOperation(doc, path, FRESH_VALUES[type]());
    return op === null ? null : commitStep(doc, JsonCore.parentPath(path), [op]);
  }

  // Appends null to the array at `path`, or adds the member "new_property" (then
  // "new_property_1", "new_property_2", … while taken) with null to the object there.
  function addChildNode(doc, path) {
    const node = getValueAtPath(doc.jsonData, path);
    if (!isContainer(node)) return null;
    const containerPath = isRootPath(path) ? 'root' : path;
    const op = Array.isArray(node)
      ? { t: 'add', path: containerPath, parent: node, key: node.length, value: null, at: 0, last: false }
      : { t: 'add', path: containerPath, parent: node, key: freeKey(node, 'new_property', '', (n) => '_' + n), value: null, at: Infinity, last: true };
    return commitStep(doc, containerPath, [op]);
  }

  // Deletes the node at `path` (never the root) as one undo step.
  function removeNode(doc, path) {
    if (isRootPath(path) || getValueAtPath(doc.jsonData, path) === undefined) return null;
    const op = deleteOperation(doc, path);
    return op === null ? null : commitStep(doc, JsonCore.parentPath(path), [op]);
  }

  const EditCore = Object.freeze({
    MAX_UNDO, MAX_UNDO_BYTES, NOT_FOUND, notFound, INVALID_NUMBER,
    deepCopy, typeOf, isRootPath, isWithin, getValueAtPath, setValueAtPath, deleteAtPath,
    fieldText, valueFromField, pushUndo, pushDetached, saveUndoState, undo, redo, historyMark,
    estimateBytes, observe, runOperation: runOp, commitStep, commitStepJob, historyJob, nextStepIsLarge, setOperation, removeOperation,
    setValues, setValuesJob,
    renameKey, duplicate, moveRefusal, moveNode,
    FRESH_VALUES, changeType, addChild: addChildNode, removeNode,
  });

  return EditCore;
})();

export default EditCore;
