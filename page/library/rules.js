// Rules read off a design's facts: its DPI, what keeps it off the sheet, the resolution words, its
// print size and the named print widths; and the film price the shop pays. Shared by the design
// cards and the sheet panel; none of them touches the disk.

import { el } from "../core/dom.js";
import { readDecimal } from "../core/helpers.js";
import { shopRules } from "../core/shop_rules.js";
import { state } from "../core/state.js";

/** @typedef {import("../core/state.js").DesignInfo} DesignInfo */
/** @typedef {import("../core/state.js").Settings} Settings */

/** The problem of a design without a DPI. */
export const NO_DPI = "No DPI saved in the file — set its print width";
/** The problem of a design whose facts are not there yet. */
export const NOT_READ = "Not read yet";

/** The minimum DPI when the settings do not give one. */
const DEFAULT_MIN_DPI = 150;

/**
 * The named print widths, in the order of the print-width list. Each name ends in a straight
 * double quote, the inch sign.
 * @type {ReadonlyArray<Readonly<{name: string, inches: number}>>}
 */
export const PRINT_WIDTHS = Object.freeze([
  Object.freeze({ name: 'Adult Front 11.5"', inches: 11.5 }),
  Object.freeze({ name: 'Youth Front 9"', inches: 9 }),
  Object.freeze({ name: 'Sleeve 3"', inches: 3 }),
  Object.freeze({ name: 'Pocket 4"', inches: 4 }),
]);

/** How far from a named width a width may lie and still match it, inches (exclusive). */
const PRESET_TOLERANCE = 0.05;

/**
 * A usable DPI: a finite number above 0. Zero, negative, non-finite and non-number values count
 * as no DPI.
 * @param {unknown} value
 * @returns {value is number}
 */
function isUsableDpi(value) {
  return typeof value === "number" && Number.isFinite(value) && value > 0;
}

/**
 * The design's DPI: the one set in the application (`dpiSet`) when it is usable, else the file's
 * own (`dpi`) when usable, else null. A DPI that is 0, negative or not a finite number counts as
 * none.
 * @param {DesignInfo | null | undefined} info
 * @returns {number | null}
 */
export function dpiOf(info) {
  if (!info) return null;
  if (isUsableDpi(info.dpiSet)) return info.dpiSet;
  if (isUsableDpi(info.dpi)) return info.dpi;
  return null;
}

/** The article of a refused profile's colour space, as the engine words it. */
const SPACE_WORDS = Object.freeze({ CMYK: "a CMYK", GRAY: "a greyscale", "Lab ": "a Lab" });

/**
 * The problem of an embedded profile that no sheet can take: one whose colour space is not RGB.
 * Empty for every other profile, and for facts whose profile is missing or malformed (they count as
 * untagged). The words are the engine's for one design named "It".
 * @param {unknown} profile
 */
function refusedProfile(profile) {
  if (!profile || typeof profile !== "object") return "";
  const p = /** @type {Record<string, unknown>} */ (profile);
  const wellFormed = typeof p.kind === "string" && typeof p.space === "string" && typeof p.name === "string" &&
    typeof p.srgbLike === "boolean" && typeof p.key === "string";
  if (!wellFormed || p.kind !== "icc" || p.space === "RGB ") return "";
  const space = /** @type {string} */ (p.space);
  const what = Object.hasOwn(SPACE_WORDS, space) ? SPACE_WORDS[/** @type {keyof typeof SPACE_WORDS} */ (space)] : "a non-RGB";
  return `It is tagged with ${what} colour profile (${p.name}). Re-save it as RGB with the sRGB profile, then add it again.`;
}

/**
 * What keeps the design off the sheet, or "" when it can go on: "Not read yet" without facts, the
 * facts' `error`, the no-DPI text, or the engine's text for an embedded profile that is not RGB.
 * Low resolution never keeps a design off (see `dpiLevel`).
 * @param {DesignInfo | null | undefined} info
 * @returns {string}
 */
export function designProblem(info) {
  if (!info) return NOT_READ;
  if (typeof info.error === "string" && info.error !== "") return info.error;
  if (dpiOf(info) === null) return NO_DPI;
  return refusedProfile(info.profile);
}

