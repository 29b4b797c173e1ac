// Pipelines: the step check and its order, every step kind with its failure texts, the run on
// a private copy (the source never changes, a failing step leaves nothing), exact numbers,
// cancelling, and the profile rules.

import test from 'node:test';
import assert from 'node:assert/strict';
import PipelineCore from '../../ui/core/pipeline-core.js';
import { mulberry32, randomValue } from './helpers/random.js';

const P = PipelineCore;
const exact = (text) => JSON.rawJSON(text);
const text = (v) => JSON.stringify(v);

function deepFreeze(v) {
  if (v !== null && typeof v === 'object' && !JSON.isRawJSON(v)) {
    for (const k of Object.keys(v)) deepFreeze(v[k]);
    Object.freeze(v);
  }
  return v;
}

test('the step check: each problem in its order, the first one thrown', () => {
  const long = 'x'.repeat(1001);
  const cases = [
    [[], 'Bitte 1 bis 50 Schritte anlegen.'],
    [{ op: 'trim', field: 'a' }, 'Bitte 1 bis 50 Schritte anlegen.'],
    [Array.from({ length: 51 }, () => ({ op: 'delete', field: 'a' })), 'Bitte 1 bis 50 Schritte anlegen.'],
    [[null], 'Unbekannte Operation'],
    [[{ op: 'upper', field: 'a' }], 'Unbekannte Operation'],
    [[{ op: 'trim', field: long }], 'Ein Parameter ist zu lang (max. 1000 Zeichen).'],
    [[{ op: 'flatten', separator: ',', field: long }], 'Ein Parameter ist zu lang (max. 1000 Zeichen).'],
    [[{ op: 'unflatten', separator: ',' }], 'Ungültiges Trennzeichen'],
    [[{ op: 'flatten' }], 'Ungültiges Trennzeichen'],
    [[{ op: 'rename', field: ' ', target: '' }], 'Bitte ein Quellfeld angeben.'],
    [[{ op: 'rename', field: 'a', target: ' ' }], 'Bitte Zielfeld(er) angeben.'],
    [[{ op: 'split', field: 'a', target: '', separator: '' }], 'Bitte Zielfeld(er) angeben.'],
    [[{ op: 'convert', field: 'a', type: 'date' }], 'Ungültiger Zieltyp'],
    [[{ op: 'replace', field: 'a', value: '' }], 'Suchtext darf nicht leer sein.'],
    [[{ op: 'split', field: 'a', target: 'x, ', separator: '' }], 'Trennzeichen darf nicht leer sein.'],
    [[{ op: 'merge', field: 'a,,b', target: 'c' }], 'Quellfelder dürfen nicht leer sein.'],
    [[{ op: 'split', field: 'a', target: 'x, ', separator: ' ' }], 'Zielfelder müssen eindeutig und nicht leer sein.'],
    [[{ op: 'split', field: 'a', target: 'x, x ', separator: ' ' }], 'Zielfelder müssen eindeutig und nicht leer sein.'],
    // Steps are checked one after another: the first step's problem wins.
    [[{ op: 'trim', field: '' }, { op: 'nope' }], 'Bitte ein Quellfeld angeben.'],
  ];
  for (const [list, message] of cases) assert.throws(() => P.steps(list), { message }, text(list));
  // The dialog shows each refusal in the UI's language: the German one is the message.
  const english = [
    [[], 'Please add 1 to 50 steps.'],
    [[null], 'Unknown operation'],
    [[{ op: 'trim', field: long }], 'A parameter is too long (max. 1000 characters).'],
    [[{ op: 'flatten' }], 'Invalid separator'],
    [[{ op: 'rename', field: ' ', target: '' }], 'Please enter a source field.'],
    [[{ op: 'rename', field: 'a', target: ' ' }], 'Please enter the target field(s).'],
    [[{ op: 'convert', field: 'a', type: 'date' }], 'Invalid target type'],
    [[{ op: 'replace', field: 'a', value: '' }], 'The search text must not be empty.'],
    [[{ op: 'split', field: 'a', target: 'x, ', separator: '' }], 'The separator must not be empty.'],
    [[{ op: 'merge', field: 'a,,b', target: 'c' }], 'Source fields must not be empty.'],
    [[{ op: 'split', field: 'a', target: 'x, x ', separator: ' ' }], 'Target fields must be unique and not empty.'],
  ];
  for (const [list, en] of english) {
    assert.throws(() => P.steps(list), (e) => e.text.en === en && e.text.de === e.message, text(list));
  }
  const failing = (() => { try { P.steps([{ op: 'trim', field: 'a' }, { op: 'delete' }]); } catch (e) { return e; } })();
  assert.equal(failing.step, 2);
});

