// Texts the page hands to the web view as file downloads (the JSONPath result, and the
// exports when the host is missing or its route failed), and the message saying where each
// one went. The host writes every download into the user's download folder under the first
// free name and answers with `download-finished` or `download-failed`.

import { lumoraBridge } from './bridge.js';
import { wx } from './i18n.js';
import { showNotification } from './notices.js';

// The web view reads the Blob when the download starts; a second is ample before the URL
// is let go.
const RELEASE_MS = 1000;
const WHERE_MS = 6000; // a path takes a moment to read

// `parts`: a text or a list of texts (a long export offered piece by piece, never joined).
export function offerDownload(parts, name, mediaType) {
  const blob = new Blob(Array.isArray(parts) ? parts : [parts], { type: mediaType });
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), RELEASE_MS);
}

export function initDownloads() {
  if (!lumoraBridge.available) return;
  lumoraBridge.listen('download-finished', ({ payload }) => {
    if (!payload || typeof payload.path !== 'string') return;
    showNotification(wx('Download gespeichert: ', 'Download saved: ') + payload.path, 'info', WHERE_MS);
  });
  lumoraBridge.listen('download-failed', ({ payload }) => {
    const reason = payload && typeof payload.error === 'string' ? payload.error : '';
    showNotification(wx('Download fehlgeschlagen: ', 'Download failed: ') + reason, 'error', WHERE_MS);
  });
}
