// The table view: an array of records of the active document as a virtual table in a modal
// overlay. Rows, columns, filter and sort are TableCore's; this file opens the overlay, runs
// the build and the preparation as jobs of the session on the window's slice scheduler, draws
// only the rows that fit, scrolls with the wheel, the keys and two range controls, sorts by a
// header click, writes the shown rows as an Excel workbook, and draws the column panel
// (shown, pinned, ordered columns and their typed rules). The table of a document lives on its
// session (`state.table`); what the window holds here is only the overlay and the counter
// that drops builds overtaken by another build, a load or a switch of documents.

import JsonCore from '../core/json-core.js';
import TableCore from '../core/table-core.js';
import WorkspaceCore from '../core/workspace-core.js';
import SliceScheduler from '../core/slice-scheduler.js';
import { lumoraBridge } from './bridge.js';
import { onActive, state } from './state.js';
import { tx, wx } from './i18n.js';
import { showNotification } from './notices.js';
import { createDialog } from './dialog.js';
import { make } from './dom.js';
import { allowDocumentFeature } from './document.js';
import { errorPair, pair } from '../core/text-pair.js';

const BUILD_DELAY_MS = 30; // the overlay and its "being built" text paint before the walk starts
const EXPORT_DELAY_MS = 30; // the "being written" notice paints before the workbook blocks
const FILTER_DEBOUNCE_MS = 250; // quick filter: after the last keystroke
const RULE_DEBOUNCE_MS = 200; // a rule's value field: after the last keystroke
const EXPORT_NOTICE_MS = 6000;
const PROGRESS_PAINT_MS = 250;
const { COLUMN_WIDTH, NUMBER_COLUMN_WIDTH } = TableCore;

// Advanced by every build, every load and every switch of documents; a build that finds it
// moved on is dropped.
let tableBuildGeneration = 0;
let tableJob = null; // the running build or preparation
let _tableFilterTimer = 0; // the one debounce timer of the quick filter and the rule fields
let modal = null; // the open overlay's handle
const drawn = { start: -1, end: -1, rows: null, columns: null }; // what the body shows
const builtHandlers = []; // run on a 0 ms timer after every initializeTableColumns
const resetHandlers = []; // run when the column panel's reset is chosen, before the reset
const el = {}; // the overlay's elements, made once

// ---------------------------------------------------------------------------------------
// The overlay