test('a checked step holds text in every field', () => {
  const [step] = P.steps([{ op: 'flatten', separator: '/', arrays: 'all', field: 3, extra: 'x' }]);
  assert.deepEqual(step, { op: 'flatten', field: '', target: '', value: '', separator: '/', arrays: 'preserve', type: '' });
  assert.deepEqual(P.newStep(), { op: 'trim', field: '', target: '', value: '', separator: ' ', arrays: 'preserve', type: 'string' });
  assert.equal(P.newStep('unflatten').separator, '.');
});

const run = (source, list) => P.runSync(source, list);

test('every step kind: its effect, where it skips, and its failures', () => {
  const cases = [
    // rename
    [{ op: 'rename', field: 'a', target: 'z' }, { a: 1, b: 2 }, { b: 2, z: 1 }],
    [{ op: 'rename', field: 'a', target: 'a' }, { a: 1, b: 2 }, { a: 1, b: 2 }],
    [{ op: 'rename', field: 'q', target: 'z' }, { a: 1 }, { a: 1 }],
    [{ op: 'rename', field: 'a', target: 'b' }, { a: 1, b: 2 }, 'Schritt 1: Zielfeld existiert bereits: b'],
    [{ op: 'rename', field: 'a.b', target: 'c' }, { a: { b: 1 }, 'a.b': 2 }, { a: { b: 1 }, c: 2 }],
    // every object at every depth, inside arrays too, children first
    [{ op: 'rename', field: 'k', target: 'n' }, [{ k: { k: 1 } }, [{ k: 2 }]], [{ n: { n: 1 } }, [{ n: 2 }]]],
    // delete
    [{ op: 'delete', field: 'a' }, { a: 1, b: { a: 2 } }, { b: {} }],
    [{ op: 'delete', field: 'x' }, { a: 1 }, { a: 1 }],
    // convert
    [{ op: 'convert', field: 'a', type: 'null' }, { a: { deep: [1] } }, { a: null }],
    [{ op: 'convert', field: 'a', type: 'number' }, { a: 'x' }, 'Schritt 1: Wert kann nicht eindeutig in number konvertiert werden.'],
    [{ op: 'convert', field: 'a', type: 'string' }, { a: [1] },
      'Schritt 1: Objekte und Arrays können nicht in einen skalaren Typ konvertiert werden.'],
    // trim
    [{ op: 'trim', field: 't' }, { t: ' \n a b \t' }, { t: 'a b' }],
    [{ op: 'trim', field: 't' }, { t: 5 }, 'Schritt 1: Textoperation benötigt einen String: t'],
    // replace: literal, every occurrence, no overlap
    [{ op: 'replace', field: 't', value: 'aa', target: 'b' }, { t: 'aaaaa' }, { t: 'bba' }],
    [{ op: 'replace', field: 't', value: '.*', target: '' }, { t: 'x.*y.*' }, { t: 'xy' }],
    [{ op: 'replace', field: 't', value: 'a', target: '$&' }, { t: 'a' }, { t: '$&' }],
    [{ op: 'replace', field: 't', value: 'a', target: 'b' }, { t: null }, 'Schritt 1: Textoperation benötigt einen String: t'],
    // merge
    [{ op: 'merge', field: 'a, b', target: 'c', separator: '-' }, { a: 'x', b: null }, { a: 'x', b: null, c: 'x-' }],
    [{ op: 'merge', field: 'a,b', target: 'c', separator: '' }, { a: 1.5, b: true }, { a: 1.5, b: true, c: '1.5true' }],
    [{ op: 'merge', field: 'a,b', target: 'c' }, { a: 'x' }, { a: 'x' }],
    [{ op: 'merge', field: 'a,b', target: 'c' }, { a: 'x', b: {} }, 'Schritt 1: Zusammenführen benötigt skalare Werte.'],
    [{ op: 'merge', field: 'a,b', target: 'a' }, { a: 'x', b: 'y' }, 'Schritt 1: Zielfeld existiert bereits: a'],
    // split
    [{ op: 'split', field: 's', target: 'x, y', separator: ' ' }, { s: 'a b' }, { s: 'a b', x: 'a', y: 'b' }],
    [{ op: 'split', field: 's', target: 'x,y', separator: ' ' }, { s: 'a b c' },
      'Schritt 1: Anzahl der Teile passt nicht zu den Zielfeldern: s'],
    [{ op: 'split', field: 's', target: 'x,s', separator: ' ' }, { s: 'a b' }, 'Schritt 1: Zielfeld existiert bereits: s'],
    [{ op: 'split', field: 's', target: 'x', separator: ' ' }, { s: 1 }, 'Schritt 1: Textoperation benötigt einen String: s'],
    // flatten and unflatten
    [{ op: 'flatten', separator: '_', arrays: 'indices' }, { a: { b: [1] } }, { 'a_b[0]': 1 }],
    [{ op: 'unflatten', separator: '/' }, { 'a/b': 1, 'a/c[0]': 2 }, { a: { b: 1, c: [2] } }],
    [{ op: 'unflatten', separator: '.' }, { a: 1, 'a.b': 2 }, 'Schritt 1: Pfadkonflikt: a.b'],
    [{ op: 'unflatten', separator: '.' }, { 'a.b': 2, a: 1 }, 'Schritt 1: Pfadkonflikt: a'],
    [{ op: 'unflatten', separator: '.' }, { a: {}, 'a.b': 1 }, 'Schritt 1: Pfadkonflikt: a.b'],
    [{ op: 'unflatten', separator: '.' }, { 'a[1]': 1 }, 'Schritt 1: Unvollständige Array-Indizes'],
    [{ op: 'unflatten', separator: '.' }, { 'a\\': 1 }, 'Schritt 1: Ungültige Escape-Sequenz am Ende des Pfads'],
  ];
  for (const [step, input, expected] of cases) {
    const label = text(step) + ' on ' + text(input);
    if (typeof expected === 'string') {
      assert.throws(() => run(deepFreeze(input), [step]), { message: expected }, label);
    } else {
      assert.equal(text(run(deepFreeze(input), [step])), text(expected), label);
    }
  }
});

