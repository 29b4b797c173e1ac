// Reading aids beside the tree rows: indent guides, line numbers and the minimap. The minimap
// draws a sampled overview once per row rebuild; scrolling only moves its frame.

import JsonCore from '../core/json-core.js';
import { onActive, prefs, state, ui } from './state.js';
import { ROW_HEIGHT, addTreeAid, getTypeColor, getVisibleRow, getVisibleRowCount, renderVisibleItems,
  scrollTreeTo, treeView } from './tree.js';
import { watched } from './diagnostic.js';

const MINIMAP_WIDTH = 100;
const MINIMAP_SAMPLES = 1000;
const MINIMAP_SAMPLES_EXPAND_ALL = 200; // each sample there is a walk of the row model
const MINIMAP_FRAME_MIN = 15;
const MINIMAP_WHEEL_FACTOR = 3;

// needsRedraw: the rows changed since the canvas was drawn; scrolling only moves the frame.
const minimapView = { canvas: null, height: 0, needsRedraw: true };

function updateAidButtons() {
  const aids = [['btnGuides', prefs.showIndentGuides], ['btnLineNum', prefs.showLineNumbers],
    ['btnMinimap', prefs.showMinimap]];
  for (const [id, on] of aids) {
    const button = document.getElementById(id);
    if (button) button.classList.toggle('active', Boolean(on)); // full or half opacity
  }
}

// Width of the line-number gutter for the row count: 7 px per digit of the 11 px figures and
// 16 px of padding, at least four digits. Set on the row layer only when it changes.
const LINE_DIGIT_PX = 7;

function updateLineGutter(count) {
  const content = treeView.content;
  const digits = String(Math.max(4, String(count).length));
  if (!content || content.dataset.lineDigits === digits) return;
  content.dataset.lineDigits = digits;
  content.style.setProperty('--line-gutter', Number(digits) * LINE_DIGIT_PX + 16 + 'px');
}

export function toggleIndentGuides() {
  prefs.showIndentGuides = !prefs.showIndentGuides;
  updateAidButtons();
  renderVisibleItems();
}

export function toggleLineNumbers() {
  prefs.showLineNumbers = !prefs.showLineNumbers;
  updateAidButtons();
  renderVisibleItems();
}

export function toggleMinimap() {
  prefs.showMinimap = !prefs.showMinimap;
  const minimap = ensureMinimapElements();
  if (minimap) minimap.classList.toggle('visible', prefs.showMinimap);
  updateAidButtons();
  if (prefs.showMinimap) {
    measureMinimap();
    minimapView.needsRedraw = true;
    updateMinimap();
  }
}

// The minimap lives beside the tree area; made here when the page has none.
function ensureMinimapElements() {
  let minimap = document.getElementById('minimap');
  if (!minimap) {
    const tree = document.getElementById('treeContainer');
    if (!tree || !tree.parentNode) return null;
    minimap = document.createElement('div');
    minimap.id = 'minimap';
    minimap.className = 'minimap';
    tree.after(minimap);
  }
  let content = document.getElementById('minimapContent');
  if (!content) {
    content = document.createElement('div');
    content.id = 'minimapContent';
    minimap.appendChild(content);
  }
  if (!document.getElementById('minimapViewport')) {
    const frame = document.createElement('div');
    frame.id = 'minimapViewport';
    content.appendChild(frame);
  }
  return minimap;
}

// Layout read, done by the full render before it writes, and when the minimap is shown.
function measureMinimap() {
  const minimap = document.getElementById('minimap');
  minimapView.height = minimap && prefs.showMinimap ? minimap.clientHeight : 0;
}

function minimapRowCount() {
  return state.jsonData === undefined ? 0 : getVisibleRowCount();
}

function drawMinimap(count, height) {
  const content = document.getElementById('minimapContent');
  if (!content) return;
  let canvas = minimapView.canvas;
  if (!canvas || !canvas.isConnected) {
    canvas = document.createElement('canvas');
    canvas.className = 'minimap-canvas';
    content.insertBefore(canvas, content.firstChild);
    minimapView.canvas = canvas;
  }
  const ratio = window.devicePixelRatio || 1;
  canvas.width = Math.round(MINIMAP_WIDTH * ratio);
  canvas.height = Math.round(height * ratio);
  canvas.style.height = height + 'px';
  const g = canvas.getContext('2d');
  g.clearRect(0, 0, canvas.width, canvas.height);
  const limit = state.expandAllMode ? MINIMAP_SAMPLES_EXPAND_ALL : MINIMAP_SAMPLES;
  const step = Math.max(1, Math.ceil(count / limit));
  const barHeight = Math.max(1, (step / count) * canvas.height);
  g.globalAlpha = 0.7;
  for (let i = 0; i < count; i += step) {
    // An indexed document's rows are sampled from what the page holds: no page is asked for.
    const row = state.rowSource ? state.rowSource.peekRow(i) : state.expandAllMode ? getVisibleRow(i) : state.visibleRows[i];
    if (!row) continue;
    const x = Math.min(row.depth * 3, 30) * ratio;
    const w = Math.min((30 + (String(row.key).length % 20) * 2) * ratio, canvas.width - x);
    g.fillStyle = minimapColor(row.value);
    g.fillRect(x, (i / count) * canvas.height, w, barHeight);
  }
  minimapView.needsRedraw = false;
}

