// The UI's two languages. Every text the UI shows is written where it is used as a pair,
// `wx(german, english)`; pure modules hand over `{ de, en }` objects, read with `tx(pair)`;
// an element given such a pair by `setText` (dialogs, dom.js builders) keeps it and is
// written again by `relabelTexts` after a switch; the page's static markup carries its
// English beside the German (`data-en`, `data-en-title`, …), switched by
// `applyStaticTexts()`. Only 'en' selects English: any other stored language reads as German.

import { prefs } from './state.js';

export function isEnglish() {
  return prefs.language === 'en';
}

// The native dialogs speak the UI's language: the host holds their texts in both.
export function dialogLanguage() {
  return isEnglish() ? 'en' : 'de';
}

export function wx(german, english) {
  return isEnglish() ? english : german;
}

export function tx(pair) { return isEnglish() ? pair.en : pair.de; }

// Static markup: an element's German is its own text (or attribute); `data-en` holds the
// English text, `data-en-title`, `data-en-placeholder` and `data-en-aria-label` the
// English attributes. The German is remembered in the matching `data-de…` attribute on the
// first switch, so switching back restores it exactly.
const STATIC_ATTRIBUTES = ['title', 'placeholder', 'aria-label'];
const STATIC_SELECTOR = ['[data-en]', ...STATIC_ATTRIBUTES.map((name) => `[data-en-${name}]`)].join(', ');

export function applyStaticTexts(root = document) {
  const english = isEnglish();
  for (const node of root.querySelectorAll(STATIC_SELECTOR)) {
    if (node.hasAttribute('data-en')) {
      if (!node.hasAttribute('data-de')) node.setAttribute('data-de', node.textContent);
      const text = platformLabel(node.getAttribute(english ? 'data-en' : 'data-de'));
      if (node.textContent !== text) node.textContent = text;
    }
    for (const name of STATIC_ATTRIBUTES) {
      if (!node.hasAttribute(`data-en-${name}`)) continue;
      if (!node.hasAttribute(`data-de-${name}`)) node.setAttribute(`data-de-${name}`, node.getAttribute(name) || '');
      const text = platformLabel(node.getAttribute(english ? `data-en-${name}` : `data-de-${name}`));
      if (node.getAttribute(name) !== text) node.setAttribute(name, text);
    }
  }
}

// Shortcut labels are written with the Mac symbols; elsewhere they read Ctrl+ and Shift+.
export const IS_MAC = /Mac/.test(navigator.platform || '');

export function platformLabel(text) {
  if (IS_MAC || typeof text !== 'string') return text;
  return text.replaceAll('⇧⌘', 'Ctrl+Shift+').replaceAll('⌘⇧', 'Ctrl+Shift+')
    .replaceAll('⌘', 'Ctrl+').replaceAll('⇧', 'Shift+');
}


// Texts set as a { de, en } pair (`setText`) are kept with their element: `relabelTexts`
// writes every kept text under an element again in the UI's language, so a dialog that is
// open during a switch changes at once. `property` is 'text', 'value' or an attribute's name.
const keptTexts = new WeakMap(); // element → Map(property → pair)

export function isTextPair(value) {
  return value !== null && typeof value === 'object' && typeof value.de === 'string' && typeof value.en === 'string';
}

export function setText(node, property, text) {
  let kept = keptTexts.get(node);
  if (isTextPair(text)) {
    if (!kept) keptTexts.set(node, kept = new Map());
    kept.set(property, text);
  } else if (kept) {
    kept.delete(property);
  }
  writeText(node, property, isTextPair(text) ? tx(text) : String(text));
  return node;
}

export function relabelTexts(root) {
  for (const node of [root, ...root.querySelectorAll('*')]) {
    const kept = keptTexts.get(node);
    if (kept) for (const [property, text] of kept) writeText(node, property, tx(text));
  }
}

function writeText(node, property, shown) {
  if (property === 'text') {
    if (node.textContent !== shown) node.textContent = shown;
  } else if (property === 'value') {
    if (node.value !== shown) node.value = shown;
  } else if (node.getAttribute(property) !== shown) {
    node.setAttribute(property, shown);
  }
}
