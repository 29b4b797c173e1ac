// BulkEdit — one key operation applied to every object of a document at once: rename a key,
// delete it, replace its value where it equals a given value, or add it where it is missing.
// Pure: the document handed in is never changed. Everything that can fail is checked first;
// then the result is built as a new tree, so the document handed in is, untouched, the one
// undo entry's snapshot — no copy is needed for it.
//
//   bulkEdit(data, op, from, to, valueText) → { count, jsonData, undoEntry }
//     count      objects of `data` the operation applies to (objects inside a deleted or
//                replaced value count too: each object of the document is looked at once)
//     jsonData   the new document; `data` itself when count is 0
//     undoEntry  { path: 'root', snapshot: data } (null when count is 0): push it with
//                EditCore.pushUndo before installing jsonData
//   applyBulkEdit(doc, …) — the same on a document holder ({ jsonData, undoStack, redoStack }),
//     in place, as EditCore's operations: one undo step listing the change of each object,
//     answers { count, change } with an EditCore change or null.
//   countBulkEdit(data, op, from, to, valueText) → the count bulkEdit would answer, by the
//     same checks and the same look at every object, without building anything (the preview;
//     a rename not yet given its new name counts the objects holding the key).
// Failures throw with the message the dialog shows (German; both forms as the error's `text`,
// see TextPair); nothing is built then. Labels and texts for the dialog are { de, en } pairs.
// An ES module: the page and node import the same table.

import JsonCore from './json-core.js';
import EditCore from './edit-core.js';
import { pair, pairError } from './text-pair.js';

