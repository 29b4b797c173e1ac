// DiagnosticText — the words of the diagnostics log. Pure: no DOM.
//
// The log is made to be sent along with a bug report, so a line never carries what the user
// works on: no command arguments or results, no document content, no file path. Lines are
// built from names the code chose (commands, functions, element ids, error names, types);
// the only free texts are a script error's message, a script's file name and an address the
// content policy blocked, and those pass through `redact` first.
// An ES module: the page and node import the same table.

const DiagnosticText = (function () {

  const MAX_MESSAGE = 300; // characters of one free text kept in a line

  // Quoted parts are what messages quote from the data: a value, a key, a token.
  const QUOTED = /"[^"]*"|'[^']*'|`[^`]*`|„[^“”]*[“”]|“[^”]*”|‘[^’]*’|«[^»]*»|‹[^›]*›/g;
  // Addresses: the scheme and host stay; a user part (and a password in it), path and query go.
  const ADDRESS = /\b([a-z][a-z0-9+.-]*:\/\/)(?:[^/?#\s"'<>]*@)?([^/?#\s"'<>]*)[^\s"'<>]*/gi;
  // File paths: absolute, home-relative or with a drive letter, after a start, a blank or
  // punctuation. A lone "/" between blanks (as in "German / English") is no path.
  const PATH = /(^|[\s(=,;[{]|:(?!\/\/))(?:~?\/[^\s"'<>]+|[A-Za-z]:\\[^\s"'<>]*|\\\\[^\s"'<>]+)/g;
  // Controls and line or paragraph separators would break the line; format characters
  // (bidirectional overrides, zero-width characters) would make it read as something else.
  const CONTROLS = /[\u0000-\u001f\u007f-\u009f\u2028\u2029]+/g;
  const FORMAT = /\p{Cf}/gu;
  const NAME = /^[A-Za-z_$][\w$]{0,63}$/;

  function redact(text) {
    let s = String(text ?? '').replace(CONTROLS, ' ').replace(FORMAT, '');
    s = s.replace(ADDRESS, (m, scheme, host) => scheme + (scheme.toLowerCase() === 'file://' ? '' : host) + '/…');
    s = s.replace(QUOTED, (m) => m[0] + '…' + m[m.length - 1]);
    s = s.replace(PATH, (m, lead) => lead + '<Pfad>');
    if (s.length > MAX_MESSAGE) s = s.slice(0, MAX_MESSAGE) + '…';
    return s;
  }

  // "2024-05-01T12:34:56.789Z message"
  function logLine(date, message) {
    return date.toISOString() + ' ' + message;
  }

  // The kind of a command's result: null, array, or its type.
  function resultKind(value) {
    if (value === null) return 'null';
    if (Array.isArray(value)) return 'array';
    return typeof value;
  }

  // An error's name when it is one (TypeError, AbortError, …), else the type of the value.
  function failureName(error) {
    if (error !== null && typeof error === 'object' && typeof error.name === 'string' && NAME.test(error.name)) {
      return error.name;
    }
    return error === null ? 'null' : typeof error;
  }

  // The last segment of a script's address, without query or fragment.
  function scriptName(address) {
    const s = String(address || '').split(/[?#]/)[0];
    return redact(s.slice(s.lastIndexOf('/') + 1));
  }

  function errorLine(message, address, line) {
    return `JS ERROR ${redact(message)} at ${scriptName(address)}:${Number(line) || 0}`;
  }

  function blockedLine(directive, blocked) {
    return `CSP ${redact(directive)} blocked=${redact(blocked)}`;
  }

  // A name the code chose (a command, an id, a tag), kept only when it looks like one.
  function safeName(name) {
    const s = String(name ?? '');
    return /^[\w:.-]{1,80}$/.test(s) ? s : redact(s);
  }

  // "lumora-diagnose-2024-05-01T12-34-56-789Z.txt"
  function saveFileName(date) {
    return 'lumora-diagnose-' + date.toISOString().replace(/[:.]/g, '-') + '.txt';
  }

  // facts: { id, className, children, display, visibility, opacity, x, y, width, height }
  function snapshotLine(facts) {
    if (facts === null || facts.missing) return `DOM missing ${safeName(facts && facts.id)}`;
    const r = (n) => Math.round(Number(n) || 0);
    return `DOM ${safeName(facts.id)} class=${redact(facts.className)} children=${r(facts.children)} ` +
      `display=${facts.display} visibility=${facts.visibility} opacity=${facts.opacity} ` +
      `rect=${r(facts.x)},${r(facts.y)},${r(facts.width)},${r(facts.height)}`;
  }

  function logText(lines) {
    return lines.length === 0 ? '' : lines.join('\n') + '\n';
  }

  return Object.freeze({
    redact, logLine, resultKind, failureName, scriptName, errorLine, blockedLine, safeName,
    saveFileName, snapshotLine, logText,
  });
})();

export default DiagnosticText;
