// Search and replace over the active session: the search bar with its options, counter and
// stepping, the marked rows, the match list panel, and the replace bar. The rules (what
// matches, the match list, replacing inside strings) are SearchCore's; this file wires them
// to the session, the tree and the keyboard.
//
// The match list belongs to the session (matchList — read as searchMatches —,
// currentMatchIndex, the three options); a match's path is made when it is shown, stepped to
// or exported. The first slice of a search runs at once, and most searches end in it; a
// longer one goes on as a job of the session on the window's slice scheduler, so the window
// keeps painting: the counter shows "Suche…" and the share done, a new search, Escape, an
// edit or a switch of documents ends the running one, and the finished list is the one the
// synchronous walk gives. What decides is the walk's cost, not the document's size: a chain
// of 100,000 levels is a small file.

import SearchCore from '../core/search-core.js';
import Commands from '../core/commands.js';
import JsonCore from '../core/json-core.js';
import RowModel from '../core/row-model.js';
import { onActive, prefs, state } from './state.js';
import { wx } from './i18n.js';
import { isModKey, isTextField } from './keys.js';
import { showNotification } from './notices.js';
import { ROW_HEIGHT, expandPathTo, findVisibleRowIndex, renderTree, renderVisibleItems, updateCustomScrollbar } from './tree.js';
import { updateMinimap } from './gutters.js';
import { applyChange, runCancellable, saveUndoState, setValueAtPath } from './editing.js';
import EditCore from '../core/edit-core.js';
import SliceScheduler from '../core/slice-scheduler.js';
import { queueDocumentOperation } from './operations.js';
import { createDialog } from './dialog.js';
import { pair } from '../core/text-pair.js';
import { chooseDialog } from './choose-dialog.js';
import IndexMatches from '../core/index-matches.js';
import { lumoraBridge } from './bridge.js';
import { indexedReason } from './indexed.js';

const FIRST_SLICE_MS = 8; // the part of a search that runs before search() returns
const PREVIEW_LENGTH = 100; // characters of a container's JSON text in the match list
const EXPAND_CHUNK = 4096; // expansion entries added between two looks at the clock

const OPTION_BUTTONS = {
  btnSearchKeys: 'searchKeysOnly',
  btnSearchValues: 'searchValuesOnly',
  btnSearchRegex: 'searchRegex',
};

function el(id) {
  return document.getElementById(id);
}

function fieldText() {
  const input = el('searchInput');
  return input ? input.value : '';
}

function optionsOf(session) {
  return { keysOnly: session.searchKeysOnly, valuesOnly: session.searchValuesOnly, regex: session.searchRegex };
}

// ---------------------------------------------------------------------------------------
// The match list of a session

// Every writer of the list goes through the session's setMatches, so the nodes the rows are
// marked by always belong to the list.
function clearMatchList(session) {
  session.setMatches([], -1);
}

// The search running in slices, if any: { session, job (the scheduler's), cancelled }.
let running = null;

function isSearching() {
  return running !== null && running.session === state;
}

function cancelRunningSearch() {
  if (running === null) return;
  const r = running;
  running = null;
  r.cancelled = true;
  r.job.cancel();
}

// ---------------------------------------------------------------------------------------
// An indexed document's search runs on the host (index_search, on worker threads over the
// mapped file) with its progress as events; the matches stay there and the match list asks
// for pages of them as they are shown (IndexMatches). Its running search is `running` too,
// with a `job` whose cancel asks the host to stop.

function hostMatchList(session, count) {
  const { doc } = session.indexed;
  return IndexMatches.create({
    count,
    fetch: (from, to) => lumoraBridge.invoke('index_matches', { doc, from, to }),
    onFilled: () => {
      if (session !== state) return;
      renderVisibleItems();
      if (matchListModal !== null) drawMatchList();
    },
  });
}

