// The layout modes in their fixed order: the mode bar, the keys 1 to 4 and the cost comparison.
// The table itself (labels, keys, tips, which modes turn designs) is the engine's.

import { LAYOUT_MODES } from "../core/shop_rules.js";
import { state } from "../core/state.js";

export { LAYOUT_MODES };

/** @typedef {import("../core/shop_rules.js").LayoutModeRow} LayoutModeRow */

export const LayoutMode = Object.freeze({ Tight: "tight", Rows: "rows", Bands: "bands", Upright: "upright" });

/**
 * The settings' layout mode, "tight" for anything unknown.
 * @param {Record<string, any> | null} settings
 * @returns {string}
 */
export function layoutModeOf(settings) {
  const mode = settings?.layoutMode;
  return LAYOUT_MODES.some((row) => row.mode === mode) ? mode : LayoutMode.Tight;
}

/**
 * Whether a mode turns designs a quarter turn to save film ("tight" and "bands").
 * @param {string} mode
 */
export function modeTurns(mode) {
  return LAYOUT_MODES.some((row) => row.mode === mode && row.turns);
}

/**
 * The mode's tip from the layout table, or "" for an unknown mode.
 * @param {string} mode
 */
export function modeTip(mode) {
  return LAYOUT_MODES.find((row) => row.mode === mode)?.tip ?? "";
}

/** The shop's layout mode: `layoutMode` of the settings when it is one of the four, else "tight". */
export function layoutMode() {
  return layoutModeOf(state.settings);
}
