// Keyboard facts shared by the shell, the tree and the inline editors: what counts as a text
// field, the platform's command modifier, and the document's undo and redo chords, which in a
// text field run the field's own history.

import Commands from '../core/commands.js';
import { IS_MAC } from './i18n.js';

// A text field or anything inside one (an option of a select, an editable region).
export function isTextField(target) {
  if (!(target instanceof Element)) return false;
  return target.closest('input, textarea, select') !== null || target.isContentEditable;
}

export function isModKey(event) {
  return IS_MAC ? event.metaKey : event.ctrlKey;
}

// 'undo', 'redo' or undefined for a key event: the chords the command table gives them.
export function historyStep(event) {
  if (!isModKey(event)) return undefined;
  const id = Commands.commandForChord({ key: event.key, mod: true, shift: event.shiftKey, alt: event.altKey });
  return id === 'undo' || id === 'redo' ? id : undefined;
}

// The web view binds no keys to a text field's own undo: in a field the document's undo
// and redo chords run the field's. Answers whether the event was such a chord.
export function handleFieldHistoryKey(event) {
  if (event.altKey || !isTextField(event.target)) return false;
  const step = historyStep(event);
  if (step === undefined) return false;
  event.preventDefault();
  if (!event.repeat) document.execCommand(step);
  return true;
}
