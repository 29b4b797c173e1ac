// Every dialog of the UI in the real app, in German and in English, at 1200 × 800: each is a
// labelled modal box with a close button named by its tooltip, a body that scrolls and a
// button row that stays in the window however long the body grows; a language switch while
// it is open relabels it at once, to the texts it shows when opened in that language.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { startApp, makeHome } = require('./harness');
const { grantFiles, press } = require('./ui-helpers');

const RECORDS = [
  { id: 1, name: 'alpha', city: 'Oslo' },
  { id: 1, name: 'alpha', city: 'Oslo' },
  { id: 2, name: 'beta', city: 'Rome' },
];

// How each dialog opens (a script, or `load` for the load-error dialog) and how it closes.
const DIALOGS = [
  { name: 'help', open: 'showHelp()' },
  { name: 'bookmarks', open: 'showBookmarks()' },
  { name: 'REST client', open: 'showRestClient()' },
  { name: 'statistics', open: 'showStatistics()' },
  { name: 'duplicates', open: 'showDuplicates()' },
  { name: 'schema', open: 'showSchema()' },
  { name: 'raw view', open: 'showRawView()' },
  { name: 'bulk', open: 'showBulk()' },
  { name: 'match list', open: 'showMatchList()' },
  { name: 'table view', open: 'showTableView()' },
  { name: 'smart comparison', open: 'showSmartDiffView()' },
  { name: 'join', open: 'showJoin()' },
  { name: 'pipeline', open: 'showPipeline()' },
  { name: 'flatten / unflatten', open: 'showTransform()' },
  { name: 'data profile', open: 'showDataProfile()' },
  { name: 'masked export', open: 'showMaskedExport()' },
  { name: 'saved views', open: 'showSavedViews()' },
  { name: 'question', open: `chooseDialog({ de: 'Frage', en: 'Question' }, { de: 'Weiter?', en: 'Go on?' },
    [['cancel', { de: 'Abbrechen', en: 'Cancel' }], ['ok', 'OK']])` },
  { name: 'load error', open: 'load' },
];

const CLOSE = { de: 'Schließen', en: 'Close' };

// The topmost open dialog's structure as assistive technology and the user meet it. With
// `long`, the body first gets a filler far taller than the window.
const inspect = (app, long) => app.exec(`
  const backdrops = [...document.querySelectorAll('.dialog-backdrop.visible')];
  const backdrop = backdrops[backdrops.length - 1];
  if (!backdrop) return null;
  const box = backdrop.querySelector('.dialog');
  const body = box.querySelector(':scope > .dialog-body');
  if (arguments[0]) {
    const filler = document.createElement('div');
    filler.className = 'test-filler';
    filler.style.height = '3000px';
    body.append(filler);
  }
  const rect = (e) => { const r = e.getBoundingClientRect(); return { top: r.top, bottom: r.bottom, left: r.left, right: r.right }; };
  const title = document.getElementById(box.getAttribute('aria-labelledby'));
  const close = box.querySelector(':scope > .dialog-header .dialog-close');
  const buttons = [...box.querySelectorAll(':scope > .dialog-header button, :scope > .dialog-buttons button')]
    .filter((b) => b.getClientRects().length > 0)
    .map((b) => { const r = rect(b); const hit = document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
      return { text: b.textContent, rect: r, onTop: hit === b || b.contains(hit) }; });
  const result = {
    role: box.getAttribute('role'), modal: box.getAttribute('aria-modal'), titleInside: Boolean(title && box.contains(title)),
    title: title ? title.textContent : null, titleTag: title ? title.tagName : null,
    close: close && { text: close.textContent, title: close.title, label: close.getAttribute('aria-label') },
    bodyScrolls: body.scrollHeight > body.clientHeight, bodyOverflow: getComputedStyle(body).overflowY,
    box: rect(box), view: { top: 0, left: 0, bottom: innerHeight, right: innerWidth }, buttons,
    focusInside: box.contains(document.activeElement), lang: document.documentElement.lang,
  };
  for (const f of box.querySelectorAll('.test-filler')) f.remove();
  return result;`, long);

const inside = (r, area) => r.top >= area.top - 0.5 && r.bottom <= area.bottom + 0.5 && r.left >= area.left - 0.5 && r.right <= area.right + 0.5;

