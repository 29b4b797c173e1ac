// bench/json-core-measure.js: the measuring function the benchmark shares with the web page.

import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { createRequire } from 'node:module';

import J from '../../ui/core/json-core.js';

const ROOT = path.join(import.meta.dirname, '..', '..');
const require = createRequire(import.meta.url);
const MEASURE = path.join(ROOT, 'bench', 'json-core-measure.js');

const SAMPLE = JSON.stringify(Array.from({ length: 2000 }, (_, i) => ({ id: i, x: i / 7, s: 'v' + i })), null, 2);

function checkShape(result) {
  assert.deepEqual(Object.keys(result).sort(), ['jsonParseMs', 'parseDocumentMs', 'ratio']);
  assert.ok(result.jsonParseMs >= 0 && result.parseDocumentMs >= 0);
  assert.ok(Number.isFinite(result.ratio) || result.jsonParseMs === 0);
}

test('measureParse returns the medians and their ratio under require()', () => {
  const { measureParse } = require(MEASURE);
  checkShape(measureParse(SAMPLE, J, 3));
});

test('measureParse registers itself as a global when run as a plain script', () => {
  // A context with the page's globals only: no require, no module, no process.
  const context = { performance: { now: () => Date.now() }, JsonCore: J };
  vm.runInNewContext(fs.readFileSync(MEASURE, 'utf8'), context);
  assert.equal(typeof context.measureParse, 'function');
  context.text = SAMPLE;
  const result = vm.runInNewContext('measureParse(text, JsonCore, 2)', context);
  checkShape(JSON.parse(JSON.stringify(result)));
});
