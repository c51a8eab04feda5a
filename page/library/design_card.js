// One design card: its picture, name, size, print width, badges and what it takes to go on the
// sheet, drawn from the design's facts.

import { el } from "../core/dom.js";
import { customerColor } from "../core/customer_color.js";
import { MISNAMED_TEXT, inch, isMisnamed, keyOf } from "../core/helpers.js";
import { LAYOUT_MODES } from "../core/shop_rules.js";
import { state } from "../core/state.js";
import { infoOf } from "./facts.js";
import { libraryNotices } from "./notices.js";
import { artWidthPx, designProblem, dpiBadge, dpiOf, presetMatch, printSize, PRINT_WIDTHS } from "./rules.js";

/** @typedef {import("../core/state.js").DesignEntry} DesignEntry */
/** @typedef {import("../core/state.js").DesignInfo} DesignInfo */
/** @typedef {import("../core/state.js").Thumb} Thumb */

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

/**
 * A thumbnail as shown on a card; a picture that could not be decoded shows as a plain box.
 * @param {Thumb} thumb @param {string} file
 */
export function thumbPicture(thumb, file) {
  if (!thumb.url) return el("span", { className: "no-picture", attrs: { "aria-hidden": "true" } });
  return el("img", { attrs: { src: thumb.url, alt: designStem(file), draggable: "false", width: thumb.w, height: thumb.h } });
}

/**
 * The copies of the selected customer's design on the sheet being built; 0 when it is not there.
 * @param {string} file
 */
export function onSheetQty(file) {
  return state.sheet.items
    .filter((item) => item.customer === state.current && item.file === file)
    .reduce((sum, item) => sum + (Number(item.qty) || 0), 0);
}

/** @param {DesignInfo} info */
function hasDpiSet(info) {
  return typeof info.dpiSet === "number" && Number.isFinite(info.dpiSet) && info.dpiSet > 0;
}

/** @param {DesignInfo} info */
function hasOwnDpi(info) {
  return typeof info.dpi === "number" && Number.isFinite(info.dpi) && info.dpi > 0;
}

/**
 * Whether the shop's layout mode turns designs a quarter turn, by the engine's layout-mode table
 * (an unknown mode counts as "tight").
 */
function layoutTurns() {
  const mode = state.settings?.layoutMode;
  const row = LAYOUT_MODES.find((r) => r.mode === mode) ?? LAYOUT_MODES.find((r) => r.mode === "tight");
  return row ? row.turns : true;
}

/** n rounded half up to one decimal, shortest form. @param {number} n */
function oneDecimal(n) {
  return String(Math.floor(n * 10 + 0.5) / 10);
}

/**
 * The print-width control: the "Print width" list and, for a custom width or a design without a
 * DPI, the width field.
 * @param {string} customer @param {string} file @param {DesignInfo} info
 */
function widthControl(customer, file, info) {
  const dpi = dpiOf(info);
  const inches = dpi !== null ? artWidthPx(info) / dpi : null;
  const matched = inches !== null ? presetMatch(inches) : "";
  const chosenCustom = customWidth.has(customWidthKey(customer, file));
  const set = hasDpiSet(info);
  const custom = chosenCustom || (set && matched === "");
  const option = (value, label, selected) => el("option", { text: label, attrs: { value, selected } });
  const list = el("select", {
    className: "field width-list",
    attrs: { "aria-label": "Print width", title: "Print width" },
    data: { change: "widthPreset", file },
  }, [
    option("", hasOwnDpi(info) && !set ? "Original size" : "Set print width", !set && !chosenCustom),
    ...PRINT_WIDTHS.map((preset) =>
      option(String(preset.inches), preset.name, !chosenCustom && set && matched === String(preset.inches))),
    option("custom", "Custom…", custom),
  ]);
  /** @type {HTMLElement[]} */
  const parts = [list];
  if (custom || dpi === null) {
    const field = el("input", {
      className: "field width-field",
      attrs: { type: "number", min: 0.5, step: 0.25, placeholder: "in", "aria-label": "Width in inches" },
      data: { change: "setWidth", file },
    });
    field.value = inches ? inch(inches) : "";
    parts.push(el("label", { className: "width-row" }, ["Width", field, "in"]));
  }
  return el("div", { className: "width-control" }, parts);
}

