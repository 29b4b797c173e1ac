// BookmarksCore — the rules of the stored bookmark record: reading it from its stored text
// (anything malformed reads as empty, never as an error), taking over the single list of the
// old storage key, one list of paths per file without duplicates, and the short preview of a
// bookmarked node. No DOM and no storage: callers hand in the stored texts and write back
// the text answered here. Inputs are never changed; a record is a Map from file key to list.
// An ES module: the page and node import the same table.

import JsonCore from './json-core.js';

const BookmarksCore = (function () {
  const STORAGE_KEY = 'lumora-bookmarks-v2';
  const OLD_STORAGE_KEY = 'lumora-bookmarks';
  const NO_FILE_KEY = '__no_file__'; // every document without a file shares this list
  const MIGRATED_KEY = '__migrated__'; // the old single list, until a file takes it
  const PREVIEW_LENGTH = 30;

  // Path texts in first-seen order: anything that is not a non-empty text is left out.
  function cleanList(value) {
    if (!Array.isArray(value)) return [];
    const seen = new Set();
    const list = [];
    for (const path of value) {
      if (typeof path !== 'string' || path === '' || seen.has(path)) continue;
      seen.add(path);
      list.push(path);
    }
    return list;
  }

  function parseOrUndefined(text) {
    if (typeof text !== 'string') return undefined;
    try {
      return JSON.parse(text);
    } catch {
      return undefined;
    }
  }

  // The record from its stored text: missing, unreadable or not an object gives an empty
  // record; a member whose value is not a list reads as an empty list.
  function readRecord(text) {
    const data = parseOrUndefined(text);
    const record = new Map();
    if (data === null || typeof data !== 'object' || Array.isArray(data)) return record;
    for (const [key, list] of Object.entries(data)) record.set(key, cleanList(list));
    return record;
  }

  function serialize(record) {
    return JSON.stringify(Object.fromEntries(record));
  }

  // `list` followed by the paths of `more` it does not hold yet.
  function merge(list, more) {
    return cleanList([...list, ...more]);
  }

  // Takes the old key's text over into the record: a non-empty list joins "__migrated__";
  // anything else is ignored. Answers the record to keep and whether it must be written;
  // the caller removes the old key in every case.
  function takeOver(record, oldText) {
    const list = cleanList(parseOrUndefined(oldText));
    if (list.length === 0) return { record, write: false };
    const next = new Map(record);
    next.set(MIGRATED_KEY, merge(next.get(MIGRATED_KEY) || [], list));
    return { record: next, write: true };
  }

  // The list taken over belongs to no file; the first document with a file opened after the
  // take-over receives it (merged behind its own), so no bookmark is stranded. Answers the
  // new record, or null when there is nothing to hand over.
  function handOver(record, key) {
    const migrated = record.get(MIGRATED_KEY) || [];
    if (key === NO_FILE_KEY || key === MIGRATED_KEY || migrated.length === 0) return null;
    const next = new Map(record);
    next.set(key, merge(next.get(key) || [], migrated));
    next.set(MIGRATED_KEY, []);
    return next;
  }

  // The file key of a document: its canonical file path, or the shared key without one.
  function fileKey(filePath) {
    return typeof filePath === 'string' && filePath !== '' ? filePath : NO_FILE_KEY;
  }

  function listFor(record, key) {
    return [...(record.get(key) || [])];
  }

  // The record with `list` stored for `key` (an entry, once there, is never removed).
  function withList(record, key, list) {
    const next = new Map(record);
    next.set(key, cleanList(list));
    return next;
  }

  // The list with `path` appended, or null when it is empty or already there.
  function addPath(list, path) {
    if (typeof path !== 'string' || path === '' || list.includes(path)) return null;
    return [...list, path];
  }

  function removePath(list, path) {
    return list.filter((p) => p !== path);
  }

  // ---------------------------------------------------------------------------------------
  // The node a bookmark names

  // The node at `path`, or undefined when the path does not resolve or is no path at all.
  function resolve(root, path) {
    if (root === undefined) return undefined;
    try {
      return JsonCore.getAtPath(root, path);
    } catch {
      return undefined;
    }
  }

  // A cut that does not split a surrogate pair.
  function cut(text, length) {
    if (text.length <= length) return text;
    const code = text.charCodeAt(length - 1);
    return text.slice(0, code >= 0xd800 && code <= 0xdbff ? length - 1 : length);
  }

  // "[n]" for an array, "{n}" for an object, otherwise the value's text cut to 30
  // characters; empty for a node that is not there.
  function preview(value) {
    switch (JsonCore.kindOf(value)) {
      case 'undefined': return '';
      case 'array': return '[' + value.length + ']';
      case 'object': return '{' + Object.keys(value).length + '}';
      case 'number': return cut(JsonCore.numberText(value), PREVIEW_LENGTH);
      default: return cut(String(value), PREVIEW_LENGTH);
    }
  }

  return Object.freeze({
    STORAGE_KEY, OLD_STORAGE_KEY, NO_FILE_KEY, MIGRATED_KEY, PREVIEW_LENGTH,
    cleanList, readRecord, serialize, takeOver, handOver, fileKey, listFor, withList, addPath, removePath,
    resolve, preview,
  });
})();

export default BookmarksCore;
