// The customer column: the customer folders of the library, the letter strip and the search.

import { backend } from "../host/backend.js";
import { el, fill } from "../core/dom.js";
import { join, nameCollator } from "../core/helpers.js";
import { state } from "../core/state.js";
import { customerColor } from "../core/customer_color.js";
import { CUSTOMERS } from "../core/folders.js";

export { CUSTOMERS };

const LETTERS = Object.freeze(Array.from({ length: 26 }, (_, i) => String.fromCharCode(65 + i)));

/** The order of customer names: language-aware, ignoring case and accents, digit runs by value. */
export const customerOrder = nameCollator("base");

/**
 * Two letters for the customer's folder icon: "Acme Shirts" → "AS", "acme" → "AC".
 * @param {string} name
 */
export function customerMark(name) {
  const words = name.trim().split(/\s+/).filter(Boolean);
  const mark = words.length >= 2
    ? Array.from(words[0])[0] + Array.from(words[1])[0]
    : Array.from(name.trim()).slice(0, 2).join("");
  return mark.toUpperCase();
}

/**
 * The letter the strip files a customer under, or "" for a name not starting with A–Z.
 * @param {string} name
 */
export function customerLetter(name) {
  const first = Array.from(name.trim())[0]?.toUpperCase() ?? "";
  return /^[A-Z]$/.test(first) ? first : "";
}

/** @param {{name: string, is_dir: boolean}} entry */
export function isPngDesign(entry) {
  return !entry.is_dir && !entry.name.startsWith(".") && entry.name.toLowerCase().endsWith(".png");
}

/** How many customer folders are listed at once while their designs are counted. */
const COUNTS_AT_ONCE = 8;

/**
 * Reads the customer folders, draws them, then counts each one's designs and draws again.
 */
export async function loadCustomers() {
  await listCustomers();
  await countCustomers();
}

/** Reads the customer folders and draws them, not yet counted. */
export async function listCustomers() {
  if (!state.settings) throw new Error("The settings are not loaded.");
  const root = join(state.settings.library, CUSTOMERS);
  await backend().makeDir(root);
  const entries = await backend().listDir(root);
  state.customers = entries
    .filter((entry) => entry.is_dir && !entry.name.startsWith("."))
    .map((entry) => ({ name: entry.name, count: /** @type {number | null} */ (null) }))
    .sort((a, b) => customerOrder.compare(a.name, b.name));
  renderCustomers();
}

/**
 * Counts the designs of every customer listed and draws the list again. The folders are listed a
 * few at a time, so a big library's counts do not wait on one listing after another; a folder that
 * cannot be listed counts as empty.
 */
export async function countCustomers() {
  if (!state.settings) throw new Error("The settings are not loaded.");
  const root = join(state.settings.library, CUSTOMERS);
  const customers = state.customers;
  let next = 0;
  const countNext = async () => {
    while (next < customers.length) {
      const customer = customers[next++];
      let listing = [];
      try {
        listing = await backend().listDir(join(root, customer.name));
      } catch {
        listing = [];
      }
      customer.count = listing.filter(isPngDesign).length;
    }
  };
  await Promise.all(Array.from({ length: Math.min(COUNTS_AT_ONCE, customers.length) }, countNext));
  renderCustomers();
}

/** Draws "All" and the letters A–Z; letters no customer starts with are disabled. */
export function renderLetterStrip() {
  const used = new Set(state.customers.map((c) => customerLetter(c.name)));
  const button = (label, letter) => el("button", {
    className: "letter",
    text: label,
    attrs: { type: "button", "aria-pressed": String(state.letter === letter), disabled: letter !== "" && !used.has(letter) },
    data: { click: "filterLetter", letter },
  });
  fill(document.getElementById("letterStrip"), button("All", ""), ...LETTERS.map((l) => button(l, l)));
  const count = document.getElementById("customerCount");
  if (count) count.textContent = state.customers.length ? String(state.customers.length) : "";
}

/** The copies on the sheet per customer. */
function copiesByCustomer() {
  /** @type {Map<string, number>} */
  const copies = new Map();
  for (const item of state.sheet.items) copies.set(item.customer, (copies.get(item.customer) ?? 0) + (Number(item.qty) || 0));
  return copies;
}

/** The copies on the sheet per customer, as text to compare: what the rows' " · n on sheet" show. */
function copiesOnSheet() {
  return JSON.stringify([...copiesByCustomer()]);
}