/** The size lines: print size in inches, then pixels and " · 16-bit". @param {DesignInfo} info */
function sizeLines(info) {
  const size = printSize(info);
  const lines = [];
  if (size) lines.push(el("span", { className: "print-size", text: `${inch(size.w)} × ${inch(size.h)} in` }));
  if (info.w && info.h) {
    if (lines.length) lines.push(el("br"));
    lines.push(`${info.w} × ${info.h} px${info.depth === 16 ? " · 16-bit" : ""}`);
  }
  return lines.length ? el("div", { className: "card-size" }, lines) : null;
}

/** The amber badges: soft edges and a colour profile that is not sRGB. @param {DesignInfo} info */
function badges(info) {
  /** @type {HTMLElement[]} */
  const found = [];
  if (info.halo) {
    const pct = oneDecimal(Number(info.softPct) || 0);
    found.push(el("span", {
      className: "badge warn",
      text: "Soft edges: white-ink halo risk",
      attrs: {
        title: `${pct}% of the art is in soft, semi-transparent areas (glows, shadows, feathered edges). The RIP lays white ink under them, which can print as a pale halo. Consider a hard edge or a solid colour.`,
      },
    }));
  }
  const profile = info.profile;
  if (profile && profile.kind === "icc" && profile.space === "RGB " && !profile.srgbLike) {
    found.push(el("span", {
      className: "badge warn",
      text: `Colour profile: ${profile.name} (not sRGB)`,
      attrs: { title: "Most DTF RIP workflows expect sRGB art." },
    }));
  }
  return found;
}

/** The "Fill gaps anywhere" box of a gap filler. @param {string} file @param {DesignInfo} info */
function fillerShopBox(file, info) {
  const box = el("input", { attrs: { type: "checkbox", checked: Boolean(info.shopFiller) }, data: { change: "fillerShop", file } });
  return el("label", {
    className: "filler-shop",
    attrs: { title: "In Group by customer, a Gap Filler stays with this customer. Fill gaps anywhere lets it fill gaps on every customer's strip." },
  }, [box, "Fill gaps anywhere"]);
}

/**
 * What the design needs before it goes on, or the DPI badge, the width notes, the add row and
 * the copies on the sheet.
 * @param {string} file @param {DesignInfo} info @param {number} onSheet
 */
function sheetPart(file, info, onSheet) {
  const problem = designProblem(info);
  if (problem) return [el("div", { className: "card-problem", text: problem })];
  /** @type {HTMLElement[]} */
  const parts = [];
  const dpi = dpiOf(info);
  if (dpi !== null) parts.push(dpiBadge(dpi));
  const size = printSize(info);
  const settings = state.settings;
  if (size && settings) {
    const usable = Number(settings.widthIn) - 2 * Number(settings.edgeIn);
    if (Math.min(size.w, size.h) > usable) {
      parts.push(el("div", { className: "card-problem", text: `Wider than the ${inch(settings.widthIn)} in sheet` }));
    } else if (size.w > usable) {
      parts.push(el("div", {
        className: "card-note",
        text: layoutTurns() ? "Goes on turned sideways" : "Stays upright in this layout, so it is too wide",
      }));
    }
  }
  const qty = el("input", {
    className: "field card-qty",
    attrs: { type: "number", min: 1, step: 1, value: "1", "aria-label": "Quantity" },
    data: { enter: "addToSheet", file },
  });
  parts.push(el("div", { className: "card-add" }, [
    qty,
    el("button", {
      className: "button primary small",
      text: onSheet > 0 ? "Add more" : "Add to sheet",
      attrs: { type: "button" },
      data: { click: "addToSheet", file },
    }),
  ]));
  if (onSheet > 0) {
    parts.push(el("div", { className: "card-on-sheet" }, ["On the sheet: ", el("strong", { text: String(onSheet) })]));
  }
  return parts;
}

