// The table view in the real page, on the 800,000-record document:
//   build: showTableView until the first rows are drawn (the overlay painted first, then the
//     flattening and the columns as a job on the slice scheduler, the 30 ms pause included)
//     against a bare loop copying every record's leaf fields into a new object (≤ 1.5 ×);
//   a scroll step (a key on the table area, a jump of the vertical control) and a full
//     re-render (renderVirtualTable), script plus style and layout (≤ 16 ms);
//   a quick-filter pass (renderTable until drawn) against a bare loop lower-casing and
//     testing the same cells (≤ 1.5 ×);
//   the workbook of 100,000 rows × 10 columns: the table's export path (export rows, sheet
//     with widths, write) against the library's own aoa_to_sheet + write of the same array
//     (≤ 2 ×); and the whole export to the file in the download folder, for scale.
// Each pair is measured in turns in the same page; the best of the runs counts.
// Usage: xvfb-run -a -s "-screen 0 1600x1000x24" node bench/table-page.js [folder for generated inputs]
'use strict';
const { startApp } = require('../tests/e2e/harness');
const { inputFolder, records: recordsOf } = require('./inputs');
const { bareCopy, bareFilter } = require('./measure');

const records = recordsOf(inputFolder());
const RUNS = 5;

const HELPERS = `
  const array = state.jsonData;
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const until = async (test) => { while (!test()) await new Promise((r) => setTimeout(r, 1)); };
  const layout = () => document.getElementById('tableGrid').getBoundingClientRect().height;
  const stats = (v) => { const s = v.slice().sort((a, b) => a - b); return { median: s[s.length >> 1], worst: s[s.length - 1] }; };
  ${bareCopy}
  ${bareFilter}
`;

const ms = (v) => `${v.toFixed(1)} ms`;
const ratio = (a, b) => `${(a / b).toFixed(2)} ×`;

