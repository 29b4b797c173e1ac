// SaveCore — what a save writes: the route (copy the source or serialise), the output format
// by the target's name, the text itself, written in pieces straight into the chunks the host
// receives, and where a text is cut for the host.
// Pure: no DOM, no document state, inputs never changed.
// An ES module: the page and node import the same table.

import JsonCore from './json-core.js';
import RowModel from './row-model.js';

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

  // The indent a save writes with: the detected one, two spaces when absent. JSON.stringify
  // uses at most ten characters of it, and so does every piece written here.
  function documentIndent(doc) {
    return (typeof doc.originalIndent === 'string' ? doc.originalIndent : '  ').slice(0, 10);
  }

  // ---------------------------------------------------------------------------------------
  // The text in pieces
  //
  // A document of a gigabyte is never one string: outside Latin-1 that would be a billion
  // 16-bit units, more than the engine allocates. It is written piece by piece into UTF-8
  // chunks, and its bytes are exactly those of JSON.stringify(value, null, indent) — member
  // order, escaping, exact numbers (their tokens), "-0" as 0: a subtree of at most
  // PIECE_NODES nodes, or a run of small array elements, in one go, and larger containers
  // opened on an explicit stack and written child by child. So no piece outlasts a slice,
  // and no call nests deeper than PIECE_NODES, however deep the document.
  // A save's chunks (documentChunks) are written byte by byte, strings encoded straight
  // into the chunk (putJson), so a save makes next to no garbage: in a heap of a gigabyte
  // the collector runs late, and JSON.stringify's texts of the pieces had doubled the
  // page's memory by then. Chunks that end between whole texts (valueChunks) are fed
  // JSON.stringify's text of each piece.

  const PIECE_NODES = 4096;

  // The nodes of `value` when they are at most `limit`, else -1: the measured size when the
  // row model has one (a symbol-keyed property, never serialised), else counted, stopping
  // past the limit. Only decides how the text is cut, never what it says.
  function smallSize(value, limit) {
    if (!JsonCore.isContainer(value)) return 1;
    const measured = RowModel.metadataSize(value);
    if (measured !== undefined) return measured <= limit ? measured : -1;
    let count = 0;
    const stack = [value];
    while (stack.length > 0) {
      const v = stack.pop();
      count++;
      if (count > limit) return -1;
      if (!JsonCore.isContainer(v)) continue;
      if (Array.isArray(v)) {
        if (count + v.length > limit) return -1;
        for (let i = 0; i < v.length; i++) stack.push(v[i]);
      } else {
        for (const k in v) if (Object.prototype.hasOwnProperty.call(v, k)) stack.push(v[k]);
        if (count + stack.length > limit) return -1;
      }
    }
    return count;
  }

  // Chunks of UTF-8 of at most `size` bytes (at least 4), handed to `emit` in order. A text
  // is encoded whole or across chunk ends between two code points, never inside one (the
  // encoder stops between code points, and JSON.stringify writes no lone surrogate), so
  // each chunk decodes on its own. `whole`: every chunk ends between two texts put (a
  // reader that takes chunk by chunk sees whole tokens); a chunk then grows past `size`
  // for a larger text. When `emit` answers a promise (its consumer has enough queued),
  // `waiting()` hands it over once, for the job to yield.
  // `reuse`: a chunk's buffer is written again once `emit`'s promise has settled (or, when
  // it answers none, once it has returned), so a save of a gigabyte holds two or three
  // chunks instead of leaving a hundred for the collector.
  function byteSink(emit, size, whole = false, reuse = false) {
    if (!(size >= 4)) throw new Error('Chunkgröße zu klein');
    const encoder = new TextEncoder();
    const free = [];
    let buffer = new Uint8Array(size);
    let used = 0;
    let waitFor = null;

    function flush() {
      if (used === 0) return;
      const full = buffer;
      const answer = emit(full.subarray(0, used));
      const promised = answer && typeof answer.then === 'function';
      if (promised) waitFor = answer;
      if (reuse) {
        const release = () => { if (full.length === size) free.push(full); };
        if (promised) answer.then(release, release);
        else release();
      }
      buffer = free.length > 0 ? free.pop() : new Uint8Array(size);
      used = 0;
    }

    function put(text) {
      if (whole) {
        // Never cut inside a text: it goes whole into this chunk or the next, a larger one
        // when it needs more (a UTF-16 unit is at most 3 bytes).
        if (buffer.length - used < text.length * 3) {
          flush();
          if (buffer.length < text.length * 3) buffer = new Uint8Array(text.length * 3);
        }
        used += encoder.encodeInto(text, used === 0 ? buffer : buffer.subarray(used)).written;
        return;
      }
      let { read, written } = encoder.encodeInto(text, used === 0 ? buffer : buffer.subarray(used));
      used += written;
      while (read < text.length) {
        flush();
        text = text.slice(read);
        ({ read, written } = encoder.encodeInto(text, buffer));
        used += written;
      }
    }

    function putByte(byte) {
      if (used === buffer.length) flush();
      buffer[used++] = byte;
    }

    // A run of children as JSON.stringify wrote them inside their own brackets, after `head`
    // characters that are no part of it: the run's first character (its bracket) becomes
    // `separator` ("[", "{" or ","), and its last `tail` characters (line ends, indents and
    // closing brackets, all ASCII) are dropped, as the container's frame closes it.
    function putRun(text, separator, head, tail) {
      if (buffer.length - used >= text.length * 3) {
        const { written } = encoder.encodeInto(text, used === 0 ? buffer : buffer.subarray(used));
        buffer[used + head] = separator;
        if (head > 0) buffer.copyWithin(used, used + head, used + written - tail);
        used += written - head - tail;
      } else {
        putByte(separator);
        put(text.slice(head + 1, text.length - tail));
      }
    }

    function waiting() {
      const w = waitFor;
      waitFor = null;
      return w;
    }

    // Text that needs no JSON escaping (brackets, line ends and indents, number and raw
    // tokens), unit by unit: an encodeInto of a short text costs more than its bytes.
    function putPlain(text) {
      for (let i = 0; i < text.length; i++) {
        const c = text.charCodeAt(i);
        if (c >= 0x80) {
          put(text.slice(i));
          return;
        }
        if (used === buffer.length) flush();
        buffer[used++] = c;
      }
    }

    // A string as JSON.stringify quotes it, encoded as UTF-8 right into the chunk: no text
    // of it is made. Escapes: the quote, the backslash, the short forms \b \t \n \f \r,
    // other controls and lone surrogates as \u with lower-case hex digits.
    function putQuoted(text) {
      let b = buffer;
      let u = used;
      const n = text.length;
      if (u === b.length) { used = u; flush(); b = buffer; u = 0; }
      b[u++] = 34;
      for (let i = 0; i < n; i++) {
        let c = text.charCodeAt(i);
        if (c < 0x80) {
          if (c >= 0x20 && c !== 34 && c !== 92) {
            if (u === b.length) { used = u; flush(); b = buffer; u = 0; }
            b[u++] = c;
            continue;
          }
          used = u;
          putPlain(escapeOf(c));
          b = buffer;
          u = used;
          continue;
        }
        if (c >= 0xd800 && c <= 0xdfff) {
          const d = c <= 0xdbff && i + 1 < n ? text.charCodeAt(i + 1) : 0;
          if (d >= 0xdc00 && d <= 0xdfff) {
            c = 0x10000 + ((c - 0xd800) << 10) + (d - 0xdc00);
            i++;
            if (b.length - u < 4) { used = u; flush(); b = buffer; u = 0; }
            b[u++] = 0xf0 | (c >> 18);
            b[u++] = 0x80 | ((c >> 12) & 0x3f);
            b[u++] = 0x80 | ((c >> 6) & 0x3f);
            b[u++] = 0x80 | (c & 0x3f);
            continue;
          }
          used = u;
          putPlain('\\u' + c.toString(16));
          b = buffer;
          u = used;
          continue;
        }
        if (b.length - u < 3) { used = u; flush(); b = buffer; u = 0; }
        if (c < 0x800) {
          b[u++] = 0xc0 | (c >> 6);
        } else {
          b[u++] = 0xe0 | (c >> 12);
          b[u++] = 0x80 | ((c >> 6) & 0x3f);
        }
        b[u++] = 0x80 | (c & 0x3f);
      }
      if (u === b.length) { used = u; flush(); b = buffer; u = 0; }
      b[u++] = 34;
      used = u;
    }

    // A number as JSON.stringify writes it; an integer digit by digit, so the common case
    // makes no text ("-0" is 0).
    function putNumber(x) {
      if (!Number.isSafeInteger(x)) {
        putPlain(Number.isFinite(x) ? String(x) : 'null');
        return;
      }
      if (x < 0) {
        putByte(45);
        x = -x;
      }
      let digits = 1;
      for (let p = 10; p <= x; p *= 10) digits++;
      if (buffer.length - used < digits) flush();
      if (buffer.length < digits) {
        putPlain(String(x));
        return;
      }
      for (let k = used + digits - 1; k >= used; k--) {
        buffer[k] = 48 + (x % 10);
        x = Math.floor(x / 10);
      }
      used += digits;
    }

    // JSON.stringify(value, null, gap) of a small subtree as it stands `depth` levels deep
    // (its inner lines indented from there), written byte by byte: a save of a gigabyte
    // then makes no gigabyte of text for the collector, which in a large heap comes late.
    // Answers false for a value JSON leaves out (undefined, a function, a symbol), which
    // writes nothing. Anything but plain JSON data (a value with toJSON) is written by
    // JSON.stringify itself.
    function putJson(value, depth, gap, lineAt, levels = NESTING) {
      switch (typeof value) {
        case 'string': putQuoted(value); return true;
        case 'number': putNumber(value); return true;
        case 'boolean': putPlain(value ? 'true' : 'false'); return true;
        case 'object': break;
        case 'bigint': JSON.stringify(value); return false; // throws as a whole save would
        default: return false;
      }
      if (value === null) {
        putPlain('null');
        return true;
      }
      if (isRawJSON(value)) {
        putPlain(value.rawJSON);
        return true;
      }
      if (typeof value.toJSON === 'function' || levels === 0) {
        // A chain nested deeper than a call stack safely holds (at most PIECE_NODES
        // levels, which JSON.stringify writes), or a value that asks to be written its way.
        const text = JSON.stringify(value, null, gap);
        if (text === undefined) return false;
        put(gap === '' ? text : text.replaceAll('\n', lineAt(depth)));
        return true;
      }
      const indented = gap !== '';
      if (Array.isArray(value)) {
        const n = value.length;
        if (n === 0) {
          putPlain('[]');
          return true;
        }
        putByte(91);
        for (let i = 0; i < n; i++) {
          if (i > 0) putByte(44);
          if (indented) putPlain(lineAt(depth + 1));
          if (!putJson(value[i], depth + 1, gap, lineAt, levels - 1)) putPlain('null');
        }
        if (indented) putPlain(lineAt(depth));
        putByte(93);
        return true;
      }
      let first = true;
      for (const key in value) {
        if (!Object.prototype.hasOwnProperty.call(value, key)) continue;
        const child = value[key];
        if (leftOut(child)) continue;
        putByte(first ? 123 : 44);
        first = false;
        if (indented) putPlain(lineAt(depth + 1));
        putQuoted(key);
        if (indented) {
          putByte(58);
          putByte(32);
        } else putByte(58);
        putJson(child, depth + 1, gap, lineAt, levels - 1);
      }
      if (first) putPlain('{}');
      else {
        if (indented) putPlain(lineAt(depth));
        putByte(125);
      }
      return true;
    }

    // `direct`: small subtrees go through putJson; a sink that keeps texts whole is fed
    // JSON.stringify's texts, as its chunks end between them.
    return { put, putByte, putRun, putPlain, putQuoted, putJson, flush, waiting, direct: !whole };
  }

  const isRawJSON = typeof JSON.isRawJSON === 'function' ? JSON.isRawJSON : () => false;
  // Levels putJson goes down by calls of its own; below, JSON.stringify writes the rest.
  const NESTING = 32;

  // A member JSON.stringify leaves out of its object.
  function leftOut(value) {
    const t = typeof value;
    if (t === 'undefined' || t === 'function' || t === 'symbol') return true;
    return t === 'object' && value !== null && !isRawJSON(value) && typeof value.toJSON === 'function'
      && JSON.stringify(value) === undefined;
  }

  // The escape JSON.stringify writes for an ASCII unit it does not keep as it is.
  const SHORT_ESCAPES = { 8: '\\b', 9: '\\t', 10: '\\n', 12: '\\f', 13: '\\r', 34: '\\"', 92: '\\\\' };
  function escapeOf(c) {
    return SHORT_ESCAPES[c] || '\\u' + c.toString(16).padStart(4, '0');
  }

  // '\n' and `depth` indents. A save asks for one per member, so the first levels' texts
  // are made once each; deeper ones are cut from one line kept and grown for the deepest
  // level yet (a text per level would grow with the square of the depth).
  const KEPT_LINES = 64;
  function lineStarts(gap) {
    const kept = ['\n'];
    for (let d = 1; d < KEPT_LINES; d++) kept.push(kept[d - 1] + gap);
    let line = kept[KEPT_LINES - 1];
    return (depth) => {
      if (depth < KEPT_LINES) return kept[depth];
      const n = 1 + depth * gap.length;
      while (line.length < n) line += line.slice(1);
      return n === line.length ? line : line.slice(0, n);
    };
  }

  // An opened container: its opening bracket is written with its first child.
  function openFrame(value, depth) {
    if (Array.isArray(value)) return { value, keys: null, pos: 0, end: value.length, written: false, depth };
    const keys = Object.keys(value);
    return { value, keys, pos: 0, end: keys.length, written: false, depth };
  }

  // Up to this depth a piece is written inside as many one-element arrays as it has levels
  // above it, so JSON.stringify writes its indents itself; deeper, each of its lines is
  // moved in afterwards (strings hold no raw line feed).
  const WRAP_DEPTH = 64;

  // JSON.stringify's text of `value` (a run of array elements or a one-member object)
  // written as at `depth` inside the document: { text, head, tail }, the value's own text
  // lying between `head` characters of wrapping and `tail` ones.
  function piece(value, gap, lineAt, depth) {
    if (gap === '' || depth === 0) return { text: JSON.stringify(value, null, gap), head: 0, tail: 0 };
    if (depth > WRAP_DEPTH) return { text: JSON.stringify(value, null, gap).replaceAll('\n', lineAt(depth)), head: 0, tail: 0 };
    let wrapped = value;
    for (let i = 0; i < depth; i++) wrapped = [wrapped];
    // Level l of the wrapping opens with "[", a line end and l + 1 indents, and closes with a
    // line end, l indents and "]".
    const g = gap.length;
    return {
      text: JSON.stringify(wrapped, null, gap),
      head: 2 * depth + (g * depth * (depth + 1)) / 2,
      tail: 2 * depth + (g * depth * (depth - 1)) / 2,
    };
  }

  // Share of the walk done: the top container's position, refined by its open child's.
  function walkShare(stack) {
    const top = stack[0];
    if (top === undefined || top.end === 0) return 1;
    const child = stack[1];
    if (child === undefined) return top.pos / top.end;
    return (top.pos - 1 + (child.end === 0 ? 1 : child.pos / child.end)) / top.end;
  }

  // Writes JSON.stringify(value, null, gap) into `sink`; a slice job's body: yields its
  // share done (0 … 1, through `share`) after every piece, and the sink's waiting promise
  // when there is one.
  function* writeValue(value, sink, gap, share = (p) => p) {
    const lineAt = lineStarts(gap);
    const direct = sink.direct;
    if (smallSize(value, PIECE_NODES) >= 0) {
      if (direct) sink.putJson(value, 0, gap, lineAt);
      else sink.put(JSON.stringify(value, null, gap));
      return;
    }
    const indented = gap !== '';
    const stack = [openFrame(value, 0)];
    while (stack.length > 0) {
      const top = stack[stack.length - 1];
      const v = top.value;
      const array = top.keys === null;
      if (top.pos >= top.end) {
        // A container whose children all were left out (or none) was never opened.
        if (top.written) sink.put(indented ? lineAt(top.depth) + (array ? ']' : '}') : (array ? ']' : '}'));
        else sink.put(array ? '[]' : '{}');
        stack.pop();
        continue;
      }
      const separator = top.written ? 44 : array ? 91 : 123; // "," "[" "{"
      // What JSON.stringify writes after a run's children: line end and indent, bracket.
      const tail = indented ? 2 + top.depth * gap.length : 1;
      if (array) {
        let end = top.pos;
        let nodes = 0;
        while (end < top.end && nodes < PIECE_NODES) {
          const n = smallSize(v[end], PIECE_NODES - nodes);
          if (n < 0) break;
          nodes += n;
          end++;
        }
        if (end > top.pos && direct) {
          for (let i = top.pos; i < end; i++) {
            sink.putByte(i === top.pos ? separator : 44);
            if (indented) sink.putPlain(lineAt(top.depth + 1));
            if (!sink.putJson(v[i], top.depth + 1, gap, lineAt)) sink.putPlain('null');
          }
          top.pos = end;
          top.written = true;
        } else if (end > top.pos) {
          const run = top.pos === 0 && end === top.end ? v : v.slice(top.pos, end);
          const p = piece(run, gap, lineAt, top.depth);
          sink.putRun(p.text, separator, p.head, p.tail + tail);
          top.pos = end;
          top.written = true;
        } else {
          sink.putByte(separator);
          if (indented) sink.put(lineAt(top.depth + 1));
          top.written = true;
          stack.push(openFrame(v[top.pos++], top.depth + 1));
        }
      } else {
        const key = top.keys[top.pos++];
        const child = v[key];
        if (direct && smallSize(child, PIECE_NODES) >= 0) {
          if (!leftOut(child)) {
            sink.putByte(separator);
            if (indented) sink.putPlain(lineAt(top.depth + 1));
            sink.putQuoted(key);
            sink.putPlain(indented ? ': ' : ':');
            sink.putJson(child, top.depth + 1, gap, lineAt);
            top.written = true;
          }
        } else if (smallSize(child, PIECE_NODES) >= 0) {
          // A computed key is an own member, "__proto__" too.
          const p = piece({ [key]: child }, gap, lineAt, top.depth);
          if (p.text.length - p.head - p.tail > 2) { // "{}": a member JSON leaves out
            sink.putRun(p.text, separator, p.head, p.tail + tail);
            top.written = true;
          }
        } else {
          sink.putByte(separator);
          if (direct) {
            if (indented) sink.putPlain(lineAt(top.depth + 1));
            sink.putQuoted(key);
            sink.putPlain(indented ? ': ' : ':');
          } else sink.put((indented ? lineAt(top.depth + 1) : '') + JSON.stringify(key) + (indented ? ': ' : ':'));
          top.written = true;
          stack.push(openFrame(child, top.depth + 1));
        }
      }
      const wait = sink.waiting();
      if (wait !== null) yield wait;
      yield share(walkShare(stack));
    }
  }

  // JSON.stringify(value, null, gap) as UTF-8 chunks of about `size` bytes: a slice job
  // (generator) that calls `emit(bytes)` with every chunk in order, each ending between two
  // tokens, and yields its progress (0 … 1). When `emit` answers a promise, the job yields
  // it and goes on once it settles, so chunks never pile up ahead of a slow consumer. A
  // chunk's bytes stay the consumer's: the next one gets a new buffer.
  function* valueChunks(value, emit, size, gap = '') {
    const sink = byteSink(emit, size, true);
    yield* writeValue(value, sink, gap);
    sink.flush();
    const wait = sink.waiting();
    if (wait !== null) yield wait;
  }

  // The bytes a save of `doc` ({ jsonData, wasConcatenated, originalIndent }) to `target`
  // writes, as valueChunks hands them over (by the table of output formats, with the
  // document's indent), except that a chunk's bytes are the consumer's only until the promise
  // `emit` answers settles, or until `emit` returns when it answers none: then its buffer
  // takes a later chunk.
  function* documentChunks(doc, target, emit, size = CHUNK_SIZE) {
    const data = doc.jsonData;
    const format = outputFormat(target, data, doc.wasConcatenated);
    const gap = format === 'lines' || format === 'line' ? '' : documentIndent(doc);
    const sink = byteSink(emit, size, false, true);
    if (format === 'json' || format === 'line') {
      yield* writeValue(data, sink, gap);
      if (format === 'line') sink.put('\n');
    } else if (data.length === 0) {
      sink.put('\n');
    } else {
      // One value per element, each followed by a line feed.
      const n = data.length;
      const lineAt = lineStarts(gap);
      for (let i = 0; i < n; i++) {
        const item = data[i];
        if (smallSize(item, PIECE_NODES) >= 0) {
          sink.putJson(item, 0, gap, lineAt);
          sink.putByte(10);
        } else {
          yield* writeValue(item, sink, gap, (p) => (i + p) / n);
          sink.put('\n');
        }
        const wait = sink.waiting();
        if (wait !== null) yield wait;
        yield (i + 1) / n;
      }
    }
    sink.flush();
    const wait = sink.waiting();
    if (wait !== null) yield wait;
  }

  // The whole text a save to `target` writes for the document `doc`: the chunks of
  // documentChunks decoded and joined, for what is small enough to hold as one text.
  function documentText(doc, target) {
    const decoder = new TextDecoder('utf-8', { fatal: true });
    const parts = [];
    const job = documentChunks(doc, target, (bytes) => { parts.push(decoder.decode(bytes)); });
    while (!job.next().done) { /* at once: nothing waits */ }
    return parts.join('');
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
    CHUNK_SIZE, DEFAULT_NAME, SOURCE_CHANGED, TARGET_CHANGED, PIECE_NODES,
    isJsonLinesPath, outputFormat, documentIndent, smallSize, valueChunks, documentChunks, documentText,
    usesCopy, expectedTargetId, protectedSources,
    chunkEnd, chunkRanges, megabytes, percent,
  });

  return SaveCore;
})();

export default SaveCore;
