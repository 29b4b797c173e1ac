// What the window tells the user in passing: the status line and the one transient
// notification.

import { wx } from './i18n.js';
import { onModalChange, topModalDialog } from './modal.js';

export function setStatusText(text) {
  const el = document.getElementById('status');
  if (el) el.textContent = text;
}

export function idleText() {
  return wx('Bereit', 'Ready');
}

// The status while a file is read.
export function loadingText(name) {
  return wx(`Lade ${name}…`, `Loading ${name}…`);
}

// The status bar's text while no document is open.
export function noFileText() {
  return wx('Keine Datei geladen', 'No file loaded');
}

const NOTIFICATION_DEFAULT_MS = 2500;
let notificationTimer = 0;

// One message at a time, as plain text. A number in place of the type is the duration.
export function showNotification(message, type = 'info', duration = NOTIFICATION_DEFAULT_MS) {
  if (typeof type === 'number') {
    duration = type;
    type = 'info';
  }
  if (!(Number.isFinite(duration) && duration > 0)) duration = NOTIFICATION_DEFAULT_MS;
  const box = document.getElementById('notifications');
  if (!box) return;
  const note = document.createElement('div');
  note.className = `notification notification-${type}`;
  note.setAttribute('role', type === 'error' ? 'alert' : 'status');
  note.textContent = String(message);
  clearTimeout(notificationTimer);
  box.replaceChildren(note);
  placeNotifications(box);
  notificationTimer = setTimeout(() => {
    note.remove();
    watchDialog(null);
  }, duration);
}

const EDGE_GAP = 8; // px between a moved notification and what it steps aside from
const dialogWatch = new ResizeObserver(() => placeNotifications());
let watched = null; // the dialog dialogWatch observes

function watchDialog(dialog) {
  if (dialog === watched) return;
  dialogWatch.disconnect();
  watched = dialog;
  if (dialog) dialogWatch.observe(dialog);
}

// A notification never lies over the buttons of an open dialog: in its usual place at the
// bottom when that is free, else just below or above the dialog, else at the window's top
// or bottom edge, the first place that covers none of the dialog's buttons.
function placeNotifications(box = document.getElementById('notifications')) {
  if (!box) return;
  box.style.top = '';
  box.style.bottom = '';
  const dialog = topModalDialog();
  // A dialog that grows or shrinks under a shown notification moves its buttons.
  watchDialog(dialog && box.childElementCount > 0 ? dialog : null);
  if (watched === null) return;
  // The buttons, and the button row as a whole (its gaps belong to it).
  const buttons = [...dialog.querySelectorAll('button, .dialog-buttons')].map((b) => b.getBoundingClientRect())
    .filter((r) => r.width > 0 && r.height > 0);
  if (buttons.length === 0) return;
  // Measured without the entry animation's shift.
  const height = box.offsetHeight;
  const width = box.offsetWidth;
  const left = (window.innerWidth - width) / 2;
  const usualTop = box.getBoundingClientRect().bottom - height;
  const area = dialog.getBoundingClientRect();
  const viewHeight = window.innerHeight;
  const places = [
    usualTop,
    area.bottom + EDGE_GAP,
    area.top - EDGE_GAP - height,
    EDGE_GAP,
    viewHeight - EDGE_GAP - height,
  ].filter((top) => top >= 0 && top + height <= viewHeight);
  const covers = (top) => buttons.some((r) => r.left < left + width && r.right > left && r.top < top + height && r.bottom > top);
  const free = places.find((top) => !covers(top));
  if (free === undefined || free === usualTop) return;
  box.style.bottom = 'auto';
  box.style.top = `${Math.round(free)}px`;
}

onModalChange(() => placeNotifications());
