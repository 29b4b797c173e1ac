// ExportCore — what an export writes: the CSV rows and text, the JSON and JSON Lines texts,
// the search-result records, the file names and dialog filters by format, and where an
// export text is cut into staged chunks.
// Pure: no DOM, no document state, inputs never changed.
// An ES module: the page and node import the same table.

import JsonCore from './json-core.js';
import SaveCore from './save-core.js';

const ExportCore = (function () {
  // Export chunks are smaller than a save's: an export shows no progress, and 1 MiB of text
  // keeps each host call short.
  const CHUNK_SIZE = 1048576;
  const INDENT = '  ';
  const CSV_HEADER = 'Path,Value,Type';

  // ---------------------------------------------------------------------------------------
  // CSV

  // Calls `row(parent, child, value, type)` for every scalar below `data` in document order:
  // array elements by index, object members in stored order; empty containers give nothing.
  // The scalar's CSV path is parent + child: no root prefix, members joined with "." and
  // every key bare, elements as "[index]". It comes in two pieces so the CSV text can copy
  // keys as they are instead of building a string per row.
  function eachScalar(data, row) {
    if (!JsonCore.isContainer(data)) { scalar(data, '', '', row); return; }
    const stack = [frame(data, '')];
    while (stack.length > 0) {
      const top = stack[stack.length - 1];
      const v = top.value;
      if (top.pos >= top.end) { stack.pop(); continue; }
      const k = top.pos++;
      let child;
      let segment;
      if (top.keys === null) {
        child = v[k];
        segment = '[' + k + ']';
      } else {
        segment = top.keys[k];
        child = v[segment];
        if (top.path !== '') segment = '.' + segment;
      }
      // Scalars are the bulk of every document: handled here, without a frame.
      if (JsonCore.isContainer(child)) stack.push(frame(child, top.path + segment));
      else scalar(child, top.path, segment, row);
    }
  }

  function frame(value, path) {
    if (Array.isArray(value)) return { value, path, keys: null, pos: 0, end: value.length };
    const keys = Object.keys(value);
    return { value, path, keys, pos: 0, end: keys.length };
  }

  function scalar(v, parent, child, row) {
    if (v === null) row(parent, child, 'null', 'null');
    else if (typeof v === 'string') row(parent, child, v, 'string');
    else if (typeof v === 'number') row(parent, child, String(v), 'number');
    else if (typeof v === 'boolean') row(parent, child, v ? 'true' : 'false', 'boolean');
    else if (JsonCore.isExactNumber(v)) row(parent, child, v.rawJSON, 'number'); // an exact number: its token
  }

  // The CSV rows: { path, value, type }, value as the cell text (null as "null", numbers in
  // their JSON text, an exact number as its token).
  function flattenForCSV(data) {
    const rows = [];
    eachScalar(data, (parent, child, value, type) => { rows.push({ path: parent + child, value, type }); });
    return rows;
  }

  function escaped(text) {
    return text.indexOf('"') < 0 ? text : text.replaceAll('"', '""');
  }

  // Pieces are gathered in a list and joined into flat text every so often: joining copies
  // each key and value once, where concatenating per row would build and keep millions of
  // short strings.
  const PIECES_PER_PART = 65536;

  // The CSV text ("Path,Value,Type", then one line per row, every field in double quotes
  // with quotes doubled, lines joined by LF, no final line end) and its row count.
  function csvExport(data) {
    const parts = [CSV_HEADER];
    let pieces = [];
    let rows = 0;
    let lastParent = null;
    let lastParentText = '';
    eachScalar(data, (parent, child, value, type) => {
      if (parent !== lastParent) { lastParent = parent; lastParentText = escaped(parent); }
      pieces.push('\n"', lastParentText, escaped(child), '","', escaped(value), TYPE_TAIL[type]);
      rows++;
      if (pieces.length >= PIECES_PER_PART) { parts.push(pieces.join('')); pieces = []; }
    });
    parts.push(pieces.join(''));
    return { text: parts.join(''), rows };
  }

  const TYPE_TAIL = { null: '","null"', string: '","string"', number: '","number"', boolean: '","boolean"' };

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

  return ExportCore;
})();

export default ExportCore;
