// The switch between the designs view and the order-sheets view.

import { byId } from "../core/dom.js";
import { state, View } from "../core/state.js";
import { fail } from "../core/failure.js";
import { renderHistory } from "../sheet/history.js";

/**
 * Shows one view and marks its tab. Switching to the order sheets rebuilds their list; a failure
 * there is reported on its own.
 * @param {string} view
 */
export function setView(view) {
  const next = view === View.Sheets ? View.Sheets : View.Designs;
  state.view = next;
  for (const tab of document.querySelectorAll(".tab[data-view]")) {
    if (/** @type {HTMLElement} */ (tab).dataset.view === next) tab.setAttribute("aria-current", "page");
    else tab.removeAttribute("aria-current");
  }
  byId("designsView").hidden = next !== View.Designs;
  byId("sheetsView").hidden = next !== View.Sheets;
  if (next === View.Sheets) Promise.resolve().then(renderHistory).catch(fail);
}
