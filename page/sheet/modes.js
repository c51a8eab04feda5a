// The layout modes in their fixed order: the mode bar, the keys 1 to 4 and the cost comparison.

export const LayoutMode = Object.freeze({ Tight: "tight", Rows: "rows", Bands: "bands", Upright: "upright" });

/** @typedef {{mode: string, label: string, key: string, tip: string}} LayoutModeRow */

/** @type {ReadonlyArray<Readonly<LayoutModeRow>>} */
export const LAYOUT_MODES = Object.freeze([
  Object.freeze({ mode: LayoutMode.Tight, label: "Tight Pack", key: "1", tip: "Auto-rotates 90° to squeeze every inch from the roll." }),
  Object.freeze({ mode: LayoutMode.Rows, label: "Rows", key: "2", tip: "Straight, aligned lines for fast clean cuts." }),
  Object.freeze({ mode: LayoutMode.Bands, label: "Group by customer", key: "3", tip: "Each customer on their own strip, A to Z, with dashed cut lines." }),
  Object.freeze({ mode: LayoutMode.Upright, label: "Upright", key: "4", tip: "Packs tight with no rotation — every design stays upright." }),
]);

/**
 * The settings' layout mode, "tight" for anything unknown.
 * @param {Record<string, any> | null} settings
 */
export function layoutModeOf(settings) {
  const mode = settings?.layoutMode;
  return LAYOUT_MODES.some((row) => row.mode === mode) ? mode : LayoutMode.Tight;
}

/**
 * Whether a mode turns designs a quarter turn to save film.
 * @param {string} mode
 */
export function modeTurns(mode) {
  return mode === LayoutMode.Tight || mode === LayoutMode.Bands;
}
