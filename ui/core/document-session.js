// DocumentSession — one open document and everything that belongs to it alone: the document
// itself, its tree view, its undo history, its match list, the caches derived from it (sorted
// key lists, the row model's size memos and collapse index, the running measurement) and the
// long jobs working on it. No DOM. Two sessions side by side share nothing, so an edit in one
// never drops the other's caches, and a job of one can only ever write into its own session.
//
// The UI holds one active session and draws it; switching documents swaps that one reference.
// Window-wide preferences (language, theme, the gutter switches) are not part of a session.
//
// Fields (read and written directly, as the cores expect of a tree state):
//   document    jsonData, fileName, fileSize, currentFilePath, sourceFileId, wasConcatenated,
//               originalIndent, originalCrlf, originalBom, isModified
//   indexed     indexed (null, or { doc, size, lines, root } of a file the host keeps mapped
//               and indexed: jsonData is then an empty stand-in of the root's kind),
//               rowSource (its rows, see index-rows.js; the row model asks it instead) and
//               indexedSavedDepth (the undo stack's length when it was last saved)
//   tree view   expandedPaths, expandAllMode, expandAllDepthLimit, _collapsedInExpandAll,
//               totalExpandedCount, visibleRows, metadataDirty, pendingMeasurement,
//               currentExpandLevel, maxDepth, selectedPath, scrollTop, containerHeight,
//               flashPath; selectedIndex is read only, derived from selectedPath and the rows
//   history     undoStack, redoStack (most recent last)
//   match list  matchList (SearchCore's MatchList: the matched nodes, which mark the rows, and
//               their paths made when asked; filled by search or a JSONPath query),
//               searchMatches (the same list read as an array of paths), currentMatchIndex,
//               searchKeysOnly, searchValuesOnly, searchRegex (the search options);
//               `setMatches` replaces the list and its current entry together
//   search text searchText (the search field's text)
//   query       jsonPathText (the JSONPath field's text)
//   bookmarks   bookmarks (the paths bookmarked in the document's file)
//   caches      keys (JsonCore key cache), memo (RowModel memo), nodeCountPending (the status
//               bar waits for the measurement to count the nodes)
//   status bar  statusText, loadText: its node count and load time as last shown, kept while
//               another document is shown
//   table       the table view of a record array (see `createTableState`): built from
//               tableSource, which every edit clears, so the next opening rebuilds
// Later parts of the working state (the texts of the tools) are added here.
//
// Events (`on(name, handler)` answers a function that removes the handler again; `emit` calls
// the handlers in the order they were added, each exactly once per emit):
//   'document'   a document was installed (detail: { nodeCount, totalTime, parseTime })
//   'changed'    the document's content changed (an edit, undo or redo)
//   'modified'   the modified flag or the file the document belongs to changed
//   'view'       the rows were rebuilt or the tree's geometry changed
//   'selection'  the selected row changed
//   'measured'   the row sizes are complete after a measurement in slices
//   'matches'    a JSONPath query replaced the match list (the search counter follows)
//   'shown'      the session is shown again after another one (a tab switch) or the window
//               emptied: views redraw what they show of it
//
// Jobs: `run(job, options)` starts a SliceScheduler job owned by the session;
// `cancelJobs()` ends every job of the session (a new load, an edit, a switch to another
// document). Without a scheduler given, a session runs its jobs on one of its own.

import RowModel from './row-model.js';
import SearchCore from './search-core.js';
import SliceScheduler from './slice-scheduler.js';

const SESSION_EVENTS = Object.freeze(['document', 'changed', 'modified', 'view', 'selection', 'measured', 'matches', 'shown']);

