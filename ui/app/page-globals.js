// The names the page offers outside its modules, assigned here on purpose and nowhere else:
// the native menu's script calls and the end-to-end tests and benchmarks, which drive the
// page through WebDriver's execute script. The UI's own files import what they use.

import JsonCore from '../core/json-core.js';
import RowModel from '../core/row-model.js';
import EditCore from '../core/edit-core.js';
import { lumoraBridge } from './bridge.js';
import { prefs, state, ui } from './state.js';
import {
  allowDocumentFeature, finalizeLoad, formatSize, getFileName, parseJSON,
  readRoutes, updateTitle, usesHostParse, wideDocumentRestriction,
} from './document.js';
import {
  ROW_HEIGHT, cancelMeasurement, collapseAll, collapseLevel, expandAll, expandLevel,
  findVisibleRowIndex, getExpandedRowsInRange, getFlatIndexForPath, getMaxScrollTop, getVisibleRow,
  getVisibleRowCount, handleTreeResize, renderTree, renderVisibleItems, scrollTreeTo, toggle, treeView,
} from './tree.js';
import { expandToPath, goToBreadcrumb, goToLine, selectRow, showGotoDialog, showGotoLineDialog } from './navigation.js';
import { commitValue, getValueAtPath, nativeUndo, redo, setValueAtPath, startEdit, undo } from './editing.js';
import { toggleMinimap, updateMinimap } from './gutters.js';
import { initSettings, setLanguage, setTheme, showHelp } from './shell.js';
import { showNotification } from './notices.js';
import { writeStaged } from './save.js';
import WorkspaceModel from '../core/workspace-model.js';
import {
  activateDocument, activeDocumentId, applyViewState, captureDocument, chooseDialog, closeDocument,
  confirmDocumentsSaved, documents, initializeWorkspace, loadFileFromPath, openFile, persistWorkspace,
  queueDocumentOperation, readPreference, renderDocumentTabs, requestApplicationExit, restoreDocumentState, saveFile,
  stashDocument, viewState, workspace, writePreference,
} from './workspace.js';

Object.assign(globalThis, {
  // the native menu (host/menu_model.cpp names every call; the rest come with their features)
  collapseAll, closeDocument, expandAll, nativeUndo, openFile, saveFile, setLanguage, setTheme, showGotoLineDialog,
  showHelp,
  // the tests and benchmarks
  lumoraBridge, JsonCore, RowModel, EditCore, prefs, ui,
  allowDocumentFeature, finalizeLoad, formatSize, getFileName, loadFileFromPath, parseJSON, readRoutes,
  updateTitle, usesHostParse, wideDocumentRestriction,
  ROW_HEIGHT, cancelMeasurement, collapseLevel, expandLevel, findVisibleRowIndex,
  getExpandedRowsInRange, getFlatIndexForPath, getMaxScrollTop, getVisibleRow, getVisibleRowCount, handleTreeResize,
  renderTree, renderVisibleItems, scrollTreeTo, toggle, treeView,
  expandToPath, goToBreadcrumb, goToLine, selectRow, showGotoDialog, commitValue, getValueAtPath, redo, setValueAtPath,
  startEdit, undo,
  toggleMinimap, updateMinimap, initSettings, showNotification, writeStaged,
  // documents and tabs
  WorkspaceModel, documents, workspace, activateDocument, applyViewState, captureDocument, chooseDialog,
  confirmDocumentsSaved, initializeWorkspace, persistWorkspace, queueDocumentOperation, readPreference, renderDocumentTabs,
  requestApplicationExit, restoreDocumentState, stashDocument, viewState, writePreference,
});
// The native menu's close item calls closeDocument(activeDocumentId).
Object.defineProperty(globalThis, 'activeDocumentId', { get: () => activeDocumentId(), configurable: true });

// The active session, read when asked: a load swaps it.
Object.defineProperty(globalThis, 'state', { get: () => state, configurable: true });
