// Saved order sheets keep naming the right designs after a customer or a design is renamed: every
// record that names the old customer or file is written back with the new name.

import { backend } from "../host/backend.js";
import { ORDER_SHEETS } from "../core/folders.js";
import { join } from "../core/helpers.js";
import { parseOrdered, stringifyOrdered } from "../core/ordered_json.js";
import { state } from "../core/state.js";

/**
 * A change to one design reference of a record (an element of `items` or of a sheet's `pieces`),
 * made in place; true when it changed something.
 * @typedef {(reference: Map<string, any>) => boolean} ReferenceFix
 */

/** @param {{name: string, is_dir: boolean}} entry */
function isRecordEntry(entry) {
  return !entry.is_dir && !entry.name.startsWith(".") && entry.name.toLowerCase().endsWith(".json");
}

/**
 * The record read and parsed with the version it was read at, or null when there is none to work
 * on (unreadable, not JSON, not an object).
 * @param {string} path
 * @returns {Promise<{record: Map<string, any>, version: string} | null>}
 */
async function readRecord(path) {
  let read = null;
  try {
    read = await backend().readTextVersioned(path);
  } catch {
    read = null;
  }
  if (!read?.text) return null;
  try {
    const value = parseOrdered(read.text);
    return value instanceof Map ? { record: value, version: read.version } : null;
  } catch {
    return null;
  }
}

/** How often one record is read again because another computer wrote it meanwhile. */
const MAX_REWRITE_TRIES = 50;

/**
 * Rewrites one record with the fix, only while it is still what was read; when another computer
 * (or a save finishing) wrote it meanwhile, it is read and fixed again.
 * @param {string} path
 * @param {ReferenceFix} fix
 */
async function rewriteRecord(path, fix) {
  for (let tries = 1; ; tries++) {
    const read = await readRecord(path);
    if (!read || !fixRecord(read.record, fix)) return;
    if (await backend().replaceTextIf(path, stringifyOrdered(read.record, 1), read.version)) return;
    if (tries >= MAX_REWRITE_TRIES) throw new Error(`${path} was not updated: another computer kept changing it. Try again.`);
  }
}

/**
 * Applies the fix to every reference of a record; true when any changed.
 * @param {Map<string, any>} record
 * @param {ReferenceFix} fix
 */
export function fixRecord(record, fix) {
  let changed = false;
  const apply = (list) => {
    if (!Array.isArray(list)) return;
    for (const element of list) if (element instanceof Map && fix(element)) changed = true;
  };
  apply(record.get("items"));
  const sheets = record.get("sheets");
  if (Array.isArray(sheets)) for (const sheet of sheets) if (sheet instanceof Map) apply(sheet.get("pieces"));
  return changed;
}

/**
 * Rewrites every order-sheet record the fix changes, in listing order, with one space of
 * indentation and every other member as it was read. A failed write ends the pass (records not yet
 * visited stay as they were) and fails the call.
 * @param {ReferenceFix} fix
 */
export async function rewriteRecords(fix) {
  if (!state.settings) throw new Error("The settings are not loaded.");
  const folder = join(state.settings.library, ORDER_SHEETS);
  let entries = [];
  try {
    entries = await backend().listDir(folder);
  } catch {
    entries = [];
  }
  for (const entry of entries.filter(isRecordEntry)) {
    await rewriteRecord(join(folder, entry.name), fix);
  }
}

/**
 * The fix for a customer renamed from `from` to `to`.
 * @param {string} from @param {string} to
 * @returns {ReferenceFix}
 */
export function renameCustomerIn(from, to) {
  return (reference) => {
    if (reference.get("customer") !== from) return false;
    reference.set("customer", to);
    return true;
  };
}

/**
 * The fix for the design `from` of `customer` renamed to `to`.
 * @param {string} customer @param {string} from @param {string} to
 * @returns {ReferenceFix}
 */
export function renameDesignIn(customer, from, to) {
  return (reference) => {
    if (reference.get("customer") !== customer || reference.get("file") !== from) return false;
    reference.set("file", to);
    return true;
  };
}