function ensureElements() {
  if (el.backdrop) return;
  el.filter = make('input', 'table-filter');
  el.columnsButton = make('button', 'table-button');
  el.exportButton = make('button', 'table-button', '📥 Excel');
  el.dialog = createDialog({
    id: 'tableViewModal', className: 'table-modal', titleId: 'tableViewTitle', closeId: 'btnTableClose',
    backdropId: 'tableViewBackdrop', backdropClass: 'table-backdrop', headerClass: 'table-head', bodyClass: 'table-body',
    header: [el.filter, el.columnsButton, el.exportButton], keep: true, backdropClose: true,
  });
  el.backdrop = el.dialog.backdrop;
  el.modal = el.dialog.box;
  // The cell colours of both themes, from the core's one table.
  for (const [theme, colours] of Object.entries(TableCore.CELL_COLOURS)) {
    for (const [cls, colour] of Object.entries(colours)) el.modal.style.setProperty(`--cell-${theme}-${cls}`, colour);
  }

  el.title = el.dialog.title;
  el.title.classList.add('table-title');
  el.filter.id = 'tableFilterInput';
  el.filter.type = 'text';
  el.filter.spellcheck = false;
  el.filter.autocomplete = 'off';
  el.columnsButton.id = 'btnTableColumns';
  el.exportButton.id = 'btnTableExport';
  labelOverlay();

  el.panel = make('div', 'column-panel');
  el.panel.id = 'columnPanel';
  el.panel.hidden = true;

  el.area = make('div', 'table-area');
  el.area.id = 'tableArea';
  el.area.tabIndex = 0;
  el.grid = make('table', 'table-grid');
  el.grid.id = 'tableGrid';
  // A grid to assistive technology, with the counts of all rows and columns: only a window
  // of the rows is drawn, each row carries its index in the whole.
  el.grid.setAttribute('role', 'grid');
  el.grid.setAttribute('aria-labelledby', 'tableViewTitle');
  el.cols = make('colgroup');
  el.thead = make('thead');
  el.tbody = make('tbody');
  el.grid.append(el.cols, el.thead, el.tbody);
  el.message = make('div', 'table-message');
  el.area.append(el.grid, el.message);

  el.vColumn = make('div', 'table-vscroll-column');
  el.vScroll = make('input', 'table-range table-vscroll');
  el.vScroll.id = 'tableVScroll';
  el.dialog.setText(el.vScroll, 'aria-label', pair('Zeilen', 'Rows'));
  el.vScroll.type = 'range';
  el.vScroll.min = '0';
  el.vScroll.step = '1';
  el.vColumn.appendChild(el.vScroll);
  const middle = make('div', 'table-middle');
  middle.append(el.area, el.vColumn);

  el.hRow = make('div', 'table-hscroll-row');
  el.hScroll = make('input', 'table-range table-hscroll');
  el.hScroll.id = 'tableHScroll';
  el.dialog.setText(el.hScroll, 'aria-label', pair('Spalten', 'Columns'));
  el.hScroll.type = 'range';
  el.hScroll.min = '0';
  el.hScroll.step = '1';
  el.hRow.appendChild(el.hScroll);

  el.info = make('div', 'table-info');
  el.info.id = 'tableInfo';
  el.info.setAttribute('aria-live', 'polite');

  el.dialog.body.append(el.panel, middle, el.hRow, el.info);
  wireElements();
}

function wireElements() {
  el.filter.addEventListener('input', () => {
    const session = state;
    debounce(() => {
      if (state === session) renderTable(el.filter.value);
    }, FILTER_DEBOUNCE_MS);
  });
  el.columnsButton.addEventListener('click', toggleColumnPanel);
  el.exportButton.addEventListener('click', () => exportTableToExcel());
  el.thead.addEventListener('click', (e) => {
    const th = e.target instanceof Element ? e.target.closest('th[data-col]') : null;
    if (th) sortByColumn(state.table.tableColumns[Number(th.dataset.col)]);
  });
  el.area.addEventListener('wheel', handleWheel, { passive: false });
  el.area.addEventListener('keydown', handleTableKey);
  el.vScroll.addEventListener('input', () => updateVisibleRows(Number(el.vScroll.value)));
  el.hScroll.addEventListener('input', () => setScrollLeft(Number(el.hScroll.value)));
  window.addEventListener('resize', () => {
    if (!isTableViewShown()) return;
    sizeVerticalControl();
    updateVisibleRows(state.table.tableVirtualStart);
    updateHorizontalControl();
  });
}

function debounce(fn, ms) {
  clearTimeout(_tableFilterTimer);
  _tableFilterTimer = setTimeout(fn, ms);
}

export function isTableViewShown() {
  return modal !== null;
}

// The overlay's fixed texts, kept by its dialog so they follow the UI's language.
function labelOverlay() {
  const d = el.dialog;
  d.setText(el.filter, 'placeholder', pair('Filter...', 'Filter...'));
  d.setText(el.columnsButton, 'text', pair('Spalten & Filter', 'Columns & filters'));
  d.setText(el.exportButton, 'title', pair('Als Excel exportieren', 'Export as Excel'));
}

function openOverlay() {
  if (modal) return;
  modal = el.dialog.open({
    focus: el.area,
    onClose: () => {
      modal = null;
      clearTimeout(_tableFilterTimer);
    },
  });
}

// Close button, a click on the backdrop, Escape (the modal's own key). The table stays built.
export function hideTableView() {
  if (modal) modal.close();
}

