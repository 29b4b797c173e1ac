// The one small builder of the elements the views make by hand.

// A new `tag` element with `className` (when given) and `text` as its text (when given).
export function make(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}
