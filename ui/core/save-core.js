// SaveCore — what a save writes: the route (copy the source or serialise), the output format
// by the target's name, the text itself, and where the text is cut for the host.
// Pure: no DOM, no document state, inputs never changed.
// An ES module: the page and node import the same table.

import JsonCore from './json-core.js';

const SaveCore = (function () {
  // Each message over the bridge stays below its size limit.
  const CHUNK_SIZE = 10485760;
  const DEFAULT_NAME = 'data.json';
  const MB = 1048576;
  // copy_file's refusal when the source is no longer the file that was loaded.
  const SOURCE_CHANGED = 'Die Quelldatei wurde seit dem Laden verändert. / The source file has changed since it was loaded.';
  // save_file_finish's refusal when the document's own file was rewritten or replaced by another
  // program since it was loaded or saved; the staged save stays open.
  const TARGET_CHANGED = 'Die Datei wurde seit dem Laden von einem anderen Programm geändert. / The file was changed by another program since it was loaded.';

  function isJsonLinesPath(path) {
    return typeof path === 'string' && /\.(jsonl|ndjson)$/i.test(path);
  }

  // 'lines': one element per line; 'line': the root on one line; 'concatenated': each
  // element with the indent, one after another; 'json': the document with the indent.
  function outputFormat(target, data, wasConcatenated) {
    if (isJsonLinesPath(target)) return Array.isArray(data) ? 'lines' : 'line';
    return wasConcatenated && Array.isArray(data) ? 'concatenated' : 'json';
  }

  function serialize(data, format, indent) {
    switch (format) {
      case 'lines': return JsonCore.jsonToJsonl(data);
      case 'line': return JSON.stringify(data) + '\n';
      case 'concatenated': {
        const parts = new Array(data.length);
        for (let i = 0; i < data.length; i++) parts[i] = JSON.stringify(data[i], null, indent);
        return parts.join('\n') + '\n';
      }
      default: return JSON.stringify(data, null, indent);
    }
  }

  // The whole text a save to `target` writes for the document `doc`
  // ({ jsonData, wasConcatenated, originalIndent }).
  function documentText(doc, target) {
    const indent = typeof doc.originalIndent === 'string' ? doc.originalIndent : '  ';
    return serialize(doc.jsonData, outputFormat(target, doc.jsonData, doc.wasConcatenated), indent);
  }

  // An unchanged document whose format stays is copied byte for byte, provided the host gave
  // the loaded file's identity (`sourceFileId`), against which the copy is checked.
  function usesCopy(doc, target) {
    return !doc.isModified && typeof doc.currentFilePath === 'string' && doc.currentFilePath !== ''
      && typeof doc.sourceFileId === 'string' && doc.sourceFileId !== ''
      && isJsonLinesPath(target) === isJsonLinesPath(doc.currentFilePath);
  }

  // What the document's own file must still be when a save replaces it: the identity it had
  // at load or at the last save; null for any other target, or when the host gave none.
  function expectedTargetId(doc, target) {
    return typeof doc.sourceFileId === 'string' && doc.sourceFileId !== '' && target === doc.currentFilePath
      ? doc.sourceFileId : null;
  }

  // Files the target must not be: the document's own file under another name (a hard or
  // symbolic link would silently part from it); writing over its own path stays allowed.
  // The host answers both paths in resolved form, so the same file compares equal as text.
  function protectedSources(target, currentFilePath) {
    if (typeof currentFilePath !== 'string' || currentFilePath === '' || currentFilePath === target) return [];
    return [currentFilePath];
  }

  // End offset of the chunk that starts at `start`: at most `size` units, one less when the
  // cut would fall inside a surrogate pair.
  function chunkEnd(text, start, size = CHUNK_SIZE) {
    let end = Math.min(start + size, text.length);
    if (end < text.length && end - start > 1) {
      const before = text.charCodeAt(end - 1);
      const after = text.charCodeAt(end);
      if (before >= 0xd800 && before <= 0xdbff && after >= 0xdc00 && after <= 0xdfff) end--;
    }
    return end;
  }

  // [start, end) of every chunk, in text order.
  function chunkRanges(text, size = CHUNK_SIZE) {
    const ranges = [];
    for (let start = 0; start < text.length;) {
      const end = chunkEnd(text, start, size);
      ranges.push([start, end]);
      start = end;
    }
    return ranges;
  }

  function megabytes(n) {
    return Math.round(n / MB);
  }

  function percent(end, total) {
    return total > 0 ? Math.min(100, Math.round((end / total) * 100)) : 100;
  }

  const SaveCore = Object.freeze({
    CHUNK_SIZE, DEFAULT_NAME, SOURCE_CHANGED, TARGET_CHANGED,
    isJsonLinesPath, outputFormat, serialize, documentText, usesCopy, expectedTargetId, protectedSources,
    chunkEnd, chunkRanges, megabytes, percent,
  });

  return SaveCore;
})();

export default SaveCore;
