// Selecting a customer: its designs listed, sorted and drawn, then their facts brought up to date.

import { backend } from "../host/backend.js";
import { raiseAction } from "../core/dispatch.js";
import { fail } from "../core/failure.js";
import { join } from "../core/helpers.js";
import { state } from "../core/state.js";
import { CUSTOMERS, isPngDesign, renderCustomers } from "./customers.js";
import { renderDesignCard, renderDesigns, renderDesignsHead, showAreaMessage, typedQuantities } from "./designs.js";
import { ensureInfo, loadMeta, saveMeta } from "./facts.js";

/**
 * The order of a customer's designs: language-aware with digit runs by value; unlike the customer
 * list, names that differ only in case or accents are told apart.
 */
export const designOrder = new Intl.Collator(undefined, { sensitivity: "variant", numeric: true });

/** Each selection takes the next value; work for an older one stops at its next step. */
let pickToken = 0;

/**
 * Quantities typed on the cards of the customer being selected again, kept from the moment its
 * cards are taken away until they are drawn again (even across several selections in a row).
 */
let held = { customer: /** @type {string | null} */ (null), typed: /** @type {Map<string, string>} */ (new Map()) };

/** True while the selection that took `token` is still the newest. @param {number} token */
export function isNewestPick(token) {
  return token === pickToken;
}

/**
 * Selects a customer, lists its designs and brings their facts up to date one design at a time,
 * in list order, redrawing each card whose facts were worked out anew; then saves the facts and
 * refreshes the sheet panel when any were. A newer selection started meanwhile stops this one at
 * its next step (what it worked out stays in memory, marked as changed, for the next save), so
 * clicking quickly through customers leaves only the last one's designs. A failed listing fails
 * the call and leaves "Loading…" in the design area.
 * @param {string} name
 */
export async function pickCustomer(name) {
  const token = ++pickToken;
  // Quantities typed on the cards survive selecting the same customer again (the refresh when
  // the window comes back to the front does that).
  if (held.customer !== name) held = { customer: name, typed: new Map() };
  if (name === state.current) for (const [file, qty] of typedQuantities()) held.typed.set(file, qty);
  state.current = name;
  state.designs = [];
  renderCustomers();
  renderDesignsHead();
  showAreaMessage("Loading…");
  if (!state.settings) throw new Error("The settings are not loaded.");
  const listing = await backend().listDir(join(state.settings.library, CUSTOMERS, name));
  if (!isNewestPick(token)) return;
  state.designs = listing
    .filter(isPngDesign)
    .map((entry) => ({ file: entry.name, size: entry.size, modified: entry.modified }))
    .sort((a, b) => designOrder.compare(a.file, b.file));
  const listed = state.customers.find((c) => c.name === name);
  if (listed) listed.count = state.designs.length;
  renderCustomers();
  await loadMeta(name);
  if (!isNewestPick(token)) return;
  renderDesigns(held.typed);
  held = { customer: null, typed: new Map() };
  if (await bringFactsUpToDate(name, token)) {
    try {
      await saveMeta(name);
    } catch (error) {
      fail(error);
    }
    raiseAction("refreshSheet");
  }
}

/**
 * The facts pass of a selection: each design's facts made current in list order, its card
 * redrawn when they were worked out anew. True when any were and the pass ran to its end.
 * @param {string} customer @param {number} token
 */
async function bringFactsUpToDate(customer, token) {
  let changed = false;
  for (const entry of [...state.designs]) {
    if (!isNewestPick(token)) return false;
    const flag = { changed: false };
    await ensureInfo(customer, entry, flag);
    if (!flag.changed) continue;
    changed = true;
    if (isNewestPick(token)) renderDesignCard(entry.file);
  }
  return changed && isNewestPick(token);
}
