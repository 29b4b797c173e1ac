// Loading a document: the read route by size, decoding, parsing, and `finalizeLoad`, the one
// way a value becomes the active document. Also the window title, the status bar, the
// toolbar after a load, the load-error dialog and the wide-document restriction.

import JsonCore from '../core/json-core.js';
import RowModel from '../core/row-model.js';
import SizeFormat from '../core/size-format.js';
import Utf8Check from '../core/utf8-check.js';
import { lumoraBridge } from './bridge.js';
import SaveCore from '../core/save-core.js';
import PieceParse from '../core/piece-parse.js';
import { activateSession, createSession, onActive, scheduler, state, ui } from './state.js';
import { calculateMaxDepth, renderTree, scheduleMeasurement } from './tree.js';
import { idleText, loadingText, setStatusText, showNotification } from './notices.js';
import { tx, wx } from './i18n.js';
import { createDialog } from './dialog.js';
import { errorPair, pair, pairError } from '../core/text-pair.js';
import { make } from './dom.js';
import { watched } from './diagnostic.js';
import { indexedReason, offerIndexedNodeTab, openIndexed, opensIndexed } from './indexed.js';

// The bridge carries text JSON-escaped (memory runs out on big files) and limits one
// transfer's size; near 1 GB the page cannot hold the original text comfortably.
const RAW_READ_THRESHOLD = 52428800; // 50 MiB: above, raw bytes and no host node count
const CHUNK_THRESHOLD = 209715200; // 200 MiB: above, chunks
const CHUNK_SIZE = 67108864; // 64 MiB per chunk request
const HOST_PARSE_THRESHOLD = 805306368; // 768 MiB: above, the host parses and compacts first
const DUPLICATE_NOTICE_MS = 10000; // the duplicate-keys notice: read before a save loses the earlier values
const BROWSER_FILE_LIMIT = 1073741824; // 1 GiB
const WIDE_DOCUMENT_KEYS = 100000;
const PHASE_YIELD_MS = 16; // lets the status text paint between long phases
const EXACT_NOTICE_MS = 6000; // long enough to read the exact-numbers notice once
// From this size on a file is parsed piece after piece where the host's scan finds the
// pieces: no parse holds the window for long, and the whole text never exists at once.
const PIECE_ROUTE_MIN = 8388608; // 8 MiB
const PIECE_CHUNK_SIZE = 8388608; // 8 MiB per read while parsing in pieces: a read holds the page for a few ms
const PIECE_READ_AHEAD = 67108864; // 64 MiB read beyond the parse at most
const READ_AHEAD_PAUSE_MS = 8;
const SAMPLE_BYTES = 131072; // holds the 32,768 code units of indent and line-end detection
const INDEXED_LEVELS = 50; // the level steps' bound, as the sampled depth of a document in the page

export const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export function errorText(error) {
  return error && typeof error.message === 'string' ? error.message : String(error);
}

export const { formatSize } = SizeFormat;

export function getFileName(path) {
  const text = String(path);
  const last = text.replace(/\\/g, '/').split('/').pop();
  return last === '' ? text : last;
}

// Strict decoder: bytes that are not UTF-8 refuse the file (naming the byte offset) rather
// than becoming U+FFFD, which a later save would write in place of the user's bytes. Like
// every decoding here it leaves out a leading byte-order mark.
function decodeFileBytes(buffer) {
  return Utf8Check.decodeStrict(buffer);
}

// The read routes tried for a file of `size` bytes, in order (size 0: unknown).
export function readRoutes(size) {
  const routes = [];
  if (size > CHUNK_THRESHOLD) routes.push('A');
  if (size > RAW_READ_THRESHOLD) routes.push('B');
  routes.push('C', 'D');
  if (size > 0 && size <= CHUNK_THRESHOLD) routes.push('E');
  return routes;
}

export function usesHostParse(size) {
  return size > HOST_PARSE_THRESHOLD;
}

// Whether a file's first bytes are the UTF-8 byte-order mark, which the decoding leaves out
// of the text; a save writes it again (`originalBom`).
function startsWithMark(bytes) {
  if (!(bytes instanceof ArrayBuffer) || bytes.byteLength < 3) return false;
  const head = new Uint8Array(bytes, 0, 3);
  return head[0] === 0xef && head[1] === 0xbb && head[2] === 0xbf;
}

// { text, bom } of a file's bytes.
function decodeWithMark(bytes) {
  return { text: decodeFileBytes(bytes), bom: startsWithMark(bytes) };
}