test('conversion: numbers read from text are never rounded', () => {
  const cases = [
    ['string', 'a', 'a'], ['string', 12.5, '12.5'], ['string', 1e21, '1e+21'], ['string', false, 'false'],
    ['string', null, 'null'], ['string', exact('12345678901234567890'), '12345678901234567890'],
    ['number', 7, 7], ['number', '12 ', 12], ['number', ' -1.5e3', -1500], ['number', '+.5', 0.5],
    ['number', '5.', 5], ['number', '007', 7], ['number', '-00.25', -0.25],
    ['number', '0x1F', 31], ['number', '0B101', 5], ['number', '0o17', 15], ['number', '-0', 0], ['number', '-0.0e5', 0],
    // Texts a double does not hold come out as exact numbers, with the digits they stated.
    ['number', '100000000000000003', exact('100000000000000003')],
    ['number', ' +0100000000000000003 ', exact('100000000000000003')],
    ['number', '-12345678901234567890.5', exact('-12345678901234567890.5')],
    ['number', '0.1000000000000000000001', exact('0.1000000000000000000001')],
    ['number', '.10000000000000000000001e2', exact('0.10000000000000000000001e2')],
    ['number', '1e400', exact('1e400')], ['number', '1E-400', exact('1E-400')],
    ['number', '0x20000000000001', exact('9007199254740993')], ['number', '0x20000000000000', 9007199254740992],
    ['number', '', 'number'], ['number', ' ', 'number'], ['number', 'abc', 'number'], ['number', 'Infinity', 'number'],
    ['number', '.', 'number'], ['number', '1e', 'number'], ['number', '1..2', 'number'], ['number', '--1', 'number'],
    ['number', '0x', 'number'], ['number', '-0x1', 'number'], ['number', true, 'number'],
    ['number', null, 'number'],
    ['boolean', true, true], ['boolean', 'true', true], ['boolean', 1, true], ['boolean', 0, false],
    ['boolean', 'false', false], ['boolean', 'yes', 'boolean'], ['boolean', 'TRUE', 'boolean'], ['boolean', 2, 'boolean'],
    ['boolean', exact('-0'), false], ['boolean', exact('12345678901234567890'), 'boolean'],
    ['null', [1], null], ['null', 'x', null],
  ];
  for (const [type, value, expected] of cases) {
    const label = `${text(value)} → ${type}`;
    if (typeof expected === 'string' && type !== 'string' && expected === type) {
      assert.throws(() => P.convert(value, type), { message: `Wert kann nicht eindeutig in ${type} konvertiert werden.` }, label);
    } else if (JSON.isRawJSON(expected)) {
      const got = P.convert(value, type);
      assert.ok(JSON.isRawJSON(got), label + ': an exact number');
      assert.equal(got.rawJSON, expected.rawJSON, label);
    } else {
      assert.equal(P.convert(value, type), expected, label);
    }
  }
  assert.ok(Object.is(P.convert('-0', 'number'), 0));
});

