// The three read-only analyses of the active document, each in its own modal panel:
// statistics (node counts by type, depth, the most frequent keys), identical records inside
// arrays (each entry jumps to its record), and the inferred schema. The walks and their rules
// are InspectCore's; this file draws their answers, always as text, never as markup.
//
// Statistics and duplicates walk the whole document. Each first gets one slice at once:
// a small document is done within it and its panel opens complete; on a large one the panel
// opens with the share done and the walk goes on as a job of the session on the window's
// slice scheduler, so the window keeps painting. Closing the panel (✕, backdrop, Escape) ends
// the job; a result the job finishes with equals the one walked at once.

import InspectCore from '../core/inspect-core.js';
import { onActive, prefs, state } from './state.js';
import { allowDocumentFeature, formatSize } from './document.js';
import { setStatusText } from './notices.js';
import { createDialog } from './dialog.js';
import { make } from './dom.js';
import { navigateToPath } from './bookmarks.js';
import { tx, wx } from './i18n.js';
import { errorPair, pair } from '../core/text-pair.js';

const now = () => performance.now();
const FIRST_SLICE_MS = 8; // the walk's share before the panel decides to show progress

// Counts with the digit grouping of the UI's language.
function count(n) {
  return n.toLocaleString(prefs.language === 'en' ? 'en-US' : 'de-DE');
}

// ---------------------------------------------------------------------------------------
// A panel: its dialog (made at start-up and kept) and the job filling it

const PANELS = {
  stats: { id: 'statsModal', backdropId: 'statsOverlay', closeId: 'btnStatsClose', bodyId: 'statsContent',
    title: pair('📊 Statistik', '📊 Statistics') },
  dupes: { id: 'dupesModal', backdropId: 'dupesOverlay', closeId: 'btnDupesClose', bodyId: 'dupesContent',
    title: pair('🔍 Duplikate', '🔍 Duplicates') },
  schema: { id: 'schemaModal', backdropId: 'schemaOverlay', closeId: 'btnSchemaClose', bodyId: 'schemaContent',
    bodyClass: 'schema-content', title: pair('📐 Schema-Validierung', '📐 Schema Validation') },
};

const dialogs = new Map(); // name → its dialog
const panels = new Map(); // name → { modal, job, content, redraw } while open

function buildPanels() {
  for (const [name, panel] of Object.entries(PANELS)) {
    dialogs.set(name, createDialog({
      ...panel, className: 'inspect-modal', backdropClass: 'inspect-backdrop', titleId: panel.id.replace('Modal', 'Title'),
      keep: true, backdropClose: true,
      // What the panel shows is drawn again in the new language.
      onLanguage: () => {
        const entry = panels.get(name);
        if (entry && entry.redraw) entry.redraw();
      },
    }));
  }
}

function openPanel(name) {
  const dialog = dialogs.get(name);
  const entry = { modal: null, job: null, content: dialog.body, redraw: null };
  panels.set(name, entry);
  entry.modal = dialog.open({
    focus: dialog.closeButton,
    onClose: () => {
      if (panels.get(name) === entry) panels.delete(name);
      if (entry.job) entry.job.cancel(); // a closed panel wants no result
    },
  });
  return entry;
}

function closePanel(name) {
  const entry = panels.get(name);
  if (entry) entry.modal.close();
}

function isOpen(name) {
  return panels.has(name);
}

function progressView(label, share) {
  const box = make('div', 'inspect-progress');
  box.setAttribute('role', 'status');
  const text = make('div', 'inspect-progress-text');
  const track = make('div', 'inspect-progress-track');
  const bar = make('div', 'inspect-progress-bar');
  track.append(bar);
  box.append(text, track);
  const show = (p) => {
    const percent = Math.floor(Math.max(0, Math.min(1, Number(p) || 0)) * 100);
    text.textContent = `${label} ${percent} %`;
    bar.style.width = percent + '%';
  };
  show(share);
  return { box, show };
}