// One streaming decoder over all chunks, so a sequence split at a chunk edge stays whole.
// Answers { text, bom }.
async function readChunked(path, size, yieldBetween) {
  const decoder = Utf8Check.createStreamDecoder();
  const pieces = [];
  let offset = 0;
  let bom = false;
  while (offset < size) {
    const length = Math.min(CHUNK_SIZE, size - offset);
    const bytes = await lumoraBridge.invoke('read_file_chunk', { path, offset, length });
    if (!(bytes instanceof ArrayBuffer) || bytes.byteLength === 0) break; // the file shrank
    if (offset === 0) bom = startsWithMark(bytes);
    pieces.push(decoder.decode(bytes));
    offset += bytes.byteLength;
    setLoadPhase(wx('Lesen', 'Reading'), offset / size);
    if (yieldBetween) await wait(0);
  }
  pieces.push(decoder.finish());
  return { text: pieces.join(''), bom };
}

async function getSizeOrZero(path, errors) {
  try {
    const size = await lumoraBridge.invoke('get_file_size', { path });
    return typeof size === 'number' && size > 0 ? size : 0;
  } catch (e) {
    if (errors) errors.push(errorPair(e));
    return 0;
  }
}

// `knownSize`, when the caller already asked for it, saves a second question; without it
// (or when it was 0) the size is asked here, so a failure to get it is named in the error.
async function readFileContent(path, knownSize = 0) {
  const errors = [];
  const size = knownSize > 0 ? knownSize : await getSizeOrZero(path, errors);
  const attempts = {
    A: () => readChunked(path, size, true),
    B: async () => decodeWithMark(await lumoraBridge.invoke('read_file_raw', { path })),
    // The text answer keeps a byte-order mark as its first character.
    C: async () => {
      const text = (await lumoraBridge.invoke('read_file_fast', { path })) || '';
      return { text, bom: typeof text === 'string' && text.charCodeAt(0) === 0xfeff };
    },
    D: async () => decodeWithMark(await lumoraBridge.invoke('read_file_raw', { path })),
    E: () => readChunked(path, size, false),
  };
  for (const route of readRoutes(size)) {
    try {
      const { text, bom } = await attempts[route]();
      if (typeof text === 'string' && text.length > 0) {
        ui.lastReadRoute = route;
        console.info(`Lesen: Route ${route}, ${size} Bytes, ${path}`);
        return { text, size: size > 0 ? size : text.length, bom };
      }
    } catch (e) {
      if (Utf8Check.isFault(e)) throw e; // the file's bytes, not the route: no other route helps
      errors.push(errorPair(e));
    }
  }
  // The host's refusals come in both languages; the error keeps each apart.
  const distinct = [...new Map(errors.map((reason) => [reason.de, reason])).values()];
  const lines = [
    pair(`Datei konnte nicht gelesen werden: ${path}`, `File could not be read: ${path}`),
    pair(`Dateigröße laut Metadaten: ${size} Bytes`, `File size according to its metadata: ${size} bytes`),
    ...(distinct.length > 0 ? distinct
      : [pair('Alle Lesemethoden haben leere Daten zurückgegeben.', 'Every read method returned empty data.')]),
  ];
  throw pairError(lines.map((l) => l.de).join('\n'), lines.map((l) => l.en).join('\n'));
}

// The parse result (JsonCore.parseDocument) of a text or of strict UTF-8 bytes.
export function parseJSON(input) {
  const text = typeof input === 'string' ? input : decodeFileBytes(input);
  return JsonCore.parseDocument(text);
}

// Parses a file's text by its name: JSON Lines by extension, anything else as a document.
// A refusal names the line and column of the fault.
function parseText(text, name) {
  try {
    if (SaveCore.isJsonLinesPath(name)) {
      const lines = JsonCore.parseLines(text);
      return { jsonData: lines.values, wasConcatenated: false, indent: '', crlf: text.includes('\r\n'),
        exactNumbers: lines.exactNumbers };
    }
    const parsed = JsonCore.parseDocument(text);
    return { jsonData: parsed.data, wasConcatenated: parsed.wasConcatenated, indent: parsed.indent, crlf: parsed.crlf,
      exactNumbers: parsed.exactNumbers };
  } catch (e) {
    throw JsonCore.locateSyntaxError(text, e);
  }
}

// Values in the document, the root included; an explicit stack, so depth is no limit.
function countNodes(value) {
  let count = 0;
  const stack = [value];
  while (stack.length > 0) {
    const v = stack.pop();
    count++;
    if (!JsonCore.isContainer(v)) continue;
    if (Array.isArray(v)) for (let i = 0; i < v.length; i++) stack.push(v[i]);
    else for (const key in v) if (Object.prototype.hasOwnProperty.call(v, key)) stack.push(v[key]);
  }
  return count;
}

