// Pipelines: the transformation assistant from the workspace bar's "Transformationen…". A
// list of 1 to 50 steps runs over the whole document as one transformation (PipelineCore,
// on a private copy in slices, so the source never changes and the window keeps painting);
// the result replaces the document as one undo step (a reference entry: undo swaps the
// trees back without copying) or opens as a new unsaved tab. Named step lists are kept as
// profiles under `lumora-pipelines`.

import JsonCore from '../core/json-core.js';
import RowModel from '../core/row-model.js';
import PipelineCore from '../core/pipeline-core.js';
import WorkspaceCore from '../core/workspace-core.js';
import { scheduler, state, ui } from './state.js';
import { wait } from './document.js';
import { errorPair, pair } from '../core/text-pair.js';
import { installTransformResult } from './editing.js';
import { createDialog } from './dialog.js';
import { showNotification } from './notices.js';
import { tx, wx } from './i18n.js';
import { openResultTab, selectOf } from './transform.js';
import { make } from './dom.js';
import { renderDocumentTabs, stashDocument } from './workspace.js';

const PREPARE_PAINT_MS = 16;
const FLAT_OPS = ['flatten', 'unflatten'];

function opLabels() {
  return [
    ['rename', wx('Feld umbenennen', 'Rename field')],
    ['delete', wx('Feld löschen', 'Delete field')],
    ['convert', wx('Typ konvertieren', 'Convert type')],
    ['trim', wx('Text trimmen', 'Trim text')],
    ['replace', wx('Text ersetzen', 'Replace text')],
    ['merge', wx('Felder zusammenführen', 'Merge fields')],
    ['split', wx('Feld aufteilen', 'Split field')],
    ['flatten', 'Flatten'],
    ['unflatten', 'Unflatten'],
  ];
}

// The inputs of a step row, in order: [step field, kind, label, required].
function inputsOf(op) {
  const field = ['field', 'text', wx('Feldname', 'Field name'), true];
  const separatorList = ['separator', 'separator', wx('Trennzeichen', 'Separator'), false];
  switch (op) {
    case 'flatten': return [separatorList, ['arrays', 'arrays', 'Arrays', false]];
    case 'unflatten': return [separatorList];
    case 'rename': return [field, ['target', 'text', wx('Zielfeld', 'Target field'), true]];
    case 'delete':
    case 'trim': return [field];
    case 'convert': return [field, ['type', 'type', wx('Zieltyp', 'Target type'), false]];
    case 'replace': return [field, ['target', 'text', wx('Ersetzen durch', 'Replace with'), false],
      ['value', 'text', wx('Suchtext (wörtlich)', 'Find text (literal)'), true]];
    case 'merge': return [['field', 'text', wx('Quellfelder (kommagetrennt)', 'Source fields (comma separated)'), true],
      ['target', 'text', wx('Zielfeld', 'Target field'), true], ['separator', 'text', wx('Trennzeichen', 'Separator'), false]];
    case 'split': return [field, ['target', 'text', wx('Zielfelder (kommagetrennt)', 'Target fields (comma separated)'), true],
      ['separator', 'text', wx('Trennzeichen', 'Separator'), true]];
    default: return [];
  }
}

// An input counts as empty: the separator and the search text when they are the empty text,
// every other text when it is blank.
function missing(key, text) {
  return key === 'separator' || key === 'value' ? text === '' : text.trim() === '';
}

const P = {
  modal: null,
  els: null,
  steps: [],
  profiles: [],
  busy: false,
  cancelled: false,
  source: null, // the document and its name, taken when the dialog opens
  session: null,
  sourceName: '',
};

// ---------------------------------------------------------------------------------------
// Profiles in storage

function readProfiles() {
  try {
    const text = globalThis.localStorage.getItem(PipelineCore.PROFILES_KEY);
    return PipelineCore.profiles(text === null ? [] : JSON.parse(text));
  } catch {
    return [];
  }
}

function writeProfiles(list) {
  globalThis.localStorage.setItem(PipelineCore.PROFILES_KEY, JSON.stringify(list));
}

// Checks and stores a profile; answers the new list and the saved profile's index. A refusal
// carries its text in both languages (TextPair).
export function savePipelineProfile(profiles, name, steps) {
  const saved = PipelineCore.saveProfile(profiles, name, steps);
  writeProfiles(saved.profiles);
  return saved;
}

// ---------------------------------------------------------------------------------------
// The dialog