// `text`: the title in both languages.
function setTitle(text) {
  el.dialog.setText(el.title, 'text', text);
  el.dialog.setText(el.title, 'title', text);
}

function showMessage(text) {
  el.message.textContent = text;
  el.message.hidden = text === '';
  el.grid.hidden = text !== '';
}

// ---------------------------------------------------------------------------------------
// Opening and building

// From the toolbar, Ctrl+T and the tree's context menu (which selects the array first and
// names its path).
export function showTableView(selectedPath = state.selectedPath) {
  if (!allowDocumentFeature()) return;
  if (state.jsonData === undefined) return;
  const choice = TableCore.chooseTableArray(state.jsonData, selectedPath);
  if (choice.array === null) {
    if (choice.message) showNotification(tx(choice.message), 'info');
    return;
  }
  renderTableView(choice.array, choice.path);
}

function countRecords(array) {
  let n = 0;
  for (let i = 0; i < array.length; i++) if (JsonCore.isContainer(array[i])) n++;
  return n;
}

function endTableJob() {
  if (tableJob) tableJob.cancel();
  tableJob = null;
}

export function renderTableView(array, path) {
  ensureElements();
  const session = state;
  const table = session.table;
  if (array === table.tableSource) {
    // The same unedited array: columns, rules, sort, filter and position stay.
    openOverlay();
    table.tablePath = path;
    setTitle(TableCore.tableTitle(path, table.tableData.length));
    el.filter.value = table.tableFilter;
    showMessage('');
    renderVirtualTable();
    return;
  }
  endTableJob();
  const generation = ++tableBuildGeneration;
  const current = () => generation === tableBuildGeneration && state === session;
  setTitle(TableCore.tableTitle(path, countRecords(array), true));
  el.filter.value = '';
  clearTimeout(_tableFilterTimer);
  showMessage(wx('Tabelle wird aufgebaut…', 'Building table…'));
  el.info.textContent = '';
  openOverlay();
  setTimeout(() => {
    if (!current()) return;
    // The share built is shown four times a second: each new text repaints the overlay,
    // which would take its share of every slice.
    let shown = performance.now();
    const job = session.run(TableCore.tableBuildJob(array), {
      onProgress: (p) => {
        const now = performance.now();
        if (now - shown < PROGRESS_PAINT_MS || !current()) return;
        shown = now;
        showMessage(wx('Tabelle wird aufgebaut… ', 'Building table… ') + `${Math.round(p * 100)} %`);
      },
    });
    tableJob = job;
    job.promise.then((built) => {
      if (!current()) return;
      tableJob = null;
      table.tableSource = array;
      table.tablePath = path;
      table.tableData = built.rows;
      table.tableSortCol = null;
      table.tableSortAsc = true;
      table.tableFilter = '';
      table.tableVirtualStart = 0;
      table.tableScrollLeft = 0;
      initializeTableColumns(built.columns);
      setTitle(TableCore.tableTitle(path, built.rows.length));
      showMessage('');
      prepareAndRender('', 0);
    }, (e) => {
      if (SliceScheduler.isCancelled(e) || !current()) return;
      tableJob = null;
      showMessage('');
      showNotification(wx('Tabelle konnte nicht aufgebaut werden: ', 'The table could not be built: ') + tx(errorPair(e)), 'error');
    });
  }, BUILD_DELAY_MS);
}

