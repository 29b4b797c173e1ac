// WorkspaceModel — the rules of the open documents that need no page: the stored tree view
// of a tab (`safeView`), the workspace record written at every change and read back at the
// next start, the recent-files list, the stored preferences over any key-value storage, the
// operation queue that runs document operations one at a time, and the small decisions of
// the tab strip (labels, the neighbour that takes over a closed tab, the own-row layout).
// Pure: no DOM, never changes its inputs. Whatever comes out of storage may be anything a
// user or an older version left there, so every reader here answers a usable value and
// never throws.

const WorkspaceModel = (function () {
  const VIEW_PATHS_KEPT = 500; // expanded or collapsed paths kept per stored view
  const RESTORED_TABS = 30; // elements of a stored record looked at
  const RECENT_KEPT = 12;

  const texts = (list) => {
    const out = [];
    for (let i = 0; i < list.length && out.length < VIEW_PATHS_KEPT; i++) {
      if (typeof list[i] === 'string') out.push(list[i]);
    }
    return out;
  };

  // Reads a member of whatever was stored; a hostile getter counts as absent.
  function member(value, key) {
    if (value === null || typeof value !== 'object') return undefined;
    try {
      return value[key];
    } catch {
      return undefined;
    }
  }

  // The tree view of a tab in its one normalised form.
  function safeView(view) {
    const scrollTop = member(view, 'scrollTop');
    const expanded = member(view, 'expanded');
    const collapsed = member(view, 'collapsed');
    const depth = member(view, 'depth');
    const selectedPath = member(view, 'selectedPath');
    return {
      scrollTop: typeof scrollTop === 'number' && Number.isFinite(scrollTop) ? Math.max(0, scrollTop) : 0,
      expanded: Array.isArray(expanded) ? texts(expanded) : ['root'],
      expandAllMode: member(view, 'expandAllMode') === true,
      depth: Number.isInteger(depth) && depth > 0 ? depth : null,
      collapsed: Array.isArray(collapsed) ? texts(collapsed) : [],
      selectedPath: typeof selectedPath === 'string' ? selectedPath : null,
    };
  }

  // The view of a tree state (a document session): `expandAllDepthLimit` null is unlimited.
  function viewOf(tree) {
    const limit = tree.expandAllDepthLimit;
    return safeView({
      scrollTop: tree.scrollTop,
      expanded: [...tree.expandedPaths],
      expandAllMode: tree.expandAllMode,
      depth: typeof limit === 'number' && Number.isFinite(limit) ? limit : null,
      collapsed: tree._collapsedInExpandAll ? [...tree._collapsedInExpandAll] : [],
      selectedPath: tree.selectedPath,
    });
  }

  // What a tree state takes from a stored view. The level display follows the depth limit;
  // everything open without a limit is the deepest level, as expand all leaves it.
  function treeFieldsOf(view, maxDepth) {
    const v = safeView(view);
    let level = v.depth === null ? 1 : v.depth;
    if (v.expandAllMode && v.depth === null) level = Math.max(1, maxDepth || 1);
    return {
      expandedPaths: new Set(v.expanded),
      expandAllMode: v.expandAllMode,
      expandAllDepthLimit: v.depth,
      _collapsedInExpandAll: new Set(v.collapsed),
      currentExpandLevel: level,
      scrollTop: v.scrollTop,
      selectedPath: v.selectedPath,
    };
  }

  // The record stored under `lumora-workspace`. `entries` in tab order, each { id, path,
  // view }; `active` the live facts of the active entry: { id, path (its current file),
  // view (its live view) }, or null. Entries without a path (browser picks, result tabs)
  // are not stored.
  function workspaceRecord(entries, active) {
    const tabs = [];
    for (const entry of entries) {
      const isActive = active !== null && active !== undefined && entry.id === active.id;
      const path = isActive ? active.path : entry.path;
      if (typeof path !== 'string' || path === '') continue;
      tabs.push({ path, view: safeView(isActive ? active.view : entry.view) });
    }
    const activePath = active && typeof active.path === 'string' && active.path !== '' ? active.path : null;
    return { tabs, active: activePath };
  }

  // The tabs a stored record brings back, as { path, name, view } in order, and the index of
  // the one to activate (-1 when none). `nameOf(path)` gives a tab's name.
  function restoredTabs(record, nameOf) {
    const none = { tabs: [], activeIndex: -1 };
    const list = member(record, 'tabs');
    if (!Array.isArray(list)) return none;
    const tabs = [];
    const seen = new Set();
    for (let i = 0; i < list.length && i < RESTORED_TABS; i++) {
      const path = member(list[i], 'path');
      if (typeof path !== 'string' || path === '' || seen.has(path)) continue;
      seen.add(path);
      let name;
      try {
        name = String(nameOf(path));
      } catch {
        name = path;
      }
      tabs.push({ path, name, view: safeView(member(list[i], 'view')) });
    }
    if (tabs.length === 0) return none;
    const active = member(record, 'active');
    const at = tabs.findIndex((tab) => tab.path === active);
    return { tabs, activeIndex: at >= 0 ? at : 0 };
  }

  // The stored recent-files list as the UI uses it: texts only, no repeats, at most 12.
  function recentList(stored) {
    if (!Array.isArray(stored)) return [];
    const out = [];
    for (const path of stored) {
      if (out.length === RECENT_KEPT) break;
      if (typeof path === 'string' && path !== '' && !out.includes(path)) out.push(path);
    }
    return out;
  }

  // `path` put in front, an earlier occurrence removed, at most 12 kept.
  function withRecent(list, path) {
    const rest = recentList(list).filter((p) => p !== path);
    return [path, ...rest].slice(0, RECENT_KEPT);
  }

  // JSON preferences over a storage with getItem and setItem (the page's localStorage).
  // A read answers `fallback` when the key is absent, holds null or does not parse; a
  // write ignores every failure (a full or refused storage, a value without JSON form).
  function createPreferences(getStorage) {
    const storage = () => (typeof getStorage === 'function' ? getStorage() : getStorage);
    function readPreference(key, fallback) {
      try {
        const text = storage().getItem(key);
        if (text === null || text === undefined) return fallback;
        const value = JSON.parse(text);
        return value === null ? fallback : value;
      } catch {
        return fallback;
      }
    }
    function writePreference(key, value) {
      try {
        const text = JSON.stringify(value);
        if (text !== undefined) storage().setItem(key, text);
      } catch {
        // the preference keeps its stored value
      }
    }
    return { readPreference, writePreference };
  }

  // Document operations one at a time, in the order asked for. `hooks.begin()` runs when an
  // operation's turn comes, `hooks.end()` after it whatever its outcome. `hooks.wait()` runs
  // only when the operation goes on past the task it started in (it answered a promise),
  // before anything else can run: an operation that finishes at once (a switch to a loaded
  // tab) is over before any input or frame could see the page, so it needs no waiting state.
  // The caller gets the operation's own promise and sees its failure; the queue goes on with
  // the next one. An operation must not wait for one queued after it: it would wait for itself.
  function createOperationQueue(hooks = {}) {
    let tail = Promise.resolve();
    let running = false;
    function finish() {
      running = false;
      try {
        if (hooks.end) hooks.end();
      } catch (e) {
        console.error('Ende des Vorgangs:', e);
      }
    }
    function start(operation) {
      running = true;
      let result;
      try {
        if (hooks.begin) hooks.begin();
        result = operation();
      } catch (e) {
        finish();
        throw e;
      }
      if (result === null || (typeof result !== 'object' && typeof result !== 'function') ||
          typeof result.then !== 'function') {
        finish();
        return result;
      }
      try {
        if (hooks.wait) hooks.wait();
      } catch (e) {
        console.error('Warten auf den Vorgang:', e);
      }
      return Promise.resolve(result).finally(finish);
    }
    function queue(operation) {
      const run = tail.then(() => start(operation));
      tail = run.catch(() => {});
      return run;
    }
    return { queue, busy: () => running, idle: () => tail };
  }

  // What a tab shows. `entry`: { path, name, state }; `working` the active document's
  // session when the entry is active (its live flag and name), else null.
  function tabLabel(entry, working, nameOf) {
    const session = working || entry.state || null;
    const modified = Boolean(session && session.isModified);
    let name;
    if (working) name = working.fileName;
    else if (entry.name) name = entry.name;
    else if (entry.path) name = nameOf(entry.path);
    else name = 'JSON';
    if (!name) name = 'JSON';
    const path = working && working.currentFilePath ? working.currentFilePath : entry.path;
    const title = path || entry.name || (working ? working.fileName : '') || name;
    return { text: (modified ? '● ' : '') + name, title, modified };
  }

  // The id that becomes active when `id` closes: its right neighbour, or its left one when
  // it is the last; null when it is the only tab (or unknown).
  function neighbourOf(ids, id) {
    const at = ids.indexOf(id);
    if (at < 0 || ids.length < 2) return null;
    return at + 1 < ids.length ? ids[at + 1] : ids[at - 1];
  }

  // Whether the tabs need a row of their own. All widths in pixels.
  function tabsNeedOwnRow({ inner, controlsWidth, tabWidths, gap }) {
    if (tabWidths.length === 0) return false;
    let needed = 0;
    for (const w of tabWidths) needed += w;
    needed += (tabWidths.length - 1) * gap;
    return needed > inner - controlsWidth;
  }

  return Object.freeze({
    VIEW_PATHS_KEPT, RESTORED_TABS, RECENT_KEPT,
    safeView, viewOf, treeFieldsOf, workspaceRecord, restoredTabs, recentList, withRecent,
    createPreferences, createOperationQueue, tabLabel, neighbourOf, tabsNeedOwnRow,
  });
})();

export default WorkspaceModel;
