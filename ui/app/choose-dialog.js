// A modal question with buttons: `chooseDialog(title, text, choices)` answers the value of
// the button chosen, or "cancel" when the dialog is closed with Escape or its ✕. `choices`
// are [value, label] pairs in the order shown; an "install", "save" or "ok" choice is the
// accented one and has the focus. The text keeps its line ends. Title, text and labels are
// plain texts or { de, en } pairs.

import { createDialog } from './dialog.js';

const ACCENTED = ['install', 'save', 'ok', 'restart'];
let dialogCount = 0;

export function chooseDialog(title, text, choices) {
  return new Promise((resolve) => {
    const id = `chooseDialog${++dialogCount}`;
    const dialog = createDialog({
      id, className: 'workspace-dialog choose-dialog', role: 'alertdialog', title, describedBy: `${id}Text`,
    });
    dialog.body.append(dialog.build('p', { id: `${id}Text`, className: 'choose-dialog-text', text }));
    let answer = 'cancel';
    let focus = null;
    for (const [value, label] of choices) {
      const button = dialog.build('button', { type: 'button', text: label, 'data-choice': value });
      if (ACCENTED.includes(value)) {
        button.className = 'accent-button';
        focus = button;
      }
      button.addEventListener('click', () => {
        answer = value;
        dialog.close();
      });
      dialog.buttonRow.appendChild(button);
    }
    dialog.open({
      focus: focus || dialog.buttonRow.firstElementChild || undefined,
      onClose: () => resolve(answer),
    });
  });
}
