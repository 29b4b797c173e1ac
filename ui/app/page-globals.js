// The names the page offers outside its modules, assigned here on purpose and nowhere else:
// the native menu's script calls and the end-to-end tests and benchmarks, which drive the
// page through WebDriver's execute script. The UI's own files import what they use.

import JsonCore from '../core/json-core.js';
import RowModel from '../core/row-model.js';
import EditCore from '../core/edit-core.js';
import SearchCore from '../core/search-core.js';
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
import { exportCSV, exportJSON, exportJSONL, exportSearchResults, toggleCSVDropdown, writeCsvFile, writeExport } from './exports.js';
import JsonPathCore from '../core/jsonpath-core.js';
import ExportCore from '../core/export-core.js';
import { checkForUpdates } from './updates.js';
import { executeRestRequest, hideRestClient, showRestClient } from './rest-client.js';
import { chooseDialog } from './choose-dialog.js';
import WorkspaceModel from '../core/workspace-model.js';
import {
  activateDocument, activeDocumentId, applyViewState, captureDocument, closeDocument,
  confirmDocumentsSaved, documents, initializeWorkspace, loadFileFromPath, openFile, persistWorkspace,
  queueDocumentOperation, readPreference, renderDocumentTabs, requestApplicationExit, restoreDocumentState, saveFile,
  stashDocument, viewState, workspace, writePreference,
} from './workspace.js';
import WorkspaceCore from '../core/workspace-core.js';
import PipelineCore from '../core/pipeline-core.js';
import {
  applyTransform, cancelTransform, hideTransform, openTransformInNewTab, previewTransform, showTransform,
} from './transform.js';
import { hidePipeline, savePipelineProfile, showPipeline } from './pipeline.js';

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
  // flatten / unflatten and pipelines
  WorkspaceCore, PipelineCore, showTransform, hideTransform, previewTransform, applyTransform, openTransformInNewTab,
  cancelTransform, showPipeline, hidePipeline, savePipelineProfile,
});
// The native menu's close item calls closeDocument(activeDocumentId).
Object.defineProperty(globalThis, 'activeDocumentId', { get: () => activeDocumentId(), configurable: true });

// showDiagnostics and diag are assigned by the log itself (diagnostic.js, the first script), so
// the panel opens even when this module graph failed to load.

// The active session, read when asked: a load swaps it.
Object.defineProperty(globalThis, 'state', { get: () => state, configurable: true });