async function readWithHostParse(path) {
  const started = performance.now();
  ui.lastReadRoute = 'host';
  console.info(`Lesen: Host-Parse, ${path}`);
  setLoadPhase(wx('Verdichten', 'Compacting'));
  await wait(PHASE_YIELD_MS);
  const info = await lumoraBridge.invoke('parse_json_compact', { path });
  // The compact text has no byte-order mark; the file's first bytes tell.
  const head = await lumoraBridge.invoke('read_file_chunk', { path, offset: 0, length: 3 }).catch(() => null);
  setLoadPhase(wx('Übertragen', 'Transferring'));
  await wait(PHASE_YIELD_MS);
  let text = decodeFileBytes(await lumoraBridge.invoke('get_compact_bytes'));
  setLoadPhase(wx('Verarbeiten', 'Parsing'));
  await wait(PHASE_YIELD_MS);
  const parsed = parseJSON(text);
  text = null;
  return {
    jsonData: parsed.data,
    exactNumbers: parsed.exactNumbers,
    fileSize: info.original_size,
    nodeCount: info.node_count,
    parseTime: performance.now() - started,
    wasConcatenated: Boolean(info.was_concatenated),
    indent: typeof info.indent === 'string' ? info.indent : '  ',
    crlf: Boolean(info.uses_crlf),
    bom: startsWithMark(head),
  };
}

// The file's bytes for a parse in pieces, read chunk after chunk as the parse asks for them,
// reading on ahead of the parse by up to PIECE_READ_AHEAD; a chunk is dropped once the parse
// has passed it.
function chunkSource(path, size) {
  const chunks = []; // { offset, bytes }, in file order
  let loaded = 0; // bytes read so far
  let reading = null; // the read of the next chunk
  let consumed = 0; // the parse has passed everything before this offset
  let failure = null;
  // `need`: the parse waits for the bytes up to there, read ahead or not.
  const readNext = (need = 0) => {
    if (reading || failure || loaded >= size || (loaded >= need && loaded - consumed >= PIECE_READ_AHEAD)) return reading;
    const offset = loaded;
    const length = Math.min(PIECE_CHUNK_SIZE, size - offset);
    reading = lumoraBridge.invoke('read_file_chunk', { path, offset, length }).then((bytes) => {
      if (!(bytes instanceof ArrayBuffer) || bytes.byteLength !== length) throw pairError(`Die Datei hat sich beim Lesen geändert: ${path}`, `The file changed while it was read: ${path}`);
      chunks.push({ offset, bytes: new Uint8Array(bytes) });
      loaded = offset + length;
      reading = null;
      // Reading ahead waits a moment between reads, so that the window paints between them
      // (each read holds the page); a parse that waits for bytes reads at once (ensure).
      setTimeout(readNext, READ_AHEAD_PAUSE_MS);
    }).catch((e) => {
      failure = e;
      reading = null;
    });
    return reading;
  };
  const positions = new Map(); // byte offset -> its line and column, or the read that finds them
  const inside = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });
  return {
    size,
    // Reads the file again up to `offset`: only a fault asks where it is.
    positionOf(offset) {
      if (!positions.has(offset)) {
        positions.set(offset, (async () => {
          const decoder = new TextDecoder('utf-8');
          let at = { line: 0, column: 0 };
          for (let from = 0; from < offset;) {
            const length = Math.min(PIECE_CHUNK_SIZE, offset - from);
            const bytes = await lumoraBridge.invoke('read_file_chunk', { path, offset: from, length });
            at = PieceParse.advance(at, decoder.decode(bytes, { stream: true }));
            from += length;
          }
          positions.set(offset, at);
        })().catch(() => positions.set(offset, { line: 0, column: 0 })));
      }
      return positions.get(offset);
    },
    // Starts reading ahead (while the host scans).
    prefetch: () => { readNext(); },
    // The file's start for indent and line-end detection: a sequence cut at its end is no fault.
    sample: (end) => new TextDecoder('utf-8').decode(chunks[0].bytes.subarray(0, end)),
    // Whether the file begins with a byte-order mark, which a save writes again.
    startsWithBom: () => chunks.length > 0 && chunks[0].offset === 0 && chunks[0].bytes[0] === 0xef &&
      chunks[0].bytes[1] === 0xbb && chunks[0].bytes[2] === 0xbf,
    ensure(end) {
      if (failure) throw failure;
      if (end <= loaded) return null;
      return readNext(end) || Promise.resolve();
    },
    text(begin, end) {
      if (failure) throw failure;
      consumed = Math.max(consumed, begin);
      readNext();
      while (chunks.length > 1 && chunks[0].offset + chunks[0].bytes.length <= begin) chunks.shift();
      let bytes;
      const first = chunks.findIndex((c) => c.offset + c.bytes.length > begin);
      const c = chunks[first];
      if (first < 0 || begin === end) {
        bytes = new Uint8Array(0);
      } else if (end <= c.offset + c.bytes.length) {
        bytes = c.bytes.subarray(begin - c.offset, end - c.offset);
      } else {
        bytes = new Uint8Array(end - begin);
        let at = 0;
        for (let k = first; k < chunks.length && at < bytes.length; k++) {
          const part = chunks[k].bytes.subarray(Math.max(0, begin + at - chunks[k].offset), Math.min(chunks[k].bytes.length, end - chunks[k].offset));
          bytes.set(part, at);
          at += part.length;
        }
      }
      // Only the file's start may carry a byte-order mark; inside, such bytes are no white space.
      return begin > 0 ? inside.decode(bytes) : new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    },
  };
}

