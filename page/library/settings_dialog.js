// The settings dialog: the library and RIP hot folders, the sheet size, margins, resolution floor
// and printing options. Folder choices are held aside until the dialog is saved.

import { backend } from "../host/backend.js";
import { el } from "../core/dom.js";
import { closeModal, modal } from "../core/dialogs.js";
import { inch, readDecimal, readWhole } from "../core/helpers.js";
import { state } from "../core/state.js";
import { toast } from "../core/toast.js";
import { saveSettings } from "./settings.js";
import { loadCustomers, renderCustomers } from "./customers.js";
import { renderDesigns, renderDesignsHead } from "./designs.js";
import { libraryNotices } from "./notices.js";
import { dropThumbs } from "./thumbs.js";

/** @typedef {import("../core/state.js").Settings} Settings */

/** The film widths offered by name; anything else is a custom width. */
export const WIDTH_PRESETS = Object.freeze([13, 22, 24]);
/** The resolution floors the shop may choose. */
export const DPI_CHOICES = Object.freeze([100, 150, 200, 300]);
const CUSTOM = "custom";

/** The field rules of the number fields: the browser refuses to submit a field that breaks one. */
const WIDTH_RULE = Object.freeze({ min: 2, max: 120, step: 0.01 });
// Any margin from 0 is taken as typed (an eighth of an inch, 0.33 in); the sheet's own grid rounds it.
const MARGIN_RULE = Object.freeze({ min: 0, step: "any" });

const WIDTH_MESSAGE = "The sheet width must be at least 2 inches.";
const MARGIN_MESSAGE = "Check the margins.";
const MARGINS_HINT = "Any inches from 0. The edge is kept clear on both sides, so twice the edge must be less than the sheet width.";
const NOT_SET = "Not set";

/** The library folder as chosen so far in the open dialog. */
let pendingLib = "";
/** The hot folder as chosen so far in the open dialog; empty when none. */
let pendingHot = "";

/**
 * The sheet lengths typed in the dialog: split at every run of commas and white space, each piece
 * read as a decimal number ("60in" is 60), pieces that are no number above 0 dropped, later
 * repeats dropped, the typed order kept.
 * @param {string} text
 * @returns {number[]}
 */
export function parseLengths(text) {
  /** @type {number[]} */
  const lengths = [];
  for (const piece of String(text ?? "").split(/[\s,]+/)) {
    const length = readDecimal(piece);
    if (length > 0 && !lengths.includes(length)) lengths.push(length);
  }
  return lengths;
}

/**
 * The sheet size the dialog's fields give, or the message that keeps the dialog open.
 * @param {{width: string, edge: string, gap: string}} typed
 * @returns {{error: string, widthIn: number, edgeIn: number, gapIn: number}} error is "" when the
 *   values may be stored
 */
export function readSheetSize({ width, edge, gap }) {
  const widthIn = readDecimal(width);
  const edgeIn = readDecimal(edge);
  const gapIn = readDecimal(gap);
  let error = "";
  if (!(widthIn >= 2)) error = WIDTH_MESSAGE;
  else if (!(edgeIn >= 0)) error = `${MARGIN_MESSAGE} The edge must be a number of inches, 0 or more.`;
  else if (!(gapIn >= 0)) error = `${MARGIN_MESSAGE} The space between designs must be a number of inches, 0 or more.`;
  else if (2 * edgeIn >= widthIn) {
    error = `${MARGIN_MESSAGE} An edge of ${inch(edgeIn)} in on both sides leaves no film on a ${inch(widthIn)} in ` +
      `sheet: keep it under ${inch(widthIn / 2)} in.`;
  }
  return { error, widthIn, edgeIn, gapIn };
}

/** @param {string} id @returns {HTMLElement | null} */
function byId(id) {
  return document.getElementById(id);
}

/**
 * A labelled row of the dialog.
 * @param {string} label
 * @param {string | null} labelFor the id of the control the label names; null for a group
 * @param {Array<Node | string | null>} controls
 * @param {string} [hint]
 */
