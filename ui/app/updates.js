// Software updates, the page's half: asking the host for a newer version (silently five
// seconds after start, or when the user asks through the toolbar or the menu), the version
// change and notes, the user's consent, the install with its progress, and the restart.
// The host downloads, verifies and installs; the page only asks and shows.

import { lumoraBridge } from './bridge.js';
import { ui } from './state.js';
import { wx } from './i18n.js';
import { isModalOpen } from './modal.js';
import { createDialog } from './dialog.js';
import { pair } from '../core/text-pair.js';
import { chooseDialog } from './choose-dialog.js';
import { confirmDocumentsSaved, documents, persistWorkspace } from './workspace.js';
import { errorText, formatSize } from './document.js';

const STARTUP_CHECK_DELAY_MS = 5000;

// `interactive`: the user asked, so "up to date" and failures are told. A silent check never
// interrupts the user: it shows nothing while a dialog is open or a document operation runs.
export async function checkForUpdates(interactive = false) {
  if (!lumoraBridge.available || ui.updateRunning || ui.documentBusy) return;
  ui.updateRunning = true;
  let accepted = false;
  let progress = null;
  try {
    const info = await lumoraBridge.invoke('check_for_update');
    if (info === null || info === undefined) {
      if (interactive) {
        await chooseDialog(wx('Software-Update', 'Software update'),
          wx('Die App ist auf dem neuesten Stand.', 'The app is up to date.'), [['ok', 'OK']]);
      }
      return;
    }
    if (!interactive && (ui.documentBusy || isModalOpen())) return;
    const choice = await chooseDialog(wx('Update verfügbar', 'Update available'),
      `${info.current_version} → ${info.version}\n${info.body ?? ''}`, [
        ['cancel', wx('Später', 'Later')],
        ['install', wx('Herunterladen und installieren', 'Download and install')],
      ]);
    if (choice !== 'install' || ui.documentBusy) return;
    if (!(await confirmDocumentsSaved(documents.map((e) => e.id)))) return;
    accepted = true;
    ui.updateInstalling = true;
    persistWorkspace();
    progress = showInstallProgress();
    await lumoraBridge.invoke('install_update');
    progress.close();
    await chooseDialog(wx('Update installiert', 'Update installed'),
      wx('Die App wird jetzt neu gestartet.', 'The app will now restart.'), [['restart', wx('Neu starten', 'Restart')]]);
    await lumoraBridge.invoke('restart_application');
  } catch (e) {
    if (progress) progress.close();
    if (interactive || accepted) {
      await chooseDialog(wx('Update fehlgeschlagen', 'Update failed'), errorText(e), [['ok', 'OK']]);
    } else {
      console.warn('Update-Prüfung:', errorText(e));
    }
  } finally {
    if (progress) progress.close();
    ui.updateRunning = false;
    ui.updateInstalling = false;
  }
}

// The install's progress from the host's update-progress events. Escape does not close it:
// the install cannot be stopped halfway, and the dialog ends with it. The bar stays
// indeterminate while the server announced no length.
function showInstallProgress() {
  // No ✕: only the install's end closes it.
  const dialog = createDialog({
    id: 'updateProgress', className: 'workspace-dialog update-progress-dialog', titleId: 'updateProgressTitle',
    title: pair('Update wird installiert', 'Installing update'), close: false,
  });
  const text = document.createElement('p');
  text.className = 'update-progress-text';
  text.setAttribute('aria-live', 'polite');
  text.textContent = `${wx('Herunterladen', 'Downloading')}: ${formatSize(0)}`;
  const bar = document.createElement('progress');
  bar.className = 'update-progress-bar';
  dialog.body.append(text, bar);

  const stopListening = lumoraBridge.listen('update-progress', ({ payload }) => {
    if (!payload) return;
    if (typeof payload.total === 'number') {
      bar.max = payload.total;
      bar.value = payload.downloaded;
    }
    text.textContent = payload.phase === 'installing'
      ? wx('Signatur prüfen und installieren…', 'Verifying signature and installing…')
      : `${wx('Herunterladen', 'Downloading')}: ${formatSize(payload.downloaded)}`;
  });
  const modal = dialog.open({ escape: false });
  let closed = false;
  return {
    close() {
      if (closed) return;
      closed = true;
      stopListening();
      modal.close();
    },
  };
}

export function initUpdates() {
  if (lumoraBridge.available) setTimeout(() => checkForUpdates(false), STARTUP_CHECK_DELAY_MS);
}