// The parse result of a file read in pieces, or null when the host finds no pieces worth
// parsing apart (the file is then read as a whole). A fault in any piece fails the load.
// `show(result)`, when given, installs a document whose first piece is in (see finalizeLoad);
// `isLoad` false: a file read beside the document, which names no read route of a load.
async function readInPieces(path, size, show, isLoad = true) {
  const started = performance.now();
  // The first chunk is read while the host scans.
  const source = chunkSource(path, size);
  source.prefetch();
  let plan;
  try {
    plan = await lumoraBridge.invoke('scan_json_pieces', { path });
  } catch (e) {
    console.info('scan_json_pieces:', e);
    return null;
  }
  if (!plan || plan.begins.length === 0 || plan.size !== size) return null;
  if (isLoad) ui.lastReadRoute = 'pieces';
  console.info(`Lesen: in ${plan.begins.length} Stücken, ${size} Bytes, ${path}`);
  setLoadPhase(wx('Verarbeiten', 'Parsing'), 0);
  const sampleEnd = Math.min(size, SAMPLE_BYTES);
  const ready = source.ensure(sampleEnd);
  if (ready) await ready;
  const sample = source.sample(sampleEnd);
  const bom = source.startsWithBom();
  // The first rows are shown as soon as the first piece is in; the page stays busy (the
  // operation queue) until the rest is, so nothing that needs the whole document starts.
  let early = null;
  const onFirst = show ? (value) => {
    early = show({ jsonData: value, wasConcatenated: plan.layout === 'stream', indent: '', crlf: false,
      fileSize: size, nodeCount: 0, parseTime: performance.now() - started, bom });
  } : null;
  const job = scheduler.run(() => PieceParse.parsePieces(plan, source, sample, { onFirst }), {
    onProgress: (share) => setLoadPhase(wx('Verarbeiten', 'Parsing'), share),
  });
  let parsed;
  try {
    parsed = await job.promise;
  } catch (e) {
    if (early) await early.catch(() => {});
    if (e && e.wholeText && !early) return null;
    throw e;
  }
  if (early) await early;
  return {
    jsonData: parsed.data, wasConcatenated: parsed.wasConcatenated, indent: parsed.indent, crlf: parsed.crlf,
    exactNumbers: parsed.exactNumbers, fileSize: size, nodeCount: 0, parseTime: performance.now() - started,
    shownEarly: early !== null, bom,
  };
}

const readAndParseFile = watched('readAndParseFile', async function readAndParseFile(path, show) {
  const size = await getSizeOrZero(path, null);
  loadProgress.long = size > RAW_READ_THRESHOLD;
  paintLoadProgress();
  if (size >= PIECE_ROUTE_MIN) {
    const inPieces = await readInPieces(path, size, show);
    if (inPieces) return inPieces;
  }
  if (usesHostParse(size)) return readWithHostParse(path);
  const content = await readFileContent(path, size);
  const byteSize = content.size;
  setLoadPhase(wx('Verarbeiten', 'Parsing'));
  await wait(PHASE_YIELD_MS);
  const started = performance.now();
  const parsed = parseText(content.text, path);
  content.text = null; // release the text before counting and measuring
  const parseTime = performance.now() - started;
  let nodeCount = 0;
  if (byteSize <= RAW_READ_THRESHOLD) {
    try {
      nodeCount = (await lumoraBridge.invoke('get_file_stats', { path })).node_count;
    } catch {
      nodeCount = countNodes(parsed.jsonData);
    }
  }
  return { ...parsed, fileSize: byteSize, nodeCount, parseTime, bom: content.bom };
});

