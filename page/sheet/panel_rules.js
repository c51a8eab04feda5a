// What the sheet panel works out before it draws: preview captions and widths, the sheet-length
// list, the share of film used, the bars of the mode costs and the preflight's resolution items.

import { fixed, inch } from "../core/helpers.js";
import { state } from "../core/state.js";
import { designProblem, dpiLevel, dpiOf } from "../library/rules.js";

/** @typedef {import("./plan.js").LivePlan} LivePlan */
/** @typedef {import("./plan.js").LiveSheet} LiveSheet */
/** @typedef {import("../library/rules.js").DpiKind} DpiKind */

const PREVIEW_GAP = 12;
const PREVIEW_STEP = 150;
const PREVIEW_MIN = 100;
const AVAIL_MIN = 120;
const GRID = 300;

/**
 * The caption over sheet `n` (from 1) of the plan: "Sheet {n} of {N}" when there are several,
 * and its length, except for a single sheet whose length the stat cards already show (within
 * 0.05 in of the packed length), joined by " · ". A single sheet that is not padded has none.
 * @param {{H: number}} s
 * @param {number} n
 * @param {{sheets: unknown[], packedIn?: number}} plan
 */
export function previewCaption(s, n, plan) {
  const count = plan.sheets.length;
  const lengthIn = s.H / GRID;
  /** @type {string[]} */
  const parts = [];
  if (count > 1) parts.push(`Sheet ${n} of ${count}`);
  if (!(count === 1 && Math.abs(lengthIn - (plan.packedIn ?? 0)) <= 0.05)) parts.push(`${inch(lengthIn)} in`);
  return parts.join(" · ");
}

/**
 * The width of each preview when `count` previews share `avail` units: the whole width for one,
 * else as many 150-unit previews side by side as fit (12 units apart), each at least 100 wide.
 * @param {number} avail
 * @param {number} count
 */
export function previewWidthFor(avail, count) {
  const width = Math.max(AVAIL_MIN, Math.floor(avail));
  if (count < 2) return width;
  const across = Math.min(count, Math.max(1, Math.floor((width + PREVIEW_GAP) / PREVIEW_STEP)));
  return Math.max(PREVIEW_MIN, Math.floor((width - PREVIEW_GAP * (across - 1)) / across));
}

/** The narrowest a preview is made to show a long sheet whole. */
const FIT_MIN_WIDTH = 60;

/**
 * A preview width at which the tallest of the sheets (`W` × `H` on the grid) stays within `maxH`
 * display units, so a long sheet shows whole and what follows the previews (the buttons that make
 * it) stays in reach: `width` itself when the sheets fit, and also when showing one whole would take
 * a strip under 60 wide (a sheet of hundreds of inches, looked at part by part as the panel scrolls).
 * @param {number} width
 * @param {Array<{W: number, H: number}>} sheets
 * @param {number} maxH
 */
export function fittedPreviewWidth(width, sheets, maxH) {
  const ratio = Math.max(0, ...sheets.map((s) => (s.W > 0 ? s.H / s.W : 0)));
  if (!(ratio > 0) || width * ratio <= maxH) return width;
  const fitted = Math.floor(maxH / ratio);
  return fitted >= FIT_MIN_WIDTH ? fitted : width;
}

/**
 * The width of each preview in the panel's body: its inner width less its padding on either side.
 * @param {HTMLElement} body
 * @param {number} count
 */
export function previewWidth(body, count) {
  const style = getComputedStyle(body);
  const avail = body.clientWidth - (parseFloat(style.paddingLeft) || 0) - (parseFloat(style.paddingRight) || 0);
  return previewWidthFor(avail, count);
}

/**
 * The entries of the sheet-length list after "As long as it needs": the shop's lengths in
 * increasing order, and the chosen length after them when it is not among them, each with its
 * text ("60 in full", "120 in up to").
 * @param {{lengths?: unknown, lengthIn?: unknown, padToLength?: unknown}} settings
 * @returns {Array<{value: number, text: string}>}
 */
export function lengthEntries(settings) {
  const chosen = Number(settings.lengthIn) || 0;
  const lengths = (Array.isArray(settings.lengths) ? settings.lengths : [])
    .map(Number).filter((n) => n > 0).sort((a, b) => a - b);
  if (chosen && !lengths.includes(chosen)) lengths.push(chosen);
  const ending = settings.padToLength ? " full" : " up to";
  return lengths.map((value) => ({ value, text: `${inch(value)} in${ending}` }));
}

/**
 * The share of film the plan uses, for the fill bar: p (a percentage with one decimal) and its
 * caption; an empty bar and "Add designs to see film used" without a plan.
 * @param {LivePlan | null} plan
 * @returns {{percent: string, caption: string}}
 */
export function filmUse(plan) {
  if (!plan || plan.sheets.length === 0 || !plan.film) return { percent: "0", caption: "Add designs to see film used" };
  const u = Math.min(1, Math.max(0, Number(plan.film.util) || 0));
  const percent = fixed(u * 100, 1);
  // The share is of the packed length, which a sheet of a fixed full length goes beyond: named so,
  // it never reads as the result's share of the whole sheet.
  const packed = fixed(Number(plan.packedIn) || 0, 1);
  return { percent, caption: `${percent}% of the ${packed} in packed used · Film cost $${fixed(plan.film.cost, 2)}` };
}

/**
 * How far each mode's bar is filled, in percent: at least 4 of the highest cost's 100, and 0 for
 * all when the highest cost is 0.
 * @param {number[]} costs
 */
export function modeBarPercents(costs) {
  const top = Math.max(0, ...costs);
  return costs.map((cost) => (top > 0 ? Math.max(4, Math.floor((cost / top) * 100 + 0.5)) : 0));
}

/**
 * The preflight's resolution items: each line's design whose facts exist without a problem and
 * give a DPI, then each filler placed on the planned sheets that has a known design, each with its
 * name (file name without ".png") and DPI level; each name once, the first one winning.
 * @param {LivePlan} plan
 * @returns {Array<{name: string, kind: DpiKind, text: string}>}
 */
export function resolutionItems(plan) {
  /** @type {Array<{name: string, kind: DpiKind, text: string}>} */
  const items = [];
  const seen = new Set();
  /** @param {string} file @param {import("../core/state.js").DesignInfo | null} info */
  const add = (file, info) => {
    if (!info || designProblem(info) !== "") return;
    const dpi = dpiOf(info);
    if (dpi === null) return;
    const name = designName(file);
    if (seen.has(name)) return;
    seen.add(name);
    const level = dpiLevel(dpi, state.settings);
    items.push({ name, kind: level.kind, text: level.text });
  };
  for (const { item, info } of plan.lines) add(item.file, info);
  for (const sheet of plan.sheets) {
    for (const p of sheet.placed) if (p.filler && p.spec) add(p.spec.file, p.spec.info);
  }
  return items;
}

/**
 * A design's name as the panel shows it: the file name without a final ".png" in any case.
 * @param {string} file
 */
export function designName(file) {
  return file.replace(/\.png$/i, "");
}
