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
// No single parse sees more than a bound of text (PIECE_BOUND code units): a piece the host
// left bigger (a member of many megabytes) is cut again here, at its own members' separators,
// down to the value that holds no more than the bound. The pieces' values are kept apart
// while they come in and put into the first piece's container at the end, in slices: a
// container the engine's collector finds growing under its hands costs a rescan of all it
// holds on every collection.
// No DOM.
import JsonCore from './json-core.js';
import { errorPair, pairError } from './text-pair.js';

const PIECE_BOUND = 4194304; // code units one parse sees at most
const SCAN_STEP = 262144; // code units scanned for cuts between two yields
const ASSEMBLY_STEP = 65536; // members moved into the document between two yields
const NEST_LIMIT = 64; // values nested deeper than this are not cut further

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

function locatedAt(error, where) {
  const { de, en } = errorPair(error);
  const line = where.line + 1;
  const column = where.column + 1;
  const result = pairError(`${de} (Zeile ${line}, Spalte ${column})`, `${en} (line ${line}, column ${column})`);
  result.line = line;
  result.column = column;
  return result;
}

// The engine's own words for a fault like the one in `text`.
function engineError(text) {
  try {
    JSON.parse(text);
  } catch (error) {
    return error;
  }
  return pairError('Ungültiges JSON', 'Invalid JSON');
}

// … for a separator without a member.
const blankError = (opener, closer) => engineError(opener + ',' + closer);

function parsePiece(text, inexact) {
  if (inexact === 0) return { value: JSON.parse(text), exact: false };
  const found = JsonCore.inexactNumbers(text, false);
  return { value: JsonCore.parseScanned(text, found), exact: found.length > 0 };
}

// A parse of `parsed` failed; `parsed` is text[start …] behind `lead` characters of
// wrapping. The caller, who knows where `text` stands in the file, names line and column.
// `parsed` null: the fault is at text[start] itself.
class SubFault {
  constructor(error, parsed, lead, start) {
    Object.assign(this, { error, parsed, lead, start });
  }

  // The error with the place of the fault in the file, `at` being where `text` begins.
  located(text, at) {
    if (!(this.error instanceof Error)) return this.error;
    let inText = this.start;
    if (this.parsed !== null) {
      const offset = JsonCore.syntaxFaultOffset(this.parsed);
      if (offset < 0) return this.error;
      inText += Math.max(0, offset - this.lead);
    }
    return locatedAt(this.error, advance(at, text.slice(0, inText)));
  }
}

const isJsonSpace = (c) => c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09;

function isBlank(text, from, to) {
  for (let i = from; i < to; i++) if (!isJsonSpace(text.charCodeAt(i))) return false;
  return true;
}

// Where text[from, to) may be cut: the separators of depth 0 (the members of a container,
// `afterValues` false), or the starts behind white space and the ends of the containers at
// depth 0 (values one after another, `afterValues` true). Null where the text does not nest
// the way JSON does: only a parse can then say what is wrong, and it is not cut. Yields
// while it scans.
function* cutsOf(text, from, to, afterValues) {
  const skip = JsonCore.stringSkipper(text);
  const cuts = [];
  let depth = 0;
  let pause = from + SCAN_STEP;
  for (let i = from; i < to;) {
    const c = text.charCodeAt(i);
    if (c === 0x22) {
      i = skip(i);
      if (i < 0 || i > to) return null;
      continue;
    }
    if (c === 0x5b || c === 0x7b) {
      if (afterValues && depth === 0 && i > from && isJsonSpace(text.charCodeAt(i - 1))) cuts.push(i);
      depth++;
    } else if (c === 0x5d || c === 0x7d) {
      if (--depth < 0) return null;
      if (afterValues && depth === 0) cuts.push(i + 1);
    } else if (c === 0x2c && depth === 0 && !afterValues) {
      cuts.push(i);
    }
    i++;
    if (i >= pause) {
      pause = i + SCAN_STEP;
      yield;
    }
  }
  return depth === 0 ? cuts : null;
}