function buildDialog() {
  const d = createDialog({
    id: 'pipelineModal', className: 'workspace-dialog pipeline-dialog', titleId: 'pipelineTitle', closeId: 'btnPipelineDismiss',
    title: pair('Transformationsassistent', 'Transformation assistant'),
  });
  const text = (node, de, en) => d.setText(node, 'text', pair(de, en));
  const hint = text(make('p', 'dialog-hint'),
    'Schritte werden in der gezeigten Reihenfolge auf das gesamte Dokument angewendet. Feldnamen gelten auf allen Objektebenen, auch innerhalb von Arrays. Fehlende Quellfelder werden übersprungen; Zielkonflikte und ungültige Werte brechen den gesamten Ablauf ab.',
    'Steps run in the shown order on the entire document. Field names match at all object levels, including arrays. Missing source fields are skipped; target conflicts and invalid values abort the whole pipeline.');

  const profileRow = make('div', 'pipeline-profiles');
  const profileSelect = make('select');
  profileSelect.id = 'pipelineProfileSelect';
  d.setText(profileSelect, 'aria-label', pair('Profil', 'Profile'));
  const profileName = make('input');
  profileName.id = 'pipelineProfileName';
  profileName.type = 'text';
  profileName.maxLength = PipelineCore.MAX_NAME;
  d.setText(profileName, 'placeholder', pair('Profilname', 'Profile name'));
  profileName.spellcheck = false;
  const saveProfile = text(make('button', ''), 'Profil speichern', 'Save profile');
  saveProfile.id = 'btnPipelineSaveProfile';
  const deleteProfile = text(make('button', ''), 'Profil löschen', 'Delete profile');
  deleteProfile.id = 'btnPipelineDeleteProfile';
  profileRow.append(profileSelect, profileName, saveProfile, deleteProfile);

  const status = make('div', 'pipeline-status');
  status.id = 'pipelineStatus';
  status.setAttribute('role', 'status');
  const list = make('ol', 'pipeline-steps');
  list.id = 'pipelineSteps';
  const addStep = text(make('button', 'pipeline-add'), '+ Schritt hinzufügen', '+ Add step');
  addStep.id = 'btnPipelineAddStep';
  const preview = make('pre', 'transform-preview');
  preview.id = 'pipelinePreview';
  preview.tabIndex = 0;

  const close = text(make('button', ''), 'Schließen / Abbrechen', 'Close / Cancel');
  close.id = 'btnPipelineClose';
  const previewButton = text(make('button', ''), 'Stichprobenvorschau', 'Sample preview');
  previewButton.id = 'btnPipelinePreview';
  const apply = text(make('button', ''), 'Anwenden', 'Apply');
  apply.id = 'btnPipelineApply';
  const newTab = text(make('button', 'accent-button'), 'In neuem Tab öffnen', 'Open in new tab');
  newTab.id = 'btnPipelineNewTab';
  d.body.append(hint, profileRow, status, list, addStep, preview);
  d.buttonRow.append(close, previewButton, apply, newTab);

  profileSelect.addEventListener('change', loadSelectedProfile);
  saveProfile.addEventListener('click', saveCurrentProfile);
  deleteProfile.addEventListener('click', deleteSelectedProfile);
  addStep.addEventListener('click', () => {
    if (P.steps.length >= PipelineCore.MAX_STEPS) return;
    P.steps.push(PipelineCore.newStep());
    edited();
    renderSteps();
  });
  close.addEventListener('click', hidePipeline);
  previewButton.addEventListener('click', () => runPipeline('preview'));
  apply.addEventListener('click', () => runPipeline('apply'));
  newTab.addEventListener('click', () => runPipeline('new'));
  return { d, dialog: d.box, profileSelect, profileName, saveProfile, deleteProfile, status, list, addStep, preview, close };
}

function renderProfiles(selected = '') {
  const select = P.els.profileSelect;
  select.replaceChildren();
  const placeholder = make('option', '', wx('Profil laden…', 'Load profile…'));
  placeholder.value = '';
  select.appendChild(placeholder);
  for (const profile of P.profiles) {
    const option = make('option', '', profile.name);
    option.value = profile.name;
    select.appendChild(option);
  }
  select.value = P.profiles.some((p) => p.name === selected) ? selected : '';
}

