// The result dialog shown when a sheet has been made: what went on it, where it was saved, any
// warnings, a preview of every sheet drawn from its record, and what to do next.

import { modal } from "../core/dialogs.js";
import { el } from "../core/dom.js";
import { fmtLen, inch, keyOf, plural } from "../core/helpers.js";
import { state } from "../core/state.js";
import { infoOf } from "../library/facts.js";
import { thumbOf } from "../library/thumbs.js";
import { drawSheet } from "./preview.js";

/** @typedef {import("../core/state.js").OrderSheetRecord} OrderSheetRecord */
/** @typedef {import("./preview.js").PreviewSheet} PreviewSheet */
/** @typedef {import("./preview.js").PreviewPiece} PreviewPiece */

const WIDE_PREVIEW = 300;
const NARROW_PREVIEW = 220;

/**
 * How long making the sheet took, as a shop would say it: "0.8 s", "12 s", "2 min 5 s".
 * @param {number} ms
 */
export function durationText(ms) {
  const seconds = Math.max(0, ms) / 1000;
  if (seconds < 9.95) return `${Math.max(0.1, Math.round(seconds * 10) / 10)} s`;
  const whole = Math.round(seconds);
  if (whole < 60) return `${whole} s`;
  return `${Math.floor(whole / 60)} min ${whole % 60} s`;
}

/**
 * The result's headline: "✅ 5 transfers and 2 fillers on one sheet".
 * @param {OrderSheetRecord} record
 */
export function headline(record) {
  const count = record.sheets.reduce((sum, s) => sum + s.transfers, 0);
  const fills = record.sheets.reduce((sum, s) => sum + s.fillerCount, 0);
  const n = record.sheets.length;
  return `✅ ${plural(count, "transfer")}${fills > 0 ? ` and ${plural(fills, "filler")}` : ""} on ${n === 1 ? "one sheet" : `${n} sheets`}`;
}

/**
 * The result's size line: "22 in wide · 60 in (5 ft) in all · sheet file on a 300 DPI grid · …".
 * @param {OrderSheetRecord} record
 */
export function sizeLine(record) {
  const total = record.sheets.reduce((sum, s) => sum + s.lengthIn, 0);
  return `${inch(record.sheets[0]?.widthIn ?? 0)} in wide · ${fmtLen(total)} in all · sheet file on a ${record.dpi} DPI grid` +
    " · designs keep their own resolution · transparent background";
}

/**
 * The small buttons of sheet k (counted from 0) of a record with several sheets.
 * @param {OrderSheetRecord} record
 * @param {number} k
 */
export function sheetButtons(record, k) {
  const data = { name: record.name, sheet: String(k) };
  return el("div", { className: "result-sheet-buttons" }, [
    el("button", { className: "button small", text: "Open", attrs: { type: "button" }, data: { click: "openSheet", ...data } }),
    el("button", { className: "button small", text: "Show in folder", attrs: { type: "button" }, data: { click: "revealSheet", ...data } }),
  ]);
}

/**
 * Sheet k of a record as the preview draws it: its size on the record's grid and every design
 * copy where the record puts it, cut from the design's facts held in memory (trim box when the
 * sheet was trimmed, else the whole picture; the piece's own size without facts).
 * @param {OrderSheetRecord} record
 * @param {number} k
 * @returns {PreviewSheet}
 */
export function recordSheet(record, k) {
  const sheet = record.sheets[k];
  const dpi = record.dpi;
  const trimmed = Boolean(record.settings.trim);
  /** @type {PreviewPiece[]} */
  const placed = sheet.pieces.map((p) => {
    const facts = infoOf(p.customer, p.file);
    const t = facts?.trim;
    let box;
    if (trimmed && t) box = { x: t.x, y: t.y, w: t.w, h: t.h };
    else if (facts && Number(facts.w) > 0 && Number(facts.h) > 0) box = { x: 0, y: 0, w: Number(facts.w), h: Number(facts.h) };
    else box = { x: 0, y: 0, w: p.turned ? p.h : p.w, h: p.turned ? p.w : p.h };
    const item = { customer: p.customer, file: p.file };
    return { x: p.x, y: p.y, w: p.w, h: p.h, turned: p.turned, item, info: facts ?? {}, box };
  });
  return { W: Math.floor(sheet.widthIn * dpi + 0.5), H: Math.floor(sheet.lengthIn * dpi + 0.5), placed };
}

/**
 * Draws each sheet of the record whose drawing area is shown, `width` units wide.
 * @param {OrderSheetRecord} record
 * @param {Array<HTMLCanvasElement | null>} previews one per sheet, in order
 * @param {number} width
 */
