// The analysis and workspace panels in English: with the language switched to English in the
// running app, each panel and dialog is opened on a small document and the text it shows
// (visible text and the names, tooltips and placeholders of its controls) must hold none of
// its German forms; a few key English texts are checked exactly. One pass in German checks
// that the German forms stay. Panels kept in the page between openings are read in the parts
// the panel draws itself; the others are read whole.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { startApp, makeHome } = require('./harness');
const { grantFiles, press } = require('./ui-helpers');

// Text only German writes: its letters and words that no English text of these panels holds.
const GERMAN = /[äöüßÄÖÜ]|\b(Datensätze|Datensatz|Schlüssel\w*|Werte?|Ausführen|Schließen|Abbrechen|Datei|Dateien|Feld|Felder|Zeilen|Spalten|Knoten|Tiefe|Suche|Vergleich\w*|Anwenden|Vorschau|Bitte|Keine?|laden|gefunden|identisch|Häufigste|und|oder|mit|von|der|die|das|nicht|wird|werden|Profil|Schritt\w*|Zielfeld\w*|Ansicht\w*|Tabelle\w*|Senden)\b/;

const RECORDS = [
  { id: 1, name: 'alpha', city: 'Oslo' },
  { id: 1, name: 'alpha', city: 'Oslo' },
  { id: 2, name: 'beta', city: 'Rome' },
];

// The text a user reads in `selectors` (all visible dialogs when none are given): visible
// text, and each control's accessible name, tooltip and placeholder, and its options. A
// script body answering that text.
const readBody = (selectors) => `
  const shown = (e) => e.getClientRects().length > 0;
  const selectors = ${JSON.stringify(selectors)};
  const roots = selectors.length > 0
    ? selectors.map((s) => document.querySelector(s)).filter(Boolean)
    : [...document.querySelectorAll('[role="dialog"]')].filter(shown);
  const parts = [];
  for (const root of roots) {
    parts.push(root.innerText);
    for (const e of root.querySelectorAll('*')) {
      for (const a of ['title', 'aria-label', 'placeholder']) if (e.getAttribute(a)) parts.push(e.getAttribute(a));
      if (e.tagName === 'OPTION') parts.push(e.textContent);
    }
  }
  return parts.join('\\n');`;

// Each panel: how it opens, what is ready when it has drawn, where its own text is, the
// English texts it must show and German texts it shows in German, and how it closes.
const PANELS = [
  {
    name: 'statistics', open: 'showStatistics()', ready: "document.querySelectorAll('#statsContent .stats-card').length === 4",
    read: ['#statsContent'], en: ['Total nodes', 'Max. depth', 'File size', 'Most frequent keys', 'Objects', 'Numbers'],
    de: ['Knoten gesamt', 'Häufigste Keys', 'Objekte', 'Zahlen'], close: 'hideStatistics()',
  },
  {
    name: 'duplicates', open: 'showDuplicates()', ready: "document.querySelector('#dupesContent .dupes-group') !== null",
    read: ['#dupesContent'], en: ['1 duplicate groups found', '2× identical: '], de: ['1 Duplikat-Gruppen gefunden', '2× identisch: '],
    close: 'hideDuplicates()',
  },
  {
    name: 'schema', open: 'showSchema()', ready: "document.querySelector('#schemaContent .schema-node') !== null",
    read: ['#schemaContent'], en: ['(3 items)'], de: ['(3 items)'], close: 'hideSchema()',
  },
  {
    name: 'bulk', open: 'showBulk()', ready: "document.getElementById('bulkModal').classList.contains('visible')",
    // A preview and a refusal, drawn by the dialog itself.
    act: `document.getElementById('bulkKeyFrom').value = 'city'; bulkPreview(); return 1`,
    read: ['#bulkOp', '#bulkFieldFrom label', '#bulkFieldTo label', '#bulkPreview'],
    en: ['Rename key', 'Delete key', 'Replace value', 'Add key', 'Old key name:', 'New key name:', 'Found: 3 occurrences of "city" will be affected.'],
    de: ['Key umbenennen', 'Alter Key-Name:', 'Gefunden: 3 Vorkommen von "city" werden betroffen.'],
    close: 'hideBulk()',
  },
  {
    name: 'REST client', open: 'showRestClient()', ready: "document.getElementById('restModal').classList.contains('visible')",
    act: `document.getElementById('restUrlInput').value = 'ftp://example.org/a.json'; executeRestRequest(); return 1`,
    read: ['#restStatus', '#btnRestSend'], en: ['⚠ Only HTTP(S) URLs are supported', 'Send'],
    de: ['⚠ Nur HTTP(S)-URLs werden unterstützt', 'Senden'], close: 'hideRestClient()',
  },
  {
    name: 'smart comparison', open: 'showSmartDiffView()', ready: "document.getElementById('diffModal') !== null",
    read: [], en: ['⇔ Smart file comparison', 'Load second file...', 'Match by', 'Ignore fields', 'Compare', 'Load a second JSON file.'],
    de: ['⇔ Intelligenter Dateivergleich', 'Vergleichen', 'Bitte eine zweite JSON-Datei laden.'], close: 'hideSmartDiffView()',
  },
  {
    name: 'join', open: 'showJoin()', ready: "document.getElementById('joinDialog') !== null", read: [],
    en: [], de: [], close: 'escape',
  },
  {
    name: 'pipeline', open: 'showPipeline()', ready: "document.getElementById('pipelineModal') !== null",
    // A step without its source field, refused by the step rules.
    act: `document.getElementById('btnPipelinePreview').click(); return 1`,
    read: [], en: ['Transformation assistant', '+ Add step', 'Please enter a source field.'],
    de: ['Transformationsassistent', 'Bitte ein Quellfeld angeben.'], close: 'hidePipeline()',
  },
  {
    name: 'flatten / unflatten', open: 'showTransform()', ready: "document.getElementById('transformModal') !== null",
    read: [], en: [], de: [], close: 'hideTransform()',
  },
  {
    name: 'data profile', open: 'showDataProfile()', ready: "document.getElementById('profileScope') !== null",
    read: [], en: [], de: [], close: 'escape',
  },
  {
    name: 'masked export', open: 'showMaskedExport()', ready: "document.getElementById('maskCount') !== null",
    read: [], en: [], de: [], close: 'escape',
  },
  {
    name: 'table view', open: 'showTableView()', ready: "/\\d/.test(document.getElementById('tableInfo').textContent)",
    read: [], en: ['Table view – root (3 rows)', 'Rows 1–3 of 3', 'Columns & filters', 'Export as Excel'],
    de: ['Tabellenansicht – root (3 Zeilen)', 'Zeilen 1–3 von 3', 'Spalten & Filter'], close: 'hideTableView()',
  },
  {
    name: 'saved views', open: 'showSavedViews()', ready: "document.getElementById('savedViewsDialog') !== null",
    read: [], en: [], de: [], close: 'escape',
  },
];

