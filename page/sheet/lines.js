// The lines of the sheet being built: adding copies of a design, and following the library when its
// customers and designs are renamed or go away.

import { readWhole } from "../core/helpers.js";
import { state } from "../core/state.js";
import { sheetNotices } from "./notices.js";
import { refreshSheet } from "./panel.js";
import { saveSheetSoon } from "./sheet_file.js";

/**
 * A typed quantity as copies to add: its whole-number part, and 1 when that is not a number or
 * is below 1 (so 0, −3 and an empty field all add one copy).
 * @param {unknown} typed
 */
export function copiesOf(typed) {
  const n = typeof typed === "number" ? Math.trunc(typed) : readWhole(typed);
  return n >= 1 ? n : 1;
}

/**
 * Adds copies of a customer's design: a design already on the sheet gets more copies, any other a
 * new line at the end. Then the sheet is saved soon, the design's card told and the panel
 * refreshed. Nothing without a customer or a file.
 * @param {string} customer
 * @param {string} file
 * @param {unknown} qty the quantity as typed
 */
export function addToSheet(customer, file, qty) {
  if (!customer || !file) return;
  const copies = copiesOf(qty);
  const line = state.sheet.items.find((item) => item.customer === customer && item.file === file);
  if (line) line.qty += copies;
  else state.sheet.items.push({ customer, file, qty: copies });
  saveSheetSoon();
  sheetNotices.linesChanged.raise({ customer, file });
  refreshSheet();
}

/**
 * Takes off the sheet the lines of a customer's designs, or of one of them; the sheet is saved
 * soon when that took any line off.
 * @param {string} customer
 * @param {string} [file] only this design's line
 */
export function dropLinesOf(customer, file) {
  const before = state.sheet.items.length;
  state.sheet.items = state.sheet.items.filter((item) => item.customer !== customer || (file !== undefined && item.file !== file));
  if (state.sheet.items.length !== before) saveSheetSoon();
}

/**
 * Moves the lines of a renamed customer, or of one renamed design, to the new name; the sheet is
 * saved soon when a line moved.
 * @param {{customer: string, file?: string, to: {customer?: string, file?: string}}} rename
 */
export function renameLines({ customer, file, to }) {
  let moved = false;
  for (const item of state.sheet.items) {
    if (item.customer !== customer || (file !== undefined && item.file !== file)) continue;
    if (to.customer !== undefined) item.customer = to.customer;
    if (to.file !== undefined) item.file = to.file;
    moved = true;
  }
  if (moved) saveSheetSoon();
}
