// SearchCore — the rules of search and replace over a parsed document: which keys and values
// match a query, the match list in document order, a resumable form of that walk for long
// documents, replacement inside string values, and the figures the search bar shows.
// Pure: no DOM, no document state, inputs never changed.
//
// Options are { keysOnly, valuesOnly, regex } (booleans; absent is false). Matching is
// always case-insensitive. A match is its node: the container holding it and its member key
// or element index (the root itself: no container). The match list keeps them in the
// document's stored member order (a member whose key and value both match is listed twice, key
// first) and makes a match's path text (JsonCore's canonical Path) only when it is asked for:
// on a chain 100,000 levels deep the paths of all matches would hold 10^10 characters.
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

  // ---------------------------------------------------------------------------------------
  // The match list

  const NO_KEY = undefined; // a match at the walk's root itself
  const ROOT = -1; // the link of "no container": a match at the walk's root itself
  const NOWHERE = -3; // the link of a given path that names no node
  const INITIAL_CAPACITY = 64;
  // A container whose matches lie within this many entries of the list is checked by reading
  // them; one with matches further apart gets a Set of its matched keys when first asked.
  const SCANNED_SPAN = 64;
  const INDEXED_PER_CLOCK = 4096;
  const INDEX_SPAN = 32768;

  // The segment a key adds to a path ('.name', '["a b"]', '[3]'); a few thousand of them are
  // kept, since records repeat their keys.
  function segmentOf(cache, key) {
    if (typeof key === 'number') return '[' + key + ']';
    let segment = cache.get(key);
    if (segment === undefined) {
      segment = JsonCore.appendPath('', key);
      if (cache.size < SEGMENTS_KEPT) cache.set(key, segment);
    }
    return segment;
  }

  // Characters of a key's segment: for an index "[", the digits, "]".
  function segmentLength(cache, key) {
    if (typeof key !== 'number') return segmentOf(cache, key).length;
    let n = 3;
    for (let v = key; v >= 10; v = Math.floor(v / 10)) n++;
    return n;
  }

  // The matches of one search (or the paths of a query's results) in list order:
  //   length, pathAt(i) — the i-th match's path, made now; paths() — all of them;
  //   marks(container, key) — whether member `key` (index or key) of `container` is matched,
  //     marksRoot() the walk's root itself: how rows are marked, without any path text;
  //   isAt(i, container, key) — whether match i is that member (the current match's row);
  //   view — the list as an array of path texts, read as a plain array of paths is (its
  //     entries made when read).
  // Containers map to their links, so a row finds whether it is matched through its parent
  // and key: among the matches from its container's first to its last (a Set of the keys for
  // a container with many).
  //
  // A match is the link of its container (`at[i]`, a typed array longer than the list) and its
  // key or index (`keys[i]`). A link is a container on the way to a match, kept as an index
  // into four lists: the link of the container it sits in (ROOT for the walk's root), its key
  // or index there, its own node, and the length of its path text (what a set of paths would
  // hash for it). Typed lists grow by doubling, so a search that finds a million matches
  // allocates a few dozen blocks and no object per match.
  function MatchList(basePath) {
    this.basePath = basePath;
    this.count = 0;
    this.at = new Int32Array(INITIAL_CAPACITY); // per match: its container's link, ROOT, or NOWHERE
    this.keys = []; // per match: its key or index
    this.linkCount = 0;
    this.linkUp = new Int32Array(INITIAL_CAPACITY);
    this.linkLength = new Int32Array(INITIAL_CAPACITY);
    this.linkFirst = new Int32Array(INITIAL_CAPACITY); // per link: its first match, -1 for none
    this.linkLast = new Int32Array(INITIAL_CAPACITY); // and its last one
    this.linkKey = [];
    this.linkNode = [];
    this.given = null; // the paths of a list made from paths
    this.marked = []; // per INDEX_SPAN links a Map: container → its link, for the first `indexed` links
    this.indexed = 0;
    this.shared = null; // container met twice (a document holding one object at two places) → its links
    this.keySets = null; // link → the Set of its matched keys, made when first asked
    this.rootMarked = false;
    this.segments = new Map();
    this.arrayView = null;
  }

  // A set of members by container: one key, or a Set of several.
  function addMark(marked, node, key) {
    const had = marked.get(node);
    if (had === undefined) marked.set(node, key);
    else if (typeof had === 'object') had.add(key);
    else if (had !== key) marked.set(node, new Set([had, key]));
  }

  function hasMark(marked, node, key) {
    const had = marked.get(node);
    if (had === undefined) return false;
    return typeof had === 'object' ? had.has(key) : had === key;
  }

  // `list` (a typed array) with room for at least `need` entries: twice as long, or as long as
  // needed.
  function grown(list, need) {
    const out = new list.constructor(Math.max(need, 2 * list.length));
    out.set(list);
    return out;
  }

  MatchList.prototype.addLink = function (up, key, node, length) {
    const l = this.linkCount;
    if (l === this.linkUp.length) {
      this.linkUp = grown(this.linkUp, l + 1);
      this.linkLength = grown(this.linkLength, l + 1);
      this.linkFirst = grown(this.linkFirst, l + 1);
      this.linkLast = grown(this.linkLast, l + 1);
    }
    this.linkUp[l] = up;
    this.linkLength[l] = length;
    this.linkFirst[l] = -1;
    this.linkKey.push(key);
    this.linkNode.push(node);
    this.linkCount = l + 1;
    return l;
  };

  // Enters the containers holding matches into the container index, from the first link not
  // yet entered, until the clock passes `deadline` (undefined: all of them); answers whether
  // all are in. A walk fills the lists alone and the index is made after it in one tight pass:
  // interleaved with the walk, each entry costs several times as much.
  MatchList.prototype.indexLinks = function (deadline) {
    const timed = deadline !== undefined;
    const first = this.linkFirst;
    const nodes = this.linkNode;
    let l = this.indexed;
    while (l < this.linkCount) {
      // A Map of a bounded size: growing one Map to millions of entries would copy them all
      // at once, far longer than a slice.
      const part = Math.floor(l / INDEX_SPAN);
      if (part === this.marked.length) this.marked.push(new Map());
      const marked = this.marked[part];
      const end = Math.min(this.linkCount, l + INDEXED_PER_CLOCK, (part + 1) * INDEX_SPAN);
      for (; l < end; l++) {
        if (first[l] < 0) continue; // only on the way to matches
        const size = marked.size;
        marked.set(nodes[l], l);
        if (marked.size === size) this.noteShared(nodes[l], l);
      }
      this.indexed = l;
      if (timed && l < this.linkCount && now() >= deadline) return false;
    }
    return true;
  };

  // Container `node`, met before, has link `l` as well.
  MatchList.prototype.noteShared = function (node, l) {
    if (this.shared === null) this.shared = new Map();
    let links = this.shared.get(node);
    if (links === undefined) {
      links = [];
      for (let k = 0; k < l; k++) if (this.linkNode[k] === node && this.linkFirst[k] >= 0) links.push(k);
      this.shared.set(node, links);
    }
    links.push(l);
  };

  // Whether member `key` of the container at link `l` is matched.
  MatchList.prototype.linkMarks = function (l, key) {
    const first = this.linkFirst[l];
    if (first < 0) return false;
    const last = this.linkLast[l];
    if (last - first < SCANNED_SPAN) {
      for (let i = first; i <= last; i++) if (this.at[i] === l && this.keys[i] === key) return true;
      return false;
    }
    if (this.keySets === null) this.keySets = new Map();
    let keys = this.keySets.get(l);
    if (keys === undefined) {
      keys = new Set();
      for (let i = first; i <= last; i++) if (this.at[i] === l) keys.add(this.keys[i]);
      this.keySets.set(l, keys);
    }
    return keys.has(key);
  };

  MatchList.prototype.add = function (link, key) {
    const n = this.count;
    if (n === this.at.length) this.at = grown(this.at, n + 1);
    this.at[n] = link;
    this.keys.push(key);
    this.count = n + 1;
    if (link >= 0) {
      if (this.linkFirst[link] < 0) this.linkFirst[link] = n;
      this.linkLast[link] = n;
    } else if (link === ROOT) this.rootMarked = true;
  };

  Object.defineProperty(MatchList.prototype, 'length', { get() { return this.count; } });

  // The path text of member `key` of the container at `link` (the link's own path when `key`
  // is NO_KEY): one pass up the links, one join.
  MatchList.prototype.linkPath = function (link, key) {
    const parts = [];
    const cache = this.segments;
    if (key !== NO_KEY) parts.push(segmentOf(cache, key));
    for (let l = link; l !== ROOT && this.linkUp[l] !== ROOT; l = this.linkUp[l]) parts.push(segmentOf(cache, this.linkKey[l]));
    parts.reverse();
    return this.basePath + parts.join('');
  };

  MatchList.prototype.pathAt = function (i) {
    if (this.given !== null) return this.given[i];
    if (!(i >= 0 && i < this.count)) return undefined;
    const link = this.at[i];
    return link === ROOT ? this.basePath : link === NOWHERE ? undefined : this.linkPath(link, this.keys[i]);
  };

  MatchList.prototype.paths = function () {
    const out = new Array(this.length);
    for (let i = 0; i < out.length; i++) out[i] = this.pathAt(i);
    return out;
  };

  // Written as JSON (or handed to a test driver), a list is its paths.
  MatchList.prototype.toJSON = function () {
    return this.paths();
  };

  MatchList.prototype.marks = function (container, key) {
    if (this.indexed < this.linkCount) this.indexLinks();
    if (this.shared !== null && this.shared.has(container) && this.shared.get(container).some((l) => this.linkMarks(l, key))) return true;
    for (let part = 0; part < this.marked.length; part++) {
      const link = this.marked[part].get(container);
      if (link !== undefined && this.linkMarks(link, key)) return true; // (one container at two places: in two Maps)
    }
    return false;
  };

  MatchList.prototype.marksRoot = function () {
    return this.rootMarked;
  };

  MatchList.prototype.isAt = function (i, container, key) {
    if (!(i >= 0 && i < this.count)) return false;
    const link = this.at[i];
    if (link === NOWHERE) return false;
    if (link === ROOT) return container === null;
    return this.linkNode[link] === container && this.keys[i] === key;
  };

  const isIndex = (p) => typeof p === 'string' && /^(0|[1-9][0-9]*)$/.test(p);

  Object.defineProperty(MatchList.prototype, 'view', {
    get() {
      if (this.arrayView === null) {
        const list = this;
        this.arrayView = new Proxy([], {
          get(target, p, receiver) {
            if (p === 'length') return list.length;
            if (isIndex(p)) return list.pathAt(Number(p));
            return Reflect.get(target, p, receiver);
          },
          has(target, p) {
            return isIndex(p) ? Number(p) < list.length : Reflect.has(target, p);
          },
          set() { return false; },
        });
      }
      return this.arrayView;
    },
  });

  // The list of the nodes at `paths` in `root` (a query's results), in their order: paths
  // stay as given, and each one that names a node marks it.
  function matchListOfPaths(root, paths) {
    const list = new MatchList('root');
    list.given = paths;
    const links = new Map(); // one link per container met
    for (const path of paths) {
      let parts = null;
      try {
        parts = JsonCore.parsePath(path);
      } catch {
        parts = null;
      }
      let node = root;
      for (let k = 0; parts !== null && k < parts.length - 1; k++) {
        node = node !== null && typeof node === 'object' ? node[parts[k]] : undefined;
        if (node === null || typeof node !== 'object') parts = null;
      }
      if (parts === null) {
        list.add(NOWHERE, NO_KEY); // names nothing: listed, never marks a row
        continue;
      }
      let link = ROOT;
      if (parts.length > 0) {
        link = links.get(node);
        if (link === undefined) links.set(node, link = list.addLink(ROOT, NO_KEY, node, 0));
      }
      list.add(link, parts.length > 0 ? parts[parts.length - 1] : NO_KEY);
    }
    return list;
  }

  // Whether the container of `link` still sits where the search found it, under `root`:
  // each link is checked once per `memo` (a list by link), so a whole list costs one pass
  // over its links, however deep.
  function isAttached(list, link, root, memo) {
    const chain = [];
    let l = link;
    while (memo[l] === undefined) {
      chain.push(l);
      if (list.linkUp[l] === ROOT) break;
      l = list.linkUp[l];
    }
    let ok = memo[l];
    for (let k = chain.length - 1; k >= 0; k--) {
      const c = chain[k];
      const up = list.linkUp[c];
      if (up === ROOT) ok = list.linkNode[c] === root;
      else {
        const parent = list.linkNode[up];
        ok = ok && hasOwn.call(parent, list.linkKey[c]) && parent[list.linkKey[c]] === list.linkNode[c];
      }
      memo[c] = ok;
    }
    return ok;
  }

  function matchListOf(root, matches) {
    return matches instanceof MatchList ? matches : matchListOfPaths(root, matches || []);
  }

  // ---------------------------------------------------------------------------------------
  // The walk

  // Opening the branches of a search's matches adds their path texts to a set: when those
  // texts hold more characters than this plus the walk's own work units (a deep chain, where
  // they grow with the square of the depth), the search opens everything instead.
  const EXPAND_CHARS = 4 * 1024 * 1024;
  const NO_LINK = -2;

  // A walk over `root` (whose path is `basePath`) that adds its matches to `list` (a
  // MatchList), depth first, parents before children, object members in stored order, array
  // elements in index order. `step(deadline)` walks until the clock (performance.now) passes
  // `deadline` — undefined walks to the end — and answers whether the walk is complete; a walk
  // stepped in slices lists exactly what one whole step lists. With `expand` the walk also
  // lists the containers to open so every match shows (root, each match's ancestors, a matched
  // container itself), each once: `openings` entries, each a match's index (its node is the
  // container) or a link (its own container) as -2 - link; `openingPath(j)` makes one's path.
  // The state lives in fields and the loop in one method on plain locals.
  function Walker(root, basePath, query, options, list, expand) {
    const compiled = compileQuery(query, options);
    this.re = compiled.re;
    this.lower = compiled.lower;
    this.error = compiled.error;
    this.testKeys = !(options && options.valuesOnly);
    this.testValues = !(options && options.keysOnly);
    this.testNumbers = this.testValues && compiled.numbers;
    // Booleans have two texts: tested once here.
    this.trueMatches = this.testValues && compiled.error === null && matchesText(compiled, 'true');
    this.falseMatches = this.testValues && compiled.error === null && matchesText(compiled, 'false');
    this.basePath = basePath;
    this.list = list;
    this.expand = !!expand;
    this.openings = new Int32Array(this.expand ? INITIAL_CAPACITY : 0);
    this.openingCount = 0;
    this.expandChars = 0; // characters of the paths of the openings
    this.work = 0; // work units of the slices behind
    // One frame per open container.
    this.keyLists = []; // an object's key list; null for an array
    this.valueLists = []; // an object's member values, or the array itself
    this.ownKeys = []; // per depth, the lists an object's keys and values are read into
    this.ownValues = [];
    // Per depth, whether the key at each place matched, kept while the same key comes back
    // there: records repeat their keys in their order, so most keys are tested once a walk.
    this.ownHits = [];
    this.counts = [];
    this.next = []; // member or element to visit next
    this.nodes = []; // the container itself
    this.segments = []; // the key or index the container sits under in its parent
    this.links = []; // the container's link, made on its first match (NO_LINK until then)
    this.opened = []; // the container is among the openings already
    this.openNext = false; // the container the walk enters next was listed by its key match
    this.sp = -1;
    this.afterKey = false; // the walk stopped between the key and the value of member next[sp]
    this.done = false;

    // An invalid expression matches nothing: no walk.
    if (root === undefined || compiled.error !== null) this.done = true;
    else if (isContainer(root)) {
      this.enter(0, root, NO_KEY, false);
      this.links[0] = list.addLink(ROOT, NO_KEY, root, basePath.length);
      this.sp = 0;
    } else {
      const text = this.testValues ? valueText(root) : null;
      if (text !== null && matchesText(compiled, text)) list.add(ROOT, NO_KEY);
      this.done = true;
    }
  }

  // Sets up the frame at depth `sp` for container `node`, which sits under `segment`.
  Walker.prototype.enter = function (sp, node, segment, opened) {
    if (Array.isArray(node)) {
      this.keyLists[sp] = null;
      this.valueLists[sp] = node;
      this.counts[sp] = node.length;
    } else {
      // Lists reused per depth: a walk over millions of small records allocates none.
      let keys = this.ownKeys[sp];
      let values = this.ownValues[sp];
      let hits = this.ownHits[sp];
      if (keys === undefined) {
        keys = this.ownKeys[sp] = [];
        values = this.ownValues[sp] = [];
        hits = this.ownHits[sp] = [];
      }
      let n = 0;
      for (const key in node) {
        if (!hasOwn.call(node, key)) continue;
        if (keys[n] !== key) {
          keys[n] = key;
          hits[n] = undefined; // not tested yet
        }
        values[n] = node[key];
        n++;
      }
      this.keyLists[sp] = keys;
      this.valueLists[sp] = values;
      this.counts[sp] = n;
    }
    this.next[sp] = 0;
    this.nodes[sp] = node;
    this.segments[sp] = segment;
    this.links[sp] = NO_LINK;
    this.opened[sp] = opened;
  };

  // The link of the container at `level`, made with those of its ancestors on the first match
  // below them.
  Walker.prototype.linkAt = function (level) {
    const links = this.links;
    let k = level;
    while (links[k] === NO_LINK) k--;
    const list = this.list;
    for (k++; k <= level; k++) {
      const key = this.segments[k];
      const up = links[k - 1];
      links[k] = list.addLink(up, key, this.nodes[k], list.linkLength[up] + segmentLength(list.segments, key));
    }
    return links[level];
  };

  Walker.prototype.addOpening = function (entry, chars) {
    const j = this.openingCount;
    if (j === this.openings.length) this.openings = grown(this.openings, j + 1);
    this.openings[j] = entry;
    this.openingCount = j + 1;
    this.expandChars += chars;
  };

  Walker.prototype.openingPath = function (j) {
    const entry = this.openings[j];
    return entry >= 0 ? this.list.pathAt(entry) : this.list.linkPath(-2 - entry, NO_KEY);
  };

  // Adds member `key` of the container at `level` as a match; `opens` when the member is a
  // container, which opens too (the caller marks its frame opened).
  Walker.prototype.append = function (level, key, opens) {
    const link = this.linkAt(level);
    const list = this.list;
    list.add(link, key);
    if (!this.expand) return;
    const opened = this.opened;
    const links = this.links;
    for (let k = level; k >= 0 && !opened[k]; k--) {
      opened[k] = true;
      this.addOpening(-2 - links[k], list.linkLength[links[k]]);
    }
    if (opens) this.addOpening(list.count - 1, list.linkLength[link] + segmentLength(list.segments, key));
  };

  // Whether opening the listed branches costs more than opening everything: their path texts
  // outweigh the walk itself.
  Walker.prototype.expandsTooMuch = function () {
    return this.expandChars > EXPAND_CHARS + this.work;
  };

  // Walks until the clock (performance.now) passes `deadline`, or to the end without one.
  Walker.prototype.step = function (deadline) {
    if (this.done) return true;
    const until = deadline === undefined ? Infinity : +deadline;
    while (!this.walk()) {
      if (until !== Infinity && now() >= until) return false; // no clock without a deadline
    }
    // Done: the frames let go of the document.
    this.sp = -1;
    this.done = true;
    this.keyLists.length = 0;
    this.valueLists.length = 0;
    this.ownKeys.length = 0;
    this.ownValues.length = 0;
    this.ownHits.length = 0;
    this.nodes.length = 0;
    this.segments.length = 0;
    return true;
  };

  // The walk itself, until CLOCK_WORK work units are done (then the caller reads the clock)
  // or to the end; answers whether it is complete. Each tested text counts its length plus
  // NODE_WORK, each member NODE_WORK; in regex mode a tested text counts CLOCK_WORK, so the
  // clock is read after every one. Returning this often keeps the loop in code compiled for
  // this function as a whole, the way out included.
  Walker.prototype.walk = function () {
    const re = this.re;
    const lower = this.lower;
    const testKeys = this.testKeys;
    const testValues = this.testValues;
    const testNumbers = this.testNumbers;
    const trueMatches = this.trueMatches;
    const falseMatches = this.falseMatches;
    const expand = this.expand;
    const unit = re !== null ? REGEX_WORK : 0;
    const keyLists = this.keyLists;
    const valueLists = this.valueLists;
    const counts = this.counts;
    const next = this.next;
    const ownHits = this.ownHits;
    let work = 0;
    let skipKey = this.afterKey;
    let openNext = this.openNext;
    let sp = this.sp;
    let keys = keyLists[sp];
    let hits = ownHits[sp];
    let values = valueLists[sp];
    let n = counts[sp];
    let i = next[sp];
    while (work < CLOCK_WORK) {
      if (i >= n) {
        // The container is done: back to its parent.
        if (keys !== null && n > WIDE) {
          keys.length = 0; // a wide object's lists are not kept for the next small one
          values.length = 0;
          hits.length = 0;
        }
        if (sp === 0) break;
        sp--;
        keys = keyLists[sp];
        hits = ownHits[sp];
        values = valueLists[sp];
        n = counts[sp];
        i = next[sp];
        continue;
      }
      const value = values[i];
      if (keys !== null && testKeys) {
        if (skipKey) skipKey = false;
        else {
          const key = keys[i];
          let hit = hits[i];
          if (hit === undefined) {
            hits[i] = hit = re === null ? key.toLowerCase().includes(lower) : re.test(key);
            work += unit + key.length;
          }
          if (hit) {
            // A matched container opens too.
            const opens = value !== null && typeof value === 'object' && isContainer(value);
            this.append(sp, key, opens);
            openNext = opens && expand;
          }
          work += NODE_WORK;
          if (unit !== 0 && work >= CLOCK_WORK) {
            skipKey = true; // the value next time
            break;
          }
        }
      }
      work += NODE_WORK;
      let text = null;
      if (typeof value === 'string') {
        if (testValues) text = value;
      } else if (typeof value === 'object') {
        if (value === null) {
          // never matches
        } else if (isContainer(value)) {
          next[sp] = i + 1;
          this.enter(++sp, value, keys === null ? i : keys[i], openNext);
          openNext = false;
          keys = keyLists[sp];
          hits = ownHits[sp];
          values = valueLists[sp];
          n = counts[sp];
          i = 0;
          continue;
        } else if (testNumbers) text = value.rawJSON; // an exact number
      } else if (typeof value === 'number') {
        if (testNumbers) text = JsonCore.formatNumber(value);
      } else if (typeof value === 'boolean') {
        if (value ? trueMatches : falseMatches) this.append(sp, keys === null ? i : keys[i], false);
      }
      if (text !== null) {
        if (re === null ? text.toLowerCase().includes(lower) : re.test(text)) {
          this.append(sp, keys === null ? i : keys[i], false);
        }
        work += unit + text.length;
      }
      i++;
    }
    this.work += work;
    this.afterKey = skipKey;
    this.openNext = openNext;
    next[sp] = i;
    this.sp = sp;
    return i >= n && sp === 0;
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
    const list = new MatchList(path === undefined ? 'root' : path);
    new Walker(value, list.basePath, query, options, list, false).step();
    const out = matches || [];
    for (let i = 0; i < list.length; i++) out.push(list.pathAt(i));
    return out;
  }

  // A search of the whole document for the search field's text, steppable in slices.
  // `result` (null until done): { query, matches, currentMatchIndex, expand, expandAll, error },
  // where `matches` is the MatchList, `expand` the containers to open so that every match
  // shows (root, every ancestor of a match, a matched container), each once, as
  // `expand.paths(from, to)` makes their path texts (`expand.length` of them), `expandAll`
  // whether opening everything is the cheaper way to show every match (then `expand` is
  // empty), and `error` the message of an invalid expression (not shown: it simply matches
  // nothing).
  function createSearchJob(root, fieldText, options) {
    const query = queryOf(fieldText);
    const list = new MatchList('root');
    const walker = query === '' || root === undefined
      ? null
      : new Walker(root, 'root', query, options, list, true);
    let result = null;

    function finish() {
      if (result === null) {
        const expandAll = walker !== null && walker.expandsTooMuch();
        const count = expandAll || walker === null ? 0 : walker.openingCount;
        result = {
          query,
          matches: list,
          currentMatchIndex: list.length > 0 ? 0 : -1,
          expand: {
            length: count,
            paths(from = 0, to = count) {
              const out = [];
              for (let j = from; j < to; j++) out.push(walker.openingPath(j));
              return out;
            },
          },
          expandAll,
          error: walker === null ? null : walker.error,
        };
      }
      return true;
    }

    return {
      step(deadline) {
        if (result !== null) return true;
        if (walker !== null && !walker.step(deadline)) return false;
        if (!list.indexLinks(deadline)) return false;
        return finish();
      },
      get done() { return result !== null; },
      get progress() { return result !== null ? 1 : walker === null ? 0 : walker.progress(); },
      get matchCount() { return list.length; },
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

  // Replace at every match, each distinct node once in list order, string values only:
  // { changes: [{ path, value }] — the strings that differ, in list order; count — the distinct
  // matched nodes whose value is a string, changed or not; error — an invalid expression's
  // message (then nothing changes and the count is 0) }. `matches` is a MatchList or a list of
  // paths; a path is made for a changed string only. Keys, numbers, booleans, null and
  // containers are never touched, and no value changes type. A slice job's body
  // (planReplaceAllJob) yields its share done (0 … 1, through `share`); planReplaceAll runs
  // it at once.
  const PLANNED_PER_YIELD = 256;
  function* planReplaceAllJob(root, matches, fieldText, options, replacement, share = (p) => p) {
    const compiled = compileReplace(fieldText, options);
    if (compiled.error !== null) return { changes: [], count: 0, error: compiled.error };
    const list = matchListOf(root, matches);
    const n = list.length;
    const text = String(replacement);
    const changes = [];
    let count = 0;
    if (list.given !== null) {
      // A query's paths: read as they are.
      const seen = new Set();
      for (let i = 0; i < n; i++) {
        if ((i & (PLANNED_PER_YIELD - 1)) === PLANNED_PER_YIELD - 1) yield share(i / n);
        const path = list.given[i];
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
    const seen = new Map();
    let rootSeen = false;
    const attached = [];
    for (let i = 0; i < n; i++) {
      if ((i & (PLANNED_PER_YIELD - 1)) === PLANNED_PER_YIELD - 1) yield share(i / n);
      const link = list.at[i];
      const key = list.keys[i];
      const container = link === ROOT ? null : list.linkNode[link];
      if (container === null ? rootSeen : hasMark(seen, container, key)) continue;
      if (container === null) rootSeen = true;
      else addMark(seen, container, key);
      // A container an edit has taken out of the document since the search is read through
      // the match's path, as the document is now.
      const old = container === null ? root
        : isAttached(list, link, root, attached) ? container[key] : valueAt(root, list.pathAt(i));
      if (typeof old !== 'string') continue;
      count++;
      const value = replaceWith(old, compiled.pattern, text);
      if (value !== old) changes.push({ path: list.pathAt(i), value });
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
    searchInObject, createSearchJob, search, MatchList, matchListOf,
    nextMatchIndex, prevMatchIndex, searchInfo,
    compileReplace, replaceInString, planReplaceCurrent, planReplaceAll, planReplaceAllJob,
  });
})();

export default SearchCore;
