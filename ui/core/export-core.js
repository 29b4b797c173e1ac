// ExportCore — what an export writes: the CSV rows and text, the JSON text in chunks from
// which the host writes the same CSV lines, the JSON and JSON Lines texts, the search-result
// records, the file names and dialog filters by format, and where an export text is cut into
// staged chunks.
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
  // every key bare, elements as "[index]".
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

  // The CSV text is written by one resumable walk: `run(budget)` writes about `budget` lines
  // and returns, so a slice job can pause between two calls. Lines go into one growing text
  // that is cut into chunks as soon as it holds more than a chunk, so no more than a chunk
  // and a line is ever held. Each container's frame keeps the start of its lines ('\n"',
  // its escaped CSV path and the separator of its children): a line is that start, the
  // child's key or index, and the quoted value and type, with no path built per scalar.
  function csvWriter(data, emit, size) {
    let text = CSV_HEADER; // written, not yet emitted: at most a chunk and a line
    let rows = 0;
    let done = false;
    const rootScalar = !JsonCore.isContainer(data);
    const stack = rootScalar ? [] : [textFrame(data, '')];
    const first = rootScalar ? null : stack[0];

    function cut(final) {
      let start = 0;
      while (text.length - start > size || (final && start < text.length)) {
        const end = SaveCore.chunkEnd(text, start, size);
        emit(text.slice(start, end));
        start = end;
      }
      text = start === 0 ? text : text.slice(start);
    }

    function line(start, key, v) {
      let value;
      let tail;
      if (typeof v === 'string') { value = escaped(v); tail = '","string"'; }
      else if (typeof v === 'number') { value = String(v); tail = '","number"'; }
      else if (v === null) { value = 'null'; tail = '","null"'; }
      else if (typeof v === 'boolean') { value = v ? 'true' : 'false'; tail = '","boolean"'; }
      else if (JsonCore.isExactNumber(v)) { value = v.rawJSON; tail = '","number"'; } // its token
      else return;
      text += start + key + '","' + value + tail;
      rows++;
    }

    // Writes up to about `budget` lines; answers whether the walk is over.
    function run(budget) {
      if (done) return true;
      if (rootScalar) {
        line('\n"', '', data); // the empty path
      } else {
        let lines = 0;
        while (stack.length > 0 && lines < budget) {
          const top = stack[stack.length - 1];
          if (top.pos >= top.end) { stack.pop(); continue; }
          const k = top.pos++;
          const keys = top.keys;
          const child = keys === null ? top.value[k] : top.value[keys[k]];
          if (JsonCore.isContainer(child)) {
            const name = keys === null ? '[' + k + ']' : (top.path === '' ? keys[k] : '.' + keys[k]);
            stack.push(textFrame(child, top.path + name));
          } else {
            line(top.start, keys === null ? k + ']' : escaped(keys[k]), child);
            lines++;
          }
          if (text.length > size) cut(false);
        }
        if (stack.length > 0) return false;
      }
      cut(true);
      done = true;
      return true;
    }

    return {
      run,
      get rows() { return rows; },
      progress: () => (first === null || first.end === 0 ? 1 : first.pos / first.end),
    };
  }

  // `path` is the container's CSV path; its children's lines start with '\n"', the path with
  // its quotes doubled, and "[" (elements) or "." (members below the top level). An array's
  // keys are its indices, written as "3]".
  function textFrame(value, path) {
    const open = '\n"' + escaped(path);
    if (Array.isArray(value)) return { value, path, start: open + '[', keys: null, pos: 0, end: value.length };
    const keys = Object.keys(value);
    return { value, path, start: path === '' ? open : open + '.', keys, pos: 0, end: keys.length };
  }

  // Lines written between two looks at the clock of a sliced export.
  const LINES_PER_RUN = 8192;

  // The CSV text ("Path,Value,Type", then one line per row, every field in double quotes
  // with quotes doubled, lines joined by LF, no final line end) and its row count.
  function csvExport(data) {
    const parts = [];
    const writer = csvWriter(data, (chunk) => parts.push(chunk), CHUNK_SIZE);
    writer.run(Infinity);
    return { text: parts.join(''), rows: writer.rows };
  }

  // The same CSV text cut as a staged write sends it, without ever holding it whole: a slice
  // job (generator) that calls `emit(chunk)` with every chunk of at most `size` units in
  // order, cut exactly where chunkRanges cuts csvExport's text (never inside a surrogate
  // pair), yields its progress (0 … 1), and answers the row count.
  function* csvChunks(data, emit, size = CHUNK_SIZE) {
    const writer = csvWriter(data, emit, size);
    while (!writer.run(LINES_PER_RUN)) yield writer.progress();
    return writer.rows;
  }

  // ---------------------------------------------------------------------------------------
  // The JSON text a host turns into the CSV lines

  // Bytes per chunk: few host calls (each costs about a millisecond of round trip whatever its
  // size) while one chunk's lines stay a short write for the host.
  const JSON_CHUNK_BYTES = 4 * 1048576;
  // JSON.stringify(data) (exact numbers as their tokens) as UTF-8, for a host that writes the
  // CSV lines itself: the save's piecewise writer, compact, each chunk ending between two
  // tokens (SaveCore.valueChunks).
  function jsonChunks(data, emit, size = JSON_CHUNK_BYTES) {
    return SaveCore.valueChunks(data, emit, size, '');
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
    JSON_CHUNK_BYTES,
    flattenForCSV, csvExport, csvChunks, jsonChunks, jsonText, jsonlText: JsonCore.jsonToJsonl, searchResultRecords,
    nodeName, exportFileName, selectedItemTexts, saveFilter, mediaType, chunkRanges,
  });

  return ExportCore;
})();

export default ExportCore;
