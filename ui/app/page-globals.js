// The names the page offers outside its modules, assigned here on purpose and nowhere else:
// the native menu's script calls and the end-to-end tests and benchmarks, which drive the
// page through WebDriver's execute script. The UI's own files import what they use.

import JsonCore from '../core/json-core.js';
import RowModel from '../core/row-model.js';
import EditCore from '../core/edit-core.js';
import { lumoraBridge } from './bridge.js';
import { prefs, state, ui } from './state.js';
import {
  allowDocumentFeature, finalizeLoad, formatSize, getFileName, loadFileFromPath, openFile, parseJSON,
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
import { saveFile, writeStaged } from './save.js';
import {
  exportTableToExcel, hideTableView, renderTable, renderTableView, renderVirtualTable, showTableView,
} from './table.js';
import { applySavedView, captureSavedView, showSavedViews } from './saved-views.js';

Object.assign(globalThis, {
  // the native menu (host/menu_model.cpp names every call; the rest come with their features)
  collapseAll, expandAll, nativeUndo, openFile, saveFile, setLanguage, setTheme, showGotoLineDialog, showHelp,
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
  // the table view and saved views
  exportTableToExcel, hideTableView, renderTable, renderTableView, renderVirtualTable, showTableView,
  applySavedView, captureSavedView, showSavedViews,
});

// The active session, read when asked: a load swaps it.
Object.defineProperty(globalThis, 'state', { get: () => state, configurable: true });
