// The sheet panel's own controls: the sheet's options (length, trim, layout mode, gap filling,
// film price, filler limit), its name, its lines' quantities and the Details section.

import { confirmBox } from "../core/dialogs.js";
import { plural, readDecimal, readWhole } from "../core/helpers.js";
import { shopRules } from "../core/shop_rules.js";
import { state } from "../core/state.js";
import { toast } from "../core/toast.js";
import { loadFillerLibrary } from "../library/facts.js";
import { LAYOUT_MODES, modeTurns } from "./modes.js";
import { sheetNotices } from "./notices.js";
import { refreshSheet, rememberStatsDetails } from "./panel.js";
import { toggleZoom } from "./panel_previews.js";
import { saveSheetSoon } from "./sheet_file.js";

/** The loaded settings; a control that changes them fails while there are none. */
function panelSettings() {
  if (!state.settings || !state.paths) throw new Error("The settings are not loaded.");
  return state.settings;
}

/** @param {HTMLElement} control */
function fieldOf(control) {
  return control instanceof HTMLInputElement || control instanceof HTMLSelectElement ? control : null;
}

/**
 * Sets the layout mode and with it `turn`, as the mode bar and the keys 1 to 4 do. An unknown mode
 * changes nothing.
 * @param {string} mode
 */
export function chooseLayoutMode(mode) {
  const settings = panelSettings();
  if (!LAYOUT_MODES.some((row) => row.mode === mode)) return;
  settings.layoutMode = mode;
  settings.turn = modeTurns(mode);
  sheetNotices.settingsChanged.raise();
  refreshSheet();
  sheetNotices.layoutChanged.raise();
}

/**
 * The shortcut keys of the panel: a layout mode's key (1 to 4) chooses that mode; any other key
 * does nothing.
 * @param {string} key
 */
export function panelKey(key) {
  const mode = LAYOUT_MODES.find((row) => row.key === key)?.mode;
  if (mode) chooseLayoutMode(mode);
}

/** The sheet panel's actions, by name. */
export const panelActions = Object.freeze({
  /** Flips gap filling; the next refresh that plans sheets announces the fillers it placed. */
  async toggleFill() {
    const settings = panelSettings();
    settings.fillGaps = !settings.fillGaps;
    state.announceFill = Boolean(settings.fillGaps);
    sheetNotices.settingsChanged.raise();
    if (settings.fillGaps) await loadFillerLibrary();
    refreshSheet();
  },

  /** @param {HTMLElement} control */
  layoutMode(control) {
    chooseLayoutMode(control.dataset.mode || "");
  },

  /** @param {HTMLElement} control */
  lengthPick(control) {
    const settings = panelSettings();
    const length = readDecimal(fieldOf(control)?.value);
    settings.lengthIn = Number.isNaN(length) ? 0 : length;
    sheetNotices.settingsChanged.raise();
    refreshSheet();
  },

  /** @param {HTMLElement} control */
  optTrim(control) {
    const settings = panelSettings();
    settings.trim = control instanceof HTMLInputElement && control.checked;
    sheetNotices.settingsChanged.raise();
    refreshSheet();
    sheetNotices.layoutChanged.raise();
  },

  /** @param {HTMLElement} control */
  filmCost(control) {
    const settings = panelSettings();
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
    sheetNotices.settingsChanged.raise();
    refreshSheet();
  },

  /** @param {HTMLElement} control */
  fillerMax(control) {
    const settings = panelSettings();
    const field = fieldOf(control);
    const count = readWhole(field?.value);
    if (!(count >= 0)) {
      toast("Max fillers can't be negative.", true);
      if (field) field.value = String(settings.fillerMax);
      return;
    }
    settings.fillerMax = Math.min(count, shopRules().fillerMax.max);
    if (field) field.value = String(settings.fillerMax);
    sheetNotices.settingsChanged.raise();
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
    sheetNotices.linesChanged.raise({ customer: item.customer });
  },

  /** @param {HTMLElement} control */
  removeItem(control) {
    const index = readWhole(control.dataset.index);
    if (!(index >= 0 && index < state.sheet.items.length)) return;
    const [removed] = state.sheet.items.splice(index, 1);
    saveSheetSoon();
    refreshSheet();
    sheetNotices.linesChanged.raise({ customer: removed.customer });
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
    sheetNotices.linesChanged.raise({});
  },

  /** A click on a preview: the whole width, or the whole sheet in view again. */
  zoomPreview() {
    const body = document.getElementById("sheetBody");
    if (body) toggleZoom(body);
  },

  /** The Details summary: the section is about to take the other state. @param {HTMLElement} control */
  rememberDetails(control) {
    const section = control.parentElement;
    if (section instanceof HTMLDetailsElement) rememberStatsDetails(!section.open);
  },
});
