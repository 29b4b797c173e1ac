// The working state of the UI: the active document and its tree view. Every
// script reads and writes these fields here and nowhere else, so a tab can
// later capture and restore the whole set by reference.
'use strict';

const state = {
  // Document
  jsonData: undefined, // absent: no document loaded
  fileName: '',
  fileSize: 0,
  currentFilePath: null, // resolved form, as the host answers it
  sourceFileId: null, // host file_id of currentFilePath as loaded or saved: a copy checks it
  wasConcatenated: false,
  originalIndent: '  ',
  originalCrlf: false,
  isModified: false,

  // Tree view
  expandedPaths: new Set(['root']),
  expandAllMode: false,
  expandAllDepthLimit: null, // null: unlimited
  _collapsedInExpandAll: new Set(),
  totalExpandedCount: 0,
  visibleRows: [],
  metadataDirty: true,
  pendingMeasurement: null, // a measurement still running in slices (see RowModel.beginMeasurement)
  currentExpandLevel: 1,
  maxDepth: 0,
  selectedPath: null,
  selectedIndex: -1,
  scrollTop: 0,
  containerHeight: 0, // tree area height in pixels, measured by every full render

  // Aids of the tree view (window-wide, not stored)
  showIndentGuides: true,
  showLineNumbers: false,
  showMinimap: false,
  minimapNeedsRedraw: true,
  minimapDragging: false,
  flashPath: null, // path a bookmark jump is flashing

  // Match list (filled by search)
  searchMatches: [],
  currentMatchIndex: -1,

  // Shell
  language: 'de', // 'en' or anything else (German)
  theme: 'dark',
  documentBusy: false, // a load or a save is running; they never overlap
  lastReadRoute: null, // read route of the last host load: 'A' … 'E' or 'host', for the developer log

  // Editing
  editingPath: null, // path of the value being edited inline
  editingKey: false, // a key rename is open
  draggedPath: null, // path of the row being dragged
  undoStack: [], // most recent last
  redoStack: [],
};
