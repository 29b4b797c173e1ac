// The raw view: the selected node, or the whole document when nothing is selected, as
// indented JSON text with its tokens coloured, read-only, in a large modal panel. The text
// is InspectCore's bounded serialisation: it stops at 500,000 characters, so the view opens
// at once on any document; a cut text ends with the notice. Only the lines in sight are in
// the page (half a million characters laid out at once take seconds), each coloured as
// segments drawn as text nodes and spans, so nothing of the document ever acts as markup.
// JSON text never breaks a token across lines, so a line coloured alone is coloured as it
// is within the whole text.

import InspectCore from '../core/inspect-core.js';
import JsonCore from '../core/json-core.js';
import { onActive, state } from './state.js';
import { allowDocumentFeature } from './document.js';
import { createDialog } from './dialog.js';
import { pair } from '../core/text-pair.js';
import { make } from './dom.js';
import { tx, wx } from './i18n.js';
import { isModKey } from './keys.js';

const RAW_INDENT = '  ';
const LINE_HEIGHT = 19.2; // px: 12 px text at line height 1.6, as the style sheet sets it
const OVERSCAN = 40; // lines drawn beyond each edge of the view, so a scroll step shows no gap

let modal = null; // the open view's modal handle
let dialog = null; // the view's dialog, made at start-up and kept
// The text shown: { text (with the cut notice), json (without it), notice (its pair), starts
// (offset of each line), jsonLines (lines of JSON text; the notice's lines follow), first,
// last (the lines in the page), current (the line a jump went to, or -1) }.
let view = null;
let lineBox = null; // the line jump's field: { box, input, hint }, made on first use

function el(id) {
  return document.getElementById(id);
}

// The coloured text as a fragment: unstyled pieces as text nodes, tokens as spans.
export function syntaxHighlightJSON(text) {
  const fragment = document.createDocumentFragment();
  for (const { text: piece, cls } of InspectCore.highlightSegments(text)) {
    if (cls === '') {
      fragment.appendChild(document.createTextNode(piece));
    } else {
      const span = document.createElement('span');
      span.className = cls;
      span.textContent = piece;
      fragment.appendChild(span);
    }
  }
  return fragment;
}

// The node the view shows: the selected one, else the document; undefined when the selected
// path no longer resolves.
function rawTarget() {
  const path = state.selectedIndex >= 0 ? state.selectedPath : null;
  if (path === null || path === undefined || path === 'root') return state.jsonData;
  try {
    return JsonCore.getAtPath(state.jsonData, path);
  } catch {
    return undefined;
  }
}

function lineStarts(text) {
  const starts = [0];
  for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) starts.push(at + 1);
  return starts;
}

function lineText(index) {
  const { text, starts } = view;
  const end = index + 1 < starts.length ? starts[index + 1] - 1 : text.length;
  return text.slice(starts[index], end);
}

// Puts the lines in sight (and OVERSCAN beyond) into the page, each followed by its line
// break, so the page's text of a fully drawn view is the view's text.
function drawLines() {
  if (view === null) return;
  const content = el('rawContent');
  const count = view.starts.length;
  const top = Math.floor(content.scrollTop / LINE_HEIGHT);
  const first = Math.max(0, top - OVERSCAN);
  const last = Math.min(count, top + Math.ceil(content.clientHeight / LINE_HEIGHT) + OVERSCAN);
  if (first === view.first && last === view.last) return;
  view.first = first;
  view.last = last;
  const fragment = document.createDocumentFragment();
  for (let i = first; i < last; i++) {
    const line = document.createElement('div');
    const text = lineText(i) + (i + 1 < count ? '\n' : '');
    if (i < view.jsonLines) {
      line.className = i === view.current ? 'raw-line raw-line-current' : 'raw-line';
      line.appendChild(syntaxHighlightJSON(text));
    } else {
      line.className = 'raw-line raw-cut-notice';
      line.textContent = text;
    }
    fragment.appendChild(line);
  }
  view.layer.style.top = first * LINE_HEIGHT + 'px';
  view.layer.replaceChildren(fragment);
}