test('every dialog is built one way, in both languages, and keeps its buttons in view', async () => {
  const home = makeHome();
  const file = path.join(home, 'records.json');
  const bad = path.join(home, 'broken.json');
  fs.writeFileSync(file, JSON.stringify(RECORDS, null, 2));
  fs.writeFileSync(bad, '{"a": }');
  grantFiles(home, [file, bad]);
  const app = await startApp({ home });
  try {
    const [frameW, frameH] = await app.exec('return [outerWidth - innerWidth, outerHeight - innerHeight]');
    await fetch(`${app.base}/session/${app.id}/window/rect`, {
      method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ width: 1200, height: 800 }),
    });
    await app.waitFor(`return innerHeight === ${800 - frameH} && innerWidth === ${1200 - frameW}`);
    assert.strictEqual(await app.run('return await loadFileFromPath(args[0])', file), true);
    await app.waitFor(`return !ui.documentBusy && document.getElementById('virtualList') !== null`);
    await app.exec(`document.getElementById('searchInput').value = 'alpha'; return 1`);
    await app.run('await search()');
    await app.waitFor('return state.searchMatches.length > 0');

    const open = async (dialog) => {
      if (dialog.open === 'load') assert.strictEqual(await app.run('return await loadFileFromPath(args[0])', bad), false);
      else await app.exec(`${dialog.open}; return 1`);
      await app.waitFor(`return document.querySelectorAll('.dialog-backdrop.visible').length === 1`);
      // What follows a change of the layout runs with the next frames.
      await app.run('await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return 1');
    };
    const closeAll = async (name) => {
      await press(app, 'Escape');
      await app.waitFor(`return document.querySelectorAll('.dialog-backdrop.visible').length === 0`)
        .catch(() => assert.fail(`${name}: Escape leaves it open`));
    };

    const titles = { de: {}, en: {} };
    for (const language of ['de', 'en']) {
      await app.exec(`setLanguage(${JSON.stringify(language)}); return 1`);
      for (const dialog of DIALOGS) {
        await open(dialog);
        const where = `${dialog.name} (${language})`;
        for (const long of [false, true]) {
          const f = await inspect(app, long);
          assert.ok(f, `${where}: no dialog shown`);
          assert.ok(['dialog', 'alertdialog'].includes(f.role), `${where}: role ${f.role}`);
          assert.strictEqual(f.modal, 'true', `${where}: aria-modal`);
          assert.ok(f.titleInside && f.titleTag === 'H2' && f.title.trim() !== '', `${where}: labelled by its title ${JSON.stringify(f)}`);
          assert.deepStrictEqual(f.close, { text: '✕', title: CLOSE[language], label: CLOSE[language] }, `${where}: the close button`);
          assert.ok(['auto', 'scroll', 'hidden'].includes(f.bodyOverflow), `${where}: the body keeps its content inside`);
          assert.ok(f.focusInside, `${where}: the focus is inside`);
          assert.ok(inside(f.box, f.view), `${where}${long ? ', long body' : ''}: the box ${JSON.stringify(f.box)} inside the window`);
          for (const button of f.buttons) {
            assert.ok(inside(button.rect, f.view) && inside(button.rect, f.box),
              `${where}${long ? ', long body' : ''}: "${button.text}" ${JSON.stringify(button.rect)} in view`);
            assert.ok(button.onTop, `${where}${long ? ', long body' : ''}: "${button.text}" is covered`);
          }
          if (long && f.bodyOverflow !== 'hidden') assert.ok(f.bodyScrolls, `${where}: the long body scrolls`);
        }
        titles[language][dialog.name] = (await inspect(app, false)).title;
        await closeAll(where);
      }
    }

    // Opened in one language, switched while open: the same texts as opened in the other
    // (one switch per dialog, the languages taking turns).
    let language = 'en';
    for (const dialog of DIALOGS) {
      await open(dialog);
      language = language === 'en' ? 'de' : 'en';
      await app.exec(`setLanguage(${JSON.stringify(language)}); return 1`);
      const f = await inspect(app, false);
      const where = `${dialog.name}, switched to ${language}`;
      assert.strictEqual(f.title, titles[language][dialog.name], `${where}: the title`);
      assert.deepStrictEqual(f.close, { text: '✕', title: CLOSE[language], label: CLOSE[language] }, `${where}: the close button`);
      await closeAll(where);
    }
    assert.notStrictEqual(titles.de.help, titles.en.help);
  } finally {
    await app.quit();
  }
});
