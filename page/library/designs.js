// The designs column: its head and the grid of design cards for the selected customer, drawn a
// screenful first and the rest in steps, with each card's picture loaded as it comes near the view.

import { el, fill, redrawKeepingFocus } from "../core/dom.js";
import { customerColor } from "../core/customer_color.js";
import { MISNAMED_TEXT, isMisnamed, keyOf, splitKey } from "../core/helpers.js";
import { state } from "../core/state.js";
import { designCard, onSheetQty, thumbPicture } from "./design_card.js";
import { infoOf } from "./facts.js";
import { dropThumb, thumbOf } from "./thumbs.js";

/** @typedef {import("../core/state.js").DesignEntry} DesignEntry */
/** @typedef {import("../core/state.js").DesignInfo} DesignInfo */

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
    el("div", { className: "designs-title-row" }, [
      el("div", { className: "designs-title" }, [
        title,
        el("span", { className: "designs-customer" }, [dot, el("span", { className: "designs-customer-name", text: customer })]),
        isMisnamed(customer) ? el("span", { className: "badge warn", text: MISNAMED_TEXT }) : null,
      ]),
      button("+ Add PNG designs", "addPngs", { className: "primary" }),
    ]),
    el("div", { className: "designs-tools" }, [
      button("Rename", "renameCustomer"),
      button("Open folder", "revealCustomer"),
      button("Archive", "archiveCustomer", { title: "Hide this customer; the folder moves to Customers/.archived and can be restored" }),
      button("Delete", "deleteCustomer", { className: "danger" }),
    ]));
}

/** At most this many cards are drawn at once; a long list's others are made in steps of this many. */
const FIRST_CARDS = 48;
const CARDS_PER_STEP = 100;
/** The smallest a card is, with the grid's gap and the area's side padding, for guessing a screenful. */
const CARD_MIN_W = 170;
const CARD_MIN_H = 220;
const GRID_GAP = 14;
const AREA_PADDING_X = 36;
/** How long a long list's other cards wait for the first screenful's pictures at most. */
const FIRST_PICTURES_WAIT_MS = 300;
/** How far above and below the visible part of the design area a card's picture is already loaded. */
const THUMB_MARGIN_PX = 400;
/**
 * How far a card goes out of view before its picture is let go (the decoded picture and its display
 * handle); it is read again when the card comes back near.
 */
const RELEASE_MARGIN_PX = 3000;

/** Each drawing of the design area takes the next number; a long list's later steps stop when it changed. */
let drawToken = 0;

/** Loads the pictures of cards as they come near the visible part of the design area. */
let nearWatch = /** @type {IntersectionObserver | null} */ (null);
/** Lets go of the pictures of cards that went far out of view. */
let farWatch = /** @type {IntersectionObserver | null} */ (null);

/** The grid of design cards. */
function designArea() {
  return document.getElementById("designGrid");
}

/** Stops watching every card (the area is about to be drawn anew). */
function stopWatching() {
  nearWatch?.disconnect();
  farWatch?.disconnect();
}