/**
 * One design card: stripe, star, picture, name, and once its facts match the file the size lines,
 * print width, badges and what it takes to go on the sheet; Rename and Delete at the foot.
 * @param {DesignEntry} entry
 * @returns {HTMLElement}
 */
export function designCard(entry) {
  const customer = state.current ?? "";
  const { file } = entry;
  const info = infoOf(customer, file);
  const onSheet = onSheetQty(file);
  const stripe = el("span", { className: "card-stripe", attrs: { "aria-hidden": "true" } });
  stripe.style.background = customerColor(customer);
  const usable = info && !info.error;
  const star = usable
    ? el("button", {
      className: "card-star",
      text: info.filler ? "★" : "☆",
      attrs: {
        type: "button",
        title: info.filler ? "Gap Filler — click to unmark" : "Mark as a Gap Filler",
        "aria-pressed": String(Boolean(info.filler)),
      },
      data: { click: "toggleFiller", file },
    })
    : null;
  const held = state.thumbs.get(keyOf(customer, file));
  const picture = el("button", {
    className: "card-picture checker",
    attrs: { type: "button", title: "Open the file", "aria-label": `Open ${file}` },
    data: { click: "openDesign", file },
  }, [held ? thumbPicture(held, file) : null]);
  /** @type {Array<HTMLElement | null>} */
  const body = [el("div", { className: "card-name", text: designStem(file), attrs: { title: file } })];
  if (isMisnamed(file)) body.push(el("span", { className: "badge warn", text: MISNAMED_TEXT }));
  if (!info || info.size !== entry.size || info.modified !== entry.modified) {
    body.push(el("div", { className: "card-reading muted", text: "Reading…" }));
  } else {
    body.push(sizeLines(info));
    if (!info.error) body.push(widthControl(customer, file, info));
    body.push(...badges(info));
    if (!info.error && info.filler) body.push(fillerShopBox(file, info));
    body.push(...sheetPart(file, info, onSheet));
  }
  return el("article", {
    className: `design-card${onSheet > 0 ? " on-sheet" : ""}`,
    data: { file },
  }, [
    stripe,
    star,
    picture,
    el("div", { className: "card-body" }, body),
    el("div", { className: "card-foot" }, [
      el("button", { className: "text-link", text: "Rename", attrs: { type: "button" }, data: { click: "renameDesign", file } }),
      el("button", { className: "text-link danger", text: "Delete", attrs: { type: "button" }, data: { click: "deleteDesign", file } }),
    ]),
  ]);
}

/**
 * The quantity typed for the design named by `control`: its carried `qty` when it carries one
 * (raised from code with a card's quantity), the field's text when the control is the quantity
 * field itself (Enter in it), else the text of the same design's quantity field (the input
 * carrying data-enter="addToSheet" and the same data-file) in the nearest enclosing element that
 * holds one: the card of the add button. Undefined when there is none, which adds one copy.
 * @param {HTMLElement} control
 * @returns {string | undefined}
 */
export function typedQuantity(control) {
  if (control.dataset.qty !== undefined) return control.dataset.qty;
  if (control instanceof HTMLInputElement) return control.value;
  const selector = `input[data-enter="addToSheet"][data-file="${CSS.escape(control.dataset.file ?? "")}"]`;
  for (let box = control.parentElement; box; box = box.parentElement) {
    const field = box.querySelector(selector);
    if (field instanceof HTMLInputElement) return field.value;
  }
  return undefined;
}

/** The actions of a design card's add row, by name. */
export const cardActions = Object.freeze({
  /**
   * A design card's add button, or Enter in its quantity field: carries `file` (and may carry
   * `qty`). Asks for copies of the selected customer's design on the sheet.
   * @param {HTMLElement} control
   */
  addToSheet(control) {
    const customer = state.current;
    const file = control.dataset.file ?? "";
    if (customer && file) libraryNotices.addAsked.raise(customer, file, typedQuantity(control));
  },
});
