// ExportCore — what an export writes: the CSV rows and text, the JSON and JSON Lines texts,
// the search-result records, the file names and dialog filters by format, and where an
// export text is cut into staged chunks.
// Pure: no DOM, no document state, inputs never changed.
// A classic <script> registers globalThis.ExportCore; require() gets the same table.
(function (global) {
  'use strict';

  const node = typeof module === 'object' && module !== null && module.exports;
  const JsonCore = node ? require('./json-core.js') : global.JsonCore;
  const SaveCore = node ? require('./save-core.js') : global.SaveCore;

  // Export chunks are smaller than a save's: an export shows no progress, and 1 MiB of text
  // keeps each host call short.
  const CHUNK_SIZE = 1048576;
  const INDENT = '  ';
  const CSV_HEADER = 'Path,Value,Type';

  const isRaw = typeof JSON.isRawJSON === 'function' ? JSON.isRawJSON : () => false;

  // ---------------------------------------------------------------------------------------
  // CSV

  // Calls `row(path, value, type)` for every scalar below `data` in document order: array
  // elements by index, object members in stored order; empty containers give nothing. The
  // CSV path has no root prefix, joins members with "." and writes every key bare.
  function eachScalar(data, row) {
    const stack = [{ value: data, path: '', keys: null, pos: -1 }];
    while (stack.length > 0) {
      const top = stack[stack.length - 1];
      if (top.pos < 0) {
        top.pos = 0;
        const v = top.value;
        if (Array.isArray(v)) continue;
        if (v !== null && typeof v === 'object' && !isRaw(v)) { top.keys = Object.keys(v); continue; }
        stack.pop();
        scalar(v, top.path, row);
        continue;
      }
      const v = top.value;
      const end = top.keys === null ? v.length : top.keys.length;
      if (top.pos >= end) { stack.pop(); continue; }
      const k = top.pos++;
      let child;
      let path;
      if (top.keys === null) {
        child = v[k];
        path = top.path + '[' + k + ']';
      } else {
        const key = top.keys[k];
        child = v[key];
        path = top.path === '' ? key : top.path + '.' + key;
      }
      // Scalars are the bulk of every document: handled here, without a frame.
      if (child === null || typeof child !== 'object' || isRaw(child)) scalar(child, path, row);
      else stack.push({ value: child, path, keys: null, pos: -1 });
    }
  }

  function scalar(v, path, row) {
    if (v === null) row(path, 'null', 'null');
    else if (typeof v === 'string') row(path, v, 'string');
    else if (typeof v === 'number') row(path, String(v), 'number');
    else if (typeof v === 'boolean') row(path, v ? 'true' : 'false', 'boolean');
    else if (isRaw(v)) row(path, v.rawJSON, 'number'); // an exact number: its token
  }

  // The CSV rows: { path, value, type }, value as the cell text (null as "null", numbers in
  // their JSON text, an exact number as its token).
  function flattenForCSV(data) {
    const rows = [];
    eachScalar(data, (path, value, type) => { rows.push({ path, value, type }); });
    return rows;
  }

  function quoted(text) {
    return '"' + (text.indexOf('"') < 0 ? text : text.replaceAll('"', '""')) + '"';
  }

  // The CSV text ("Path,Value,Type", then one line per row, every field quoted, lines
  // joined by LF, no final line end) and its row count.
  function csvExport(data) {
    const lines = [CSV_HEADER];
    eachScalar(data, (path, value, type) => {
      lines.push(quoted(path) + ',' + quoted(value) + ',"' + type + '"');
    });
    return { text: lines.join('\n'), rows: lines.length - 1 };
  }

  // ---------------------------------------------------------------------------------------
  // JSON, JSON Lines, search results

  // Two spaces whatever the document's own indent; exact numbers are written as their tokens.
  function jsonText(data) {
    return JSON.stringify(data, null, INDENT);
  }

  // One record per match (duplicates kept): zeile is the 1-based row of the path in the
  // tree (`rowIndexOf` answers -1 for a row not shown, which gives null), pfad the path,
  // wert the node. Sorted by row, a missing row counting as 0; equal rows keep match order.
  function searchResultRecords(matches, data, rowIndexOf) {
    const records = matches.map((pfad) => {
      const row = rowIndexOf(pfad);
      const wert = JsonCore.getAtPath(data, pfad);
      return { zeile: row >= 0 ? row + 1 : null, pfad, wert: wert === undefined ? null : wert };
    });
    return records.sort((a, b) => (a.zeile ?? 0) - (b.zeile ?? 0));
  }

  // ---------------------------------------------------------------------------------------
  // Names, dialog filters, media types, chunks

  // The last segment of a selected path as text; null for the root or a path that does not
  // read back.
  function nodeName(path) {
    let parts;
    try {
      parts = JsonCore.parsePath(path);
    } catch {
      return null;
    }
    return parts.length === 0 ? null : String(parts[parts.length - 1]);
  }

  // The suggested file name of an export of the whole document ('full') or of the node at
  // `path` ('selected'). A node name loses everything from its first "[" to its last "]",
  // so the member items[x] exports as items_export.csv.
  function exportFileName(format, mode, path) {
    if (mode !== 'selected') return format === 'csv' ? 'export.csv' : format === 'jsonl' ? 'export.jsonl' : 'export.json';
    if (format === 'json') return 'selected_export.json';
    const name = (nodeName(path) ?? '').replace(/\[[\s\S]*\]/, '');
    return name + (format === 'csv' ? '_export.csv' : '_export.jsonl');
  }

  // Texts of the three selected-node menu items, or null when nothing but the root is selected.
  function selectedItemTexts(path) {
    const name = typeof path === 'string' ? nodeName(path) : null;
    if (name === null) return null;
    const q = '"' + name + '"';
    return { csv: q + ' als CSV exportieren', json: q + ' als JSON exportieren', jsonl: q + ' als JSONL exportieren' };
  }

  function saveFilter(format) {
    if (format === 'csv') return { name: 'CSV', extensions: ['csv'] };
    if (format === 'jsonl') return { name: 'JSON Lines', extensions: ['jsonl'] };
    return { name: 'JSON', extensions: ['json'] };
  }

  function mediaType(format) {
    if (format === 'csv') return 'text/csv;charset=utf-8';
    if (format === 'jsonl') return 'application/x-ndjson';
    return 'application/json';
  }

  // [start, end) of every staged chunk: at most CHUNK_SIZE UTF-16 units, never between the
  // two halves of a surrogate pair.
  function chunkRanges(text) {
    return SaveCore.chunkRanges(text, CHUNK_SIZE);
  }

  const ExportCore = Object.freeze({
    CHUNK_SIZE, CSV_HEADER,
    flattenForCSV, csvExport, jsonText, jsonlText: JsonCore.jsonToJsonl, searchResultRecords,
    nodeName, exportFileName, selectedItemTexts, saveFilter, mediaType, chunkRanges,
  });

  if (node) module.exports = ExportCore;
  else global.ExportCore = ExportCore;
})(typeof globalThis !== 'undefined' ? globalThis : this);
