// The limits and labels the page shares with the engine: the ranges and defaults of the film price
// and the filler limit, and the layout-mode table. They are the engine's own (its `shopRules`
// entry), read once at start-up before the settings are loaded, so none is written twice.

import { isRecord } from "./helpers.js";

/**
 * One layout mode: its name in the settings, its label on the mode bar, the key that chooses it,
 * its tip, and whether it lets designs turn a quarter turn.
 * @typedef {{mode: string, label: string, key: string, tip: string, turns: boolean}} LayoutModeRow
 */
/** @typedef {{min: number, max: number, default: number}} WholeRange */
/** @typedef {{min: number, max: number, default: string}} PriceRange */
/**
 * @typedef {object} ShopRules
 * @property {PriceRange} filmCostPerFt the film price per foot in dollars; the default as stored ("1.20")
 * @property {WholeRange} fillerMax the most gap fillers on one sheet
 * @property {ReadonlyArray<Readonly<LayoutModeRow>>} layoutModes in the order of the mode bar and keys 1 to 4
 */

/** @type {Readonly<ShopRules> | null} */
let rules = null;

/**
 * The layout modes in their fixed order; empty until the engine's rules are in (`useShopRules`).
 * A live binding: importers see the table once it has arrived.
 * @type {ReadonlyArray<Readonly<LayoutModeRow>>}
 */
export let LAYOUT_MODES = Object.freeze([]);

/**
 * @param {unknown} range
 * @param {"number" | "string"} kind the type of its default
 */
function isRange(range, kind) {
  return isRecord(range) && typeof range.min === "number" && typeof range.max === "number" &&
    typeof range.default === kind;
}

/** @param {unknown} row */
function isModeRow(row) {
  return isRecord(row) && ["mode", "label", "key", "tip"].every((k) => typeof row[k] === "string") &&
    typeof row.turns === "boolean";
}

/**
 * Takes the engine's answer to `shopRules` as the page's rules. Fails when the answer is not
 * such a record.
 * @param {unknown} answer
 * @returns {Readonly<ShopRules>}
 */
export function useShopRules(answer) {
  if (!isRecord(answer) || !isRange(answer.filmCostPerFt, "string") || !isRange(answer.fillerMax, "number") ||
      !Array.isArray(answer.layoutModes) || !answer.layoutModes.every(isModeRow)) {
    throw new Error("The app's engine did not give its settings rules.");
  }
  const given = /** @type {ShopRules} */ (/** @type {unknown} */ (answer));
  const modes = Object.freeze(given.layoutModes.map((row) => Object.freeze({ ...row })));
  rules = Object.freeze({
    filmCostPerFt: Object.freeze({ ...given.filmCostPerFt }),
    fillerMax: Object.freeze({ ...given.fillerMax }),
    layoutModes: modes,
  });
  LAYOUT_MODES = modes;
  return rules;
}

/**
 * The engine's rules. Fails while they have not arrived yet (start-up reads them first).
 * @returns {Readonly<ShopRules>}
 */
export function shopRules() {
  if (!rules) throw new Error("The app is still starting. Please try again in a moment.");
  return rules;
}
