// What the window tells the user in passing: the status line and the one transient
// notification.

import { wx } from './i18n.js';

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
  notificationTimer = setTimeout(() => note.remove(), duration);
}