function searchIndexed(session, text) {
  const options = optionsOf(session);
  let query = text;
  if (options.regex) {
    const mapped = IndexMatches.hostRegex(text);
    if (mapped.error !== undefined || mapped.unsupported !== undefined) {
      showNotification(mapped.error !== undefined ? wx('RegEx Fehler: ', 'RegEx error: ') + mapped.error
        : wx(`Dieser Teil eines regulären Ausdrucks wird bei Dateien dieser Größe nicht unterstützt: ${mapped.unsupported}`,
          `This part of a regular expression is not supported for files of this size: ${mapped.unsupported}`), 'error');
      updateSearchInfo();
      renderVisibleItems();
      return Promise.resolve(session.searchMatches);
    }
    query = mapped.pattern;
  }
  const { doc } = session.indexed;
  let progress = 0;
  const r = { session, cancelled: false, job: null };
  r.job = {
    get progress() { return progress; },
    cancel() { lumoraBridge.invoke('index_search_cancel', { doc }).catch(() => {}); },
  };
  const stop = lumoraBridge.listen('index-search-progress', ({ payload }) => {
    if (!payload || payload.doc !== doc || !(payload.total > 0)) return;
    progress = payload.done / payload.total;
    if (running === r) showSearching(progress);
  });
  running = r;
  updateSearchInfo();
  renderVisibleItems();
  const args = { doc, query, keysOnly: options.keysOnly, valuesOnly: options.valuesOnly, regex: options.regex };
  return lumoraBridge.invoke('index_search', args).then(async (answer) => {
    stop();
    if (r.cancelled) return null;
    if (running === r) running = null;
    session.matchList = hostMatchList(session, answer.count);
    session.currentMatchIndex = answer.count > 0 ? 0 : -1;
    if (session !== state) return session.searchMatches;
    updateSearchInfo();
    if (answer.count > 0) await showIndexedMatch(session, 0);
    else renderVisibleItems();
    return session.searchMatches;
  }, (e) => {
    stop();
    if (running === r) running = null;
    if (!r.cancelled && session === state) {
      showNotification(wx('Suche fehlgeschlagen: ', 'Search failed: ') + String(e && e.message ? e.message : e), 'error');
      updateSearchInfo();
    }
    return null;
  });
}

// Opens the way to match `index` of an indexed document (its path asked for when its page is
// not in) and puts its row in the middle of the view.
async function showIndexedMatch(session, index) {
  const path = await session.matchList.load(index);
  if (path === null || session !== state) return;
  await expandPathTo(path);
  if (session !== state || session.currentMatchIndex !== index) return;
  renderTree();
  scrollToMatch();
}

// Opens the listed branches `from` … `to` that show the matches; a search whose list of
// branches would cost more than its walk (a deep chain) opens everything instead.
function openBranches(session, result, from, to) {
  if (result.expandAll) RowModel.expandAllForLine(session);
  else RowModel.addExpandedPaths(session, result.expand.paths(from, to));
}

// Runs the search field's query from scratch. Answers a promise of the session's new match
// list (settled at once when the search ends in its first slice; a cancelled search answers
// null).
export function search() {
  cancelRunningSearch();
  const session = state;
  const text = fieldText();
  // The finished search's matches go before the next one collects its own: never both at once.
  clearMatchList(session);
  if (SearchCore.queryOf(text) === '' || session.jsonData === undefined) {
    updateSearchInfo();
    renderTree();
    return Promise.resolve(session.searchMatches);
  }
  if (session.indexed) return searchIndexed(session, SearchCore.queryOf(text));
  const walk = SearchCore.createSearchJob(session.jsonData, text, optionsOf(session));
  if (walk.step(performance.now() + FIRST_SLICE_MS)) {
    openBranches(session, walk.result, 0, walk.result.expand.length);
    showResult(session, walk.result);
    return Promise.resolve(session.searchMatches);
  }
  // The old marks went at once; the counter says what runs before the walk starts.
  const r = { session, job: null, cancelled: false };
  r.job = session.run(function* searchInSlices(slice) {
    while (!walk.step(performance.now() + slice.timeLeft())) yield walk.progress;
    // The branches to open, also in slices: there may be millions.
    const result = walk.result;
    if (result.expandAll) openBranches(session, result, 0, 0);
    for (let i = 0; i < result.expand.length; i += EXPAND_CHUNK) {
      openBranches(session, result, i, Math.min(result.expand.length, i + EXPAND_CHUNK));
      yield 1;
    }
    return result;
  }, { onProgress: (p) => { if (running === r) showSearching(p); } });
  running = r;
  updateSearchInfo();
  renderVisibleItems();
  return r.job.promise.then((result) => {
    if (running === r) running = null;
    showResult(session, result);
    return session.searchMatches;
  }, () => {
    if (running === r) running = null;
    if (session === state) updateSearchInfo();
    return null;
  });
}

