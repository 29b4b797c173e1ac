// Utf8Check — strict UTF-8 decoding of file bytes, whole or in consecutive chunks. Bytes that
// are not UTF-8 are refused, never replaced: a replaced byte would be written back as U+FFFD
// by the next save. The refusal names the byte offset in the file, in the host's words.
// Pure: no DOM. An ES module: the page and node import the same table.
const Utf8Check = (function () {

  const FAULT = 'invalid-utf8';

  function faultError(offset, cut) {
    const error = new Error(cut
      ? 'Ungültiges UTF-8: unvollständige Bytefolge am Ende, ab Byte-Offset ' + offset
      : 'Ungültiges UTF-8: ungültige Bytefolge ab Byte-Offset ' + offset);
    error.code = FAULT;
    error.offset = offset;
    return error;
  }

  function isFault(error) {
    return Boolean(error) && error.code === FAULT;
  }

  // Length of the sequence at i: 0 when it is invalid, -1 when it is valid so far but the
  // bytes end first.
  function sequenceAt(bytes, i) {
    const c = bytes[i];
    if (c < 0x80) return 1;
    let len;
    let lo = 0x80;
    let hi = 0xbf; // range of the second byte
    if (c >= 0xc2 && c <= 0xdf) len = 2;
    else if (c === 0xe0) { len = 3; lo = 0xa0; } // no overlong forms
    else if (c === 0xed) { len = 3; hi = 0x9f; } // no surrogates
    else if (c >= 0xe1 && c <= 0xef) len = 3;
    else if (c === 0xf0) { len = 4; lo = 0x90; }
    else if (c === 0xf4) { len = 4; hi = 0x8f; } // nothing above U+10FFFF
    else if (c >= 0xf1 && c <= 0xf3) len = 4;
    else return 0;
    for (let k = 1; k < len; k++) {
      if (i + k >= bytes.length) return -1;
      const b = bytes[i + k];
      if (k === 1 ? b < lo || b > hi : (b & 0xc0) !== 0x80) return 0;
    }
    return len;
  }

  // The first fault in `bytes`: { at, cut } (at: index of its first byte), or null.
  function findFault(bytes) {
    const n = bytes.length;
    let i = 0;
    while (i < n) {
      // ASCII runs are the bulk of JSON text.
      while (i < n && bytes[i] < 0x80) i++;
      if (i >= n) break;
      const len = sequenceAt(bytes, i);
      if (len > 0) i += len;
      else return { at: i, cut: len < 0 };
    }
    return null;
  }

  function asBytes(input) {
    return input instanceof Uint8Array ? input : new Uint8Array(input);
  }

  // The engine's decoder checks at full speed; only a refusal pays for finding the place.
  function decodeStrict(input) {
    const bytes = asBytes(input);
    try {
      return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    } catch {
      const fault = findFault(bytes) || { at: bytes.length, cut: true };
      throw faultError(fault.at, fault.cut);
    }
  }

  // The bytes at the end of `bytes` that begin a sequence not yet complete (at most three).
  function unfinishedTail(bytes) {
    const n = bytes.length;
    for (let back = 1; back <= 3 && back <= n; back++) {
      const c = bytes[n - back];
      if ((c & 0xc0) === 0x80) continue; // a continuation byte: its lead lies further back
      const len = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
      return len > back ? bytes.slice(n - back) : new Uint8Array(0);
    }
    return new Uint8Array(0);
  }

  function joined(a, b) {
    const out = new Uint8Array(a.length + b.length);
    out.set(a, 0);
    out.set(b, a.length);
    return out;
  }

  // One decoder over consecutive chunks of a file: a sequence split at a chunk edge stays
  // whole. decode(chunk) answers the chunk's text; finish() the rest after the last chunk.
  // Offsets in refusals count from the file's first byte.
  function createStreamDecoder() {
    const decoder = new TextDecoder('utf-8', { fatal: true });
    let offset = 0; // file offset of the next chunk
    let tail = new Uint8Array(0); // the unfinished sequence the decoder holds back
    return {
      decode(input) {
        const bytes = asBytes(input);
        let text;
        try {
          text = decoder.decode(bytes, { stream: true });
        } catch {
          const all = tail.length > 0 ? joined(tail, bytes) : bytes;
          const fault = findFault(all);
          const base = offset - tail.length;
          // A fault only cut short by the chunk's end cannot make the decoder throw yet.
          throw faultError(base + (fault && !fault.cut ? fault.at : 0), false);
        }
        tail = unfinishedTail(bytes.length >= 3 ? bytes : joined(tail, bytes));
        offset += bytes.length;
        return text;
      },
      finish() {
        try {
          return decoder.decode();
        } catch {
          throw faultError(offset - tail.length, true);
        }
      },
    };
  }

  const Utf8Check = Object.freeze({ decodeStrict, createStreamDecoder, findFault, isFault });

  return Utf8Check;
})();

export default Utf8Check;