export function showRawView() {
  if (modal !== null || state.jsonData === undefined || !allowDocumentFeature()) return;
  const target = rawTarget();
  if (target === undefined) return;
  const { text, notice } = InspectCore.rawView(target, RAW_INDENT);
  const shown = text + tx(notice);
  const starts = lineStarts(shown);
  const jsonLines = starts.length - (notice.de === '' ? 0 : lineStarts(notice.de).length - 1);
  let widest = 0;
  for (let i = 0; i < starts.length; i++) {
    const end = i + 1 < starts.length ? starts[i + 1] - 1 : shown.length;
    widest = Math.max(widest, end - starts[i]);
  }
  const content = el('rawContent');
  const sizer = document.createElement('div');
  sizer.className = 'raw-sizer';
  sizer.style.height = starts.length * LINE_HEIGHT + 'px';
  sizer.style.width = widest + 'ch';
  const layer = document.createElement('div');
  layer.className = 'raw-lines';
  sizer.appendChild(layer);
  content.replaceChildren(sizer);
  view = { text: shown, json: text, notice, starts, jsonLines, first: -1, last: -1, layer, current: -1 };
  modal = dialog.open({
    focus: dialog.closeButton,
    // Escape in the line field closes only the field.
    escape: () => {
      if (lineBox === null || lineBox.box.hidden) return true;
      hideRawLineJump();
      return false;
    },
    onClose: () => {
      modal = null;
      view = null;
      if (lineBox !== null) lineBox.box.hidden = true;
      content.replaceChildren(); // half a million characters need not stay in the page
    },
  });
  content.scrollTop = 0;
  content.scrollLeft = 0;
  drawLines();
}

// The cut notice in the UI's language (it has as many lines in both).
function relabelNotice() {
  if (view === null || view.notice.de === '') return;
  view.text = view.json + tx(view.notice);
  view.starts = lineStarts(view.text);
  view.first = -1;
  drawLines();
}

export function hideRawView() {
  if (modal !== null) modal.close();
}

export function isRawViewShown() {
  return modal !== null;
}

// ---------------------------------------------------------------------------------------
// Going to a line of the raw text (Ctrl+Shift+L and the menu's "Gehe zu Zeile" while the
// view is open)

function ensureLineBox() {
  if (lineBox !== null) return lineBox;
  const box = make('div', 'raw-goto');
  box.hidden = true;
  const input = make('input', 'raw-goto-input');
  input.id = 'rawGotoLine';
  input.type = 'text';
  input.inputMode = 'numeric';
  input.spellcheck = false;
  input.autocomplete = 'off';
  const hint = make('span', 'raw-goto-hint');
  hint.id = 'rawGotoHint';
  hint.setAttribute('aria-live', 'polite');
  box.append(input, hint);
  el('btnRawClose').before(box);
  input.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    jumpToLine(input.value);
  });
  lineBox = { box, input, hint };
  return lineBox;
}

export function showRawLineJump() {
  if (view === null) return;
  const { box, input, hint } = ensureLineBox();
  const count = view.jsonLines;
  input.setAttribute('aria-label', wx('Gehe zu Zeile im Raw-Text', 'Go to line in the raw text'));
  input.placeholder = wx(`Zeile (1–${count})`, `Line (1–${count})`);
  input.classList.remove('invalid');
  hint.textContent = '';
  input.value = '';
  box.hidden = false;
  input.focus();
}

function hideRawLineJump() {
  if (lineBox === null) return;
  lineBox.box.hidden = true;
  if (view !== null) el('rawContent').focus({ preventScroll: true });
}

// The leading digits of the field name the line; another text, or a line the text does not
// have, is refused in the field and the field stays open.
function jumpToLine(text) {
  if (view === null) return;
  const count = view.jsonLines;
  const match = /^\s*(\d+)/.exec(text);
  const line = match ? Number(match[1]) : NaN;
  if (!(line >= 1 && line <= count)) {
    lineBox.input.classList.add('invalid');
    lineBox.hint.textContent = wx(`Zeile 1 bis ${count}`, `Line 1 to ${count}`);
    lineBox.input.select();
    return;
  }
  const content = el('rawContent');
  view.current = line - 1;
  view.first = -1; // drawn again with the mark
  content.scrollTop = Math.max(0, (line - 1) * LINE_HEIGHT - content.clientHeight / 3);
  content.scrollLeft = 0;
  drawLines();
  hideRawLineJump();
}

function handleRawKey(event) {
  if (!isModKey(event) || !event.shiftKey || event.altKey || event.key.toLowerCase() !== 'l') return;
  // The view's own: neither the tree's line dialog behind it nor the menu's item runs.
  event.preventDefault();
  event.stopPropagation();
  if (!event.repeat) showRawLineJump();
}

// The whole text the open view shows (its lines are in the page only while in sight).
export function rawViewText() {
  return view === null ? null : view.text;
}

export function initRawView() {
  const content = make('pre', 'raw-content');
  content.id = 'rawContent';
  content.tabIndex = 0;
  dialog = createDialog({
    id: 'rawViewModal', className: 'inspect-modal raw-view-modal', titleId: 'rawViewTitle', closeId: 'btnRawClose',
    backdropId: 'rawViewOverlay', backdropClass: 'inspect-backdrop', bodyClass: 'raw-view-body',
    title: pair('Raw JSON (Syntax-Highlighted)', 'Raw JSON (Syntax-Highlighted)'), body: [content], keep: true, backdropClose: true,
    onLanguage: relabelNotice,
  });
  content.addEventListener('scroll', drawLines, { passive: true });
  dialog.box.addEventListener('keydown', handleRawKey);
  onActive('document', hideRawView);
}