function showResult(session, result) {
  session.setMatches(result.matches, result.currentMatchIndex);
  if (session !== state) return;
  updateSearchInfo();
  renderTree();
  if (session.currentMatchIndex >= 0) scrollToMatch();
}

// Marks root, every ancestor of `path` and `path` itself as expanded.
// Escape in the search field: the text stays, the matches and their marks go.
function endSearch() {
  cancelRunningSearch();
  el('searchInput').blur();
  clearMatchList(state);
  updateSearchInfo();
  renderVisibleItems();
}

// ---------------------------------------------------------------------------------------
// Stepping, scrolling and the counter

export function nextMatch() {
  step(SearchCore.nextMatchIndex);
}

export function prevMatch() {
  step(SearchCore.prevMatchIndex);
}

function step(move) {
  const count = state.searchMatches.length;
  if (count === 0) return;
  state.currentMatchIndex = move(state.currentMatchIndex, count);
  updateSearchInfo();
  if (state.indexed) showIndexedMatch(state, state.currentMatchIndex);
  else scrollToMatch();
}

// The current match's row in the middle of the tree view; a match whose row is not shown
// (beyond the depth limit of expand-all mode, or in a branch closed since) scrolls nothing.
export function scrollToMatch() {
  if (state.currentMatchIndex < 0) return;
  const index = findVisibleRowIndex(state.matchList.pathAt(state.currentMatchIndex));
  if (index >= 0) state.scrollTop = Math.max(0, index * ROW_HEIGHT - state.containerHeight / 2);
  updateCustomScrollbar();
  renderVisibleItems();
  if (prefs.showMinimap) updateMinimap();
}

function showSearching(progress) {
  const info = el('searchInfo');
  if (!info) return;
  const share = Math.floor(Math.min(1, Math.max(0, progress || 0)) * 100);
  info.textContent = `${wx('Suche…', 'Searching…')} ${share} %`;
  info.classList.add('searching');
}

export function updateSearchInfo() {
  const info = el('searchInfo');
  if (!info) return;
  if (isSearching()) {
    showSearching(running.job ? running.job.progress : 0);
  } else {
    const figures = SearchCore.searchInfo(state.searchMatches.length, state.currentMatchIndex, fieldText());
    info.textContent = figures.position !== '' ? figures.position : figures.noMatches ? wx('Keine Treffer', 'No matches') : '';
    info.classList.remove('searching');
  }
  const navigable = state.searchMatches.length > 0;
  for (const id of ['btnPrev', 'btnNext', 'btnMatchList']) if (el(id)) el(id).disabled = !navigable;
  updateReplaceButtons();
}

// ---------------------------------------------------------------------------------------
// Options

function toggleOption(name) {
  const next = SearchCore.toggleOption(optionsOf(state), name);
  state.searchKeysOnly = next.keysOnly;
  state.searchValuesOnly = next.valuesOnly;
  state.searchRegex = next.regex;
  updateSearchButtons();
  search();
}

export function toggleSearchKeys() { toggleOption('keysOnly'); }
export function toggleSearchValues() { toggleOption('valuesOnly'); }
export function toggleSearchRegex() { toggleOption('regex'); }

export function updateSearchButtons() {
  for (const [id, name] of Object.entries(OPTION_BUTTONS)) {
    const button = el(id);
    if (!button) continue;
    button.classList.toggle('active', Boolean(state[name]));
    button.setAttribute('aria-pressed', state[name] ? 'true' : 'false');
  }
}

// ---------------------------------------------------------------------------------------
// The match list panel

let matchListModal = null; // the open list's modal handle
let matchListDialog = null; // made at start-up and kept

function previewOf(value) {
  if (JsonCore.isContainer(value)) {
    const text = JSON.stringify(value);
    return text.length > PREVIEW_LENGTH ? text.slice(0, PREVIEW_LENGTH) : text;
  }
  if (value === undefined) return '';
  return JsonCore.isExactNumber(value) ? JsonCore.numberText(value) : String(value);
}

function valueAt(path) {
  try {
    return JsonCore.getAtPath(state.jsonData, path);
  } catch {
    return undefined; // an edit took the node away since the search
  }
}

// Entries are drawn for the part of the list in view only: a list of a million matches
// costs a screenful of elements.
const ENTRY_HEIGHT = 44;
const ENTRY_OVERSCAN = 10;

