// Order-sheet records: reading one from Order Sheets and tidying it into a known shape, and the
// rules for reaching its sheet files (opening them, sending them to the RIP's hot folder).
//
// Records live on a drive anyone can edit, so nothing of a record is used before it is tidied,
// and a sheet file it names counts only as a plain PNG name inside Order Sheets.

import { backend } from "../host/backend.js";
import { ORDER_SHEETS } from "../core/folders.js";
import { baseName, join } from "../core/helpers.js";
import { state } from "../core/state.js";
import { readJson } from "../core/json_text.js";

/** @typedef {import("../core/state.js").OrderSheetRecord} OrderSheetRecord */
/** @typedef {import("../core/state.js").OrderSheetEntry} OrderSheetEntry */

const RECORD_DPI = 300;

const NOT_A_SHEET = "This record names a file that is not a gang sheet PNG.";
const DECIMAL_TEXT = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;

/**
 * @param {unknown} value
 * @returns {value is Record<string, unknown>}
 */
function isObject(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

/** @param {unknown} value @param {string} key */
function member(value, key) {
  return isObject(value) && Object.hasOwn(value, key) ? value[key] : undefined;
}

/**
 * A record's number: a finite number stays; text that, trimmed, is wholly a decimal number
 * becomes it ("" gives 0); true gives 1; anything else gives 0.
 * @param {unknown} value
 */
export function numberOf(value) {
  if (typeof value === "number") return Number.isFinite(value) ? value : 0;
  if (typeof value === "boolean") return value ? 1 : 0;
  if (typeof value === "string") {
    const text = value.trim();
    if (text === "") return 0;
    if (!DECIMAL_TEXT.test(text)) return 0;
    const n = Number(text);
    return Number.isFinite(n) ? n : 0;
  }
  return 0;
}

/**
 * A record's text: a text stays; a number or boolean becomes its usual text form; anything else
 * (missing, null, a list, an object) gives the empty text.
 * @param {unknown} value
 */
export function textOf(value) {
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean") return String(value);
  return "";
}

/** @param {unknown} value */
function quantityOf(value) {
  return Math.max(1, Math.floor(numberOf(value)));
}

/** @param {unknown} piece */
function tidyPiece(piece) {
  return {
    customer: textOf(member(piece, "customer")),
    file: textOf(member(piece, "file")),
    x: numberOf(member(piece, "x")),
    y: numberOf(member(piece, "y")),
    w: numberOf(member(piece, "w")),
    h: numberOf(member(piece, "h")),
    turned: Boolean(member(piece, "turned")),
  };
}

/**
 * @param {unknown} sheet
 * @returns {OrderSheetEntry}
 */
function tidySheet(sheet) {
  const pieces = member(sheet, "pieces");
  return {
    file: textOf(member(sheet, "file")),
    widthIn: numberOf(member(sheet, "widthIn")),
    lengthIn: numberOf(member(sheet, "lengthIn")),
    transfers: numberOf(member(sheet, "transfers")),
    fillerCount: numberOf(member(sheet, "fillerCount")),
    fill: numberOf(member(sheet, "fill")),
    mb: numberOf(member(sheet, "mb")),
    pieces: Array.isArray(pieces) ? pieces.map(tidyPiece) : [],
  };
}

/**
 * Any value as a record the application can use: name, created, dpi (300 when 0 or missing),
 * depth, settings (copied unchecked when an object), items (a quantity of at least 1, rounded
 * down) and sheets with their pieces, numbers as numbers and texts as texts; everything else is
 * dropped.
 * @param {unknown} r
 * @returns {OrderSheetRecord}
 */
export function tidyRecord(r) {
  const record = isObject(r) ? r : {};
  const settings = member(record, "settings");
  const items = member(record, "items");
  const sheets = member(record, "sheets");
  return {
    name: textOf(member(record, "name")),
    created: textOf(member(record, "created")),
    dpi: numberOf(member(record, "dpi")) || RECORD_DPI,
    depth: numberOf(member(record, "depth")),
    settings: isObject(settings) ? { ...settings } : {},
    items: Array.isArray(items)
      ? items.map((item) => ({
        customer: textOf(member(item, "customer")),
        file: textOf(member(item, "file")),
        qty: quantityOf(member(item, "qty")),
      }))
      : [],
    sheets: Array.isArray(sheets) ? sheets.map(tidySheet) : [],
  };
}

/** The library's Order Sheets folder. */
export function orderSheetsFolder() {
  if (!state.settings) throw new Error("The settings are not loaded.");
  return join(state.settings.library, ORDER_SHEETS);
}

/**
 * The tidied record Order Sheets/{name}.json; only the last component of the name counts.
 * @param {string} name the record's file name without ".json"
 * @returns {Promise<OrderSheetRecord>}
 */
export async function loadRecord(name) {
  const text = await backend().readText(join(orderSheetsFolder(), `${baseName(name)}.json`));
  if (text === null || text === undefined) throw new Error(`${name} is no longer in the Order Sheets folder.`);
  let parsed;
  try {
    parsed = readJson(text);
  } catch {
    throw new Error(`${name} in the Order Sheets folder is not a readable order-sheet record.`);
  }
  return tidyRecord(parsed);
}

/**
 * The path in Order Sheets of a sheet file named in a record: its last component, which must be
 * a plain PNG name (ending in ".png" in any case, not beginning with ".").
 * @param {string | undefined} file
 */
export function sheetPath(file) {
  const name = file ? baseName(file) : "";
  if (!/\.png$/i.test(name) || name.startsWith(".")) throw new Error(NOT_A_SHEET);
  return join(orderSheetsFolder(), name);
}

/**
 * Opens every sheet of the record with the system's default application, one after the other;
 * the first failure ends it.
 * @param {OrderSheetRecord} record
 */
export async function openAll(record) {
  for (const sheet of record.sheets) await backend().open(sheetPath(sheet.file));
}

/**
 * What a send adds when a sheet's name was taken in the hot folder and its copy got " (2)" or the
 * like: the RIP may then print that sheet twice. "" when every copy kept its name.
 * @param {OrderSheetRecord} record
 * @param {string[]} copied the names used in the hot folder, in the record's order
 */
export function renamedCopiesText(record, copied) {
  const renamed = copied.filter((name, k) => name !== baseName(record.sheets[k]?.file ?? ""));
  if (renamed.length === 0) return "";
  const names = renamed.map((name) => `“${name}”`).join(", ");
  return renamed.length === 1
    ? ` A sheet of that name was already there, so the copy is named ${names} — the RIP may print it twice.`
    : ` Sheets of those names were already there, so the copies are named ${names} — the RIP may print them twice.`;
}

/**
 * Copies every sheet of the record into the hot folder, never replacing a file there (" (2)",
 * " (3)", … when the name is taken). Every sheet name is checked before anything is copied.
 * @param {OrderSheetRecord} record
 * @returns {Promise<string[]>} the names used in the hot folder
 */
export async function sendToHotFolder(record) {
  if (!state.settings) throw new Error("The settings are not loaded.");
  const hotFolder = String(state.settings.hotFolder ?? "");
  if (hotFolder === "") throw new Error("Set the RIP hot folder in Settings first.");
  for (const sheet of record.sheets) sheetPath(sheet.file);
  const answer = await backend().sendToHotFolder({ library: state.settings.library, hotFolder, record });
  return Array.isArray(answer?.copied) ? answer.copied : [];
}
