// Modal dialogs. While one is open everything behind it is inert (the page and any dialog
// under it), so neither keys nor the pointer reach it, whatever has the focus; the focus
// stays inside the topmost dialog, and Escape closes the topmost. Each dialog of the UI is
// made by dialog.js, which opens it through `openModal` instead of managing this itself. The
// key and pointer handlers are registered when the module is first imported.

const modalStack = []; // open dialogs, topmost last
const changeHandlers = []; // told after a dialog opened or closed
let pageBusy = false; // a document operation runs: the frame is inert without a dialog too

const FOCUSABLE = 'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), ' +
  'textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

// `parts`: the element or elements that make up the dialog (a backdrop holding it, or an
// overlay beside it); those not in the page yet are appended to the body. Options:
// `dialog` the element that keeps the focus (default: the last part), `focus` the element
// focused first, `onClose` what hides persistent parts (default: they are removed),
// `escape: false` for a dialog that Escape must not close (one that shows work the user
// cannot stop; only its own code closes it), or a function asked at each Escape (a dialog
// that may close except while its work runs).
// Answers a handle whose close() closes this dialog once.
export function openModal(parts, options = {}) {
  const list = [].concat(parts);
  const entry = {
    parts: list,
    dialog: options.dialog || list[list.length - 1],
    before: document.activeElement,
    onClose: options.onClose || null,
    escape: options.escape === undefined ? true : options.escape,
    closed: false,
  };
  for (const part of list) if (!part.isConnected) document.body.appendChild(part);
  modalStack.push(entry);
  applyModalInert();
  const first = options.focus || entry.dialog.querySelector(FOCUSABLE) || entry.dialog;
  if (first === entry.dialog && !entry.dialog.hasAttribute('tabindex')) entry.dialog.tabIndex = -1;
  first.focus();
  for (const handler of changeHandlers) handler();
  return { close: () => closeModal(entry), dialog: entry.dialog };
}

// `handler` runs after every opening and closing of a dialog (what must keep clear of the
// topmost dialog places itself again).
export function onModalChange(handler) {
  changeHandlers.push(handler);
}

function closeModal(entry) {
  if (entry.closed) return;
  entry.closed = true;
  const at = modalStack.indexOf(entry);
  if (at >= 0) modalStack.splice(at, 1);
  if (entry.onClose) entry.onClose();
  else for (const part of entry.parts) part.remove();
  applyModalInert();
  const top = topModal();
  if (top) {
    if (!top.dialog.contains(document.activeElement)) focusInside(top);
  } else if (entry.before && entry.before.isConnected && !entry.before.closest('[inert]')) {
    entry.before.focus();
  }
  // A hidden dialog must not keep the focus (the body cannot take it back by focus()).
  const active = document.activeElement;
  if (active instanceof HTMLElement && entry.parts.some((part) => part.contains(active))) active.blur();
  for (const handler of changeHandlers) handler();
}

function topModal() {
  return modalStack.length > 0 ? modalStack[modalStack.length - 1] : null;
}

export function isModalOpen() {
  return modalStack.length > 0;
}

// The element of the topmost open dialog, or null.
export function topModalDialog() {
  const top = topModal();
  return top ? top.dialog : null;
}

// A load or save makes the frame inert as well; both reasons are kept apart, so the end of
// an operation cannot free the page behind a dialog it showed.
export function setPageBusy(busy) {
  pageBusy = Boolean(busy);
  applyModalInert();
}

function applyModalInert() {
  const top = topModal();
  for (const child of document.body.children) {
    if (child.tagName === 'SCRIPT') continue;
    const entry = modalStack.find((e) => e.parts.includes(child));
    let inert;
    if (entry) inert = entry !== top;
    else inert = top !== null || (pageBusy && child.id === 'app');
    if (child.inert !== inert) child.inert = inert;
  }
}

function focusInside(entry) {
  const first = entry.dialog.querySelector(FOCUSABLE);
  if (first) first.focus();
  else {
    if (!entry.dialog.hasAttribute('tabindex')) entry.dialog.tabIndex = -1;
    entry.dialog.focus();
  }
}

// Tab and Shift+Tab go round the dialog's own controls.
function cycleFocus(entry, backwards) {
  const order = [...entry.dialog.querySelectorAll(FOCUSABLE)].filter((el) => !el.closest('[inert]') &&
    el.getClientRects().length > 0);
  if (order.length === 0) return;
  const at = order.indexOf(document.activeElement);
  const next = at < 0 ? (backwards ? order.length - 1 : 0) : (at + (backwards ? order.length - 1 : 1)) % order.length;
  order[next].focus();
}

// Runs before any other key handler (capture on the window): the topmost dialog takes the
// keys. Keys that arrive from outside it (the focus fell to the body after a click on the
// backdrop) go nowhere, and the focus returns to the dialog.
function handleModalKey(event) {
  const top = topModal();
  if (!top) return;
  if (event.key === 'Escape') {
    event.preventDefault();
    event.stopImmediatePropagation();
    if (!event.repeat && (typeof top.escape === 'function' ? top.escape() : top.escape !== false)) closeModal(top);
    return;
  }
  if (event.key === 'Tab') {
    event.preventDefault();
    event.stopImmediatePropagation();
    cycleFocus(top, event.shiftKey);
    return;
  }
  if (!(event.target instanceof Node) || !top.dialog.contains(event.target)) {
    event.preventDefault();
    event.stopImmediatePropagation();
    focusInside(top);
  }
}

// A press outside the topmost dialog (on its backdrop) must not take the focus out of it.
function handleModalPress(event) {
  const top = topModal();
  if (top && !(event.target instanceof Node && top.dialog.contains(event.target))) event.preventDefault();
}

window.addEventListener('keydown', handleModalKey, true);
window.addEventListener('mousedown', handleModalPress, true);
