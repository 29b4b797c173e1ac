// The one queue of document operations: loading, activating a tab, saving, result tabs. One
// runs at a time, in the order asked for. When an operation's turn comes an open inline
// editor commits its edit and the focus leaves the focused element first; an
// operation that goes on beyond that task makes the window inert, so no key or pointer
// reaches a control while the document changes under it, and the status bar says what runs,
// so an inert window never looks frozen. One that is done at once (a switch to a loaded tab)
// ends before any input is handled, and restyling the whole page for it would cost a frame.
// A failed operation reaches its own caller and never blocks the next one.

import WorkspaceModel from '../core/workspace-model.js';
import { state, ui } from './state.js';
import { idleText, setStatusText } from './notices.js';
import { setPageBusy } from './modal.js';
import { commitOpenField } from './editing.js';

// An operation that lasts longer than this shows the busy cursor and marks the status text;
// a tab switch ends well before, and restyling the whole page for it would cost a frame.
const BUSY_MARK_DELAY = 500; // ms

let shownStatus = null; // the status text this queue put up for the running operation
let busyTimer = 0;

const queue = WorkspaceModel.createOperationQueue({
  begin() {
    commitOpenField();
    if (document.activeElement instanceof HTMLElement) document.activeElement.blur();
    ui.documentBusy = true;
  },
  wait() {
    setPageBusy(true);
    busyTimer = setTimeout(() => document.documentElement.classList.add('document-busy'), BUSY_MARK_DELAY);
  },
  end() {
    ui.documentBusy = false;
    setPageBusy(false);
    clearTimeout(busyTimer);
    document.documentElement.classList.remove('document-busy');
    // An operation that ended without a text of its own leaves the document's name.
    const status = document.getElementById('status');
    if (shownStatus !== null && status && status.textContent === shownStatus) {
      setStatusText(state.jsonData !== undefined ? state.fileName : idleText());
    }
    shownStatus = null;
  },
});

// `operation` answers its result, or a promise of it; answers a promise of that result.
// `options.status`: the text the status bar shows while it runs (the operation may replace
// it with its own progress). An operation never waits for one queued after it: that one
// would wait for it in turn.
export function queueDocumentOperation(operation, options = {}) {
  return queue.queue(() => {
    if (typeof options.status === 'string') {
      shownStatus = options.status;
      setStatusText(options.status);
    }
    return operation();
  });
}

// Settles once every operation queued so far (and any queued while they ran) has ended.
export async function operationsIdle() {
  for (;;) {
    await queue.idle();
    if (!queue.busy()) return;
  }
}
