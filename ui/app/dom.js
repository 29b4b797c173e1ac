// The small builders of the elements the views make by hand.

import { isTextPair, setText } from './i18n.js';

// A new `tag` element with `className` (when given) and `text` as its text (when given; a
// { de, en } pair follows a language switch).
export function make(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) setText(node, 'text', text);
  return node;
}

// A new `tag` element from a description: `props.text` its text, `props.className` its class,
// any other entry an attribute (true: present, false, null or undefined: left out); a text
// or attribute given as a { de, en } pair is shown in the UI's language and follows a switch
// (i18n.js `setText`). `children` appended in order.
export function build(tag, props = {}, children = []) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(props)) {
    if (value === undefined || value === null || value === false) continue;
    if (name === 'className') node.className = value;
    else if (name === 'text' || isTextPair(value)) setText(node, name, value);
    else node.setAttribute(name, value === true ? '' : value);
  }
  node.append(...children);
  return node;
}
