// The table view's pure work on the 800,000-record document, in Node: building the table
// (every record flattened, the columns ordered), whole and in 8 ms slices, against a bare loop
// that copies every record's leaf fields into a new object; a quick-filter pass against a bare
// loop that lower-cases and tests the same cells; the workbook of 100,000 rows × 10 columns
// (export rows, widths, sheet, write) against the spreadsheet library's own aoa_to_sheet +
// write of the same array. Targets: 1.5 ×, 1.5 ×, 2 ×. A guide only: the page itself is
// measured in the web view.
//
//   node --expose-gc --max-old-space-size=8192 bench/table.mjs [FOLDER]
//
// The records file is generated into FOLDER (default /tmp/lumora-bench) on the first run.

import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import * as XLSX from '@e965/xlsx';
import TableCore from '../ui/core/table-core.js';

const require = createRequire(import.meta.url);
const { inputFolder, records } = require('./inputs.js');
const { bestOf, bareCopy, bareFilter } = require('./measure.js');

const RUNS = 5;
const SLICE_MS = 8;
const FILTER = 'alpha';
const EXPORT_ROWS = 100000;
const EXPORT_COLUMNS = 10;

// A build or prepare stepped in slices as the scheduler runs it; the longest slice and the
// slices over one frame (16 ms: a collection of the heap that fell into them) too.
function sliced(create) {
  const work = create();
  let slices = 0;
  let longest = 0;
  let overFrame = 0;
  for (;;) {
    const t0 = performance.now();
    const done = work.step(t0 + SLICE_MS);
    const took = performance.now() - t0;
    longest = Math.max(longest, took);
    if (took > 16) overFrame++;
    slices++;
    if (done) return { result: work.result(), slices, longest, overFrame };
  }
}

const sliceNote = (run) => `${run.slices} slices, longest ${run.longest.toFixed(1)} ms, ${run.overFrame} over 16 ms`;

const sameRows = (a, b) => a.length === b.length && a.every((row, i) => row === b[i]);
const sameBuild = (a, b) => a.rows.length === b.rows.length && a.skipped === b.skipped &&
  JSON.stringify(a.columns) === JSON.stringify(b.columns) &&
  a.rows.every((row, i) => i % 997 !== 0 || JSON.stringify(row) === JSON.stringify(b.rows[i]));

const fmt = (ms) => ms.toFixed(0).padStart(6) + ' ms';
const line = (label, ours, base, extra = '') =>
  console.log(`  ${label.padEnd(34)} ${fmt(ours)}   baseline ${fmt(base)}   ratio ${(ours / base).toFixed(2)}${extra}`);

const file = records(inputFolder());
let t0 = performance.now();
const data = JSON.parse(readFileSync(file, 'utf8'));
console.log(`${file}: ${data.length} records, parsed in ${fmt(performance.now() - t0).trim()}`);

console.log(`\nBuilding the table (best of ${RUNS}; target ratio ≤ 1.5):`);
const [copyRun, buildRun, slicedBuild] = bestOf(RUNS,
  () => bareCopy(data),
  () => TableCore.buildTable(data),
  () => sliced(() => TableCore.createTableBuild(data)));
const table = buildRun.result;
console.log(` ${table.rows.length} rows, ${table.columns.length} columns (bare copy: ${copyRun.result.length} rows)`);
line('flatten + columns, whole', buildRun.ms, copyRun.ms);
line(`flatten + columns, ${SLICE_MS} ms slices`, slicedBuild.ms, copyRun.ms,
  `   (${sliceNote(slicedBuild.result)}, same table: ${sameBuild(slicedBuild.result.result, table)})`);

console.log(`\nQuick filter "${FILTER}" over the ${table.columns.length} visible columns (best of ${RUNS}; target ratio ≤ 1.5):`);
const view = { filter: FILTER, columns: TableCore.syncTableColumns(TableCore.initializeTableColumns(table.columns)) };
const [bareRun, filterRun, slicedFilter] = bestOf(RUNS,
  () => bareFilter(table.rows, view.columns, FILTER),
  () => TableCore.prepareTableData(table.rows, view),
  () => sliced(() => TableCore.createTablePrepare(table.rows, view)));
console.log(` ${filterRun.result.length} rows kept (bare loop: ${bareRun.result.length})`);
line('quick filter, whole', filterRun.ms, bareRun.ms);
line(`quick filter, ${SLICE_MS} ms slices`, slicedFilter.ms, bareRun.ms,
  `   (${sliceNote(slicedFilter.result)}, same rows: ${sameRows(slicedFilter.result.result, filterRun.result)})`);

console.log('\nSorting by name, no target:');
t0 = performance.now();
const sorted = TableCore.prepareTableData(table.rows, { sortColumn: 'name' });
line('sort 800,000 rows by a text column', performance.now() - t0, copyRun.ms, `   (${sorted.length} rows)`);
const slicedSort = sliced(() => TableCore.createTablePrepare(table.rows, { sortColumn: 'name' }));
console.log(`  in ${SLICE_MS} ms slices: ${sliceNote(slicedSort)}, same order: ${sameRows(slicedSort.result, sorted)}`);

console.log(`\nWorkbook of ${EXPORT_ROWS} rows × ${EXPORT_COLUMNS} columns (best of 3; target ratio ≤ 2):`);
const exportRows = table.rows.slice(0, EXPORT_ROWS);
const exportColumns = table.columns.slice(0, EXPORT_COLUMNS);
const array = TableCore.tableExportRows(exportRows, exportColumns).aoa;
const [libraryRun, exportRun] = bestOf(3,
  () => {
    const sheet = XLSX.utils.aoa_to_sheet(array);
    const book = XLSX.utils.book_new();
    XLSX.utils.book_append_sheet(book, sheet, 'Daten');
    return XLSX.write(book, { type: 'buffer', bookType: 'xlsx' });
  },
  () => {
    const book = TableCore.createWorkbook(XLSX, TableCore.tableExportRows(exportRows, exportColumns));
    return XLSX.write(book, { type: 'buffer', bookType: 'xlsx' });
  });
console.log(` columns ${exportColumns.join(', ')}; ${exportRun.result.length} bytes (library alone ${libraryRun.result.length})`);
line('export rows + widths + workbook', exportRun.ms, libraryRun.ms);