function stepRow(step, index) {
  const n = P.steps.length;
  const row = make('li', 'pipeline-step');
  row.dataset.step = String(index + 1);
  const number = make('span', 'pipeline-step-number', `${index + 1}.`);
  const op = selectOf('', opLabels());
  op.className = 'pipeline-op';
  op.value = step.op;
  op.setAttribute('aria-label', wx(`Operation von Schritt ${index + 1}`, `Operation of step ${index + 1}`));
  op.addEventListener('change', () => {
    P.steps[index] = PipelineCore.newStep(op.value);
    edited();
    renderSteps();
    const again = P.els.list.children[index];
    if (again) again.querySelector('.pipeline-op').focus();
  });
  row.append(number, op);

  for (const [key, kind, label, required] of inputsOf(step.op)) {
    const cell = make('label', 'pipeline-input');
    cell.append(make('span', 'pipeline-input-label', required ? `${label} *` : label));
    let control;
    if (kind === 'text') {
      control = make('input');
      control.type = 'text';
      control.maxLength = PipelineCore.MAX_PARAM;
      control.spellcheck = false;
      if (key === 'field') control.placeholder = wx('z.B. name', 'e.g. name');
      control.value = step[key];
      control.addEventListener('input', () => {
        P.steps[index][key] = control.value;
        control.classList.remove('invalid');
        edited();
      });
    } else {
      const choices = kind === 'separator' ? [['.', '(.)'], ['_', '(_)'], ['/', '(/)']]
        : kind === 'arrays' ? [['preserve', wx('Erhalten', 'Preserve')], ['indices', wx('Indizes', 'Indices')]]
          : [['string', 'String'], ['number', 'Number'], ['boolean', 'Boolean'], ['null', 'Null']];
      control = selectOf('', choices);
      control.value = step[key];
      if (control.value !== step[key]) step[key] = control.value; // a separator " " of a field step
      control.addEventListener('change', () => {
        P.steps[index][key] = control.value;
        edited();
      });
    }
    control.dataset.key = key;
    if (required) control.dataset.required = 'true';
    cell.append(control);
    row.append(cell);
  }

  const up = make('button', 'pipeline-move', '↑');
  up.title = wx('Nach oben', 'Move up');
  up.disabled = index === 0;
  up.addEventListener('click', () => moveStep(index, -1));
  const down = make('button', 'pipeline-move', '↓');
  down.title = wx('Nach unten', 'Move down');
  down.disabled = index === n - 1;
  down.addEventListener('click', () => moveStep(index, 1));
  const remove = make('button', 'pipeline-remove', '×');
  remove.title = wx('Schritt entfernen', 'Remove step');
  remove.addEventListener('click', () => {
    P.steps.splice(index, 1);
    edited();
    renderSteps();
  });
  row.append(up, down, remove);
  return row;
}

function moveStep(index, by) {
  const to = index + by;
  if (to < 0 || to >= P.steps.length) return;
  const [step] = P.steps.splice(index, 1);
  P.steps.splice(to, 0, step);
  edited();
  renderSteps();
}

function renderSteps() {
  const list = P.els.list;
  list.replaceChildren(...P.steps.map(stepRow));
  P.els.addStep.disabled = P.steps.length >= PipelineCore.MAX_STEPS;
}

function setStatus(text, error = false) {
  const status = P.els.status;
  status.textContent = text;
  status.classList.toggle('error', error);
}

// Any edit clears the preview and the status.
function edited() {
  if (!P.els) return;
  setStatus('');
  P.els.preview.textContent = '';
  for (const row of P.els.list.querySelectorAll('.pipeline-step.invalid')) row.classList.remove('invalid');
}

function markStep(number) {
  const row = P.els.list.children[number - 1];
  if (row) row.classList.add('invalid');
}

export function showPipeline() {
  if (state.jsonData === undefined || ui.documentBusy || P.modal) return false;
  P.session = state;
  P.source = state.jsonData;
  P.sourceName = state.fileName;
  P.profiles = readProfiles();
  P.steps = [PipelineCore.newStep()];
  P.busy = false;
  P.cancelled = false;
  P.els = buildDialog();
  renderProfiles();
  renderSteps();
  edited();
  P.modal = P.els.d.open({
    focus: P.els.list.querySelector('.pipeline-op'),
    onClose: () => {
      // A running pipeline stops at its next look at the flag; nothing of it is applied.
      P.cancelled = true;
      P.modal = null;
      P.els = null;
    },
  });
  return true;
}

export function hidePipeline() {
  P.cancelled = true;
  if (P.modal) P.modal.close();
}

function loadSelectedProfile() {
  const name = P.els.profileSelect.value;
  const profile = P.profiles.find((p) => p.name === name);
  if (!profile) return;
  P.steps = profile.steps.map((step) => ({ ...step }));
  P.els.profileName.value = profile.name;
  renderSteps();
  edited();
}

function deleteSelectedProfile() {
  const name = P.els.profileSelect.value;
  if (name === '') return;
  try {
    const next = PipelineCore.removeProfile(P.profiles, name);
    writeProfiles(next);
    P.profiles = next;
    renderProfiles();
    setStatus('');
  } catch (e) {
    setStatus(tx(errorPair(e)), true);
  }
}

// The first required input left empty, marked and focused; answers whether one was.
function markMissingInput() {
  const rows = P.els.list.children;
  for (let i = 0; i < rows.length; i++) {
    for (const control of rows[i].querySelectorAll('[data-required="true"]')) {
      if (missing(control.dataset.key, control.value)) {
        control.classList.add('invalid');
        control.focus();
        setStatus(wx(`Schritt ${i + 1}: Bitte das markierte Pflichtfeld ausfüllen.`,
          `Step ${i + 1}: Complete the highlighted required field.`), true);
        return true;
      }
    }
  }
  return false;
}

