// The one way a dialog of the UI is made. `createDialog` builds the backdrop and the box
// (`role="dialog"`, `aria-modal`, labelled by its title), the header with the title and the
// close button ✕ (named by its tooltip), a body that scrolls and a button row that stays in
// view below it; `open()` shows it through the modal stack (modal.js: focus trap, Escape,
// inert background). Texts are given as { de, en } pairs (TextPair) wherever they are set
// through the dialog (`d.build`, `d.setText`): the dialog keeps them and writes them again
// when the UI's language changes, so an open dialog switches at once.
//
// A dialog made with `keep: true` stays in the page while closed (hidden), so its elements
// keep their state and ids between openings; any other is removed when it closes.

import { openModal } from './modal.js';
import { relabelTexts, setText } from './i18n.js';
import { build } from './dom.js';
import { pair } from '../core/text-pair.js';

export const CLOSE_TEXT = pair('Schließen', 'Close');

const living = new Set(); // dialogs in the page: their texts follow the language

class Dialog {
  // Options: `id` the box's id (the title's is `${id}Title` unless `titleId`), `className`
  // the box's own classes (its size and look), `backdropId`, `backdropClass`, `role`
  // ('dialog' or 'alertdialog'), `title` (a pair), `header` more controls beside the title,
  // `headerClass`, `closeId` the ✕'s id (`close: false` for a dialog only its own code
  // closes), `body` the body's children, `bodyId`, `bodyClass`, `buttons` the button row's
  // buttons, `describedBy` the id of the text that describes an alert, `keep`,
  // `backdropClose: true` for a panel a click beside it closes, `onLanguage` what redraws
  // the dialog's own changing content after a language switch.
  constructor(options) {
    this.options = options;
    this.handle = null;
    this.onClose = null;
    const id = options.id;
    this.box = this.build('div', {
      id, className: ['dialog', options.className].filter(Boolean).join(' '),
      role: options.role || 'dialog', 'aria-modal': 'true', 'aria-labelledby': options.titleId || `${id}Title`,
    });
    if (options.describedBy) this.box.setAttribute('aria-describedby', options.describedBy);
    this.title = this.build('h2', { id: options.titleId || `${id}Title`, text: options.title || '' });
    this.header = this.build('div', { className: ['dialog-header', options.headerClass].filter(Boolean).join(' ') },
      [this.title, ...(options.header || [])]);
    this.closeButton = null;
    if (options.close !== false) {
      this.closeButton = this.build('button', {
        id: options.closeId || `${id}Close`, type: 'button', className: 'dialog-close',
        title: CLOSE_TEXT, 'aria-label': CLOSE_TEXT, text: '✕',
      });
      this.closeButton.addEventListener('click', () => this.dismiss());
      this.header.append(this.closeButton);
    }
    this.body = this.build('div', { className: ['dialog-body', options.bodyClass].filter(Boolean).join(' ') },
      options.body || []);
    if (options.bodyId) this.body.id = options.bodyId;
    this.box.append(this.header, this.body);
    // Empty, the row takes no room (a dialog without buttons of its own).
    this.buttonRow = this.build('div', { className: 'dialog-buttons' }, options.buttons || []);
    this.box.append(this.buttonRow);
    this.backdrop = this.build('div', { className: ['dialog-backdrop', options.backdropClass].filter(Boolean).join(' ') },
      [this.box]);
    if (options.backdropId) this.backdrop.id = options.backdropId;
    if (options.backdropClose) {
      this.backdrop.addEventListener('click', (event) => {
        if (event.target === this.backdrop) this.dismiss();
      });
    }
    if (options.keep) {
      document.body.appendChild(this.backdrop);
      living.add(this);
    }
  }

  // Sets `property` ('text' or an attribute's name) of `node` to `text`; a pair is kept and
  // written again in the other language after a switch (i18n.js `setText`).
  setText(node, property, text) {
    return setText(node, property, text);
  }

  // An element as dom.js `build` makes it (a pair given for a text is kept).
  build(tag, props = {}, children = []) {
    return build(tag, props, children);
  }

  // The texts in the UI's language, and what the dialog draws itself.
  relabel() {
    relabelTexts(this.backdrop);
    if (this.options.onLanguage) this.options.onLanguage(this);
  }

  isOpen() {
    return this.handle !== null;
  }

  // Shows the dialog on top of any other. `options`: `focus` the element focused first,
  // `escape` (see openModal), `onClose` what runs once it has closed.
  open(options = {}) {
    if (this.handle) return this.handle;
    this.onClose = options.onClose || null;
    this.escape = options.escape === undefined ? true : options.escape;
    this.relabel();
    document.body.appendChild(this.backdrop); // the newest dialog lies on top
    living.add(this);
    this.backdrop.classList.add('visible');
    this.box.classList.add('visible');
    this.handle = openModal(this.backdrop, {
      dialog: this.box,
      focus: options.focus,
      escape: options.escape,
      onClose: () => this.closed(),
    });
    return this.handle;
  }

  close() {
    if (this.handle) this.handle.close();
  }

  // The ✕ and a click beside the panel close as Escape does: not while the dialog says no.
  dismiss() {
    if (this.handle && (typeof this.escape === 'function' ? this.escape() : this.escape !== false)) this.close();
  }

  closed() {
    this.handle = null;
    this.backdrop.classList.remove('visible');
    this.box.classList.remove('visible');
    if (!this.options.keep) {
      this.backdrop.remove();
      living.delete(this);
    }
    const after = this.onClose;
    this.onClose = null;
    if (after) after();
  }
}

export function createDialog(options) {
  return new Dialog(options);
}

// After a language switch: every dialog in the page writes its texts again.
export function relabelDialogs() {
  for (const dialog of living) dialog.relabel();
}