test('exact numbers survive every step, and a conversion to number keeps every digit', async () => {
  const big = '12345678901234567890';
  const source = deepFreeze(JSON.parse(`[{"id": 1, "user": {"n": ${big}, "t": " x "}, "s": "${big}", "h": "0x20000000000001", "q": "100000000000000003"}]`,
    (key, value, context) => (typeof value === 'number' && !Number.isSafeInteger(value) ? exact(context.source) : value)));
  const steps = [
    { op: 'flatten', separator: '.' },
    { op: 'rename', field: 'user.n', target: 'n' },
    { op: 'trim', field: 'user.t' },
    { op: 'merge', field: 'n,id', target: 'both', separator: '/' },
    { op: 'convert', field: 'n', type: 'number' }, // a number stays as it is
    { op: 'convert', field: 's', type: 'number' }, // a text a double does not hold: kept exact
    { op: 'convert', field: 'h', type: 'number' },
    { op: 'unflatten', separator: '.' },
  ];
  for (const stepByStep of [false, true]) {
    const result = await P.run(source, steps, { stepByStep });
    assert.equal(text(result),
      `[{"id":1,"user":{"t":"x"},"s":${big},"h":9007199254740993,"q":"100000000000000003","n":${big},"both":"${big}/1"}]`);
    assert.ok(JSON.isRawJSON(result[0].n) && JSON.isRawJSON(result[0].s) && JSON.isRawJSON(result[0].h));
  }
  // On a record array without a flatten (the record-by-record stage), and after a step that drops.
  const records = deepFreeze([{ q: '100000000000000003', d: 1 }, { q: ' 7 ', d: 2 }]);
  const converted = await P.run(records, [{ op: 'delete', field: 'd' }, { op: 'convert', field: 'q', type: 'number' }]);
  assert.equal(text(converted), '[{"q":100000000000000003},{"q":7}]');
  assert.equal(text(source[0].user), `{"n":${big},"t":" x "}`);
});

test('the source never changes; a failing step aborts with nothing applied', async () => {
  const source = deepFreeze({ rows: [{ a: ' x ', b: 'y' }, { a: ' z ', b: 'w' }] });
  const before = text(source);
  const result = await P.run(source, [{ op: 'trim', field: 'a' }, { op: 'rename', field: 'b', target: 'c' }]);
  assert.equal(text(result), '{"rows":[{"a":"x","c":"y"},{"a":"z","c":"w"}]}');
  await assert.rejects(P.run(source, [{ op: 'trim', field: 'a' }, { op: 'rename', field: 'a', target: 'b' }]),
    (e) => e.message === 'Schritt 2: Zielfeld existiert bereits: b' && e.step === 2
      && e.text.de === e.message && e.text.en === 'Step 2: Target field already exists: b');
  await assert.rejects(P.run(source, []), { message: 'Bitte 1 bis 50 Schritte anlegen.' });
  assert.equal(text(source), before);
});

test('depth: copies and steps stop at 200 levels below the root, flat keys at 200 tokens', () => {
  const chain = (levels) => {
    let v = 1;
    for (let i = 0; i < levels; i++) v = { k: v };
    return v;
  };
  const DEPTH = 'Maximale Transformationstiefe (200) überschritten.';
  assert.doesNotThrow(() => run(chain(201), [{ op: 'delete', field: 'x' }])); // innermost container at 200
  assert.throws(() => run(chain(202), [{ op: 'delete', field: 'x' }]), { message: DEPTH });
  const key = (tokens) => Array.from({ length: tokens }, () => 'k').join('.');
  assert.doesNotThrow(() => run({ [key(200)]: 1 }, [{ op: 'unflatten', separator: '.' }]));
  assert.throws(() => run({ [key(201)]: 1 }, [{ op: 'unflatten', separator: '.' }]), { message: 'Schritt 1: ' + DEPTH });
  // An unflatten may build deeper than a later step may walk.
  assert.throws(() => run({ [key(150)]: chain(100) }, [{ op: 'unflatten', separator: '.' }, { op: 'delete', field: 'x' }]),
    { message: 'Schritt 2: ' + DEPTH });
});