// A second JSON file a tool reads beside the document (the join, the comparison): the same
// read routes and the same parser as a load, without opening a tab; a large one in pieces,
// so its parse never holds the window for long. Answers the parsed value.
export async function readJsonFile(path) {
  const size = await getSizeOrZero(path, null);
  if (size >= PIECE_ROUTE_MIN) {
    const inPieces = await readInPieces(path, size, null, false);
    if (inPieces) return inPieces.jsonData;
  }
  const content = await readFileContent(path, size);
  return parseText(content.text, path).jsonData;
}

// The same for a browser file object.
export async function readJsonBrowserFile(file) {
  return parseText(decodeFileBytes(await file.arrayBuffer()), file.name).jsonData;
}

// ---------------------------------------------------------------------------------------
// Installing a document

// What the workspace does around every load: `begin` opens the tab the document goes into
// (the tab that gives way keeps its session), `finish` applies the tab's stored view and
// records the load; `openFile` is the queued open dialog (the load-error dialog offers it).
// Until the workspace is wired, a load simply replaces the document and its session.
export const documentHooks = {
  begin() { activateSession(createSession()); },
  finish() {},
  openFile() {},
};

// `early`: the document is still being parsed (its first piece is in): it is installed and
// drawn, and finalizeLoad of the whole result (with `shownEarly`) completes it later.
export const finalizeLoad = watched('finalizeLoad', async function finalizeLoad(result, path, startTime, early = false) {
  if (result.shownEarly) return completeLoad(result, startTime);
  documentHooks.begin();
  state.jsonData = result.jsonData;
  state.indexed = result.indexed || null;
  state.rowSource = result.rowSource || null;
  state.indexedSavedDepth = 0;
  // A result built for this tab brings the caches made with it (seeded key order, size memos).
  if (result.keys) state.keys = result.keys;
  if (result.memo) state.memo = result.memo;
  state.currentFilePath = path || null;
  state.sourceFileId = result.sourceFileId || null;
  state.fileName = result.name !== undefined ? result.name : getFileName(path || '');
  state.undoStack = [];
  state.redoStack = [];
  state.selectedPath = null;
  state.scrollTop = 0;
  state.fileSize = result.fileSize || 0;
  state.wasConcatenated = Boolean(result.wasConcatenated);
  state.originalIndent = result.indent === undefined ? '  ' : result.indent;
  state.originalCrlf = Boolean(result.crlf);
  state.originalBom = Boolean(result.bom);

  state.expandedPaths = new Set(['root']);
  state.expandAllMode = false;
  state._collapsedInExpandAll = new Set();
  state.visibleRows = [];
  state.searchMatches = [];
  state.currentMatchIndex = -1;
  state.isModified = false;
  state.currentExpandLevel = 1;

  const root = state.jsonData;
  if (state.rowSource) {
    state.maxDepth = INDEXED_LEVELS; // unknown until a level step finds the bottom
  } else if (result.prepared) {
    const depths = RowModel.metadataDepths(root);
    state.maxDepth = (depths ? depths.length : 1) - 1;
  } else {
    state.maxDepth = calculateMaxDepth(root, 50);
  }

  setLoadPhase(wx('Baum vorbereiten', 'Preparing the tree'));
  await wait(PHASE_YIELD_MS);
  // The first screen needs no sizes (only the root is open, or a wide root at limit 1), so a
  // document that does not measure within one slice goes on measuring after the render.
  let measured = true;
  if (result.prepared) {
    state.totalExpandedCount = RowModel.metadataSize(root) || 1;
  } else {
    RowModel.beginMeasurement(state);
    measured = RowModel.continueMeasurement(state, scheduler.sliceMs);
  }

  if (early) {
    state.nodeCountPending = true;
    state.emit('document', { nodeCount: 0, totalTime: performance.now() - startTime, parseTime: result.parseTime });
    renderTree();
    return;
  }
  const nodeCount = result.nodeCount || (measured ? state.totalExpandedCount : 0);
  state.nodeCountPending = nodeCount === 0;
  const totalTime = performance.now() - startTime;
  state.emit('document', { nodeCount, totalTime, parseTime: result.parseTime });

  await wait(PHASE_YIELD_MS);
  if (result.prepared) state.metadataDirty = false;
  renderTree();
  documentHooks.finish();
  scheduleMeasurement();
  if (result.exactNumbers) showExactNumbersNotice();
});

