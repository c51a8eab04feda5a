// Building page elements from data. Text is always set as text, never parsed as markup.

/**
 * @typedef {object} ElementOptions
 * @property {string} [className]
 * @property {string} [text] set as textContent
 * @property {Record<string, string | number | boolean | null | undefined>} [attrs] attributes;
 *   false, null and undefined leave one out, true sets it empty
 * @property {Record<string, string>} [data] data-* attributes (action names and carried values)
 */

/**
 * Makes an element with its classes, text, attributes and children.
 * @template {keyof HTMLElementTagNameMap} K
 * @param {K} tag
 * @param {ElementOptions} [options]
 * @param {Array<Node | string | null | undefined | false>} [children] strings become text nodes
 * @returns {HTMLElementTagNameMap[K]}
 */
export function el(tag, { className, text, attrs, data } = {}, children = []) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  for (const [name, value] of Object.entries(attrs || {})) {
    if (value === false || value === null || value === undefined) continue;
    node.setAttribute(name, value === true ? "" : String(value));
  }
  for (const [name, value] of Object.entries(data || {})) node.dataset[name] = value;
  for (const child of children) {
    if (child === null || child === undefined || child === false) continue;
    node.append(typeof child === "string" ? document.createTextNode(child) : child);
  }
  return node;
}

/**
 * The page's element with this id, which the page's frame (index.html) always holds; fails, naming
 * it, when it is missing.
 * @param {string} id
 * @returns {HTMLElement}
 */
export function byId(id) {
  const found = document.getElementById(id);
  if (!found) throw new Error(`The page has no element #${id}.`);
  return found;
}

/**
 * Rich text for dialogs: plain strings and `{bold: text}` parts; line breaks stay line breaks.
 * @typedef {string | {bold: string}} TextPart
 */

/**
 * @param {TextPart | TextPart[]} parts
 * @returns {Node[]}
 */
export function richText(parts) {
  const list = Array.isArray(parts) ? parts : [parts];
  return list.map((part) =>
    typeof part === "string" ? document.createTextNode(part) : el("strong", { text: String(part.bold) }));
}

/**
 * Replaces an element's children.
 * @param {Element | null} parent
 * @param {...(Node | string)} children
 */
export function fill(parent, ...children) {
  if (parent) parent.replaceChildren(...children);
}

/**
 * A selector that finds the same control again after its region is redrawn: its id, or its tag
 * with its action and carried values.
 * @param {Element} node
 * @returns {string}
 */
function sameControl(node) {
  if (node.id) return `#${CSS.escape(node.id)}`;
  const parts = Array.from(node.attributes)
    .filter((a) => a.name.startsWith("data-") || a.name === "name" || a.name === "aria-label")
    .map((a) => `[${a.name}="${CSS.escape(a.value)}"]`);
  return parts.length ? node.tagName.toLowerCase() + parts.join("") : "";
}

/**
 * Redraws regions and gives the keyboard focus back to the same control when it was inside one
 * of them, so a redraw after a committed field never drops the focus onto the page.
 * @param {Array<Element | null>} regions
 * @param {() => void} draw
 */
export function redrawKeepingFocus(regions, draw) {
  const focused = document.activeElement;
  const inside = focused && regions.some((region) => region?.contains(focused));
  const selector = inside ? sameControl(focused) : "";
  draw();
  if (!selector) return;
  for (const region of regions) {
    const again = region?.querySelector(selector);
    if (again instanceof HTMLElement) {
      again.focus({ preventScroll: true });
      return;
    }
  }
}