function records(n) {
  return Array.from({ length: n }, (_, i) => ({ id: i, name: ' n' + i + ' ', geo: { x: i / 7, by: 'u' + i }, tags: ['a', 'b'] }));
}

const FIVE = [
  { op: 'trim', field: 'name' },
  { op: 'rename', field: 'id', target: 'key' },
  { op: 'convert', field: 'x', type: 'string' },
  { op: 'merge', field: 'name,by', target: 'label', separator: '@' },
  { op: 'flatten', separator: '.', arrays: 'indices' },
];

test('the run in slices equals the synchronous one, with its step and index reports', async () => {
  const source = records(20000);
  const wide = {};
  for (let i = 0; i < 1500; i++) wide['k' + i] = i;
  source.push(wide);
  const seen = [];
  const indexed = [];
  let progress = 0;
  const result = await P.run(source, FIVE, {
    step: (i, n) => seen.push(`${i}/${n}`),
    progress: () => progress++,
    indexKeys: (object, keys) => indexed.push(keys.length),
  });
  assert.equal(text(result), text(P.runSync(source, FIVE)));
  assert.deepEqual(seen, ['1/5', '2/5', '3/5', '4/5', '5/5']);
  assert.ok(progress > 1);
  assert.deepEqual(indexed, [1500]);
});

test('cancelling stops the run between slices, naming the step', async () => {
  const source = records(60000);
  let step = 0;
  let cancel = false;
  await assert.rejects(P.run(source, FIVE, {
    cancelled: () => cancel,
    step: (i) => { step = i; if (i === 3) cancel = true; },
  }), (e) => e.message === 'Schritt 3: Transformation abgebrochen' && e.cancelled === true);
  assert.equal(step, 3);
  await assert.rejects(P.run(source, FIVE, { cancelled: () => true }),
    (e) => e.message === 'Transformation abgebrochen' && e.cancelled === true);
});

test('profiles: read leniently, saved strictly, at most 50 with unique names', () => {
  const step = { op: 'delete', field: 'a' };
  const stored = [
    { name: ' one ', steps: [step] },
    { name: 'one', steps: [step] }, // taken after trimming
    { name: '', steps: [step] },
    { name: 'x'.repeat(81), steps: [step] },
    { name: 'bad', steps: [{ op: 'delete' }] },
    { name: 7, steps: [step] },
    null,
    { name: 'two', steps: [step, { op: 'flatten', separator: '/' }] },
  ];
  const list = P.profiles(stored);
  assert.deepEqual(list.map((p) => p.name), ['one', 'two']);
  assert.equal(list[1].steps[1].arrays, 'preserve');
  assert.deepEqual(P.profiles('nope'), []);
  const many = Array.from({ length: 60 }, (_, i) => ({ name: 'p' + i, steps: [step] }));
  assert.equal(P.profiles(many).length, 50);

  const saved = P.saveProfile(list, '  two ', [{ op: 'trim', field: 'b' }]);
  assert.equal(saved.index, 1);
  assert.equal(saved.profiles[1].steps[0].op, 'trim');
  assert.equal(list[1].steps[0].op, 'delete', 'the list given is not changed');
  assert.deepEqual(P.saveProfile(list, 'three', [step]).index, 2);
  assert.throws(() => P.saveProfile(list, '   ', [step]), { message: 'Bitte einen Profilnamen mit 1 bis 80 Zeichen eingeben.' });
  assert.throws(() => P.saveProfile(list, 'x'.repeat(81), [step]), { message: 'Bitte einen Profilnamen mit 1 bis 80 Zeichen eingeben.' });
  assert.throws(() => P.saveProfile(list, 'z', [{ op: 'merge', field: 'a,', target: 'b' }]), { message: 'Quellfelder dürfen nicht leer sein.' });
  const full = P.profiles(many);
  assert.throws(() => P.saveProfile(full, 'p99', [step]), { message: 'Maximal 50 Profile.', text: { de: 'Maximal 50 Profile.', en: 'Maximum of 50 profiles.' } });
  assert.throws(() => P.saveProfile(list, '', [step]), (e) => e.text.en === 'Enter a profile name with 1 to 80 characters.');
  assert.equal(P.saveProfile(full, 'p3', [step]).index, 3, 'replacing works when full');
  assert.deepEqual(P.removeProfile(list, 'one').map((p) => p.name), ['two']);
  assert.equal(P.PROFILES_KEY, 'lumora-pipelines');
  assert.equal(P.resultName('Orders.JSON'), 'Orders-transformed.json');
});

