// JsonPathCore — the small JSONPath subset of the query bar: parsing a query into segments
// and evaluating them on a document into { path, value } records.
// Pure: no DOM, no document state, inputs never changed. A query never throws: text it does
// not understand becomes key segments, bracket text that is not a number selects nothing,
// and an unclosed bracket ends the query.
// An ES module: the page and node import the same table.

import JsonCore from './json-core.js';

const JsonPathCore = (function () {
  // Bounds the work of queries that fan out over several steps. It is soft: it is looked at
  // only before a step is applied, so one wildcard step may still add every child of a node,
  // and a finished match is always recorded.
  const RESULT_LIMIT = 10000;

  const hasOwn = Object.prototype.hasOwnProperty;

  // An exact number (a raw JSON value) is a frozen object holding its token: a number here,
  // never an object whose "rawJSON" member a query could select.
  function isObject(value) {
    return JsonCore.kindOf(value) === 'object';
  }

  // Leading white space (the same set parseInt skips), an optional minus, ASCII digits.
  const INDEX_START = /^\s*(-?)([0-9]+)/;

  function bracketSegment(text) {
    if (text === '*') return { kind: 'all-elements' };
    const m = INDEX_START.exec(text);
    if (m === null) return { kind: 'index', index: null };
    const magnitude = Number(m[2]);
    return { kind: 'index', index: m[1] === '-' ? -magnitude : magnitude };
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
        if (close < 0) break; // an unclosed bracket ends the query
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

  // One evaluation of segments[i] on `value` at path `at`. Steps that lead to a single node
  // (a key, an index, the node itself under a recursive step) continue in place; steps that
  // fan out push a frame, and everything pushed later is finished first, which keeps
  // depth-first order.
  function step(value, i, at, segments, stack, results) {
    const count = segments.length;
    for (;;) {
      if (i === count) {
        results.push({ path: at, value });
        return;
      }
      if (results.length > RESULT_LIMIT) return;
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
          at = JsonCore.appendPath(at, segment.name);
          i++;
          break;
        case 'index': {
          const k = segment.index;
          if (!Array.isArray(value) || k === null || !(k >= 0 && k < value.length)) return;
          value = value[k];
          at = JsonCore.appendPath(at, k === 0 ? 0 : k); // -0 is element 0
          i++;
          break;
        }
        default: // wildcard, all-elements
          if (Array.isArray(value) || isObject(value)) stack.push(childFrame(value, at, i + 1));
          return;
      }
    }
  }

  // Appends to `results`, in evaluation order (depth first, children in index or stored
  // member order), every node that segments[index..] select from `node` at `path`; answers
  // `results`. The walk keeps its own stack, so document depth never meets the call stack.
  function queryRecursive(node, segments, index, path, results) {
    const count = segments.length;
    const stack = [];
    step(node, index, path, segments, stack, results);
    while (stack.length > 0) {
      const frame = stack[stack.length - 1];
      // Past the limit every remaining child would stop before its first step; only a child
      // that completes the query is still recorded.
      if (frame.pos >= frame.end || (frame.next < count && results.length > RESULT_LIMIT)) {
        stack.pop();
        continue;
      }
      const k = frame.pos++;
      if (frame.keys === null) {
        step(frame.node[k], frame.next, JsonCore.appendPath(frame.path, k), segments, stack, results);
      } else {
        const key = frame.keys[k];
        step(frame.node[key], frame.next, JsonCore.appendPath(frame.path, key), segments, stack, results);
      }
    }
    return results;
  }

  // Every node the expression selects in `data`, as { path, value } records.
  function jsonPathQuery(data, expression) {
    let text = typeof expression === 'string' ? expression : String(expression ?? '');
    if (text.startsWith('$')) text = text.slice(1);
    return queryRecursive(data, parseJsonPathSegments(text), 0, 'root', []);
  }

  // What exporting the results writes: the one value itself, else the list of values.
  function resultValue(results) {
    return results.length === 1 ? results[0].value : results.map((r) => r.value);
  }

  const JsonPathCore = Object.freeze({
    RESULT_LIMIT,
    jsonPathQuery, parseJsonPathSegments, queryRecursive, resultValue,
  });

  return JsonPathCore;
})();

export default JsonPathCore;