function drawMatchList() {
  const content = el('matchListContent');
  const matches = state.matchList;
  const first = Math.max(0, Math.floor(content.scrollTop / ENTRY_HEIGHT) - ENTRY_OVERSCAN);
  const last = Math.min(matches.length, first + Math.ceil((content.clientHeight || 400) / ENTRY_HEIGHT) + 2 * ENTRY_OVERSCAN);
  const layer = content.firstElementChild;
  const items = [];
  for (let i = first; i < last; i++) {
    const item = document.createElement('div');
    item.className = i === state.currentMatchIndex ? 'match-list-item current' : 'match-list-item';
    item.dataset.index = String(i);
    item.style.top = i * ENTRY_HEIGHT + 'px';
    const path = document.createElement('div');
    path.className = 'match-list-path';
    const text = matches.pathAt(i);
    path.textContent = text === null ? '…' : text; // an indexed document's page is on its way
    const preview = document.createElement('div');
    preview.className = 'match-list-preview';
    preview.textContent = text === null || state.indexed ? '' : previewOf(valueAt(text));
    item.append(path, preview);
    items.push(item);
  }
  layer.replaceChildren(...items);
}

function matchListTitle(count) {
  return pair(`Suchergebnisse (${count} Treffer)`, `Search Results (${count} ${count === 1 ? 'match' : 'matches'})`);
}

function buildMatchList() {
  matchListDialog = createDialog({
    id: 'matchListPanel', className: 'match-list-panel', titleId: 'matchListTitle', closeId: 'btnMatchListClose',
    backdropId: 'matchListOverlay', backdropClass: 'match-list-backdrop', bodyId: 'matchListContent',
    bodyClass: 'match-list-content', title: pair('Suchergebnisse', 'Search Results'), keep: true, backdropClose: true,
  });
}

export function showMatchList() {
  const matches = state.searchMatches;
  if (matches.length === 0 || matchListModal !== null) return;
  matchListDialog.setText(matchListDialog.title, 'text', matchListTitle(matches.length));
  const content = el('matchListContent');
  const layer = document.createElement('div');
  layer.className = 'match-list-layer';
  layer.style.height = matches.length * ENTRY_HEIGHT + 'px';
  content.replaceChildren(layer);
  matchListModal = matchListDialog.open({
    focus: matchListDialog.closeButton,
    onClose: () => {
      matchListModal = null;
      content.replaceChildren();
    },
  });
  const current = Math.max(0, state.currentMatchIndex);
  content.scrollTop = Math.max(0, current * ENTRY_HEIGHT - content.clientHeight / 2 + ENTRY_HEIGHT / 2);
  drawMatchList();
}

export function hideMatchList() {
  if (matchListModal !== null) matchListModal.close();
}

export function goToMatchFromList(index) {
  if (!(index >= 0 && index < state.searchMatches.length)) return;
  state.currentMatchIndex = index;
  if (state.indexed) {
    showIndexedMatch(state, index);
    updateSearchInfo();
    hideMatchList();
    return;
  }
  expandPathTo(state.matchList.pathAt(index));
  renderTree();
  scrollToMatch();
  updateSearchInfo();
  hideMatchList();
}

// ---------------------------------------------------------------------------------------
// The replace bar

let replaceBarVisible = false;

export function toggleReplaceBar() {
  replaceBarVisible = !replaceBarVisible;
  el('replaceBar').classList.toggle('visible', replaceBarVisible);
  const toggle = el('btnToggleReplace');
  toggle.textContent = replaceBarVisible ? '▼' : '▶';
  toggle.classList.toggle('active', replaceBarVisible);
  toggle.setAttribute('aria-expanded', replaceBarVisible ? 'true' : 'false');
  if (replaceBarVisible) el('replaceInput').focus();
  updateReplaceButtons();
}

export function showReplaceBar() {
  if (!replaceBarVisible) toggleReplaceBar();
  const input = el('searchInput');
  input.focus();
  input.select();
}

export function updateReplaceButtons() {
  const enabled = replaceBarVisible && state.searchMatches.length > 0;
  for (const id of ['btnReplace', 'btnReplaceAll']) if (el(id)) el(id).disabled = !enabled;
}

function replacementText() {
  return el('replaceInput').value;
}

