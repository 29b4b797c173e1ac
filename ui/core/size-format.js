// SizeFormat — byte counts as the UI shows them (status bar, REST client, messages):
// "812 B", "3.4 KB", "100.0 MB". Pure.
// An ES module: the page and node import the same table.

const SizeFormat = (function () {
  function formatSize(bytes) {
    if (bytes < 1024) return `${bytes} B`;
    if (bytes < 1048576) return `${(bytes / 1024).toFixed(1)} KB`;
    return `${(bytes / 1048576).toFixed(1)} MB`;
  }

  return Object.freeze({ formatSize });
})();

export default SizeFormat;