// Walks `walk` for one slice at once; a walk that is done draws its result (`draw`) and
// answers null. Otherwise the panel shows progress and the rest runs as a job of the
// session: `draw` follows when it ends, unless the panel was closed or the document
// changed meanwhile.
function runWalk(name, entry, walk, label, draw) {
  const content = entry.content;
  if (walk.step(now() + FIRST_SLICE_MS)) {
    draw(walk.result);
    return;
  }
  const progress = progressView(label, walk.progress);
  content.replaceChildren(progress.box);
  const session = state;
  entry.job = session.run(function* walkInSlices(slice) {
    while (!walk.step(now() + slice.timeLeft())) yield walk.progress;
    return walk.result;
  }, { onProgress: (p) => progress.show(p) });
  entry.job.promise.then((result) => {
    entry.job = null;
    if (panels.get(name) === entry && session === state) draw(result);
  }, (error) => {
    entry.job = null;
    if (panels.get(name) !== entry) return;
    if (error && error.cancelled) {
      closePanel(name); // the document changed under the walk: its answer would be stale
      return;
    }
    console.error(`${name}:`, error);
    content.replaceChildren(make('div', 'inspect-error', tx(errorPair(error))));
  });
}

function documentReady() {
  return state.jsonData !== undefined && allowDocumentFeature();
}

// ---------------------------------------------------------------------------------------
// Statistics

// The node count when the tree's measurement knows it, for an even progress figure.
function knownTotal(session) {
  return session.metadataDirty || session.pendingMeasurement ? 0 : session.totalExpandedCount;
}

export function computeStatistics(data) {
  return InspectCore.computeStatistics(data);
}

export function showStatistics() {
  if (isOpen('stats') || !documentReady()) return;
  const data = state.jsonData;
  const walk = InspectCore.createStatisticsWalk(data, { total: knownTotal(state) });
  const entry = openPanel('stats');
  entry.content.replaceChildren();
  runWalk('stats', entry, walk, wx('Statistik wird berechnet…', 'Computing statistics…'), (stats) => {
    entry.redraw = () => renderStatistics(entry.content, stats);
    entry.redraw();
  });
}

export function hideStatistics() {
  closePanel('stats');
}

function card(value, label) {
  const box = make('div', 'stats-card');
  box.append(make('div', 'stats-card-value', value), make('div', 'stats-card-label', label));
  return box;
}

function renderStatistics(content, stats) {
  const cards = make('div', 'stats-cards');
  cards.append(
    card(count(InspectCore.totalNodes(stats)), wx('Knoten gesamt', 'Total nodes')),
    card(count(stats.maxDepth), wx('Max. Tiefe', 'Max. depth')),
    card(formatSize(state.fileSize), wx('Dateigröße', 'File size')),
    card(count(stats.uniqueKeys.size), wx('Unique Keys', 'Unique keys')),
  );
  const chart = make('div', 'stats-bars');
  const bars = InspectCore.statisticsBars(stats);
  for (const bar of bars) {
    const row = make('div', 'stats-bar-row');
    const track = make('div', 'stats-bar-track');
    const fill = make('div', 'stats-bar');
    fill.id = bar.id;
    track.append(fill);
    row.append(make('span', 'stats-bar-label', tx(bar.label)), track, make('span', 'stats-bar-count', count(bar.count)));
    chart.append(row);
  }
  const parts = [cards, chart];
  const top = InspectCore.topKeys(stats);
  if (top.length > 0) {
    const list = make('div', 'stats-keys');
    for (const { key, count: n } of top) {
      const row = make('div', 'stats-key-row');
      row.append(make('span', 'stats-key', key), make('span', 'stats-key-count', count(n)));
      list.append(row);
    }
    parts.push(make('h3', 'stats-heading', wx('Häufigste Keys', 'Most frequent keys')), list);
  }
  content.replaceChildren(...parts);
  // Widths and colours once the bars are in place, so they grow from zero.
  for (const bar of bars) {
    const fill = content.querySelector('#' + bar.id);
    fill.style.width = bar.percent + '%';
    fill.style.backgroundColor = bar.colour;
  }
}