/**
 * @typedef {"ok" | "soft" | "low"} DpiKind
 * @typedef {{kind: DpiKind, text: string}} DpiLevel
 */

/**
 * The resolution words of the cards and the preflight. n is the DPI rounded half up; the minimum
 * is the settings' `minDpi` (150 when there are no settings or no usable `minDpi`).
 * n ≥ 300: "ok", "{n} DPI ✓"; n ≥ the minimum: "soft"; below: "low".
 * @param {number} dpi
 * @param {Settings | null} [settings] defaults to the loaded settings
 * @returns {DpiLevel}
 */
export function dpiLevel(dpi, settings = state.settings) {
  const n = Math.floor(dpi + 0.5);
  const min = typeof settings?.minDpi === "number" && Number.isFinite(settings.minDpi) ? settings.minDpi : DEFAULT_MIN_DPI;
  if (n >= 300) return { kind: "ok", text: `${n} DPI ✓` };
  if (n >= min) return { kind: "soft", text: `⚠ ${n} DPI — may print soft` };
  return { kind: "low", text: `⚠ ${n} DPI — low resolution, likely blurry` };
}

/**
 * The DPI badge: `dpiLevel`'s text as a small rounded badge, green, amber or red by its kind
 * (classes "dpi-badge" and "dpi-ok", "dpi-soft" or "dpi-low").
 * @param {number} dpi
 * @param {Settings | null} [settings]
 * @returns {HTMLElement}
 */
export function dpiBadge(dpi, settings = state.settings) {
  const level = dpiLevel(dpi, settings);
  return el("span", { className: `dpi-badge dpi-${level.kind}`, text: level.text });
}

/**
 * Whether trimming is on: the settings' `trim`, on while no settings are loaded.
 * @param {Settings | null | undefined} settings
 */
function trimOn(settings) {
  return settings ? Boolean(settings.trim) : true;
}

/**
 * The part of the design that goes on a sheet, in design pixels: the trim box when trimming is on
 * and the facts hold one, else the whole picture (0 × 0 when the size is unknown).
 * @param {DesignInfo} info
 * @param {Settings | null} [settings]
 * @returns {{w: number, h: number}}
 */
function artBox(info, settings) {
  if (trimOn(settings) && info.trim) return { w: info.trim.w, h: info.trim.h };
  return { w: info.w ?? 0, h: info.h ?? 0 };
}

/**
 * The width in pixels a typed print width applies to: the art's (`trim.w`) when trimming is on and
 * the facts hold a trim box, otherwise the picture's (`w`, 0 when unknown).
 * @param {DesignInfo} info
 * @param {Settings | null} [settings] defaults to the loaded settings
 */
export function artWidthPx(info, settings = state.settings) {
  return artBox(info, settings).w;
}

/**
 * The design's print size in inches, {w, h}: the trim box when trimming is on and the facts hold
 * one, else the whole picture, divided by `dpiOf`; null without a DPI.
 * @param {DesignInfo | null | undefined} info
 * @param {Settings | null} [settings] defaults to the loaded settings
 * @returns {{w: number, h: number} | null}
 */
export function printSize(info, settings = state.settings) {
  const dpi = dpiOf(info);
  if (!info || dpi === null) return null;
  const box = artBox(info, settings);
  return { w: box.w / dpi, h: box.h / dpi };
}

/**
 * The named print width lying less than 0.05 in from `inches`, as text ("11.5"); the last in the
 * table when several do; "" when none does.
 * @param {number} inches
 */
export function presetMatch(inches) {
  let match = "";
  for (const preset of PRINT_WIDTHS) {
    if (Math.abs(preset.inches - inches) < PRESET_TOLERANCE) match = String(preset.inches);
  }
  return match;
}

/**
 * The film price per foot as a number: `filmCostPerFt` read as a decimal number when it lies in
 * the engine's range (0.10 to 50, inclusive), else the default price (1.20).
 * @param {Settings | null} [settings] defaults to the loaded settings
 */
export function filmRate(settings = state.settings) {
  const { min, max, default: fallback } = shopRules().filmCostPerFt;
  const rate = readDecimal(settings?.filmCostPerFt);
  return rate >= min && rate <= max ? rate : Number(fallback);
}
