// TextPair — a text the UI shows, in its German and its English form. Pure modules do not
// know the UI's language: they hand such a text on as { de, en } and the view shows the
// form of the language chosen. An error meant for the user keeps its German form as its
// message (what logs and older callers read) and carries the pair as `text`.
// An ES module: the page, the worker and node import the same functions.

export function pair(de, en) {
  return Object.freeze({ de, en });
}

export function pairError(de, en) {
  const error = new Error(de);
  error.text = pair(de, en);
  return error;
}

// An error of a text given as a pair, or as one text for both languages.
export function errorOf(text) {
  return typeof text === 'string' ? pairError(text, text) : pairError(text.de, text.en);
}

// A message written "German / English" (how the workspace's join, comparison and analysis
// messages are given) as its two halves; a text without the divider is both.
export function bilingual(message) {
  const at = message.indexOf(' / ');
  return at < 0 ? pair(message, message) : pair(message.slice(0, at), message.slice(at + 3));
}

// An error of such a message: its message stays the whole text, `text` holds the halves.
export function bilingualError(message) {
  const error = new Error(message);
  error.text = bilingual(message);
  return error;
}

// The pair an error shows: its own, else its message in both forms (a fault from elsewhere
// speaks only its own language).
export function errorPair(error) {
  if (error && error.text && typeof error.text.de === 'string' && typeof error.text.en === 'string') return error.text;
  const message = error && typeof error.message === 'string' ? error.message : String(error);
  return pair(message, message);
}

const TextPair = Object.freeze({ pair, pairError, errorOf, bilingual, bilingualError, errorPair });
export default TextPair;
