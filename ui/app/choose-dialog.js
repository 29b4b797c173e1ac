// A modal question with buttons: `chooseDialog(title, text, choices)` answers the value of
// the button chosen, or "cancel" when the dialog is closed with Escape. `choices` are
// [value, label] pairs in the order shown; an "install", "save" or "ok" choice is the
// accented one and has the focus. The text keeps its line ends. Also the question about
// unsaved changes before something takes the open document's place.

import { openModal } from './modal.js';
import { state } from './state.js';
import { wx } from './i18n.js';
import { saveFile } from './save.js';

const ACCENTED = ['install', 'save', 'ok', 'restart'];
let dialogCount = 0;

export function chooseDialog(title, text, choices) {
  return new Promise((resolve) => {
    const id = `chooseDialog${++dialogCount}`;
    const backdrop = document.createElement('div');
    backdrop.className = 'dialog-backdrop';
    const dialog = document.createElement('div');
    dialog.className = 'workspace-dialog choose-dialog';
    dialog.setAttribute('role', 'alertdialog');
    dialog.setAttribute('aria-modal', 'true');
    dialog.setAttribute('aria-labelledby', `${id}Title`);
    dialog.setAttribute('aria-describedby', `${id}Text`);
    const heading = document.createElement('h2');
    heading.id = `${id}Title`;
    heading.textContent = title;
    const paragraph = document.createElement('p');
    paragraph.id = `${id}Text`;
    paragraph.className = 'choose-dialog-text';
    paragraph.textContent = text;
    const buttons = document.createElement('div');
    buttons.className = 'dialog-buttons';
    let answer = 'cancel';
    let focus = null;
    let modal = null;
    for (const [value, label] of choices) {
      const button = document.createElement('button');
      button.textContent = label;
      button.dataset.choice = value;
      if (ACCENTED.includes(value)) {
        button.className = 'accent-button';
        focus = button;
      }
      button.addEventListener('click', () => {
        answer = value;
        modal.close();
      });
      buttons.appendChild(button);
    }
    dialog.append(heading, paragraph, buttons);
    backdrop.appendChild(dialog);
    modal = openModal(backdrop, {
      dialog,
      focus: focus || buttons.firstElementChild || undefined,
      onClose: () => {
        backdrop.remove();
        resolve(answer);
      },
    });
  });
}

// Until documents are tabs, the one open document is the one to ask about; with tabs, each
// open tab that something replaces or closes is asked about instead. True when it is safe
// to go on: nothing is modified, the user discards, or the save went through.
export async function confirmUnsavedDocument() {
  if (state.jsonData === undefined || !state.isModified) return true;
  const answer = await chooseDialog(wx('Ungespeicherte Änderungen', 'Unsaved changes'), state.fileName, [
    ['cancel', wx('Abbrechen', 'Cancel')],
    ['discard', wx('Verwerfen', 'Discard')],
    ['save', wx('Speichern', 'Save')],
  ]);
  if (answer === 'discard') return true;
  if (answer !== 'save') return false;
  await saveFile();
  return !state.isModified;
}