const BulkEdit = (function () {
  const { isContainer } = JsonCore;
  const hasOwn = Object.prototype.hasOwnProperty;

  const NO_KEY = pair('Bitte Key-Name eingeben', 'Please enter a key name');
  const NO_NEW_KEY = pair('Bitte neuen Key-Namen eingeben', 'Please enter the new key name');

  // The operations, their labels and the dialog's fields (null: the field is hidden).
  const OPS = Object.freeze([
    {
      op: 'renameKey', label: pair('Key umbenennen', 'Rename key'),
      from: pair('Alter Key-Name:', 'Old key name:'), to: pair('Neuer Key-Name:', 'New key name:'), value: null,
    },
    { op: 'deleteKey', label: pair('Key löschen', 'Delete key'), from: pair('Key zum Löschen:', 'Key to delete:'), to: null, value: null },
    {
      op: 'replaceValue', label: pair('Wert ersetzen', 'Replace value'),
      from: pair('Key-Name:', 'Key name:'), to: pair('Suchwert (JSON):', 'Value to find (JSON):'), value: pair('Neuer Wert (JSON):', 'New value (JSON):'),
    },
    { op: 'addKey', label: pair('Key hinzufügen', 'Add key'), from: pair('Neuer Key-Name:', 'New key name:'), to: null, value: pair('Wert (JSON):', 'Value (JSON):') },
  ].map(Object.freeze));

  const opInfo = (op) => OPS.find((info) => info.op === op);

  function collisionError(to, path) {
    return pairError(`Der Ziel-Key "${to}" existiert bereits in ${path}. Keine Änderungen vorgenommen.`,
      `The target key "${to}" already exists in ${path}. Nothing was changed.`);
  }

  // Compact JSON text of a member, for the equality test of replaceValue.
  const textOf = (value) => JSON.stringify(value);

  // The operation as data: what it needs, checked, before the document is looked at.
  function planOf(op, from, to, valueText) {
    if (opInfo(op) === undefined) throw pairError('Unbekannte Bulk-Operation: ' + op, 'Unknown bulk operation: ' + op);
    if (typeof from !== 'string' || from === '') throw pairError(NO_KEY.de, NO_KEY.en);
    if (op === 'renameKey' && (typeof to !== 'string' || to === '')) throw pairError(NO_NEW_KEY.de, NO_NEW_KEY.en);
    const plan = { op, from, to, replacement: undefined, expectedText: null };
    if (op === 'replaceValue' || op === 'addKey') {
      const text = typeof valueText === 'string' && valueText !== '' ? valueText : 'null';
      plan.replacement = JsonCore.parseValue(text);
    }
    if (op === 'replaceValue') plan.expectedText = textOf(JsonCore.parseValue(typeof to === 'string' ? to : ''));
    return plan;
  }

  // Whether the operation changes `object` (one of the document's objects, as it stands).
  function applies(plan, object) {
    const has = hasOwn.call(object, plan.from);
    switch (plan.op) {
      case 'addKey': return !has;
      case 'replaceValue': return has && matches(object[plan.from], plan.expectedText);
      default: return has;
    }
  }

  function matches(member, expectedText) {
    // A scalar's text is cheap; a container is written out only when the expected value is
    // one too (its text starts with a bracket).
    if (isContainer(member)) {
      const c = expectedText.charCodeAt(0);
      if (c !== 123 && c !== 91) return false;
    }
    return textOf(member) === expectedText;
  }

  // One look at every object of the document (explicit stack, document order): the count, and
  // the first object a rename would collide in. `list` (if given) receives every object the
  // operation applies to. A slice job's body (it yields now and then); survey runs it at once.
  const NODES_PER_YIELD = 8192;
  function* surveyJob(data, plan, list = null) {
    let count = 0;
    let seen = 0;
    const stack = [data];
    const rename = plan.op === 'renameKey';
    while (stack.length > 0) {
      if ((++seen & (NODES_PER_YIELD - 1)) === 0) yield;
      const node = stack.pop();
      if (!isContainer(node)) continue;
      if (Array.isArray(node)) {
        // A long array's elements go onto the stack between pauses too (a root of a million
        // records would take one long step).
        for (let i = node.length - 1; i >= 0; i--) {
          if (isContainer(node[i])) stack.push(node[i]);
          if ((i & (NODES_PER_YIELD - 1)) === 0 && i > 0) yield;
        }
        continue;
      }
      if (applies(plan, node)) {
        if (rename && hasOwn.call(node, plan.to)) return { count, collision: node };
        count++;
        if (list !== null) list.push(node);
      }
      const keys = Object.keys(node);
      for (let i = keys.length - 1; i >= 0; i--) {
        const member = node[keys[i]];
        if (isContainer(member)) stack.push(member);
      }
    }
    return { count, collision: null };
  }

  function survey(data, plan) {
    const job = surveyJob(data, plan);
    for (;;) {
      const step = job.next();
      if (step.done) return step.value;
    }
  }

  // Path of `target` inside `data`, for the collision message; only walked after a collision.
  function pathOf(data, target) {
    const nodes = [data];
    const paths = ['root'];
    while (nodes.length > 0) {
      const node = nodes.pop();
      const path = paths.pop();
      if (node === target) return path;
      const keys = Array.isArray(node) ? null : Object.keys(node);
      const n = keys === null ? node.length : keys.length;
      for (let i = n - 1; i >= 0; i--) {
        const key = keys === null ? i : keys[i];
        const child = node[key];
        if (isContainer(child)) {
          nodes.push(child);
          paths.push(JsonCore.appendPath(path, key));
        }
      }
    }
    return 'root';
  }

  const shell = (node) => (Array.isArray(node) ? [] : {});

  // "__proto__" must become an ordinary member; every other key is set by assignment, which
  // is what keeps same-shaped records sharing one layout.
  function put(object, key, value) {
    if (key === '__proto__') JsonCore.define(object, key, value);
    else object[key] = value;
  }

  // A new tree with the operation applied to every object of `data` (plan null: a plain copy).
  // Containers are copied, scalars and exact numbers (immutable) are shared. Each container's
  // copy is put in place empty and filled when it is taken from the stack, so member order
  // is that of the original. A value the operation puts in is a fresh copy and is not itself
  // worked on; a deleted or replaced value is not copied at all.
  function build(data, plan) {
    if (!isContainer(data)) return data;
    const root = shell(data);
    const sources = [data];
    const targets = [root];
    const take = (value) => {
      if (!isContainer(value)) return value;
      const copy = shell(value);
      sources.push(value);
      targets.push(copy);
      return copy;
    };
    const fresh = () => (isContainer(plan.replacement) ? build(plan.replacement, null) : plan.replacement);
    while (sources.length > 0) {
      const source = sources.pop();
      const target = targets.pop();
      if (Array.isArray(source)) {
        for (let i = 0; i < source.length; i++) target.push(take(source[i]));
        continue;
      }
      const change = plan !== null && applies(plan, source);
      const from = change ? plan.from : null;
      for (const key in source) {
        if (key === from) {
          if (plan.op === 'replaceValue') put(target, key, fresh());
          // renameKey: moved to the end below; deleteKey: left out
        } else {
          put(target, key, take(source[key]));
        }
      }
      if (change) {
        if (plan.op === 'renameKey') put(target, plan.to, take(source[from]));
        else if (plan.op === 'addKey') put(target, plan.from, fresh());
      }
    }
    return root;
  }

  // The checked plan and the number of objects it changes; throws what the operation would.
  function surveyed(data, op, from, to, valueText) {
    const plan = planOf(op, from, to, valueText);
    if (op === 'renameKey' && from === to) return { plan, count: 0 };
    const { count, collision } = survey(data, plan);
    if (collision !== null) throw collisionError(to, pathOf(data, collision));
    return { plan, count };
  }

  function countBulkEdit(data, op, from, to, valueText) {
    // Before a rename has its new name, the objects holding the key are the ones it changes.
    if (op === 'renameKey' && (typeof to !== 'string' || to === '')) return surveyed(data, 'deleteKey', from).count;
    return surveyed(data, op, from, to, valueText).count;
  }

  function bulkEdit(data, op, from, to, valueText) {
    const { plan, count } = surveyed(data, op, from, to, valueText);
    if (count === 0) return { count: 0, jsonData: data, undoEntry: null };
    return { count, jsonData: build(data, plan), undoEntry: { path: 'root', snapshot: data } };
  }

  // The same on a document holder ({ jsonData, undoStack, redoStack }), in place: one undo
  // step listing a change per object (a member added, removed, renamed — removed and added
  // at the end — or replaced), holding what it took out; no copy of the document. A slice
  // job's body (applyBulkEditJob: yields its share done; cancelled, nothing has changed);
  // applyBulkEdit runs it at once. Answers { count, change }.
  function* applyBulkEditJob(doc, op, from, to, valueText) {
    const plan = planOf(op, from, to, valueText);
    if (op === 'renameKey' && from === to) return { count: 0, change: null };
    const objects = [];
    const { count, collision } = yield* surveyJob(doc.jsonData, plan, objects);
    if (collision !== null) throw collisionError(to, pathOf(doc.jsonData, collision));
    if (count === 0) return { count: 0, change: null };
    yield 0.2;
    const fresh = () => (isContainer(plan.replacement) ? build(plan.replacement, null) : plan.replacement);
    const ops = [];
    // The operations name their objects by reference only, which is all the history needs;
    // the step as a whole changes the document.
    for (let i = 0; i < objects.length; i++) {
      const object = objects[i];
      if (plan.op === 'addKey') {
        ops.push({ t: 'add', path: null, parent: object, key: plan.from, value: fresh(), at: Infinity, last: true });
      } else if (plan.op === 'replaceValue') {
        ops.push({ t: 'replace', path: null, parent: object, key: plan.from, before: object[plan.from], after: fresh() });
      } else {
        const removal = EditCore.removeOperation(null, object, plan.from);
        ops.push(removal);
        if (plan.op === 'renameKey') ops.push({ t: 'add', path: null, parent: object, key: plan.to, value: removal.value, at: Infinity, last: true });
      }
      if ((i & (NODES_PER_YIELD - 1)) === NODES_PER_YIELD - 1) yield 0.2 + (0.3 * i) / objects.length;
    }
    const change = yield* EditCore.commitStepJob(doc, 'root', ops, (p) => 0.5 + p / 2);
    return { count, change };
  }

  function applyBulkEdit(doc, op, from, to, valueText) {
    const job = applyBulkEditJob(doc, op, from, to, valueText);
    for (;;) {
      const step = job.next();
      if (step.done) return step.value;
    }
  }

  function previewText(count, key) {
    return pair(`Gefunden: ${count} Vorkommen von "${key}" werden betroffen.`, `Found: ${count} occurrences of "${key}" will be affected.`);
  }

  function appliedText(count) {
    return pair(`${count} Änderungen angewendet`, `${count} changes applied`);
  }

  return Object.freeze({
    NO_KEY, NO_NEW_KEY, OPS, opInfo,
    bulkEdit, applyBulkEdit, applyBulkEditJob, countBulkEdit, copyTree: (value) => build(value, null),
    previewText, appliedText,
  });
})();

export const bulkEdit = BulkEdit.bulkEdit;
export default BulkEdit;
