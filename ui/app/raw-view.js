// The raw view: the selected node, or the whole document when nothing is selected, as
// indented JSON text with its tokens coloured, read-only, in a large modal panel. The text
// is InspectCore's bounded serialisation: it stops at 500,000 characters, so the view opens
// at once on any document; a cut text ends with the notice. The colouring comes as segments
// and is drawn as text nodes and spans, so nothing of the document ever acts as markup.

import InspectCore from '../core/inspect-core.js';
import JsonCore from '../core/json-core.js';
import { onActive, state } from './state.js';
import { allowDocumentFeature } from './document.js';
import { openModal } from './modal.js';

const RAW_INDENT = '  ';

let modal = null; // the open view's modal handle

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

export function showRawView() {
  if (modal !== null || state.jsonData === undefined || !allowDocumentFeature()) return;
  const target = rawTarget();
  if (target === undefined) return;
  const { text, notice } = InspectCore.rawView(target, RAW_INDENT);
  const content = el('rawContent');
  const fragment = syntaxHighlightJSON(text);
  if (notice !== '') {
    const cut = document.createElement('span');
    cut.className = 'raw-cut-notice';
    cut.textContent = notice;
    fragment.appendChild(cut);
  }
  content.replaceChildren(fragment);
  content.scrollTop = 0;
  content.scrollLeft = 0;
  el('rawViewOverlay').classList.add('visible');
  el('rawViewModal').classList.add('visible');
  modal = openModal([el('rawViewOverlay'), el('rawViewModal')], {
    dialog: el('rawViewModal'),
    focus: el('btnRawClose'),
    onClose: () => {
      modal = null;
      el('rawViewOverlay').classList.remove('visible');
      el('rawViewModal').classList.remove('visible');
      content.replaceChildren(); // half a million characters need not stay in the page
    },
  });
}

export function hideRawView() {
  if (modal !== null) modal.close();
}

export function initRawView() {
  const clicks = { btnRawView: showRawView, btnRawClose: hideRawView, rawViewOverlay: hideRawView };
  for (const [id, handler] of Object.entries(clicks)) if (el(id)) el(id).addEventListener('click', () => handler());
  onActive('document', hideRawView);
}
