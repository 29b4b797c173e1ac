// A document naming one member twice in an object, loaded in the real app on the page's own
// read route and on the host's compact route (above 768 MiB): both say so once the document
// is open, and both keep the last value of each; a document without duplicates says nothing.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { startApp, makeHome } = require('./harness');
const { grantFiles, writeSized, loadFile } = require('./ui-helpers');

const MiB = 1024 * 1024;
const notices = (app) => app.exec(`return [...document.querySelectorAll('#notifications .notification-warning')].map((n) => n.textContent)`);

test('duplicate keys are told on load, on the page route and on the compact route alike', async () => {
  const home = makeHome();
  const dir = path.join(home, 'files');
  fs.mkdirSync(dir, { recursive: true });
  const at = (name) => path.join(dir, name);
  fs.writeFileSync(at('twice.json'), '{"a":1,"b":2,"a":3}');
  fs.writeFileSync(at('nested.json'), '[{"id":1},{"id":2,"tags":{"x":1,"\\u0078":2}}]');
  fs.writeFileSync(at('clean.json'), '[{"a":1},{"a":2}]');
  fs.writeFileSync(at('again.json'), '{"k":[1],"k":[2]}');
  // Only its size sends it to the host's compact parse: white space after the object.
  writeSized(at('large.json'), 768 * MiB + 1, '{"a":1,"b":2,"a":3}');
  grantFiles(home, ['twice.json', 'nested.json', 'clean.json', 'again.json', 'large.json'].map(at));
  const app = await startApp({ home });
  try {
    const cases = [
      ['twice.json', 'C', '{"a":3,"b":2}'],
      ['nested.json', 'C', '[{"id":1},{"id":2,"tags":{"x":2}}]'],
      ['large.json', 'host', '{"a":3,"b":2}'],
    ];
    for (const [name, route, kept] of cases) {
      await app.exec(`document.getElementById('notifications').replaceChildren(); return 1`);
      assert.strictEqual(await loadFile(app, at(name)), true, name);
      assert.deepStrictEqual(await app.exec('return [ui.lastReadRoute, JSON.stringify(state.jsonData)]'), [route, kept], name);
      await app.waitFor(`return document.querySelector('#notifications .notification-warning') !== null`, 60000);
      assert.deepStrictEqual(await notices(app),
        [`„${name}“ enthält doppelte Schlüssel in einem Objekt; von jedem bleibt der letzte Wert erhalten.`], name);
    }

    // Nothing to tell: the host's answer comes, no notice follows it.
    await app.exec(`document.getElementById('notifications').replaceChildren();
      window.__answers = [];
      const invoke = lumoraBridge.invoke;
      lumoraBridge.invoke = (command, args) => {
        const answer = invoke(command, args);
        if (command === 'find_duplicate_keys') answer.then((a) => window.__answers.push(a));
        return answer;
      };
      return 1`);
    assert.strictEqual(await loadFile(app, at('clean.json')), true);
    await app.waitFor('return window.__answers.length === 1');
    assert.deepStrictEqual(await app.exec('return window.__answers'), [{ duplicate_keys: false }]);
    assert.deepStrictEqual(await notices(app), []);

    // In English.
    await app.exec("setLanguage('en'); return 1");
    assert.strictEqual(await loadFile(app, at('again.json')), true);
    await app.waitFor(`return document.querySelector('#notifications .notification-warning') !== null`, 60000);
    assert.deepStrictEqual(await notices(app), ['"again.json" has duplicate keys in an object; the last value of each is kept.']);
  } finally {
    await app.quit();
    fs.rmSync(at('large.json'), { force: true });
  }
});
