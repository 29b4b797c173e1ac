// IndexRows — the tree's rows of an indexed document: a file the host keeps mapped with a
// structural index, which answers "children i to j of node n" (host/index_commands.h). The
// page holds only the open branches and a bounded cache of child pages; the row count is
// exact at every moment (each open container knows its child count), and a row whose page
// has not come yet is a placeholder until the reply fills it (`onFilled`). No call here
// waits for the host: queries answer from what is in the page and ask for the rest.
//
// Rows stand as the in-memory tree shows them: an object's members sorted by key (UTF-16 code
// units), asked for as one page; an object wider than SORTED_MOST children (which the page
// could not sort without holding it) shows its members in file order. `index` of an entry or
// row is its place among the rows of its parent; `member` its index in the file, which edits
// name.
//
// Open branches are entries (path, node id, child count, index in the parent, depth) with
// their opened children sorted by index; an entry keeps the rows below it (`inner`) current
// whether it is open or closed, so a branch closed and opened again shows its open children
// as before, as the in-memory model's expanded set does.
//
// Source facts (`rootKey` the root row's label, or a function answering it; `fetch(node, from, to)` answers { count, children: [ChildInfo] } as
// index_children does; `resolve(path)` answers the ChildInfo of a path, as index_node does).
// Pure: no DOM, no bridge.

import JsonCore from './json-core.js';