// The run walks adjacent field steps together (and, first, together with the copy and a
// flatten that follows, record by record); the step-by-step run is the reference it must
// equal: the same result, the same failure with the same step.
function containers(v, into = new Set()) {
  if (v !== null && typeof v === 'object' && !JSON.isRawJSON(v) && !into.has(v)) {
    into.add(v);
    for (const k of Object.keys(v)) containers(v[k], into);
  }
  return into;
}

function sharedContainer(source, result) {
  const theirs = containers(source);
  for (const c of containers(result)) if (theirs.has(c)) return c;
  return null;
}

async function outcome(source, list, options) {
  const announced = [];
  const indexed = []; // the wide objects seeded, by their keys
  try {
    const result = await P.run(source, list, {
      ...options,
      step: (i, n) => announced.push(i + '/' + n),
      indexKeys: (object, keys) => {
        assert.deepEqual(keys, Object.keys(object));
        indexed.push(keys.join(','));
      },
    });
    indexed.sort();
    // A run that succeeds tells each step once, in order (the status never goes back).
    assert.deepEqual(announced, list.map((_, i) => (i + 1) + '/' + list.length));
    assert.equal(sharedContainer(source, result), null, 'the result shares no container with the source');
    return { text: text(result), indexed };
  } catch (e) {
    return { error: e.message, step: e.step };
  }
}

async function assertSameAsStepByStep(source, list, label) {
  const fast = await outcome(source, list, {});
  const plain = await outcome(source, list, { stepByStep: true });
  assert.deepEqual(fast, plain, label);
  return fast;
}

