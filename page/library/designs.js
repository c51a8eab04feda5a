// The designs column: its head and the grid of design cards for the selected customer.

import { el, fill, redrawKeepingFocus } from "../core/dom.js";
import { customerColor } from "../core/customer_color.js";
import { state } from "../core/state.js";

/**
 * The designs whose print-width list shows "Custom…" in this run, as "customer/file". Not stored.
 * @type {Set<string>}
 */
export const customWidth = new Set();

/** @param {string} customer @param {string} file */
export function customWidthKey(customer, file) {
  return `${customer}/${file}`;
}

/** Forgets the "Custom…" choices of a customer's designs. @param {string} customer */
export function forgetCustomWidths(customer) {
  for (const key of [...customWidth]) if (key.startsWith(`${customer}/`)) customWidth.delete(key);
}

/** The file name without its final ".png" (any case). @param {string} file */
export function designStem(file) {
  return file.replace(/\.png$/i, "");
}

/** Draws the designs head: "Design Library", with the customer's tools once one is selected. */
export function renderDesignsHead() {
  const head = document.getElementById("designsHead");
  const title = el("h2", { className: "section-title", text: "Design Library" });
  const customer = state.current;
  if (!customer) {
    fill(head, title);
    return;
  }
  const dot = el("span", { className: "customer-dot" });
  dot.style.background = customerColor(customer);
  const button = (text, click, extra = {}) => el("button", {
    className: `button small${extra.className ? ` ${extra.className}` : ""}`,
    text,
    attrs: { type: "button", title: extra.title },
    data: { click },
  });
  fill(head,
    el("div", { className: "designs-title" }, [
      title,
      el("span", { className: "designs-customer" }, [dot, el("span", { className: "designs-customer-name", text: customer })]),
    ]),
    el("div", { className: "designs-tools" }, [
      button("+ Add PNG designs", "addPngs", { className: "primary" }),
      button("Rename", "renameCustomer"),
      button("Open folder", "revealCustomer"),
      button("Archive", "archiveCustomer", { title: "Hide this customer; the folder moves to Customers/.archived and can be restored" }),
      button("Delete", "deleteCustomer", { className: "danger" }),
    ]));
}

/** The grid of design cards. */
function designArea() {
  return document.getElementById("designGrid");
}

/** Shows one message in the design area (the hint, "Loading…"). @param {Array<Node | string>} parts */
export function showAreaMessage(...parts) {
  fill(designArea(), el("p", { className: "area-message" }, parts));
}

/**
 * The card shown for a file, or null.
 * @param {string} file
 * @returns {HTMLElement | null}
 */
function cardOf(file) {
  for (const card of designArea()?.querySelectorAll(".design-card") ?? []) {
    if (card instanceof HTMLElement && card.dataset.file === file) return card;
  }
  return null;
}

/**
 * The quantity typed on a card, as text.
 * @param {Element} card
 */
function typedQty(card) {
  const field = card.querySelector("input.card-qty");
  return field instanceof HTMLInputElement ? field.value : "1";
}

/**
 * Puts a typed quantity back into a freshly drawn card.
 * @param {Element} card @param {string | undefined} qty
 */
function restoreQty(card, qty) {
  const field = card.querySelector("input.card-qty");
  if (qty !== undefined && field instanceof HTMLInputElement) field.value = qty;
}

/**
 * The quantities typed on the cards shown now, by file, where they are not "1".
 * @returns {Map<string, string>}
 */
export function typedQuantities() {
  /** @type {Map<string, string>} */
  const typed = new Map();
  for (const card of designArea()?.querySelectorAll(".design-card") ?? []) {
    const qty = typedQty(card);
    if (card instanceof HTMLElement && qty !== "1") typed.set(card.dataset.file ?? "", qty);
  }
  return typed;
}

/**
 * Draws the design area: the hint with no customer selected, the "no designs" message, or one card
 * per design with the quantities typed before kept.
 * @param {Map<string, string>} [held] quantities noted before the cards were taken away
 *   (selecting the same customer again), used where no card shows one now
 */
export function renderDesigns(held = new Map()) {
  const area = designArea();
  if (!state.current) {
    showAreaMessage("Pick a customer on the left, or make a new one.");
    return;
  }
  const typed = new Map([...held, ...typedQuantities()]);
  if (state.designs.length === 0) {
    showAreaMessage(el("span", { text: "No designs yet." }), el("br"),
      el("span", {}, ["Click ", el("strong", { text: "+ Add PNG designs" }), ", or drop PNG files here."]));
    return;
  }
  redrawKeepingFocus([area], () => {
    fill(area, ...state.designs.map((entry) => {
      const card = designCard(entry);
      restoreQty(card, typed.get(entry.file));
      return card;
    }));
  });
  for (const entry of state.designs) loadCardThumb(entry.file);
}

/**
 * Redraws one card in place, keeping the quantity typed in it, then starts loading its thumbnail.
 * Nothing when the card is not shown or the file is not among the designs.
 * @param {string} file
 */
export function renderDesignCard(file) {
  const old = cardOf(file);
  const entry = state.designs.find((d) => d.file === file);
  if (!old || !entry) return;
  const qty = typedQty(old);
  redrawKeepingFocus([old], () => {
    const card = designCard(entry);
    restoreQty(card, qty);
    old.replaceWith(card);
  });
  loadCardThumb(file);
}

/**
 * Starts loading the card's thumbnail.
 * @param {string} _file
 */
export function loadCardThumb(_file) {}

/**
 * The copies of the selected customer's design on the sheet being built; 0 when it is not there.
 * @param {string} file
 */
export function onSheetQty(file) {
  return state.sheet.items
    .filter((item) => item.customer === state.current && item.file === file)
    .reduce((sum, item) => sum + (Number(item.qty) || 0), 0);
}

/**
 * One design card.
 * @param {import("../core/state.js").DesignEntry} entry
 * @returns {HTMLElement}
 */
function designCard(entry) {
  const customer = state.current ?? "";
  const { file } = entry;
  const onSheet = onSheetQty(file);
  const stripe = el("span", { className: "card-stripe", attrs: { "aria-hidden": "true" } });
  stripe.style.background = customerColor(customer);
  const picture = el("button", {
    className: "card-picture checker",
    attrs: { type: "button", title: "Open the file", "aria-label": `Open ${file}` },
    data: { click: "openDesign", file },
  });
  return el("article", {
    className: `design-card${onSheet > 0 ? " on-sheet" : ""}`,
    data: { file },
  }, [
    stripe,
    picture,
    el("div", { className: "card-body" }, [
      el("div", { className: "card-name", text: designStem(file), attrs: { title: file } }),
      el("div", { className: "card-reading muted", text: "Reading…" }),
    ]),
    el("div", { className: "card-foot" }, [
      el("button", { className: "text-link", text: "Rename", attrs: { type: "button" }, data: { click: "renameDesign", file } }),
      el("button", { className: "text-link danger", text: "Delete", attrs: { type: "button" }, data: { click: "deleteDesign", file } }),
    ]),
  ]);
}