function row(label, labelFor, controls, hint) {
  return el("div", { className: "settings-row" }, [
    labelFor
      ? el("label", { className: "dialog-label", text: label, attrs: { for: labelFor } })
      : el("div", { className: "dialog-label", text: label }),
    el("div", { className: "settings-controls" }, controls),
    hint ? el("p", { className: "dialog-hint", text: hint }) : null,
  ]);
}

/**
 * A check box with its label on one line.
 * @param {string} id @param {string} label @param {boolean} checked
 */
function checkRow(id, label, checked) {
  return el("div", { className: "settings-check" }, [
    el("input", { attrs: { id, name: id, type: "checkbox", checked } }),
    el("label", { text: label, attrs: { for: id } }),
  ]);
}

/**
 * A number field with its rule.
 * @param {string} id
 * @param {{min: number, max?: number, step: number | "any"}} rule
 * @param {unknown} value
 * @param {string} label what assistive tools announce
 */
function numberField(id, rule, value, label) {
  const field = el("input", {
    className: "field settings-number",
    attrs: { id, name: id, type: "number", min: rule.min, max: rule.max, step: rule.step, "aria-label": label },
  });
  field.value = value === undefined || value === null ? "" : String(value);
  return field;
}

/** @param {string} path */
function pathBox(id, path, emptyText) {
  return el("div", {
    className: `path-box${path ? "" : " unset"}`,
    text: path || emptyText,
    attrs: { id, title: path || null },
  });
}

/** @param {HTMLElement | null} box @param {string} path @param {string} emptyText */
function showPath(box, path, emptyText) {
  if (!box) return;
  box.textContent = path || emptyText;
  box.classList.toggle("unset", !path);
  if (path) box.title = path;
  else box.removeAttribute("title");
}

/** @param {Settings} settings */
function widthRow(settings) {
  const width = Number(settings.widthIn);
  const preset = WIDTH_PRESETS.includes(width);
  const list = el("select", {
    className: "field settings-select",
    attrs: { id: "settingsWidth", name: "settingsWidth" },
    data: { change: "widthPick" },
  }, [
    ...WIDTH_PRESETS.map((w) => el("option", { text: `${w} in`, attrs: { value: String(w), selected: w === width } })),
    el("option", { text: "Custom…", attrs: { value: CUSTOM, selected: !preset } }),
  ]);
  const custom = numberField("settingsCustomWidth", WIDTH_RULE, settings.widthIn, "Custom sheet width in inches");
  custom.disabled = preset;
  const wrap = el("span", { className: "settings-inline", attrs: { id: "settingsCustomWrap", hidden: preset } },
    [custom, el("span", { text: "in" })]);
  return row("Sheet width", "settingsWidth", [list, wrap]);
}

/** @param {Settings} settings */
function lengthsRow(settings) {
  const field = el("input", {
    className: "field",
    attrs: { id: "settingsLengths", name: "settingsLengths", type: "text", autocomplete: "off", spellcheck: "false" },
  });
  field.value = (Array.isArray(settings.lengths) ? settings.lengths : []).join(", ");
  return row("Sheet lengths you order (inches, comma between)", "settingsLengths", [field],
    "For example 60, 120 for 22 × 60 in and 22 × 120 in sheets. When a sheet is full the rest goes on the " +
    "next one. Pick one on the sheet panel, or \u201Cas long as it needs\u201D.");
}

/** @param {Settings} settings */
function marginsRow(settings) {
  return row("Margins", null, [
    el("label", { className: "settings-inline-label", text: "Edge", attrs: { for: "settingsEdge" } }),
    numberField("settingsEdge", MARGIN_RULE, settings.edgeIn, "Edge"),
    el("span", { text: "in" }),
    el("label", { className: "settings-inline-label", text: "Between designs", attrs: { for: "settingsGap" } }),
    numberField("settingsGap", MARGIN_RULE, settings.gapIn, "Between designs"),
    el("span", { text: "in" }),
  ], MARGINS_HINT);
}

