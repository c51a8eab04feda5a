// The designs column: its head and the area of design cards for the selected customer.

import { el, fill } from "../core/dom.js";
import { state } from "../core/state.js";
import { toast } from "../core/toast.js";

/** Draws the designs head: "Design Library", with the customer's tools once one is selected. */
export function renderDesignsHead() {
  fill(document.getElementById("designsHead"), el("h2", { className: "section-title", text: "Design Library" }));
}

/** Draws the design area; with no customer selected, the hint to pick or make one. */
export function renderDesigns() {
  const area = document.getElementById("designGrid");
  if (!state.current) {
    fill(area, el("p", { className: "area-message", text: "Pick a customer on the left, or make a new one." }));
    return;
  }
  fill(area, el("p", { className: "area-message" }, [
    el("span", { text: "No designs yet." }), el("br"),
    el("span", {}, ["Click ", el("strong", { text: "+ Add PNG designs" }), ", or drop PNG files here."]),
  ]));
}

/**
 * Adds PNG files to the selected customer.
 * @param {string[]} paths
 */
export async function importPngs(paths) {
  if (!state.current) {
    toast("Pick a customer first, then add designs.", true);
    return;
  }
  if (paths.length === 0) return;
  throw new Error("Adding designs is not available in this version yet.");
}
