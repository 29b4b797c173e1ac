// PieceParse — a large document parsed piece after piece, so that no parse holds the window
// for long and the whole text never exists as one string. The host's scan of the file
// (scan_json_pieces) says where the pieces are and which of them hold number tokens a double
// cannot hold; the result equals JsonCore.parseDocument (or parseLines) of the whole text.
//
// A plan (byte offsets into the file):
//   layout   'single' (one document), 'stream' (several one after another), 'lines' (JSON Lines)
//   kind     one document: 'array' or 'object', the container whose members are cut;
//            open, close: the offsets of its brackets
//   begins, ends   the pieces' ranges; one document: the members between the brackets, the
//            separators at the cuts left out; otherwise the pieces cover the whole text
//   inexact  per piece: 0 exactly when it holds no number a double cannot hold
//   outside_inexact   the same for the text around the container
//   first_lines       JSON Lines: the number of each piece's first line
// A source gives the text: `ensure(end)` answers null when the bytes up to `end` are at
// hand, else a promise that settles once they are; `text(begin, end)` decodes a range
// (the range at 0 without its byte-order mark). `positionOf(offset)`, asked only after a
// fault, answers the line and column (0-based, in code units) of a byte offset, or a
// promise after which it can.
// No DOM.
import JsonCore from './json-core.js';

// Stands for the cut container in the text around it: no JSON text of a file holds U+0000
// unescaped, and a document that holds this very string makes the plan unusable.
const MARK_VALUE = '\u0000lumora:pieces';
const MARK_TEXT = JSON.stringify(MARK_VALUE);

const hasOwn = Object.prototype.hasOwnProperty;

// An error after which only a parse of the whole text can say what is wrong with it.
function wholeTextNeeded() {
  const error = new Error('Die Stücke des Dokuments passen nicht zusammen');
  error.wholeText = true;
  return error;
}

// Line and column (0-based, in code units) behind `text`, starting from `at`.
function advance(at, text) {
  let lines = 0;
  let last = -1;
  for (let j = text.indexOf('\n'); j >= 0; j = text.indexOf('\n', j + 1)) {
    lines++;
    last = j;
  }
  return lines === 0 ? { line: at.line, column: at.column + text.length } : { line: at.line + lines, column: text.length - last - 1 };
}

// `error` of parsing `parsed` (the piece `text` behind `lead` characters of wrapping), its
// message extended by the line and column of the fault in the file, the piece starting at `at`.
function located(error, parsed, lead, at) {
  if (!(error instanceof Error)) return error;
  let offset = JsonCore.syntaxFaultOffset(parsed);
  if (offset < 0) return error;
  offset = Math.max(0, offset - lead);
  return locatedAt(error, advance(at, parsed.slice(lead, lead + offset)));
}

function locatedAt(error, where) {
  const result = new Error(`${error.message} (Zeile ${where.line + 1}, Spalte ${where.column + 1})`);
  result.line = where.line + 1;
  result.column = where.column + 1;
  return result;
}

// The engine's own words for a separator without a member.
function blankError(opener, closer) {
  try {
    JSON.parse(opener + ',' + closer);
  } catch (error) {
    return error;
  }
  return new Error('Ungültiges JSON');
}

function parsePiece(text, inexact) {
  if (inexact === 0) return { value: JSON.parse(text), exact: false };
  const found = JsonCore.inexactNumbers(text, false);
  return { value: JsonCore.parseScanned(text, found), exact: found.length > 0 };
}

function isThenable(value) {
  return value !== null && typeof value === 'object' && typeof value.then === 'function';
}

function* positionOf(source, offset) {
  for (let at = source.positionOf(offset); ; at = source.positionOf(offset)) {
    if (!isThenable(at)) return at;
    yield at;
  }
}

function* textOf(source, begin, end) {
  for (let pending = source.ensure(end); pending; pending = source.ensure(end)) yield pending;
  return source.text(begin, end);
}

