// The small builders of the elements the views make by hand.

// A new `tag` element with `className` (when given) and `text` as its text (when given).
export function make(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// A new `tag` element from a description: `props.text` its text, `props.className` its class,
// any other entry an attribute; `children` appended in order.
export function build(tag, props = {}, children = []) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(props)) {
    if (name === 'text') node.textContent = value;
    else if (name === 'className') node.className = value;
    else node.setAttribute(name, value);
  }
  node.append(...children);
  return node;
}