// The rest of a document shown early is in: what depended on the whole of it is taken again.
async function completeLoad(result, startTime) {
  state.jsonData = result.jsonData;
  state.wasConcatenated = Boolean(result.wasConcatenated);
  state.originalIndent = result.indent === undefined ? '  ' : result.indent;
  state.originalCrlf = Boolean(result.crlf);
  // Sizes and sorted key lists taken while the document grew are stale: the containers that
  // grew are the same objects, so caches keyed by them would answer their old sizes.
  if (state.keys) JsonCore.invalidateKeys(state.keys);
  state.memo = undefined; // made afresh on first use
  RowModel.forgetMeasurement(state.jsonData); // the container the pieces went into
  state.maxDepth = calculateMaxDepth(state.jsonData, 50);
  RowModel.beginMeasurement(state);
  const measured = RowModel.continueMeasurement(state, scheduler.sliceMs);
  const nodeCount = measured ? state.totalExpandedCount : 0;
  state.nodeCountPending = nodeCount === 0;
  state.emit('document', { nodeCount, totalTime: performance.now() - startTime, parseTime: result.parseTime });
  await wait(PHASE_YIELD_MS);
  renderTree();
  documentHooks.finish();
  scheduleMeasurement();
  if (result.exactNumbers) showExactNumbersNotice();
}

// Told once per load, without interrupting: nothing about these numbers needs a decision.
function showExactNumbersNotice() {
  showNotification(wx('Das Dokument enthält Zahlen, die eine Gleitkommazahl nicht genau fasst; sie bleiben als exakter Text erhalten.',
    'The document holds numbers a double cannot hold exactly; they are kept as exact text.'), 'info', EXACT_NOTICE_MS);
}

// A parse keeps the last value of a member named twice in one object; the file said more.
function showDuplicateKeysNotice(name) {
  showNotification(wx(`„${name}“ enthält doppelte Schlüssel in einem Objekt; von jedem bleibt der letzte Wert erhalten.`,
    `"${name}" has duplicate keys in an object; the last value of each is kept.`), 'warning', DUPLICATE_NOTICE_MS);
}

// The load gave no node count and the document was still being measured: the status bar
// shows the row total once it is known.
function showMeasuredNodeCount() {
  if (!state.nodeCountPending || state.metadataDirty) return;
  state.nodeCountPending = false;
  document.getElementById('nodeCount').textContent = nodeCountText(state.totalExpandedCount);
}

function nodeCountText(count) {
  if (count > 0) return wx(`${Number(count).toLocaleString()} Knoten`, `${Number(count).toLocaleString('en')} nodes`);
  return wx('Knoten werden gezählt…', 'Counting nodes…');
}

// ---------------------------------------------------------------------------------------
// Loading: host files, the open dialog, browser files

// A load that takes longer than half a second shows a busy cursor and, in the status bar,
// its phase, the share read so far and the time taken. The page is busy in between (parsing
// is one block), so the figures move whenever it is free; a file above RAW_READ_THRESHOLD
// takes longer anyway and shows them from its first phase on.
const LOAD_PROGRESS_DELAY = 500; // ms
const loadProgress = { started: 0, phase: '', fraction: null, timer: 0, long: false };

function beginLoadProgress() {
  Object.assign(loadProgress, { started: performance.now(), phase: wx('Lesen', 'Reading'), fraction: null, long: false });
  clearInterval(loadProgress.timer);
  loadProgress.timer = setInterval(paintLoadProgress, 250);
}

function setLoadPhase(phase, fraction = null) {
  loadProgress.phase = phase;
  loadProgress.fraction = fraction;
  paintLoadProgress();
}

function paintLoadProgress() {
  const elapsed = performance.now() - loadProgress.started;
  if (!loadProgress.timer || (elapsed < LOAD_PROGRESS_DELAY && !loadProgress.long)) return;
  document.documentElement.classList.add('loading');
  const share = loadProgress.fraction === null ? '' : ` ${Math.round(loadProgress.fraction * 100)} %`;
  const el = document.getElementById('loadProgress');
  const text = `${loadProgress.phase}…${share} · ${(elapsed / 1000).toFixed(1)} s`;
  // Unchanged text is not set again: a parse in slices reports after every slice, and each
  // change costs the window a layout and a paint.
  if (el && el.textContent !== text) el.textContent = text;
}

function endLoadProgress() {
  clearInterval(loadProgress.timer);
  loadProgress.timer = 0;
  document.documentElement.classList.remove('loading');
  const el = document.getElementById('loadProgress');
  if (el) el.textContent = '';
}

// What a later copy needs of a file about to be loaded: its resolved path, the one spelling
// the document keeps, and its file_id, taken before the first byte is read. Null when the host
// cannot tell (the read then reports why).
export async function loadedSource(path) {
  try {
    const id = await lumoraBridge.invoke('get_file_identity', { path });
    return { path: id.path, fileId: id.file_id };
  } catch (e) {
    console.info('get_file_identity:', e);
    return null;
  }
}