const IndexRows = (function () {
  const PAGE = 256; // children per request
  const CACHE_BYTES = 32 * 1024 * 1024; // the child pages kept in the page
  const KNOWN_PATHS = 200000; // paths whose child index was seen (a leaf's row by its path)
  const LEVEL_NODES = 10000; // containers a level step may open at once
  const SORTED_MOST = 10000; // objects up to this many members show them sorted (one request)
  const PLACEHOLDER_KEY = '…';

  // The tree's key order: UTF-16 code units, as Array.prototype.sort compares.
  function byKey(a, b) {
    return a.key < b.key ? -1 : a.key > b.key ? 1 : 0;
  }

  function isSorted(e) {
    return e.kind === 'object' && e.baseCount <= SORTED_MOST;
  }

  function standIn(kind) {
    return kind === 'array' ? [] : {};
  }

  function isContainerKind(kind) {
    return kind === 'object' || kind === 'array';
  }

  // A scalar's value from its exact token: numbers a double cannot hold stay exact text.
  function scalarValue(info) {
    switch (info.kind) {
      case 'string': return JSON.parse(info.text);
      case 'number': return JsonCore.parseValue(info.text);
      case 'boolean': return info.text === 'true';
      default: return null;
    }
  }

  // A row of the same shape as the in-memory model's (RowModel.makeRow), with the node's
  // facts: `node` its id, `count` a container's child count, `index` its place in its parent.
  function rowOf(info, parent, depth, index) {
    const isArrayParent = parent.kind === 'array';
    const key = isArrayParent ? '[' + index + ']' : info.key;
    const path = isArrayParent ? parent.path + key : JsonCore.appendPath(parent.path, info.key);
    const container = isContainerKind(info.kind);
    return {
      key,
      value: container ? standIn(info.kind) : scalarValue(info),
      path,
      parent: parent.token,
      depth,
      hasChildren: container && info.count > 0,
      isArray: info.kind === 'array',
      isObject: container,
      position: index + 1,
      siblings: parent.count,
      node: container ? info.id : info.offset,
      kind: info.kind,
      count: container ? info.count : undefined,
      index,
      member: info.index,
      // An inserted or duplicated node, or one inside such a copy: not in the file yet.
      added: Boolean(info.added || parent.copy),
    };
  }

  function bytesOf(children) {
    let n = 64;
    for (const c of children) n += 96 + 2 * ((c.key ? c.key.length : 0) + (c.text ? c.text.length : 0));
    return n;
  }

  function create({ root, rootKey, fetch, resolve, onFilled, onError, cacheBytes = CACHE_BYTES, pageSize = PAGE }) {
    const cache = new Map(); // `${node}:${page}` -> { children, rows, bytes }, least recently used first
    let cachedBytes = 0;
    const pending = new Map(); // page key -> the promise of its answer
    const entries = new Map(); // path -> entry of a container that was opened
    const known = new Map(); // path -> { index, info } of a row made from a page
    const edits = new Map(); // container id -> { values, keys, removed, added, version, events } (see applyEdit)
    let revision = 0;

    function makeEntry(info, parent, path, index) {
      const ed = edits.get(info.id);
      const count = (info.count || 0) + (ed === undefined ? 0 : ed.added.length - ed.removed.size);
      return {
        path, id: info.id, kind: info.kind, count, baseCount: info.count || 0, index,
        member: info.index || 0, key: info.key,
        depth: parent ? parent.depth + 1 : 0, parent, kids: [], open: false, inner: count,
        token: Object.freeze({ node: info.id }),
        copy: Boolean(info.added || (parent && parent.copy)), // shows the node it was copied from
      };
    }

    const rootEntry = makeEntry({ ...root, index: 0 }, null, 'root', 0);
    entries.set('root', rootEntry);
    rootEntry.open = isContainerKind(root.kind);

    function sizeOf(e) {
      return e.open ? 1 + e.inner : 1;
    }

    // e's size changes by `delta`: its ancestors' inner rows follow up to the first closed one.
    function propagate(e, delta) {
      for (let p = e.parent; p !== null && delta !== 0; p = p.parent) {
        p.inner += delta;
        if (!p.open) break;
      }
    }

    function kidPosition(kids, index) {
      let lo = 0, hi = kids.length;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (kids[mid].index < index) lo = mid + 1;
        else hi = mid;
      }
      return lo;
    }

    function setOpen(e, open) {
      if (e.open === open || !isContainerKind(e.kind)) return false;
      const before = sizeOf(e);
      e.open = open;
      propagate(e, sizeOf(e) - before);
      revision++;
      return true;
    }

    // The entry of child `info` of entry `parent` at `path`, made (closed) when new.
    function entryFor(parent, info, path, index) {
      let e = entries.get(path);
      if (e !== undefined) return e;
      e = makeEntry(info, parent, path, index);
      parent.kids.splice(kidPosition(parent.kids, e.index), 0, e);
      entries.set(path, e);
      return e;
    }

    // ---- the page cache

    function pageKey(node, page) {
      return node + ':' + page;
    }

    function evict() {
      for (const [key, page] of cache) {
        if (cachedBytes <= cacheBytes) break;
        cache.delete(key);
        cachedBytes -= page.bytes;
      }
    }

    // The page of entry `e` holding row `index`: a sorted object's members are one page.
    function pageAt(e, index) {
      return isSorted(e) ? 's' : Math.floor(index / pageSize);
    }

    function store(key, children) {
      const old = cache.get(key);
      if (old !== undefined) return old;
      const entry = { children, rows: new Array(children.length), bytes: bytesOf(children) };
      cache.set(key, entry);
      cachedBytes += entry.bytes;
      evict();
      return entry;
    }

    function sortedIfObject(e, children) {
      return isSorted(e) ? [...children].sort(byKey) : children;
    }

    // A promise of page `page` of entry `e` (from the cache, or asked for once).
    function loadPage(e, page) {
      const key = pageKey(e.id, page);
      const hit = cache.get(key);
      if (hit !== undefined) return Promise.resolve(hit);
      let asked = pending.get(key);
      if (asked === undefined) {
        const from = page === 's' ? 0 : page * pageSize;
        const to = page === 's' ? e.baseCount : Math.min(e.baseCount, from + pageSize);
        asked = Promise.resolve(fetch(e.id, from, to)).then((answer) => {
          pending.delete(key);
          const children = answer && Array.isArray(answer.children) ? answer.children : [];
          return store(key, sortedIfObject(e, children));
        }, (error) => {
          pending.delete(key);
          throw error;
        });
        pending.set(key, asked);
      }
      return asked;
    }

    let asking = true; // false while peeking: rows from the cache only
    function request(e, page) {
      if (!asking || pending.has(pageKey(e.id, page))) return;
      const asked = revision;
      loadPage(e, page).then(() => {
        if (onFilled) onFilled(asked);
      }, (error) => {
        if (onError) onError(error);
      });
    }

    function placeholder(e, index, depth) {
      return {
        key: PLACEHOLDER_KEY, value: undefined, path: null, parent: e.token, depth, hasChildren: false,
        isArray: false, isObject: false, position: index + 1, siblings: e.count, placeholder: true, index,
      };
    }

    function remember(path, index, info) {
      if (known.size >= KNOWN_PATHS) known.clear();
      known.set(path, { index, info });
    }

    // ---- edits shown over the file's children (the host keeps the edited text; its rows
    // answer the original's): per container, values and keys replaced by member, members
    // removed, nodes added (before a member, or at the end).


    function editsFor(id) {
      let ed = edits.get(id);
      if (ed === undefined) {
        ed = { values: new Map(), keys: new Map(), removed: new Set(), added: [], version: 0, events: null };
        edits.set(id, ed);
      }
      return ed;
    }

    function overridden(ed, info) {
      const value = ed.values.get(info.index);
      const key = ed.keys.get(info.index);
      if (value === undefined && key === undefined) return info;
      return { ...info, ...(value || {}), ...(key !== undefined ? { key } : {}), index: info.index };
    }

    // Added nodes and removed members in file order: added ones before the member they precede.
    function eventsOf(ed) {
      if (ed.events === null) {
        const events = [];
        for (const m of ed.removed) events.push({ pos: m, add: false, seq: 0 });
        for (const a of ed.added) events.push({ pos: a.before, add: true, seq: a.seq, info: a.info });
        events.sort((x, y) => x.pos - y.pos || (x.add === y.add ? x.seq - y.seq : x.add ? -1 : 1));
        ed.events = events;
      }
      return ed.events;
    }

    // Row `index` of an unsorted container with edits: { member } of the file or { added }.
    function slotAt(ed, index) {
      let shift = 0;
      for (const ev of eventsOf(ed)) {
        const at = ev.pos + shift;
        if (index < at) break;
        if (ev.add) {
          if (index === at) return { added: ev.info };
          shift++;
        } else {
          shift--;
        }
      }
      return { member: index - shift };
    }

    // A sorted object's members with its edits, sorted again.
    function sortedMembers(ed, hit) {
      if (hit.effectiveVersion === ed.version) return hit.effective;
      const list = [];
      for (const c of hit.children) if (!ed.removed.has(c.index)) list.push(overridden(ed, c));
      for (const a of ed.added) list.push(a.info);
      list.sort(byKey);
      hit.effective = list;
      hit.effectiveVersion = ed.version;
      return list;
    }

    // A sorted object's members as shown (with its edits).
    function shownMembers(e, hit) {
      const ed = edits.get(e.id);
      return ed === undefined ? hit.children : sortedMembers(ed, hit);
    }

    // The last member of a name is the one a parse keeps.
    function lastNamed(members, key) {
      for (let i = members.length - 1; i >= 0; i--) if (members[i].key === key) return i;
      return -1;
    }

    // A page's row made before, unless another entry (a copy of the same node) made it.
    function cachedRow(hit, at, e, make) {
      let row = hit.rows[at];
      if (row === undefined || row.parent !== e.token) {
        row = make();
        if (row !== null) hit.rows[at] = row;
      }
      return row;
    }

    function rowFromInfo(e, info, index, depth) {
      const row = rowOf(info, e, depth, index);
      // A container opened here counts its children with the edits made in it.
      const opened = entries.get(row.path);
      if (opened !== undefined && row.count !== undefined && opened.count !== row.count) {
        row.count = opened.count;
        row.hasChildren = opened.count > 0;
      }
      if (!info.added) remember(row.path, index, info);
      return row;
    }

    // The row of child `index` of entry `e`, or a placeholder while its page is asked for.
    function childRow(e, index, depth) {
      const ed = edits.get(e.id);
      const sorted = isSorted(e);
      let member = index;
      if (ed !== undefined && !sorted) {
        const slot = slotAt(ed, index);
        if (slot.added) return rowOf(slot.added, e, depth, index);
        member = slot.member;
      }
      const page = pageAt(e, member);
      const key = pageKey(e.id, page);
      const hit = cache.get(key);
      if (hit === undefined) {
        request(e, page);
        return placeholder(e, index, depth);
      }
      cache.delete(key); // most recently used last
      cache.set(key, hit);
      if (sorted && ed !== undefined) {
        const info = sortedMembers(ed, hit)[index];
        if (info === undefined) return placeholder(e, index, depth);
        if (hit.rowsVersion !== ed.version) {
          hit.rows = new Array(hit.effective.length);
          hit.rowsVersion = ed.version;
        }
        return cachedRow(hit, index, e, () => rowFromInfo(e, info, index, depth));
      }
      const at = page === 's' ? member : member - page * pageSize;
      const found = hit.children[at];
      if (found === undefined) return placeholder(e, index, depth);
      if (ed !== undefined) return rowFromInfo(e, overridden(ed, found), index, depth);
      return cachedRow(hit, at, e, () => rowFromInfo(e, found, index, depth));
    }

    // Applies an edit the host made to the rows shown: `change` is { op: 'value', parent,
    // member, info } (info: { kind, text }), { op: 'rename', parent, member, key },
    // { op: 'remove', parent, member } or { op: 'add', parent, before, info } (info as a
    // child of the host's rows; `before` the member it precedes, the child count at the end).
    // Answers the function that takes it back (an undo), and again puts it back (a redo).
    function applyEdit(change) {
      const ed = editsFor(change.parent);
      let revert;
      if (change.op === 'value' || change.op === 'rename') {
        const map = change.op === 'value' ? ed.values : ed.keys;
        const had = map.has(change.member);
        const before = map.get(change.member);
        map.set(change.member, change.op === 'value' ? change.info : change.key);
        revert = () => {
          if (had) map.set(change.member, before);
          else map.delete(change.member);
        };
      } else if (change.op === 'remove') {
        ed.removed.add(change.member);
        revert = () => ed.removed.delete(change.member);
      } else {
        const item = { before: change.before, seq: ++addSeq, info: { ...change.info, added: true } };
        ed.added.push(item);
        revert = () => ed.added.splice(ed.added.indexOf(item), 1);
      }
      changed(change.parent, ed, change.op !== 'value');
      return () => {
        revert();
        changed(change.parent, ed, change.op !== 'value');
        return () => applyEdit(change);
      };
    }
    let addSeq = 0;

    // The rows of container `id` are made afresh; a change of its members (not only of a
    // value) closes its open branches, whose places moved, and counts its rows again.
    function forgetRows(id) {
      for (const [key, page] of cache) if (key.startsWith(id + ':')) page.rows = new Array(page.rows.length);
    }

    function changed(id, ed, members) {
      ed.version++;
      ed.events = null;
      forgetRows(id);
      revision++;
      if (!members) return;
      known.clear(); // places among siblings moved
      for (const e of [...entries.values()]) {
        if (e.id !== id) continue;
        for (const kid of e.kids) dropEntry(kid);
        e.kids = [];
        const before = sizeOf(e);
        e.count = e.baseCount - ed.removed.size + ed.added.length;
        e.inner = e.count;
        propagate(e, sizeOf(e) - before);
        if (e.parent !== null) forgetRows(e.parent.id); // its row says the count
      }
    }

    function entryRow(e) {
      const row = {
        key: e.parent === null ? (typeof rootKey === 'function' ? rootKey() : rootKey) : (e.parent.kind === 'array' ? '[' + e.index + ']' : e.key),
        value: isContainerKind(e.kind) ? standIn(e.kind) : undefined,
        path: e.path, parent: e.parent === null ? null : e.parent.token, depth: e.depth,
        hasChildren: e.count > 0, isArray: e.kind === 'array', isObject: isContainerKind(e.kind),
        position: e.index + 1, siblings: e.parent === null ? 1 : e.parent.count, node: e.id, kind: e.kind,
        count: e.count, index: e.index, member: e.member, added: e.copy,
      };
      return row;
    }

    // ---- rows

    function rowCount() {
      return sizeOf(rootEntry);
    }

    function addPlain(e, from, to, pos, start, end, out) {
      const a = Math.max(start, pos), b = Math.min(end, pos + (to - from));
      for (let r = a; r < b; r++) out.push(childRow(e, from + (r - pos), e.depth + 1));
    }

    function visit(e, base, start, end, out) {
      if (base >= start && base < end) out.push(entryRow(e));
      if (!e.open) return;
      let pos = base + 1;
      let prev = 0;
      for (const kid of e.kids) {
        if (pos >= end) return;
        addPlain(e, prev, kid.index, pos, start, end, out);
        pos += kid.index - prev;
        const size = sizeOf(kid);
        if (pos < end && pos + size > start) visit(kid, pos, start, end, out);
        pos += size;
        prev = kid.index + 1;
      }
      if (pos < end) addPlain(e, prev, e.count, pos, start, end, out);
    }

    function rowsInRange(start, end) {
      const out = [];
      const a = Math.max(0, start), b = Math.min(end, rowCount());
      if (a < b) visit(rootEntry, 0, a, b, out);
      return out;
    }

    function rowAt(index) {
      if (!Number.isInteger(index) || index < 0 || index >= rowCount()) return null;
      return rowsInRange(index, index + 1)[0] || null;
    }

    // Row `index` from what the page holds, a placeholder where it holds nothing; asks the host
    // for nothing (an overview sampling rows all over a document must not fill the cache).
    function peekRow(index) {
      asking = false;
      try {
        return rowAt(index);
      } finally {
        asking = true;
      }
    }

    // The row of child `index` of open entry `e` whose row is `base`.
    function childRowIndex(e, base, index) {
      let pos = base + 1 + index;
      for (const kid of e.kids) {
        if (kid.index >= index) break;
        pos += sizeOf(kid) - 1;
      }
      return pos;
    }

    function partsOf(path) {
      try {
        return JsonCore.parsePath(path);
      } catch {
        return null;
      }
    }

    // The child index of the node at `path` below entry `e`, or -1 when the page has not seen it.
    function indexOfChild(e, part, path) {
      const entry = entries.get(path);
      if (entry !== undefined) return entry.index;
      if (typeof part === 'number') return e.kind === 'array' && part < e.count ? part : -1;
      if (e.kind !== 'object') return -1;
      if (isSorted(e)) {
        const hit = cache.get(pageKey(e.id, 's'));
        if (hit !== undefined) return lastNamed(shownMembers(e, hit), part);
      }
      const seen = known.get(path);
      return seen !== undefined ? seen.index : -1;
    }

    // The row showing `path`, -1 when none does (or the page has not seen the node yet).
    function indexOfPath(path) {
      const parts = partsOf(path);
      if (parts === null) return -1;
      let e = rootEntry;
      let base = 0;
      let current = 'root';
      for (let i = 0; i < parts.length; i++) {
        if (!e.open) return -1;
        current = JsonCore.appendPath(current, parts[i]);
        const index = indexOfChild(e, parts[i], current);
        if (index < 0) return -1;
        base = childRowIndex(e, base, index);
        if (i === parts.length - 1) return base;
        e = entries.get(current);
        if (e === undefined) return -1;
      }
      return base;
    }

    function isOpen(path) {
      const e = entries.get(path);
      return e !== undefined && e.open;
    }

    // The facts of a container row made here (its entry is made on first opening).
    function containerAt(path) {
      const e = entries.get(path);
      if (e !== undefined) return e;
      const seen = known.get(path);
      if (seen === undefined || !isContainerKind(seen.info.kind)) return null;
      const parentPath = JsonCore.parentPath(path);
      const parent = entries.get(parentPath);
      return parent === undefined ? null : entryFor(parent, seen.info, path, seen.index);
    }

    function toggle(path) {
      const e = containerAt(path);
      if (e === null || (e.count === 0 && !e.open)) return false;
      return setOpen(e, !e.open);
    }

    function collapseAll() {
      for (const e of entries.values()) if (e !== rootEntry) setOpen(e, false);
      setOpen(rootEntry, true);
    }

    // The facts of child `part` of entry `e`: { index, info }, asked for when the page has not
    // seen them (a sorted object's page, an array's page, or the host's look-up by path).
    async function stepTo(e, part, path) {
      const seen = known.get(path);
      if (seen !== undefined) return seen;
      let found = null;
      if (e.kind === 'array') {
        if (typeof part !== 'number' || part >= e.count) return null;
        const ed = edits.get(e.id);
        const slot = ed === undefined ? { member: part } : slotAt(ed, part);
        if (slot.added) return { index: part, info: slot.added };
        const k = pageAt(e, slot.member);
        const page = await loadPage(e, k);
        const info = page.children[slot.member - k * pageSize];
        if (info) found = { index: part, info: ed === undefined ? info : overridden(ed, info) };
      } else if (e.kind === 'object' && typeof part === 'string') {
        if (isSorted(e)) {
          const members = shownMembers(e, await loadPage(e, 's'));
          const i = lastNamed(members, part);
          if (i >= 0) found = { index: i, info: members[i] };
        } else {
          const info = await resolve(path);
          if (info) found = { index: info.index, info };
        }
      }
      if (found !== null) remember(path, found.index, found.info);
      return found;
    }

    // Opens every container on the way to `path` and (unless `openLast` is false) the node
    // itself, asking the host for the steps the page has not seen. Answers whether the node
    // was found and the way to it opened.
    async function expandPathTo(path, openLast = true) {
      const parts = partsOf(path);
      if (parts === null) return false;
      setOpen(rootEntry, true);
      let e = rootEntry;
      let current = 'root';
      for (let i = 0; i < parts.length; i++) {
        current = JsonCore.appendPath(current, parts[i]);
        let next = entries.get(current);
        if (next === undefined) {
          const step = await stepTo(e, parts[i], current);
          if (step === null) return false;
          if (!isContainerKind(step.info.kind)) return i === parts.length - 1;
          next = entryFor(e, step.info, current, step.index);
        }
        if (i === parts.length - 1 && !openLast) break;
        setOpen(next, true);
        e = next;
      }
      return true;
    }

    // All children of the entries at `depth` (each one's whole child list, in pages the
    // host allows), or null when there are more than `budget`.
    async function childrenAtDepth(depth, budget) {
      const parents = [...entries.values()].filter((x) => x.depth === depth && x.open && isContainerKind(x.kind));
      let total = 0;
      for (const p of parents) total += p.count;
      if (total > budget) return null;
      const found = [];
      for (const p of parents) {
        if (isSorted(p)) {
          (await loadPage(p, 's')).children.forEach((info, index) => found.push({ parent: p, info, index }));
          continue;
        }
        // Every page of it, asked for together (the budget bounds their number).
        const asked = [];
        for (let k = 0; k * pageSize < p.count; k++) asked.push(loadPage(p, k));
        (await Promise.all(asked)).forEach((part, k) => {
          part.children.forEach((info, at) => found.push({ parent: p, info, index: k * pageSize + at }));
        });
      }
      return found;
    }

    // Opens every container above depth `level` (the root is depth 0): level 1 is the root
    // alone. Answers 'done', or 'wide' when a step would open more than LEVEL_NODES
    // containers, which the wide-document rules refuse.
    async function openLevel(level) {
      const target = Math.max(1, level);
      for (const e of entries.values()) if (e.depth >= target) setOpen(e, false);
      for (let depth = 0; depth < target - 1; depth++) {
        const found = await childrenAtDepth(depth, LEVEL_NODES);
        if (found === null) return 'wide';
        for (const { parent, info, index } of found) {
          if (!isContainerKind(info.kind)) continue;
          const path = parent.kind === 'array' ? parent.path + '[' + index + ']' : JsonCore.appendPath(parent.path, info.key);
          setOpen(entryFor(parent, info, path, index), true);
        }
      }
      return 'done';
    }

    function dropEntry(e) {
      entries.delete(e.path);
      for (const kid of e.kids) dropEntry(kid);
    }

    return Object.freeze({
      rowCount, rowsInRange, rowAt, peekRow, indexOfPath, isOpen, toggle, collapseAll, expandPathTo, openLevel,
      containerAt, applyEdit,
      get revision() { return revision; },
      get cachedBytes() { return cachedBytes; },
      get pendingPages() { return pending.size; },
      openDepth() {
        let depth = 0;
        for (const e of entries.values()) if (e.open && e.depth + 1 > depth) depth = e.depth + 1;
        return depth;
      },
      rootEntry() { return rootEntry; },
    });
  }

  return Object.freeze({ create, PAGE, LEVEL_NODES, CACHE_BYTES, scalarValue });
})();

export default IndexRows;