// The parse result (as parseDocument's; JSON Lines: as parseLines' with `crlf`) of the file
// the plan describes. `sample`: the text's start, at least its first 32,768 code units when
// it holds more. A generator for the slice scheduler: it yields its progress (0 … 1) after
// each piece, and a promise where the source must read on.
// `onFirst(value)`, when given, is told after the first piece the value that will be the
// document (the cut container of a document that is nothing else, or the list of values),
// which grows as the parse goes on, so that its first rows can be shown early.
function* parsePieces(plan, source, sample, { onFirst = null } = {}) {
  const count = plan.begins.length;
  let exactNumbers = false;

  if (plan.layout === 'lines') {
    const values = [];
    let crlf = false;
    for (let k = 0; k < count; k++) {
      const text = yield* textOf(source, plan.begins[k], plan.ends[k]);
      const lines = JsonCore.linesOf(text, plan.first_lines[k], plan.inexact[k] > 0);
      for (let i = 0; i < lines.values.length; i++) values.push(lines.values[i]);
      if (lines.exactNumbers) exactNumbers = true;
      if (!crlf && text.includes('\r\n')) crlf = true;
      if (k === 0 && onFirst) onFirst(values);
      yield (k + 1) / count;
    }
    if (values.length === 0) throw new Error('Die JSONL-Datei enthält keine Datensätze');
    return { data: values, wasConcatenated: false, indent: '', crlf, exactNumbers };
  }

  const facts = JsonCore.textFacts(sample);

  if (plan.layout === 'stream') {
    const values = [];
    for (let k = 0; k < count; k++) {
      const text = yield* textOf(source, plan.begins[k], plan.ends[k]);
      const trimmed = JsonCore.trimBroad(text);
      if (trimmed.length > 0) {
        const found = plan.inexact[k] > 0 ? JsonCore.inexactNumbers(trimmed, false) : [];
        if (found.length > 0) exactNumbers = true;
        let piece = null;
        let failure = null;
        try {
          piece = JsonCore.parseSequence(trimmed, found);
        } catch (error) {
          failure = error;
        }
        if (failure) {
          const lead = text.length - JsonCore.trimBroad(text + '.').length + 1; // broad space in front
          const at = yield* positionOf(source, plan.begins[k]);
          throw located(failure, trimmed, 0, advance(at, text.slice(0, lead)));
        }
        for (let i = 0; i < piece.length; i++) values.push(piece[i]);
      }
      if (k === 0 && onFirst) onFirst(values);
      yield (k + 1) / count;
    }
    if (values.length === 0) throw new Error('Die JSON-Datei ist leer');
    return { data: values.length === 1 ? values[0] : values, wasConcatenated: values.length > 1, ...facts, exactNumbers };
  }

  // One document: the cut container, member after member.
  const isArray = plan.kind === 'array';
  const [opener, closer] = isArray ? ['[', ']'] : ['{', '}'];
  const container = isArray ? [] : {};
  const before = yield* textOf(source, 0, plan.open + 1);
  for (let k = 0; k < count; k++) {
    const text = yield* textOf(source, plan.begins[k], plan.ends[k]);
    const parsed = opener + text + closer;
    let piece = null;
    let failure = null;
    try {
      piece = parsePiece(parsed, plan.inexact[k]);
    } catch (error) {
      failure = error;
    }
    if (failure) throw located(failure, parsed, 1, yield* positionOf(source, plan.begins[k]));
    // White space alone stood between two separators, or a separator and the bracket: the
    // fault is what follows it.
    if (JsonCore.trimBroad(text).length === 0) {
      throw locatedAt(blankError(opener, closer), advance(yield* positionOf(source, plan.begins[k]), text));
    }
    if (piece.exact) exactNumbers = true;
    const value = piece.value;
    if (isArray) {
      for (let i = 0; i < value.length; i++) container.push(value[i]);
    } else {
      for (const key in value) if (hasOwn.call(value, key)) JsonCore.define(container, key, value[key]);
    }
    if (k === 0 && onFirst && plan.outside_blank) onFirst(container);
    yield (k + 1) / count;
  }

  // The text around the container, with the mark in its place.
  const head = before.slice(0, before.length - 1);
  const tail = yield* textOf(source, plan.close + 1, source.size);
  if (JsonCore.trimBroad(head).length === 0 && JsonCore.trimBroad(tail).length === 0) {
    return { data: container, wasConcatenated: false, ...facts, exactNumbers };
  }
  let outside;
  try {
    outside = JsonCore.parseDocument(head + MARK_TEXT + tail);
  } catch {
    throw wholeTextNeeded();
  }
  if (outside.wasConcatenated) throw wholeTextNeeded();
  if (outside.exactNumbers) exactNumbers = true;
  if (!placeContainer(outside, container)) throw wholeTextNeeded();
  return { data: outside.data, wasConcatenated: false, ...facts, exactNumbers };
}

// Puts `container` where the mark stands in `outside.data`; false unless it stands there
// exactly once. An explicit stack, so depth is no limit.
function placeContainer(outside, container) {
  let place = null;
  let seen = 0;
  const stack = [outside.data];
  while (stack.length > 0) {
    const node = stack.pop();
    if (!JsonCore.isContainer(node)) continue;
    for (const key in node) {
      if (!hasOwn.call(node, key)) continue;
      const v = node[key];
      if (v === MARK_VALUE) {
        seen++;
        place = { node, key };
      } else if (JsonCore.isContainer(v)) {
        stack.push(v);
      }
    }
  }
  if (seen !== 1) return false;
  if (Array.isArray(place.node)) place.node[Number(place.key)] = container;
  else JsonCore.define(place.node, place.key, container);
  return true;
}

const PieceParse = Object.freeze({ parsePieces, advance, MARK_VALUE });

export default PieceParse;
