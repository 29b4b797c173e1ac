// Text contrast in the real app: every text the page shows reaches 4.5:1 against the colour
// behind it, in both themes, on the empty window and with a document open (a selected row, the
// search and replace bars with an active option, the JSONPath bar, the breadcrumb and the status
// bar). Colours are read from the page's computed styles and composited the way they are painted.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { startApp, makeHome } = require('./harness');
const { startWithDocument, click } = require('./ui-helpers');

// Answers every visible text whose contrast is below its bar, with where it is and its colours.
const LOW_CONTRAST = `
  const parse = (c) => {
    const m = c.match(/rgba?\\(([^)]+)\\)/);
    if (!m) return [0, 0, 0, 0];
    const p = m[1].split(/[ ,/]+/).filter(Boolean).map(Number);
    return [p[0], p[1], p[2], p.length > 3 ? p[3] : 1];
  };
  const over = (top, under) => {
    const a = top[3];
    return [0, 1, 2].map((i) => top[i] * a + under[i] * (1 - a)).concat(1);
  };
  const luminance = (c) => {
    const lin = c.slice(0, 3).map((v) => {
      const s = v / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * lin[0] + 0.7152 * lin[1] + 0.0722 * lin[2];
  };
  const ratio = (a, b) => {
    const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  };
  // The painted background: the element's own and its ancestors' colours composited from the
  // first opaque one down; the page itself is white beneath everything.
  const backdrop = (el) => {
    const layers = [];
    for (let e = el; e; e = e.parentElement) {
      const c = parse(getComputedStyle(e).backgroundColor);
      if (c[3] > 0) layers.push(c);
      if (c[3] >= 1) break;
    }
    let colour = [255, 255, 255, 1];
    for (const layer of layers.reverse()) colour = over(layer, colour);
    return colour;
  };
  const opacity = (el) => {
    let o = 1;
    for (let e = el; e; e = e.parentElement) o *= Number(getComputedStyle(e).opacity);
    return o;
  };
  // Colour emoji are drawn in their own colours, not in the text colour.
  const pictographOnly = (t) => /^[\\p{Extended_Pictographic}\\uFE0F\\u200D\\s²]+$/u.test(t);
  const low = [];
  for (const el of document.querySelectorAll('body *')) {
    if (el.closest(':disabled, .disabled, [aria-disabled="true"]')) continue;
    const own = [...el.childNodes].filter((n) => n.nodeType === 3).map((n) => n.textContent).join('').trim();
    const texts = [];
    if (own && !pictographOnly(own)) texts.push([own, getComputedStyle(el).color]);
    if ((el.tagName === 'INPUT' || el.tagName === 'TEXTAREA') && el.placeholder && !el.value) {
      texts.push([el.placeholder, getComputedStyle(el, '::placeholder').color]);
    }
    if (!texts.length) continue;
    const style = getComputedStyle(el);
    if (style.visibility !== 'visible' || el.getClientRects().length === 0) continue;
    const rect = el.getBoundingClientRect();
    if (rect.width === 0 || rect.height === 0) continue;
    const bg = backdrop(el);
    for (const [text, colour] of texts) {
      const fg = parse(colour);
      fg[3] *= opacity(el);
      const value = ratio(over(fg, bg), bg);
      if (value < 4.5) {
        low.push({ text: text.slice(0, 30), where: (el.id ? '#' + el.id : '') + '.' + [...el.classList].join('.'),
          ratio: Math.round(value * 100) / 100, fg: colour, bg: 'rgb(' + bg.slice(0, 3).map(Math.round).join(', ') + ')' });
      }
    }
  }
  return low;`;

const DOCUMENT = JSON.stringify({
  meta: { name: 'contrast', created: '2026-01-01', tags: ['a', 'b'] },
  version: 3,
  enabled: true,
  nothing: null,
  values: [1.5, -2, 'text', false],
}, null, 2);

async function bothThemes(app) {
  const found = {};
  for (const theme of ['dark', 'light']) {
    await app.exec(`setTheme(${JSON.stringify(theme)})`);
    found[theme] = await app.exec(LOW_CONTRAST);
  }
  await app.exec(`setTheme('dark')`);
  return found;
}

test('every text of the empty window reaches 4.5:1 in both themes', async () => {
  const app = await startApp({ home: makeHome() });
  try {
    await app.waitFor('return ui.textsApplied');
    assert.deepStrictEqual(await bothThemes(app), { dark: [], light: [] });
  } finally {
    await app.quit();
  }
});

test('every text around an open document reaches 4.5:1 in both themes', async () => {
  const { app } = await startWithDocument(DOCUMENT);
  try {
    await app.exec(`expandAll()`);
    await app.waitFor(`return [...document.querySelectorAll('.tree-node')].some((r) => r.textContent.includes('version'))`);
    await app.exec(`const row = [...document.querySelectorAll('.tree-node')].find((r) => r.textContent.includes('version'));
      row.scrollIntoView(); return true;`);
    const row = await app.exec(`const rows = [...document.querySelectorAll('.tree-node')];
      const i = rows.findIndex((r) => r.textContent.includes('version'));
      rows[i].id = rows[i].id || 'contrastRow'; return '#' + rows[i].id;`);
    await click(app, row);
    await app.waitFor(`return document.querySelector('.tree-node.selected') !== null`);
    // Search with an option switched on, the replace bar and the JSONPath bar shown.
    await app.exec(`const input = document.getElementById('searchInput'); input.value = 'a';
      input.dispatchEvent(new Event('input', { bubbles: true })); toggleSearchKeys(); showReplaceBar();
      toggleJsonPathBar(); document.getElementById('btnLineNum').click(); return true;`);
    await app.waitFor(`return document.getElementById('btnSearchKeys').classList.contains('active')
      && document.querySelector('.tree-node.current-match') !== null && document.querySelector('.line-number') !== null`);
    const found = await bothThemes(app);
    assert.deepStrictEqual(found, { dark: [], light: [] });
  } finally {
    await app.quit();
  }
});

// The panels that colour values by type: statistics, schema, raw view and table.
const RECORDS = JSON.stringify([
  { id: 1, name: 'Ada', active: true, score: 1.5, note: null, tags: ['x'] },
  { id: 2, name: 'Bo', active: false, score: -2, note: 'n', tags: [] },
], null, 2);
const PANELS = {
  statistics: ['showStatistics()', 'hideStatistics()'],
  schema: ['showSchema()', 'hideSchema()'],
  raw: ['showRawView()', 'hideRawView()'],
  table: ['showTableView()', 'hideTableView()'],
};

test('every text of the value panels reaches 4.5:1 in both themes', async () => {
  const { app } = await startWithDocument(RECORDS);
  try {
    const found = {};
    for (const [name, [show, hide]] of Object.entries(PANELS)) {
      await app.run(`await ${show}; return true;`);
      await app.waitFor(`return [...document.querySelectorAll('.inspect-overlay, .modal, [role="dialog"]')]
        .some((e) => getComputedStyle(e).display !== 'none' && e.textContent.length > 0)`);
      for (const [theme, list] of Object.entries(await bothThemes(app))) {
        if (list.length) found[`${name} ${theme}`] = list;
      }
      await app.run(`await ${hide}; return true;`);
    }
    assert.deepStrictEqual(found, {});
  } finally {
    await app.quit();
  }
});
