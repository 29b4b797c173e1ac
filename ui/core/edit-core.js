// EditCore — the rules of changing a document: writing and deleting at a path, the text of an
// inline field turned back into a value, renames, duplicates, moves, and the undo history.
// No DOM. Operations take a document holder `doc` ({ jsonData, undoStack, redoStack }) and
// change it; each answers what changed, so the caller can bring its row metadata up to date:
//   { parentPath, removed, added } — one child of the container at parentPath was replaced
//     (either side may be undefined: an insertion or a removal); `removed` still carries the
//     row metadata it had;
//   { whole: true } — the document was replaced;
//   null — nothing changed.
// An ES module: the page and node import the same table.

import JsonCore from './json-core.js';

const EditCore = (function () {
  const MAX_UNDO = 50;
  const NOT_FOUND = 'Pfad nicht gefunden';
  const INVALID_NUMBER = 'Ungültige oder nicht verlustfrei darstellbare Zahl';
  const LOSSY_PREFIX = 'Zahl kann nicht verlustfrei gespeichert werden: ';

  const isContainer = JsonCore.isContainer;

  // Same members in the same order, no row metadata (it is a non-enumerable symbol). The
  // text is read back by the JSON core, so exact numbers stay exact.
  function deepCopy(value) {
    return value === undefined ? undefined : JsonCore.parseValue(JSON.stringify(value));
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
      if (!JsonCore.own(node, parts[i])) throw new Error(NOT_FOUND);
      node = node[parts[i]];
    }
    if (node === null || node === undefined) return null;
    if (!isContainer(node)) throw new Error(NOT_FOUND);
    return node;
  }

  function setValueAtPath(doc, path, value) {
    if (isRootPath(path)) {
      doc.jsonData = value;
      return { whole: true };
    }
    const parts = JsonCore.parsePath(path);
    const parent = parentOf(doc.jsonData, parts);
    if (parent === null) return null;
    const last = parts[parts.length - 1];
    if (Array.isArray(parent)) {
      // An array takes elements only, and no holes.
      if (typeof last !== 'number' || last > parent.length) throw new Error(NOT_FOUND);
    }
    const removed = JsonCore.own(parent, last) ? parent[last] : undefined;
    JsonCore.define(parent, last, value);
    return { parentPath: JsonCore.parentPath(path), removed, added: value };
  }

  function deleteAtPath(doc, path) {
    if (isRootPath(path)) return null;
    const parts = JsonCore.parsePath(path);
    const parent = parentOf(doc.jsonData, parts);
    const last = parts[parts.length - 1];
    if (parent === null || !JsonCore.own(parent, last)) return null;
    const removed = parent[last];
    if (Array.isArray(parent)) parent.splice(Number(last), 1);
    else delete parent[String(last)];
    return { parentPath: JsonCore.parentPath(path), removed, added: undefined };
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
  // { value } or { error } (the notification text; nothing changes).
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
            if (e instanceof Error && e.message.startsWith(LOSSY_PREFIX)) return { error: e.message };
            return { value: text };
          }
        }
        return { value: text };
      default:
        return { error: INVALID_NUMBER };
    }
  }

  // ---------------------------------------------------------------------------------------
  // Undo history

  function pushUndo(doc, entry) {
    doc.undoStack.push(entry);
    if (doc.undoStack.length > MAX_UNDO) doc.undoStack.splice(0, doc.undoStack.length - MAX_UNDO);
    doc.redoStack.length = 0;
  }

  // An entry holding a copy of the container at `containerPath` (the whole document for an
  // empty path or root).
  function snapshotEntry(doc, containerPath) {
    if (isRootPath(containerPath)) return { path: 'root', snapshot: deepCopy(doc.jsonData) };
    return { path: containerPath, snapshot: deepCopy(getValueAtPath(doc.jsonData, containerPath)) };
  }

  function saveUndoState(doc, containerPath) {
    pushUndo(doc, snapshotEntry(doc, containerPath));
  }

  function metadataStale(doc) {
    return doc.metadataDirty === true || (doc.pendingMeasurement !== undefined && doc.pendingMeasurement !== null);
  }

  // An entry that holds the value it names as it is, no copy: `snapshot` was detached from the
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

  // Puts an entry's snapshot back and answers the change; `counter` receives the entry that
  // leads back to the state before. A reference entry swaps the trees: the counter-entry holds
  // the current tree by reference, and the change says so (`reference`), so the caller resets
  // the tree view from the swapped-in tree's own metadata.
  function applyEntry(doc, entry, counter) {
    if (entry.reference === true) {
      const back = { path: 'root', snapshot: doc.jsonData, reference: true };
      if (metadataStale(doc)) back.unmeasured = true;
      counter.push(back);
      doc.jsonData = entry.snapshot;
      return entry.unmeasured ? { whole: true, reference: true, unmeasured: true } : { whole: true, reference: true };
    }
    counter.push(snapshotEntry(doc, entry.path));
    return setValueAtPath(doc, entry.path, entry.snapshot);
  }

  function undo(doc) {
    if (doc.undoStack.length === 0) return null;
    return applyEntry(doc, doc.undoStack.pop(), doc.redoStack);
  }

  // No trim and no clearing of the redo steps: the entry pushed back came off the undo stack.
  function redo(doc) {
    if (doc.redoStack.length === 0) return null;
    return applyEntry(doc, doc.redoStack.pop(), doc.undoStack);
  }

  // ---------------------------------------------------------------------------------------
  // Structural edits

  function lastSegment(path) {
    const parts = JsonCore.parsePath(path);
    return parts.length === 0 ? undefined : parts[parts.length - 1];
  }

  // Renames the member at `path` to the trimmed `text`; an empty, unchanged or taken name,
  // or an array parent, changes nothing.
  function renameKey(doc, path, text) {
    if (isRootPath(path)) return null;
    const key = String(text).trim();
    const old = lastSegment(path);
    if (key === '' || key === String(old)) return null;
    const parentPath = JsonCore.parentPath(path);
    const parent = getValueAtPath(doc.jsonData, parentPath);
    if (!isContainer(parent) || Array.isArray(parent)) return null;
    if (!JsonCore.own(parent, old) || JsonCore.own(parent, key)) return null;
    saveUndoState(doc, parentPath);
    const value = parent[String(old)];
    delete parent[String(old)];
    JsonCore.define(parent, key, value);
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
    saveUndoState(doc, parentPath);
    const copy = deepCopy(parent[last]);
    if (Array.isArray(parent)) {
      parent.splice(Number(last) + 1, 0, copy);
    } else {
      const base = String(last);
      JsonCore.define(parent, freeKey(parent, base, '_copy', (n) => '_copy' + n), copy);
    }
    return { parentPath, removed: undefined, added: copy };
  }

  // Why a drop of `from` onto `to` is refused, or '' when it may go ahead.
  function moveRefusal(doc, from, to) {
    if (!from || !to || from === to || isRootPath(from)) return 'nothing';
    if (isWithin(from, to)) return 'into itself';
    if (!isContainer(getValueAtPath(doc.jsonData, to))) return 'no container';
    if (getValueAtPath(doc.jsonData, from) === undefined) return 'gone';
    return '';
  }

  // Moves the node at `from` into the container at `to`: appended to an array, or under its
  // own last segment in an object ("1", "2", … appended while the name is taken).
  function moveNode(doc, from, to) {
    if (moveRefusal(doc, from, to) !== '') return null;
    saveUndoState(doc, 'root');
    const copy = deepCopy(getValueAtPath(doc.jsonData, from));
    const target = getValueAtPath(doc.jsonData, to); // held by reference: deleting may shift its path
    deleteAtPath(doc, from);
    if (Array.isArray(target)) {
      target.push(copy);
    } else {
      const base = String(lastSegment(from));
      const key = JsonCore.own(target, base) ? freeKey(target, base, '1', (n) => String(n + 1)) : base;
      JsonCore.define(target, key, copy);
    }
    return { whole: true };
  }

  // ---------------------------------------------------------------------------------------
  // Context menu edits: each pushes its own undo entry first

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
    saveUndoState(doc, JsonCore.parentPath(path));
    return setValueAtPath(doc, path, FRESH_VALUES[type]());
  }

  // Appends null to the array at `path`, or adds the member "new_property" (then
  // "new_property_1", "new_property_2", … while taken) with null to the object there.
  function addChild(doc, path) {
    const node = getValueAtPath(doc.jsonData, path);
    if (!isContainer(node)) return null;
    saveUndoState(doc, path);
    if (Array.isArray(node)) node.push(null);
    else JsonCore.define(node, freeKey(node, 'new_property', '', (n) => '_' + n), null);
    return { parentPath: isRootPath(path) ? 'root' : path, removed: undefined, added: null };
  }

  // Deletes the node at `path` (never the root) as one undo step.
  function removeNode(doc, path) {
    if (isRootPath(path) || getValueAtPath(doc.jsonData, path) === undefined) return null;
    saveUndoState(doc, JsonCore.parentPath(path));
    return deleteAtPath(doc, path);
  }

  const EditCore = Object.freeze({
    MAX_UNDO, NOT_FOUND, INVALID_NUMBER,
    deepCopy, typeOf, isRootPath, isWithin, getValueAtPath, setValueAtPath, deleteAtPath,
    fieldText, valueFromField, pushUndo, snapshotEntry, pushDetached, saveUndoState, undo, redo,
    renameKey, duplicate, moveRefusal, moveNode,
    FRESH_VALUES, changeType, addChild, removeNode,
  });

  return EditCore;
})();

export default EditCore;