// The rows after quick filter, rules and sort, as a job of the session; then drawn from
// `start` (clamped). A newer preparation or build ends this one.
function prepareAndRender(filter, start) {
  const session = state;
  const table = session.table;
  table.tableFilter = filter;
  endTableJob();
  const generation = tableBuildGeneration;
  if (filter === '' && table.tableColumnState.rules.length === 0 && table.tableSortCol === null) {
    // Nothing to leave out or order: the rows shown are the rows built (both read-only).
    table.tableFilteredData = table.tableData;
    table.tableVirtualStart = start;
    if (isTableViewShown()) renderVirtualTable();
    return Promise.resolve(table.tableData);
  }
  const job = session.run(TableCore.tablePrepareJob(table.tableData, {
    filter,
    columns: table.tableColumns,
    rules: table.tableColumnState.rules,
    sortColumn: table.tableSortCol,
    sortAscending: table.tableSortAsc,
  }));
  tableJob = job;
  job.promise.then((rows) => {
    if (generation !== tableBuildGeneration || state !== session || tableJob !== job) return;
    tableJob = null;
    table.tableFilteredData = rows;
    table.tableVirtualStart = start;
    if (isTableViewShown()) renderVirtualTable();
  }, (e) => {
    if (!SliceScheduler.isCancelled(e)) showNotification(wx('Filter fehlgeschlagen: ', 'Filter failed: ') + tx(errorPair(e)), 'error');
  });
  return job.promise;
}

// Back to the first row after a filter or column change.
export function renderTable(filter = el.filter ? el.filter.value : '') {
  return prepareAndRender(filter, 0);
}

function sortByColumn(column) {
  if (column === undefined) return;
  const table = state.table;
  if (table.tableSortCol === column) table.tableSortAsc = !table.tableSortAsc;
  else {
    table.tableSortCol = column;
    table.tableSortAsc = true;
  }
  prepareAndRender(el.filter.value, table.tableVirtualStart);
}

// ---------------------------------------------------------------------------------------
// Drawing

export function renderVirtualTable() {
  if (!el.backdrop) return;
  const table = state.table;
  const columns = table.tableColumns;
  requestAnimationFrame(sizeVerticalControl);
  el.grid.style.width = NUMBER_COLUMN_WIDTH + COLUMN_WIDTH * columns.length + 'px';
  const cols = [make('col')];
  cols[0].style.width = NUMBER_COLUMN_WIDTH + 'px';
  const head = make('tr');
  head.setAttribute('aria-rowindex', '1');
  head.appendChild(make('th', 'table-number', '#'));
  columns.forEach((column, i) => {
    const col = make('col');
    col.style.width = COLUMN_WIDTH + 'px';
    cols.push(col);
    const arrow = table.tableSortCol === column ? (table.tableSortAsc ? ' ▲' : ' ▼') : '';
    const th = make('th', '', column + arrow);
    th.title = column;
    th.dataset.col = String(i);
    head.appendChild(th);
  });
  el.cols.replaceChildren(...cols);
  el.thead.replaceChildren(head);
  el.grid.setAttribute('aria-colcount', String(columns.length + 1));
  drawn.start = -1;
  updateVisibleRows(table.tableVirtualStart);
}

function updateVisibleRows(requestedStart) {
  const table = state.table;
  const rows = table.tableFilteredData;
  const w = TableCore.visibleWindow(rows.length, el.area.clientHeight, requestedStart);
  table.tableVirtualStart = w.start;
  el.vScroll.max = String(w.maxStart);
  el.vScroll.value = String(w.start);
  el.vScroll.disabled = w.maxStart === 0;
  if (w.start === drawn.start && w.end === drawn.end && drawn.rows === rows && drawn.columns === table.tableColumns) return;
  Object.assign(drawn, { start: w.start, end: w.end, rows, columns: table.tableColumns });
  const columns = table.tableColumns;
  const body = document.createDocumentFragment();
  el.grid.setAttribute('aria-rowcount', String(rows.length + 1)); // the header row counts
  for (let r = w.start; r < w.end; r++) {
    const row = rows[r];
    const tr = make('tr');
    tr.setAttribute('aria-rowindex', String(r + 2));
    tr.appendChild(make('td', 'table-number', String(r + 1)));
    for (let c = 0; c < columns.length; c++) {
      const cell = TableCore.formatCellValue(TableCore.cellValue(row, columns[c]));
      const td = make('td', cell.className);
      td.textContent = cell.text; // a cell is text, never markup
      tr.appendChild(td);
    }
    body.appendChild(tr);
  }
  el.tbody.replaceChildren(body);
  applyPinnedColumns();
  requestAnimationFrame(updateHorizontalControl);
  el.info.textContent = tx(TableCore.tableInfoText(rows.length, table.tableData.length, w.start, w.end));
}

