// SearchCore — the rules of search and replace over a parsed document: which keys and values
// match a query, the match list in document order, a resumable form of that walk for long
// documents, replacement inside string values, and the figures the search bar shows.
// Pure: no DOM, no document state, inputs never changed.
//
// Options are { keysOnly, valuesOnly, regex } (booleans; absent is false). Matching is
// always case-insensitive. A match list is a list of paths (JsonCore's canonical Path text),
// in the document's stored member order; a member whose key and value both match is listed
// twice, key first.
// An ES module: the page and node import the same table.

import JsonCore from './json-core.js';

const SearchCore = (function () {

  // Work units between two looks at the clock in plain mode: each tested text costs its length
  // plus NODE_WORK, each container NODE_WORK. Lower-casing and a substring search are linear,
  // so a slice overruns its deadline by at most this much work (well under a millisecond).
  const CLOCK_WORK = 32768;
  const NODE_WORK = 16;
  // A regular expression may take any time on one text (backtracking cannot be stopped inside
  // one exec), so in regex mode the clock is read after every tested text: a slice overruns by
  // at most one test, and a cancel between slices is seen after it.
  const REGEX_WORK = CLOCK_WORK;
  // Member lists longer than this are given up when their object is done.
  const WIDE = 1024;
  // Path segments of this many distinct keys are kept per walk: records repeat their keys,
  // so most matches cost one lookup and one concatenation instead of the identifier test.
  const SEGMENTS_KEPT = 4096;

  const hasOwn = Object.prototype.hasOwnProperty;

  // Exact numbers (too long for a double) are kept as JSON.rawJSON objects; where the engine
  // has no such objects there are none to meet.
  const isRawNumber = typeof JSON.isRawJSON === 'function' ? JSON.isRawJSON : () => false;

  const now = typeof performance !== 'undefined' && typeof performance.now === 'function'
    ? () => performance.now()
    : () => Date.now();

  // A number's JSON text holds only these characters, so a plain query with any other one can
  // skip every number without writing it out.
  const NUMBER_TEXT = /^[0-9.e+-]*$/;

  // ---------------------------------------------------------------------------------------
  // Queries

  function escapeRegex(text) {
    return String(text).replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  }

  // The query a search runs for the search field's text: trimmed at both ends.
  function queryOf(fieldText) {
    return fieldText === undefined || fieldText === null ? '' : String(fieldText).trim();
  }

  // The compiled query: { re — the expression in regex mode, else null; lower — the plain
  // query in lower case, else null; numbers — whether a number's text can match; error — the
  // message of an invalid expression, else null }. An invalid expression matches nothing.
  function compileQuery(query, options) {
    const q = String(query);
    if (options && options.regex) {
      try {
        return { re: new RegExp(q, 'i'), lower: null, numbers: true, error: null };
      } catch (e) {
        return { re: null, lower: null, numbers: false, error: e.message };
      }
    }
    const lower = q.toLowerCase();
    return { re: null, lower, numbers: NUMBER_TEXT.test(lower), error: null };
  }

  // Whether `text` matches the compiled query: regex mode finds the expression anywhere
  // (ignoring case); plain mode finds the query in the text, both in lower case.
  function matchesText(compiled, text) {
    if (compiled.re !== null) return compiled.re.test(text);
    return compiled.lower !== null && text.toLowerCase().includes(compiled.lower);
  }

  // The text a scalar value is matched by, or null for null and containers.
  function valueText(value) {
    if (value === null) return null;
    switch (typeof value) {
      case 'string': return value;
      case 'number': return JsonCore.formatNumber(value);
      case 'boolean': return value ? 'true' : 'false';
      case 'object': return isRawNumber(value) ? value.rawJSON : null;
      default: return null;
    }
  }

  // Rule 3 of the option buttons: turning one scope on turns the other off.
  function toggleOption(options, name) {
    const next = {
      keysOnly: !!(options && options.keysOnly),
      valuesOnly: !!(options && options.valuesOnly),
      regex: !!(options && options.regex),
    };
    next[name] = !next[name];
    if (name === 'keysOnly' && next.keysOnly) next.valuesOnly = false;
    if (name === 'valuesOnly' && next.valuesOnly) next.keysOnly = false;
    return next;
  }

  // ---------------------------------------------------------------------------------------
  // The walk

  // Parsed objects have a prototype; an exact number has none, which spares the engine call
  // for every ordinary container.
  function isContainer(value) {
    return value !== null && typeof value === 'object' &&
      (Array.isArray(value) || Object.getPrototypeOf(value) !== null || !isRawNumber(value));
  }

  // A walk over `root` (whose path is `basePath`) that appends matching paths to `matches`
  // (and to `matchSet` when given), depth first, parents before children, object members in
  // stored order, array elements in index order. `step(deadline)` walks until the clock
  // (performance.now) passes `deadline` — undefined walks to the end — and answers whether
  // the walk is complete; a walk stepped in slices lists exactly what one whole step lists.
  // The state lives in fields and the loop in one method, which keeps the hot loop on plain
  // locals.
  function Walker(root, basePath, query, options, matches, matchSet, expand) {
    const compiled = compileQuery(query, options);
    this.re = compiled.re;
    this.lower = compiled.lower;
    this.error = compiled.error;
    this.testKeys = !(options && options.valuesOnly);
    this.testValues = !(options && options.keysOnly);
    this.testNumbers = this.testValues && compiled.numbers;
    this.unit = compiled.re !== null ? REGEX_WORK : 0;
    // Booleans have two texts: tested once here.
    this.trueMatches = this.testValues && compiled.error === null && matchesText(compiled, 'true');
    this.falseMatches = this.testValues && compiled.error === null && matchesText(compiled, 'false');
    this.basePath = basePath;
    this.matches = matches;
    this.matchSet = matchSet;
    // Containers to open so every match shows (root, each match's ancestors, a matched
    // container itself), each once: what expanding every match's path would add for them.
    this.expand = expand || null;
    this.keySegments = new Map();
    // One frame per open container.
    this.keyLists = []; // an object's key list; null for an array
    this.valueLists = []; // an object's member values, or the array itself
    this.ownKeys = []; // per depth, the lists an object's keys and values are read into
    this.ownValues = [];
    this.counts = [];
    this.next = []; // member or element to visit next
    this.segments = []; // the key or index the container sits under in its parent
    this.paths = []; // the container's path, built on its first match
    this.opened = []; // the container is in `expand` already
    this.sp = -1;
    this.afterKey = false; // the walk stopped between the key and the value of member next[sp]
    this.done = false;

    // An invalid expression matches nothing: no walk.
    if (root === undefined || compiled.error !== null) this.done = true;
    else if (isContainer(root)) this.push(root, null);
    else {
      const text = this.testValues ? valueText(root) : null;
      if (text !== null && matchesText(compiled, text)) this.append(basePath, -1);
      this.done = true;
    }
  }

  Walker.prototype.push = function (node, segment) {
    const sp = ++this.sp;
    if (Array.isArray(node)) {
      this.keyLists[sp] = null;
      this.valueLists[sp] = node;
      this.counts[sp] = node.length;
    } else {
      // Lists reused per depth: a walk over millions of small records allocates none.
      let keys = this.ownKeys[sp];
      let values = this.ownValues[sp];
      if (keys === undefined) {
        keys = this.ownKeys[sp] = [];
        values = this.ownValues[sp] = [];
      }
      let n = 0;
      for (const key in node) {
        if (!hasOwn.call(node, key)) continue;
        keys[n] = key;
        values[n] = node[key];
        n++;
      }
      this.keyLists[sp] = keys;
      this.valueLists[sp] = values;
      this.counts[sp] = n;
    }
    this.next[sp] = 0;
    this.segments[sp] = segment;
    this.paths[sp] = sp === 0 ? this.basePath : null;
    this.opened[sp] = false;
  };

  // Appends a match found in the container at `level` (whose paths pathOf has built), or at
  // the root itself (level -1).
  Walker.prototype.append = function (path, level) {
    this.matches.push(path);
    if (this.matchSet !== null) this.matchSet.add(path);
    const expand = this.expand;
    if (expand === null) return;
    const opened = this.opened;
    for (let k = level; k >= 0 && !opened[k]; k--) {
      opened[k] = true;
      expand.push(this.paths[k]);
    }
  };

  // `parent` plus the segment of `key` (an index or a member key), as JsonCore.appendPath.
  Walker.prototype.childPath = function (parent, key) {
    if (typeof key === 'number') return parent + '[' + key + ']';
    let segment = this.keySegments.get(key);
    if (segment === undefined) {
      segment = JsonCore.appendPath('', key);
      if (this.keySegments.size < SEGMENTS_KEPT) this.keySegments.set(key, segment);
    }
    return parent + segment;
  };

  // The path of the member `segment` of the container at `level`.
  Walker.prototype.pathOf = function (level, segment) {
    const paths = this.paths;
    let k = level;
    while (paths[k] === null) k--;
    for (k++; k <= level; k++) paths[k] = this.childPath(paths[k - 1], this.segments[k]);
    return this.childPath(paths[level], segment);
  };

  Walker.prototype.step = function (deadline) {
    if (this.done) return true;
    const until = deadline === undefined ? Infinity : +deadline;
    const timed = until !== Infinity; // no clock without a deadline
    const { re, lower, testKeys, testValues, testNumbers, unit, keyLists, valueLists, counts, next } = this;
    let work = 0;
    let skipKey = this.afterKey;
    this.afterKey = false;
    let sp = this.sp;
    outer: while (sp >= 0) {
      const keys = keyLists[sp];
      const values = valueLists[sp];
      const n = counts[sp];
      let i = next[sp];
      while (i < n) {
        if (work >= CLOCK_WORK) {
          if (timed && now() >= until) {
            next[sp] = i;
            this.sp = sp;
            return false;
          }
          work = 0;
        }
        if (keys !== null && testKeys) {
          if (skipKey) skipKey = false;
          else {
            const key = keys[i];
            if (re === null ? key.toLowerCase().includes(lower) : re.test(key)) {
              const path = this.pathOf(sp, key);
              this.append(path, sp);
              // A matched container opens too.
              if (this.expand !== null && isContainer(values[i])) this.expand.push(path);
            }
            work += unit + NODE_WORK + key.length;
            if (unit !== 0 && work >= CLOCK_WORK) {
              if (timed && now() >= until) {
                next[sp] = i;
                this.sp = sp;
                this.afterKey = true;
                return false;
              }
              work = 0;
            }
          }
        }
        const value = values[i];
        let text = null;
        switch (typeof value) {
          case 'string':
            if (testValues) text = value;
            break;
          case 'number':
            if (testNumbers) text = JsonCore.formatNumber(value);
            break;
          case 'boolean':
            if (value ? this.trueMatches : this.falseMatches) this.append(this.pathOf(sp, keys === null ? i : keys[i]), sp);
            break;
          case 'object':
            if (isContainer(value)) {
              next[sp] = i + 1;
              this.sp = sp;
              this.push(value, keys === null ? i : keys[i]);
              sp = this.sp;
              work += NODE_WORK;
              continue outer;
            }
            if (value !== null && testNumbers) text = value.rawJSON; // an exact number
            break;
        }
        if (text !== null) {
          if (re === null ? text.toLowerCase().includes(lower) : re.test(text)) {
            this.append(this.pathOf(sp, keys === null ? i : keys[i]), sp);
          }
          work += unit + text.length;
        }
        work += NODE_WORK;
        i++;
      }
      if (keys !== null && n > WIDE) {
        keys.length = 0; // a wide object's lists are not kept for the next small one
        values.length = 0;
      }
      keyLists[sp] = null;
      valueLists[sp] = null;
      this.paths[sp] = null;
      sp--;
    }
    this.sp = -1;
    this.done = true;
    return true;
  };

  // Share of the walk behind it, from the position in each open container (siblings are
  // taken as equally large): rises steadily from 0 to 1.
  Walker.prototype.progress = function () {
    if (this.done) return 1;
    let share = 0;
    let scale = 1;
    for (let k = 0; k <= this.sp; k++) {
      const n = this.counts[k];
      if (n === 0) break;
      const inside = k < this.sp ? 1 : 0; // next[k] already counts the child being walked
      share += scale * (this.next[k] - inside) / n;
      scale /= n;
    }
    return Math.min(1, share);
  };

  // Appends the paths of the matches under `value` (at `path`) to `matches` (a new list when
  // not given) and answers it. The query is used as given; `search` trims the field text.
  function searchInObject(value, path, query, options, matches) {
    const list = matches || [];
    new Walker(value, path === undefined ? 'root' : path, query, options, list, null).step();
    return list;
  }

  // A search of the whole document for the search field's text, steppable in slices.
  // `result` (null until done): { query, matches, matchSet, currentMatchIndex, expand, error },
  // where `matchSet` holds the matched paths once each, for marking rows, `expand` the
  // container paths to open so that every match shows (root, every ancestor of a match, a
  // matched container), each once, and `error` is the message of an invalid expression
  // (not shown: it simply matches nothing).
  function createSearchJob(root, fieldText, options) {
    const query = queryOf(fieldText);
    const matches = [];
    const matchSet = new Set();
    const expand = [];
    const walker = query === '' || root === undefined
      ? null
      : new Walker(root, 'root', query, options, matches, matchSet, expand);
    let result = null;

    function finish() {
      if (result === null) {
        result = {
          query,
          matches,
          matchSet,
          currentMatchIndex: matches.length > 0 ? 0 : -1,
          expand,
          error: walker === null ? null : walker.error,
        };
      }
      return true;
    }

    return {
      step(deadline) {
        if (result !== null) return true;
        if (walker !== null && !walker.step(deadline)) return false;
        return finish();
      },
      get done() { return result !== null; },
      get progress() { return result !== null ? 1 : walker === null ? 0 : walker.progress(); },
      get matchCount() { return matches.length; },
      get result() { return result; },
      query,
    };
  }

  // The whole search at once: the same result a job gives when stepped to the end.
  function search(root, fieldText, options) {
    const job = createSearchJob(root, fieldText, options);
    job.step();
    return job.result;
  }

  // The paths of a match list once each, for marking rows (a list from elsewhere, such as a
  // path query, gets its set here).
  function matchSetOf(matches) {
    return new Set(matches);
  }

  // ---------------------------------------------------------------------------------------
  // Stepping and the counter

  function nextMatchIndex(current, count) {
    return count > 0 ? (current + 1) % count : -1;
  }

  function prevMatchIndex(current, count) {
    return count > 0 ? (current - 1 + count) % count : -1;
  }

  // What the counter shows: `position` is "3/17" with matches, else ''; `noMatches` is true
  // when a non-empty query found nothing (the counter then reads "Keine Treffer" / "No
  // matches"); `navigable` enables ▲, ▼ and ☰.
  function searchInfo(matchCount, currentMatchIndex, fieldText) {
    if (matchCount > 0) {
      return { position: (currentMatchIndex + 1) + '/' + matchCount, noMatches: false, navigable: true };
    }
    return { position: '', noMatches: queryOf(fieldText) !== '', navigable: false };
  }

  // ---------------------------------------------------------------------------------------
  // Replacing

  // { pattern, error }: the search text as a global, case-insensitive expression — literal
  // unless in regex mode. An empty search text gives no pattern: nothing is searched, so
  // nothing is replaced (an empty pattern would insert the replacement between every two
  // characters of the value).
  function compileReplace(fieldText, options) {
    const query = queryOf(fieldText);
    if (query === '') return { pattern: null, error: null };
    try {
      return { pattern: new RegExp(options && options.regex ? query : escapeRegex(query), 'gi'), error: null };
    } catch (e) {
      return { pattern: null, error: e.message };
    }
  }

  // Every occurrence in `text` replaced, left to right, without overlaps; the replacement
  // text takes the substitution patterns $& $1…$99 $` $' $$.
  function replaceWith(text, pattern, replacement) {
    if (pattern === null) return text;
    pattern.lastIndex = 0;
    return text.replace(pattern, replacement);
  }

  // { value } the new string, or { error } for an invalid expression.
  function replaceInString(text, fieldText, options, replacement) {
    const compiled = compileReplace(fieldText, options);
    if (compiled.error !== null) return { error: compiled.error };
    return { value: replaceWith(text, compiled.pattern, String(replacement)) };
  }

  function valueAt(root, path) {
    try {
      return JsonCore.getAtPath(root, path);
    } catch {
      return undefined; // a path that does not read is no string to change
    }
  }

  // Replace at one match: { change: { path, value } } to write (also when nothing in the
  // string changes: a path matched by its key alone), { notString: true } when the value is no
  // string, or { error } (the expression's message) for an invalid expression.
  function planReplaceCurrent(root, path, fieldText, options, replacement) {
    const old = valueAt(root, path);
    if (typeof old !== 'string') return { notString: true };
    const compiled = compileReplace(fieldText, options);
    if (compiled.error !== null) return { error: compiled.error };
    return { change: { path, value: replaceWith(old, compiled.pattern, String(replacement)) } };
  }

  // Replace at every match, each distinct path once in list order, string values only:
  // { changes: [{ path, value }] — the strings that differ, in list order; count — the distinct
  // matched paths whose value is a string, changed or not; error — an invalid expression's
  // message (then nothing changes and the count is 0) }. Keys, numbers, booleans, null and
  // containers are never touched, and no value changes type. The caller writes `changes` with
  // EditCore.setValueAtPath under one EditCore.saveUndoState(doc, 'root').
  // Replace at every match: { changes: [{ path, value }], count, error }. A slice job's body
  // (planReplaceAllJob) yields its share done (0 … 1, through `share`); planReplaceAll runs
  // it at once.
  const PLANNED_PER_YIELD = 2048;
  function* planReplaceAllJob(root, matches, fieldText, options, replacement, share = (p) => p) {
    const compiled = compileReplace(fieldText, options);
    if (compiled.error !== null) return { changes: [], count: 0, error: compiled.error };
    const text = String(replacement);
    const seen = new Set();
    const changes = [];
    let count = 0;
    for (let i = 0; i < matches.length; i++) {
      if ((i & (PLANNED_PER_YIELD - 1)) === PLANNED_PER_YIELD - 1) yield share(i / matches.length);
      const path = matches[i];
      if (seen.has(path)) continue;
      seen.add(path);
      const old = valueAt(root, path);
      if (typeof old !== 'string') continue;
      count++;
      const value = replaceWith(old, compiled.pattern, text);
      if (value !== old) changes.push({ path, value });
    }
    return { changes, count, error: null };
  }

  function planReplaceAll(root, matches, fieldText, options, replacement) {
    const job = planReplaceAllJob(root, matches, fieldText, options, replacement);
    for (;;) {
      const step = job.next();
      if (step.done) return step.value;
    }
  }

  // ---------------------------------------------------------------------------------------

  return Object.freeze({
    escapeRegex, queryOf, compileQuery, matchesText, valueText, toggleOption,
    searchInObject, createSearchJob, search, matchSetOf,
    nextMatchIndex, prevMatchIndex, searchInfo,
    compileReplace, replaceInString, planReplaceCurrent, planReplaceAll, planReplaceAllJob,
  });
})();

export default SearchCore;