test('walking steps together gives what the step-by-step run gives', async () => {
  const big = exact('12345678901234567890');
  const wideRecord = { name: ' w ', list: Array.from({ length: 3000 }, (_, i) => ({ name: ' ' + i })) };
  const deep = (levels, leaf) => {
    let v = leaf;
    for (let i = 0; i < levels; i++) v = { k: v };
    return v;
  };
  const wide = (n, prefix) => Object.fromEntries(Array.from({ length: n }, (_, i) => [prefix + i, i]));
  const records = [
    { id: 1, name: ' a ', n: big, geo: { name: ' in ', x: 1.5 }, tags: [' t ', { name: ' u ' }], e: {}, z: [] },
    { id: 2, name: 'b', geo: null, s: '0x20000000000001' },
    [{ name: ' nested in an array ' }],
    'a scalar record',
    wideRecord,
    // wide objects: a record, one kept in an array, one flattened into its record, and one
    // in a record too large to be done at once
    { ...wide(1001, 'f'), name: ' f ' }, { list: [wide(1001, 'g')] }, { inner: wide(1001, 'h') },
    { ...wide(1100, 'f'), list: [wide(1001, 'g')], inner: wide(1200, 'h') },
  ];
  const cases = [
    // record by record, with a flatten after the field steps, both array modes
    [records, [{ op: 'trim', field: 'name' }, { op: 'rename', field: 'id', target: 'key' }, { op: 'flatten', separator: '.' }]],
    [records, [{ op: 'trim', field: 'name' }, { op: 'flatten', separator: '/', arrays: 'indices' }]],
    [records, [{ op: 'flatten', separator: '_', arrays: 'indices' }, { op: 'rename', field: 'geo_x', target: 'x' }]],
    [records, [{ op: 'merge', field: 'id,name', target: 'label', separator: '-' }, { op: 'convert', field: 'n', type: 'string' },
      { op: 'delete', field: 'tags' }, { op: 'flatten', separator: '.' }, { op: 'unflatten', separator: '.' }]],
    // a root object and a root scalar: the whole value is one stage
    [{ a: { name: ' x ', id: 3 }, list: records.slice(0, 2) }, [{ op: 'trim', field: 'name' }, { op: 'rename', field: 'id', target: 'k' },
      { op: 'flatten', separator: '.' }]],
    ['text', [{ op: 'trim', field: 'name' }]],
    // numbers a double cannot hold, and texts that round when read as numbers
    [records, [{ op: 'convert', field: 's', type: 'number' }, { op: 'convert', field: 'n', type: 'number' }, { op: 'flatten', separator: '.' }]],
    // a step that drops a subtree before a conversion that counts roundings in it
    [[{ drop: { s: '0x20000000000001' }, s: '1' }], [{ op: 'delete', field: 'drop' }, { op: 'convert', field: 's', type: 'number' }]],
    [[{ s: { s: '0x20000000000001' } }], [{ op: 'convert', field: 's', type: 'null' }, { op: 'convert', field: 's', type: 'number' }]],
    // a failure only inside a subtree an earlier step drops: the whole run succeeds
    [[{ t: { name: 5 }, name: ' x ' }], [{ op: 'delete', field: 't' }, { op: 'trim', field: 'name' }]],
    [[{ t: { name: 5 }, name: ' x ' }], [{ op: 'convert', field: 't', type: 'null' }, { op: 'trim', field: 'name' }]],
    // the first failure in step order, not in record order
    [[{ name: 1 }, { a: 1, b: 2 }], [{ op: 'rename', field: 'a', target: 'b' }, { op: 'trim', field: 'name' }]],
    [[{ a: 1, b: 2 }, { name: 1 }], [{ op: 'trim', field: 'name' }, { op: 'rename', field: 'a', target: 'b' }]],
    [[{ name: 1 }], [{ op: 'delete', field: 'x' }, { op: 'trim', field: 'name' }, { op: 'flatten', separator: '.' }]],
    // a field a step creates, used by the next; "__proto__" stays a key
    [[JSON.parse('{"__proto__": " p ", "id": 1}')], [{ op: 'rename', field: 'id', target: '__proto__x' },
      { op: 'trim', field: '__proto__' }, { op: 'merge', field: '__proto__,__proto__x', target: 'both' },
      { op: 'rename', field: 'both', target: '__proto__y' }, { op: 'flatten', separator: '.' }]],
    [[JSON.parse('{"a": {"__proto__": {"b": 1}}, "c": 1}')], [{ op: 'rename', field: 'c', target: '__proto__' }, { op: 'flatten', separator: '.' }]],
    [[{ s: 'a b', t: 'x' }], [{ op: 'split', field: 's', target: 'p,q', separator: ' ' }, { op: 'replace', field: 'p', value: 'a', target: 'A' },
      { op: 'merge', field: 'p,q', target: 'r', separator: '+' }, { op: 'split', field: 't', target: 'p', separator: ' ' }]],
    // depth: the copy's limit, and a later step's limit after an unflatten
    [[deep(199, 1)], [{ op: 'trim', field: 'x' }, { op: 'flatten', separator: '.' }]],
    [[deep(200, 1)], [{ op: 'trim', field: 'x' }]],
    [[{ [Array.from({ length: 150 }, () => 'k').join('.')]: deep(60, 1) }], [{ op: 'unflatten', separator: '.' }, { op: 'delete', field: 'x' }]],
  ];
  for (const [source, list] of cases) {
    deepFreeze(source);
    await assertSameAsStepByStep(source, list, text(list) + ' on ' + text(source).slice(0, 120));
  }
});

test('walking steps together: seeded random documents and step lists', async () => {
  const keys = ['name', 'id', 'a', 'a.b', '', '__proto__', 'x[0]', 's'];
  const pools = {
    keys, texts: [' x ', 'a b', '1', ' 0x1F ', 'true', '12345678901234567890', ''],
    numbers: [0, 1, -2.5, 1e21, 7, 0.1], exacts: ['12345678901234567890', '-0.0'], containers: 0.45,
  };
  const stepPool = [
    { op: 'trim', field: 'name' }, { op: 'rename', field: 'id', target: 'name' }, { op: 'rename', field: 'a', target: 'k' },
    { op: 'delete', field: 'a' }, { op: 'convert', field: 's', type: 'number' }, { op: 'convert', field: 'a', type: 'null' },
    { op: 'convert', field: 'id', type: 'string' }, { op: 'convert', field: 'name', type: 'boolean' },
    { op: 'replace', field: 'name', value: ' ', target: '_' }, { op: 'merge', field: 'id, s', target: 'm', separator: '/' },
    { op: 'split', field: 'name', target: 'p, q', separator: ' ' }, { op: 'flatten', separator: '.' },
    { op: 'flatten', separator: '_', arrays: 'indices' }, { op: 'unflatten', separator: '.' },
  ];
  const rnd = mulberry32(16);
  let succeeded = 0;
  for (let n = 0; n < 300; n++) {
    const root = rnd() < 0.7
      ? Array.from({ length: 1 + Math.floor(rnd() * 6) }, () => randomValue(rnd, 4, pools))
      : randomValue(rnd, 5, pools);
    const list = Array.from({ length: 1 + Math.floor(rnd() * 5) }, () => stepPool[Math.floor(rnd() * stepPool.length)]);
    const result = await assertSameAsStepByStep(deepFreeze(root), list, `case ${n}: ${text(list)} on ${text(root)}`);
    if (result.text !== undefined) succeeded++;
  }
  assert.ok(succeeded > 50, 'the table reaches successful runs, not only failures');
});

