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
import { prefs, state, ui } from './state.js';
import {
  allowDocumentFeature, finalizeLoad, formatSize, getFileName, parseJSON,
  readRoutes, updateTitle, usesHostParse, wideDocumentRestriction,
} from './document.js';
import {
  ROW_HEIGHT, cancelMeasurement, collapseAll, collapseLevel, expandAll, expandLevel, expandPathTo,
  findVisibleRowIndex, getExpandedRowsInRange, getFlatIndexForPath, getMaxScrollTop, getVisibleRow,
  getVisibleRowCount, handleTreeResize, renderTree, renderVisibleItems, scrollTreeTo, toggle, treeView,
} from './tree.js';
import { expandToPath, goToBreadcrumb, goToLine, selectRow, showGotoDialog, showGotoLineDialog } from './navigation.js';
import { commitValue, getValueAtPath, nativeUndo, redo, setValueAtPath, startEdit, undo } from './editing.js';
import { toggleMinimap, updateMinimap } from './gutters.js';
import { initSettings, setLanguage, setTheme, showHelp } from './shell.js';
import { showNotification } from './notices.js';
import { writeStaged } from './save.js';
import { hideContextMenu, showContextMenu } from './context-menu.js';
import { addBookmark, getBookmarkKey, hideBookmarks, navigateToPath, removeBookmark, showBookmarks } from './bookmarks.js';
import {
  goToMatchFromList, hideMatchList, nextMatch, prevMatch, replaceAllMatches, replaceCurrentMatch,
  scrollToMatch, search, showMatchList, showReplaceBar, toggleReplaceBar, toggleSearchKeys, toggleSearchRegex,
  toggleSearchValues,
} from './search.js';
import { executeJsonPath, exportJsonPathResults, toggleJsonPathBar } from './jsonpath.js';
import { exportCSV, exportJSON, exportJSONL, exportSearchResults, toggleCSVDropdown, writeCsvFile, writeExport, writeExportFile } from './exports.js';
import JoinCore from '../core/join-core.js';
import { showJoin } from './join.js';
import { pickSecondJsonFile } from './second-file.js';
import {
  applySmartDiffChange, hideSmartDiffView, loadSmartDiffFile, runSmartDiff, showSmartDiffView,
} from './smart-diff.js';
import JsonPathCore from '../core/jsonpath-core.js';
import ExportCore from '../core/export-core.js';
import { checkForUpdates } from './updates.js';
import { executeRestRequest, hideRestClient, showRestClient } from './rest-client.js';
import { chooseDialog } from './choose-dialog.js';
import WorkspaceModel from '../core/workspace-model.js';
import WorkspaceCore from '../core/workspace-core.js';
import { showDataProfile, showMaskedExport } from './profile.js';
import {
  activateDocument, activeDocumentId, applyViewState, captureDocument, closeDocument,
  confirmDocumentsSaved, documents, initializeWorkspace, loadFileFromPath, openFile, persistWorkspace,
  queueDocumentOperation, readPreference, renderDocumentTabs, requestApplicationExit, restoreDocumentState, saveFile,
  stashDocument, viewState, workspace, writePreference,
} from './workspace.js';
import {
  exportTableToExcel, hideTableView, renderTable, renderTableView, renderVirtualTable, showTableView,
} from './table.js';
import { applySavedView, captureSavedView, showSavedViews } from './saved-views.js';
import InspectCore from '../core/inspect-core.js';
import BulkEdit from '../core/bulk-edit.js';
import {
  computeStatistics, findDuplicates, hideDuplicates, hideSchema, hideStatistics, inferSchema, mergeSchemas,
  renderDuplicates, renderSchemaTree, showDuplicates, showSchema, showStatistics,
} from './inspect.js';
import { hideRawView, rawViewText, showRawView, syntaxHighlightJSON } from './raw-view.js';
import { bulkApply, bulkPreview, hideBulk, showBulk, updateBulkUI } from './bulk.js';
import PipelineCore from '../core/pipeline-core.js';
import {
  applyTransform, cancelTransform, hideTransform, openTransformInNewTab, previewTransform, showTransform,
  unflattenInWorker,
} from './transform.js';
import { hidePipeline, savePipelineProfile, showPipeline } from './pipeline.js';