export function drawRecord(record, previews, width) {
  record.sheets.forEach((_, k) => {
    const canvas = previews[k];
    if (canvas && canvas.isConnected) drawSheet(canvas, recordSheet(record, k), width);
  });
}

/**
 * Loads the thumbnails of the record's designs that are not held yet, then draws the previews
 * again while they are still shown. A thumbnail that cannot be loaded leaves its block tinted.
 * @param {OrderSheetRecord} record
 * @param {HTMLCanvasElement[]} previews
 * @param {number} width
 */
async function drawWithThumbs(record, previews, width) {
  const wanted = new Map();
  for (const sheet of record.sheets) {
    for (const p of sheet.pieces) {
      const key = keyOf(p.customer, p.file);
      if (!state.thumbs.has(key) && infoOf(p.customer, p.file)) wanted.set(key, p);
    }
  }
  if (wanted.size === 0) return;
  const loads = await Promise.allSettled([...wanted.values()].map((p) => thumbOf(p.customer, p.file)));
  if (loads.some((l) => l.status === "fulfilled")) drawRecord(record, previews, width);
}

/**
 * Opens the result dialog for the sheet just made, with the after text of its follow-up.
 * @param {string} after
 */
export function showResult(after) {
  const result = state.result;
  if (!result) return;
  const record = result.record;
  const n = record.sheets.length;
  const width = n > 1 ? NARROW_PREVIEW : WIDE_PREVIEW;
  const hot = String(state.settings?.hotFolder ?? "") !== "";
  /** @type {HTMLCanvasElement[]} */
  const previews = [];

  const saved = [];
  record.sheets.forEach((sheet, k) => {
    if (k > 0) saved.push(", ");
    saved.push(el("strong", { text: sheet.file }), ` (${sheet.mb} MB)`);
  });
  const success = el("div", { className: "result-success message-ok" }, [
    el("strong", { className: "result-headline", text: headline(record) }),
    el("div", { text: sizeLine(record) }),
    el("div", {}, ["Saved in Order Sheets as ", ...saved]),
    typeof result.took === "number" ? el("div", { className: "result-took", text: `Made in ${durationText(result.took)}.` }) : null,
  ]);

  const sheets = record.sheets.map((sheet, k) => {
    const canvas = el("canvas", { className: "result-canvas", attrs: { "aria-label": `Preview of ${sheet.file}` } });
    previews.push(canvas);
    // The file name is never broken inside: the caption wraps only between its parts. The share is
    // of the sheet's whole length, as the panel names its own share of the packed length.
    const length = inch(sheet.lengthIn);
    const caption = [
      el("span", { className: "result-file", text: sheet.file, attrs: { title: sheet.file } }),
      ` · ${length} in · ${sheet.fill}% of the ${length} in used`,
    ];
    const figure = el("figure", { className: "result-sheet" }, [
      el("figcaption", { className: "result-caption" }, n > 1 ? [el("strong", { text: `Sheet ${k + 1} of ${n}` }), " · ", ...caption] : caption),
      el("div", { className: "result-picture" }, [canvas]),
      n > 1 ? sheetButtons(record, k) : null,
    ]);
    // The caption wraps within its picture's width.
    figure.style.width = `${width}px`;
    return figure;
  });

  const name = record.name;
  modal([
    el("h2", { className: "dialog-title", text: "Gang sheet saved" }),
    success,
    result.warnings.length > 0
      ? el("div", { className: "result-notes message-warn" }, result.warnings.map((w) => el("div", { text: w })))
      : null,
    after ? el("p", { className: "result-after", text: after }) : null,
    el("div", { className: "result-sheets" }, sheets),
    el("div", { className: "dialog-buttons result-buttons" }, [
      el("button", { className: "button", text: "Show in folder", attrs: { type: "button" }, data: { click: "revealSheet", name } }),
      el("button", { className: "button", text: n === 1 ? "Open to print" : "Open all to print", attrs: { type: "button" }, data: { click: "openSheet", name } }),
      hot ? el("button", { className: "button", text: "Send to RIP hot folder", attrs: { type: "button" }, data: { click: "hotSheet", name } }) : null,
      el("button", { className: "button", text: "Keep the sheet", attrs: { type: "button" }, data: { click: "closeModal" } }),
      el("button", { className: "button primary", text: "Done — take these off the sheet", attrs: { type: "button" }, data: { click: "clearAfter" } }),
    ]),
  ].filter((node) => node !== null), true);
  drawRecord(record, previews, width);
  drawWithThumbs(record, previews, width).catch(() => {});
}