export function replaceCurrentMatch() {
  if (state.indexed) return refuseIndexedReplace();
  if (state.jsonData === undefined || state.searchMatches.length === 0 || state.currentMatchIndex < 0) {
    return Promise.resolve(false);
  }
  const path = state.matchList.pathAt(state.currentMatchIndex);
  const plan = SearchCore.planReplaceCurrent(state.jsonData, path, fieldText(), optionsOf(state), replacementText());
  if (plan.notString) {
    showNotification(wx('Nur String-Werte werden ersetzt', 'Only string values are replaced'), 'warning');
    return Promise.resolve(false);
  }
  if (plan.error !== undefined) {
    showNotification(wx('RegEx Fehler: ', 'RegEx error: ') + plan.error, 'error');
    return Promise.resolve(false);
  }
  saveUndoState(JsonCore.parentPath(path));
  // Only a string is written over a string: no key set and no row count changes.
  setValueAtPath(path, plan.change.value, true);
  state.emit('changed');
  return search().then(() => {
    showNotification(wx('1 ersetzt', '1 replaced'));
    return true;
  });
}

// Replacing walks the matches' values in the page; an indexed document's stay on the host.
function refuseIndexedReplace() {
  showNotification(indexedReason(), 'info', 6000);
  return Promise.resolve(false);
}

export function replaceAllMatches() {
  if (state.indexed) return refuseIndexedReplace();
  if (state.jsonData === undefined || state.searchMatches.length === 0) return Promise.resolve(false);
  const session = state;
  const job = () => replaceAllJob(session, session.matchList, fieldText(), optionsOf(session), replacementText());
  const done = session.searchMatches.length <= SLICED_REPLACE_ALL
    ? Promise.resolve(SliceScheduler.runSync(job))
    : queueDocumentOperation(() => runReplaceAll(session, job), { status: wx('Ersetze alle Treffer…', 'Replacing all matches…') });
  return done.then((result) => {
    if (result === null || session !== state) return false;
    if (result.change !== null) applyChange(result.change);
    const plan = result.plan;
    return search().then(() => {
      showNotification(wx(`${plan.count} Treffer ersetzt`, `${plan.count} ${plan.count === 1 ? 'match' : 'matches'} replaced`));
      return true;
    });
  });
}

// The chord replaces all matches at once, the bar shown or not. With the bar hidden the user
// sees neither the replacement nor the buttons, so the chord asks first (an empty
// replacement deletes every occurrence); the question's focus is on "Abbrechen".
function replaceAllFromChord() {
  if (replaceBarVisible) return replaceAllMatches();
  if (state.jsonData === undefined || state.searchMatches.length === 0) return Promise.resolve(false);
  const session = state;
  const count = state.searchMatches.length;
  const search = fieldText();
  const replacement = replacementText();
  const werden = count === 1 ? 'wird' : 'werden';
  const matches = count === 1 ? 'match' : 'matches';
  const text = replacement === ''
    ? wx(`Die Ersetzungsleiste ist ausgeblendet. Die Ersetzung ist leer: ${count} Treffer von „${search}“ ${werden} gelöscht.`,
      `The replace bar is hidden. The replacement is empty: ${count} ${matches} of "${search}" will be deleted.`)
    : wx(`Die Ersetzungsleiste ist ausgeblendet. ${count} Treffer von „${search}“ ${werden} durch „${replacement}“ ersetzt.`,
      `The replace bar is hidden. ${count} ${matches} of "${search}" will be replaced with "${replacement}".`);
  return chooseDialog(wx('Alle Treffer ersetzen?', 'Replace all matches?'), text, [
    ['cancel', wx('Abbrechen', 'Cancel')],
    ['replace', wx('Alle ersetzen', 'Replace All')],
  ]).then((answer) => (answer === 'replace' && session === state ? replaceAllMatches() : false));
}

// Matches above this many are replaced by a slice job, with the page inert, its progress in
// the status bar and Escape ending it (nothing changes then).
const SLICED_REPLACE_ALL = 20000;

// Plans and writes the replacements as one undo step: changes as data, the replaced texts
// held by the step, no copy of the document.
function* replaceAllJob(session, matches, field, options, replacement) {
  const plan = yield* SearchCore.planReplaceAllJob(session.jsonData, matches, field, options, replacement, (p) => p / 2);
  const change = yield* EditCore.setValuesJob(session, plan.changes, (p) => 0.5 + p / 2);
  return { plan, change };
}

