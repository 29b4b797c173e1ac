// RowModel — the tree's visible rows over the expansion state. It measures every container
// (subtree size and rows by expansion depth), lists rows in materialised mode, answers range,
// count and index queries in expand-all mode by skipping whole subtrees by their sizes, and
// performs the state steps of expand all, collapse all and the level controls.
// Pure: no DOM. Every operation takes the tree view state (or a value) explicitly; the UI keeps
// the state in one place and wraps these as its globals.
// An ES module: the page and node import the same table.

import JsonCore from './json-core.js';

const RowModel = (function () {
  const hasOwn = Object.prototype.hasOwnProperty;

  // The hidden metadata lives in one non-enumerable symbol-keyed property per container: the
  // depth table, whose last entry is the node size. A symbol key is never serialised, listed,
  // copied by spread or matched by a member test (those take text keys). Reading it is an
  // ordinary property load, roughly ten times faster than a WeakMap lookup, and it adds no
  // ephemeron entries for the collector to trace on documents of millions of containers.
  const DEPTHS = Symbol('nodeDepths');

  // Entries 0 … DEPTH_CAP of a depth table are kept exactly. A subtree higher than
  // DEPTH_CAP + 1 keeps those entries plus its size (DEPTH_CAP + 2 in all) and answers deeper
  // questions by a memoised walk. Without the cap a chain 10,000 levels deep would store
  // 50 million entries; level steps never ask beyond the sampled depth limit of 50.
  const DEPTH_CAP = 64;
  const TRUNCATED = DEPTH_CAP + 2;

  const WIDE_ROOT = 10000; // more root children than this open in expand-all mode, limit 1
  const WIDE = 32; // from this many siblings on, a skip searches prefix sums instead of scanning
  // A wide array's prefix sums are recorded while it is measured, when its elements are in the
  // processor cache anyway: whole sizes, and sizes for the first few depth limits below it, so
  // that expand all and the first level steps never pass over millions of elements again.
  const LIMITS_KEPT = 3;
  const SPARE_SUMS = LIMITS_KEPT + 2; // arrays of dropped sums a wide node keeps for its next build
  const SAMPLE_CHILDREN = 20; // the sampled depth looks at this many children per container
  const CLOCK_EVERY = 1024; // children measured between two looks at the clock

  const now = typeof performance !== 'undefined' && typeof performance.now === 'function'
    ? () => performance.now()
    : () => Date.now();

  // Tables are never changed after they are attached, so the common ones are shared: an
  // empty container below the root, a container whose children are all one row, and the
  // small three-entry tables of records (a bounded intern table).
  const EMPTY_TABLE = Object.freeze([1]);
  const LEAF_TABLES = [];
  for (let n = 0; n < 256; n++) LEAF_TABLES.push(Object.freeze([1, 1 + n]));
  const TRIPLES = new Map();
  const TRIPLES_KEPT = 16384;

  function leafTable(size) {
    return size - 1 < LEAF_TABLES.length ? LEAF_TABLES[size - 1] : [1, size];
  }

  function tripleTable(first, size) {
    if (first >= 2048 || size >= 2097152) return [1, first, size];
    const key = first * 2097152 + size;
    let t = TRIPLES.get(key);
    if (t === undefined) {
      t = Object.freeze([1, first, size]);
      if (TRIPLES.size < TRIPLES_KEPT) TRIPLES.set(key, t);
    }
    return t;
  }

  // Caches derived from sizes: prefix sums of wide containers, deep counts and the collapse
  // index. They belong to one document (its session holds them, see createMemo), so a change
  // in one document leaves another's caches alone. A whole measurement drops them all, since
  // any container may have changed; an update along a path drops only the entries of the
  // containers it changed. `version` moves with every change of metadata; the collapse index
  // compares it. A value measured without a memo gets one of its own for that call.
  function createMemo() {
    return { version: 0, prefix: new WeakMap(), deep: new WeakMap(), collapse: new WeakMap() };
  }

  function dropAllCaches(memo) {
    memo.version++;
    memo.prefix = new WeakMap();
    memo.deep = new WeakMap();
  }

  // A node's prefix sums are dropped but their arrays kept as spares, which the next build
  // writes again: the sums of a wide array are megabytes (800,000 records: 6.4 MB each), and
  // an edit inside it would otherwise leave a set of them to the collector every time.
  function dropCachesOf(memo, node) {
    const entry = memo.prefix.get(node);
    if (entry !== undefined) {
      const spare = entry.spare || [];
      if (entry.full !== null) spare.push(entry.full);
      if (entry.limited !== null) spare.push(entry.limited);
      if (entry.kept !== null) for (const sums of entry.kept) if (sums) spare.push(sums);
      if (spare.length > SPARE_SUMS) spare.splice(0, spare.length - SPARE_SUMS);
      entry.full = null;
      entry.kept = null;
      entry.limited = null;
      entry.remaining = -1;
      entry.spare = spare;
    }
    memo.deep.delete(node);
  }

  // An array of `length` sums for `entry`: a spare one's buffer when it holds that many and
  // not much more, else a new one with room for a few more elements (a duplicate adds one).
  function sumsArray(entry, length) {
    const spare = entry.spare;
    while (spare !== undefined && spare.length > 0) {
      const buffer = spare.pop().buffer;
      const capacity = buffer.byteLength / Float64Array.BYTES_PER_ELEMENT;
      if (capacity >= length && capacity <= length + (length >> 5) + 64) return new Float64Array(buffer, 0, length);
    }
    return new Float64Array(new ArrayBuffer((length + (length >> 6) + 16) * Float64Array.BYTES_PER_ELEMENT), 0, length);
  }

  // An exact number (a raw JSON value) is an object to `typeof` but one row, like any number.
  const isContainer = JsonCore.isContainer;

  function isPlainObject(value) {
    return isContainer(value) && !Array.isArray(value);
  }

  // ---------------------------------------------------------------------------------------
  // Metadata fields

  const slot = { value: undefined, writable: true, configurable: true, enumerable: false };

  function attach(node, table) {
    if (node[DEPTHS] === undefined) {
      slot.value = table;
      Object.defineProperty(node, DEPTHS, slot);
      slot.value = undefined;
    } else {
      // The property already exists as non-enumerable; assignment keeps that and is cheaper.
      node[DEPTHS] = table;
    }
  }

  // A container that grew after it was measured (a document shown while its pieces still
  // come in) forgets its sizes, so the next measurement is not answered from them meanwhile.
  function forgetMeasurement(node) {
    if (isContainer(node) && node[DEPTHS] !== undefined) node[DEPTHS] = undefined;
  }

  function metadataDepths(value) {
    return isContainer(value) ? value[DEPTHS] : undefined;
  }

  function metadataSize(value) {
    const t = metadataDepths(value);
    return t === undefined ? undefined : t[t.length - 1];
  }

  function hasMetadata(value) {
    return metadataDepths(value) !== undefined;
  }

  function getNodeSize(value) {
    const t = metadataDepths(value);
    return t === undefined ? 1 : t[t.length - 1];
  }

  function getNodeSizeAtDepth(value, remaining, memo) {
    if (!(remaining > 0)) return 1;
    const t = metadataDepths(value);
    if (t === undefined) return 1;
    const last = t.length - 1;
    if (remaining < last) return t[remaining];
    if (t.length < TRUNCATED || remaining === Infinity) return t[last];
    return deepCount(value, remaining, memo || createMemo());
  }

  // Rows of a truncated subtree within `depth` levels, for depth > DEPTH_CAP. A post-order
  // walk that memoises every truncated node it passes: one limit asks each node for the same
  // remaining depth, so a whole deep chain is walked once per limit, not once per frame.
  function memoCount(node, depth, memo) {
    const m = memo.deep.get(node);
    return m !== undefined && m.depth === depth ? m.rows : -1;
  }

  // Rows of `value` within `depth` levels when the table answers, else -1.
  function tableCount(value, depth, memo) {
    if (!isContainer(value) || depth <= 0) return 1;
    const t = value[DEPTHS];
    if (t === undefined) return 1;
    if (t.length < TRUNCATED) return t[depth < t.length ? depth : t.length - 1];
    if (depth <= DEPTH_CAP) return t[depth];
    return memoCount(value, depth, memo);
  }

  function deepCount(node, depth, memo) {
    const known = memoCount(node, depth, memo);
    if (known >= 0) return known;
    const nodes = [node];
    const depths = [depth];
    const lists = [childValues(node)];
    const next = [0];
    const rows = [1];
    let sp = 0;
    for (;;) {
      const list = lists[sp];
      const i = next[sp];
      if (i < list.length) {
        next[sp] = i + 1;
        const child = list[i];
        const d = depths[sp] - 1;
        const n = tableCount(child, d, memo);
        if (n >= 0) {
          rows[sp] += n;
        } else {
          sp++;
          nodes[sp] = child;
          depths[sp] = d;
          lists[sp] = childValues(child);
          next[sp] = 0;
          rows[sp] = 1;
        }
        continue;
      }
      const total = rows[sp];
      memo.deep.set(nodes[sp], { depth: depths[sp], rows: total });
      lists[sp] = null;
      if (sp === 0) return total;
      sp--;
      rows[sp] += total;
    }
  }

  function childValues(node) {
    return Array.isArray(node) ? node : Object.values(node);
  }

  // Height of a measured subtree (the greatest relative depth in it); 0 for a scalar.
  function metadataHeight(value) {
    const t = metadataDepths(value);
    if (t === undefined) return 0;
    if (t.length < TRUNCATED) return t.length - 1;
    // Only subtrees higher than the cap get here: walk their truncated part.
    let best = 0;
    const stack = [value];
    const depthOf = [0];
    while (stack.length > 0) {
      const node = stack.pop();
      const d = depthOf.pop();
      const list = childValues(node);
      for (let i = 0; i < list.length; i++) {
        const child = list[i];
        const ct = metadataDepths(child);
        if (ct === undefined) {
          if (d + 1 > best) best = d + 1;
        } else if (ct.length < TRUNCATED) {
          if (d + ct.length > best) best = d + ct.length;
        } else {
          stack.push(child);
          depthOf.push(d + 1);
        }
      }
    }
    return best;
  }

  // ---------------------------------------------------------------------------------------
  // Measuring

  // A resumable post-order walk with an explicit stack, so nesting is limited by memory only.
  // step(budgetMs) measures for about that long and answers whether the walk is done; the
  // root's row total is then in `total`. A frame keeps, per child-table index j < DEPTH_CAP,
  // the sum over its container children of their entry j, so a finished frame builds its own
  // table in one pass without keeping the children's tables. The per-level arrays are reused
  // from frame to frame: on millions of small containers the collector is the main cost.
  // With { asChild: true } the value is measured as a member (an empty one gets [1]) and only
  // the caches of its own containers are dropped. `options.memo` is the document's memo.
  function createMeasurer(root, options) {
    const whole = !(options && options.asChild);
    const memo = (options && options.memo) || createMemo();
    if (whole) dropAllCaches(memo);
    else memo.version++;
    const nodes = [];
    const lists = []; // an array node itself, or the container members of an object
    const counts = [];
    const next = [];
    const oneRow = []; // scalar and empty children
    const childRows = []; // sum of non-empty container children's sizes
    const longest = []; // longest table among those children
    const sums = []; // per-depth sums of their tables (reused arrays) …
    const sumsLength = []; // … and how much of each is in use
    const prefixes = []; // running row counts of a wide array's elements, in display order
    const limited = []; // per level: null, or per remaining depth r ≤ LIMITS_KEPT the same at r
    const deficits = []; // per level and r: rows the elements so far hide at depth r
    const members = []; // reused lists of an object's container members
    const measuredPrefixes = [];
    let sp = -1;
    let total = 0;
    let done = false;

    function push(node) {
      sp++;
      nodes[sp] = node;
      next[sp] = 0;
      childRows[sp] = 0;
      longest[sp] = 0;
      sumsLength[sp] = 0;
      prefixes[sp] = null;
      limited[sp] = null;
      if (Array.isArray(node)) {
        lists[sp] = node;
        counts[sp] = node.length;
        oneRow[sp] = 0;
        return;
      }
      let list = members[sp];
      if (list === undefined) list = members[sp] = [];
      let k = 0;
      let ones = 0;
      for (const key in node) {
        if (!hasOwn.call(node, key)) continue;
        const v = node[key];
        if (isContainer(v)) list[k++] = v;
        else ones++;
      }
      lists[sp] = list;
      counts[sp] = k;
      oneRow[sp] = ones;
    }

    if (isContainer(root)) push(root);
    else {
      total = 1;
      done = true;
    }

    function pop() {
      if (lists[sp] !== nodes[sp]) lists[sp].length = 0; // release the members
      nodes[sp] = null;
      lists[sp] = null;
      sp--;
    }

    function finish() {
      const node = nodes[sp];
      const ones = oneRow[sp];
      const size = 1 + ones + childRows[sp];
      if (!whole) dropCachesOf(memo, node);
      if (size === 1 && (sp > 0 || !whole)) {
        // An empty container below the root is one row, like a scalar.
        attach(node, EMPTY_TABLE);
        pop();
        if (sp >= 0) oneRow[sp]++;
        return size;
      }
      let table;
      const len = longest[sp] === 0 ? 2 : Math.min(TRUNCATED, 1 + longest[sp]);
      if (len === 2) {
        table = leafTable(size);
      } else {
        const acc = sums[sp];
        if (len === 3) {
          table = tripleTable(1 + ones + acc[0], size);
        } else {
          table = [1];
          const top = len < TRUNCATED ? len - 1 : DEPTH_CAP;
          for (let d = 1; d <= top; d++) table.push(1 + ones + acc[d - 1]);
          if (len === TRUNCATED) table.push(size);
        }
      }
      attach(node, table);
      const pre = prefixes[sp];
      if (pre !== null) {
        const n = counts[sp];
        pre[n] = size - 1;
        const lp = limited[sp];
        for (let r = 1; r <= LIMITS_KEPT; r++) if (lp[r] !== null) lp[r][n] = size - 1 - deficits[sp][r];
        measuredPrefixes.push(node, pre, lp.slice());
      }
      pop();
      if (sp >= 0) addChild(table, size);
      return size;
    }

    // Adds a finished non-empty container child's table to the frame on top of the stack.
    function addChild(table, size) {
      const at = next[sp] - 1; // the child's position
      if (prefixes[sp] === null && counts[sp] >= WIDE && lists[sp] === nodes[sp]) {
        // The first such element of a wide array: every element before it was one row.
        const pre = new Float64Array(counts[sp] + 1);
        for (let j = 0; j <= at; j++) pre[j] = j;
        prefixes[sp] = pre;
        let lp = limited[sp];
        if (lp === null) lp = limited[sp] = [];
        let def = deficits[sp];
        if (def === undefined) def = deficits[sp] = [];
        for (let r = 0; r <= LIMITS_KEPT; r++) {
          lp[r] = null;
          def[r] = 0;
        }
      }
      const lp = limited[sp];
      if (lp !== null) {
        for (let r = 1; r <= LIMITS_KEPT && r < table.length - 1; r++) {
          // Until an element is higher than r, the sums at r equal the whole sums.
          if (lp[r] === null) {
            // A fresh array is zero already: only the sums so far are copied, not the
            // whole width (a wide root's first container would copy millions).
            lp[r] = new Float64Array(counts[sp] + 1);
            lp[r].set(prefixes[sp].subarray(0, at + 1));
          }
          deficits[sp][r] += size - table[r];
        }
      }
      childRows[sp] += size;
      const m = table.length;
      if (m > longest[sp]) longest[sp] = m;
      const used = m < DEPTH_CAP ? m : DEPTH_CAP;
      let acc = sums[sp];
      if (acc === undefined) acc = sums[sp] = [];
      let len = sumsLength[sp];
      // Entries the earlier children lack are their sizes, which the last sum already holds.
      const fill = len === 0 ? 0 : acc[len - 1];
      while (len < used) acc[len++] = fill;
      for (let j = 0; j < used; j++) acc[j] += table[j];
      for (let j = used; j < len; j++) acc[j] += size;
      sumsLength[sp] = len;
    }

    function complete(size) {
      total = size;
      done = true;
      if (whole) dropAllCaches(memo); // nothing derived from a half-measured document survives
      else memo.version++;
      for (let i = 0; i < measuredPrefixes.length; i += 3) {
        memo.prefix.set(measuredPrefixes[i],
          { full: measuredPrefixes[i + 1], kept: measuredPrefixes[i + 2], remaining: -1, limited: null });
      }
      measuredPrefixes.length = 0;
    }

    function step(budgetMs) {
      if (done) return true;
      const deadline = budgetMs === undefined ? Infinity : now() + budgetMs;
      let work = 0;
      while (sp >= 0) {
        const list = lists[sp];
        const n = counts[sp];
        const pre = prefixes[sp];
        const lp = limited[sp];
        const def = deficits[sp];
        const from = next[sp];
        let i = from;
        let pushed = false;
        while (i < n) {
          const child = list[i];
          if (pre !== null) {
            const rows = oneRow[sp] + childRows[sp];
            pre[i] = rows;
            for (let r = 1; r <= LIMITS_KEPT; r++) {
              const a = lp[r];
              if (a !== null) a[i] = rows - def[r];
            }
          }
          i++;
          if (isContainer(child)) {
            next[sp] = i;
            push(child);
            pushed = true;
            break;
          }
          oneRow[sp]++; // only array elements: an object's list holds containers only
        }
        work += i - from + 1;
        if (!pushed) {
          next[sp] = i;
          const size = finish();
          if (sp < 0) {
            complete(size);
            return true;
          }
        }
        if (work >= CLOCK_EVERY) {
          work = 0;
          if (now() >= deadline) return false;
        }
      }
      return true;
    }

    return {
      step,
      get done() { return done; },
      get total() { return total; },
    };
  }

  // Measures a whole value synchronously and answers its row total (1 for a scalar).
  function computeSubtreeSizes(root, memo) {
    const m = createMeasurer(root, { memo });
    m.step();
    return m.total;
  }

  // ---------------------------------------------------------------------------------------
  // Keeping metadata current along a changed path

  // Entry d (0 … DEPTH_CAP) of a child's contribution: none, a one-row value, or its table.
  function contribution(table, d) {
    if (table === null) return 0;
    return table[d < table.length ? d : table.length - 1];
  }

  function contributionOf(value) {
    if (value === undefined) return { table: null, size: 0 };
    if (!isContainer(value)) return { table: EMPTY_TABLE, size: 1 };
    const t = value[DEPTHS];
    return { table: t, size: t[t.length - 1] };
  }

  function sameContribution(a, b) {
    if (a.size !== b.size || a.table.length !== b.table.length) return false;
    for (let i = 0; i < a.table.length; i++) if (a.table[i] !== b.table[i]) return false;
    return true;
  }

  // Builds a table from exact entries 0 … DEPTH_CAP and the size.
  function normalise(entries, size, isRoot) {
    let h = 0;
    while (h <= DEPTH_CAP && entries[h] !== size) h++;
    if (h > DEPTH_CAP) {
      entries.push(size);
      return entries;
    }
    const len = Math.max(h + 1, isRoot ? 2 : 1);
    if (len === 1) return EMPTY_TABLE;
    if (len === 2) return leafTable(size);
    if (len === 3) return tripleTable(entries[1], size);
    entries.length = len;
    return entries;
  }

  // The container at `parentPath` lost the child `removed` and gained the child `added`
  // (either may be undefined: an insertion or a removal; both given: a replacement). Sizes do
  // not depend on sibling order, so array shifts need nothing more. `removed` must still carry
  // the metadata it had when its ancestors were measured; `added` is measured here. Each
  // ancestor costs DEPTH_CAP steps, so an edit never walks the rest of the document.
  // Answers the root's new row total, or -1 (nothing changed) when the path does not lead
  // through measured containers: the caller then measures the whole document again.
  function updateMetadataAlongPath(root, parentPath, removed, added, memo) {
    const parts = JsonCore.parsePath(parentPath);
    const chain = [root];
    let node = root;
    for (let i = 0; i < parts.length; i++) {
      if (!JsonCore.own(node, parts[i])) return -1;
      node = node[parts[i]];
      chain.push(node);
    }
    for (let i = 0; i < chain.length; i++) {
      if (!isContainer(chain[i]) || chain[i][DEPTHS] === undefined) return -1;
    }
    // One leaf for another in the same place: no size, order or depth changes anywhere, and
    // the prefix sums of a wide parent (800,000 records) stay valid.
    const replaced = removed !== undefined && added !== undefined && removed !== added;
    if (replaced && !isContainer(removed) && !isContainer(added)) return getNodeSize(root);
    if (isContainer(removed) && removed[DEPTHS] === undefined) {
      createMeasurer(removed, { asChild: true, memo }).step();
    }
    // Taken before `added` is measured: the two may be one object changed in place.
    const before = contributionOf(removed);
    if (isContainer(added)) createMeasurer(added, { asChild: true, memo }).step();
    const after = contributionOf(added);
    // Likewise a container replaced by one of the same shape (an undone edit inside a
    // record). The same object on both sides changed in place or was renamed, which may
    // reorder its parent, so it always goes on.
    if (replaced && sameContribution(before, after)) return getNodeSize(root);
    if (memo) memo.version++;
    for (let k = 1; k <= chain.length; k++) {
      const ancestor = chain[chain.length - k];
      const t = ancestor[DEPTHS];
      const entries = [];
      for (let d = 0; d <= DEPTH_CAP; d++) {
        // A truncated table holds entries 0 … DEPTH_CAP exactly; an exact one clamps.
        let e = t[d < t.length ? d : t.length - 1];
        if (d >= k) e += contribution(after.table, d - k) - contribution(before.table, d - k);
        entries.push(e);
      }
      const size = t[t.length - 1] + after.size - before.size;
      attach(ancestor, normalise(entries, size, ancestor === root));
      if (memo) dropCachesOf(memo, ancestor);
    }
    return getNodeSize(root);
  }

  // ---------------------------------------------------------------------------------------
  // Expand-all view

  function limitOf(state) {
    const l = state.expandAllDepthLimit;
    return l === null || l === undefined ? Infinity : l;
  }

  // Rows of a node at `depth` when expanded down to the limit, before hand-collapsed nodes.
  // One level deep is the node and its children, which needs no measurement: a wide root at
  // limit 1 is answered while its measurement still runs.
  // `doc` carries the document's caches: { keys, memo } (its session, or a view of it).
  function baseSize(value, depth, limit, doc) {
    if (depth >= limit) return 1;
    if (limit === Infinity) return getNodeSize(value);
    if (limit - depth === 1 && isContainer(value) && value[DEPTHS] === undefined) {
      return 1 + (Array.isArray(value) ? value.length : JsonCore.sortedKeys(value, doc.keys).length);
    }
    return getNodeSizeAtDepth(value, limit - depth, doc.memo);
  }

  // The collapsed paths that hide rows (canonical, naming an existing container above the
  // limit, with no collapsed proper ancestor) and the opened ones that add rows beyond it
  // (see addOpenedEntries). Sorted by text, so the entries strictly inside
  // a path p are the two ranges beginning p + "." and p + "[", summed through prefix sums.
  function collapseIndex(root, collapsed, opened, limit, doc) {
    const entries = [];
    if (opened !== null) addOpenedEntries(entries, root, collapsed, opened, limit, doc);
    if (collapsed !== null) addCollapsedEntries(entries, root, collapsed, limit, doc);
    if (entries.length === 0) return null;
    // No path is in both lists (an opened branch that is collapsed counts as collapsed).
    entries.sort((a, b) => (a.path < b.path ? -1 : 1));
    const cum = new Float64Array(entries.length + 1);
    for (let i = 0; i < entries.length; i++) cum[i + 1] = cum[i] + entries[i].hidden;
    return { entries, cum, total: cum[entries.length], frames: new Map() };
  }

  // The segments of a path text and where each ends in it, or null when the text is not
  // the canonical form of a path (another spelling names no row). The common segments
  // (.name and [index]) are read in one scan: a search may open a million branches, and the
  // full parser costs ten times as much; quoted names go through it.
  function canonicalSegments(text) {
    if (typeof text !== 'string' || !text.startsWith('root')) return null;
    const parts = [];
    const ends = [];
    const n = text.length;
    let i = 4;
    while (i < n) {
      const c = text.charCodeAt(i);
      let j = i + 1;
      if (c === 0x2e) { // .name
        while (j < n && text.charCodeAt(j) !== 0x2e && text.charCodeAt(j) !== 0x5b) j++;
        const key = text.slice(i + 1, j);
        if (JsonCore.appendPath('', key).length !== key.length + 1) return null;
        parts.push(key);
      } else if (c === 0x5b && j < n && text.charCodeAt(j) >= 0x30 && text.charCodeAt(j) <= 0x39) { // [index]
        while (j < n && text.charCodeAt(j) >= 0x30 && text.charCodeAt(j) <= 0x39) j++;
        if (j >= n || text.charCodeAt(j) !== 0x5d || (text.charCodeAt(i + 1) === 0x30 && j > i + 2)) return null;
        parts.push(Number(text.slice(i + 1, j)));
        j++;
      } else {
        return quotedSegments(text);
      }
      ends.push(j);
      i = j;
    }
    return { parts, ends };
  }

  function quotedSegments(text) {
    let parts;
    try {
      parts = JsonCore.parsePath(text);
    } catch (e) {
      return null;
    }
    if (JsonCore.pathFromParts(parts) !== text) return null;
    const ends = [];
    let end = 4;
    for (const part of parts) ends.push((end += JsonCore.appendPath('', part).length));
    return { parts, ends };
  }

  // The node a path names when each proper ancestor passes `open(ancestorPath, depth)` (null:
  // any ancestor will do); undefined otherwise.
  function nodeAlong(root, text, segs, open) {
    let node = root;
    for (let i = 0; i < segs.parts.length; i++) {
      if (open !== null && !open(i === 0 ? 'root' : text.slice(0, segs.ends[i - 1]), i)) return undefined;
      const seg = segs.parts[i];
      if (Array.isArray(node)) {
        if (typeof seg !== 'number' || seg >= node.length) return undefined;
      } else if (!isContainer(node) || typeof seg !== 'string' || !hasOwn.call(node, seg)) {
        return undefined;
      }
      node = node[seg];
    }
    return node;
  }

  // A branch opened beyond the limit adds its children's rows: an entry with negative hidden
  // rows. It counts when it names a non-empty container at or below the limit whose
  // ancestors are all open (each one beyond the limit opened too) and none of them, nor the
  // branch itself, is collapsed.
  function addOpenedEntries(entries, root, collapsed, opened, limit, doc) {
    const open = (path, depth) => (collapsed === null || !collapsed.has(path)) && (depth < limit || opened.has(path));
    for (const p of opened) {
      if (p === 'root') continue;
      const segs = canonicalSegments(p);
      if (segs === null || segs.parts.length < limit) continue;
      const node = nodeAlong(root, p, segs, open);
      if (!isContainer(node) || (collapsed !== null && collapsed.has(p))) continue;
      const children = Array.isArray(node) ? node.length : JsonCore.sortedKeys(node, doc.keys).length;
      if (children > 0) entries.push({ path: p, parts: segs.parts, hidden: -children });
    }
  }

  // A collapsed container above the limit hides its rows, unless a collapsed ancestor hides
  // it already.
  function addCollapsedEntries(entries, root, collapsed, limit, doc) {
    const open = (path) => !collapsed.has(path);
    for (const p of collapsed) {
      const segs = canonicalSegments(p);
      if (segs === null || segs.parts.length >= limit) continue;
      const node = nodeAlong(root, p, segs, open);
      if (!isContainer(node)) continue;
      const hidden = baseSize(node, segs.parts.length, limit, doc) - 1;
      if (hidden > 0) entries.push({ path: p, parts: segs.parts, hidden });
    }
  }

  // Renders ask many times between changes of the collapsed set, so its index is kept per set
  // (in the document's memo) and rebuilt only when the members, the limit, the document or the
  // metadata change. Equal size plus every remembered member still present means the set is
  // unchanged.
  // The expanded set may be large (a search opens every match's branch): it is compared by
  // identity, size and the state's revision, which the model moves whenever it changes a set
  // in place.
  const NO_COLLAPSED = new Set();

  function cachedCollapseIndex(root, collapsed, opened, limit, doc, revision) {
    const memo = doc.memo;
    const key = collapsed === null ? NO_COLLAPSED : collapsed;
    const hit = memo.collapse.get(key);
    const members = collapsed === null ? 0 : collapsed.size;
    if (hit !== undefined && hit.version === memo.version && hit.root === root && hit.limit === limit &&
        hit.opened === opened && hit.openedSize === (opened === null ? 0 : opened.size) &&
        (opened === null || hit.revision === revision) &&
        hit.members.length === members && (collapsed === null || hit.members.every((p) => collapsed.has(p)))) {
      return hit.index;
    }
    const index = collapseIndex(root, collapsed, opened, limit, doc);
    memo.collapse.set(key, { version: memo.version, root, limit, opened, revision,
      openedSize: opened === null ? 0 : opened.size, members: collapsed === null ? [] : Array.from(collapsed), index });
    return index;
  }

  function lowerBound(entries, text) {
    let lo = 0;
    let hi = entries.length;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (entries[mid].path < text) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  // Index ranges of the entries strictly inside `path`: [from1, to1, from2, to2].
  function insideRanges(index, path) {
    const e = index.entries;
    return [lowerBound(e, path + '.'), lowerBound(e, path + '/'),
      lowerBound(e, path + '['), lowerBound(e, path + '\\')];
  }

  function createView(state) {
    // Below limit 1 rows depend on sizes: a running measurement is finished first.
    if (limitOf(state) > 1) finishMeasurement(state);
    const root = state.jsonData;
    const limit = limitOf(state);
    const set = state._collapsedInExpandAll;
    const collapsed = set && set.size > 0 ? set : null;
    // Beyond a depth limit a branch opened by hand (its path in expandedPaths) shows its
    // children; without a limit everything is open anyway.
    const ex = state.expandedPaths;
    const opened = limit !== Infinity && ex && openedBeyond(ex) ? ex : null;
    const doc = cachesOf(state);
    return {
      root,
      rootKey: state.fileName ? state.fileName : 'root',
      limit,
      collapsed,
      opened,
      keys: doc.keys,
      memo: doc.memo,
      revision: state.rowsRevision,
      index: (collapsed !== null || opened !== null) && root !== undefined
        ? cachedCollapseIndex(root, collapsed, opened, limit, doc, state.rowsRevision) : null,
    };
  }

  // Whether a set of expanded paths names anything beside the root.
  function openedBeyond(set) {
    return set.size > 1 || (set.size === 1 && !set.has('root'));
  }

  function expandAllCount(view) {
    if (view.root === undefined) return 0;
    const base = baseSize(view.root, 0, view.limit, view);
    return view.index === null ? base : base - view.index.total;
  }

  // Position of a key in a display key list: binary search over a sorted list, a scan for a
  // seeded list in generation order.
  function keyPosition(keys, key) {
    let lo = 0;
    let hi = keys.length - 1;
    while (lo <= hi) {
      const mid = (lo + hi) >>> 1;
      const k = keys[mid];
      if (k === key) return mid;
      if (k < key) lo = mid + 1;
      else hi = mid - 1;
    }
    return keys.indexOf(key);
  }

  // A frame is an expanded container in the walk. `reductions` holds, per child position, the
  // rows hidden inside that child by collapsed entries (null when none lie inside the frame).
  // `unit`: every child's base size is one row (children at or below the limit, or all of
  // them scalars or empty); `oneRow` besides: no branch inside is collapsed or opened.
  function createFrame(view, node, path, depth, keys, base) {
    const isArray = Array.isArray(node);
    const n = isArray ? node.length : keys.length;
    const t = node[DEPTHS];
    const unit = depth + 1 >= view.limit || t === undefined || t.length <= 2;
    const reductions = view.index === null || (unit && view.opened === null) ? null
      : cachedReductions(view.index, node, path, depth, keys);
    return { node, path, depth, keys, n, isArray, base, pos: 0, unit, oneRow: unit && reductions === null, reductions };
  }

  // Kept per frame path with the index they were summed from: a wide root with thousands of
  // opened records sums them once, not at every window.
  function cachedReductions(index, node, path, depth, keys) {
    const ranges = insideRanges(index, path);
    if (ranges[0] === ranges[1] && ranges[2] === ranges[3]) return null;
    let red = index.frames.get(path);
    if (red === undefined) {
      red = frameReductions(index, node, depth, keys, ranges);
      index.frames.set(path, red);
    }
    return red;
  }

  function frameReductions(index, node, depth, keys, [a1, b1, a2, b2]) {
    const byPos = new Map();
    const add = (from, to) => {
      for (let i = from; i < to; i++) {
        const entry = index.entries[i];
        const seg = entry.parts[depth];
        const pos = Array.isArray(node) ? seg : keyPosition(keys, seg);
        byPos.set(pos, (byPos.get(pos) || 0) + entry.hidden);
      }
    };
    add(a1, b1);
    add(a2, b2);
    const positions = Array.from(byPos.keys()).sort((x, y) => x - y);
    const cum = new Float64Array(positions.length + 1);
    for (let i = 0; i < positions.length; i++) cum[i + 1] = cum[i] + byPos.get(positions[i]);
    return { byPos, positions, cum };
  }

  // Rows hidden in the children before position `pos`.
  function reductionBefore(red, pos) {
    const p = red.positions;
    let lo = 0;
    let hi = p.length;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (p[mid] < pos) lo = mid + 1;
      else hi = mid;
    }
    return red.cum[lo];
  }

  function childAt(f, i) {
    return f.isArray ? f.node[i] : f.node[f.keys[i]];
  }

  function childSize(view, f, i) {
    if (f.oneRow) return 1;
    let size = f.unit ? 1 : baseSize(childAt(f, i), f.depth + 1, view.limit, view);
    if (f.reductions !== null) {
      const r = f.reductions.byPos.get(i);
      if (r !== undefined) size -= r;
    }
    return size;
  }

  // Prefix sums of the children's base sizes in display order. Whole sizes come from the
  // measurement for wide arrays and are kept; sizes under a depth limit are kept for the
  // latest limit only. A limit at or beyond the children's height asks for the whole sizes.
  function childPrefix(view, f) {
    const cd = f.depth + 1;
    const t = f.node[DEPTHS];
    let remaining = view.limit === Infinity ? Infinity : view.limit - cd;
    if (t.length < TRUNCATED && remaining >= t.length - 2) remaining = Infinity;
    let entry = view.memo.prefix.get(f.node);
    if (entry === undefined) {
      entry = { full: null, kept: null, remaining: -1, limited: null };
      view.memo.prefix.set(f.node, entry);
    }
    if (entry.kept !== null && remaining <= LIMITS_KEPT) {
      // No kept sums at r: no element is higher than r, so the whole sums apply.
      if (entry.kept[remaining] === null) remaining = Infinity;
      else return entry.kept[remaining];
    }
    if (remaining === Infinity) {
      if (entry.full === null || entry.full.length !== f.n + 1) entry.full = buildPrefix(view, f, Infinity, entry);
      return entry.full;
    }
    if (entry.remaining !== remaining || entry.limited.length !== f.n + 1) {
      entry.limited = buildPrefix(view, f, view.limit, entry);
      entry.remaining = remaining;
    }
    return entry.limited;
  }

  function buildPrefix(view, f, limit, entry) {
    const cd = f.depth + 1;
    const sums = sumsArray(entry, f.n + 1);
    sums[0] = 0;
    let acc = 0;
    for (let i = 0; i < f.n; i++) {
      acc += baseSize(childAt(f, i), cd, limit, view);
      sums[i + 1] = acc;
    }
    return sums;
  }

  // Rows of the children before position `pos`, relative to the frame's first child.
  function offsetBefore(view, f, pos) {
    if (f.oneRow) return pos;
    if (f.unit) return pos - reductionBefore(f.reductions, pos);
    if (pos >= WIDE) {
      const sums = childPrefix(view, f);
      return sums[pos] - (f.reductions === null ? 0 : reductionBefore(f.reductions, pos));
    }
    let rows = 0;
    for (let i = 0; i < pos; i++) rows += childSize(view, f, i);
    return rows;
  }

  // The last child position at or after f.pos whose first row is at or before `target`.
  function seekChild(view, f, target) {
    const sums = f.unit ? null : childPrefix(view, f);
    const red = f.reductions;
    const rel = target - f.base;
    let lo = f.pos;
    let hi = f.n - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >>> 1;
      const off = (sums === null ? mid : sums[mid]) - (red === null ? 0 : reductionBefore(red, mid));
      if (off <= rel) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  }

  function hasChildrenOf(value, keys) {
    if (Array.isArray(value)) return value.length > 0;
    if (!isContainer(value)) return false;
    return (keys || JsonCore.sortedKeys(value)).length > 0;
  }

  // `position` is the row's place among its siblings (1-based) and `siblings` their number:
  // what a screen reader says as "3 of 12". `parent` is the container the node sits in (null
  // for the root): with the key, or the index position − 1 in an array, it names the node
  // without its path text.
  function makeRow(key, value, path, depth, keys, position = 1, siblings = 1, parent = null) {
    const container = isContainer(value);
    return {
      key,
      value,
      path,
      parent,
      depth,
      hasChildren: container && hasChildrenOf(value, keys),
      isArray: Array.isArray(value),
      isObject: container,
      position,
      siblings,
    };
  }

  // Display key list of an object, none for an array or a scalar.
  function keysOf(value, keyCache) {
    return isPlainObject(value) ? JsonCore.sortedKeys(value, keyCache) : null;
  }

  function isOpenInView(view, value, path, depth, keys) {
    if (!isContainer(value)) return false;
    if (depth >= view.limit && (view.opened === null || !view.opened.has(path))) return false;
    if (Array.isArray(value) ? value.length === 0 : keys.length === 0) return false;
    return view.collapsed === null || !view.collapsed.has(path);
  }

  // The walk's cursor: the frames a range walk left open, from the root down to its last
  // row, kept in the document's memo while the rows stay as they were. A later walk starts
  // in the deepest of them that holds its first row instead of at the root, so a window
  // near the last one (the next row of a selection, a scroll by a few rows) costs the rows
  // between, not the whole depth: at depth 100,000 a walk from the root takes 50 ms.
  function cursorKeyOf(view) {
    return { root: view.root, limit: view.limit, index: view.index, collapsed: view.collapsed, opened: view.opened,
      version: view.memo.version, revision: view.revision, rootKey: view.rootKey };
  }

  function cursorOf(view) {
    const c = view.memo.cursor;
    if (c === undefined || c === null) return null;
    const key = cursorKeyOf(view);
    for (const k in key) if (key[k] !== c.key[k]) return null;
    return c.stack;
  }

  // Rows of a frame's children, relative to its first child.
  function frameSpan(view, f) {
    if (f.span === undefined) f.span = offsetBefore(view, f, f.n);
    return f.span;
  }

  // The deepest kept frame whose children hold row `start`: the frames nest, so the ones
  // that hold it are the first k of the stack.
  function resumeAt(view, start) {
    const stack = cursorOf(view);
    if (stack === null || stack.length === 0) return null;
    const holds = (f) => f.base <= start && start < f.base + frameSpan(view, f);
    if (!holds(stack[0])) return null;
    let lo = 0;
    let hi = stack.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >>> 1;
      if (holds(stack[mid])) lo = mid;
      else hi = mid - 1;
    }
    const kept = stack.slice(0, lo + 1);
    const f = kept[lo];
    f.pos = 0; // its ancestors' positions already point past the child on the way down
    return { stack: kept, index: f.base };
  }

  function rowsInRange(view, start, end) {
    const out = [];
    start = Math.max(0, start);
    if (view.root === undefined || !(end > start) || start >= expandAllCount(view)) return out;
    const root = view.root;
    let index;
    let stack;
    const resumed = start > 0 ? resumeAt(view, start) : null;
    if (resumed !== null) {
      stack = resumed.stack;
      index = resumed.index;
    } else {
      const rootKeys = keysOf(root, view.keys);
      if (start === 0) out.push(makeRow(view.rootKey, root, 'root', 0, rootKeys));
      index = 1;
      stack = [];
      if (isOpenInView(view, root, 'root', 0, rootKeys)) {
        stack.push(createFrame(view, root, 'root', 0, rootKeys, 1));
      }
    }
    rowsFrom(view, stack, index, start, end, out);
    view.memo.cursor = { key: cursorKeyOf(view), stack };
    return out;
  }

  function rowsFrom(view, stack, index, start, end, out) {
    while (stack.length > 0 && index < end) {
      const f = stack[stack.length - 1];
      if (f.pos >= f.n) {
        stack.pop();
        continue;
      }
      if (index < start) {
        if (f.oneRow) {
          // Every child is one row: pass them all in one step.
          const step = Math.min(start - index, f.n - f.pos);
          f.pos += step;
          index += step;
          continue;
        }
        if (f.n - f.pos >= WIDE) {
          const i = seekChild(view, f, start);
          if (i > f.pos) {
            index = f.base + offsetBefore(view, f, i);
            f.pos = i;
          }
        }
        const size = childSize(view, f, f.pos);
        if (index + size <= start) {
          index += size;
          f.pos++;
          continue;
        }
      }
      const i = f.pos++;
      const child = childAt(f, i);
      const key = f.isArray ? '[' + i + ']' : f.keys[i];
      const path = f.isArray ? f.path + key : JsonCore.appendPath(f.path, key);
      const depth = f.depth + 1;
      const keys = keysOf(child, view.keys);
      if (index >= start) out.push(makeRow(key, child, path, depth, keys, i + 1, f.n, f.node));
      index++;
      if (index < end && isOpenInView(view, child, path, depth, keys)) {
        stack.push(createFrame(view, child, path, depth, keys, index));
      }
    }
    return out;
  }

  // Whether `inner` is `outer` or lies inside it (canonical paths: a segment follows with "."
  // or "[").
  function isPathWithin(outer, inner) {
    if (!inner.startsWith(outer)) return false;
    const next = inner.charCodeAt(outer.length);
    return Number.isNaN(next) || next === 0x2e || next === 0x5b;
  }

  function flatIndexInView(view, path) {
    if (view.root === undefined) return -1;
    if (path === 'root') return 0;
    const parts = JsonCore.parsePath(path);
    if (JsonCore.pathFromParts(parts) !== path) return -1;
    let node = view.root;
    let current = 'root';
    let index = 0;
    let from = 0;
    // The walk's cursor knows the rows of the open containers on its way down: the deepest
    // of them on the way to `path` is where the walk begins.
    const kept = cursorOf(view);
    if (kept !== null && kept.length > 0) {
      let lo = -1;
      let hi = kept.length - 1;
      while (lo < hi) {
        const mid = (lo + hi + 1) >>> 1;
        if (isPathWithin(kept[mid].path, path)) lo = mid;
        else hi = mid - 1;
      }
      if (lo >= 0) {
        const f = kept[lo];
        node = f.node;
        current = f.path;
        index = f.base - 1;
        from = f.depth;
      }
    }
    for (let d = from; d < parts.length; d++) {
      const keys = keysOf(node, view.keys);
      if (!isOpenInView(view, node, current, d, keys)) return -1;
      const seg = parts[d];
      let pos;
      if (Array.isArray(node)) {
        if (typeof seg !== 'number' || seg >= node.length) return -1;
        pos = seg;
      } else {
        if (typeof seg !== 'string' || !hasOwn.call(node, seg)) return -1;
        pos = keyPosition(keys, seg);
        if (pos < 0) return -1;
      }
      const f = createFrame(view, node, current, d, keys, index + 1);
      index += 1 + offsetBefore(view, f, pos);
      node = node[seg];
      current = JsonCore.appendPath(current, seg);
    }
    return index;
  }

  // ---------------------------------------------------------------------------------------
  // Operations on the tree view state
  //
  // A state may carry a row source (`rowSource`, see index-rows.js): the rows of a document
  // the page does not hold, answered by the host's index. Every operation below hands such a
  // state to its source first; a state without one (every document in the page) takes the
  // in-memory path unchanged.

  function createTreeState(jsonData, fileName) {
    const state = {
      jsonData,
      fileName: fileName || '',
      expandedPaths: new Set(['root']),
      expandAllMode: false,
      expandAllDepthLimit: null,
      _collapsedInExpandAll: new Set(),
      totalExpandedCount: 0,
      visibleRows: [],
      metadataDirty: true,
      pendingMeasurement: null,
      currentExpandLevel: 1,
      maxDepth: 0,
      keys: JsonCore.createKeyCache(), // the document's sorted key lists
      memo: createMemo(), // the document's caches derived from sizes
      rowsRevision: 0, // moves with every change of the rows this model makes
      selectionCache: null, // the selected path's row index while the rows stay as they were
    };
    return state;
  }

  // The document's caches live on its tree state (its session); a bare state gets them on
  // first use.
  function cachesOf(state) {
    if (state.memo === undefined) state.memo = createMemo();
    if (state.keys === undefined) state.keys = JsonCore.createKeyCache();
    return state;
  }

  // The rows may have changed: what was derived from them is asked again.
  function touch(state) {
    state.rowsRevision = (state.rowsRevision || 0) + 1;
  }

  // The view after a load: materialised mode, only the root open.
  function resetTreeView(state) {
    touch(state);
    state.expandAllMode = false;
    state.expandAllDepthLimit = null;
    state._collapsedInExpandAll = new Set();
    state.expandedPaths = new Set(['root']);
    state.visibleRows = [];
    state.currentExpandLevel = 1;
  }

  // Measuring in slices. The running measurement belongs to the state and to the value it
  // started on; the metadata stays dirty until it is done. Queries that need sizes finish it
  // at once (createView, ensureMeasured), so no answer ever rests on half-measured metadata.
  function beginMeasurement(state) {
    touch(state);
    if (state.rowSource) {
      sourceMeasured(state);
      return;
    }
    const root = state.jsonData;
    state.pendingMeasurement = null;
    state.metadataDirty = true;
    state.totalExpandedCount = 0;
    if (root === undefined) {
      state.metadataDirty = false;
      return;
    }
    state.pendingMeasurement = { root, measurer: createMeasurer(root, { memo: cachesOf(state).memo }) };
  }

  // Whether a measurement of the current document is running; one of a replaced document
  // is dropped.
  function measurementPending(state) {
    if (state.rowSource) return false;
    const job = state.pendingMeasurement;
    if (!job) return false;
    if (job.root === state.jsonData) return true;
    state.pendingMeasurement = null;
    return false;
  }

  // Measures for about `budgetMs` (to the end without a budget). Answers whether the
  // metadata is now clean; the total is then in totalExpandedCount.
  function continueMeasurement(state, budgetMs) {
    if (state.rowSource) return sourceMeasured(state) >= 0;
    if (!measurementPending(state)) return !state.metadataDirty;
    const job = state.pendingMeasurement;
    if (!job.measurer.step(budgetMs)) return false;
    state.pendingMeasurement = null;
    state.totalExpandedCount = job.measurer.total;
    state.metadataDirty = false;
    return true;
  }

  function finishMeasurement(state) {
    if (state.pendingMeasurement) continueMeasurement(state);
  }

  // The document changed: a running measurement would mix old and new sizes.
  function markMetadataDirty(state) {
    touch(state);
    state.pendingMeasurement = null;
    state.metadataDirty = true;
  }

  function measureDocument(state) {
    if (state.rowSource) return sourceMeasured(state);
    if (measurementPending(state)) {
      continueMeasurement(state);
      return state.totalExpandedCount;
    }
    state.totalExpandedCount = state.jsonData === undefined ? 0 : computeSubtreeSizes(state.jsonData, cachesOf(state).memo);
    state.metadataDirty = false;
    return state.totalExpandedCount;
  }

  // Measures when the metadata is stale or the root was never measured (finishing a running
  // measurement); else reads the size.
  function ensureMeasured(state) {
    if (state.rowSource) return sourceMeasured(state);
    const root = state.jsonData;
    if (root === undefined) state.totalExpandedCount = 0;
    else if (state.metadataDirty || (isContainer(root) && !hasMetadata(root))) measureDocument(state);
    else state.totalExpandedCount = getNodeSize(root);
    return state.totalExpandedCount;
  }

  // Keeps clean metadata current after an edit (see updateMetadataAlongPath); dirty metadata
  // or a path that does not resolve leaves it to the next full measurement. An edit during a
  // running measurement ends it.
  function applyEditToMetadata(state, parentPath, removed, added) {
    touch(state);
    if (state.rowSource) return sourceMeasured(state) >= 0;
    if (state.pendingMeasurement) state.pendingMeasurement = null;
    if (state.metadataDirty || state.jsonData === undefined) {
      state.metadataDirty = true;
      return false;
    }
    const total = updateMetadataAlongPath(state.jsonData, parentPath, removed, added, cachesOf(state).memo);
    if (total < 0) {
      state.metadataDirty = true;
      return false;
    }
    state.totalExpandedCount = total;
    return true;
  }

  function getPathDepth(path) {
    return JsonCore.parsePath(path).length;
  }

  function rootChildCount(root, keyCache) {
    if (Array.isArray(root)) return root.length;
    return isContainer(root) ? JsonCore.sortedKeys(root, keyCache).length : 0;
  }

  // A row source's rows are always counted: "measuring" reads its count.
  function sourceMeasured(state) {
    state.pendingMeasurement = null;
    state.metadataDirty = false;
    state.totalExpandedCount = state.rowSource.rowCount();
    return state.totalExpandedCount;
  }

  function buildVisibleRows(state) {
    if (state.rowSource) {
      touch(state);
      state.expandAllMode = true; // rows are asked per window, never listed
      state.visibleRows = [];
      return;
    }
    const root = state.jsonData;
    if (root === undefined) {
      state.visibleRows = [];
      return;
    }
    if (!state.expandAllMode && rootChildCount(root, cachesOf(state).keys) > WIDE_ROOT) {
      // Millions of top-level entries never become row objects. Limit 1 with the same
      // expanded set shows the same rows: beyond the limit an expanded branch is open.
      touch(state);
      state.expandAllMode = true;
      state.expandAllDepthLimit = 1;
      state._collapsedInExpandAll = state.expandedPaths.has('root') ? new Set() : new Set(['root']);
    }
    if (state.expandAllMode) {
      state.visibleRows = [];
      return;
    }
    touch(state);
    const expanded = state.expandedPaths;
    const rows = [];
    const stack = [{ key: state.fileName ? state.fileName : 'root', value: root, path: 'root', depth: 0, position: 1, siblings: 1, parent: null }];
    while (stack.length > 0) {
      const e = stack.pop();
      const keys = keysOf(e.value, cachesOf(state).keys);
      const row = makeRow(e.key, e.value, e.path, e.depth, keys, e.position, e.siblings, e.parent);
      rows.push(row);
      if (!row.hasChildren || !expanded.has(e.path)) continue;
      const depth = e.depth + 1;
      // Pushed last to first so they come off the stack in display order.
      if (Array.isArray(e.value)) {
        const n = e.value.length;
        for (let i = n - 1; i >= 0; i--) {
          const key = '[' + i + ']';
          stack.push({ key, value: e.value[i], path: e.path + key, depth, position: i + 1, siblings: n, parent: e.value });
        }
      } else {
        const n = keys.length;
        for (let i = n - 1; i >= 0; i--) {
          const key = keys[i];
          stack.push({ key, value: e.value[key], path: JsonCore.appendPath(e.path, key), depth, position: i + 1, siblings: n, parent: e.value });
        }
      }
    }
    state.visibleRows = rows;
    if (typeof state.selectedPath === 'string') {
      let at = -1;
      for (let i = 0; i < rows.length; i++) if (rows[i].path === state.selectedPath) { at = i; break; }
      noteRowIndex(state, state.selectedPath, at);
    }
  }

  function getVisibleRowCount(state) {
    if (state.rowSource) return state.rowSource.rowCount();
    if (!state.expandAllMode) return state.visibleRows.length;
    return expandAllCount(createView(state));
  }

  function getExpandedRowsInRange(state, start, end) {
    if (state.rowSource) return state.rowSource.rowsInRange(start, end);
    if (!state.expandAllMode) return state.visibleRows.slice(Math.max(0, start), Math.max(0, end));
    return rowsInRange(createView(state), start, end);
  }

  function getVisibleRow(state, index) {
    if (!Number.isInteger(index) || index < 0) return null;
    if (state.rowSource) return state.rowSource.rowAt(index);
    if (!state.expandAllMode) return index < state.visibleRows.length ? state.visibleRows[index] : null;
    const rows = rowsInRange(createView(state), index, index + 1);
    return rows.length > 0 ? rows[0] : null;
  }

  function getFlatIndexForPath(state, path) {
    if (state.rowSource) return state.rowSource.indexOfPath(path);
    return flatIndexInView(createView(state), path);
  }

  function findVisibleRowIndex(state, path) {
    if (state.rowSource) return state.rowSource.indexOfPath(path);
    if (state.expandAllMode) return getFlatIndexForPath(state, path);
    const rows = state.visibleRows;
    for (let i = 0; i < rows.length; i++) if (rows[i].path === path) return i;
    return -1;
  }

  // Opens the way to `path` in both modes: in expand-all mode the branches beyond the depth
  // limit open through the same set, and a hand-collapsed ancestor opens again. Answers
  // nothing; fails as parsePath does for a malformed path (having added only `root`).
  // A row source may have to ask for the steps: it answers a promise of whether all opened.
  function expandPathTo(state, path) {
    touch(state);
    if (state.rowSource) return state.rowSource.expandPathTo(path);
    state.expandedPaths.add('root');
    const parts = JsonCore.parsePath(path);
    const collapsed = state.expandAllMode ? state._collapsedInExpandAll : null;
    if (collapsed !== null) collapsed.delete('root');
    let current = 'root';
    for (let i = 0; i < parts.length; i++) {
      current = JsonCore.appendPath(current, parts[i]);
      state.expandedPaths.add(current);
      if (collapsed !== null) collapsed.delete(current);
    }
  }

  // The same for many paths that are already canonical and come with their ancestors (a
  // search's branches to open): added as they are.
  function addExpandedPaths(state, paths, from = 0, to = paths.length) {
    touch(state);
    if (state.rowSource) return;
    const set = state.expandedPaths;
    const collapsed = state.expandAllMode && state._collapsedInExpandAll.size > 0 ? state._collapsedInExpandAll : null;
    for (let i = from; i < to; i++) {
      set.add(paths[i]);
      if (collapsed !== null) collapsed.delete(paths[i]);
    }
  }

  // Whether a row shows as open (its toggle symbol, the arrow keys). Beyond the depth limit a
  // branch is open when it was opened by hand (its path expanded).
  function isNodeOpen(state, path, depth) {
    if (state.rowSource) return state.rowSource.isOpen(path);
    if (state.expandAllMode) {
      if (state._collapsedInExpandAll.has(path)) return false;
      return depth < limitOf(state) || state.expandedPaths.has(path);
    }
    return state.expandedPaths.has(path);
  }

  // One node's toggle; answers whether anything changed. In expand-all mode a node above the
  // depth limit closes through the collapsed set, one at or beyond it opens and closes
  // through the expanded set, as in the materialised mode.
  function toggleNode(state, path, depth) {
    touch(state);
    if (state.rowSource) return state.rowSource.toggle(path);
    if (state.expandAllMode) {
      const collapsed = state._collapsedInExpandAll;
      const d = depth === undefined ? getPathDepth(path) : depth;
      if (collapsed.has(path)) {
        collapsed.delete(path);
        if (d >= limitOf(state)) state.expandedPaths.add(path);
      } else if (d < limitOf(state)) {
        collapsed.add(path);
      } else if (state.expandedPaths.has(path)) {
        state.expandedPaths.delete(path);
      } else {
        state.expandedPaths.add(path);
      }
      return true;
    }
    if (state.expandedPaths.has(path)) state.expandedPaths.delete(path);
    else state.expandedPaths.add(path);
    return true;
  }

  // A level step or expand all: hand-collapsed and hand-opened branches give way to the level.
  // Without a limit the expanded set plays no role; go to line keeps it.
  function enterExpandAll(state, limit, keepExpanded = false) {
    touch(state);
    if (state.rowSource) return;
    ensureMeasured(state);
    state.expandAllMode = true;
    state.expandAllDepthLimit = limit;
    state._collapsedInExpandAll = new Set();
    if (!keepExpanded) state.expandedPaths = new Set(['root']);
    state.visibleRows = [];
  }

  function expandAll(state) {
    if (state.rowSource) return false; // would open the whole document
    enterExpandAll(state, null);
    state.expandedPaths = new Set(['root']);
    state.currentExpandLevel = state.maxDepth;
  }

  // Go to line: everything open, the hand-expanded paths kept for a later collapse.
  function expandAllForLine(state) {
    if (state.rowSource) return false; // would open the whole document
    enterExpandAll(state, null, true);
    state.currentExpandLevel = state.maxDepth;
  }

  function collapseAll(state) {
    touch(state);
    if (state.rowSource) {
      state.rowSource.collapseAll();
      state.currentExpandLevel = 1;
      return;
    }
    state.expandAllMode = false;
    state.expandAllDepthLimit = null;
    state._collapsedInExpandAll = new Set();
    state.expandedPaths = new Set(['root']);
    state.currentExpandLevel = 1;
  }

  // One level more: the top level always means fully expanded. Answers whether it changed.
  function expandLevel(state) {
    if (state.rowSource) return false; // the tree over an index opens levels itself (IndexRows.openLevel)
    if (state.currentExpandLevel >= state.maxDepth) return false;
    state.currentExpandLevel++;
    enterExpandAll(state, state.currentExpandLevel >= state.maxDepth ? null : state.currentExpandLevel);
    return true;
  }

  function collapseLevel(state) {
    if (state.rowSource) return false; // the tree over an index opens levels itself (IndexRows.openLevel)
    if (state.currentExpandLevel <= 1) return false;
    state.currentExpandLevel--;
    enterExpandAll(state, state.currentExpandLevel);
    return true;
  }

  // ---------------------------------------------------------------------------------------
  // The selection
  //
  // The selected node is its path (`selectedPath`); the row index is derived from it, so a
  // branch opened or closed above it, a level step, an edit or another view of the same
  // document moves the index with the rows and never onto another node. The derived index is
  // kept while the rows are as they were: the revision this model moves and the parts of the
  // state the rows are built from (a view restored by assignment) are compared.

  function rowsKeyOf(state) {
    const c = state._collapsedInExpandAll;
    const e = state.expandedPaths;
    return {
      revision: state.rowsRevision, root: state.jsonData, rows: state.visibleRows, mode: state.expandAllMode,
      limit: state.expandAllDepthLimit, collapsed: c, collapsedSize: c ? c.size : 0, expanded: e,
      expandedSize: e ? e.size : 0, version: cachesOf(state).memo.version,
    };
  }

  function sameRowsKey(a, b) {
    for (const k in a) if (a[k] !== b[k]) return false;
    return true;
  }

  // `index` is the row of `path` in the rows as they are now (-1: none shows it).
  function noteRowIndex(state, path, index) {
    state.selectionCache = { path, index, shown: index >= 0, key: rowsKeyOf(state) };
  }

  // What is known of the selected path in the rows as they are now: { path, key, index and
  // shown, each undefined until asked }, or null without a selection.
  function selectionFacts(state) {
    const path = state.selectedPath;
    if (typeof path !== 'string' || state.jsonData === undefined) return null;
    const key = rowsKeyOf(state);
    const c = state.selectionCache;
    if (c && c.path === path && sameRowsKey(c.key, key)) return c;
    state.selectionCache = { path, key, index: undefined, shown: undefined };
    return state.selectionCache;
  }

  // The selected path's flat index, or -1 when nothing is selected or its row is not shown
  // (its branch is closed, or an edit took the node away).
  function selectedRowIndex(state) {
    if (state.rowSource) return typeof state.selectedPath === 'string' ? state.rowSource.indexOfPath(state.selectedPath) : -1;
    const c = selectionFacts(state);
    if (c === null) return -1;
    if (c.index === undefined) {
      if (c.shown === false) {
        c.index = -1;
      } else {
        try {
          c.index = findVisibleRowIndex(state, c.path);
        } catch (e) {
          c.index = -1; // not a path
        }
      }
      c.shown = c.index >= 0;
    }
    return c.index;
  }

  // Whether the selected node has a row now. In expand-all mode this follows the path down
  // the document instead of counting the rows before it, so a selection 100,000 levels deep
  // and off screen costs its depth in property reads, not a walk of the rows.
  function selectionShown(state) {
    if (state.rowSource) return selectedRowIndex(state) >= 0;
    const c = selectionFacts(state);
    if (c === null) return false;
    if (c.shown === undefined) c.shown = state.expandAllMode ? shownInExpandAll(state, c.path) : selectedRowIndex(state) >= 0;
    return c.shown;
  }

  function shownInExpandAll(state, path) {
    const segs = canonicalSegments(path);
    if (segs === null) return false;
    const limit = limitOf(state);
    const collapsed = state._collapsedInExpandAll;
    if (collapsed && collapsed.size > 0) {
      for (const c of collapsed) if (typeof c === 'string' && c !== path && isPathWithin(c, path)) return false;
    }
    const depth = segs.parts.length;
    const opened = state.expandedPaths;
    if (depth > limit) {
      for (let i = limit; i < depth; i++) if (!opened.has(path.slice(0, segs.ends[i - 1]))) return false;
    }
    return nodeAlong(state.jsonData, path, segs, null) !== undefined;
  }

  // Selects a node by its path; `index`, when the caller knows it, is its row now.
  function selectPath(state, path, index) {
    state.selectedPath = typeof path === 'string' ? path : null;
    if (state.selectedPath !== null && Number.isInteger(index)) noteRowIndex(state, state.selectedPath, index);
  }

  // The sampled depth: the first SAMPLE_CHILDREN children of each container down to `limit`.
  // It can miss a deep node behind the sample, never report one that is not there.
  function calculateMaxDepth(value, limit) {
    const cap = limit === undefined ? 50 : limit;
    if (!isContainer(value)) return 0;
    let best = 0;
    const stack = [value];
    const depths = [0];
    while (stack.length > 0) {
      const node = stack.pop();
      const d = depths.pop();
      if (d >= cap) continue;
      let seen = 0;
      if (Array.isArray(node)) {
        const n = Math.min(node.length, SAMPLE_CHILDREN);
        for (let i = 0; i < n; i++) {
          seen++;
          if (isContainer(node[i])) {
            stack.push(node[i]);
            depths.push(d + 1);
          }
        }
      } else {
        for (const key in node) {
          if (!hasOwn.call(node, key)) continue;
          if (seen === SAMPLE_CHILDREN) break;
          seen++;
          const child = node[key];
          if (isContainer(child)) {
            stack.push(child);
            depths.push(d + 1);
          }
        }
      }
      if (seen > 0 && d + 1 > best) best = d + 1;
    }
    return best;
  }

  // ---------------------------------------------------------------------------------------

  const RowModel = Object.freeze({
    DEPTH_CAP, WIDE_ROOT,
    // metadata over values
    createMemo, createMeasurer, computeSubtreeSizes, updateMetadataAlongPath,
    getNodeSize, getNodeSizeAtDepth, metadataSize, metadataDepths, metadataHeight, hasMetadata, forgetMeasurement,
    getPathDepth, calculateMaxDepth,
    // the tree view state
    createTreeState, resetTreeView, measureDocument, ensureMeasured, applyEditToMetadata,
    beginMeasurement, continueMeasurement, measurementPending, markMetadataDirty,
    buildVisibleRows, getVisibleRowCount, getVisibleRow, getExpandedRowsInRange,
    findVisibleRowIndex, getFlatIndexForPath, expandPathTo, addExpandedPaths,
    selectedRowIndex, selectionShown, selectPath, noteRowIndex,
    isNodeOpen, toggleNode, expandAll, expandAllForLine, collapseAll, expandLevel, collapseLevel,
  });

  return RowModel;
})();

export default RowModel;