// The path loader: reads a host file into a new tab (or the tab being loaded). True on
// success; false after the failure was shown, the active document left as it was. Callers
// run it as a queued document operation (the workspace's loadFileFromPath). `source`: the
// file's identity when the caller asked for it already.
export async function loadPathDocument(path, source) {
  if (!lumoraBridge.available || !path) return false;
  setStatusText(loadingText(getFileName(path)));
  const startTime = performance.now();
  beginLoadProgress();
  if (source === undefined) source = await loadedSource(path);
  if (source) path = source.path;
  // The host looks for duplicate member names on a thread of its own while the page reads.
  const size = await getSizeOrZero(path, null);
  const indexed = await opensIndexed(size);
  const duplicateKeys = indexed ? Promise.resolve(null) : lumoraBridge.invoke('find_duplicate_keys', { path }).catch(() => null);
  try {
    const sourceFileId = source ? source.fileId : null;
    // A file larger than the page can hold stays on the host, which indexes it.
    const result = indexed ? await openIndexed(path, size)
      : await readAndParseFile(path, (first) => finalizeLoad({ ...first, sourceFileId }, path, startTime, true));
    result.sourceFileId = sourceFileId;
    await finalizeLoad(result, path, startTime);
    duplicateKeys.then((answer) => { if (answer && answer.duplicate_keys === true) showDuplicateKeysNotice(getFileName(path)); });
    return true;
  } catch (e) {
    console.error('Laden fehlgeschlagen:', e);
    showLoadError(e, path);
    setStatusText(state.jsonData !== undefined ? state.fileName : idleText());
    return false;
  } finally {
    endLoadProgress();
  }
}

export function browserFileAcceptable(file) {
  if (file.size > 0 && file.size <= BROWSER_FILE_LIMIT) return true;
  showNotification(wx('Datei ist leer oder größer als 1 GB', 'The file is empty or larger than 1 GB'), 'error');
  return false;
}

// The browser-file loader (no host): always a new tab; run as a queued operation.
export async function loadBrowserFile(file) {
  setStatusText(loadingText(file.name));
  const startTime = performance.now();
  try {
    const text = decodeFileBytes(await file.arrayBuffer());
    const started = performance.now();
    const parsed = parseText(text, file.name);
    const parseTime = performance.now() - started;
    await finalizeLoad({ ...parsed, name: file.name, fileSize: file.size, nodeCount: 0, parseTime }, null, startTime);
    return true;
  } catch (e) {
    console.error('Laden fehlgeschlagen:', e);
    showLoadError(e, file.name);
    setStatusText(state.jsonData !== undefined ? state.fileName : idleText());
    return false;
  }
}

// ---------------------------------------------------------------------------------------
// The load-error dialog: stays until closed; several failures stack several dialogs.

let loadErrorCount = 0;

export function showLoadError(error, path) {
  const head = path ? `${path}\n\n` : '';
  const text = errorPair(error);
  const details = pair(head + text.de, head + text.en);
  const id = `loadError${++loadErrorCount}`;
  const d = createDialog({
    id, className: 'workspace-dialog load-error-dialog', role: 'alertdialog',
    title: pair('Datei konnte nicht geladen werden', 'File could not be loaded'),
  });
  const field = d.build('textarea', { id: `${id}Details`, className: 'load-error-details', readonly: true, spellcheck: 'false' });
  d.setText(field, 'value', details);
  d.body.append(
    d.build('label', { for: `${id}Details`, text: pair('Fehlerdetails', 'Error details') }),
    field,
    d.build('p', { className: 'dialog-hint', text: pair(
      'Falls der Zugriff verweigert wurde: Die Datei über Öffnen erneut auswählen. Den Zugriff regeln die Dateirechte: Ihr Benutzer braucht das Leserecht für die Datei und das Ausführungsrecht für jeden Ordner auf dem Weg dorthin (prüfen mit ls -l).',
      'If access was denied: select the file again using Open. File permissions control access: your user needs read permission on the file and execute permission on every folder on the way to it (check with ls -l).') }),
  );
  const copy = d.build('button', { type: 'button', className: 'load-error-copy', text: pair('Details kopieren', 'Copy details') });
  const reselect = d.build('button', { type: 'button', className: 'load-error-reselect', text: pair('Datei erneut auswählen…', 'Select file again…') });
  const close = d.build('button', { type: 'button', className: 'load-error-close accent-button', text: pair('Schließen', 'Close') });
  d.buttonRow.append(copy, reselect, close);

  copy.addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText(tx(details));
      d.setText(copy, 'text', pair('Kopiert', 'Copied'));
    } catch {
      field.focus();
      field.select();
      d.setText(copy, 'text', pair('⌘C / Strg+C drücken', 'Press ⌘C / Ctrl+C'));
    }
  });
  reselect.addEventListener('click', () => {
    d.close();
    documentHooks.openFile();
  });
  close.addEventListener('click', () => d.close());
  d.open({ focus: close });
}

