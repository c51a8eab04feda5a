// The sheet panel's previews on the screen: each planned sheet drawn at the width the panel allows,
// drawn again when that width changes, and a long sheet drawn only around the part in view, as the
// panel scrolls.

import { drawSheet, drawSheetPart, previewSize } from "./preview.js";
import { fittedPreviewWidth, previewWidth } from "./panel_rules.js";

/** @typedef {import("./plan.js").LivePlan} LivePlan */
/** @typedef {import("./plan.js").LiveSheet} LiveSheet */

/**
 * A sheet this long (in display units), or three screens of the panel when that is more, is drawn
 * whole; a longer one only around the part in view.
 */
const WHOLE_UP_TO = 2048;

/**
 * One preview shown: its holder (sized to the whole sheet), the canvas inside it, and the band of
 * the sheet the canvas holds.
 * @typedef {{holder: HTMLElement, canvas: HTMLCanvasElement, sheet: LiveSheet, width: number,
 *   cssH: number, top: number, bottom: number, whole: boolean}} ShownPreview
 */

/**
 * The share of the panel's body a preview may take in height while it fits (the whole sheet in
 * view, the buttons below within reach), and the least height it is given on a small window.
 */
const FIT_SHARE = 0.4;
const FIT_MIN_HEIGHT = 240;

/** True once a preview was clicked to be seen at the panel's whole width, until clicked again. */
let zoomed = false;

/**
 * The width the previews are drawn at in the panel's body: each sheet whole within the view, or
 * the whole width when zoomed.
 * @param {HTMLElement} body
 * @param {LivePlan} plan
 */
export function previewWidthIn(body, plan) {
  const width = previewWidth(body, plan.sheets.length);
  if (zoomed) return width;
  return fittedPreviewWidth(width, plan.sheets, Math.max(FIT_MIN_HEIGHT, Math.floor(body.clientHeight * FIT_SHARE)));
}

/**
 * Shows the previews at the panel's whole width, or fitted in the view again.
 * @param {HTMLElement} body
 */
export function toggleZoom(body) {
  zoomed = !zoomed;
  if (shown) drawPreviews(body, shown.plan);
}

/** The plan whose previews are shown, the width they were drawn at, and each preview. */
/** @type {{plan: LivePlan, width: number, previews: ShownPreview[]} | null} */
let shown = null;
/** @type {HTMLElement | null} */
let watched = null;
let scrollPending = false;

/**
 * The part of a preview in view in the panel's body, in the preview's display units; null when
 * none of it is.
 * @param {HTMLElement} body
 * @param {ShownPreview} p
 */
function partInView(body, p) {
  const offset = p.holder.getBoundingClientRect().top - body.getBoundingClientRect().top;
  const from = Math.max(0, -offset);
  const to = Math.min(p.cssH, body.clientHeight - offset);
  return to > from ? { from, to } : null;
}

/**
 * Draws the part of a long preview around what is in view, one screen of the panel above and
 * below it, unless the canvas already holds all that is in view.
 * @param {HTMLElement} body
 * @param {ShownPreview} p
 * @param {boolean} always draw even when the band held still covers the view
 */
function drawAround(body, p, always) {
  const view = partInView(body, p) ?? (always ? { from: 0, to: Math.min(p.cssH, body.clientHeight) } : null);
  if (!view) return;
  if (!always && view.from >= p.top && view.to <= p.bottom) return;
  const margin = Math.max(256, body.clientHeight);
  const drawn = drawSheetPart(p.canvas, p.sheet, p.width, view.from - margin, view.to + margin);
  p.top = drawn.top;
  p.bottom = drawn.bottom;
  p.canvas.style.top = `${drawn.top}px`;
}

/** Draws again the parts of long previews that scrolling has brought into view. */
function onScroll() {
  if (scrollPending) return;
  scrollPending = true;
  requestAnimationFrame(() => {
    scrollPending = false;
    if (!shown || !watched) return;
    for (const p of shown.previews) if (!p.whole) drawAround(watched, p, false);
  });
}

/**
 * Follows the body's width and scrolling once: a new width draws every preview again, without
 * planning again; scrolling draws the parts of long previews that come into view.
 * @param {HTMLElement} body
 */
function watch(body) {
  if (watched === body) return;
  watched = body;
  body.addEventListener("scroll", onScroll, { passive: true });
  if (typeof ResizeObserver === "undefined") return;
  new ResizeObserver(() => {
    if (shown && previewWidthIn(body, shown.plan) !== shown.width) drawPreviews(body, shown.plan);
  }).observe(body);
}

/**
 * Draws every planned sheet of the plan into its preview (a `.preview-drawing` holder with its
 * canvas, one per sheet in order) at the width the body allows. The width may be measured before
 * the body's contents were changed (it does not depend on them), which spares the browser laying
 * the whole body out once more just to give it.
 * @param {HTMLElement} body
 * @param {LivePlan} plan
 * @param {number} [width] each preview's width, when measured already
 */
export function drawPreviews(body, plan, width = previewWidthIn(body, plan)) {
  watch(body);
  const full = previewWidth(body, plan.sheets.length);
  // Widths first, so that the layout that placing a long sheet's part in view needs is the last
  // one before the frame.
  for (const block of body.querySelectorAll(".preview")) {
    if (block instanceof HTMLElement) block.style.width = `${width}px`;
  }
  const holders = body.querySelectorAll(".preview-drawing");
  /** @type {ShownPreview[]} */
  const previews = [];
  plan.sheets.forEach((sheet, i) => {
    const holder = holders[i];
    const canvas = holder?.querySelector("canvas");
    if (!(holder instanceof HTMLElement) || !(canvas instanceof HTMLCanvasElement)) return;
    const { cssW, cssH } = previewSize(sheet, width);
    holder.style.width = `${cssW}px`;
    holder.style.height = `${cssH}px`;
    // A click zooms a fitted preview to the whole width, and back.
    const zoomable = zoomed || width < full;
    holder.classList.toggle("zoomable", zoomable);
    holder.classList.toggle("zoomed", zoomed);
    holder.title = !zoomable ? "" : zoomed ? "Click to fit the whole sheet in view" : "Click to see it larger";
    const whole = cssH <= Math.max(WHOLE_UP_TO, 3 * body.clientHeight);
    /** @type {ShownPreview} */
    const p = { holder, canvas, sheet, width, cssH, top: 0, bottom: cssH, whole };
    if (whole) {
      drawSheet(canvas, sheet, width);
      canvas.style.top = "0px";
    } else {
      drawAround(body, p, true);
    }
    previews.push(p);
  });
  shown = previews.length ? { plan, width, previews } : null;
}

/** Forgets the previews shown (the panel shows none now). */
export function forgetPreviews() {
  shown = null;
}