test('records edited as member lists: names an object orders apart, wide records, every field step', async () => {
  // Index-like names are listed first by an object, "__proto__" needs its own assignment and
  // records wider than the list's bound take the object route: each, as a source name and as
  // a name a step adds (with a container value, which the flatten spreads), against the
  // step-by-step run.
  const wide = Object.fromEntries(Array.from({ length: 70 }, (_, i) => ['w' + i, i]));
  const records = [
    { b: ' x ', 2: 'two', a: { 1: 'one', z: 'a b' }, tags: ['q'] },
    { name: ' n ', id: 7, on: false, ratio: 0.25, geo: { x: 1, by: null } },
    { inner: { s: '0x20000000000001' }, ...wide, name: ' wide ', id: 3 }, // a rounding met before the bound
    JSON.parse('{"__proto__": "p", "id": 1, "s": "a b"}'),
    { '': 'empty', s: 'c d', id: 0 },
    { s: 'e f', 4: { x: 1, y: [2] }, id: 9, 0: [{ k: 1 }] },
  ];
  const cases = [
    [{ op: 'rename', field: 'id', target: '5' }, { op: 'flatten', separator: '.' }],
    [{ op: 'rename', field: 'geo', target: '5' }, { op: 'rename', field: 's', target: 't' }, { op: 'flatten', separator: '.' }],
    [{ op: 'rename', field: '4', target: 'four' }, { op: 'rename', field: 'a', target: '1' }, { op: 'flatten', separator: '.', arrays: 'indices' }],
    [{ op: 'rename', field: 'b', target: 'id' }, { op: 'rename', field: 'id', target: 'key' }, { op: 'flatten', separator: '.' }],
    [{ op: 'merge', field: 'name, on', target: '10', separator: ' / ' }, { op: 'flatten', separator: '.' }],
    [{ op: 'merge', field: 'name, on, ratio', target: 'label', separator: '|' }, { op: 'flatten', separator: '_', arrays: 'indices' }],
    [{ op: 'merge', field: 'name, on', target: 'id', separator: '' }, { op: 'flatten', separator: '.' }],
    [{ op: 'split', field: 's', target: 'p, 3', separator: ' ' }, { op: 'flatten', separator: '.' }],
    [{ op: 'split', field: 's', target: 'p, q', separator: ' ' }, { op: 'delete', field: 'p' }, { op: 'flatten', separator: '/' }],
    [{ op: 'convert', field: 's', type: 'number' }, { op: 'flatten', separator: '.' }],
    [{ op: 'convert', field: 'ratio', type: 'string' }, { op: 'convert', field: 'id', type: 'boolean' }, { op: 'flatten', separator: '.' }],
    [{ op: 'trim', field: 'b' }, { op: 'replace', field: 'z', value: ' ', target: '-' }, { op: 'delete', field: '2' }, { op: 'flatten', separator: '.' }],
    [{ op: 'rename', field: 'id', target: '__proto__' }, { op: 'flatten', separator: '.' }],
    [{ op: 'rename', field: 'id', target: 'id' }, { op: 'merge', field: 'id, id', target: 'twice', separator: ',' }, { op: 'flatten', separator: '.' }],
  ];
  deepFreeze(records);
  for (const list of cases) {
    for (const source of [records, records.slice(0, 2), records.slice(1, 3), records.slice(5)]) {
      await assertSameAsStepByStep(source, list, text(list) + ' on ' + text(source).slice(0, 120));
    }
  }
});