// text[from, to) in runs of whole parts, each at most `bound` long unless it is one part:
// [begin, end, parts] with end at a cut (a separator, left out of both runs, unless
// `keepCuts`) or at `to`.
function runsOf(cuts, from, to, bound, keepCuts) {
  const runs = [];
  let begin = from;
  let last = -1;
  let parts = 0;
  for (let k = 0; k <= cuts.length; k++) {
    const at = k < cuts.length ? cuts[k] : to;
    if (at - begin > bound && last >= 0) {
      runs.push([begin, last, parts]);
      begin = keepCuts ? last : last + 1;
      parts = 0;
    }
    last = at;
    parts++;
  }
  runs.push([begin, to, parts]);
  return runs;
}

// Parses as the bounded parse does: `ctx` holds the bound, whether numbers a double cannot
// hold may be there (`check`), and collects whether they were (`exact`).
function parseRun(parsed, lead, start, ctx) {
  try {
    const piece = parsePiece(parsed, ctx.check ? 1 : 0);
    if (piece.exact) ctx.exact = true;
    return piece.value;
  } catch (error) {
    throw new SubFault(error, parsed, lead, start);
  }
}

// The value of text[from, to) (JSON white space around it allowed), parsed so that no
// single parse sees more than ctx.bound code units where the value is a container.
function* boundedValue(text, from, to, ctx, depth = 0) {
  let a = from;
  let b = to;
  while (a < b && isJsonSpace(text.charCodeAt(a))) a++;
  while (b > a && isJsonSpace(text.charCodeAt(b - 1))) b--;
  const open = text.charCodeAt(a);
  const close = text.charCodeAt(b - 1);
  if (b - a > ctx.bound && depth < NEST_LIMIT && b - a >= 2 &&
    ((open === 0x5b && close === 0x5d) || (open === 0x7b && close === 0x7d))) {
    const members = yield* boundedMembers(text, a + 1, b - 1, open === 0x5b, ctx, depth + 1);
    if (members !== null) return members;
  }
  // In brackets, so that a fault is found where a sequence of values would be no fault.
  const value = parseRun('[' + text.slice(a, b) + ']', 1, a, ctx);
  // Nothing but white space behind a member's name: the fault is what follows.
  if (value.length === 0) throw new SubFault(engineError('{"":}'), null, 0, to);
  return value[0];
}

// The container whose members are text[from, to) (between its brackets), parsed run after
// run of members; a member bigger than the bound is parsed by boundedValue. Null when the
// text cannot be cut (a parse of the whole then says what is wrong).
function* boundedMembers(text, from, to, isArray, ctx, depth = 0) {
  const cuts = yield* cutsOf(text, from, to, false);
  if (cuts === null) return null;
  const [opener, closer] = isArray ? ['[', ']'] : ['{', '}'];
  const container = isArray ? [] : {};
  for (const [begin, end, parts] of runsOf(cuts, from, to, ctx.bound, false)) {
    if (parts === 1 && isBlank(text, begin, end)) {
      if (cuts.length === 0) break; // an empty container
      // A separator without a member: the fault is what follows the white space.
      throw new SubFault(blankError(opener, closer), null, 0, end);
    }
    if (parts === 1 && end - begin > ctx.bound) {
      const member = yield* bigMember(text, begin, end, isArray, ctx, depth);
      if (member !== null) {
        if (isArray) container.push(member.value);
        else JsonCore.define(container, member.key, member.value);
        yield;
        continue;
      }
    }
    const value = parseRun(opener + text.slice(begin, end) + closer, 1, begin, ctx);
    if (isArray) {
      for (let i = 0; i < value.length; i++) container.push(value[i]);
    } else {
      for (const key in value) if (hasOwn.call(value, key)) JsonCore.define(container, key, value[key]);
    }
    yield;
  }
  return container;
}

// One member bigger than the bound: { key, value }, or null when it is not a container
// (or, in an object, not `"key": value`): it is parsed as it stands.
function* bigMember(text, begin, end, isArray, ctx, depth) {
  if (isArray) return { key: null, value: yield* boundedValue(text, begin, end, ctx, depth) };
  let q = begin;
  while (q < end && isJsonSpace(text.charCodeAt(q))) q++;
  if (text.charCodeAt(q) !== 0x22) return null;
  const keyEnd = JsonCore.stringSkipper(text)(q);
  if (keyEnd < 0 || keyEnd > end) return null;
  let colon = keyEnd;
  while (colon < end && isJsonSpace(text.charCodeAt(colon))) colon++;
  if (text.charCodeAt(colon) !== 0x3a) return null;
  let key;
  try {
    key = JSON.parse(text.slice(q, keyEnd));
  } catch {
    return null;
  }
  return { key, value: yield* boundedValue(text, colon + 1, end, ctx, depth) };
}

