// A modal question with buttons: `chooseDialog(title, text, choices)` answers the value of
// the button chosen, or "cancel" when the dialog is closed with Escape. `choices` are
// [value, label] pairs in the order shown; an "install", "save" or "ok" choice is the
// accented one and has the focus. The text keeps its line ends..

import { openModal } from './modal.js';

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
