// WorkspaceProfile — the data profile of a record collection and the masked copy of a
// document. Pure: no DOM, inputs never changed.
//
// The profile counts, per field, presence, types, nulls, empty strings, numeric minimum,
// maximum and mean, distinct scalar values and the most frequent ones. Its memory is bounded
// on any input: at most 200 fields, 1,000 distinct values per field and strings of 500
// characters are tracked. Numbers a double cannot hold (exact numbers, kept as their token)
// are compared by their decimal value, never rounded to a double first; a field's `numeric`
// says how many of them it met (`exactNumbers`), and its mean is then worked out in decimal.
// The mean is one figure wherever it is shown: the sum of the values as they are written
// (1.1 is the decimal 1.1) divided by their count, see `meanOf`.
//
// The masked copy is written by one serialiser that replaces the chosen member names while it
// writes: no unmasked copy of the document is ever built, and every other number keeps its
// token. With a character limit (the preview) it stops writing at the limit and only counts.
//
// Long walks are generator jobs of the slice scheduler (`profileJob`, `maskJob`,
// `fieldNamesJob`); the plain forms drive the same generators at once, so both give the same
// result.
// An ES module: the page and node import the same table.

import JsonCore from './json-core.js';
import SliceScheduler from './slice-scheduler.js';
import WorkspaceTransform from './workspace-transform.js';
import { pairError } from './text-pair.js';