/** What the list showed of the sheet when it was last drawn. */
let drawnCopies = "";

/**
 * Draws the customer list again when the copies on the sheet of some customer changed since it
 * was drawn, so each row's " · n on sheet" follows the sheet whatever changed it.
 */
export function followSheet() {
  if (copiesOnSheet() !== drawnCopies) renderCustomers();
}

/**
 * What a customer's row shows: the name, whether it is selected, and its count and copies on the
 * sheet once counted.
 * @typedef {{name: string, current: boolean, detail: string, count: string}} RowLook
 */

/** What each drawn row shows, to tell which rows a redraw changes. @type {WeakMap<Element, string>} */
const drawnLooks = new WeakMap();

/** Draws the customer list through the letter filter and the search text. */
export function renderCustomers() {
  const copies = copiesByCustomer();
  drawnCopies = JSON.stringify([...copies]);
  renderLetterStrip();
  const search = state.filter.toLowerCase();
  const shown = state.customers.filter((c) =>
    (!state.letter || customerLetter(c.name) === state.letter) && (!search || c.name.toLowerCase().includes(search)));
  const list = document.getElementById("customerList");
  if (shown.length === 0) {
    const message = state.customers.length === 0
      ? [el("span", { text: "No customers yet." }), el("br"),
        el("span", {}, ["Click ", el("strong", { text: "+ New" }), " to make the first folder."])]
      : [el("span", { text: state.letter ? `No customer starts with ${state.letter}.` : "No customer matches." })];
    fill(list, el("p", { className: "list-message" }, message));
    return;
  }
  const looks = shown.map((customer) => rowLook(customer, copies.get(customer.name) ?? 0));
  const drawn = list ? [...list.children] : [];
  // Selecting a customer or a new count changes a row or two of a long list: the other rows stay
  // as they are, and the browser need not lay them out anew. A row brought up to date stays the
  // same element, so it keeps the keyboard focus.
  if (drawn.length === looks.length && drawn.every((row, i) => row instanceof HTMLElement && row.dataset.customer === looks[i].name)) {
    drawn.forEach((row, i) => {
      const key = JSON.stringify(looks[i]);
      if (drawnLooks.get(row) === key) return;
      const fresh = customerRow(looks[i]);
      if (looks[i].current) row.setAttribute("aria-current", "true");
      else row.removeAttribute("aria-current");
      row.replaceChildren(...fresh.childNodes);
      drawnLooks.set(row, key);
    });
  } else {
    const rows = looks.map(customerRow);
    rows.forEach((row, i) => drawnLooks.set(row, JSON.stringify(looks[i])));
    fill(list, ...rows);
  }
}

/**
 * @param {{name: string, count: number | null}} customer
 * @param {number} onSheet the customer's copies on the sheet
 * @returns {RowLook}
 */
function rowLook(customer, onSheet) {
  const counted = customer.count !== null;
  const detail = counted
    ? `${customer.count} ${customer.count === 1 ? "design" : "designs"}${onSheet > 0 ? ` · ${onSheet} on sheet` : ""}`
    : "";
  return { name: customer.name, current: state.current === customer.name, detail, count: counted ? String(customer.count) : "" };
}

/** @param {RowLook} look */
function customerRow({ name, current, detail, count }) {
  const icon = el("span", { className: "customer-icon", text: customerMark(name) });
  icon.style.background = customerColor(name);
  return el("button", {
    className: "customer-row",
    // The whole name on hover, where a long one is cut short.
    attrs: { type: "button", "aria-current": current ? "true" : null, title: name },
    data: { click: "pickCustomer", customer: name },
  }, [
    icon,
    el("span", { className: "customer-text" }, [
      el("span", { className: "customer-name", text: name }),
      detail ? el("span", { className: "customer-detail", text: detail }) : null,
    ]),
    el("span", { className: "customer-count mono", text: count }),
  ]);
}

/** The letter strip's and the search field's actions. */
export const customerActions = Object.freeze({
  /** @param {HTMLElement} control */
  filterLetter(control) {
    const letter = control.dataset.letter || "";
    state.letter = letter === state.letter ? "" : letter;
    renderCustomers();
  },
  /** @param {HTMLElement} control */
  searchCustomers(control) {
    state.filter = control instanceof HTMLInputElement ? control.value : "";
    renderCustomers();
  },
});