function createEmitter(names) {
  const known = new Set(names);
  const handlers = new Map();
  for (const name of names) handlers.set(name, []);

  function check(name) {
    if (!known.has(name)) throw new Error(`Unbekanntes Ereignis: ${name}`);
  }

  function on(name, handler) {
    check(name);
    const list = handlers.get(name);
    const entry = { handler };
    list.push(entry);
    return () => {
      const at = list.indexOf(entry);
      if (at >= 0) list.splice(at, 1);
    };
  }

  // A handler that throws does not keep the others from running.
  function emit(name, detail) {
    check(name);
    for (const { handler } of [...handlers.get(name)]) {
      try {
        handler(detail);
      } catch (e) {
        console.error(`Ereignis ${name}:`, e);
      }
    }
  }

  return { on, emit };
}

// The table of a document: `tableSource` the array it was built from (null: none, or edited
// since); `tableData` its flattened rows; `tableColumnState` the column settings in the form
// TableCore keeps them ({ all, hidden, pinned, rules }); `tableColumns` the visible columns,
// pinned first; `tableFilteredData` the rows shown; the quick filter, sort, first shown row
// and horizontal offset.
function createTableState() {
  return {
    tableSource: null,
    tablePath: 'root',
    tableData: [],
    tableColumnState: { all: [], hidden: new Set(), pinned: new Set(), rules: [] },
    tableColumns: [],
    tableFilteredData: [],
    tableFilter: '',
    tableSortCol: null,
    tableSortAsc: true,
    tableVirtualStart: 0,
    tableScrollLeft: 0,
  };
}

function createDocumentSession(options = {}) {
  const scheduler = options.scheduler || SliceScheduler.createScheduler();
  const events = createEmitter(SESSION_EVENTS);
  const session = {
    // Document
    jsonData: undefined, // absent: no document loaded
    fileName: '',
    fileSize: 0,
    currentFilePath: null, // resolved form, as the host answers it
    sourceFileId: null, // host file_id of currentFilePath as loaded or saved: a copy checks it
    wasConcatenated: false,
    originalIndent: '  ',
    originalCrlf: false,
    originalBom: false, // the source began with a UTF-8 byte-order mark
    isModified: false,
    indexed: null, // a document too large for the page: the host holds it (see above)
    rowSource: null,
    indexedSavedDepth: 0,

    // Tree view, with the document's key cache and size memo (see RowModel.createTreeState)
    ...RowModel.createTreeState(undefined, ''),
    selectedPath: null, // the selection; its row index is derived (selectedIndex)
    scrollTop: 0,
    containerHeight: 0, // tree area height in pixels, measured by every full render
    flashPath: null, // path a bookmark jump is flashing

    // History
    undoStack: [],
    redoStack: [],

    // Bookmarks of the document's file (the stored record's list for its file key)
    bookmarks: [],

    // Match list (filled by search) and the search field's text
    searchText: '',
    matchList: SearchCore.matchListOf(undefined, []),
    currentMatchIndex: -1,
    searchKeysOnly: false,
    searchValuesOnly: false,
    searchRegex: false,

    // JSONPath bar
    jsonPathText: '',

    nodeCountPending: false,
    statusText: '',
    loadText: '',

    // Table view: rows, columns and their settings, filter, sort and position
    table: createTableState(),

    // The selected path's row in the rows as they are now, -1 when none shows it. Derived,
    // never stored: the path is the selection (RowModel.selectPath sets it).
    get selectedIndex() {
      return RowModel.selectedRowIndex(session);
    },

    on: events.on,
    emit: events.emit,
    get searchMatches() {
      return session.matchList.view;
    },
    set searchMatches(paths) {
      session.setMatches(paths);
    },
    // `matches` is a search's MatchList or a list of paths (a query's results); `current`
    // defaults to the first match.
    setMatches(matches, current = matches.length > 0 ? 0 : -1) {
      session.matchList = SearchCore.matchListOf(session.jsonData, matches);
      session.currentMatchIndex = current;
    },
    run(job, runOptions = {}) {
      return scheduler.run(job, { ...runOptions, owner: session });
    },
    cancelJobs() {
      scheduler.cancelOwner(session);
    },
    jobs() {
      return scheduler.jobsOf(session);
    },
  };
  return session;
}

const DocumentSession = Object.freeze({ SESSION_EVENTS, createEmitter, createDocumentSession, createTableState });

export default DocumentSession;