/** @param {Settings} settings */
function dpiRow(settings) {
  const chosen = Number(settings.minDpi);
  const list = el("select", { className: "field settings-select", attrs: { id: "settingsMinDpi", name: "settingsMinDpi" } },
    DPI_CHOICES.map((dpi) => el("option", { text: String(dpi), attrs: { value: String(dpi), selected: dpi === chosen } })));
  return row("Lowest DPI allowed", "settingsMinDpi", [list],
    "Designs under this still print at their real size, with a warning that they may look soft. Ruvex does not add detail.");
}

/** @param {Settings} settings */
function settingsForm(settings) {
  return el("form", {
    className: "settings-form",
    attrs: { id: "settingsForm" },
    data: { submit: "saveSettings" },
  }, [
    el("h2", { className: "dialog-title", text: "Settings" }),
    row("Library folder", null, [
      pathBox("settingsLibrary", pendingLib, ""),
      el("button", { className: "button small", text: "Choose…", attrs: { type: "button" }, data: { click: "pickLibrary" } }),
    ], "Customers and Order Sheets live here. A shared drive works so every computer sees the same designs."),
    widthRow(settings),
    lengthsRow(settings),
    checkRow("settingsPad", "Make fixed-length sheets their full length (clear film to the end)", Boolean(settings.padToLength)),
    el("div", { className: "settings-row" }, [
      checkRow("settingsDust", "Strip dust pixels (nearly invisible specks under 3% opacity) from the sheet",
        settings.stripDust !== false),
      el("p", {
        className: "dialog-hint",
        text: "Stops the RIP laying white ink under specks you can't see. Only the sheet changes; the customer's " +
          "files are never touched. Turn off if a very soft glow looks cut short.",
      }),
    ]),
    el("div", { className: "settings-row" }, [
      checkRow("settingsSearch", "Search for shorter sheets", settings.searchShorter !== false),
      el("p", {
        className: "dialog-hint",
        text: "Tries many more layouts and keeps the shortest, never longer than the standard one; the same order always " +
          "comes out the same.",
      }),
    ]),
    marginsRow(settings),
    dpiRow(settings),
    checkRow("settingsCuts", "Print cut lines on the film", Boolean(settings.drawCuts)),
    checkRow("settingsLabels", "Print customer names when grouping by customer", Boolean(settings.drawLabels)),
    row("RIP hot folder (optional)", null, [
      pathBox("settingsHot", pendingHot, NOT_SET),
      el("button", { className: "button small", text: "Choose…", attrs: { type: "button", id: "settingsPickHot" }, data: { click: "pickHot" } }),
      el("button", { className: "button small", text: "Clear", attrs: { type: "button" }, data: { click: "clearHot" } }),
    ], "Sheets sent to the RIP are copied here, where your RIP picks them up to print."),
    el("div", { className: "dialog-buttons" }, [
      el("button", { className: "button", text: "Cancel", attrs: { type: "button" }, data: { click: "closeModal" } }),
      el("button", { className: "button primary", text: "Save", attrs: { type: "submit" } }),
    ]),
  ]);
}

/** Where the settings dialog opens its focus: the lengths, or the RIP hot folder's chooser. */
export const SettingsFocus = Object.freeze({ Lengths: "lengths", HotFolder: "hotFolder" });

/**
 * Opens the dialog with the folders of the settings held aside, its focus where it was asked for.
 * @param {string} [focus] a SettingsFocus
 */
export function openSettings(focus = SettingsFocus.Lengths) {
  const settings = state.settings;
  if (!settings) throw new Error("The settings are not loaded.");
  pendingLib = String(settings.library ?? "");
  pendingHot = String(settings.hotFolder ?? "");
  modal(settingsForm(settings));
  if (focus === SettingsFocus.HotFolder) {
    const choose = byId("settingsPickHot");
    choose?.focus();
    choose?.scrollIntoView({ block: "nearest" });
    return;
  }
  // The lengths are what a shop changes most; they take the focus even with a custom width shown.
  const lengths = byId("settingsLengths");
  if (lengths instanceof HTMLInputElement) {
    lengths.focus();
    lengths.select();
  }
}

