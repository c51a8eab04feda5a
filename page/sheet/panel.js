// The sheet panel: the right-hand column showing the sheet being built.

import { el, fill, redrawKeepingFocus } from "../core/dom.js";
import { inch } from "../core/helpers.js";
import { renderSizeChip } from "../core/look.js";
import { state } from "../core/state.js";
import { customerColor } from "../core/customer_color.js";
import { LAYOUT_MODES, layoutModeOf } from "./modes.js";

const DETAILS_KEY = "ruvex.statsDetails";

/** Each refresh takes the next number; only the newest one draws. */
let renderSheetToken = 0;

/** The design keys already compared with the disk in this run. @type {Set<string>} */
export const comparedDesigns = new Set();

/** Forgets which sheet designs were compared with the disk, so the next refresh checks again. */
export function forgetComparedDesigns() {
  comparedDesigns.clear();
}

/** Whether the Details section is open, kept for the life of the window. */
function detailsOpen() {
  try {
    return sessionStorage.getItem(DETAILS_KEY) === "1";
  } catch {
    return false;
  }
}

/**
 * Records the Details section's new state; a store that cannot be written is ignored.
 * @param {boolean} open
 */
export function rememberStatsDetails(open) {
  try {
    sessionStorage.setItem(DETAILS_KEY, open ? "1" : "0");
  } catch {
    // The choice then lasts only until the panel is drawn again.
  }
}

/** Refreshes the whole panel. */
export async function renderSheet() {
  const token = ++renderSheetToken;
  renderSizeChip();
  await Promise.resolve();
  if (token !== renderSheetToken || !state.settings) return;
  const settings = state.settings;
  const top = document.getElementById("sheetTop");
  const bottom = document.getElementById("sheetBody");
  redrawKeepingFocus([top, bottom], () => {
    fill(top, head(settings), fillRow(settings));
    const body = state.sheet.items.length === 0 ? [emptyBody()] : [sheetList()];
    fill(bottom, ...body, details(settings));
  });
}

/** @param {Record<string, any>} settings */
function head(settings) {
  const length = Number(settings.lengthIn) || 0;
  const size = `${inch(settings.widthIn)} in wide · ${length ? `${inch(length)} in roll` : "roll as long as it needs"}`;
  return el("div", { className: "sheet-head" }, [
    el("div", { className: "sheet-title-row" }, [
      el("div", {}, [
        el("h2", { className: "section-title", text: "Gang Sheet" }),
        el("div", { className: "sheet-size", text: size }),
      ]),
      el("button", { className: "button small", text: "Clear", attrs: { type: "button" }, data: { click: "clearSheet" } }),
    ]),
    el("div", { className: "sheet-controls" }, [lengthList(settings), modeBar(settings)]),
  ]);
}

/** @param {Record<string, any>} settings */
function lengthList(settings) {
  const chosen = Number(settings.lengthIn) || 0;
  const lengths = (Array.isArray(settings.lengths) ? settings.lengths : [])
    .map(Number).filter((n) => n > 0).sort((a, b) => a - b);
  if (chosen && !lengths.includes(chosen)) lengths.push(chosen);
  const ending = settings.padToLength ? " full" : " up to";
  const select = el("select", {
    className: "field",
    attrs: { "aria-label": "Sheet length" },
    data: { change: "lengthPick" },
  }, [
    el("option", { text: "As long as it needs", attrs: { value: "0", selected: chosen === 0 } }),
    ...lengths.map((n) => el("option", { text: `${inch(n)} in${ending}`, attrs: { value: String(n), selected: n === chosen } })),
  ]);
  return select;
}

/** @param {Record<string, any>} settings */
function modeBar(settings) {
  const current = layoutModeOf(settings);
  return el("div", { className: "mode-bar", attrs: { role: "group", "aria-label": "Layout mode" } },
    LAYOUT_MODES.map((row) => el("button", {
      className: "mode-button",
      text: row.label,
      attrs: { type: "button", title: row.tip, "aria-pressed": String(row.mode === current) },
      data: { click: "layoutMode", mode: row.mode },
    })));
}

/** @param {Record<string, any>} settings */
function fillRow(settings) {
  const caption = "Add designs to see film used";
  return el("div", { className: "fill-row" }, [
    el("button", {
      className: "fill-switch",
      attrs: { type: "button", title: "Use Gap Fillers to fill empty film", "aria-pressed": String(Boolean(settings.fillGaps)) },
      data: { click: "toggleFill" },
    }, [el("span", { className: "star", text: "★" }), " Fill empty space"]),
    el("div", { className: "use-bar", attrs: { title: caption } }, [el("span")]),
    el("span", { className: "fill-caption", text: caption }),
    settings.fillGaps ? el("div", { className: "fill-hint", text: "Mark designs as Gap Fillers to use this" }) : null,
  ]);
}

function emptyBody() {
  return el("div", { className: "sheet-empty" }, [
    el("span", { className: "lead", text: "The sheet is empty." }),
    el("span", {}, ["Pick a customer, set a quantity and click ", el("strong", { text: "Add to sheet" }),
      ". Designs from any customers can share one sheet."]),
  ]);
}

function sheetList() {
  return el("div", { className: "sheet-list" }, state.sheet.items.map((item, index) => {
    const dot = el("span", { className: "customer-dot" });
    dot.style.background = customerColor(item.customer);
    const qty = el("input", {
      className: "field qty",
      attrs: { type: "number", min: 1, step: 1, "aria-label": "Quantity" },
      data: { change: "itemQty", index: String(index) },
    });
    qty.value = String(item.qty);
    return el("div", { className: "sheet-line" }, [
      el("div", { className: "sheet-line-text" }, [
        el("div", {}, [dot, " ", el("span", { className: "design-name", text: item.file.replace(/\.png$/i, "") })]),
        el("div", { className: "muted", text: item.customer }),
      ]),
      qty,
      el("button", {
        className: "button small", text: "×",
        attrs: { type: "button", title: "Take off the sheet" },
        data: { click: "removeItem", index: String(index) },
      }),
    ]);
  }));
}

/** @param {Record<string, any>} settings */
function details(settings) {
  const cost = el("input", {
    className: "field", attrs: { id: "filmCostField", type: "number", min: 0.1, max: 50, step: 0.05 },
    data: { change: "filmCost" },
  });
  cost.value = String(settings.filmCostPerFt);
  const fillers = el("input", {
    className: "field", attrs: { id: "fillerMaxField", type: "number", min: 0, max: 500, step: 1 },
    data: { change: "fillerMax" },
  });
  fillers.value = String(settings.fillerMax ?? 20);
  const trim = el("input", {
    attrs: { id: "trimBox", type: "checkbox", checked: Boolean(settings.trim) },
    data: { change: "optTrim" },
  });
  return el("details", { className: "details", attrs: { open: detailsOpen() } }, [
    el("summary", { text: "Details", data: { details: "stats" } }),
    el("div", { className: "details-inner" }, [
      el("div", { className: "option-row" }, [
        el("label", { text: "Film cost per foot", attrs: { for: "filmCostField" } }), el("span", { text: "$" }), cost,
      ]),
      el("div", { className: "option-row" }, [
        el("label", { text: "Max fillers per sheet", attrs: { for: "fillerMaxField" } }), fillers,
      ]),
      el("div", { className: "option-row" }, [trim, el("label", { text: "Trim empty edges", attrs: { for: "trimBox" } })]),
    ]),
  ]);
}
