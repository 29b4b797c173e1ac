// JsonPathCore — the small JSONPath subset of the query bar: parsing a query into segments
// and evaluating them on a document into { path, value } records.
// Pure: no DOM, no document state, inputs never changed. A query with a part the subset
// does not have (a slice, a list, a negative or quoted index, a filter, an unclosed bracket)
// is refused with that part (`unsupported`), never answered as if the data lacked it; any
// other text between the steps is a member name.
// An ES module: the page and node import the same table.

import JsonCore from './json-core.js';

const JsonPathCore = (function () {
  // The most results a query keeps (the first ones, in evaluation order); past it the walk
  // only counts, so the caller can say how many there were in all.
  const RESULT_LIMIT = 10000;

  const hasOwn = Object.prototype.hasOwnProperty;

  // An exact number (a raw JSON value) is a frozen object holding its token: a number here,
  // never an object whose "rawJSON" member a query could select.
  function isObject(value) {
    return JsonCore.kindOf(value) === 'object';
  }

  // An element index: ASCII digits, white space around them allowed.
  const INDEX = /^\s*([0-9]+)\s*$/;

  const UNSUPPORTED = 'JSONPath: Syntax nicht unterstützt: ';

  function unsupported(part) {
    const e = new Error(UNSUPPORTED + part);
    e.unsupported = part;
    return e;
  }

  function bracketSegment(text) {
    if (text === '*') return { kind: 'all-elements' };
    const m = INDEX.exec(text);
    if (m === null) throw unsupported('[' + text + ']');
    return { kind: 'index', index: Number(m[1]) };
  }

  function parseJsonPathSegments(expression) {
    const text = typeof expression === 'string' ? expression : String(expression ?? '');
    const segments = [];
    const n = text.length;
    let i = 0;
    while (i < n) {
      const c = text.charCodeAt(i);
      if (c === 0x2e) { // "."
        if (text.charCodeAt(i + 1) === 0x2e) {
          segments.push({ kind: 'recursive' });
          i += 2;
        } else {
          i++;
        }
      } else if (c === 0x5b) { // "["
        const close = text.indexOf(']', i + 1);
        if (close < 0) throw unsupported(text.slice(i));
        segments.push(bracketSegment(text.slice(i + 1, close)));
        i = close + 1;
      } else if (c === 0x2a) { // "*"
        segments.push({ kind: 'wildcard' });
        i++;
      } else {
        let end = i + 1;
        while (end < n) {
          const d = text.charCodeAt(end);
          if (d === 0x2e || d === 0x5b) break;
          end++;
        }
        segments.push({ kind: 'key', name: text.slice(i, end) });
        i = end;
      }
    }
    return segments;
  }

  // Children of a container still to be visited with segment `next`, walked lazily so a
  // root of a million elements costs nothing past the limit.
  function childFrame(node, path, next) {
    if (Array.isArray(node)) return { node, path, next, keys: null, pos: 0, end: node.length };
    const keys = Object.keys(node);
    return { node, path, next, keys, pos: 0, end: keys.length };
  }

  // What a walk found: the first RESULT_LIMIT results and how many there were in all. Once
  // the list is full no path is built any more (`at` is null): the rest are only counted.
  function createFound(results) {
    return { results, total: results.length };
  }

  function record(found, at, value) {
    found.total++;
    if (found.results.length < RESULT_LIMIT) found.results.push({ path: at, value });
  }

  const full = (found) => found.results.length >= RESULT_LIMIT;
  const pathTo = (found, at, key) => (full(found) ? null : JsonCore.appendPath(at, key));

  // One evaluation of segments[i] on `value` at path `at`. Steps that lead to a single node
  // (a key, an index, the node itself under a recursive step) continue in place; steps that
  // fan out push a frame, and everything pushed later is finished first, which keeps
  // depth-first order.
  function step(value, i, at, segments, stack, found) {
    const count = segments.length;
    for (;;) {
      if (i === count) {
        record(found, at, value);
        return;
      }
      const segment = segments[i];
      switch (segment.kind) {
        case 'recursive':
          // The descendants come after everything the rest of the query finds on this node.
          if (Array.isArray(value) || isObject(value)) stack.push(childFrame(value, at, i));
          i++;
          break;
        case 'key':
          // Only the member name "rawJSON" can be found on an exact number, so only that
          // name pays for telling one apart.
          if (value === null || typeof value !== 'object' || Array.isArray(value) ||
              !hasOwn.call(value, segment.name) || (segment.name === 'rawJSON' && JsonCore.isExactNumber(value))) return;
          value = value[segment.name];
          at = pathTo(found, at, segment.name);
          i++;
          break;
        case 'index': {
          const k = segment.index;
          if (!Array.isArray(value) || !(k < value.length)) return;
          value = value[k];
          at = pathTo(found, at, k);
          i++;
          break;
        }
        default: // wildcard, all-elements
          if (Array.isArray(value) || isObject(value)) stack.push(childFrame(value, at, i + 1));
          return;
      }
    }
  }

  // Children visited between two looks at the clock of a sliced query.
  const STEPS_PER_YIELD = 4096;

  // Whether segments[i..], all of them key or index steps, lead from `value` to a node: the
  // count of a full list, without paths or frames.
  function reaches(value, i, segments) {
    for (; i < segments.length; i++) {
      const segment = segments[i];
      if (segment.kind === 'key') {
        if (value === null || typeof value !== 'object' || Array.isArray(value) ||
            !hasOwn.call(value, segment.name) || (segment.name === 'rawJSON' && JsonCore.isExactNumber(value))) return false;
        value = value[segment.name];
      } else {
        if (!Array.isArray(value) || !(segment.index < value.length)) return false;
        value = value[segment.index];
      }
    }
    return true;
  }

  // The index of the first segment from which on every step leads to one node (key, index).
  function singleTail(segments) {
    let i = segments.length;
    while (i > 0 && (segments[i - 1].kind === 'key' || segments[i - 1].kind === 'index')) i--;
    return i;
  }

  // The walk of queryRecursive as a generator that yields now and then (the share of the
  // first level's children done, 0 … 1), so a slice job can pause it; driven to its end it
  // is the synchronous query itself. Answers `found`.
  function* evaluate(node, segments, index, path, found) {
    const count = segments.length;
    const tail = singleTail(segments);
    const stack = [];
    step(node, index, path, segments, stack, found);
    let steps = 0;
    while (stack.length > 0) {
      const frame = stack[stack.length - 1];
      if (frame.pos >= frame.end) {
        stack.pop();
        continue;
      }
      // Once the list is full, children that each complete the query are counted at once,
      // and children the rest of the query leads to one node at most are counted in a loop.
      if (frame.next >= tail && full(found)) {
        if (frame.next === count) {
          found.total += frame.end - frame.pos;
          stack.pop();
          continue;
        }
        const end = Math.min(frame.end, frame.pos + STEPS_PER_YIELD);
        const { node, keys, next } = frame;
        let hits = 0;
        for (let k = frame.pos; k < end; k++) if (reaches(node[keys === null ? k : keys[k]], next, segments)) hits++;
        found.total += hits;
        frame.pos = end;
        yield stack[0].pos / stack[0].end;
        continue;
      }
      const k = frame.pos++;
      const key = frame.keys === null ? k : frame.keys[k];
      step(frame.node[key], frame.next, pathTo(found, frame.path, key), segments, stack, found);
      if (++steps === STEPS_PER_YIELD) {
        steps = 0;
        yield stack.length > 0 ? stack[0].pos / stack[0].end : 1;
      }
    }
    return found;
  }

  // Appends to `results`, in evaluation order (depth first, children in index or stored
  // member order), the nodes that segments[index..] select from `node` at `path`, up to
  // RESULT_LIMIT in the list; answers `results`. The walk keeps its own stack, so document
  // depth never meets the call stack.
  function queryRecursive(node, segments, index, path, results) {
    const walk = evaluate(node, segments, index, path, createFound(results));
    while (!walk.next().done);
    return results;
  }

  // Throws the refusal of a part the subset does not have.
  function querySegments(expression) {
    let text = typeof expression === 'string' ? expression : String(expression ?? '');
    if (text.startsWith('$')) text = text.slice(1);
    return parseJsonPathSegments(text);
  }

  // { results, total }: the first RESULT_LIMIT nodes the expression selects in `data`, as
  // { path, value } records, and how many it selects in all.
  function query(data, expression) {
    const walk = evaluate(data, querySegments(expression), 0, 'root', createFound([]));
    for (;;) {
      const s = walk.next();
      if (s.done) return s.value;
    }
  }

  // The records of query(data, expression).
  function jsonPathQuery(data, expression) {
    return query(data, expression).results;
  }

  // The same query as a slice job (a generator function for SliceScheduler): it yields its
  // progress and answers what query gives. A refused expression throws here, at once.
  function queryJob(data, expression) {
    const segments = querySegments(expression);
    return () => evaluate(data, segments, 0, 'root', createFound([]));
  }

  // What exporting the results writes: the one value itself, else the list of values.
  function resultValue(results) {
    return results.length === 1 ? results[0].value : results.map((r) => r.value);
  }

  const JsonPathCore = Object.freeze({
    RESULT_LIMIT, UNSUPPORTED,
    query, jsonPathQuery, parseJsonPathSegments, queryRecursive, queryJob, resultValue,
  });

  return JsonPathCore;
})();

export default JsonPathCore;