Object.assign(globalThis, {
  // the native menu (host/menu_model.cpp names every call; the rest come with their features)
  collapseAll, closeDocument, expandAll, nativeUndo, openFile, saveFile, setLanguage, setTheme, showGotoLineDialog,
  showHelp,
  // the tests and benchmarks
  lumoraBridge, JsonCore, RowModel, EditCore, PieceParse, SliceScheduler, prefs, ui,
  allowDocumentFeature, finalizeLoad, formatSize, getFileName, loadFileFromPath, parseJSON, readRoutes,
  updateTitle, usesHostParse, wideDocumentRestriction,
  ROW_HEIGHT, cancelMeasurement, collapseLevel, expandLevel, findVisibleRowIndex,
  getExpandedRowsInRange, getFlatIndexForPath, getMaxScrollTop, getVisibleRow, getVisibleRowCount, handleTreeResize,
  renderTree, renderVisibleItems, scrollTreeTo, toggle, treeView,
  expandToPath, goToBreadcrumb, goToLine, selectRow, showGotoDialog, commitValue, getValueAtPath, redo, setValueAtPath,
  startEdit, undo,
  toggleMinimap, updateMinimap, initSettings, showNotification, writeStaged,
  showContextMenu, hideContextMenu, addBookmark, removeBookmark, getBookmarkKey, showBookmarks, hideBookmarks,
  navigateToPath,
  // search and replace
  SearchCore, search, expandPathTo, nextMatch, prevMatch, scrollToMatch, showMatchList, hideMatchList, goToMatchFromList,
  toggleSearchKeys, toggleSearchValues, toggleSearchRegex, toggleReplaceBar, showReplaceBar, replaceCurrentMatch,
  replaceAllMatches,
  // JSONPath and exports
  toggleJsonPathBar, executeJsonPath, exportJsonPathResults,
  toggleCSVDropdown, exportSearchResults, exportCSV, exportJSON, exportJSONL, writeExport,
  JsonPathCore, ExportCore, writeCsvFile,
  // updates and the REST client (checkForUpdates is the menu's "check_updates" call)
  checkForUpdates, chooseDialog, executeRestRequest, hideRestClient, showRestClient,
  // documents and tabs
  WorkspaceModel, documents, workspace, activateDocument, applyViewState, captureDocument,
  confirmDocumentsSaved, initializeWorkspace, persistWorkspace, queueDocumentOperation, readPreference, renderDocumentTabs,
  requestApplicationExit, restoreDocumentState, stashDocument, viewState, writePreference,
  // the table view and saved views
  exportTableToExcel, hideTableView, renderTable, renderTableView, renderVirtualTable, showTableView,
  applySavedView, captureSavedView, showSavedViews,
  // statistics, duplicates, schema, raw view and bulk operations
  InspectCore, BulkEdit, computeStatistics, showStatistics, hideStatistics, findDuplicates, showDuplicates, hideDuplicates,
  renderDuplicates, inferSchema, mergeSchemas, renderSchemaTree, showSchema, hideSchema, showRawView, hideRawView,
  syntaxHighlightJSON, rawViewText, showBulk, hideBulk, updateBulkUI, bulkPreview, bulkApply,
  // the data profile and the masked export
  WorkspaceCore, showDataProfile, showMaskedExport, writeExportFile,
  // join and smart comparison
  JoinCore, showJoin, pickSecondJsonFile, showSmartDiffView, hideSmartDiffView, loadSmartDiffFile,
  runSmartDiff, applySmartDiffChange,
  // flatten / unflatten and pipelines
  PipelineCore, showTransform, hideTransform, previewTransform, applyTransform, openTransformInNewTab,
  cancelTransform, unflattenInWorker, showPipeline, hidePipeline, savePipelineProfile,
});
// The native menu's close item calls closeDocument(activeDocumentId).
Object.defineProperty(globalThis, 'activeDocumentId', { get: () => activeDocumentId(), configurable: true });

// showDiagnostics and diag are assigned by the log itself (diagnostic.js, the first script), so
// the panel opens even when this module graph failed to load.

// The active session, read when asked: a load swaps it.
Object.defineProperty(globalThis, 'state', { get: () => state, configurable: true });
