// The refresh when the window comes back to the front: designs added or changed outside the app
// and facts written by another computer show up, and nothing is redrawn when nothing changed.

import { backend } from "../host/backend.js";
import { isModalOpen } from "../core/dialogs.js";
import { join } from "../core/helpers.js";
import { state, View } from "../core/state.js";
import { CUSTOMERS, isPngDesign } from "../library/customers.js";
import { renderSheet } from "../sheet/panel.js";
import { forgetComparedDesigns } from "../sheet/plan.js";

/** @typedef {import("../core/state.js").MetaFile} MetaFile */

/**
 * What the design library lends the refresh: reading a customer's facts file from disk and
 * selecting a customer again. Until both are there, only the sheet panel is refreshed.
 * @type {{readMetaFile: ((customer: string) => Promise<MetaFile>) | null,
 *         pickCustomer: ((customer: string) => Promise<void>) | null}}
 */
export const refreshHooks = { readMetaFile: null, pickCustomer: null };

/**
 * The listing's fingerprint: "file|size|modified" per PNG design, sorted as text, one per line.
 * @param {Array<{file: string, size: number, modified: number}>} designs
 */
export function fingerprint(designs) {
  return designs.map((d) => `${d.file}|${d.size}|${d.modified}`).sort().join("\n");
}

/** Runs when the window comes back to the front; its failures are the caller's to ignore. */
export async function refreshFromDisk() {
  if (state.building || !state.settings) return;
  forgetComparedDesigns();
  const customer = state.current;
  const { readMetaFile, pickCustomer } = refreshHooks;
  if (customer && state.view === View.Designs && !state.metaDirty.has(customer) && readMetaFile && pickCustomer) {
    let listing;
    try {
      listing = await backend().listDir(join(state.settings.library, CUSTOMERS, customer));
    } catch {
      return;
    }
    if (state.current !== customer) return;
    const onDisk = fingerprint(listing.filter(isPngDesign).map((e) => ({ file: e.name, size: e.size, modified: e.modified })));
    const shown = fingerprint(state.designs);
    const fromDisk = await readMetaFile(customer);
    const held = state.meta.get(customer);
    const factsDiffer = !held || JSON.stringify(fromDisk?.files ?? {}) !== JSON.stringify(held.files ?? {});
    if (factsDiffer && !state.metaDirty.has(customer)) state.meta.set(customer, fromDisk);
    if (onDisk !== shown || factsDiffer) {
      if (!isModalOpen()) await pickCustomer(customer);
    }
    return;
  }
  if (state.sheet.items.length > 0) await renderSheet();
}
