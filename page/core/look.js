// The workspace look (theme and checkerboard) and the header's size chip, shared by every column.

import { inch } from "./helpers.js";
import { state } from "./state.js";

export const Theme = Object.freeze({ Dark: "dark", Light: "light" });

/**
 * Applies `theme` and `checker` of the settings (the defaults while none are loaded): anything
 * but "light" is dark. The buttons name the theme they switch to and the shade in use.
 */
export function applyLook() {
  const settings = state.settings;
  const theme = settings?.theme === Theme.Light ? Theme.Light : Theme.Dark;
  const checker = settings?.checker === Theme.Light ? Theme.Light : Theme.Dark;
  const root = document.documentElement;
  root.dataset.theme = theme;
  root.dataset.checker = checker;
  const themeButton = document.getElementById("themeButton");
  if (themeButton) themeButton.textContent = theme === Theme.Light ? "☾ Dark" : "☀ Light";
  const checkerButton = document.getElementById("checkerButton");
  if (checkerButton) checkerButton.textContent = checker === Theme.Light ? "▦ Checker: Light" : "▦ Checker: Dark";
}

/**
 * "22 in wide · 60 in long", or "22 in wide · as long as it needs" when no length is chosen.
 * @param {Record<string, any>} settings
 */
export function lengthLabel(settings) {
  const width = `${inch(settings.widthIn)} in wide · `;
  const length = Number(settings.lengthIn);
  return width + (length ? `${inch(length)} in long` : "as long as it needs");
}

/** Sets the header's size chip from the settings; it stays empty until they are loaded. */
export function renderSizeChip() {
  const chip = document.getElementById("sizeChip");
  if (chip) chip.textContent = state.settings ? `Sheet: ${lengthLabel(state.settings)}` : "";
}

/**
 * The two shades of the checkerboard in use, for pictures drawn on a canvas.
 * @returns {{a: string, b: string}}
 */
export function checkerShades() {
  return state.settings?.checker === Theme.Light ? { a: "#E2E8F0", b: "#F8FAFC" } : { a: "#1E293B", b: "#0F172A" };
}
