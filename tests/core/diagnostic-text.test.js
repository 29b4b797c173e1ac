import { test } from 'node:test';
import assert from 'node:assert/strict';
import D from '../../ui/core/diagnostic-text.js';

const MARK = 'ZQXMARKER';

test('redaction keeps the shape of a message and drops what it quotes from the data', () => {
  const cases = [
    [`Datei /home/anna/${MARK}/daten.json nicht gefunden`, 'Datei <Pfad> nicht gefunden'],
    [`Kann ~/${MARK}.json nicht lesen`, 'Kann <Pfad> nicht lesen'],
    [`C:\\Users\\${MARK}\\a.json fehlt`, '<Pfad> fehlt'],
    [`Unexpected token 'Z', "${MARK}" is not valid JSON`, `Unexpected token '…', "…" is not valid JSON`],
    [`Ungültige Zahl „${MARK}“`, 'Ungültige Zahl „…“'],
    [`Load failed file:///tmp/${MARK}.json`, 'Load failed file:///…'],
    [`fetch https://api.example.com/${MARK}?k=${MARK}`, 'fetch https://api.example.com/…'],
    [`(path=/tmp/${MARK}) weiter`, '(path=<Pfad> weiter'],
    ['Analyse abgebrochen / Analysis cancelled', 'Analyse abgebrochen / Analysis cancelled'],
    ['TypeError: x is not a function', 'TypeError: x is not a function'],
    [`eins\nzwei\u2028drei`, 'eins zwei drei'],
    [`a\u0085b\u2029c\u202Ed\u200Be\uFEFF`, 'a b cde'],
    [`fetch https://anna:${MARK}@api.example.com/x`, 'fetch https://api.example.com/…'],
    [`at http://${MARK}@localhost:8080?q=1 and ftp://u:${MARK}@h`, 'at http://localhost:8080/… and ftp://h/…'],
  ];
  for (const [input, expected] of cases) assert.equal(D.redact(input), expected, input);
  assert.equal(D.redact('x'.repeat(1000)).length, 301);
});

test('lines of the log: errors, blocked content, names, results, snapshots, the save name', () => {
  const at = new Date(Date.UTC(2024, 4, 1, 12, 34, 56, 789));
  assert.equal(D.logLine(at, 'bootstrap'), '2024-05-01T12:34:56.789Z bootstrap');
  assert.equal(D.saveFileName(at), 'lumora-diagnose-2024-05-01T12-34-56-789Z.txt');
  assert.equal(D.errorLine(`Error: kaputt bei /tmp/${MARK}.json`, 'lumora://app/app/tree.js?v=1', 12),
    'JS ERROR Error: kaputt bei <Pfad> at tree.js:12');
  assert.equal(D.blockedLine('script-src-elem', `https://evil.example/${MARK}.js`), 'CSP script-src-elem blocked=https://evil.example/…');
  assert.deepEqual([null, [], {}, 'a', 1, true, undefined].map(D.resultKind),
    ['null', 'array', 'object', 'string', 'number', 'boolean', 'undefined']);
  assert.deepEqual([new TypeError('x'), { name: `/tmp/${MARK}` }, 'text', null, 3].map(D.failureName),
    ['TypeError', 'object', 'string', 'null', 'number']);
  assert.equal(D.safeName('btnOpen'), 'btnOpen');
  assert.equal(D.safeName(`/tmp/${MARK}`), '<Pfad>');
  assert.equal(D.snapshotLine({ id: 'treeContainer', className: 'tree-container', children: 3, display: 'block',
    visibility: 'visible', opacity: '1', x: 0.4, y: 80.6, width: 1199.5, height: 600 }),
  'DOM treeContainer class=tree-container children=3 display=block visibility=visible opacity=1 rect=0,81,1200,600');
  assert.equal(D.snapshotLine({ id: 'helpModal', missing: true }), 'DOM missing helpModal');
  assert.equal(D.logText(['a', 'b']), 'a\nb\n');
  assert.equal(D.logText([]), '');
});