async function main() {
  const app = await startApp({ args: [records] });
  try {
    await app.waitFor(`return state.jsonData !== undefined && !ui.documentBusy && document.getElementById('virtualList') !== null`,
      10 * 60 * 1000);

    // Build, against the bare copy, in turns.
    const build = await app.run(`${HELPERS}
      const runs = [];
      for (let r = 0; r < ${RUNS}; r++) {
        hideTableView();
        // The previous build's rows go, so each run starts from the same heap.
        Object.assign(state.table, { tableSource: null, tableData: [], tableFilteredData: [] });
        // Turns alternate which goes first: the garbage of one is collected during the other.
        let copied = 0;
        let bare = 0;
        const copy = async () => {
          await frame();
          const t1 = performance.now();
          copied = bareCopy(array).length;
          bare = performance.now() - t1;
        };
        if (r % 2 === 0) await copy();
        await frame();
        const t0 = performance.now();
        let painted = 0;
        requestAnimationFrame(() => { painted = performance.now() - t0; });
        showTableView();
        await until(() => state.table.tableSource === array && state.table.tableFilteredData.length === array.length &&
          document.getElementById('tableInfo').textContent.startsWith('Zeilen 1–'));
        layout();
        const drawn = performance.now() - t0;
        if (r % 2 === 1) await copy();
        runs.push({ painted, drawn, bare, rows: copied, columns: state.table.tableColumnState.all.length });
      }
      return runs;`);
    const bestBuild = Math.min(...build.map((r) => r.drawn));
    const bestBare = Math.min(...build.map((r) => r.bare));
    console.log(`table build, ${build[0].rows.toLocaleString('en')} records, ${build[0].columns} columns`);
    console.log(`  overlay painted after ${build.map((r) => ms(r.painted)).join(', ')} (before the rows: ${build.every((r) => r.painted < r.drawn)})`);
    console.log(`  showTableView to drawn rows ${ms(bestBuild)} (runs ${build.map((r) => ms(r.drawn)).join(', ')})`);
    console.log(`  bare leaf-copy loop        ${ms(bestBare)} (runs ${build.map((r) => ms(r.bare)).join(', ')})`);
    const pairs = build.map((r) => r.drawn / r.bare).sort((a, b) => a - b);
    console.log(`  ratio ${ratio(bestBuild, bestBare)} best to best, median of the turns ${pairs[pairs.length >> 1].toFixed(2)} × (target ≤ 1.5 ×)`);

    // Scroll steps and re-renders on the built table.
    const scroll = await app.run(`${HELPERS}
      const area = document.getElementById('tableArea');
      const vs = document.getElementById('tableVScroll');
      const key = (k) => area.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
      const keys = [], jumps = [], renders = [];
      let seed = 7;
      const rnd = () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648; };
      area.focus();
      for (let i = 0; i < 200; i++) {
        let t = performance.now(); key(i % 2 ? 'ArrowUp' : 'PageDown'); layout(); keys.push(performance.now() - t);
        t = performance.now(); vs.value = String(Math.floor(rnd() * Number(vs.max))); vs.dispatchEvent(new Event('input')); layout();
        jumps.push(performance.now() - t);
        if (i % 4 === 0) { t = performance.now(); renderVirtualTable(); layout(); renders.push(performance.now() - t); }
        if (i % 20 === 0) await frame();
      }
      return { keys: stats(keys), jumps: stats(jumps), renders: stats(renders), cells: document.querySelectorAll('#tableGrid td').length };`);
    console.log(`scrolling (${scroll.cells} cells drawn), script + style + layout:`);
    console.log(`  key step      median ${ms(scroll.keys.median)}, worst ${ms(scroll.keys.worst)}`);
    console.log(`  control jump  median ${ms(scroll.jumps.median)}, worst ${ms(scroll.jumps.worst)}`);
    console.log(`  re-render     median ${ms(scroll.renders.median)}, worst ${ms(scroll.renders.worst)} (target ≤ 16 ms)`);

    // Quick filter, against the bare loop over the same cells.
    const filter = await app.run(`${HELPERS}
      const runs = [];
      const columns = state.table.tableColumns;
      for (let r = 0; r < ${RUNS}; r++) {
        await renderTable('');
        await frame();
        let t = performance.now();
        await renderTable('alpha');
        layout();
        const ui = performance.now() - t;
        const shown = state.table.tableFilteredData.length;
        t = performance.now();
        const bare = bareFilter(state.table.tableData, columns, 'alpha').length;
        runs.push({ ui, bare: performance.now() - t, shown, bareShown: bare });
      }
      await renderTable('');
      return runs;`);
    const bestFilter = Math.min(...filter.map((r) => r.ui));
    const bestBareFilter = Math.min(...filter.map((r) => r.bare));
    console.log(`quick filter "alpha": ${filter[0].shown.toLocaleString('en')} rows kept (bare loop ${filter[0].bareShown.toLocaleString('en')})`);
    console.log(`  renderTable to drawn rows ${ms(bestFilter)}; bare loop ${ms(bestBareFilter)}; ratio ${ratio(bestFilter, bestBareFilter)} (target ≤ 1.5 ×)`);

    // The workbook of 100,000 rows × 10 columns, shaped as a view: a rule on id, ten columns.
    const xlsx = await app.run(`${HELPERS}
      const XLSX = await import('./vendor/xlsx.mjs');
      const { default: T } = await import('./core/table-core.js');
      const all = state.table.tableColumnState.all;
      const keep = all.slice(0, 10);
      applySavedView({ name: 'bench', columns: all, hidden: all.slice(10), rules: [{ column: 'id', op: 'lt', value: '100000' }] }, false);
      await until(() => state.table.tableFilteredData.length === 100000 && state.table.tableColumns.length === 10);
      const rows = state.table.tableFilteredData;
      const columns = state.table.tableColumns;
      const runs = [];
      for (let r = 0; r < ${RUNS}; r++) {
        let t = performance.now();
        const book = T.createWorkbook(XLSX, T.tableExportRows(rows, columns));
        const ours = XLSX.write(book, { type: 'array', bookType: 'xlsx' });
        const table = performance.now() - t;
        // The library alone: the same array of arrays, sheet, book, write.
        const aoa = T.tableExportRows(rows, columns).aoa;
        t = performance.now();
        const sheet = XLSX.utils.aoa_to_sheet(aoa);
        const plain = XLSX.utils.book_new();
        XLSX.utils.book_append_sheet(plain, sheet, 'Daten');
        const theirs = XLSX.write(plain, { type: 'array', bookType: 'xlsx' });
        runs.push({ table, library: performance.now() - t, bytes: [ours.byteLength, theirs.byteLength] });
      }
      let t = performance.now();
      const landed = await exportTableToExcel();
      const whole = performance.now() - t;
      return { runs, whole, landed, columns };`);
    const bestTable = Math.min(...xlsx.runs.map((r) => r.table));
    const bestLibrary = Math.min(...xlsx.runs.map((r) => r.library));
    console.log(`XLSX 100,000 rows × ${xlsx.columns.length} columns (${xlsx.runs[0].bytes[0].toLocaleString('en')} bytes)`);
    console.log(`  table export path ${ms(bestTable)}; library aoa_to_sheet + write ${ms(bestLibrary)}; ratio ${ratio(bestTable, bestLibrary)} (target ≤ 2 ×)`);
    console.log(`  exportTableToExcel to the file in the download folder: ${ms(xlsx.whole)} (${xlsx.landed && xlsx.landed.name})`);
  } finally {
    await app.quit();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