// ---------------------------------------------------------------------------------------
// Title, status bar, toolbar

export function updateTitle() {
  if (state.jsonData === undefined) document.title = 'Lumora/Editor';
  else document.title = `${state.isModified ? '● ' : ''}${state.fileName} - Lumora/Editor`;
}

function updateStatusBar(nodeCount, totalTime) {
  state.loadFigures = { nodeCount, totalTime };
  paintStatusFigures();
  document.getElementById('fileSize').textContent = formatSize(state.fileSize);
  setStatusText(state.fileName);
}

function paintStatusFigures() {
  const { nodeCount, totalTime } = state.loadFigures;
  const count = state.nodeCountPending ? 0 : nodeCount || state.totalExpandedCount;
  document.getElementById('nodeCount').textContent = nodeCountText(count);
  const seconds = (totalTime / 1000).toFixed(2);
  document.getElementById('loadTime').textContent = wx(`Geladen in ${seconds}s`, `Loaded in ${seconds}s`);
}

// The status bar in the UI's language again (after a switch, or when a tab comes back).
export function repaintStatusBar() {
  if (state.jsonData !== undefined && state.loadFigures) paintStatusFigures();
}

const DOCUMENT_BUTTONS = [
  'btnExpand', 'btnCollapse', 'btnLevelUp', 'btnLevelDown', 'btnSave', 'btnGuides', 'btnLineNum',
  'btnMinimap', 'btnGotoLine',
  'btnTransform', // flatten / unflatten
];

function enableButtons() {
  for (const id of DOCUMENT_BUTTONS) document.getElementById(id).disabled = false;
}

// ---------------------------------------------------------------------------------------
// Wide documents: features that walk the whole root object would freeze the window

export function wideDocumentRestriction() {
  const root = state.jsonData;
  if (JsonCore.kindOf(root) !== 'object') return false;
  return JsonCore.sortedKeys(root, state.keys).length > WIDE_DOCUMENT_KEYS;
}

function wideDocumentReason() {
  return wx('Bei Objekten mit über 100.000 Feldern nicht verfügbar: Diese Funktion verarbeitet derzeit das gesamte Objekt und kann die App blockieren.',
    'Unavailable for objects with over 100,000 fields: this function currently processes the entire object and can freeze the app.');
}

// The buttons of such features carry `data-whole-document`: they are enabled with a document,
// and on a wide root object or an indexed document (a file too large for the page) disabled
// with the reason as their title. The export menu stays for an indexed document: its
// selected-node exports read the node from the host.
function updateFeatureAvailability() {
  const indexed = Boolean(state.indexed);
  const restricted = indexed || wideDocumentRestriction();
  for (const button of document.querySelectorAll('button[data-whole-document]')) {
    if (restricted && !(indexed && button.id === 'btnExportCSV')) {
      if (button.dataset.restrictionTitle === undefined) button.dataset.restrictionTitle = button.title;
      button.disabled = true;
      button.title = indexed ? indexedReason() : wideDocumentReason();
    } else {
      if (button.dataset.restrictionTitle !== undefined) button.title = button.dataset.restrictionTitle;
      delete button.dataset.restrictionTitle;
      button.disabled = state.jsonData === undefined;
    }
  }
}

export function allowDocumentFeature() {
  if (state.indexed) {
    offerIndexedNodeTab();
    return false;
  }
  if (!wideDocumentRestriction()) return true;
  showNotification(wideDocumentReason(), 'info', 6000);
  return false;
}

// ---------------------------------------------------------------------------------------
// What title and status bar follow of the active session, wired once at start-up

export function initDocumentViews() {
  onActive('document', ({ nodeCount, totalTime }) => {
    updateTitle();
    updateStatusBar(nodeCount, totalTime);
    enableButtons();
    updateFeatureAvailability();
  });
  onActive('changed', updateFeatureAvailability);
  onActive('modified', updateTitle);
  onActive('measured', showMeasuredNodeCount);
  onActive('shown', () => {
    updateTitle();
    repaintStatusBar();
    updateFeatureAvailability();
  });
}
