// The second file the join and the comparison read beside the document: chosen in the native
// open dialog (or, without the host, a browser file picker with the same extensions), read
// and parsed exactly as a load reads and parses, never opened as a tab and never written.

import { lumoraBridge } from './bridge.js';
import { getFileName, readJsonBrowserFile, readJsonFile } from './document.js';
import { dialogLanguage, wx } from './i18n.js';

const SECOND_FILE_FILTERS = [{ name: 'JSON', extensions: ['json', 'jsonl', 'ndjson', 'txt'] }];
const ACCEPT = '.json,.jsonl,.ndjson,.txt';

// A browser file the user picks, or null when the picker closed without one.
function pickBrowserFile() {
  return new Promise((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = ACCEPT;
    input.addEventListener('change', () => resolve(input.files && input.files[0] ? input.files[0] : null), { once: true });
    input.addEventListener('cancel', () => resolve(null), { once: true });
    input.click();
  });
}

// { data, name } of the chosen file, or null when nothing was chosen. `onLoading()` is called
// once a file was chosen, before it is read. A read or parse failure rejects.
export async function pickSecondJsonFile(onLoading) {
  if (!lumoraBridge.available) {
    const file = await pickBrowserFile();
    if (!file) return null;
    if (onLoading) onLoading();
    return { data: await readJsonBrowserFile(file), name: file.name };
  }
  const answer = await lumoraBridge.dialog.open({
    title: wx('Zweite Datei laden', 'Load second file'),
    multiple: false,
    filters: SECOND_FILE_FILTERS,
    language: dialogLanguage(),
  });
  const path = Array.isArray(answer) ? answer[0] : answer;
  if (typeof path !== 'string' || path === '') return null;
  if (onLoading) onLoading();
  return { data: await readJsonFile(path), name: getFileName(path) };
}
