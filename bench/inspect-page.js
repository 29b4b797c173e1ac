// Inspection tools in the real page, on the 800,000-record document:
//   statistics, whole (InspectCore.computeStatistics) against a bare explicit-stack walk that
//     counts types (target ratio ≤ 1.5);
//   the statistics panel as the toolbar opens it (walk in slices, progress, the cards drawn),
//     twice (the first run paints its glyphs for the first time), with the longest gap between two painted frames meanwhile, from requestAnimationFrame
//     timestamps (target ≤ 50 ms);
//   the duplicates panel the same way (no target; its longest frame gap);
//   the raw view of the whole document opening: bounded text, colouring, the spans in the page
//     and their layout (target ≤ 100 ms);
//   a bulk rename over all records (check and new tree) against the whole-document copy its
//     undo entry needs (EditCore.deepCopy, target ratio ≤ 2); and the dialog's whole apply
//     (edit contract, re-render) for scale.
// Usage: xvfb-run -a -s "-screen 0 1600x1000x24" node bench/inspect-page.js [folder for generated inputs]
'use strict';
const { openInApp } = require('./page');
const { inputFolder, records: recordsOf } = require('./inputs');
const { gc, bestOf, nextFrame, watchFrames, bareStatsWalk } = require('./measure');

const RUNS = 3;

const HELPERS = `
  const RUNS = ${RUNS};
  ${bareStatsWalk}
  ${gc}
  ${bestOf}
  ${nextFrame}
  ${watchFrames}
  // Opens a panel by its button and waits until \`done()\`, with the frames painted meanwhile.
  async function panelRun(buttonId, done) {
    const watch = watchFrames();
    await nextFrame();
    const t0 = watch.mark();
    document.getElementById(buttonId).click();
    while (!done()) await new Promise((r) => setTimeout(r, 1));
    const ms = performance.now() - t0;
    await nextFrame();
    const seen = watch.stop();
    return { ms, worstGap: seen.worst, frames: seen.frames, long: seen.long };
  }
`;

const ms = (v) => `${v.toFixed(1).padStart(7)} ms`;

