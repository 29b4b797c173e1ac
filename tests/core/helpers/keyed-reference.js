// The join's check and build and the keyed comparison written the plain way, one walk after
// another: each side indexed on its own in three maps (texts, numbers by value, the rest by
// a tagged text), pairs looked up afterwards, containers compared member by member against
// a key list. The cores index both sides in one map and walk in slices; these answers are
// what they must give, value for value.

import JsonCore from '../../../ui/core/json-core.js';
import JoinCore from '../../../ui/core/join-core.js';

const hasOwn = Object.prototype.hasOwnProperty;
const { isContainer, isExactNumber, kindOf } = JsonCore;
const { copyValue } = JoinCore;

const isPlainObject = (value) => isContainer(value) && !Array.isArray(value);

// The number a key is filed under, or a tagged text for everything that is no text or double.
function otherSlot(key) {
  if (key === true) return 'true';
  if (key === false) return 'false';
  if (isExactNumber(key)) {
    const value = Number(key.rawJSON);
    const token = JoinCore.tokenOfKey(key).slice('number:'.length);
    return Number.isFinite(value) && JsonCore.formatNumber(value) === token ? value : 'n' + token;
  }
  return (Array.isArray(key) ? 'a' : 'o') + JSON.stringify(key);
}

function keyIndex() {
  const strings = new Map();
  const numbers = new Map();
  const others = new Map();
  const mapOf = (key) => {
    if (typeof key === 'string') return [strings, key];
    if (typeof key === 'number') return [numbers, key];
    const slot = otherSlot(key);
    return typeof slot === 'number' ? [numbers, slot] : [others, slot];
  };
  return {
    get: (key) => { const [map, slot] = mapOf(key); return map.get(slot); },
    set: (key, value) => { const [map, slot] = mapOf(key); map.set(slot, value); },
  };
}

function sameNumber(a, b) {
  if (kindOf(a) !== 'number' || kindOf(b) !== 'number') return false;
  const slotA = typeof a === 'number' ? a : otherSlot(a);
  const slotB = typeof b === 'number' ? b : otherSlot(b);
  return slotA === slotB;
}

export function equalValues(a, b) {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (isExactNumber(a) || isExactNumber(b)) return sameNumber(a, b);
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a)) return a.length === b.length && a.every((v, i) => equalValues(v, b[i]));
  const keysA = Object.keys(a);
  const keysB = Object.keys(b);
  return keysA.length === keysB.length && keysA.every((k, i) => k === keysB[i] && equalValues(a[k], b[k]));
}

// ---------------------------------------------------------------------------------------
// The join

function joinKeyOf(row, parts) {
  if (!isPlainObject(row)) return undefined;
  let node = row;
  for (const part of parts) {
    if (!isContainer(node) || !JsonCore.own(node, part)) return undefined;
    node = node[part];
  }
  const type = typeof node;
  if (type === 'string' || type === 'number' || type === 'boolean') return node;
  return isExactNumber(node) ? node : undefined;
}

function joinSide(rows, parts) {
  const index = keyIndex();
  const keys = [];
  const first = [];
  const counts = [];
  const repeated = [];
  let missing = 0;
  rows.forEach((row, i) => {
    const key = joinKeyOf(row, parts);
    if (key === undefined) {
      missing++;
      return;
    }
    const known = index.get(key);
    if (known === undefined) {
      index.set(key, keys.length);
      keys.push(key);
      first.push(i);
      counts.push(1);
    } else {
      if (counts[known] === 1) repeated.push(known);
      counts[known]++;
    }
  });
  return { index, keys, first, counts, repeated, missing };
}

const report = (side) => ({
  count: side.repeated.length,
  sample: side.repeated.slice(0, 10).map((o) => ({ key: copyValue(side.keys[o]), occurrences: side.counts[o] })),
});

export function analyzeJoin(leftRows, rightRows, keyField) {
  const parts = JoinCore.keyFieldParts(keyField);
  const left = joinSide(leftRows, parts);
  const right = joinSide(rightRows, parts);
  const conflicts = new Map();
  let matched = 0;
  left.keys.forEach((key, ordinal) => {
    const other = right.index.get(key);
    if (other === undefined) return;
    matched++;
    const l = leftRows[left.first[ordinal]];
    const r = rightRows[right.first[other]];
    for (const name of Object.keys(r)) {
      if (!hasOwn.call(l, name) || equalValues(l[name], r[name])) continue;
      const known = conflicts.get(name);
      if (known) known.count++;
      else conflicts.set(name, { field: name, count: 1, example: { key: copyValue(key), left: copyValue(l[name]), right: copyValue(r[name]) } });
    }
  });
  return {
    keyField: String(keyField), matched,
    leftOnly: left.keys.length - matched, rightOnly: right.keys.length - matched,
    leftRecords: leftRows.length, rightRecords: rightRows.length,
    missing: { left: left.missing, right: right.missing },
    duplicates: { left: report(left), right: report(right) },
    conflicts: [...conflicts.values()].sort((a, b) => b.count - a.count || a.field.localeCompare(b.field)),
  };
}