/** @param {string} id */
function fieldValue(id) {
  const field = byId(id);
  return field instanceof HTMLInputElement || field instanceof HTMLSelectElement ? field.value : "";
}

/** @param {string} id */
function isTicked(id) {
  const box = byId(id);
  return box instanceof HTMLInputElement && box.checked;
}

/** Checks, stores and saves the dialog's values, then refreshes whatever depends on them. */
export async function saveSettingsForm() {
  const settings = state.settings;
  if (!settings) throw new Error("The settings are not loaded.");
  const choice = fieldValue("settingsWidth");
  const size = readSheetSize({
    width: choice === CUSTOM ? fieldValue("settingsCustomWidth") : choice,
    edge: fieldValue("settingsEdge"),
    gap: fieldValue("settingsGap"),
  });
  if (size.error !== "") {
    toast(size.error, true);
    return;
  }
  const lengths = parseLengths(fieldValue("settingsLengths"));
  const libraryChanged = pendingLib !== String(settings.library ?? "");

  settings.widthIn = size.widthIn;
  settings.lengths = lengths;
  settings.padToLength = isTicked("settingsPad");
  settings.stripDust = isTicked("settingsDust");
  settings.searchShorter = isTicked("settingsSearch");
  const lengthIn = Number(settings.lengthIn) || 0;
  if (lengthIn !== 0 && !lengths.includes(lengthIn)) settings.lengthIn = 0;
  settings.edgeIn = size.edgeIn;
  settings.gapIn = size.gapIn;
  settings.minDpi = readWhole(fieldValue("settingsMinDpi")) || DPI_CHOICES[0];
  settings.drawCuts = isTicked("settingsCuts");
  settings.drawLabels = isTicked("settingsLabels");
  settings.library = pendingLib;
  settings.hotFolder = pendingHot;

  await saveSettings();
  closeModal();

  /** @type {unknown} */
  let listingFailure = null;
  if (libraryChanged) {
    state.meta.clear();
    state.metaDirty.clear();
    dropThumbs();
    state.current = null;
    state.designs = [];
    state.customers = [];
    renderCustomers();
    try {
      await loadCustomers();
    } catch (error) {
      listingFailure = error;
    }
    renderDesignsHead();
    renderDesigns();
  } else if (state.current) {
    renderDesigns();
  }
  libraryNotices.settingsSaved.raise();
  // A library that cannot be reached was still saved; the failure to list it is what matters now.
  if (listingFailure) throw listingFailure;
  toast("Settings saved.");
}

/** The dialog's actions, by name. */
export const settingsDialogActions = Object.freeze({
  /** @param {HTMLElement} control may carry `focus`, a SettingsFocus ("Set RIP hot folder") */
  settings(control) {
    openSettings(control?.dataset.focus || SettingsFocus.Lengths);
  },

  async pickLibrary() {
    const chosen = await backend().pickFolder("Choose the library folder", pendingLib);
    if (!chosen || !byId("settingsLibrary")) return;
    pendingLib = chosen;
    showPath(byId("settingsLibrary"), pendingLib, "");
  },

  async pickHot() {
    const chosen = await backend().pickFolder("Choose the RIP hot folder", pendingHot);
    if (!chosen || !byId("settingsHot")) return;
    pendingHot = chosen;
    showPath(byId("settingsHot"), pendingHot, NOT_SET);
  },

  clearHot() {
    pendingHot = "";
    showPath(byId("settingsHot"), pendingHot, NOT_SET);
  },

  widthPick() {
    const choice = fieldValue("settingsWidth");
    const wrap = byId("settingsCustomWrap");
    const custom = byId("settingsCustomWidth");
    if (!wrap || !(custom instanceof HTMLInputElement)) return;
    const isCustom = choice === CUSTOM;
    wrap.hidden = !isCustom;
    // A hidden field must not stop the form with a rule the user cannot see.
    custom.disabled = !isCustom;
    if (!isCustom) custom.value = choice;
  },

  saveSettings() {
    return saveSettingsForm();
  },
});
