// The embedded spreadsheet library in the real page: vendor/xlsx.mjs is served from the
// executable and imports, a workbook built from table rows through the table core is written
// with the library's writeFile, lands in the download folder, and reads back in Node with the
// same library (header, row count, numbers as numbers, long strings in full).
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { startApp, makeHome } = require('./harness');

const BUILD = `
  window.__downloads = [];
  lumoraBridge.listen('download-finished', (e) => __downloads.push(e.payload));
  lumoraBridge.listen('download-failed', (e) => __downloads.push({ failed: e.payload }));
  const XLSX = await import('./vendor/xlsx.mjs');
  const { default: T } = await import('./core/table-core.js');
  const [count, long] = args;
  const records = [];
  for (let i = 0; i < count; i++) records.push({ id: i, name: i === 1 ? long : 'r' + i, geo: { x: i / 4 }, on: i % 2 === 0 });
  const table = T.buildTable(records);
  const rows = T.prepareTableData(table.rows, { sortColumn: 'id', sortAscending: false });
  const name = T.exportFileName(new Date(Date.UTC(2024, 4, 1, 12, 34, 56)));
  XLSX.writeFile(T.createWorkbook(XLSX, T.tableExportRows(rows, table.columns)), name);
  return { version: XLSX.version, columns: table.columns, name };`;

test('a workbook written in the page with the embedded library reads back in full', async () => {
  const XLSX = await import('@e965/xlsx');
  const home = makeHome();
  const app = await startApp({ home });
  try {
    const long = 'Zürich '.repeat(3000);
    const built = await app.run(BUILD, 250, long);
    assert.strictEqual(built.version, XLSX.version);
    assert.strictEqual(built.name, 'export_2024-05-01-12-34-56.xlsx');
    await app.waitFor('return __downloads.length > 0', 20000);
    const [landed] = await app.exec('return __downloads');
    assert.ok(!landed.failed, JSON.stringify(landed));
    assert.strictEqual(landed.path, path.join(home, 'Downloads', built.name));

    const book = XLSX.read(fs.readFileSync(landed.path), { type: 'buffer' });
    assert.deepStrictEqual(book.SheetNames, ['Daten']);
    const aoa = XLSX.utils.sheet_to_json(book.Sheets.Daten, { header: 1 });
    assert.deepStrictEqual(aoa[0], ['#', ...built.columns]);
    assert.strictEqual(aoa.length, 251, 'header and every row');
    const at = built.columns.indexOf('name') + 1;
    const id = built.columns.indexOf('id') + 1;
    assert.deepStrictEqual([aoa[1][0], aoa[1][id]], [1, 249], 'sorted descending, positions from 1');
    assert.strictEqual(aoa[249][at], long, 'a long string in full');
    assert.strictEqual(typeof aoa[2][built.columns.indexOf('geo.x') + 1], 'number');
    assert.strictEqual(aoa[2][built.columns.indexOf('on') + 1], true);
  } finally {
    await app.quit();
  }
});