export function joinRecords(leftRows, rightRows, keyField, options = {}) {
  const parts = JoinCore.keyFieldParts(keyField);
  const mode = options.mode || 'inner';
  const resolutions = options.resolutions || {};
  const fallback = options.defaultResolution || 'left';
  const suffix = options.suffix === undefined ? '_2' : String(options.suffix);
  const left = joinSide(leftRows, parts);
  const right = joinSide(rightRows, parts);
  if (left.repeated.length > 0 || right.repeated.length > 0) throw new Error('Schlüsselfeld ist nicht eindeutig / Key field is not unique');
  const used = new Set();
  const out = [];
  leftRows.forEach((l) => {
    const key = joinKeyOf(l, parts);
    const other = key === undefined ? undefined : right.index.get(key);
    if (other === undefined) {
      if (mode !== 'inner') out.push(copyValue(l));
      return;
    }
    const j = right.first[other];
    used.add(j);
    const r = rightRows[j];
    const row = copyValue(l);
    for (const name of Object.keys(r)) {
      if (!hasOwn.call(l, name)) JsonCore.define(row, name, copyValue(r[name]));
      else if (!equalValues(l[name], r[name])) {
        const rule = hasOwn.call(resolutions, name) ? resolutions[name] : fallback;
        if (rule === 'right') JsonCore.define(row, name, copyValue(r[name]));
        else if (rule === 'both') {
          const target = name + suffix;
          if (hasOwn.call(l, target) || hasOwn.call(r, target)) throw new Error(`Zielfeld „${target}“ existiert bereits / Target field "${target}" already exists`);
          JsonCore.define(row, target, copyValue(r[name]));
        }
      }
    }
    out.push(row);
  });
  if (mode === 'full') rightRows.forEach((r, j) => { if (!used.has(j)) out.push(copyValue(r)); });
  return out;
}

// ---------------------------------------------------------------------------------------
// The keyed comparison

function compareKeyOf(row, parts) {
  let node = row;
  for (const part of parts) {
    if (!isContainer(node) || !JsonCore.own(node, part)) return undefined;
    node = node[part];
  }
  return node === null ? undefined : node;
}

function diff(a, b, stack, ignored, out) {
  const last = stack[stack.length - 1];
  if (stack.length > 0 && (ignored.has(last) || ignored.has(stack.join('.')))) return;
  if (a !== undefined && b !== undefined && isPlainObject(a) && isPlainObject(b)) {
    for (const k of Object.keys(a)) diff(a[k], hasOwn.call(b, k) ? b[k] : undefined, [...stack, k], ignored, out);
    for (const k of Object.keys(b)) if (!hasOwn.call(a, k)) diff(undefined, b[k], [...stack, k], ignored, out);
    return;
  }
  if (a !== undefined && b !== undefined && equalValues(a, b)) return;
  const change = { path: stack.join('.'), segments: stack.slice(), type: a === undefined ? 'added' : b === undefined ? 'removed' : 'changed' };
  if (a !== undefined) change.left = copyValue(a);
  if (b !== undefined) change.right = copyValue(b);
  out.push(change);
}

function compareSide(rows, parts, duplicates) {
  const index = keyIndex();
  const keys = [];
  const first = [];
  const missing = [];
  rows.forEach((row, i) => {
    const key = compareKeyOf(row, parts);
    if (key === undefined) missing.push(i);
    else if (index.get(key) !== undefined) duplicates.push(copyValue(key));
    else {
      index.set(key, keys.length);
      keys.push(key);
      first.push(i);
    }
  });
  return { index, keys, first, missing };
}

export function keyedCompare(leftRows, rightRows, keyField, ignoredFields = []) {
  const parts = JoinCore.keyFieldParts(keyField);
  const ignored = new Set(ignoredFields.map((name) => String(name).trim()).filter((name) => name !== ''));
  const duplicates = [];
  const rightDuplicates = [];
  const left = compareSide(leftRows, parts, duplicates);
  const right = compareSide(rightRows, parts, rightDuplicates);
  const missing = { left: left.missing, right: right.missing };
  if (duplicates.length > 0 || rightDuplicates.length > 0) return { records: [], duplicates: duplicates.concat(rightDuplicates), missing };
  const records = [];
  const matched = new Set();
  left.keys.forEach((key, ordinal) => {
    const leftIndex = left.first[ordinal];
    const other = right.index.get(key);
    if (other === undefined) {
      records.push({ key: copyValue(key), status: 'removed', leftIndex, rightIndex: null, changes: [] });
      return;
    }
    matched.add(other);
    const rightIndex = right.first[other];
    const changes = [];
    diff(leftRows[leftIndex], rightRows[rightIndex], [], ignored, changes);
    records.push({ key: copyValue(key), status: changes.length > 0 ? 'changed' : 'unchanged', leftIndex, rightIndex, changes });
  });
  right.keys.forEach((key, ordinal) => {
    if (!matched.has(ordinal)) records.push({ key: copyValue(key), status: 'added', leftIndex: null, rightIndex: right.first[ordinal], changes: [] });
  });
  return { records, duplicates: [], missing };
}