// The rows' type colours of the theme: the dark ones vanish on the light background.
const MINIMAP_LIGHT = { string: '#a31515', number: '#098658', boolean: '#0000ff', null: '#0000ff', other: '#5a5a5a' };

function minimapColor(value) {
  if (prefs.theme !== 'light') return getTypeColor(value);
  return MINIMAP_LIGHT[JsonCore.kindOf(value)] || MINIMAP_LIGHT.other;
}

export function updateMinimap() {
  if (!prefs.showMinimap || state.jsonData === undefined) return;
  const height = minimapView.height;
  const count = minimapRowCount();
  if (height === 0 || count === 0) return;
  if (minimapView.needsRedraw || !minimapView.canvas) drawMinimap(count, height);
  const frame = document.getElementById('minimapViewport');
  if (!frame) return;
  const listHeight = treeView.listHeight || state.containerHeight;
  const visible = Math.ceil(listHeight / ROW_HEIGHT);
  const frameHeight = Math.max(MINIMAP_FRAME_MIN, Math.min(1, visible / count) * height);
  const progress = state.scrollTop / Math.max(1, count * ROW_HEIGHT - listHeight);
  const top = Math.min(Math.max(0, progress * (height - frameHeight)), height - frameHeight);
  frame.style.height = frameHeight + 'px';
  frame.style.top = top + 'px';
}

function scrollToMinimapPosition(event) {
  const minimap = document.getElementById('minimap');
  const count = minimapRowCount();
  if (!minimap || count === 0) return;
  const rect = minimap.getBoundingClientRect();
  if (rect.height <= 0) return;
  const p = Math.min(1, Math.max(0, (event.clientY - rect.top) / rect.height));
  const listHeight = treeView.listHeight || state.containerHeight;
  scrollTreeTo(p * count * ROW_HEIGHT - listHeight / 2);
}

const initMinimapEvents = watched('initMinimapEvents', function initMinimapEvents() {
  const minimap = ensureMinimapElements();
  if (!minimap) return;
  const end = () => { ui.minimapDragging = false; };
  minimap.addEventListener('pointerdown', (e) => {
    e.preventDefault();
    e.stopPropagation();
    minimap.setPointerCapture(e.pointerId);
    ui.minimapDragging = true;
    scrollToMinimapPosition(e);
  });
  minimap.addEventListener('pointermove', (e) => {
    if (ui.minimapDragging) scrollToMinimapPosition(e);
  });
  minimap.addEventListener('pointerup', (e) => {
    end();
    try {
      minimap.releasePointerCapture(e.pointerId);
    } catch {
      // the capture may already be gone
    }
  });
  minimap.addEventListener('pointercancel', end);
  minimap.addEventListener('lostpointercapture', end);
  minimap.addEventListener('wheel', (e) => {
    e.preventDefault();
    if (minimapRowCount() === 0) return;
    scrollTreeTo(state.scrollTop + MINIMAP_WHEEL_FACTOR * e.deltaY, true);
  }, { passive: false });
});

function markMinimapStale() {
  minimapView.needsRedraw = true;
}

// The bars are drawn in the theme's colours: a change of theme draws them anew.
export function redrawMinimap() {
  markMinimapStale();
  updateMinimap();
}

function drawTreeAids(count) {
  if (prefs.showLineNumbers) updateLineGutter(count);
  updateMinimap();
}

export function initTreeAids() {
  initMinimapEvents();
  updateAidButtons();
  addTreeAid({ measure: measureMinimap, draw: drawTreeAids });
  onActive('document', markMinimapStale);
  onActive('view', markMinimapStale);
  onActive('shown', markMinimapStale);
  onActive('measured', () => {
    markMinimapStale();
    updateMinimap();
  });
}
