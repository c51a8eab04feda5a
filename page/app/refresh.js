// The refresh when the window comes back to the front: designs added or changed outside the app
// and facts written by another computer show up, and nothing is redrawn when nothing changed.

import { backend } from "../host/backend.js";
import { isModalOpen } from "../core/dialogs.js";
import { join } from "../core/helpers.js";
import { state, View } from "../core/state.js";
import { CUSTOMERS, isPngDesign, loadCustomers } from "../library/customers.js";
import { renderDesigns, renderDesignsHead } from "../library/designs.js";
import { readMetaFile, takeMergedFromElsewhere } from "../library/facts.js";
import { pickCustomer } from "../library/pick.js";
import { renderSheet } from "../sheet/panel.js";
import { forgetComparedDesigns } from "../sheet/plan.js";

/**
 * The listing's fingerprint: "file|size|modified" per PNG design, sorted as text, one per line.
 * @param {Array<{file: string, size: number, modified: number}>} designs
 */
export function fingerprint(designs) {
  return designs.map((d) => `${d.file}|${d.size}|${d.modified}`).sort().join("\n");
}

/**
 * Runs when the window comes back to the front; its failures are the caller's to ignore. The
 * sheet panel is refreshed whenever the sheet has lines, also after the selected customer was
 * looked at: a design on the sheet may be one that changed or went away on another computer.
 */
export async function refreshFromDisk() {
  if (state.building || !state.settings) return;
  forgetComparedDesigns();
  const customer = state.current;
  if (customer && state.view === View.Designs) {
    if (!(await refreshCustomer(customer))) return;
  }
  if (state.sheet.items.length > 0) await renderSheet();
}

/**
 * Compares the selected customer's folder and facts file with what is shown and selects it again
 * when they differ (not while facts changed here wait to be saved). False when the refresh should
 * stop here (the folder could not be listed, or another customer was selected meanwhile).
 * @param {string} customer
 * @returns {Promise<boolean>}
 */
async function refreshCustomer(customer) {
  if (!state.settings) return true;
  const folder = join(state.settings.library, CUSTOMERS, customer);
  let listing;
  try {
    listing = await backend().listDir(folder);
    if (listing.length === 0 && !(await backend().exists(folder))) {
      if (state.current === customer) await customerGone();
      return true;
    }
  } catch {
    return false;
  }
  if (state.current !== customer) return false;
  if (state.metaDirty.has(customer)) return true;
  const onDisk = fingerprint(listing.filter(isPngDesign).map((e) => ({ file: e.name, size: e.size, modified: e.modified })));
  const shown = fingerprint(state.designs);
  const fromDisk = await readMetaFile(customer);
  const held = state.meta.get(customer);
  // A save that took in another computer's facts left cards showing the old ones.
  const factsDiffer = takeMergedFromElsewhere(customer) || !held ||
    JSON.stringify(fromDisk?.files ?? {}) !== JSON.stringify(held.files ?? {});
  if (factsDiffer && !state.metaDirty.has(customer)) state.meta.set(customer, fromDisk);
  if ((onDisk !== shown || factsDiffer) && !isModalOpen()) await pickCustomer(customer);
  return true;
}

/**
 * The selected customer's folder is gone (renamed, archived or removed on another computer): the
 * customer list is read again, which shows it under its new name, and the selection is dropped.
 */
async function customerGone() {
  const customer = state.current;
  if (customer) {
    // Its facts went with the folder; changes made here have nowhere to be saved.
    state.meta.delete(customer);
    state.metaDirty.delete(customer);
  }
  state.current = null;
  state.designs = [];
  renderDesignsHead();
  renderDesigns();
  await loadCustomers();
}