/** Shows one message in the design area (the hint, "Loading…"). @param {Array<Node | string>} parts */
export function showAreaMessage(...parts) {
  drawToken++;
  stopWatching();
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
 * Sets the quantity of the current customer's cards for these designs back to 1, once the copies
 * typed there went on a sheet that was made and taken off.
 * @param {Array<{customer: string, file: string}>} designs
 */
export function resetCardQuantities(designs) {
  for (const { customer, file } of designs) {
    if (customer !== state.current) continue;
    const card = designArea()?.querySelector(`.design-card[data-file="${CSS.escape(file)}"]`);
    if (card) restoreQty(card, "1");
  }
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
  const token = ++drawToken;
  const entries = state.designs;
  /** @param {DesignEntry} entry */
  const make = (entry) => {
    const card = designCard(entry);
    restoreQty(card, typed.get(entry.file));
    return card;
  };
  stopWatching();
  // The list is drawn from its top, so the first cards are the ones on screen: their pictures are
  // asked for before any card is made, in list order, and read by the host while the cards are
  // made and laid out. Only about a screenful is drawn at first.
  const first = Math.min(entries.length, screenful(area));
  const firstPictures = entries.slice(0, first).map((entry) => loadCardThumb(entry.file));
  redrawKeepingFocus([area], () => fill(area, ...entries.slice(0, first).map(make)));
  for (const card of area?.children ?? []) watchThumb(card);
  // The rest of a long list is made in steps, so that the first pictures' answers are taken in
  // between, and goes in all at once, so that the grid is laid out once. A card whose facts
  // changed while it waited is made again.
  const customer = state.current;
  /** @type {Array<{entry: DesignEntry, card: HTMLElement, info: DesignInfo | null}>} */
  const waiting = [];
  let next = first;
  const makeOn = () => {
    if (token !== drawToken || !area) return;
    for (const entry of entries.slice(next, next + CARDS_PER_STEP)) {
      waiting.push({ entry, card: make(entry), info: infoOf(customer, entry.file) });
    }
    next += CARDS_PER_STEP;
    if (next < entries.length) {
      setTimeout(makeOn, 0);
      return;
    }
    const cards = waiting.map(({ entry, card, info }) => (infoOf(customer, entry.file) === info ? card : make(entry)));
    area.append(...cards);
    for (const card of cards) watchThumb(card);
  };
  // The first pictures come first: making a thousand cards would hold up their answers and their
  // drawing.
  if (next < entries.length) {
    const shortly = new Promise((resolve) => setTimeout(resolve, FIRST_PICTURES_WAIT_MS));
    Promise.race([Promise.allSettled(firstPictures), shortly]).then(makeOn);
  }
}

/**
 * About how many cards fill the design area, rounded up: its width in the narrowest columns the
 * grid makes, times its height in the shortest cards; at least one, at most FIRST_CARDS.
 * @param {HTMLElement | null} area
 */
function screenful(area) {
  const width = (area?.clientWidth ?? 0) - AREA_PADDING_X + GRID_GAP;
  const columns = Math.max(1, Math.floor(width / (CARD_MIN_W + GRID_GAP)));
  const rows = Math.max(1, Math.ceil((area?.clientHeight ?? 0) / (CARD_MIN_H + GRID_GAP)));
  return Math.min(FIRST_CARDS, columns * rows);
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
  nearWatch?.unobserve(old);
  farWatch?.unobserve(old);
  redrawKeepingFocus([old], () => {
    const card = designCard(entry);
    restoreQty(card, qty);
    old.replaceWith(card);
  });
  const card = cardOf(file);
  if (card) watchThumb(card);
}

/**
 * Redraws the cards a change of the sheet's lines touched, when they are shown: one design's card,
 * or every card of the selected customer.
 * @param {{customer?: string, file?: string}} scope
 */
export function followLines({ customer, file }) {
  if (!state.current || (customer !== undefined && customer !== state.current)) return;
  if (file !== undefined) renderDesignCard(file);
  else renderDesigns();
}

/**
 * Loads a card's thumbnail whenever the card comes on screen or close to it, and lets it go when
 * the card has gone far out of view, so that a customer with a thousand designs reads and holds
 * only the pictures around the part someone scrolled to. Without the browser's visibility watch
 * the picture loads at once and stays.
 * @param {Element} card
 */
function watchThumb(card) {
  if (!(card instanceof HTMLElement)) return;
  if (typeof IntersectionObserver !== "function") {
    loadCardThumb(card.dataset.file ?? "");
    return;
  }
  if (!nearWatch || !farWatch) {
    const root = designArea();
    nearWatch = new IntersectionObserver((seen) => {
      for (const entry of seen) {
        if (entry.isIntersecting && entry.target instanceof HTMLElement && entry.target.isConnected) {
          loadCardThumb(entry.target.dataset.file ?? "");
        }
      }
    }, { root, rootMargin: `${THUMB_MARGIN_PX}px 0px` });
    farWatch = new IntersectionObserver((seen) => {
      for (const entry of seen) {
        if (!entry.isIntersecting && entry.target instanceof HTMLElement) releaseCardThumb(entry.target);
      }
    }, { root, rootMargin: `${RELEASE_MARGIN_PX}px 0px` });
  }
  nearWatch.observe(card);
  farWatch.observe(card);
}

/**
 * Takes a card's picture away and lets go of its thumbnail, unless the design is on the sheet
 * being built, whose preview and lines draw it.
 * @param {HTMLElement} card
 */
function releaseCardThumb(card) {
  const customer = state.current;
  const file = card.dataset.file ?? "";
  if (!customer || onSheetQty(file) > 0) return;
  card.querySelector(".card-picture")?.replaceChildren();
  dropThumb(keyOf(customer, file));
}

/**
 * Lets go of the thumbnails held for a customer's cards, but not of those of its designs on the
 * sheet being built: another customer's cards are about to be shown.
 * @param {string} customer
 */
export function releaseCardThumbs(customer) {
  const onSheet = new Set(state.sheet.items.filter((item) => item.customer === customer).map((item) => item.file));
  for (const key of [...state.thumbs.keys()]) {
    const [owner, file] = splitKey(key);
    if (owner === customer && !onSheet.has(file)) dropThumb(key);
  }
}

/**
 * Starts loading the card's thumbnail: nothing while the design has no facts, has facts with an
 * error or without a thumbnail, or its thumbnail is already held (the card shows it then). A
 * thumbnail that cannot be read leaves the picture area empty, without a message.
 * @param {string} file
 * @returns {Promise<void>} settles once the picture is shown (decoded) or given up
 */
export function loadCardThumb(file) {
  const customer = state.current;
  if (!customer) return Promise.resolve();
  const info = infoOf(customer, file);
  if (!info || info.error || info.noThumb || state.thumbs.has(keyOf(customer, file))) return Promise.resolve();
  return thumbOf(customer, file).then((thumb) => {
    if (state.current !== customer) return undefined;
    const picture = cardOf(file)?.querySelector(".card-picture");
    if (!picture || picture.firstElementChild) return undefined;
    const shown = thumbPicture(thumb, file);
    picture.append(shown);
    return shown instanceof HTMLImageElement ? shown.decode().catch(() => {}) : undefined;
  }, () => {});
}