async function openPanel(app, panel, language) {
  await app.exec(`${panel.open}; return 1`);
  await app.waitFor(`return ${panel.ready}`);
  if (panel.act) await app.exec(panel.act);
  // What the action draws: wait until the last key text has arrived.
  const last = panel[language].at(-1);
  if (last !== undefined) await app.waitFor(`return (() => { ${readBody(panel.read)} })().includes(${JSON.stringify(last)})`);
  return app.exec(readBody(panel.read));
}

async function closePanel(app, panel) {
  if (panel.close === 'escape') await press(app, 'Escape');
  else await app.exec(`${panel.close}; return 1`);
  await app.waitFor(`return [...document.querySelectorAll('[role="dialog"]')].every((d) => d.getClientRects().length === 0)
    && !document.getElementById('statsModal').classList.contains('visible')`);
}

test('every analysis and workspace panel speaks the language chosen', async () => {
  const home = makeHome();
  const file = path.join(home, 'records.json');
  fs.writeFileSync(file, JSON.stringify(RECORDS, null, 2));
  grantFiles(home, [file]);
  const app = await startApp({ home });
  try {
    assert.strictEqual(await app.run('return await loadFileFromPath(args[0])', file), true);
    await app.waitFor(`return !ui.documentBusy && document.getElementById('virtualList') !== null`);
    for (const language of ['en', 'de']) {
      await app.exec(`setLanguage(${JSON.stringify(language)}); return 1`);
      for (const panel of PANELS) {
        const text = await openPanel(app, panel, language);
        if (language === 'en') {
          const german = GERMAN.exec(text);
          assert.strictEqual(german, null, `${panel.name}: German "${german && german[0]}" in\n${text}`);
        }
        for (const expected of panel[language]) {
          assert.ok(text.includes(expected), `${panel.name} (${language}): "${expected}" missing in\n${text}`);
        }
        await closePanel(app, panel);
      }
    }
  } finally {
    await app.quit();
  }
});