// ---------------------------------------------------------------------------------------
// Duplicates

export function findDuplicates(data) {
  return InspectCore.findDuplicates(data).groups;
}

export function showDuplicates() {
  if (isOpen('dupes') || !documentReady()) return;
  setStatusText(wx('Suche Duplikate...', 'Searching duplicates...'));
  const walk = InspectCore.createDuplicatesWalk(state.jsonData);
  const entry = openPanel('dupes');
  entry.content.replaceChildren();
  runWalk('dupes', entry, walk, wx('Suche Duplikate…', 'Searching duplicates…'), (result) => {
    entry.redraw = () => {
      const summary = InspectCore.duplicatesSummary(result, prefs.language);
      entry.content.replaceChildren(renderDuplicates(result.groups, summary));
      return summary;
    };
    setStatusText(entry.redraw());
  });
}

export function hideDuplicates() {
  closePanel('dupes');
}

// The groups as a list: a header per group, then one entry per record, each a button that
// closes the panel and jumps to its record. `summary`: the line above them (how many groups
// are shown of how many found).
export function renderDuplicates(groups, summary) {
  const fragment = document.createDocumentFragment();
  if (groups.length === 0) {
    fragment.append(make('div', 'dupes-empty', summary || wx('Keine Duplikate gefunden.', 'No duplicates found.')));
    return fragment;
  }
  if (summary) fragment.append(make('div', 'dupes-summary', summary));
  for (const group of groups) {
    const box = make('div', 'dupes-group');
    const header = make('div', 'dupes-group-header');
    header.append(make('span', 'dupes-count', group.count + wx('× identisch: ', '× identical: ')), make('span', 'dupes-preview', group.preview));
    box.append(header);
    for (const path of group.paths) {
      const item = make('button', 'dupes-group-item', path);
      item.type = 'button';
      item.dataset.path = path;
      box.append(item);
    }
    fragment.append(box);
  }
  return fragment;
}

function handleDuplicateClick(event) {
  const item = event.target instanceof Element ? event.target.closest('.dupes-group-item') : null;
  if (!item) return;
  const path = item.dataset.path;
  hideDuplicates();
  navigateToPath(path);
}

// ---------------------------------------------------------------------------------------
// Schema

export function inferSchema(value, depth = 0) {
  return InspectCore.inferSchema(value, depth);
}

export function mergeSchemas(list) {
  return InspectCore.mergeSchemas(list);
}

// The schema as lines (class schema-node) of spans, indentation kept in the text.
export function renderSchemaTree(schema, indent = '') {
  const fragment = document.createDocumentFragment();
  for (const segments of InspectCore.schemaLines(schema, indent, [], prefs.language)) {
    const line = make('div', 'schema-node');
    for (const { text, cls } of segments) {
      if (cls === '') line.append(text);
      else line.append(make('span', cls, text));
    }
    fragment.append(line);
  }
  return fragment;
}

// Bounded by the schema's depth and sample limits, so it runs at once on any document.
export function showSchema() {
  if (isOpen('schema') || !documentReady()) return;
  const schema = inferSchema(state.jsonData, 0);
  const content = dialogs.get('schema').body;
  const entry = openPanel('schema');
  entry.redraw = () => content.replaceChildren(renderSchemaTree(schema, ''));
  entry.redraw();
}

export function hideSchema() {
  closePanel('schema');
}

// ---------------------------------------------------------------------------------------
// Wiring (once, at start-up)

export function hideInspectPanels() {
  for (const name of [...panels.keys()]) closePanel(name);
}

export function initInspect() {
  buildPanels();
  dialogs.get('dupes').body.addEventListener('click', handleDuplicateClick);
  // What the panels show belongs to the document they were opened on.
  onActive('document', hideInspectPanels);
}