// The job in slices; answers its result, or null when Escape ended it.
async function runReplaceAll(session, job) {
  try {
    return await runCancellable(job, wx('Ersetze alle Treffer…', 'Replacing all matches…'));
  } catch (e) {
    if (!SliceScheduler.isCancelled(e)) throw e;
    showNotification(wx('Ersetzen abgebrochen', 'Replacing cancelled'));
    return null;
  }
}

// ---------------------------------------------------------------------------------------
// Keyboard

// The search chords: Mod+H also from any text field; in the search and replace fields the
// stepping, list and replace-all chords too, which edit no text there. Answers whether the
// key press was one of them.
export function handleSearchKey(event) {
  if (!isModKey(event) || event.altKey) return false;
  const key = event.key.toLowerCase();
  const inField = isTextField(event.target);
  const ownField = inField && event.target instanceof Element && event.target.closest('#searchBar, #replaceBar') !== null;
  // The chords are the command table's; which of them a text field lets through is the
  // search bar's rule: replace chords from anywhere, but replace-all not from another field.
  const id = Commands.commandForChord({ key, mod: true, shift: event.shiftKey, alt: false });
  let command = null;
  if (id === 'toggle_replace') command = showReplaceBar;
  else if (id === 'replace_all') command = (!inField || ownField) && replaceAllFromChord;
  else if (inField && !ownField) command = null;
  else if (id === 'search') command = focusSearchField;
  else if (id === 'next_match') command = nextMatch;
  else if (id === 'prev_match') command = prevMatch;
  else if (id === 'match_list') command = showMatchList;
  if (!command) return false;
  event.preventDefault();
  if (!event.repeat) command();
  return true;
}

export function focusSearchField() {
  const input = el('searchInput');
  input.focus();
  input.select();
}

function onSearchFieldKey(event) {
  if (event.key === 'Enter') {
    event.preventDefault();
    if (event.shiftKey) prevMatch();
    else search();
  } else if (event.key === 'Escape') {
    event.preventDefault();
    endSearch();
  }
}

function onReplaceFieldKey(event) {
  if (event.key === 'Enter') {
    event.preventDefault();
    if (event.shiftKey) replaceAllMatches();
    else replaceCurrentMatch();
  } else if (event.key === 'Escape') {
    event.preventDefault();
    if (replaceBarVisible) toggleReplaceBar();
    el('replaceInput').blur();
  }
}

// ---------------------------------------------------------------------------------------
// Texts and wiring

export function updateSearchLanguage() {
  // The bar's placeholders are static markup; the list's title is its dialog's.
  updateSearchInfo();
}

let platformText = (text) => text;

// Once at start-up. `labels` turns the Mac key symbols into the platform's.
export function initSearch(labels) {
  if (labels) platformText = labels;
  el('searchInput').addEventListener('keydown', onSearchFieldKey);
  el('replaceInput').addEventListener('keydown', onReplaceFieldKey);
  // The bar's buttons are the command table's (see commands.js).
  buildMatchList();
  el('matchListContent').addEventListener('scroll', () => { if (matchListModal !== null) drawMatchList(); });
  el('matchListContent').addEventListener('click', (event) => {
    const item = event.target instanceof Element ? event.target.closest('.match-list-item') : null;
    if (item) goToMatchFromList(Number(item.dataset.index));
  });
  // A path query's results replace the match list: the counter and buttons follow.
  onActive('matches', () => updateSearchInfo());
  // The field's text belongs to the session on screen: a new document starts without a
  // search (field, counter and options cleared), another tab brings its own text, options
  // and counter back, so Enter and Replace work on the text its matches were found with.
  el('searchInput').addEventListener('input', () => { state.searchText = fieldText(); });
  onActive('document', () => {
    cancelRunningSearch();
    hideMatchList();
    el('searchInput').value = '';
    state.searchText = '';
    updateSearchButtons();
    updateSearchInfo();
  });
  onActive('shown', () => {
    cancelRunningSearch(); // one of the document that gave way, whose jobs have ended
    hideMatchList();
    el('searchInput').value = state.searchText;
    updateSearchButtons();
    updateSearchInfo();
  });
  // An edit leaves the list as it is (its paths may stop resolving until the next search);
  // a search that was walking the old content has been ended by the edit.
  onActive('changed', () => updateSearchInfo());
  updateSearchButtons();
  updateSearchInfo();
}