// What the pure modules give the UI in both forms: the raw view's cut notice, a refused
// number, the position a load error names; an open dialog changes with the switch at once.
test('the texts of the cores follow the language, in an open dialog at once', async () => {
  const home = makeHome();
  const file = path.join(home, 'long.json');
  const bad = path.join(home, 'broken.json');
  fs.writeFileSync(file, JSON.stringify(Array.from({ length: 15000 }, (_, i) => ({ n: i, s: 'x'.repeat(30) })), null, 2));
  fs.writeFileSync(bad, '{"a": }');
  grantFiles(home, [file, bad]);
  const app = await startApp({ home });
  try {
    assert.strictEqual(await app.run('return await loadFileFromPath(args[0])', file), true);
    await app.waitFor(`return !ui.documentBusy && document.getElementById('virtualList') !== null`);
    const notice = { de: '\n\n... (abgeschnitten bei 500 KB)', en: '\n\n... (cut at 500 KB)' };
    const noticeLine = (app) => app.exec(`const c = document.getElementById('rawContent');
      c.scrollTop = c.scrollHeight; c.dispatchEvent(new Event('scroll'));
      const l = c.querySelector('.raw-cut-notice:last-child'); return l ? l.textContent : null`);

    await app.exec(`setLanguage('en'); showRawView(); return 1`);
    await app.waitFor('return rawViewText() !== null');
    assert.ok((await app.exec('return rawViewText()')).endsWith(notice.en));
    assert.strictEqual(await noticeLine(app), '... (cut at 500 KB)');
    await app.exec(`setLanguage('de'); return 1`);
    assert.ok((await app.exec('return rawViewText()')).endsWith(notice.de), 'the open view switches at once');
    assert.strictEqual(await noticeLine(app), '... (abgeschnitten bei 500 KB)');
    await press(app, 'Escape');

    const refusal = async (language) => {
      await app.exec(`setLanguage(${JSON.stringify(language)}); commitValue('root[0].n', 'number', '0', 'abc'); return 1`);
      return app.waitFor(`const n = document.querySelector('#notifications .notification'); return n && n.textContent`);
    };
    assert.strictEqual(await refusal('en'), 'Invalid number, or one that cannot be held without loss');
    assert.strictEqual(await refusal('de'), 'Ungültige oder nicht verlustfrei darstellbare Zahl');

    await app.exec(`setLanguage('en'); return 1`);
    assert.strictEqual(await app.run('return await loadFileFromPath(args[0])', bad), false);
    const details = () => app.exec(`const d = document.querySelector('.load-error-dialog');
      return [d.querySelector('h2').textContent, d.querySelector('textarea').value]`);
    let [heading, text] = await details();
    assert.strictEqual(heading, 'File could not be loaded');
    assert.match(text, /\(line 1, column 7\)$/);
    assert.doesNotMatch(text, /Zeile|Spalte/);
    await app.exec(`setLanguage('de'); return 1`);
    [heading, text] = await details();
    assert.strictEqual(heading, 'Datei konnte nicht geladen werden');
    assert.match(text, /\(Zeile 1, Spalte 7\)$/);
    await press(app, 'Escape');
  } finally {
    await app.quit();
  }
});

test('a host refusal shows the language chosen', async () => {
  const home = makeHome();
  const bad = path.join(home, 'broken.json');
  const hidden = path.join(home, 'hidden.json');
  fs.writeFileSync(bad, '{"a": }');
  fs.writeFileSync(hidden, '{"a": 1}');
  grantFiles(home, [bad]);
  const app = await startApp({ home });
  try {
    // A file never granted: the load-error dialog gives the host's refusal in the language
    // chosen, and switches with it.
    await app.exec(`setLanguage('en'); return 1`);
    assert.strictEqual(await app.run('return await loadFileFromPath(args[0])', hidden), false);
    const details = () => app.exec(`return document.querySelector('.load-error-dialog textarea').value`);
    assert.strictEqual(await details(), `${hidden}\n\nFile could not be read: ${hidden}\nFile size according to its metadata: 0 bytes\n`
      + 'File access not granted. Please open the file through the file dialog.');
    await app.exec(`setLanguage('de'); return 1`);
    assert.strictEqual(await details(), `${hidden}\n\nDatei konnte nicht gelesen werden: ${hidden}\nDateigröße laut Metadaten: 0 Bytes\n`
      + 'Datei nicht freigegeben. Bitte über den Dateidialog öffnen.');
    await press(app, 'Escape');

    // The bridge's errors: a refusal of the host's table keeps its German text as its message and
    // carries both forms; the reader's fault after the parse prefix in either language; a text
    // the host has in one language only stays a plain text.
    const failure = (command, args) => app.run(`return await lumoraBridge.invoke(args[0], args[1]).then(
      () => 'resolved', (e) => (e instanceof Error ? { message: e.message, text: e.text } : { plain: e }))`, command, args);
    assert.deepStrictEqual(await failure('get_file_stats', { path: bad }), {
      message: "JSON-Parse-Fehler: Unerwartetes Zeichen '}' in Zeile 1, Spalte 7 (erwartet: ein Wert)",
      text: {
        de: "JSON-Parse-Fehler: Unerwartetes Zeichen '}' in Zeile 1, Spalte 7 (erwartet: ein Wert)",
        en: "JSON parse error: Unexpected character '}' at line 1, column 7 (expected: a value)",
      },
    });
    assert.deepStrictEqual(await failure('read_file_chunk', { path: bad, offset: 99, length: 1 }), {
      message: 'Der Lese-Offset liegt hinter dem Dateiende',
      text: { de: 'Der Lese-Offset liegt hinter dem Dateiende', en: 'The read offset lies past the end of the file' },
    });
    assert.deepStrictEqual(await failure('no_such_command', {}), { plain: 'Unbekannter Befehl: no_such_command' });
  } finally {
    await app.quit();
  }
});
