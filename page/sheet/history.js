// The order-sheets view: the saved gang sheets of the library's Order Sheets folder.

import { backend } from "../host/backend.js";
import { el, fill } from "../core/dom.js";
import { join } from "../core/helpers.js";
import { state } from "../core/state.js";

export const ORDER_SHEETS = "Order Sheets";

/** @param {{name: string, is_dir: boolean}} entry */
function isRecordEntry(entry) {
  return !entry.is_dir && !entry.name.startsWith(".") && entry.name.toLowerCase().endsWith(".json");
}

/** Fills the order-sheets view from the records in Order Sheets. */
export async function renderHistory() {
  const list = document.getElementById("orderList");
  fill(list, el("p", { className: "area-message", text: "Loading…" }));
  if (!state.settings) throw new Error("The settings are not loaded.");
  const entries = await backend().listDir(join(state.settings.library, ORDER_SHEETS));
  const records = entries.filter(isRecordEntry).map((entry) => entry.name.replace(/\.json$/i, ""));
  if (records.length === 0) {
    fill(list, el("p", {
      className: "area-message",
      text: "No gang sheets yet. Sheets you create are saved here, in the library's Order Sheets folder.",
    }));
    return;
  }
  fill(list, ...records.map((name) => el("div", { className: "order-row" }, [el("strong", { text: name })])));
}

/** The order-sheets view's actions, by name. */
export const historyActions = Object.freeze({
  /** Rebuilds the list (after the settings changed while it is shown). */
  refreshHistory() {
    return renderHistory();
  },
});
