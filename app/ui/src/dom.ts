// The page's one element builder.

export type Child = Node | string | null | undefined | false;

/**
 * Builds an element: attributes are set as written ("class", "id", "aria-label", ...),
 * except that a function under an "on…" name becomes an event listener.
 */
export function el(
  tag: string,
  attrs: Record<string, string | number | boolean | EventListener | null | undefined> = {},
  ...children: Child[]
): HTMLElement {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attrs)) {
    if (value == null || value === false) continue;
    if (typeof value === 'function') node.addEventListener(name.slice(2).toLowerCase(), value);
    else node.setAttribute(name, value === true ? '' : String(value));
  }
  for (const child of children) {
    if (child == null || child === false) continue;
    node.append(child);
  }
  return node;
}
