// The names the page offers outside its modules, assigned here on purpose and nowhere else:
// the native menu's script calls and the end-to-end tests and benchmarks, which drive the
// page through WebDriver's execute script. The UI's own files import what they use.

import JsonCore from '../core/json-core.js';
import RowModel from '../core/row-model.js';
import EditCore from '../core/edit-core.js';
import SearchCore from '../core/search-core.js';
import PieceParse from '../core/piece-parse.js';
import SliceScheduler from '../core/slice-scheduler.js';
import { lumoraBridge } from './bridge.js';
import { runCommand } from './commands.js';
import { prefs, state, ui } from './state.js';
import {
  allowDocumentFeature, finalizeLoad, formatSize, getFileName, parseJSON, readRoutes, updateTitle,
  usesHostParse, wideDocumentRestriction,
} from './document.js';
import {
  ROW_HEIGHT, cancelMeasurement, collapseAll, collapseLevel, expandAll, expandLevel, expandPathTo,
  findVisibleRowIndex, getExpandedRowsInRange, getFlatIndexForPath, getMaxScrollTop, getVisibleRow,
  getVisibleRowCount, handleTreeResize, renderTree, renderVisibleItems, scrollTreeTo, toggle, treeView,
} from './tree.js';
import { expandToPath, goToBreadcrumb, goToLine, selectRow, showGotoDialog, showGotoLineDialog } from './navigation.js';
import {
  addChildNode, commitOpenField, commitValue, deleteNode, duplicateElement, getValueAtPath, nativeUndo, redo, setValueAtPath,
  startEdit, startKeyEdit, undo,
} from './editing.js';
import { toggleMinimap, updateMinimap } from './gutters.js';
import { initSettings, setLanguage, setTheme, showHelp } from './shell.js';
import { showNotification } from './notices.js';
import { writeStaged } from './save.js';
import { hideContextMenu, pasteText, showContextMenu } from './context-menu.js';
import { addBookmark, hideBookmarks, navigateToPath, removeBookmark, showBookmarks } from './bookmarks.js';
import {
  hideMatchList, nextMatch, replaceAllMatches, search, showMatchList, showReplaceBar, toggleSearchKeys,
} from './search.js';
import { executeJsonPath, toggleJsonPathBar } from './jsonpath.js';
import { toggleCSVDropdown, writeCsvFile, writeExport, writeExportFile } from './exports.js';
import { executeRestRequest, hideRestClient, showRestClient } from './rest-client.js';
import { showJoin } from './join.js';
import { hideTransform, showTransform, unflattenInWorker } from './transform.js';
import { hidePipeline, showPipeline } from './pipeline.js';
import JoinCore from '../core/join-core.js';
import { pickSecondJsonFile } from './second-file.js';
import { hideSmartDiffView, loadSmartDiffFile, runSmartDiff, showSmartDiffView } from './smart-diff.js';
import JsonPathCore from '../core/jsonpath-core.js';
import ExportCore from '../core/export-core.js';
import { chooseDialog } from './choose-dialog.js';
import WorkspaceModel from '../core/workspace-model.js';
import WorkspaceCore from '../core/workspace-core.js';
import { showDataProfile, showMaskedExport } from './profile.js';
import {
  activateDocument, activeDocumentId, closeDocument, documents, initializeWorkspace, loadFileFromPath,
  openFile, queueDocumentOperation, readPreference, saveFile, workspace, writePreference,
} from './workspace.js';
import { exportTableToExcel, hideTableView, renderTable, renderVirtualTable, showTableView } from './table.js';
import { applySavedView, showSavedViews } from './saved-views.js';
import InspectCore from '../core/inspect-core.js';
import BulkEdit from '../core/bulk-edit.js';
import {
  computeStatistics, findDuplicates, hideDuplicates, hideSchema, hideStatistics, inferSchema, mergeSchemas,
  showDuplicates, showSchema, showStatistics,
} from './inspect.js';
import { hideRawView, rawViewText, showRawView } from './raw-view.js';
import { bulkApply, bulkPreview, hideBulk, showBulk, updateBulkUI } from './bulk.js';
import PipelineCore from '../core/pipeline-core.js';


Object.assign(globalThis, {
  // the native menu: every item is runCommand with its id from the command table; Edit ›
  // Paste hands the clipboard's text to pasteText
  runCommand, pasteText,
  // everything below is for the end-to-end tests and the benchmarks, which drive the page
  // through WebDriver's execute script; the page's own files import what they use
  lumoraBridge, JsonCore, RowModel, EditCore, SearchCore, JsonPathCore, ExportCore, WorkspaceModel, InspectCore,
  BulkEdit, WorkspaceCore, JoinCore, PipelineCore, PieceParse, SliceScheduler, prefs, ui,
  // documents, loading and tabs
  allowDocumentFeature, finalizeLoad, formatSize, getFileName, loadFileFromPath, parseJSON, readRoutes,
  updateTitle, usesHostParse, wideDocumentRestriction, openFile, saveFile, closeDocument, documents, workspace,
  activateDocument, initializeWorkspace, queueDocumentOperation, readPreference, writePreference, writeStaged,
  // the tree, navigation and editing
  ROW_HEIGHT, cancelMeasurement, collapseAll, collapseLevel, expandAll, expandLevel, findVisibleRowIndex,
  getExpandedRowsInRange, getFlatIndexForPath, getMaxScrollTop, getVisibleRow, getVisibleRowCount, handleTreeResize,
  renderTree, renderVisibleItems, scrollTreeTo, toggle, treeView, expandToPath, goToBreadcrumb, goToLine, selectRow,
  showGotoDialog, commitValue, getValueAtPath, nativeUndo, redo, setValueAtPath, startEdit, undo, toggleMinimap,
  startKeyEdit, commitOpenField, deleteNode, duplicateElement, addChildNode,
  updateMinimap, showContextMenu, addBookmark, navigateToPath,
  // the shell
  initSettings, setLanguage, setTheme, showNotification, chooseDialog,
  // search, JSONPath and exports
  search, expandPathTo, nextMatch, showMatchList, toggleSearchKeys, showReplaceBar, replaceAllMatches,
  toggleJsonPathBar, executeJsonPath, writeExport, writeCsvFile, writeExportFile,
  // the table view, the panels and the workspace tools
  exportTableToExcel, hideTableView, renderTable, renderVirtualTable, showTableView, applySavedView,
  computeStatistics, showStatistics, hideStatistics, findDuplicates, showDuplicates, hideDuplicates, inferSchema,
  mergeSchemas, showSchema, hideSchema, showRawView, hideRawView, rawViewText, showBulk, updateBulkUI, bulkPreview,
  bulkApply, showDataProfile, pickSecondJsonFile, showSmartDiffView, hideSmartDiffView, loadSmartDiffFile,
  runSmartDiff, unflattenInWorker, showGotoLineDialog, showHelp, hideContextMenu, removeBookmark, showBookmarks,
  hideBookmarks, hideMatchList, toggleCSVDropdown, executeRestRequest, hideRestClient, showRestClient, showSavedViews,
  hideBulk, showMaskedExport, showJoin, showTransform, hideTransform, showPipeline, hidePipeline,
});
// The open tab's id, read when asked (the tests close tabs by it).
Object.defineProperty(globalThis, 'activeDocumentId', { get: () => activeDocumentId(), configurable: true });

// showDiagnostics and diag are assigned by the log itself (diagnostic.js, the first script), so
// the panel opens even when this module graph failed to load.

// The active session, read when asked: a load swaps it.
Object.defineProperty(globalThis, 'state', { get: () => state, configurable: true });