function saveCurrentProfile() {
  const nameField = P.els.profileName;
  if (nameField.value.trim() === '') {
    nameField.focus();
    setStatus(wx('Bitte oben einen Profilnamen eingeben.', 'Enter a profile name above.'), true);
    return;
  }
  if (markMissingInput()) return;
  try {
    const saved = savePipelineProfile(P.profiles, nameField.value, P.steps);
    P.profiles = saved.profiles;
    const name = saved.profiles[saved.index].name;
    renderProfiles(name);
    setStatus(wx('Profil gespeichert: ', 'Profile saved: ') + name);
  } catch (e) {
    if (e.step) markStep(e.step);
    setStatus(tx(errorPair(e)), true);
  }
}

// Every control but "Close / Cancel" (and the ✕) is disabled while a run is active; each gets
// its state back afterwards.
function lockControls() {
  const saved = [];
  for (const control of P.els.dialog.querySelectorAll('button, input, select')) {
    if (control === P.els.close || control === P.els.d.closeButton) continue;
    saved.push([control, control.disabled]);
    control.disabled = true;
  }
  return () => {
    for (const [control, disabled] of saved) control.disabled = disabled;
  };
}

// `mode`: 'preview', 'apply' or 'new'. Ignored while a run is active.
async function runPipeline(mode) {
  if (P.busy || !P.els) return;
  try {
    PipelineCore.steps(P.steps);
  } catch (e) {
    if (e.step) markStep(e.step);
    setStatus(tx(errorPair(e)), true);
    return;
  }
  const els = P.els;
  const session = P.session;
  const source = P.source;
  const steps = P.steps.map((step) => ({ ...step }));
  P.busy = true;
  P.cancelled = false;
  const unlock = lockControls();
  els.dialog.setAttribute('aria-busy', 'true');
  setStatus(wx('Arbeitskopie wird vorbereitet…', 'Preparing working copy…'));
  const cancelled = () => P.cancelled || P.els !== els;
  let closeAfter = false;
  try {
    await wait(PREPARE_PAINT_MS);
    if (cancelled()) return;
    const preview = mode === 'preview';
    const input = preview ? WorkspaceCore.boundedTransformSample(source).value : source;
    const keys = mode === 'new' ? JsonCore.createKeyCache() : session.keys;
    const memo = mode === 'new' ? RowModel.createMemo() : session.memo;
    const result = await PipelineCore.run(input, steps, {
      cancelled,
      step: (i, n) => { if (!cancelled()) setStatus(wx(`Schritt ${i} / ${n}`, `Step ${i} / ${n}`)); },
      indexKeys: preview ? undefined : (object, list) => JsonCore.seedKeys(object, list, keys),
      scheduler,
      owner: session,
    });
    if (cancelled()) return;
    if (preview) {
      els.preview.textContent = WorkspaceCore.boundedTransformSample(result).text;
      setStatus(wx(
        'Stichprobe: maximal 300 Knoten; gekürzte Werte. Nur eine Orientierung, keine vollständige Prüfung. Anwenden verarbeitet alle Daten erneut.',
        'Sample: up to 300 nodes; shortened values. Guidance only, not full validation. Apply processes all data again.'));
      return;
    }
    setStatus(wx('Anzeige wird vorbereitet…', 'Preparing display…'));
    await WorkspaceCore.prepareTransformTree(result, cancelled, { scheduler, memo, owner: session });
    if (cancelled()) return;
    if (state !== session || state.jsonData !== source) {
      throw new Error(wx('Das aktive Dokument hat sich geändert.', 'The active document changed.'));
    }
    if (mode === 'apply') {
      installTransformResult('root', result, { reference: true });
      stashDocument();
      renderDocumentTabs();
    } else {
      closeAfter = true;
      P.busy = false;
      hidePipeline();
      await openResultTab({
        jsonData: result,
        name: PipelineCore.resultName(P.sourceName),
        fileSize: 0,
        nodeCount: 0,
        parseTime: 0,
        wasConcatenated: false,
        indent: '  ',
        crlf: false,
        prepared: true,
        keys,
        memo,
      });
      return;
    }
    closeAfter = true;
  } catch (e) {
    if (e && e.cancelled && cancelled()) return;
    if (P.els === els) {
      if (e && e.step) markStep(e.step);
      setStatus(tx(errorPair(e)), true);
    } else {
      showNotification(tx(errorPair(e)), 'error', 5000);
    }
  } finally {
    P.busy = false;
    if (P.els === els) {
      unlock();
      els.dialog.removeAttribute('aria-busy');
      if (closeAfter) hidePipeline();
    }
  }
}
