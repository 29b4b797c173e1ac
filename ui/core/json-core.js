// JsonCore — paths, number-checked parsing, JSON Lines, the member test and set, the
// sorted-key cache, and the classification of values. Pure: no DOM, no document state,
// inputs never changed.
// An ES module: the page and node import the same table. A refusal meant for the user keeps
// its German form as its message and carries both forms (TextPair) as `text`.
import { pairError } from './text-pair.js';

const JsonCore = (function () {

  const MAX_INDEX = 9007199254740991; // largest integer a path index may name (2^53 - 1)
  const SORT_CACHE_MIN = 1001; // sorted lists are stored from this length on; shorter ones re-sort cheaply
  const SAMPLE_LENGTH = 32768; // indent and line-end detection look at this much text only
  const TOKEN_SHOWN = 80; // characters of a refused number token quoted in the message

  const hasOwn = Object.prototype.hasOwnProperty;

  // ---------------------------------------------------------------------------------------
  // Kinds of values
  //
  // A number token that a double does not reproduce (an 18-digit id, -0, 1e400, a long
  // decimal) is kept as its exact text in a raw JSON value (JSON.rawJSON): a frozen object
  // without prototype that JSON.stringify writes verbatim. To `typeof` it is an object, so
  // every module classifies values here and never by `typeof` alone.

  const rawJSON = typeof JSON.rawJSON === 'function' ? JSON.rawJSON : null;
  const isRawJSON = typeof JSON.isRawJSON === 'function' ? JSON.isRawJSON : () => false;

  // Keeping exact text needs raw values and a reviver that sees the token (both arrived
  // together; Node has them behind --harmony-json-parse-with-source). Without them such
  // a number is refused, never rounded.
  const KEEPS_EXACT = rawJSON !== null && (() => {
    let seen = false;
    JSON.parse('[1]', (key, value, context) => {
      if (context !== undefined && context.source === '1') seen = true;
      return value;
    });
    return seen;
  })();

  function isExactNumber(value) {
    return value !== null && typeof value === 'object' && isRawJSON(value);
  }

  // An object or an array: a value with members.
  function isContainer(value) {
    return value !== null && typeof value === 'object' && !isRawJSON(value);
  }

  // 'object', 'array', 'string', 'number' (exact ones included), 'boolean' or 'null'.
  function kindOf(value) {
    if (value === null) return 'null';
    const type = typeof value;
    if (type !== 'object') return type;
    if (Array.isArray(value)) return 'array';
    return isRawJSON(value) ? 'number' : 'object';
  }

  // The JSON text of a number: an exact number's token as it stood, else the shortest
  // round-trip form.
  function numberText(value) {
    return isExactNumber(value) ? value.rawJSON : formatNumber(value);
  }

  // ---------------------------------------------------------------------------------------
  // Character classes

  // Broad white space: the JSON four plus the Unicode spaces a text editor may leave at the
  // ends of a file ("broad white space").
  function isBroadSpace(c) {
    if (c <= 0x20) return c === 0x20 || (c >= 0x09 && c <= 0x0d);
    if (c < 0xa0) return false;
    return c === 0xa0 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) || c === 0x2028 ||
      c === 0x2029 || c === 0x202f || c === 0x205f || c === 0x3000 || c === 0xfeff;
  }

  function isJsonSpace(c) {
    return c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09;
  }

  function isIdentifier(key) {
    const n = key.length;
    if (n === 0) return false;
    for (let i = 0; i < n; i++) {
      const c = key.charCodeAt(i);
      const letter = (c >= 0x61 && c <= 0x7a) || (c >= 0x41 && c <= 0x5a) || c === 0x5f || c === 0x24;
      if (!letter && !(i > 0 && c >= 0x30 && c <= 0x39)) return false;
    }
    return true;
  }

  // A canonical array index in text form: decimal, no leading zeros, at most 2^32 - 2.
  function isIndexText(key) {
    const n = key.length;
    if (n === 0 || n > 10) return false;
    if (n > 1 && key.charCodeAt(0) === 0x30) return false;
    for (let i = 0; i < n; i++) {
      const c = key.charCodeAt(i);
      if (c < 0x30 || c > 0x39) return false;
    }
    return Number(key) <= 4294967294;
  }

  // ---------------------------------------------------------------------------------------
  // Paths

  function appendPath(path, key) {
    if (typeof key === 'number') return path + '[' + key + ']';
    if (isIdentifier(key)) return path + '.' + key;
    // Well-formed JSON.stringify (ES2019) writes exactly the path literal: \" \\ \b \t \n
    // \f \r, other controls and lone surrogates as lowercase \uXXXX, all else unchanged.
    return path + '[' + JSON.stringify(key) + ']';
  }

  function pathFromParts(parts) {
    let path = 'root';
    for (let i = 0; i < parts.length; i++) path = appendPath(path, parts[i]);
    return path;
  }

  function parsePath(path) {
    if (typeof path !== 'string' || !path.startsWith('root')) throw new Error('Ungültiger Pfad');
    const parts = [];
    const n = path.length;
    let i = 4;
    while (i < n) {
      const c = path.charCodeAt(i);
      if (c === 0x2e) { // "."
        let end = i + 1;
        while (end < n) {
          const d = path.charCodeAt(end);
          if (d === 0x2e || d === 0x5b) break;
          end++;
        }
        if (end === i + 1) throw new Error('Leeres Pfadsegment');
        parts.push(path.slice(i + 1, end));
        i = end;
      } else if (c === 0x5b) { // "["
        if (path.charCodeAt(i + 1) === 0x22) {
          const close = stringSkipper(path)(i + 1) - 1;
          if (close < 0) {
            // Unterminated: the reader reports it in its own words.
            JSON.parse(path.slice(i + 1));
            throw new Error('Ungültiger Pfadabschluss');
          }
          parts.push(JSON.parse(path.slice(i + 1, close + 1)));
          i = close + 1;
        } else {
          let end = i + 1;
          while (end < n) {
            const d = path.charCodeAt(end);
            if (d < 0x30 || d > 0x39) break;
            end++;
          }
          if (end === i + 1) throw new Error('Ungültiger Arrayindex');
          const index = Number(path.slice(i + 1, end));
          if (index > MAX_INDEX) throw new Error('Ungültiger Arrayindex');
          parts.push(index);
          i = end;
        }
        if (path.charCodeAt(i) !== 0x5d) throw new Error('Ungültiger Pfadabschluss');
        i++;
      } else {
        throw new Error('Ungültiger Pfad');
      }
    }
    return parts;
  }

  function parentPath(path) {
    const parts = parsePath(path);
    parts.pop();
    return pathFromParts(parts);
  }

  function getAtPath(data, path) {
    const parts = parsePath(path);
    let value = data;
    for (let i = 0; i < parts.length; i++) {
      if (!own(value, parts[i])) return undefined;
      value = value[parts[i]];
    }
    return value;
  }

  // ---------------------------------------------------------------------------------------
  // Members

  function own(value, key) {
    if (!isContainer(value)) return false;
    if (Array.isArray(value)) {
      // Only elements count: "length" and other array properties are no members.
      const index = typeof key === 'number' ? key : typeof key === 'string' && isIndexText(key) ? Number(key) : -1;
      return Number.isInteger(index) && index >= 0 && index < value.length;
    }
    return hasOwn.call(value, typeof key === 'number' ? String(key) : key);
  }

  function define(container, key, value) {
    // defineProperty, not assignment: "__proto__" must become an ordinary member, and an
    // existing member keeps its place in the enumeration order.
    Object.defineProperty(container, typeof key === 'number' ? String(key) : key, {
      value, enumerable: true, writable: true, configurable: true,
    });
  }

  // ---------------------------------------------------------------------------------------
  // Sorted key lists. Each document keeps its own cache (createKeyCache; its session holds
  // it), so a change in one document drops that document's lists only. Without a cache a list
  // is sorted and not kept. The cache holds no object alive.
  //
  // A list is kept on its object, in a member that no enumeration, copy or serialisation sees
  // (a non-enumerable symbol), so seeding the millions of records of a flatten costs one store
  // each: a WeakMap of that size rehashed its whole table now and then (tens of milliseconds
  // at once) and gave the collector work in its pauses. The stored entry names the cache
  // generation that made it, so an invalidated cache or another document's does not see it.
  // An object that cannot take the member (frozen) or holds the current entry of another
  // cache is kept in the cache's WeakMap instead. Entries for the same list share one record.

  const KEY_LIST = Symbol('keyList');
  const keySlot = { value: undefined, writable: true, configurable: true, enumerable: false };

  function createKeyCache() {
    const cache = { generation: null, lists: new WeakMap(), last: null };
    cache.generation = { cache };
    return cache;
  }

  function cachedKeys(object, cache) {
    const entry = object[KEY_LIST];
    if (entry !== undefined && entry.generation === cache.generation) return entry.keys;
    return cache.lists.get(object);
  }

  function storeKeys(object, keys, cache) {
    let entry = cache.last;
    if (entry === null || entry.keys !== keys) {
      entry = Object.freeze({ generation: cache.generation, keys });
      cache.last = entry;
    }
    const held = object[KEY_LIST];
    let stored = false;
    if (held === undefined) {
      keySlot.value = entry;
      stored = Reflect.defineProperty(object, KEY_LIST, keySlot);
      keySlot.value = undefined;
    } else {
      const owner = held.generation.cache;
      // Another cache's current entry stays; a stale one (any cache's) is replaced.
      if (owner === cache || owner.generation !== held.generation) stored = Reflect.set(object, KEY_LIST, entry);
    }
    if (!stored) cache.lists.set(object, keys);
  }

  function sortedKeys(object, cache) {
    const cached = cache === undefined ? undefined : cachedKeys(object, cache);
    if (cached !== undefined) return cached;
    // The default sort compares UTF-16 code units, which is the key order of the tree.
    const keys = Object.keys(object).sort();
    if (cache !== undefined && keys.length >= SORT_CACHE_MIN) storeKeys(object, keys, cache);
    return keys;
  }

  function seedKeys(object, keys, cache) {
    storeKeys(object, keys, cache);
  }

  function invalidateKeys(cache) {
    cache.generation = { cache };
    cache.lists = new WeakMap();
    cache.last = null;
  }

  // ---------------------------------------------------------------------------------------
  // Numbers

  function formatNumber(value) {
    // ECMAScript Number::toString is the shortest round-trip digit string (ties to the one
    // nearest the exact value) in exactly the layout numbers are written in.
    return String(value);
  }

  function lossy(token) {
    const shown = token.slice(0, TOKEN_SHOWN);
    return pairError(`Zahl kann nicht verlustfrei gespeichert werden: ${shown}`, `Number cannot be stored without loss: ${shown}`);
  }

  // Canonical decimal of a number text: significant digits + "e" + power, sign ignored.
  function canonicalDecimal(text) {
    let e = text.indexOf('e');
    if (e < 0) e = text.indexOf('E');
    let mantissa = e < 0 ? text : text.slice(0, e);
    let exponent = e < 0 ? 0 : Number(text.slice(e + 1));
    if (mantissa.charCodeAt(0) === 0x2d) mantissa = mantissa.slice(1);
    const dot = mantissa.indexOf('.');
    const fraction = dot < 0 ? '' : mantissa.slice(dot + 1);
    let digits = (dot < 0 ? mantissa : mantissa.slice(0, dot)) + fraction;
    let start = 0;
    while (start < digits.length && digits.charCodeAt(start) === 0x30) start++;
    if (start === digits.length) return '0';
    let end = digits.length;
    while (digits.charCodeAt(end - 1) === 0x30) end--;
    exponent = exponent - fraction.length + (digits.length - end);
    return digits.slice(start, end) + 'e' + exponent;
  }

  // The full check of one token, as the rule states it: convert, then compare the
  // canonical decimals. The fast paths below only ever accept; whatever they cannot prove
  // comes here, so a token is only ever called inexact by this function's verdict.
  function convertsExactly(token) {
    const value = Number(token);
    if (!Number.isFinite(value) || (value === 0 && 1 / value < 0)) return false;
    return canonicalDecimal(token) === canonicalDecimal(String(value));
  }

  // Exact powers of ten as doubles (10^22 is the last one) and their Dekker halves.
  const POW10 = [];
  const POW10_HI = [];
  const POW10_LO = [];
  for (let k = 0, x = 1; k <= 22; k++, x *= 10) {
    POW10.push(x);
    const c = 134217729 * x; // 2^27 + 1
    POW10_HI.push(c - (c - x));
    POW10_LO.push(x - POW10_HI[k]);
  }
  const TWO53 = 9007199254740992;
  // Residual bound in units of the last digit: just under one half, the margin absorbing
  // the rounding of the residual's few small terms (about 1e-15).
  const HALF_UNIT = 0.4999999;

  // m x 10^q rounded once (Clinger's fast path): exact when m < 2^53 and |q| <= 22, because
  // both operands are then exact doubles and IEEE multiplication and division round once.
  function scaled(m, q) {
    return q >= 0 ? m * POW10[q] : m / POW10[-q];
  }

  // Decides a token of 16 significant digits m < 2^53 - 1 (token = m x 10^p) without
  // converting text. True means it is certainly the shortest round-trip form of its
  // double; false means "not proven" and leaves the verdict to checkConverted.
  function shortest16(m, p) {
    if (p < -22 || p > 21) return false;
    const v = scaled(m, p);
    const lower = Math.floor(m / 10);
    // A shorter decimal that reads back to v would make one of the two 15-digit
    // neighbours around the token read back to v too (the rounding interval is one
    // interval).
    if (scaled(lower, p + 1) === v || scaled(lower + 1, p + 1) === v) return false;
    // When neither 16-digit neighbour reads back to v either, the token is the only
    // 16-digit candidate; otherwise it must be the one closest to v.
    if (scaled(m - 1, p) !== v && scaled(m + 1, p) !== v) return true;
    return p <= 0 && Math.abs(residual(v, -p, m, 0, 0)) < HALF_UNIT;
  }

  // The same decision for the larger tokens of 16 and 17 digits, m = 10 head + tail with
  // m >= 2^53 - 2: here half a double step, even the narrow lower half at a power of two,
  // is at least m x 2^-54 > HALF_UNIT units of the last digit, so a token within
  // HALF_UNIT of the double v reads back to v and is its closest form of its length. v is
  // guessed by one division, corrected once, and confirmed by the exact residual
  // m - v x 10^s (Dekker's product, s = -p); then neither neighbour one digit shorter
  // may read back to v.
  function shortestByResidual(head, tail, p) {
    if (head >= TWO53 - 1 || p < -22 || p > 0) return false;
    const s = -p;
    const th = head * 10;
    const tl = head * 2 - (th - head * 8); // 10 head = th + tl exactly (Fast2Sum)
    let v = (th + (tl + tail)) / POW10[s];
    let r = residual(v, s, th, tl, tail);
    if (!(Math.abs(r) < HALF_UNIT)) {
      v += r / POW10[s];
      r = residual(v, s, th, tl, tail);
      if (!(Math.abs(r) < HALF_UNIT)) return false;
    }
    return scaled(head, p + 1) !== v && scaled(head + 1, p + 1) !== v;
  }

  // (th + tl + tail) - v x 10^s, exact but for the rounding of a few small terms.
  function residual(v, s, th, tl, tail) {
    const c = 134217729 * v; // Veltkamp split into 26-bit halves
    const vHi = c - (c - v);
    const vLo = v - vHi;
    const prod = v * POW10[s];
    const err = ((vHi * POW10_HI[s] - prod) + vHi * POW10_LO[s] + vLo * POW10_HI[s]) + vLo * POW10_LO[s];
    // th and prod agree to a few units, so th - prod is exact (Sterbenz).
    return (th - prod) + (tl - err) + tail;
  }

  // The integer of the 15 or 16 digits from `from` to `to` (exclusive), skipping the
  // decimal point at `dot`. Two int32 halves keep the multiply-add chains short; their
  // combination is exact below 2^53.
  function digitValue(text, from, to, dot) {
    let hi = 0;
    let lo = 0;
    let loDigits = 0;
    let j = from;
    for (let taken = 0; taken < 8; j++) {
      if (j === dot) continue;
      hi = (hi * 10 + text.charCodeAt(j) - 0x30) | 0;
      taken++;
    }
    for (; j < to; j++) {
      if (j === dot) continue;
      lo = (lo * 10 + text.charCodeAt(j) - 0x30) | 0;
      loDigits++;
    }
    return hi * POW10[loDigits] + lo;
  }

  // Finishes a token that the scanner could not settle by its length alone. The scanner
  // has read the digits: the token starts at `start` ("-" or a digit), its integer digits
  // run from intStart to intEnd, its fraction (if any) ends at fracEnd. Returns the
  // position behind the token, or -1 - that position when a double does not reproduce
  // the token. Most tokens are still settled by counting: a decimal with
  // at most 15 significant digits well inside the normal range is always the shortest
  // form of the double nearest to it (15 is DBL_DIG); 16 and 17 digits are decided by
  // exact arithmetic; only the rest pay for a conversion.
  function checkLong(text, start, intStart, intEnd, fracEnd, prev) {
    let end = fracEnd;
    let exponent = 0;
    let extreme = false;
    const e = text.charCodeAt(fracEnd);
    if (e === 0x65 || e === 0x45) {
      let j = fracEnd + 1;
      const sign = text.charCodeAt(j);
      if (sign === 0x2b || sign === 0x2d) j++;
      let d = text.charCodeAt(j);
      if (d >= 0x30 && d <= 0x39) {
        do {
          exponent = exponent * 10 + (d - 0x30);
          if (exponent > 1e7) extreme = true; // out of range anyway: left to conversion
          d = text.charCodeAt(++j);
        } while (d >= 0x30 && d <= 0x39 && !extreme);
        while (d >= 0x30 && d <= 0x39) d = text.charCodeAt(++j);
        if (sign === 0x2d) exponent = -exponent;
        end = j;
      }
    }
    // Held exactly by a double without a look: "0", or an optional "-", a digit 1-9 and at most
    // 14 further digits.
    const intLen = intEnd - intStart;
    if (end === intEnd && intLen <= 15 &&
      (text.charCodeAt(intStart) !== 0x30 || (intLen === 1 && start === intStart))) return end;
    // Significant digits: first and last non-zero digit over integer and fraction parts.
    let first = intStart;
    while (first < fracEnd && (first === intEnd || text.charCodeAt(first) === 0x30)) first++;
    if (first === fracEnd) {
      // All digits zero: zero is exact, negative zero is not.
      return start !== intStart ? -1 - end : end;
    }
    let last = fracEnd - 1;
    while (last === intEnd || text.charCodeAt(last) === 0x30) last--;
    let count = last - first + 1;
    if (first < intEnd && last > intEnd) count--; // the decimal point is no digit
    // The shortest form of a double has at most 17 significant digits, so a token with more
    // differs from it in its canonical decimal whatever its value: an 18-digit id costs no
    // conversion.
    if (count > 17) return -1 - end;
    // Decimal exponent of the leading digit: value = 0.d1d2... x 10^point.
    const point = (first < intEnd ? intEnd - first : intEnd + 1 - first) + exponent;
    if (!extreme && point > -300 && point < 300) {
      if (count <= 15) return end;
      if (count <= 17) {
        // The significant digits but the last as an exact integer, and the last apart.
        // The scanner's value of all digits but the last is that integer when the token
        // has neither leading nor trailing zeros (the usual case).
        const head = first === intStart && last === fracEnd - 1 ? prev : digitValue(text, first, last, intEnd);
        const tail = text.charCodeAt(last) - 0x30;
        const p = point - count;
        if (count === 16 && head < 900719925474099) { // m = 10 head + tail < 2^53 - 2
          if (shortest16(head * 10 + tail, p)) return end;
        } else if (shortestByResidual(head, tail, p)) {
          return end;
        }
      }
    }
    return convertsExactly(text.slice(start, end)) ? end : -1 - end;
  }

  // One linear pass over the text: strings are skipped by searching for the next quotation
  // mark or reverse solidus, number tokens outside strings are checked.
  // Tokens: an optional "-", digits, optionally "." and digits, optionally
  // "e" or "E", an optional sign and digits.
  // Answers where the tokens are that a double does not reproduce: start and end offsets
  // in pairs, empty when every number is exact as a double. With `firstOnly` the pass ends
  // at the first one.
  function inexactNumbers(text, firstOnly) {
    const found = [];
    const n = text.length;
    let backslash = -1; // next reverse solidus at or after the current string start, or n
    let i = 0;
    while (i < n) {
      let c = text.charCodeAt(i);
      if (c === 0x22) {
        let q = text.indexOf('"', i + 1);
        if (q < 0) return found; // unterminated: the parser reports it
        if (backslash <= i) {
          backslash = text.indexOf('\\', i + 1);
          if (backslash < 0) backslash = n;
        }
        while (backslash < q) {
          const next = backslash + 2; // skip the escaped character
          q = text.indexOf('"', next);
          if (q < 0) return found;
          backslash = text.indexOf('\\', next);
          if (backslash < 0) backslash = n;
        }
        i = q + 1;
        continue;
      }
      if (c > 0x39 || (c < 0x30 && c !== 0x2d)) {
        if (c === 0x20) {
          // Runs of indentation: a tight loop costs fewer branches than the main one.
          do c = text.charCodeAt(++i); while (c === 0x20);
          continue;
        }
        i++;
        continue;
      }
      // A token. The common ones are settled here by their length, without a call: an
      // integer of up to 15 digits, a plain decimal of up to 15 digits.
      const start = i;
      let lead = c;
      if (c === 0x2d) {
        lead = text.charCodeAt(++i);
        if (!(lead >= 0x30 && lead <= 0x39)) continue; // a lone "-" is no token
      }
      const intStart = i;
      // acc gathers the digits (exact up to 2^53), prev the value before the last one.
      let acc = lead - 0x30;
      let prev = 0;
      for (c = text.charCodeAt(++i); c >= 0x30 && c <= 0x39; c = text.charCodeAt(++i)) {
        prev = acc;
        acc = acc * 10 + (c - 0x30);
      }
      const intEnd = i;
      if (c === 0x2e) {
        c = text.charCodeAt(i + 1);
        if (c >= 0x30 && c <= 0x39) {
          i++;
          do {
            prev = acc;
            acc = acc * 10 + (c - 0x30);
            c = text.charCodeAt(++i);
          } while (c >= 0x30 && c <= 0x39);
          if (c !== 0x65 && c !== 0x45 && (lead !== 0x30
            ? i - intStart <= 16 // at most 15 digits in all
            : intEnd === intStart + 1 && start === intStart && i - intStart <= 17)) { // 0.f, f <= 15
            // The character behind the token opens neither a string nor a token unless
            // it is a quotation mark or "-"; skip it at once.
            if (c !== 0x22 && c !== 0x2d) i++;
            continue;
          }
        }
      } else if (c !== 0x65 && c !== 0x45 && i - intStart <= 15 &&
        (lead !== 0x30 || (i === intStart + 1 && start === intStart))) {
        if (c !== 0x22 && c !== 0x2d) i++;
        continue;
      }
      const after = checkLong(text, start, intStart, intEnd, i, prev);
      if (after >= 0) {
        i = after;
        continue;
      }
      i = -1 - after;
      found.push(start, i);
      if (firstOnly) return found;
    }
    return found;
  }

  // ---------------------------------------------------------------------------------------
  // Parsing
  //
  // Text whose numbers are all exact as doubles takes the native parser alone. Text with
  // tokens a double does not reproduce (`found`, from inexactNumbers) keeps them exact.
  // A reviver with the token's source does that, but visits and redefines every member and
  // costs several native parses; so the native parser runs instead on a copy in which each
  // such token is written as a marked string, and one walk swaps the marks for raw values.
  // The mark is U+0000 at the start of the string: no string of a text without the escape
  // \u0000 can hold it (a raw control character is no JSON). Where a mark could be
  // mistaken or could change what the text means, the reviver runs on the text itself.

  const MARK = '\\u0000'; // the escape, as text
  const NONE = Object.freeze([]); // no inexact tokens

  function parseScanned(text, found) {
    if (found.length === 0) return JSON.parse(text);
    if (!KEEPS_EXACT) throw lossy(text.slice(found[0], found[1]));
    const marked = markTokens(text, found);
    if (marked !== null) {
      let data;
      try {
        data = JSON.parse(marked);
      } catch {
        data = undefined; // the reviver below reports the text's own error
      }
      if (data !== undefined) {
        if (typeof data === 'string') return data.charCodeAt(0) === 0 ? rawJSON(data.slice(1)) : data;
        if (unmark(data) === found.length / 2) return data;
      }
    }
    return JSON.parse(text, keepExact);
  }

  function keepExact(key, value, context) {
    if (typeof value !== 'number') return value;
    const source = context.source;
    return inexactNumbers(source, true).length === 0 ? value : rawJSON(source);
  }

  // The text with every token of `found` written as "\u0000token", or null when one does
  // not stand where a string means the same as a number: after "[", "," or ":" (or at the
  // start) and before ",", "]" or "}" (or at the end), in the number grammar. Elsewhere
  // (a key, a leading zero, a token run into other characters) the text may be malformed,
  // and only its own parse may say how.
  function markTokens(text, found) {
    if (text.indexOf(MARK) >= 0) return null;
    const n = text.length;
    let marked = ''; // concatenation builds a rope, flattened once by the parser: far cheaper than a join
    let from = 0;
    for (let k = 0; k < found.length; k += 2) {
      const start = found[k];
      const end = found[k + 1];
      let before = start - 1;
      while (before >= 0 && isJsonSpace(text.charCodeAt(before))) before--;
      const b = before < 0 ? 0x5b : text.charCodeAt(before);
      if (b !== 0x5b && b !== 0x2c && b !== 0x3a) return null;
      let after = end;
      while (after < n && isJsonSpace(text.charCodeAt(after))) after++;
      const a = after >= n ? 0x5d : text.charCodeAt(after);
      if (a !== 0x2c && a !== 0x5d && a !== 0x7d) return null;
      const lead = text.charCodeAt(start) === 0x2d ? start + 1 : start;
      const second = text.charCodeAt(lead + 1);
      if (text.charCodeAt(lead) === 0x30 && second >= 0x30 && second <= 0x39) return null;
      marked += text.slice(from, start) + '"' + MARK + text.slice(start, end) + '"';
      from = end;
    }
    return marked + text.slice(from);
  }

  // Replaces every marked string below `root` by the raw value of its token; answers how
  // many it replaced. An explicit stack, so depth is no limit.
  function unmark(root) {
    let count = 0;
    const stack = [root];
    while (stack.length > 0) {
      const node = stack.pop();
      if (Array.isArray(node)) {
        for (let i = 0; i < node.length; i++) {
          const v = node[i];
          if (typeof v === 'string') {
            if (v.charCodeAt(0) === 0) {
              node[i] = rawJSON(v.slice(1));
              count++;
            }
          } else if (v !== null && typeof v === 'object') {
            stack.push(v);
          }
        }
      } else {
        for (const key in node) {
          if (!hasOwn.call(node, key)) continue;
          const v = node[key];
          if (typeof v === 'string') {
            if (v.charCodeAt(0) === 0) {
              // An own data member: assignment keeps its place (also for "__proto__").
              node[key] = rawJSON(v.slice(1));
              count++;
            }
          } else if (v !== null && typeof v === 'object') {
            stack.push(v);
          }
        }
      }
    }
    return count;
  }

  function parseValue(input) {
    const text = typeof input === 'string' ? input : String(input);
    return parseScanned(text, inexactNumbers(text, false));
  }

  function parseDocument(source) {
    const input = typeof source === 'string' ? source : String(source);
    let start = 0;
    let end = input.length;
    if (input.charCodeAt(0) === 0xfeff) start = 1;
    while (start < end && isBroadSpace(input.charCodeAt(start))) start++;
    while (end > start && isBroadSpace(input.charCodeAt(end - 1))) end--;
    if (start === end) throw pairError('Die JSON-Datei ist leer', 'The JSON file is empty');
    // JSON.parse skips JSON white space itself; copy only when other characters were trimmed.
    let plainEnds = true;
    for (let i = 0; i < start && plainEnds; i++) plainEnds = isJsonSpace(input.charCodeAt(i));
    for (let i = end; i < input.length && plainEnds; i++) plainEnds = isJsonSpace(input.charCodeAt(i));
    const text = plainEnds ? input : input.slice(start, end);
    const found = inexactNumbers(text, false);
    const exactNumbers = found.length > 0;
    if (exactNumbers && !KEEPS_EXACT) throw lossy(text.slice(found[0], found[1]));
    let data;
    let wasConcatenated = false;
    try {
      data = parseScanned(text, found);
    } catch (error) {
      data = parseConcatenated(plainEnds ? input.slice(start, end) : text, error, exactNumbers);
      wasConcatenated = true;
    }
    return { data, wasConcatenated, ...textFacts(input), exactNumbers };
  }

  // Indent unit and line-end style of a document's text, from its sample: the first
  // SAMPLE_LENGTH code units behind a byte-order mark and broad white space. `input` may be
  // only the start of the text, when it holds more than the sample.
  function textFacts(input) {
    let start = input.charCodeAt(0) === 0xfeff ? 1 : 0;
    let end = input.length;
    while (start < end && isBroadSpace(input.charCodeAt(start))) start++;
    while (end > start && isBroadSpace(input.charCodeAt(end - 1))) end--;
    const sample = input.slice(start, Math.min(end, start + SAMPLE_LENGTH));
    return { indent: detectIndent(sample), crlf: sample.includes('\r\n') };
  }

  // The values of a text that holds one value or several one after another, by the rules of
  // parseDocument (a single value, else concatenated values); `found` as from inexactNumbers.
  function parseSequence(text, found) {
    try {
      return [parseScanned(text, found)];
    } catch (error) {
      return parseConcatenated(text, error, found.length > 0);
    }
  }

  // Several top-level values one after another (parseDocument, after the whole text failed). `text` is
  // trimmed; `keptError` is the whole-text parse error, thrown for any structural fault.
  // Each value is parsed as soon as its end is found, so an earlier malformed value
  // reports its own error before a later structural fault. `exact`: the text holds numbers
  // a double does not reproduce, so each piece is scanned for its own.
  function parseConcatenated(text, keptError, exact) {
    const values = [];
    const n = text.length;
    const skip = stringSkipper(text);
    let i = 0;
    for (;;) {
      while (i < n && isBroadSpace(text.charCodeAt(i))) i++;
      if (i >= n) break;
      const c = text.charCodeAt(i);
      const end = c === 0x7b || c === 0x5b ? containerEnd(text, i, skip) : scalarEnd(text, i, skip);
      if (end < 0) throw keptError;
      // A piece that is the whole text already failed with the kept error: no second try.
      if (i === 0 && end === n) throw keptError;
      const piece = text.slice(i, end);
      values.push(exact ? parseValue(piece) : JSON.parse(piece));
      i = end;
    }
    if (values.length < 2) throw keptError;
    return values;
  }

  // Returns skip(open): the position behind the string whose quotation mark is at `open`,
  // or -1 when it is unterminated. The next reverse solidus is cached across calls, so a
  // walk over the whole text searches each stretch once.
  function stringSkipper(text) {
    const n = text.length;
    let backslash = -1;
    return function skip(open) {
      let q = text.indexOf('"', open + 1);
      if (q < 0) return -1;
      if (backslash <= open) {
        backslash = text.indexOf('\\', open + 1);
        if (backslash < 0) backslash = n;
      }
      while (backslash < q) {
        const next = backslash + 2; // the escaped character is skipped
        q = text.indexOf('"', next);
        if (q < 0) return -1;
        backslash = text.indexOf('\\', next);
        if (backslash < 0) backslash = n;
      }
      return q + 1;
    };
  }

  // End (exclusive) of the bracketed value opening at `start`, or -1.
  function containerEnd(text, start, skip) {
    const n = text.length;
    const stack = [];
    let i = start;
    while (i < n) {
      const c = text.charCodeAt(i);
      if (c === 0x22) {
        i = skip(i);
        if (i < 0) return -1;
        continue;
      }
      if (c === 0x7b || c === 0x5b) {
        stack.push(c);
      } else if (c === 0x7d || c === 0x5d) {
        if (stack.pop() !== (c === 0x7d ? 0x7b : 0x5b)) return -1;
        if (stack.length === 0) return i + 1;
      }
      i++;
    }
    return -1;
  }

  const NUMBER_AT = /-?(?:0|[1-9][0-9]*)(?:\.[0-9]+)?(?:[eE][+-]?[0-9]+)?/y;

  // End (exclusive) of the scalar at `start` when broad white space or the end follows it.
  function scalarEnd(text, start, skip) {
    let end = -1;
    if (text.charCodeAt(start) === 0x22) {
      end = skip(start);
    } else if (text.startsWith('true', start) || text.startsWith('null', start)) {
      end = start + 4;
    } else if (text.startsWith('false', start)) {
      end = start + 5;
    } else {
      NUMBER_AT.lastIndex = start;
      if (NUMBER_AT.test(text)) end = NUMBER_AT.lastIndex;
    }
    if (end < 0 || (end < text.length && !isBroadSpace(text.charCodeAt(end)))) return -1;
    return end;
  }

  // Indent unit of the sample: a tab if any indentation run holds one, else the greatest
  // common divisor of the space runs (capped at 10), else empty.
  function detectIndent(sample) {
    let unit = 0;
    let line = sample.indexOf('\n');
    while (line >= 0) {
      let i = line + 1;
      let tab = false;
      for (;;) {
        const c = sample.charCodeAt(i);
        if (c === 0x20) i++;
        else if (c === 0x09) { tab = true; i++; }
        else break;
      }
      const run = i - line - 1;
      if (run > 0 && i < sample.length && !isBroadSpace(sample.charCodeAt(i))) {
        if (tab) return '\t';
        unit = gcd(unit, run);
      }
      line = sample.indexOf('\n', i);
    }
    return ' '.repeat(Math.min(unit, 10));
  }

  function gcd(a, b) {
    while (b !== 0) { const t = a % b; a = b; b = t; }
    return a;
  }

  function trimBroad(text) {
    let start = 0;
    let end = text.length;
    while (start < end && isBroadSpace(text.charCodeAt(start))) start++;
    while (end > start && isBroadSpace(text.charCodeAt(end - 1))) end--;
    return start === 0 && end === text.length ? text : text.slice(start, end);
  }

  // ---------------------------------------------------------------------------------------
  // Fault position. The engine's parse errors name no place; after one, this scanner finds
  // where the text stops being a sequence of JSON values and the error is given its line
  // and column. It runs only on refused texts, so it is written for clarity over speed.

  // Offset of the first character at which `text` stops being a sequence of JSON values
  // (broad white space between them, as parseDocument accepts), or -1.
  function syntaxFaultOffset(text) {
    const n = text.length;
    let i = text.charCodeAt(0) === 0xfeff ? 1 : 0;
    const skipJsonSpace = () => { while (i < n && isJsonSpace(text.charCodeAt(i))) i++; };
    // Position behind the string opening at i, or the fault's negative position minus one.
    const stringEnd = () => {
      for (let j = i + 1; j < n; j++) {
        const c = text.charCodeAt(j);
        if (c === 0x22) return j + 1;
        if (c < 0x20) return -j - 1;
        if (c === 0x5c) {
          const e = text.charCodeAt(j + 1);
          if (e === 0x75) {
            if (!/^[0-9a-fA-F]{4}$/.test(text.slice(j + 2, j + 6))) return -(j + 1) - 1;
            j += 5;
          } else if ('"\\/bfnrt'.indexOf(text[j + 1]) < 0 || j + 1 >= n) {
            return -(j + 1) - 1;
          } else {
            j++;
          }
        }
      }
      return -n - 1;
    };
    // A member's key and colon at i, with the white space after each: -1, or the fault's offset.
    const memberHead = () => {
      if (text.charCodeAt(i) !== 0x22) return i;
      const end = stringEnd();
      if (end < 0) return -end - 1;
      i = end;
      skipJsonSpace();
      if (text.charCodeAt(i) !== 0x3a) return i;
      i++;
      skipJsonSpace();
      return -1;
    };
    for (;;) {
      while (i < n && isBroadSpace(text.charCodeAt(i))) i++;
      if (i >= n) return -1;
      const stack = [];
      let scalar = false; // the top-level value was a scalar: space or the end must follow
      value: for (;;) {
        const c = text.charCodeAt(i);
        if (c === 0x7b || c === 0x5b) {
          i++;
          skipJsonSpace();
          const close = c === 0x7b ? 0x7d : 0x5d;
          if (text.charCodeAt(i) === close) {
            i++;
          } else {
            stack.push(c);
            if (c === 0x7b) {
              const fault = memberHead();
              if (fault >= 0) return fault;
            }
            continue value;
          }
        } else if (c === 0x22) {
          const end = stringEnd();
          if (end < 0) return -end - 1;
          i = end;
          scalar = stack.length === 0;
        } else {
          let word = '';
          if (c === 0x74) word = 'true';
          else if (c === 0x66) word = 'false';
          else if (c === 0x6e) word = 'null';
          if (word !== '') {
            for (let k = 0; k < word.length; k++) if (text.charCodeAt(i + k) !== word.charCodeAt(k)) return i + k;
            i += word.length;
          } else {
            NUMBER_AT.lastIndex = i;
            if (!NUMBER_AT.test(text)) return i;
            i = NUMBER_AT.lastIndex;
          }
          scalar = stack.length === 0;
        }
        // Behind a value: a separator, a closing bracket, or the end of the top-level value.
        for (;;) {
          if (stack.length === 0) break value;
          skipJsonSpace();
          const top = stack[stack.length - 1];
          const d = text.charCodeAt(i);
          if (d === (top === 0x7b ? 0x7d : 0x5d)) {
            stack.pop();
            i++;
            continue;
          }
          if (d !== 0x2c) return i;
          i++;
          skipJsonSpace();
          if (top === 0x7b) {
            const fault = memberHead();
            if (fault >= 0) return fault;
          }
          continue value;
        }
      }
      if (scalar && i < n && !isBroadSpace(text.charCodeAt(i))) return i;
    }
  }

  // An error's text in both forms: its own pair, else its message (the engine's parser
  // speaks one language only).
  function textOf(error) {
    return error.text && typeof error.text.de === 'string' ? error.text : { de: error.message, en: error.message };
  }

  // `error` from parsing `text`, its message extended by the line and column of the first
  // fault (both counted from 1; columns in code units). Other errors come back unchanged.
  function locateSyntaxError(text, error) {
    if (typeof text !== 'string' || !(error instanceof Error)) return error;
    const at = syntaxFaultOffset(text);
    if (at < 0) return error;
    let line = 1;
    let lineStart = 0;
    for (let j = text.indexOf('\n'); j >= 0 && j < at; j = text.indexOf('\n', j + 1)) {
      line++;
      lineStart = j + 1;
    }
    // A byte-order mark is no column an editor shows.
    const column = at - lineStart + (line === 1 && text.charCodeAt(0) === 0xfeff ? 0 : 1);
    const { de, en } = textOf(error);
    const located = pairError(`${de} (Zeile ${line}, Spalte ${column})`, `${en} (line ${line}, column ${column})`);
    located.line = line;
    located.column = column;
    return located;
  }

  // ---------------------------------------------------------------------------------------
  // JSON Lines

  // The values of a JSON Lines text, and whether any line holds exact numbers.
  function parseLines(source) {
    const lines = linesOf(typeof source === 'string' ? source : String(source), 1, true);
    if (lines.values.length === 0) throw pairError('Die JSONL-Datei enthält keine Datensätze', 'The JSONL file holds no records');
    return lines;
  }

  // The records of a stretch of a JSON Lines text whose first line is number `firstLine`
  // (none when all its lines are blank). `check` false: the stretch is known to hold no
  // number a double cannot hold, and the lines take the native parser alone.
  function linesOf(input, firstLine, check) {
    const values = [];
    let exactNumbers = false;
    const n = input.length;
    let start = input.charCodeAt(0) === 0xfeff ? 1 : 0;
    for (let number = firstLine; start <= n; number++) {
      let stop = input.indexOf('\n', start);
      if (stop < 0) stop = n;
      // A carriage return before the line feed is trimmed as white space with the line.
      const line = trimBroad(input.slice(start, stop));
      start = stop + 1;
      if (line.length === 0) continue;
      try {
        const found = check ? inexactNumbers(line, false) : NONE;
        if (found.length > 0) exactNumbers = true;
        values.push(parseScanned(line, found));
      } catch (error) {
        const { de, en } = textOf(error);
        throw pairError(`Ungültige JSON-Zeile ${number}: ${de}`, `Invalid JSON line ${number}: ${en}`);
      }
    }
    return { values, exactNumbers };
  }

  function parseNdjson(source) {
    return parseLines(source).values;
  }

  function jsonToJsonl(data) {
    if (data === undefined) throw new Error('Keine Daten zum Exportieren');
    const items = Array.isArray(data) ? data : [data];
    let out = '';
    for (let i = 0; i < items.length; i++) out += JSON.stringify(items[i]) + '\n';
    return items.length === 0 ? '\n' : out;
  }

  function jsonlToJson(input, indent) {
    return JSON.stringify(parseNdjson(input), null, indent === undefined ? '  ' : indent);
  }

  // ---------------------------------------------------------------------------------------

  const JsonCore = Object.freeze({
    appendPath, parsePath, pathFromParts, parentPath, getAtPath,
    parseValue, parseDocument, parseNdjson, parseLines, jsonToJsonl, jsonlToJson,
    parseScanned, parseSequence, linesOf, textFacts, trimBroad, stringSkipper,
    createKeyCache, sortedKeys, seedKeys, invalidateKeys, own, define,
    inexactNumbers, formatNumber, syntaxFaultOffset, locateSyntaxError,
    kindOf, isContainer, isExactNumber, numberText, KEEPS_EXACT,
  });

  return JsonCore;
})();

export default JsonCore;
