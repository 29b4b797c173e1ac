import test from 'node:test';
import assert from 'node:assert/strict';
import JsonCore from '../../ui/core/json-core.js';
import BookmarksCore from '../../ui/core/bookmarks-core.js';

const B = BookmarksCore;
const asObject = (record) => JSON.parse(B.serialize(record));

test('a stored record reads back as it was; anything malformed reads as empty', () => {
  const cases = [
    [null, {}],
    ['', {}],
    ['not json', {}],
    ['[]', {}],
    ['["root.a"]', {}],
    ['null', {}],
    ['42', {}],
    ['"text"', {}],
    ['{"/a.json": ["root.a", "root.b"], "__no_file__": []}', { '/a.json': ['root.a', 'root.b'], __no_file__: [] }],
    // a member that is not a list reads as an empty list; entries that are no path are left out
    ['{"/a.json": "root.a", "/b.json": {"0": "root"}}', { '/a.json': [], '/b.json': [] }],
    ['{"/a.json": ["root.a", 7, null, "", {"p": 1}, "root.a", "root.b"]}', { '/a.json': ['root.a', 'root.b'] }],
    // a file path is only a member name, whatever it looks like
    ['{"__proto__": ["root.x"], "constructor": ["root"]}', JSON.parse('{"__proto__": ["root.x"], "constructor": ["root"]}')],
  ];
  for (const [text, expected] of cases) {
    const record = B.readRecord(text);
    assert.deepStrictEqual(asObject(record), expected, String(text));
    assert.deepStrictEqual(asObject(B.readRecord(B.serialize(record))), asObject(record), `round trip of ${text}`);
  }
  const odd = B.readRecord('{"__proto__": ["root.x"]}');
  assert.deepStrictEqual(B.listFor(odd, '__proto__'), ['root.x']);
  assert.deepStrictEqual(B.listFor(odd, 'toString'), []);
});

test('the old single list is taken over under __migrated__ once, and joins the first file opened', () => {
  const cases = [
    // old text, record before, expected record, written
    ['["root.a", "root.b[0]"]', {}, { __migrated__: ['root.a', 'root.b[0]'] }, true],
    ['["root.a", "root.a", 3]', { '/x.json': ['root'] }, { '/x.json': ['root'], __migrated__: ['root.a'] }, true],
    ['["root.b"]', { __migrated__: ['root.a'] }, { __migrated__: ['root.a', 'root.b'] }, true],
    ['[]', { '/x.json': ['root'] }, { '/x.json': ['root'] }, false],
    ['{broken', {}, {}, false],
    ['{"root.a": 1}', {}, {}, false],
    [null, { '/x.json': [] }, { '/x.json': [] }, false],
  ];
  for (const [oldText, before, expected, write] of cases) {
    const record = B.readRecord(JSON.stringify(before));
    const snapshot = B.serialize(record);
    const result = B.takeOver(record, oldText);
    assert.deepStrictEqual(asObject(result.record), expected, String(oldText));
    assert.strictEqual(result.write, write, String(oldText));
    assert.strictEqual(B.serialize(record), snapshot, 'the record given is not changed');
  }

  const taken = B.takeOver(B.readRecord('{"/a.json": ["root.z", "root.a"]}'), '["root.a", "root.b"]').record;
  assert.strictEqual(B.handOver(taken, B.NO_FILE_KEY), null, 'a document without a file does not take it');
  const handed = B.handOver(taken, '/a.json');
  assert.deepStrictEqual(asObject(handed), { '/a.json': ['root.z', 'root.a', 'root.b'], __migrated__: [] });
  assert.strictEqual(B.handOver(handed, '/b.json'), null, 'only the first file receives it');
});

test('lists are kept per file key, in the order set, without duplicates', () => {
  assert.strictEqual(B.fileKey('/home/u/a.json'), '/home/u/a.json');
  for (const none of [null, undefined, '']) assert.strictEqual(B.fileKey(none), B.NO_FILE_KEY);

  let record = B.readRecord(null);
  let a = B.listFor(record, '/a.json');
  assert.deepStrictEqual(a, []);
  a = B.addPath(a, 'root.users[3]');
  a = B.addPath(a, 'root["a b"]');
  assert.strictEqual(B.addPath(a, 'root.users[3]'), null, 'already there');
  assert.strictEqual(B.addPath(a, ''), null, 'no path');
  record = B.withList(record, '/a.json', a);
  record = B.withList(record, B.fileKey(null), ['root']);
  assert.deepStrictEqual(B.listFor(record, '/a.json'), ['root.users[3]', 'root["a b"]']);
  assert.deepStrictEqual(B.listFor(record, '/b.json'), [], 'another file has its own list');
  assert.deepStrictEqual(B.listFor(record, B.NO_FILE_KEY), ['root'], 'documents without a file share one');

  // The last one removed leaves the file's entry, as an empty list.
  let list = B.removePath(B.listFor(record, '/a.json'), 'root.users[3]');
  list = B.removePath(list, 'root["a b"]');
  record = B.withList(record, '/a.json', list);
  assert.deepStrictEqual(asObject(record), { '/a.json': [], __no_file__: ['root'] });

  // A list handed out is a copy.
  B.listFor(record, B.NO_FILE_KEY).push('root.x');
  assert.deepStrictEqual(B.listFor(record, B.NO_FILE_KEY), ['root']);
});

test('a bookmark resolves to its node or to nothing, and previews it briefly', () => {
  const data = JsonCore.parseDocument(
    '{"list": [1, 2, 3], "obj": {"a": 1, "b": 2}, "long": "' + 'x'.repeat(40) + '", "n": 12345678901234567890,' +
    ' "f": 1.5, "t": true, "z": null, "e": "", "emoji": "' + 'a'.repeat(29) + '😀"}').data;
  const cases = [
    ['root.list', '[3]'],
    ['root.obj', '{2}'],
    ['root', '{9}'],
    ['root.long', 'x'.repeat(30)],
    ['root.n', '12345678901234567890'],
    ['root.f', '1.5'],
    ['root.t', 'true'],
    ['root.z', 'null'],
    ['root.e', ''],
    ['root.emoji', 'a'.repeat(29)], // the pair is not split
    ['root.list[3]', ''],
    ['root.missing.deeper', ''],
    ['root[', ''],
    ['nonsense', ''],
  ];
  for (const [path, expected] of cases) {
    assert.strictEqual(B.preview(B.resolve(data, path)), expected, path);
  }
  assert.strictEqual(B.resolve(data, 'root.z'), null);
  assert.strictEqual(B.resolve(data, 'root.list[9]'), undefined);
  assert.strictEqual(B.resolve(undefined, 'root'), undefined);
});