// Moves the members of `parts` behind the first one into it, in slices: the document.
function* assembled(parts, isArray) {
  const into = parts[0];
  for (let k = 1; k < parts.length; k++) {
    const part = parts[k];
    parts[k] = null;
    if (isArray) {
      for (let i = 0; i < part.length; i++) {
        into.push(part[i]);
        if ((i & (ASSEMBLY_STEP - 1)) === ASSEMBLY_STEP - 1) yield;
      }
    } else {
      let i = 0;
      for (const key in part) {
        if (!hasOwn.call(part, key)) continue;
        JsonCore.define(into, key, part[key]);
        if ((++i & (ASSEMBLY_STEP - 1)) === 0) yield;
      }
    }
    yield;
  }
  yield 1;
  return into;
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
// which holds the first piece's members and gets the rest once all are in, so that its first
// rows can be shown early. `bound`: the code units one parse sees at most.
function* parsePieces(plan, source, sample, { onFirst = null, bound = PIECE_BOUND } = {}) {
  const count = plan.begins.length;
  // The share of the work the parse of the pieces is; the rest puts them together.
  const parsing = count > 1 ? 0.98 : 1;
  const parts = [];

  if (plan.layout === 'lines') {
    let exactNumbers = false;
    let crlf = false;
    for (let k = 0; k < count; k++) {
      const text = yield* textOf(source, plan.begins[k], plan.ends[k]);
      const lines = yield* linesInRuns(text, plan.first_lines[k], plan.inexact[k] > 0, bound);
      parts.push(lines.values);
      if (lines.exactNumbers) exactNumbers = true;
      if (!crlf && text.includes('\r\n')) crlf = true;
      if (k === 0 && onFirst) onFirst(parts[0]);
      yield ((k + 1) / count) * parsing;
    }
    const values = yield* assembled(parts, true);
    if (values.length === 0) throw new Error('Die JSONL-Datei enthält keine Datensätze');
    return { data: values, wasConcatenated: false, indent: '', crlf, exactNumbers };
  }

  const facts = JsonCore.textFacts(sample);

  if (plan.layout === 'stream') {
    const ctx = { bound, check: false, exact: false };
    for (let k = 0; k < count; k++) {
      const text = yield* textOf(source, plan.begins[k], plan.ends[k]);
      const trimmed = JsonCore.trimBroad(text);
      ctx.check = plan.inexact[k] > 0;
      let piece = [];
      if (trimmed.length > 0) {
        try {
          piece = yield* valuesInRuns(trimmed, ctx);
        } catch (failure) {
          const lead = text.length - JsonCore.trimBroad(text + '.').length + 1; // broad space in front
          const at = advance(yield* positionOf(source, plan.begins[k]), text.slice(0, lead));
          if (failure instanceof SubFault) throw failure.located(trimmed, at);
          throw failure;
        }
      }
      parts.push(piece);
      if (k === 0 && onFirst) onFirst(parts[0]);
      yield ((k + 1) / count) * parsing;
    }
    const values = yield* assembled(parts, true);
    if (values.length === 0) throw pairError('Die JSON-Datei ist leer', 'The JSON file is empty');
    return { data: values.length === 1 ? values[0] : values, wasConcatenated: values.length > 1, ...facts,
      exactNumbers: ctx.exact };
  }

  // One document: the cut container, member after member.
  const isArray = plan.kind === 'array';
  const [opener, closer] = isArray ? ['[', ']'] : ['{', '}'];
  const ctx = { bound, check: false, exact: false };
  const before = yield* textOf(source, 0, plan.open + 1);
  for (let k = 0; k < count; k++) {
    const text = yield* textOf(source, plan.begins[k], plan.ends[k]);
    ctx.check = plan.inexact[k] > 0;
    let value;
    try {
      value = (text.length > bound ? yield* boundedMembers(text, 0, text.length, isArray, ctx) : null) ??
        parseRun(opener + text + closer, 1, 0, ctx);
    } catch (failure) {
      if (failure instanceof SubFault) throw failure.located(text, yield* positionOf(source, plan.begins[k]));
      throw failure;
    }
    // White space alone stood between two separators, or a separator and the bracket: the
    // fault is what follows it.
    if (JsonCore.trimBroad(text).length === 0) {
      throw locatedAt(blankError(opener, closer), advance(yield* positionOf(source, plan.begins[k]), text));
    }
    parts.push(value);
    if (k === 0 && onFirst && plan.outside_blank) onFirst(parts[0]);
    yield ((k + 1) / count) * parsing;
  }
  const container = yield* assembled(parts, isArray);
  let exactNumbers = ctx.exact;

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

// The lines of a JSON Lines piece (JsonCore.linesOf, `firstLine` the number of its first),
// in runs of whole lines of at most `bound` code units; a line bigger than that is a run of
// its own, its value cut inside.
function* linesInRuns(text, firstLine, check, bound) {
  if (text.length <= bound) return JsonCore.linesOf(text, firstLine, check);
  const ctx = { bound, check, exact: false };
  const values = [];
  let line = firstLine;
  for (let begin = 0; begin < text.length;) {
    let end = text.lastIndexOf('\n', begin + bound - 1) + 1;
    if (end <= begin) end = text.indexOf('\n', begin) + 1;
    if (end <= begin) end = text.length;
    const run = text.slice(begin, end);
    if (run.length <= bound) {
      const lines = JsonCore.linesOf(run, line, check);
      for (let i = 0; i < lines.values.length; i++) values.push(lines.values[i]);
      if (lines.exactNumbers) ctx.exact = true;
      for (let j = run.indexOf('\n'); j >= 0; j = run.indexOf('\n', j + 1)) line++;
    } else {
      const trimmed = JsonCore.trimBroad(run);
      if (trimmed.length > 0) {
        try {
          values.push(yield* boundedValue(trimmed, 0, trimmed.length, ctx));
        } catch (failure) {
          const error = failure instanceof SubFault ? failure.error : failure;
          throw new Error('Ungültige JSON-Zeile ' + line + ': ' + (error && error.message));
        }
      }
      line++;
    }
    begin = end;
    yield;
  }
  return { values, exactNumbers: ctx.exact };
}

// The values of `trimmed` (one or several, parseDocument's rules), in runs of whole values
// of at most the bound; a container bigger than that alone in its run is cut inside.
function* valuesInRuns(trimmed, ctx) {
  const sequence = (from, to) => {
    const run = trimmed.slice(from, to);
    const found = ctx.check ? JsonCore.inexactNumbers(run, false) : [];
    if (found.length > 0) ctx.exact = true;
    try {
      return JsonCore.parseSequence(run, found);
    } catch (error) {
      throw new SubFault(error, run, 0, from);
    }
  };
  if (trimmed.length <= ctx.bound) return sequence(0, trimmed.length);
  const cuts = yield* cutsOf(trimmed, 0, trimmed.length, true);
  if (cuts === null) return sequence(0, trimmed.length);
  const values = [];
  for (const [begin, end, parts] of runsOf(cuts, 0, trimmed.length, ctx.bound, true)) {
    if (JsonCore.trimBroad(trimmed.slice(begin, end)).length === 0) continue; // space between values
    let a = begin;
    while (a < end && isJsonSpace(trimmed.charCodeAt(a))) a++;
    const c = trimmed.charCodeAt(a);
    // One container alone: a run between two cuts that starts with a bracket ends with it.
    const alone = parts === 1 && end - begin > ctx.bound && (c === 0x5b || c === 0x7b);
    const piece = alone ? [yield* boundedValue(trimmed, begin, end, ctx)] : sequence(begin, end);
    for (let i = 0; i < piece.length; i++) values.push(piece[i]);
    yield;
  }
  return values;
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

const PieceParse = Object.freeze({ parsePieces, advance, MARK_VALUE, PIECE_BOUND });

export default PieceParse;
