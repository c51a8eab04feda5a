// The sheet being built as it is kept per computer: current-sheet.json in the configuration folder,
// read at start-up and written a moment after each change.

import { backend } from "../host/backend.js";
import { fail } from "../core/failure.js";
import { isRecord, join, setOwn } from "../core/helpers.js";
import { state } from "../core/state.js";
import { readJson } from "../core/json_text.js";

/** @typedef {import("../core/state.js").SheetBeingBuilt} SheetBeingBuilt */

export const SHEET_FILE = "current-sheet.json";
export const SHEET_SAVE_DELAY_MS = 400;

/**
 * The sheet read from current-sheet.json laid over an empty sheet. Lines that are not records
 * naming a customer and a file are dropped, and a quantity that is not a whole number of at least
 * one becomes 1, so a hand-edited file cannot break the sheet panel.
 * @param {unknown} parsed
 * @returns {SheetBeingBuilt}
 */
export function sheetFrom(parsed) {
  /** @type {SheetBeingBuilt} */
  const sheet = { items: [], name: "" };
  if (!isRecord(parsed)) return sheet;
  for (const [key, value] of Object.entries(parsed)) setOwn(sheet, key, value);
  const items = Array.isArray(parsed.items) ? parsed.items : [];
  sheet.items = items
    .filter((it) => isRecord(it) && typeof it.customer === "string" && typeof it.file === "string")
    .map((it) => ({ ...it, qty: Number.isInteger(it.qty) && it.qty >= 1 ? it.qty : 1 }));
  if (typeof sheet.name !== "string") sheet.name = sheet.name == null ? "" : String(sheet.name);
  return sheet;
}

/**
 * current-sheet.json's text: compact, `items` (customer, file, qty, …) then `name` then others.
 * @param {SheetBeingBuilt} sheet
 */
export function sheetText(sheet) {
  const items = (sheet.items || []).map(({ customer, file, qty, ...rest }) => ({ customer, file, qty, ...rest }));
  const out = { items, name: sheet.name ?? "" };
  for (const [key, value] of Object.entries(sheet)) if (!Object.hasOwn(out, key)) setOwn(out, key, value);
  return JSON.stringify(out);
}

/**
 * Reads the saved sheet into the state once the paths are known. A missing, unreadable or broken
 * file gives an empty sheet.
 * @returns {Promise<void>}
 */
export async function loadSheet() {
  if (!state.paths) throw new Error("The settings are not loaded yet.");
  let text = null;
  try {
    text = await backend().readText(join(state.paths.config, SHEET_FILE));
  } catch {
    // A failed read counts as no file.
  }
  let parsed;
  try {
    parsed = typeof text === "string" && text !== "" ? readJson(text) : undefined;
  } catch {
    parsed = undefined;
  }
  state.sheet = sheetFrom(parsed);
}

/** @type {ReturnType<typeof setTimeout> | null} */
let sheetSaveTimer = null;

/** True while a save of the sheet is scheduled. */
export function isSheetSavePending() {
  return sheetSaveTimer !== null;
}

/** Schedules a save of the sheet 400 ms from now, replacing one already scheduled. */
export function saveSheetSoon() {
  if (sheetSaveTimer) clearTimeout(sheetSaveTimer);
  sheetSaveTimer = setTimeout(saveSheetNow, SHEET_SAVE_DELAY_MS);
}

/** Cancels a scheduled save and writes current-sheet.json at once, without waiting for it. */
export function saveSheetNow() {
  if (sheetSaveTimer) clearTimeout(sheetSaveTimer);
  sheetSaveTimer = null;
  if (!state.paths) return;
  const text = sheetText(state.sheet);
  // On the way out the page may be gone before the answer comes; keepalive lets the write land.
  backend().writeText(join(state.paths.config, SHEET_FILE), text, false, { keepalive: true }).catch(fail);
}

/** Writes a scheduled save at once: the page is being hidden or closed. */
export function saveSheetBeforeLeaving() {
  if (isSheetSavePending()) saveSheetNow();
}
