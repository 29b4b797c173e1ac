// JournalCore — the crash journal's records: what an edit operation (EditCore) did to the
// document, as one line of JSON, and those lines played back onto the document they were
// made on. No DOM.
//
// A record names the container by its path text as the operation ran and the child by its
// key (an array index is a number, a member name a string):
//   {"t":"set","p":PATH,"k":KEY,"v":VALUE}                  the child replaced by VALUE
//   {"t":"add","p":PATH,"k":KEY,"v":VALUE,"at":N,"last":B}  the child added (a member at
//                                                           position N, or last)
//   {"t":"del","p":PATH,"k":KEY}                            the child removed
//   {"t":"root","v":VALUE}                                  the whole document replaced
// An undo is written as what it did, like any change: the records are the document's
// changes in the order they happened, whatever the history did. Values are written by the
// engine's serialiser, which keeps exact numbers (raw JSON) as their text, and read back by
// the JSON core, which keeps them exact again.
// An ES module: the page and node import the same table.

import JsonCore from './json-core.js';
import EditCore from './edit-core.js';

const JournalCore = (function () {
  const BAD_RECORD = 'Ungültiger Journaleintrag';

  const text = (value) => JSON.stringify(value);

  // The line of `op` run forward (as made) or backward (its inverse); null for an operation
  // that names its container by reference only (a bulk edit's): the caller writes the whole
  // document instead.
  function recordOf(op, forward) {
    if (op.t === 'root') return rootRecord(forward ? op.after : op.before);
    if (typeof op.path !== 'string') return null;
    const head = `"p":${text(op.path)},"k":${text(op.key)}`;
    if (op.t === 'replace') return `{"t":"set",${head},"v":${text(forward ? op.after : op.before)}}`;
    const adds = (op.t === 'add') === forward;
    if (!adds) return `{"t":"del",${head}}`;
    const at = Number.isFinite(op.at) ? op.at : -1;
    return `{"t":"add",${head},"v":${text(op.value)},"at":${at},"last":${op.last === true}}`;
  }

  function rootRecord(value) {
    return `{"t":"root","v":${text(value)}}`;
  }

  // The records of a journal's text, in order. A line that is no record ends them: the host
  // hands over only intact appends, so that is a fault of the journal, said as such.
  function parseRecords(journal) {
    const records = [];
    for (const line of String(journal).split('\n')) {
      if (line === '') continue;
      const record = JsonCore.parseValue(line);
      if (!record || typeof record !== 'object' || typeof record.t !== 'string') throw new Error(BAD_RECORD);
      records.push(record);
    }
    return records;
  }

  // The EditCore operation a record stands for, on the document as it is now.
  function operationOf(doc, record) {
    if (record.t === 'root') return { t: 'root', before: doc.jsonData, after: record.v };
    const parent = JsonCore.getAtPath(doc.jsonData, record.p);
    if (!JsonCore.isContainer(parent)) throw new Error(BAD_RECORD);
    const isArray = Array.isArray(parent);
    const key = record.k;
    if (isArray ? !Number.isInteger(key) || key < 0 : typeof key !== 'string') throw new Error(BAD_RECORD);
    const present = isArray ? key < parent.length : JsonCore.own(parent, key);
    switch (record.t) {
      case 'set':
        if (!present) throw new Error(BAD_RECORD);
        return { t: 'replace', path: record.p, parent, key, before: parent[key], after: record.v };
      case 'add':
        if (isArray ? key > parent.length : present) throw new Error(BAD_RECORD);
        return { t: 'add', path: record.p, parent, key, value: record.v,
          at: record.at >= 0 ? record.at : Infinity, last: record.last === true };
      case 'del':
        if (!present) throw new Error(BAD_RECORD);
        return EditCore.removeOperation(record.p, parent, key);
      default:
        throw new Error(BAD_RECORD);
    }
  }

  // Plays `records` onto `doc` (the document they were made on) as one undo step, so undo
  // goes back to the file as it is on disk. A record that does not fit leaves the document
  // as it was and fails. Answers the change (the whole document, measured again).
  function replay(doc, records) {
    const ops = [];
    try {
      for (const record of records) {
        const op = operationOf(doc, record);
        EditCore.runOperation(doc, op, true);
        ops.push(op);
      }
    } catch (e) {
      for (let i = ops.length - 1; i >= 0; i--) EditCore.runOperation(doc, ops[i], false);
      throw e;
    }
    if (ops.length === 0) return null;
    EditCore.pushUndo(doc, { path: 'root', ops });
    return { whole: true };
  }

  return Object.freeze({ BAD_RECORD, recordOf, rootRecord, parseRecords, replay });
})();

export default JournalCore;