// The rotated range control is as long as its column is high.
function sizeVerticalControl() {
  if (!el.vColumn) return;
  el.vScroll.style.width = el.vColumn.clientHeight + 'px';
}

function updateHorizontalControl() {
  const max = Math.max(0, el.area.scrollWidth - el.area.clientWidth);
  const left = Math.min(el.area.scrollLeft, max);
  el.hScroll.max = String(max);
  el.hScroll.value = String(left);
  el.hScroll.disabled = max === 0;
}

function setScrollLeft(left) {
  const max = Math.max(0, el.area.scrollWidth - el.area.clientWidth);
  el.area.scrollLeft = Math.min(Math.max(0, left), max);
  state.table.tableScrollLeft = el.area.scrollLeft;
  el.hScroll.value = String(el.area.scrollLeft);
}

function handleWheel(event) {
  const step = TableCore.wheelStep(event.deltaX, event.deltaY, event.shiftKey);
  if (step === null) return;
  event.preventDefault();
  if (step.horizontal !== undefined) setScrollLeft(el.area.scrollLeft + step.horizontal);
  else updateVisibleRows(state.table.tableVirtualStart + step.rows);
}

function handleTableKey(event) {
  if (event.target !== el.area || event.altKey || event.ctrlKey || event.metaKey) return;
  const table = state.table;
  const w = TableCore.visibleWindow(table.tableFilteredData.length, el.area.clientHeight, table.tableVirtualStart);
  const start = TableCore.keyStart(event.key, w.start, w.visible, table.tableFilteredData.length);
  if (start === null) return;
  event.preventDefault();
  updateVisibleRows(start);
}

