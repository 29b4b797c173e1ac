// Reading and parsing in the real page, against JSON.parse of the same text in
// the same page and run:
//   read_file_raw into an ArrayBuffer           (target ≤ 0.2 × JSON.parse)
//   64 MiB chunks with streaming decoding       (target ≤ 0.35 × JSON.parse)
//   JsonCore.parseDocument, records and numbers (target ≤ 1.5 × JSON.parse)
//   the load's parse in pieces: the host's cut plan (scan_json_pieces, which also finds the
//   numbers a double cannot hold) and PieceParse over the bytes in memory, whole and alone
//   (target ≤ 1.5 × JSON.parse)
// Usage: xvfb-run -a node bench/page-read.js [folder for generated inputs]
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { startApp } = require('../tests/e2e/harness');
const { inputFolder, fromScript, records } = require('./inputs');

const dir = inputFolder();
const recordsFile = records(dir);
const numbers = fromScript(path.join(dir, 'numbers.json'), 'gen-numbers.mjs');
const measureSource = fs.readFileSync(path.join(__dirname, 'json-core-measure.js'), 'utf8');

const PAGE = `
  const [file, runs] = args;
  await lumoraBridge.invoke('get_startup_file', {});
  const median = (v) => v.slice().sort((a, b) => a - b)[v.length >> 1];
  const time = async (fn) => { const t = performance.now(); const r = await fn(); return [performance.now() - t, r]; };
  const raw = [], chunked = [], parse = [];
  let text = '';
  for (let i = 0; i < runs; i++) {
    const [ms, buf] = await time(() => lumoraBridge.invoke('read_file_raw', { path: file }));
    raw.push(ms);
    text = new TextDecoder().decode(buf);
    const [cms] = await time(async () => {
      const size = await lumoraBridge.invoke('get_file_size', { path: file });
      const decoder = new TextDecoder('utf-8');
      const parts = [];
      for (let off = 0; off < size; off += 67108864) {
        const chunk = await lumoraBridge.invoke('read_file_chunk', { path: file, offset: off, length: 67108864 });
        parts.push(decoder.decode(chunk, { stream: off + 67108864 < size }));
      }
      return parts.join('');
    });
    chunked.push(cms);
    const [pms] = await time(() => { JSON.parse(text); });
    parse.push(pms);
  }
  const core = measureParse(text, JsonCore, runs);
  // The parse in pieces, as a load runs it but without its reads: the bytes are in memory.
  const bytes = new Uint8Array(await lumoraBridge.invoke('read_file_raw', { path: file }));
  const source = { size: bytes.length, ensure: () => null, positionOf: () => ({ line: 0, column: 0 }),
    text: (b, e) => new TextDecoder('utf-8', { fatal: true, ignoreBOM: b > 0 }).decode(bytes.subarray(b, e)) };
  const scan = [], pieces = [];
  let count = 0;
  for (let i = 0; i < runs; i++) {
    const [sms, plan] = await time(() => lumoraBridge.invoke('scan_json_pieces', { path: file }));
    scan.push(sms);
    count = plan.begins.length;
    const [pms] = await time(() => SliceScheduler.runSync(() => PieceParse.parsePieces(plan, source, source.text(0, 131072))));
    pieces.push(pms);
  }
  return { bytes: text.length, raw: median(raw), chunked: median(chunked), jsonParse: median(parse), core,
    scan: median(scan), pieces: median(pieces), count };
`;

(async () => {
  const app = await startApp({ args: [recordsFile] });
  try {
    // The bench grants the second input the way a user would: as the start-up file of a second run.
    const report = [];
    for (const file of [recordsFile, numbers]) {
      const run = file === recordsFile ? app : await startApp({ args: [file] });
      try {
        const r = await run.run(measureSource + PAGE, file, 5);
        report.push({ file: path.basename(file), ...r });
      } finally {
        if (run !== app) await run.quit();
      }
    }
    for (const r of report) {
      const mb = (fs.statSync(path.join(dir, r.file)).size / 1e6).toFixed(0);
      console.log(`${r.file} (${mb} MB), medians of 5 runs in one page:`);
      console.log(`  JSON.parse                 ${r.jsonParse.toFixed(0)} ms`);
      console.log(`  read_file_raw              ${r.raw.toFixed(0)} ms   ratio ${(r.raw / r.jsonParse).toFixed(3)} (target ≤ 0.2)`);
      console.log(`  64 MiB chunks + decoding   ${r.chunked.toFixed(0)} ms   ratio ${(r.chunked / r.jsonParse).toFixed(3)} (target ≤ 0.35)`);
      console.log(`  JsonCore.parseDocument     ${r.core.parseDocumentMs.toFixed(0)} ms   ratio ${r.core.ratio.toFixed(3)} vs JSON.parse ${r.core.jsonParseMs.toFixed(0)} ms (target ≤ 1.5)`);
      console.log(`  parse in ${r.count} pieces       ${r.pieces.toFixed(0)} ms   ratio ${(r.pieces / r.jsonParse).toFixed(3)} (target ≤ 1.5); with the host's cut plan ${(r.scan + r.pieces).toFixed(0)} ms   ratio ${((r.scan + r.pieces) / r.jsonParse).toFixed(3)}`);
    }
  } finally {
    await app.quit();
  }
})();
