// The actions of the window itself: views, dialogs, look, the sheet options and the folders.

import { backend } from "../host/backend.js";
import { askedText, answerModal, closeModal, confirmBox } from "../core/dialogs.js";
import { fail } from "../core/failure.js";
import { join, plural, readDecimal, readWhole } from "../core/helpers.js";
import { applyLook } from "../core/look.js";
import { shopRules } from "../core/shop_rules.js";
import { state } from "../core/state.js";
import { toast } from "../core/toast.js";
import { setView } from "./views.js";
import { saveSettingsSoon } from "../library/settings.js";
import { CUSTOMERS } from "../library/customers.js";
import { renderDesigns } from "../library/designs.js";
import { loadFillerLibrary } from "../library/facts.js";
import { modeTurns, LAYOUT_MODES } from "../sheet/modes.js";
import { ORDER_SHEETS } from "../sheet/history.js";
import { refreshSheet, rememberStatsDetails } from "../sheet/panel.js";
import { saveSheetSoon } from "../sheet/sheet_file.js";


/** The loaded settings; an action that needs them fails while there are none. */
export function loadedSettings() {
  if (!state.settings || !state.paths) throw new Error("The settings are not loaded.");
  return state.settings;
}

/** Redraws the design cards when a customer is selected. */
function redrawCards() {
  if (state.current) renderDesigns();
}

/** @param {HTMLElement} control */
function fieldOf(control) {
  return control instanceof HTMLInputElement || control instanceof HTMLSelectElement ? control : null;
}

/**
 * Sets the layout mode and with it `turn`, as the mode bar and the keys 1 to 4 do.
 * @param {string} mode
 */
export function chooseLayoutMode(mode) {
  const settings = loadedSettings();
  if (!LAYOUT_MODES.some((row) => row.mode === mode)) return;
  settings.layoutMode = mode;
  settings.turn = modeTurns(mode);
  saveSettingsSoon();
  refreshSheet();
  redrawCards();
}

/** The actions of the window, by name. */
export const shellActions = Object.freeze({
  /** @param {HTMLElement} control */
  view(control) {
    setView(control.dataset.view || "designs");
  },

  askCancel() {
    answerModal(null);
  },

  confirmOk() {
    answerModal(true);
  },

  askOk() {
    answerModal(askedText());
  },

  closeModal() {
    closeModal();
  },

  toggleTheme() {
    const settings = loadedSettings();
    settings.theme = settings.theme === "light" ? "dark" : "light";
    applyLook();
    saveSettingsSoon();
  },

  toggleChecker() {
    const settings = loadedSettings();
    settings.checker = settings.checker === "light" ? "dark" : "light";
    applyLook();
    saveSettingsSoon();
    refreshSheet();
  },

  /** Flips gap filling; the next refresh that plans sheets announces the fillers it placed. */
  async toggleFill() {
    const settings = loadedSettings();
    settings.fillGaps = !settings.fillGaps;
    state.announceFill = Boolean(settings.fillGaps);
    saveSettingsSoon();
    if (settings.fillGaps) await loadFillerLibrary();
    refreshSheet();
  },

  /** @param {HTMLElement} control */
  layoutMode(control) {
    chooseLayoutMode(control.dataset.mode || "");
  },

  /** @param {HTMLElement} control */
  lengthPick(control) {
    const settings = loadedSettings();
    const length = readDecimal(fieldOf(control)?.value);
    settings.lengthIn = Number.isNaN(length) ? 0 : length;
    saveSettingsSoon();
    refreshSheet();
  },

  /** @param {HTMLElement} control */
  optTrim(control) {
    const settings = loadedSettings();
    settings.trim = control instanceof HTMLInputElement && control.checked;
    saveSettingsSoon();
    refreshSheet();
    redrawCards();
  },

  /** @param {HTMLElement} control */
  filmCost(control) {
    const settings = loadedSettings();
    const field = fieldOf(control);
    const text = (field?.value ?? "").trim();
    const cost = readDecimal(text);
    /** @param {string} message */
    const refuse = (message) => {
      toast(message, true);
      if (field) field.value = String(settings.filmCostPerFt);
    };
    if (text !== "" && cost < 0) return refuse("Film cost can't be negative.");
    const { min, max } = shopRules().filmCostPerFt;
    if (!(cost >= min && cost <= max)) {
      return refuse(`Film cost has to be between $${min.toFixed(2)} and $${max} a foot.`);
    }
    settings.filmCostPerFt = cost.toFixed(2);
    if (field) field.value = settings.filmCostPerFt;
    saveSettingsSoon();
    refreshSheet();
  },

  /** @param {HTMLElement} control */
  fillerMax(control) {
    const settings = loadedSettings();
    const field = fieldOf(control);
    const count = readWhole(field?.value);
    if (!(count >= 0)) {
      toast("Max fillers can't be negative.", true);
      if (field) field.value = String(settings.fillerMax);
      return;
    }
    settings.fillerMax = Math.min(count, shopRules().fillerMax.max);
    if (field) field.value = String(settings.fillerMax);
    saveSettingsSoon();
    refreshSheet();
  },

  /** @param {HTMLElement} control */
  sheetName(control) {
    state.sheet.name = fieldOf(control)?.value ?? "";
    saveSheetSoon();
  },

  /** @param {HTMLElement} control */
  itemQty(control) {
    const index = readWhole(control.dataset.index);
    const item = state.sheet.items[index];
    if (!item) return;
    const field = fieldOf(control);
    const qty = readWhole(field?.value);
    if (!(qty >= 1)) {
      if (field) field.value = String(item.qty);
      return;
    }
    item.qty = qty;
    saveSheetSoon();
    refreshSheet();
    if (item.customer === state.current) redrawCards();
  },

  /** @param {HTMLElement} control */
  removeItem(control) {
    const index = readWhole(control.dataset.index);
    if (!(index >= 0 && index < state.sheet.items.length)) return;
    const [removed] = state.sheet.items.splice(index, 1);
    saveSheetSoon();
    refreshSheet();
    if (removed.customer === state.current) redrawCards();
  },

  async clearSheet() {
    const count = state.sheet.items.length;
    if (count === 0) return;
    const text = `Takes all ${plural(count, "design")} off the sheet. The designs stay in their customer folders.`;
    if ((await confirmBox("Clear the sheet?", text, "Clear")) !== true) return;
    state.sheet = { items: [], name: "" };
    state.buildError = "";
    saveSheetSoon();
    refreshSheet();
    redrawCards();
  },

  async revealLibrary() {
    const settings = loadedSettings();
    await backend().makeDir(join(settings.library, CUSTOMERS));
    await backend().open(settings.library);
  },

  async revealOrders() {
    const settings = loadedSettings();
    const folder = join(settings.library, ORDER_SHEETS);
    await backend().makeDir(folder);
    await backend().open(folder);
  },

  async revealCustomer() {
    const settings = loadedSettings();
    if (!state.current) return;
    await backend().open(join(settings.library, CUSTOMERS, state.current));
  },

  /** @param {HTMLElement} control */
  async openDesign(control) {
    const settings = loadedSettings();
    if (!state.current || !control.dataset.file) return;
    await backend().open(join(settings.library, CUSTOMERS, state.current, control.dataset.file));
  },

  /** The Details summary: the section is about to take the other state. @param {HTMLElement} control */
  rememberDetails(control) {
    const section = control.parentElement;
    if (section instanceof HTMLDetailsElement) rememberStatsDetails(!section.open);
  },
});