// The pinned columns are the first k of tableColumns: their cells (after "#") stick at
// (i − 1) × 180 px while the area scrolls sideways.
export function applyPinnedColumns() {
  const offsets = TableCore.pinnedOffsets(state.table.tableColumnState);
  for (const tr of el.grid.rows) {
    for (let i = 1; i < tr.cells.length; i++) {
      const cell = tr.cells[i];
      if (i <= offsets.length) {
        cell.classList.add('pinned');
        cell.style.left = offsets[i - 1] + 'px';
      } else if (cell.classList.contains('pinned')) {
        cell.classList.remove('pinned');
        cell.style.left = '';
      } else {
        break; // later cells were never pinned in this row
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// Columns

// After every build (and by Reset): every column after the first 200 hidden, no pins, no
// rules; an active saved view is applied again once the build has finished.
export function initializeTableColumns(columns) {
  const table = state.table;
  table.tableColumnState = TableCore.initializeTableColumns(columns);
  syncTableColumns();
  if (el.panel && !el.panel.hidden) renderColumnPanel();
  for (const handler of builtHandlers) setTimeout(handler, 0);
}

// `handler` runs on a 0 ms timer after every initializeTableColumns (the saved views).
export function onTableColumnsInitialized(handler) {
  builtHandlers.push(handler);
}

// `handler` runs when the column panel's reset is chosen, before the columns are reset.
export function onTableColumnsReset(handler) {
  resetHandlers.push(handler);
}

export function syncTableColumns() {
  const table = state.table;
  table.tableColumns = TableCore.syncTableColumns(table.tableColumnState);
}

// Derive the columns, then filter again with the quick-filter text from the first row.
export function refreshTableSettings() {
  syncTableColumns();
  return renderTable(el.filter.value);
}

function changeColumns(next, rebuildPanel = true) {
  state.table.tableColumnState = next;
  refreshTableSettings();
  if (rebuildPanel) renderColumnPanel();
}

// The table settings of a saved view fitted to this table (WorkspaceCore.applySavedView's
// answer): columns, rules, sort and quick filter taken over; the row position is kept.
export function applyViewToTable(fitted) {
  const table = state.table;
  if (table.tableColumnState.all.length === 0) return null;
  table.tableColumnState = TableCore.columnsFromView(fitted);
  table.tableSortCol = fitted.sortColumn;
  table.tableSortAsc = fitted.sortAscending;
  syncTableColumns();
  if (el.filter) el.filter.value = fitted.filter;
  if (el.panel && !el.panel.hidden) renderColumnPanel();
  return prepareAndRender(fitted.filter, table.tableVirtualStart);
}

function toggleColumnPanel() {
  el.panel.hidden = !el.panel.hidden;
  if (!el.panel.hidden) renderColumnPanel();
  requestAnimationFrame(() => {
    sizeVerticalControl();
    drawn.start = -1;
    updateVisibleRows(state.table.tableVirtualStart);
  });
}

const OPERATOR_LABELS = {
  contains: ['enthält', 'contains'], eq: ['=', '='], ne: ['≠', '≠'], gt: ['>', '>'], gte: ['≥', '≥'],
  lt: ['<', '<'], lte: ['≤', '≤'], missing: ['fehlt', 'missing'], null: ['null', 'null'], empty: ['leer', 'empty'],
};
const NO_VALUE_OPERATORS = new Set(['', 'missing', 'null', 'empty']);

export function renderColumnPanel() {
  if (!el.panel) return;
  const table = state.table;
  const hint = make('p', 'column-panel-hint', wx(
    'Spalten anzeigen, fixieren und verschieben. Alle Filter gelten gemeinsam. = vergleicht den Datentyp; Zahlenvergleiche gelten nur für Zahlen. Maximal 200 sichtbare Spalten.',
    'Show, pin and reorder columns. All filters apply together. = compares types; numeric comparisons apply to numbers only. Up to 200 visible columns.'));
  const reset = make('button', 'table-button column-reset', wx('Zurücksetzen', 'Reset'));
  reset.addEventListener('click', () => {
    for (const handler of resetHandlers) handler();
    initializeTableColumns(TableCore.resetTableColumns(state.table.tableColumnState).all);
    refreshTableSettings();
    renderColumnPanel();
  });
  const top = make('div', 'column-panel-top');
  top.append(hint, reset);
  const list = make('div', 'column-list');
  for (const info of TableCore.columnPanelRows(table.tableColumnState)) list.appendChild(columnRow(info));
  el.panel.replaceChildren(top, list);
}

function columnRow(info) {
  const { column } = info;
  const row = make('div', 'column-row' + (info.pinned ? ' pinned' : ''));
  row.dataset.column = column;

  const shown = make('input', 'column-shown');
  shown.type = 'checkbox';
  shown.checked = info.shown;
  shown.setAttribute('aria-label', wx('Anzeigen: ', 'Show: ') + column);
  shown.addEventListener('change', () => {
    const answer = TableCore.setColumnShown(state.table.tableColumnState, column, shown.checked);
    if (answer.refused) {
      shown.checked = false;
      showNotification(tx(answer.refused), 'warning');
      return;
    }
    changeColumns(answer.state, false);
  });

  const name = make('span', 'column-name', column);
  name.title = column;

  const pin = make('button', 'column-pin', info.pinned ? wx('Lösen', 'Unpin') : wx('Fixieren', 'Pin'));
  pin.addEventListener('click', () => changeColumns(TableCore.toggleColumnPin(state.table.tableColumnState, column)));

  const left = make('button', 'column-move-left', '↑');
  left.title = wx('Nach links', 'Move left');
  left.disabled = !info.canMoveLeft;
  left.addEventListener('click', () => changeColumns(TableCore.moveColumn(state.table.tableColumnState, column, -1)));
  const right = make('button', 'column-move-right', '↓');
  right.title = wx('Nach rechts', 'Move right');
  right.disabled = !info.canMoveRight;
  right.addEventListener('click', () => changeColumns(TableCore.moveColumn(state.table.tableColumnState, column, 1)));

  const op = make('select', 'column-op');
  op.setAttribute('aria-label', 'Filter: ' + column);
  op.appendChild(new Option(wx('Kein Filter', 'No filter'), ''));
  for (const key of WorkspaceCore.FILTER_OPERATORS) op.appendChild(new Option(wx(...OPERATOR_LABELS[key]), key));
  op.value = info.op;

  const value = make('input', 'column-value');
  value.type = 'text';
  value.placeholder = wx('Filterwert', 'Filter value');
  value.spellcheck = false;
  value.value = info.value;
  value.disabled = NO_VALUE_OPERATORS.has(info.op);

  op.addEventListener('change', () => {
    value.disabled = NO_VALUE_OPERATORS.has(op.value);
    clearTimeout(_tableFilterTimer);
    changeColumns(TableCore.setColumnRule(state.table.tableColumnState, column, op.value, value.value), false);
  });
  value.addEventListener('input', () => {
    const session = state;
    state.table.tableColumnState = TableCore.setColumnRule(state.table.tableColumnState, column, op.value, value.value);
    debounce(() => {
      if (state === session) refreshTableSettings();
    }, RULE_DEBOUNCE_MS);
  });

  row.append(shown, name, pin, left, right, op, value);
  return row;
}

// ---------------------------------------------------------------------------------------
// Export

let xlsxModule = null;

// The spreadsheet library is embedded in the executable and loaded on the first export.
async function spreadsheetLibrary() {
  if (xlsxModule === null) xlsxModule = await import('../vendor/xlsx.mjs');
  return xlsxModule;
}

// The file the web view's download lands as: the host answers with the name it took.
function awaitDownload(suggested) {
  if (!lumoraBridge.available) return Promise.resolve({ name: suggested });
  return new Promise((resolve, reject) => {
    const stops = [];
    const done = (fn, value) => {
      for (const stop of stops) stop();
      fn(value);
    };
    stops.push(lumoraBridge.listen('download-finished', ({ payload }) => {
      if (payload && payload.suggested === suggested) done(resolve, payload);
    }));
    stops.push(lumoraBridge.listen('download-failed', ({ payload }) => {
      if (payload && payload.suggested === suggested) done(reject, new Error(payload.error || suggested));
    }));
  });
}

// The shown rows (filtered, sorted) and the visible columns in their order, as a workbook
// written through the web view's download into the download folder.
export async function exportTableToExcel() {
  const table = state.table;
  const rows = table.tableFilteredData;
  const columns = table.tableColumns;
  if (rows.length === 0) {
    showNotification(wx('Keine Daten zum Exportieren.', 'No data to export.'), 'info');
    return null;
  }
  showNotification(wx('Excel wird erstellt…', 'Creating Excel file…'), 'info', EXPORT_NOTICE_MS);
  await new Promise((resolve) => setTimeout(resolve, EXPORT_DELAY_MS));
  try {
    const XLSX = await spreadsheetLibrary();
    const book = TableCore.createWorkbook(XLSX, TableCore.tableExportRows(rows, columns));
    const name = TableCore.exportFileName();
    const landed = awaitDownload(name);
    XLSX.writeFile(book, name);
    const where = await landed;
    showNotification(wx('Excel exportiert: ', 'Excel exported: ') + where.name, 'success', EXPORT_NOTICE_MS);
    return where;
  } catch (e) {
    showNotification(wx('Fehler beim Excel-Export: ', 'Excel export failed: ') + tx(errorPair(e)), 'error', EXPORT_NOTICE_MS);
    return null;
  }
}

// ---------------------------------------------------------------------------------------
// Wiring (once, at start-up)

export function initTableView() {
  // A new document drops a running build and closes the overlay; the table of the document
  // that gave way stays with its session.
  onActive('document', () => {
    tableBuildGeneration++;
    endTableJob();
    hideTableView();
  });
}
