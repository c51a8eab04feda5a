// The actions of the window itself: views, dialogs, look and the folders.

import { backend } from "../host/backend.js";
import { askedText, answerModal, closeModal } from "../core/dialogs.js";
import { join } from "../core/helpers.js";
import { applyLook } from "../core/look.js";
import { state } from "../core/state.js";
import { setView } from "./views.js";
import { saveSettingsSoon } from "../library/settings.js";
import { CUSTOMERS } from "../library/customers.js";
import { ORDER_SHEETS } from "../sheet/history.js";
import { refreshSheet } from "../sheet/panel.js";

/** The loaded settings; an action that needs them fails while there are none. */
function loadedSettings() {
  if (!state.settings || !state.paths) throw new Error("The settings are not loaded.");
  return state.settings;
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
});