async function main() {
  const file = recordsOf(inputFolder());
  const app = await openInApp(file);
  try {
    const r = await app.run(`${HELPERS}
      const out = {};
      const data = state.jsonData;
      // The panel's first paint in this page (its fonts and glyphs, the overlay) is timed
      // apart: it comes once per run, not per frame of the walk.
      async function firstPaint(show, hide) {
        await nextFrame();
        const t0 = performance.now();
        show();
        await nextFrame();
        const ms = performance.now() - t0;
        hide();
        await nextFrame();
        return ms;
      }
      out.firstStats = await firstPaint(showStatistics, hideStatistics);
      out.firstDupes = await firstPaint(showDuplicates, hideDuplicates);
      // The panel first, before the walks below leave their garbage to the collector.
      out.panel = await panelRun('btnStats', () => document.querySelector('#statsContent .stats-card') !== null);
      out.panel.total = document.querySelector('#statsContent .stats-card-value').textContent;
      hideStatistics();
      // Again: the result's glyphs are painted once per run too.
      await nextFrame();
      out.again = await panelRun('btnStats', () => document.querySelector('#statsContent .stats-card') !== null);
      hideStatistics();
      const [bare, whole] = bestOf(RUNS, () => bareStatsWalk(data), () => computeStatistics(data));
      const s = whole.result;
      out.stats = { bare: bare.ms, whole: whole.ms, nodes: InspectCore.totalNodes(s),
        same: JSON.stringify(bare.result) === JSON.stringify([s.objects, s.arrays, s.strings, s.numbers, s.booleans, s.nulls]) };

      out.dupes = await panelRun('btnDuplicates', () => document.querySelector('#dupesContent .inspect-progress') === null &&
        document.getElementById('dupesContent').firstChild !== null);
      out.dupes.groups = document.querySelectorAll('#dupesContent .dupes-group').length;
      hideDuplicates();

      // The raw view of the whole document: nothing selected. The view draws the lines in sight.
      state.selectedPath = null;
      const rawTimes = [];
      for (let i = 0; i < RUNS; i++) {
        await nextFrame();
        const t0 = performance.now();
        showRawView();
        document.getElementById('rawContent').getBoundingClientRect(); // the layout of the shown text
        rawTimes.push(performance.now() - t0);
        out.rawLength = rawViewText().length;
        out.rawLines = document.querySelectorAll('#rawContent .raw-line').length;
        hideRawView();
      }
      out.raw = Math.min(...rawTimes);

      // Bulk rename over every record against the undo copy; each run renames back and forth.
      let flip = 0;
      let current = data;
      const [copy, rename] = bestOf(RUNS,
        () => EditCore.deepCopy(current).length,
        () => {
          const [from, to] = flip++ % 2 === 0 ? ['id', 'record_id'] : ['record_id', 'id'];
          const result = BulkEdit.bulkEdit(current, 'renameKey', from, to, '');
          current = result.jsonData;
          return result.count;
        });
      out.bulk = { copy: copy.ms, rename: rename.ms, count: rename.result };
      // The dialog's own apply: status painted, operation, undo entry, edit contract, re-render.
      const from = 'id' in state.jsonData[0] ? 'id' : 'record_id';
      showBulk();
      document.getElementById('bulkOp').value = 'renameKey';
      document.getElementById('bulkKeyFrom').value = from;
      document.getElementById('bulkKeyTo').value = from === 'id' ? 'record_id' : 'id';
      await nextFrame();
      const t0 = performance.now();
      out.bulk.applied = await bulkApply();
      out.bulk.dialog = performance.now() - t0;
      out.bulk.undo = state.undoStack.length;
      return out;
    `);
    console.log(`800,000 records, ${r.stats.nodes} nodes; best of ${RUNS} for the whole walks`);
    console.log('\nStatistics (target: whole ≤ 1.5 × bare walk; longest frame gap ≤ 50 ms):');
    console.log(`   bare walk            ${ms(r.stats.bare)}`);
    console.log(`   statistics, whole    ${ms(r.stats.whole)}   ratio ${(r.stats.whole / r.stats.bare).toFixed(2)}   ` +
      `counts agree: ${r.stats.same}`);
    console.log(`   panel, in slices     ${ms(r.panel.ms)}   ratio ${(r.panel.ms / r.stats.bare).toFixed(2)}   ` +
      `longest frame gap ${r.panel.worstGap.toFixed(1)} ms over ${r.panel.frames} frames (total shown ${r.panel.total})`);
    if (r.panel.long.length > 0) console.log(`   gaps over 50 ms [ms after the click, length]: ${JSON.stringify(r.panel.long)}`);
    console.log(`   panel, again         ${ms(r.again.ms)}   ratio ${(r.again.ms / r.stats.bare).toFixed(2)}   ` +
      `longest frame gap ${r.again.worstGap.toFixed(1)} ms over ${r.again.frames} frames`);
    console.log(`   first paint of the panels in this page (once per run): statistics ${ms(r.firstStats)}, ` +
      `duplicates ${ms(r.firstDupes)}`);
    console.log('\nDuplicates panel (no target):');
    console.log(`   in slices            ${ms(r.dupes.ms)}   longest frame gap ${r.dupes.worstGap.toFixed(1)} ms over ` +
      `${r.dupes.frames} frames, ${r.dupes.groups} groups shown`);
    if (r.dupes.long.length > 0) console.log(`   gaps over 50 ms [ms after the click, length]: ${JSON.stringify(r.dupes.long)}`);
    console.log('\nRaw view of the whole document (target ≤ 100 ms):');
    console.log(`   open and lay out     ${ms(r.raw)}   (${r.rawLength} characters, ${r.rawLines} lines in the page)`);
    const b = r.bulk;
    console.log('\nBulk rename over all records (target ≤ 2 × the undo copy):');
    console.log(`   undo copy            ${ms(b.copy)}`);
    console.log(`   rename (check, tree) ${ms(b.rename)}   ratio ${(b.rename / b.copy).toFixed(2)}   (${b.count} objects)`);
    console.log(`   dialog apply         ${ms(b.dialog)}   ratio ${(b.dialog / b.copy).toFixed(2)}   ` +
      `(${b.applied} objects, undo entries ${b.undo}; paint wait, edit contract and re-render included)`);
  } finally {
    await app.quit();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
