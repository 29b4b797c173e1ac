// Search and replace in the real page, on the 800,000-record document:
//   a search for a common and a rare word, whole (SearchCore.search) against a bare walk that
//     lower-cases and tests every key and string (target ratio ≤ 1.5);
//   the same searches as the search bar runs them (in slices), with the longest gap between
//     two painted frames meanwhile, from requestAnimationFrame timestamps (target ≤ 50 ms);
//   stepping to the next match and rendering (target ≤ 16 ms), in the opening view and with
//     everything expanded;
//   replace all over 100,000 matches (undo copy, plan, writes, the re-render) against the
//     whole-document copy its undo entry needs (target ratio ≤ 2);
//   a chain {"a":{"a":…}} of 10,000, 30,000 and 100,000 levels searched for "a" by the bar
//     (every level a match): its time, the longest frame gap meanwhile (target ≤ 50 ms) and
//     the time per level (target: linear in the depth).
// Usage: xvfb-run -a -s "-screen 0 1600x1000x24" node bench/search.js [folder for generated inputs]
'use strict';
const { openInApp } = require('./page');
const fs = require('node:fs');
const path = require('node:path');
const { inputFolder, generated, records: recordsOf } = require('./inputs');
const { gc, bestOf, nextFrame, watchFrames, bareSearchWalk } = require('./measure');

const RUNS = 3;
const COMMON = 'alpha';
const RARE = 'u4999';

const HELPERS = `
  const RUNS = ${RUNS};
  ${gc}
  ${bareSearchWalk}
  ${bestOf}
  ${nextFrame}
  ${watchFrames}
  // The search bar's own search, with the frames painted meanwhile.
  async function barSearch(query) {
    document.getElementById('searchInput').value = query;
    const watch = watchFrames();
    await nextFrame();
    const t0 = performance.now();
    const list = await search();
    const ms = performance.now() - t0;
    const seen = watch.stop();
    return { ms, worstGap: seen.worst, frames: seen.frames, count: list.length };
  }
  function stepTimes(n) {
    const times = [];
    for (let i = 0; i < n; i++) {
      const t0 = performance.now();
      nextMatch();
      document.getElementById('virtualList').getBoundingClientRect();
      times.push(performance.now() - t0);
    }
    times.sort((a, b) => a - b);
    return { median: times[times.length >> 1], worst: times[times.length - 1],
      shown: findVisibleRowIndex(state.searchMatches[state.currentMatchIndex]) >= 0 };
  }
`;

const ms = (v) => `${v.toFixed(1).padStart(7)} ms`;

async function main() {
  const file = recordsOf(inputFolder());
  const app = await openInApp(file);
  try {
    const r = await app.run(`${HELPERS}
      const out = { words: [] };
      for (const word of ['${COMMON}', '${RARE}']) {
        // The bar first, before the walks below leave their garbage to the collector.
        const bar = await barSearch(word);
        const [bare, whole] = bestOf(RUNS, () => bareSearchWalk(state.jsonData, word), () => SearchCore.search(state.jsonData, word, {}));
        let same = bar.count === whole.result.matches.length;
        for (let i = 0; same && i < bar.count; i++) same = state.matchList.pathAt(i) === whole.result.matches.pathAt(i);
        out.words.push({ word, bare: bare.ms, whole: whole.ms, matches: whole.result.matches.length, bar, same });
      }
      await barSearch('${COMMON}');
      out.stepOpening = stepTimes(50);
      expandAll();
      out.stepExpanded = stepTimes(50);
      collapseAll();
      // Replace all over 100,000 matches of one word against the undo entry's copy.
      await barSearch('quartz');
      const matches = state.searchMatches.slice(0, 100000);
      const [copy] = bestOf(RUNS, () => EditCore.deepCopy(state.jsonData).length);
      state.setMatches(matches, 0);
      document.getElementById('replaceInput').value = 'QUARTZ';
      const t0 = performance.now();
      const again = replaceAllMatches(); // its own part, up to the search that runs again
      const replace = performance.now() - t0;
      await again;
      out.replace = { matches: matches.length, ms: replace, copy: copy.ms, after: state.searchMatches.length,
        undo: state.undoStack.length };
      return out;
    `);
    console.log(`800,000 records; best of ${RUNS} for the whole walks`);
    console.log('\nSearch (target: whole ≤ 1.5 × bare walk; longest frame gap ≤ 50 ms):');
    for (const w of r.words) {
      console.log(` "${w.word}": ${w.matches} matches`);
      console.log(`   bare walk            ${ms(w.bare)}`);
      console.log(`   search, whole        ${ms(w.whole)}   ratio ${(w.whole / w.bare).toFixed(2)}`);
      console.log(`   search bar, sliced   ${ms(w.bar.ms)}   ratio ${(w.bar.ms / w.bare).toFixed(2)}   ` +
        `longest frame gap ${w.bar.worstGap.toFixed(1)} ms over ${w.bar.frames} frames, same list: ${w.same}`);
    }
    console.log('\nStep to the next match and render (target ≤ 16 ms):');
    for (const [label, s] of [['opening view (depth limit 1)', r.stepOpening], ['everything expanded', r.stepExpanded]]) {
      console.log(`   ${label.padEnd(30)} median ${ms(s.median)}, worst ${ms(s.worst)}, row shown: ${s.shown}`);
    }
    const p = r.replace;
    console.log('\nReplace all (target ≤ 2 × the undo copy):');
    console.log(`   ${p.matches} matches: ${ms(p.ms)}   whole-document copy ${ms(p.copy)}   ratio ${(p.ms / p.copy).toFixed(2)}` +
      `   (undo entries ${p.undo}, matches after the new search ${p.after})`);
  } finally {
    await app.quit();
  }
}

async function deepChains() {
  console.log('\nA deep chain searched for "a" by the bar (target: linear in the depth; frame gap ≤ 50 ms):');
  let perLevel = null;
  for (const levels of [10000, 30000, 100000]) {
    const file = generated(path.join(inputFolder(), `chain-${levels}.json`),
      (out) => fs.writeFileSync(out, '{"a":'.repeat(levels) + '"end"' + '}'.repeat(levels)));
    const app = await openInApp(file);
    try {
      const r = await app.run(`${HELPERS}
        const bar = await barSearch('a');
        return { ...bar, shown: document.querySelectorAll('.virtual-item.current-match').length };`);
      const us = r.ms * 1000 / levels;
      if (perLevel === null) perLevel = us;
      console.log(`   ${String(levels).padStart(6)} levels: ${r.count} matches in ${ms(r.ms)} (${us.toFixed(2)} µs a level,` +
        ` ${(us / perLevel).toFixed(2)} × the 10,000-level rate), longest frame gap ${r.worstGap.toFixed(1)} ms` +
        ` over ${r.frames} frames, current row drawn: ${r.shown === 1}`);
    } finally {
      await app.quit();
    }
  }
}

main().then(deepChains).catch((e) => {
  console.error(e);
  process.exit(1);
});