const WorkspaceProfile = (function () {

  const LIMITS = Object.freeze({
    sample: 10000, // rows of the quick sample, from the start
    fields: 200,
    depth: 20, // deepest member path followed into nested objects
    distinctScalars: 1000,
    stringLength: 500,
  });
  const TOP_VALUES = 5;
  const PREVIEW_CHARS = 16000;
  const MASK_DEFAULT = '[MASKIERT]';
  const WIDE_OBJECT_KEYS = 100000; // a profile target wider than this is refused
  const STEP = 1024; // members or rows between two looks at the clock
  const NATIVE_MEMBERS = 20000; // members JSON.stringify may write in one uninterrupted piece
  const MEAN_DIGITS = 20; // significant digits of a mean worked out in decimal
  const EXPONENT_SPAN = 1000; // exact means are given up beyond this decimal exponent

  const CANCELLED = 'Analyse abgebrochen / Analysis cancelled';
  const NO_MASK_NAMES = 'Bitte mindestens ein Feld auswählen.';

  const { kindOf, isContainer, isExactNumber, numberText } = JsonCore;
  const hasOwn = Object.prototype.hasOwnProperty;

  function cancelledError() {
    const error = new Error(CANCELLED);
    error.cancelled = true;
    return error;
  }

  function isPlainObject(v) {
    return isContainer(v) && !Array.isArray(v);
  }

  // The flat key syntax of the transforms with "." as separator, so no two paths share a name.
  const escapeSegment = (key) => WorkspaceTransform.escapeFlatSegment(key, '.');

  // ---------------------------------------------------------------------------------------
  // Decimal values of number tokens: sign, significant digits without leading or trailing
  // zeros, and the power of ten of the last digit. Zero has no digits.

  function decimalOf(text) {
    let i = 0;
    const negative = text.charCodeAt(0) === 0x2d;
    if (negative) i = 1;
    let e = text.indexOf('e');
    if (e < 0) e = text.indexOf('E');
    const mantissa = text.slice(i, e < 0 ? text.length : e);
    let exp = e < 0 ? 0 : Number(text.slice(e + 1));
    const dot = mantissa.indexOf('.');
    let digits = dot < 0 ? mantissa : mantissa.slice(0, dot) + mantissa.slice(dot + 1);
    if (dot >= 0) exp -= mantissa.length - dot - 1;
    let start = 0;
    while (start < digits.length && digits.charCodeAt(start) === 0x30) start++;
    let end = digits.length;
    while (end > start && digits.charCodeAt(end - 1) === 0x30) end--;
    exp += digits.length - end;
    digits = digits.slice(start, end);
    if (digits === '') return { negative: false, digits: '', exp: 0 };
    return { negative, digits, exp };
  }

  function decimalOfValue(v) {
    return decimalOf(numberText(v));
  }

  function compareMagnitude(a, b) {
    if (a.digits === '') return b.digits === '' ? 0 : -1;
    if (b.digits === '') return 1;
    const order = (a.digits.length + a.exp) - (b.digits.length + b.exp);
    if (order !== 0) return order < 0 ? -1 : 1;
    const n = Math.max(a.digits.length, b.digits.length);
    const x = a.digits.padEnd(n, '0');
    const y = b.digits.padEnd(n, '0');
    return x < y ? -1 : x > y ? 1 : 0;
  }

  function compareDecimal(a, b) {
    const sa = a.digits === '' ? 0 : a.negative ? -1 : 1;
    const sb = b.digits === '' ? 0 : b.negative ? -1 : 1;
    if (sa !== sb) return sa < sb ? -1 : 1;
    const m = compareMagnitude(a, b);
    return sa < 0 ? -m : m;
  }

  // By value: doubles directly, anything with an exact number in decimal.
  function compareNumbers(a, b) {
    if (typeof a === 'number' && typeof b === 'number') return a < b ? -1 : a > b ? 1 : 0;
    return compareDecimal(decimalOfValue(a), decimalOfValue(b));
  }

  // The number a decimal text stands for: a double when the double gives back exactly that
  // text, else the text kept as an exact number.
  function numberFromText(text) {
    const n = Number(text);
    if (Number.isFinite(n) && decimalEquals(decimalOfValue(n), decimalOf(text))) return n;
    return typeof JSON.rawJSON === 'function' ? JSON.rawJSON(text) : n;
  }

  // A decimal in the layout of ECMAScript's Number::toString.
  function decimalText(d) {
    if (d.digits === '') return '0';
    const k = d.digits.length;
    const n = k + d.exp;
    let text;
    if (k <= n && n <= 21) text = d.digits + '0'.repeat(n - k);
    else if (0 < n && n <= 21) text = d.digits.slice(0, n) + '.' + d.digits.slice(n);
    else if (-6 < n && n <= 0) text = '0.' + '0'.repeat(-n) + d.digits;
    else text = d.digits[0] + (k > 1 ? '.' + d.digits.slice(1) : '') + 'e' + (n - 1 >= 0 ? '+' : '-') + Math.abs(n - 1);
    return (d.negative ? '-' : '') + text;
  }

  function decimalEquals(a, b) {
    return a.negative === b.negative && a.digits === b.digits && a.exp === b.exp;
  }

  // A decimal as a scaled integer: value = big × 10^exp.
  function scaled(d) {
    const big = d.digits === '' ? 0n : BigInt(d.digits);
    return { big: d.negative ? -big : big, exp: d.exp };
  }

  function addScaled(sum, d) {
    return addScaledInt(sum, scaled(d));
  }

  function addScaledInt(sum, x) {
    if (sum === null) return x;
    if (x.exp < sum.exp) return { big: sum.big * 10n ** BigInt(sum.exp - x.exp) + x.big, exp: x.exp };
    return { big: sum.big + x.big * 10n ** BigInt(x.exp - sum.exp), exp: sum.exp };
  }

  // sum / n to MEAN_DIGITS significant digits, rounded half away from zero, as a number.
  function meanOfScaled(sum, n) {
    if (sum.big === 0n) return 0;
    const negative = sum.big < 0n;
    let big = negative ? -sum.big : sum.big;
    let exp = sum.exp;
    const count = BigInt(n);
    // Enough digits in the dividend for MEAN_DIGITS + 1 in the quotient.
    const want = MEAN_DIGITS + 1 + String(count).length - String(big).length;
    if (want > 0) {
      big *= 10n ** BigInt(want);
      exp -= want;
    }
    let q = big / count;
    let qs = String(q);
    if (qs.length > MEAN_DIGITS) {
      const drop = qs.length - MEAN_DIGITS;
      const unit = 10n ** BigInt(drop);
      const rest = q % unit;
      q /= unit;
      if (rest * 2n >= unit) q += 1n;
      exp += drop;
      qs = String(q);
    }
    return numberFromText(decimalText(decimalOf((negative ? '-' : '') + qs + 'e' + exp)));
  }

  // ---------------------------------------------------------------------------------------
  // Profile

  function newField(name, path) {
    return {
      field: name,
      recordValue: path === null,
      path,
      present: 0,
      types: { string: 0, number: 0, boolean: 0, null: 0, object: 0, array: 0 },
      emptyStrings: 0,
      scalarCount: 0,
      num: {
        count: 0, min: null, max: null,
        // The doubles: their compensated sum (Neumaier: sum + comp), the sum of their
        // magnitudes, and the most fraction digits one of them is written with (Infinity
        // once one needs an exponent).
        // `running`: their running mean, for sums beyond the largest double.
        doubles: 0, sum: 0, comp: 0, abs: 0, fraction: 0, scale: 1, running: 0,
        // The exact numbers: their count and their sum in decimal (null before the first).
        exact: 0, exactSum: null, meanLost: false,
      },
      valuesLimited: false,
      // Distinct scalars by kind, each entry { type, value, count, order }.
      strings: new Map(),
      doubles: new Map(),
      exacts: new Map(),
      others: new Map(),
      distinct: 0,
    };
  }

  function countScalar(f, map, key, type, value) {
    const entry = map.get(key);
    if (entry !== undefined) {
      entry.count++;
      return;
    }
    if (f.distinct >= LIMITS.distinctScalars) {
      f.valuesLimited = true;
      return;
    }
    map.set(key, { type, value, count: 1, order: f.distinct });
    f.distinct++;
  }

  function observeNumber(f, v) {
    const num = f.num;
    const exact = typeof v !== 'number';
    if (!exact && !Number.isFinite(v)) return;
    const n = ++num.count;
    if (n === 1) {
      num.min = v;
      num.max = v;
    } else if (!exact && num.exact === 0) {
      if (v < num.min) num.min = v;
      if (v > num.max) num.max = v;
    } else {
      if (compareNumbers(v, num.min) < 0) num.min = v;
      if (compareNumbers(v, num.max) > 0) num.max = v;
    }
    if (exact) {
      num.exact++;
      if (num.meanLost) return;
      const d = decimalOfValue(v);
      if (Math.abs(d.exp) > EXPONENT_SPAN || (num.exactSum !== null && Math.abs(num.exactSum.exp) > EXPONENT_SPAN)) {
        num.meanLost = true;
        return;
      }
      num.exactSum = addScaled(num.exactSum, d);
      return;
    }
    num.doubles++;
    const t = num.sum + v;
    num.comp += Math.abs(num.sum) >= Math.abs(v) ? (num.sum - t) + v : (v - t) + num.sum;
    num.sum = t;
    num.abs += Math.abs(v);
    num.running += (v - num.running) / num.doubles;
    // A value that is a number of f fraction digits rounded needs no look at its text.
    if (num.fraction !== Infinity && Math.round(v * num.scale) / num.scale !== v) {
      num.fraction = Math.max(num.fraction, fractionDigits(v));
      num.scale = 10 ** num.fraction;
    }
  }

  // The fraction digits of a double as it is written (1.25 → 2), Infinity for a text with an
  // exponent (1e-7).
  function fractionDigits(v) {
    const text = String(v);
    if (text.includes('e')) return Infinity;
    const dot = text.indexOf('.');
    return dot < 0 ? 0 : text.length - dot - 1;
  }

  // The sum of a field's doubles as written, as a scaled integer { big, exp }, when the
  // compensated sum pins it down: with every value a multiple of 10^-f and the sum of the
  // magnitudes below 2^50 × 10^-f, the compensated sum, the values' own distance from their
  // decimals and the scaling stay within a quarter unit of 10^-f each way, so rounding gives
  // the decimal sum itself. Else null.
  const PINNED = 2 ** 50;
  function decimalSumOfDoubles(num) {
    if (num.fraction === Infinity || num.fraction > 20) return null;
    const scale = 10 ** num.fraction;
    if (!(num.abs * scale < PINNED)) return null;
    return { big: Math.round((num.sum + num.comp) * scale), exp: -num.fraction };
  }

  // The mean of a field's numbers: the decimal sum of the values as written, divided by the
  // count, as the double nearest to it (or an exact number where the sum holds exact ones).
  // A column of 1.1 has the mean 1.1. Where the decimal sum is out of reach of a double
  // (values with exponents, sums beyond 2^50 units), the compensated sum is divided.
  function meanOf(num) {
    if (num.count === 0) return null;
    const pinned = decimalSumOfDoubles(num);
    if (num.exact === 0) {
      if (pinned !== null) {
        const divisor = num.count * 10 ** -pinned.exp;
        // One division of two integers a double holds: the nearest double to the quotient.
        if (Number.isSafeInteger(divisor)) return pinned.big / divisor || 0;
      }
      const mean = (num.sum + num.comp) / num.count;
      return (Number.isFinite(mean) ? mean : num.running) || 0;
    }
    if (num.meanLost) return null;
    let sum = num.exactSum;
    if (num.doubles > 0) {
      let doubles;
      if (pinned !== null) doubles = { big: BigInt(pinned.big), exp: pinned.exp };
      else {
        const total = num.sum + num.comp;
        doubles = scaled(decimalOfValue(Number.isFinite(total) ? total : num.running));
        if (!Number.isFinite(total)) doubles.big *= BigInt(num.doubles);
      }
      sum = addScaledInt(sum, doubles);
    }
    return meanOfScaled(sum, num.count);
  }

  function observe(f, v) {
    f.present++;
    const kind = kindOf(v);
    f.types[kind]++;
    if (kind === 'object' || kind === 'array') return;
    if (kind === 'string') {
      if (v === '') f.emptyStrings++;
      // Once limited, distinct values are not reported: they are no longer counted either.
      if (f.valuesLimited) return;
      if (v.length > LIMITS.stringLength) {
        f.valuesLimited = true;
        return;
      }
      f.scalarCount++;
      countScalar(f, f.strings, v, 'string', v);
      return;
    }
    if (kind === 'number') observeNumber(f, v);
    if (f.valuesLimited) return;
    f.scalarCount++;
    if (kind === 'number') {
      if (typeof v === 'number') {
        countScalar(f, f.doubles, v, 'number', v);
      } else {
        // An exact number is one value with every token of the same decimal value; zero
        // ("-0") is the double zero.
        const d = decimalOf(v.rawJSON);
        if (d.digits === '') countScalar(f, f.doubles, 0, 'number', v);
        else countScalar(f, f.exacts, (d.negative ? '-' : '') + d.digits + 'e' + d.exp, 'number', v);
      }
      return;
    }
    countScalar(f, f.others, v, kind, v);
  }

  function topValuesOf(f) {
    const all = [];
    for (const map of [f.strings, f.doubles, f.exacts, f.others]) for (const entry of map.values()) all.push(entry);
    all.sort((a, b) => b.count - a.count || a.order - b.order);
    return all.slice(0, TOP_VALUES).map(({ type, value, count }) => ({ type, value, count }));
  }

  function fieldResult(f, analyzed) {
    const num = f.num;
    const mean = meanOf(num);
    const limited = f.valuesLimited;
    return {
      field: f.field,
      recordValue: f.recordValue,
      path: f.path === null ? null : f.path.slice(),
      present: f.present,
      missing: analyzed - f.present,
      types: { ...f.types },
      nulls: f.types.null,
      emptyStrings: f.emptyStrings,
      mixedTypes: Object.values(f.types).filter((c) => c > 0).length > 1,
      numeric: {
        count: num.count,
        min: num.count > 0 ? num.min : null,
        max: num.count > 0 ? num.max : null,
        mean,
        exactNumbers: num.exact,
      },
      distinctScalars: limited ? null : f.distinct,
      duplicateScalars: limited ? null : f.scalarCount - f.distinct,
      valuesLimited: limited,
      topValues: limited ? [] : topValuesOf(f),
    };
  }

  function checkRecordLimit(maxRecords) {
    if (maxRecords === undefined || maxRecords === null || maxRecords === Infinity) return Infinity;
    if (!Number.isInteger(maxRecords) || maxRecords <= 0) throw new Error('Invalid record limit');
    return maxRecords;
  }

  // A generator job: yields { done, total } now and then, returns the analysis.
  // options: { maxRecords = 10000 (Infinity or null: all), nested = false, cancelled }
  function profileJob(data, options = {}) {
    const maxRecords = checkRecordLimit(hasOwn.call(options, 'maxRecords') ? options.maxRecords : LIMITS.sample);
    const nested = options.nested === true;
    const cancelled = typeof options.cancelled === 'function' ? options.cancelled : null;
    return function* profile() {
      const rows = Array.isArray(data) ? data : [data];
      const total = rows.length;
      const toAnalyse = Math.min(total, maxRecords);
      const fields = [];
      // Fields as a tree of member names, so a known member is found without building its
      // name: node = { f, children (Map of member name to node, or null) }.
      const top = new Map();
      let valueField = null;
      let fieldsLimited = false;
      let depthLimited = false;

      // Once the list is full no field is added: later members are observed only when their
      // whole path is known, which is looking each known field up by its path.
      const addField = (name, path) => {
        if (fields.length >= LIMITS.fields) {
          fieldsLimited = true;
          return null;
        }
        const f = newField(name, path);
        fields.push(f);
        return f;
      };

      // Members in insertion order, objects followed while paths stay within the depth.
      const visit = (object, children, parent, depth) => {
        for (const key in object) {
          if (!hasOwn.call(object, key)) continue;
          const v = object[key];
          let node = children.get(key);
          if (node === undefined) {
            if (fieldsLimited) continue;
            const name = parent === null ? escapeSegment(key) : parent.field + '.' + escapeSegment(key);
            const f = addField(name, parent === null ? [key] : [...parent.path, key]);
            if (f === null) continue;
            node = { f, children: null };
            children.set(key, node);
          }
          observe(node.f, v);
          if (nested && isPlainObject(v)) {
            if (depth + 1 >= LIMITS.depth) depthLimited = true;
            else {
              if (node.children === null) node.children = new Map();
              visit(v, node.children, node.f, depth + 1);
            }
          }
        }
      };

      for (let row = 0; row < toAnalyse; row++) {
        if (cancelled && cancelled()) throw cancelledError();
        const r = rows[row];
        if (isPlainObject(r)) {
          visit(r, top, null, 0);
        } else {
          if (valueField === null && !fieldsLimited) valueField = addField('[value]', null);
          if (valueField !== null) observe(valueField, r);
        }
        if ((row & 63) === 63) yield { done: row + 1, total: toAnalyse };
      }
      if (cancelled && cancelled()) throw cancelledError();
      return {
        totalRecords: total,
        analyzedRecords: toAnalyse,
        sampled: total > toAnalyse,
        fieldsLimited,
        depthLimited,
        nested,
        limits: {
          records: maxRecords === Infinity ? null : maxRecords,
          fields: LIMITS.fields,
          depth: LIMITS.depth,
          distinctScalars: LIMITS.distinctScalars,
          stringLength: LIMITS.stringLength,
        },
        fields: fields.map((f) => fieldResult(f, toAnalyse)),
      };
    };
  }

  function profileDataSync(data, options) {
    return SliceScheduler.runSync(profileJob(data, options));
  }

  // options as profileJob, and progress(done, total) once per slice, scheduler, owner.
  function profileData(data, options = {}) {
    const progress = typeof options.progress === 'function' ? options.progress : null;
    return WorkspaceTransform.runInSlices(() => profileJob(data, options), {
      scheduler: options.scheduler,
      owner: options.owner,
      progress: progress && ((p) => progress(p.done, p.total)),
    });
  }

  // The report: where the analysis came from, then the analysis.
  function profileReport(analysis, { file = '', scope = 'records', recordField = null, createdAt = new Date() } = {}) {
    return {
      file,
      scope,
      recordField: scope === 'records' ? recordField : null,
      createdAt: (createdAt instanceof Date ? createdAt : new Date(createdAt)).toISOString(),
      ...analysis,
    };
  }

  // Exact numbers are written as their tokens.
  function profileJson(report) {
    return JSON.stringify(report, null, 2);
  }

  const CSV_COLUMNS = [
    ['Datei', 'File'], ['Bereich', 'Scope'], ['Datensätze gesamt', 'Total records'],
    ['Analysiert', 'Analyzed'], ['Stichprobe', 'Sampled'], ['Feldlimit erreicht', 'Field limit reached'],
    ['Tiefenlimit erreicht', 'Depth limit reached'], ['Feld', 'Field'], ['Pfad (JSON)', 'Path (JSON)'],
    ['Datensatzwert', 'Record value'], ['Typen (JSON)', 'Types (JSON)'], ['Vorhanden', 'Present'],
    ['Fehlend', 'Missing'], ['Null', 'Null'], ['Leerstrings', 'Empty strings'],
    ['Gemischte Typen', 'Mixed types'], ['Zahlenanzahl', 'Number count'], ['Minimum', 'Minimum'],
    ['Maximum', 'Maximum'], ['Durchschnitt', 'Mean'], ['Eindeutige Skalarwerte', 'Distinct scalar values'],
    ['Wiederholungen', 'Repetitions'], ['Wertelimit erreicht', 'Value limit reached'],
    ['Häufigste Werte (JSON)', 'Top values (JSON)'],
  ];

  const FORMULA_START = /^\s*[=+@-]/;

  function csvCell(value, german) {
    let text;
    if (value === undefined || value === null) text = '';
    else if (kindOf(value) === 'number') {
      text = numberText(value);
      if (german) text = text.replace('.', ',');
    } else if (isContainer(value)) text = JSON.stringify(value);
    else if (typeof value === 'string') text = FORMULA_START.test(value) ? "'" + value : value;
    else text = String(value);
    return '"' + text.replaceAll('"', '""') + '"';
  }

  // Semicolons, CR LF after every row, a byte order mark first: what spreadsheets open as is.
  function profileCsv(report, language = 'de') {
    const german = language !== 'en';
    const head = [
      report.file, report.recordField ?? report.scope, report.totalRecords, report.analyzedRecords,
      report.sampled, report.fieldsLimited, report.depthLimited,
    ];
    const rows = [CSV_COLUMNS.map(([de, en]) => csvCell(german ? de : en, false)).join(';')];
    const cells = (values) => values.map((v) => csvCell(v, german)).join(';');
    if (report.fields.length === 0) rows.push(cells(head));
    for (const f of report.fields) {
      rows.push(cells([
        ...head, f.field, f.path, f.recordValue, f.types, f.present, f.missing, f.nulls, f.emptyStrings,
        f.mixedTypes, f.numeric.count, f.numeric.min, f.numeric.max, f.numeric.mean, f.distinctScalars,
        f.duplicateScalars, f.valuesLimited, f.topValues,
      ]));
    }
    return '\uFEFF' + rows.join('\r\n') + '\r\n';
  }

  function grouped(n, german) {
    return n.toLocaleString(german ? 'de-DE' : 'en-US');
  }

  // The status line after an analysis; an empty collection reads "0 / 0 …".
  function profileStatus(report, language = 'de') {
    const german = language !== 'en';
    let text = `${grouped(report.analyzedRecords, german)} / ${grouped(report.totalRecords, german)} ` +
      (german ? 'Datensätze analysiert' : 'records analyzed');
    if (report.sampled) text += german ? ' — Stichprobe, keine Gesamtprüfung' : ' — sample, not a full audit';
    if (report.fieldsLimited) text += german ? ' — Feldauswahl auf 200 begrenzt' : ' — fields limited to 200';
    if (report.depthLimited) text += german ? ' — Tiefe auf 20 begrenzt' : ' — depth limited to 20';
    return text;
  }

  // The member name of the record array: a document object of at most 100 keys with exactly
  // one list member.
  function recordKey(data) {
    if (!isPlainObject(data)) return null;
    let found = null;
    let count = 0;
    for (const key in data) {
      if (!hasOwn.call(data, key)) continue;
      if (++count > 100) return null;
      if (Array.isArray(data[key])) {
        if (found !== null) return null;
        found = key;
      }
    }
    return found;
  }

  // An object too wide to profile as one record.
  function isTooWide(value) {
    if (!isPlainObject(value)) return false;
    let n = 0;
    for (const key in value) if (hasOwn.call(value, key) && ++n > WIDE_OBJECT_KEYS) return true;
    return false;
  }

  function profileFileName(source, format) {
    const base = String(source || 'dokument').replace(/\.(json|jsonl|ndjson)$/i, '');
    return base + (format === 'csv' ? '-profile.csv' : '-profile.json');
  }

  function maskedFileName(source) {
    const name = String(source || 'dokument');
    const dot = name.lastIndexOf('.');
    return (dot > 0 ? name.slice(0, dot) : name) + '-masked.json';
  }

  // ---------------------------------------------------------------------------------------
  // Field names

  function fieldNamesJob(data) {
    return function* names() {
      const seen = new Set();
      const stack = [data];
      let steps = 0;
      while (stack.length > 0) {
        const v = stack.pop();
        if (!isContainer(v)) continue;
        if (Array.isArray(v)) {
          for (let i = v.length - 1; i >= 0; i--) if (isContainer(v[i])) stack.push(v[i]);
          steps += v.length;
        } else {
          for (const key in v) {
            if (!hasOwn.call(v, key)) continue;
            seen.add(key);
            const child = v[key];
            if (isContainer(child)) stack.push(child);
            steps++;
          }
        }
        if (steps >= STEP) {
          steps = 0;
          yield;
        }
      }
      const collator = new Intl.Collator();
      return [...seen].sort(collator.compare);
    };
  }

  function fieldNames(data) {
    return SliceScheduler.runSync(fieldNamesJob(data));
  }

  // ---------------------------------------------------------------------------------------
  // Masked serialisation

  // The names as a set; an empty list or one of blanks only masks nothing and is refused.
  function maskSet(keys) {
    const list = [...(keys || [])].filter((k) => typeof k === 'string');
    if (!list.some((k) => k.trim() !== '')) throw pairError(NO_MASK_NAMES, 'Select at least one field.');
    return new Set(list);
  }

  // A generator job: the document as JSON text with `indent` spaces, like JSON.stringify(data,
  // null, indent), every object member named in `keys` written as the replacement text (its
  // value is not visited); array elements and the root are never replaced. With `limit`, at
  // most that many characters are written and the rest is only walked to count the
  // replacements. Returns { text, count, truncated }.
  function maskJob(data, keys, { replacement = MASK_DEFAULT, indent = 2, limit = Infinity } = {}) {
    const masked = maskSet(keys);
    const replacementText = JSON.stringify(String(replacement));
    const unit = ' '.repeat(Math.max(0, Math.min(10, Math.trunc(Number(indent)) || 0)));
    const newline = unit === '' ? '' : '\n';
    const colon = unit === '' ? ':' : ': ';
    return function* mask() {
      // Pieces are joined a few thousand at a time: one flat string each, instead of a rope
      // of millions of small ones.
      const chunks = [];
      const parts = [];
      let written = 0; // characters in chunks and parts
      let writing = true;
      let truncated = false;
      let count = 0;
      let steps = 0;

      const put = (s) => {
        if (written + s.length > limit) {
          parts.push(s.slice(0, limit - written));
          written = limit;
          writing = false;
          truncated = true;
          return;
        }
        written += s.length;
        parts.push(s);
        if (parts.length >= 8192) {
          chunks.push(parts.join(''));
          parts.length = 0;
        }
      };
      // Line starts by depth, made once.
      const pads = [newline];
      const padOf = (depth) => {
        while (pads.length <= depth) pads.push(newline + unit.repeat(pads.length));
        return pads[depth];
      };
      const scalar = (v) => {
        if (typeof v === 'string') return JSON.stringify(v);
        if (typeof v === 'number') return Number.isFinite(v) ? String(v) : 'null';
        if (typeof v === 'boolean') return v ? 'true' : 'false';
        return isExactNumber(v) ? v.rawJSON : 'null';
      };

      // A container is written by JSON.stringify itself when that is one short piece: CLEAN
      // when it holds no masked name, OWN when only its own members are masked (it is then
      // written as a shallow copy with the replacement in their place, which holds nothing the
      // export does not). Anything else (WALK) is walked here, member by member.
      const CLEAN = 0;
      const OWN = 1;
      const WALK = 2;
      let seen = 0; // members looked at by the last classify
      let ownMasked = 0; // own members masked, for OWN
      const pending = [];
      const classify = (c) => {
        seen = 0;
        ownMasked = 0;
        pending.length = 0;
        if (Array.isArray(c)) {
          for (let i = 0; i < c.length; i++) {
            if (isContainer(c[i])) pending.push(c[i]);
            if (++seen > NATIVE_MEMBERS) return WALK;
          }
        } else {
          for (const key in c) {
            if (!hasOwn.call(c, key)) continue;
            if (++seen > NATIVE_MEMBERS) return WALK;
            if (masked.has(key)) ownMasked++;
            else if (isContainer(c[key])) pending.push(c[key]);
          }
        }
        while (pending.length > 0) {
          const x = pending.pop();
          if (Array.isArray(x)) {
            for (let i = 0; i < x.length; i++) {
              if (isContainer(x[i])) pending.push(x[i]);
              if (++seen > NATIVE_MEMBERS) return WALK;
            }
          } else {
            for (const key in x) {
              if (!hasOwn.call(x, key)) continue;
              if (masked.has(key) || ++seen > NATIVE_MEMBERS) return WALK;
              if (isContainer(x[key])) pending.push(x[key]);
            }
          }
        }
        return ownMasked > 0 ? OWN : CLEAN;
      };
      const replacementValue = String(replacement);
      const shallowMasked = (o) => {
        const copy = {};
        for (const key in o) {
          if (!hasOwn.call(o, key)) continue;
          const v = masked.has(key) ? replacementValue : o[key];
          if (key === '__proto__') Object.defineProperty(copy, key, { value: v, enumerable: true, writable: true, configurable: true });
          else copy[key] = v;
        }
        return copy;
      };
      // JSON.stringify's text of a value at depth 0, moved to `depth`.
      const native = (v, depth) => {
        const text = JSON.stringify(v, null, unit);
        return depth === 0 || newline === '' ? text : text.replaceAll('\n', padOf(depth));
      };

      // Frames { value, keys (null for an array), i, depth }: the containers opened and not
      // yet closed, each with the position of its next member.
      const stack = [];
      const open = (v, depth) => {
        const kind = classify(v);
        if (kind !== WALK) {
          count += ownMasked;
          if (writing) put(native(kind === OWN ? shallowMasked(v) : v, depth));
          return;
        }
        if (Array.isArray(v)) {
          if (writing) put('[');
          stack.push({ value: v, keys: null, i: 0, depth });
          return;
        }
        const names = [];
        for (const key in v) if (hasOwn.call(v, key) && v[key] !== undefined) names.push(key);
        if (writing) put('{');
        stack.push({ value: v, keys: names, i: 0, depth });
      };

      if (isContainer(data)) open(data, 0);
      else put(scalar(data));
      while (stack.length > 0) {
        const frame = stack[stack.length - 1];
        const n = frame.keys === null ? frame.value.length : frame.keys.length;
        if (frame.i >= n) {
          stack.pop();
          if (writing) {
            put(padOf(frame.depth));
            put(frame.keys === null ? ']' : '}');
          }
          continue;
        }
        if (++steps >= STEP) {
          steps = 0;
          yield;
        }
        if (frame.keys === null && writing) {
          // A run of elements that are written in one piece: one JSON.stringify call for
          // the run, its brackets cut off.
          const batch = [];
          let members = 0;
          const start = frame.i;
          while (frame.i < n && members < NATIVE_MEMBERS) {
            const v = frame.value[frame.i];
            if (!isContainer(v)) batch.push(v);
            else {
              const kind = classify(v);
              if (kind === WALK) break;
              count += ownMasked;
              members += seen;
              batch.push(kind === OWN ? shallowMasked(v) : v);
            }
            frame.i++;
            members++;
          }
          if (batch.length > 0) {
            const text = native(batch, frame.depth);
            if (start > 0) put(',');
            put(text.slice(1, text.length - 1 - padOf(frame.depth).length));
            continue;
          }
        }
        const i = frame.i++;
        const inner = frame.depth + 1;
        if (writing) {
          if (i > 0) put(',');
          put(padOf(inner));
        }
        let v;
        if (frame.keys === null) {
          v = frame.value[i];
        } else {
          const key = frame.keys[i];
          if (writing) {
            put(JSON.stringify(key));
            put(colon);
          }
          if (masked.has(key)) {
            count++;
            if (writing) put(replacementText);
            continue;
          }
          v = frame.value[key];
        }
        if (isContainer(v)) open(v, inner);
        else if (writing) put(scalar(v));
      }
      chunks.push(parts.join(''));
      return { text: chunks.join(''), count, truncated };
    };
  }

  // { text, count }: the whole masked document.
  function serializeMasked(data, keys, replacement = MASK_DEFAULT, indent = 2) {
    const { text, count } = SliceScheduler.runSync(maskJob(data, keys, { replacement, indent }));
    return { text, count };
  }

  // The preview: the first 16,000 characters, whether there is more, and the count of the
  // whole document.
  function maskedPreview(data, keys, replacement = MASK_DEFAULT, indent = 2) {
    return SliceScheduler.runSync(maskJob(data, keys, { replacement, indent, limit: PREVIEW_CHARS }));
  }

  return Object.freeze({
    PROFILE_LIMITS: LIMITS, PREVIEW_CHARS, MASK_DEFAULT, CANCELLED_MESSAGE: CANCELLED,
    NO_MASK_NAMES_MESSAGE: NO_MASK_NAMES,
    profileJob, profileData, profileDataSync, profileReport, profileJson, profileCsv, profileStatus,
    recordKey, isTooWide, profileFileName, maskedFileName, compareNumbers,
    fieldNamesJob, fieldNames, maskJob, serializeMasked, maskedPreview,
  });
})();

export default WorkspaceProfile;
