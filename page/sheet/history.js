// The order-sheets view: the saved gang sheets of the library's Order Sheets folder, newest first,
// each opened, shown, sent to the RIP again or loaded back onto the sheet being built.

import { backend } from "../host/backend.js";
import { closeModal, confirmBox } from "../core/dialogs.js";
import { el, fill } from "../core/dom.js";
import { ORDER_SHEETS } from "../core/folders.js";
import { inch, plural, readWhole } from "../core/helpers.js";
import { state } from "../core/state.js";
import { toast } from "../core/toast.js";
import { sheetNotices } from "./notices.js";
import { refreshSheet } from "./panel.js";
import { loadRecord, openAll, orderSheetsFolder, renamedCopiesText, sendToHotFolder, sheetPath } from "./records.js";
import { saveSheetSoon } from "./sheet_file.js";

/** @typedef {import("../core/state.js").OrderSheetRecord} OrderSheetRecord */

export { ORDER_SHEETS };

const NO_SHEETS = "No gang sheets yet. Sheets you create are saved here, in the library's Order Sheets folder.";

/**
 * A claim older than this is a save that stopped (the power went, the program was closed hard);
 * a younger one may be a save still running on another computer of the shop, so it is not shown.
 */
const UNFINISHED_AGE_MS = 10 * 60 * 1000;

/** Each rebuild takes the next number; only the newest one draws. */
let historyToken = 0;

/** @param {{name: string, is_dir: boolean}} entry */
function isRecordEntry(entry) {
  return !entry.is_dir && !entry.name.startsWith(".") && entry.name.toLowerCase().endsWith(".json");
}

/**
 * When a record was saved, in the computer's own date and time format.
 * @param {string} created ISO 8601
 */
export function createdText(created) {
  const when = new Date(created);
  return created !== "" && Number.isFinite(when.getTime()) ? when.toLocaleString() : "Date unknown";
}

/**
 * The row's line of facts: "{date} · 12 transfers · 3 fillers · 2 sheets · 22 × 180 in".
 * @param {OrderSheetRecord} record
 * @param {string} when the saving time as shown
 */
export function recordFacts(record, when) {
  const sheets = record.sheets;
  const count = sheets.reduce((sum, s) => sum + s.transfers, 0);
  const fills = sheets.reduce((sum, s) => sum + s.fillerCount, 0);
  const total = sheets.reduce((sum, s) => sum + s.lengthIn, 0);
  const parts = [when, plural(count, "transfer")];
  if (fills > 0) parts.push(plural(fills, "filler"));
  const size = `${inch(sheets[0]?.widthIn ?? 0)} × ${inch(total)} in`;
  parts.push(sheets.length > 1 ? `${sheets.length} sheets · ${size}` : size);
  return parts.join(" · ");
}

/**
 * The distinct customers of the record's lines, in order of first appearance.
 * @param {OrderSheetRecord} record
 */
export function recordCustomers(record) {
  return [...new Set(record.items.map((item) => item.customer))].join(", ");
}

/**
 * Orders records newest first by their saving time as text (ISO times sort as text); records
 * with the same text keep their listing order.
 * @param {OrderSheetRecord[]} records
 */
export function newestFirst(records) {
  return [...records].sort((a, b) => (a.created < b.created ? 1 : a.created > b.created ? -1 : 0));
}

/**
 * A small text button of a row.
 * @param {string} label @param {string} action @param {Record<string, string>} data
 */
function link(label, action, data) {
  return el("button", { className: "text-link", text: label, attrs: { type: "button" }, data: { click: action, ...data } });
}

/** @param {OrderSheetRecord} record */
function recordRow(record) {
  const n = record.sheets.length;
  const name = record.name;
  const hot = String(state.settings?.hotFolder ?? "") !== "";
  return el("article", { className: "order-row", data: { name } }, [
    el("div", { className: "order-main" }, [
      el("strong", { className: "order-name", text: name }),
      el("div", { className: "order-facts", text: recordFacts(record, createdText(record.created)) }),
      el("div", { className: "order-customers", text: recordCustomers(record) }),
      n > 1
        ? el("div", { className: "order-sheets" }, record.sheets.map((_, k) => el("div", { className: "order-sheet" }, [
          `Sheet ${k + 1} of ${n}: `,
          link("Open", "openSheet", { name, sheet: String(k) }),
          " · ",
          link("Show", "revealSheet", { name, sheet: String(k) }),
        ])))
        : null,
    ]),
    el("div", { className: "order-buttons" }, [
      el("button", { className: "button small", text: n > 1 ? "Open all" : "Open", attrs: { type: "button" }, data: { click: "openSheet", name } }),
      el("button", { className: "button small", text: "Show in folder", attrs: { type: "button" }, data: { click: "revealSheet", name } }),
      hot
        ? el("button", { className: "button small", text: "Send to RIP", attrs: { type: "button" }, data: { click: "hotSheet", name } })
        : null,
      el("button", {
        className: "button small primary",
        text: "Load onto the sheet",
        attrs: { type: "button" },
        data: { click: "reorderSheet", name },
      }),
    ]),
  ]);
}

/**
 * A save that stopped before its record was finished: never an order, only a way to remove it.
 * @param {string} name @param {number} modified
 */
function unfinishedRow(name, modified) {
  return el("article", { className: "order-row unfinished", data: { name } }, [
    el("div", { className: "order-main" }, [
      el("strong", { className: "order-name", text: name }),
      el("div", {
        className: "order-facts",
        text: `Unfinished save · ${createdText(new Date(modified).toISOString())} · Ruvex stopped before this sheet was saved whole. It is not an order and cannot be printed from here.`,
      }),
    ]),
    el("div", { className: "order-buttons" }, [
      el("button", { className: "button small danger", text: "Remove", attrs: { type: "button" }, data: { click: "removeUnfinished", name } }),
    ]),
  ]);
}

/**
 * Fills the order-sheets view from the records in Order Sheets. A record that cannot be read is
 * left out; a listing that fails keeps "Loading…" and fails with the disk service's message.
 */
export async function renderHistory() {
  const token = ++historyToken;
  const list = document.getElementById("orderList");
  fill(list, el("p", { className: "area-message", text: "Loading…" }));
  const entries = await backend().listDir(orderSheetsFolder());
  /** @type {OrderSheetRecord[]} */
  const records = [];
  /** @type {Array<{name: string, modified: number}>} */
  const unfinished = [];
  for (const entry of entries.filter(isRecordEntry)) {
    const name = entry.name.slice(0, -".json".length);
    try {
      const record = await loadRecord(name);
      if (record.sheets.length > 0) records.push({ ...record, name });
      else if (Date.now() - entry.modified > UNFINISHED_AGE_MS) unfinished.push({ name, modified: entry.modified });
    } catch {
      // A record that cannot be read is not listed; opening it would say why.
    }
    if (token !== historyToken) return;
  }
  if (token !== historyToken) return;
  if (records.length === 0 && unfinished.length === 0) {
    fill(list, el("p", { className: "area-message", text: NO_SHEETS }));
    return;
  }
  fill(list, ...unfinished.map(({ name, modified }) => unfinishedRow(name, modified)), ...newestFirst(records).map(recordRow));
}

/**
 * The sheet number a control carries (counted from 0), or null when it carries none.
 * @param {HTMLElement} control
 */
function sheetNumber(control) {
  const k = readWhole(control.dataset.sheet);
  return Number.isNaN(k) ? null : k;
}

/**
 * Puts a record's lines back on the sheet being built, asking first when that has lines.
 * @param {string} name
 */
export async function reorderSheet(name) {
  const record = await loadRecord(name);
  const lines = state.sheet.items.length;
  if (lines > 0) {
    const text = [`The sheet you are building has ${plural(lines, "design")}. Loading `, { bold: name }, " replaces them."];
    if ((await confirmBox("Replace the sheet?", text, "Replace")) !== true) return;
  }
  closeModal();
  state.sheet = {
    items: record.items.map(({ customer, file, qty }) => ({ customer, file, qty })),
    name: "",
  };
  saveSheetSoon();
  await sheetNotices.sheetReplaced.raise();
  refreshSheet();
  await sheetNotices.linesChanged.raise({});
  toast(`Loaded ${name} — change quantities, then create it again.`);
}

/** The order-sheets view's actions, by name (the result dialog raises the same ones). */
export const historyActions = Object.freeze({
  /** Every sheet of a record, or only sheet k when the control carries one. @param {HTMLElement} control */
  async openSheet(control) {
    const record = await loadRecord(control.dataset.name || "");
    const k = sheetNumber(control);
    if (k === null) return openAll(record);
    const sheet = record.sheets[k];
    if (sheet) await backend().open(sheetPath(sheet.file));
  },

  /** Sheet k (or the first) in the file manager. @param {HTMLElement} control */
  async revealSheet(control) {
    const record = await loadRecord(control.dataset.name || "");
    const k = sheetNumber(control) ?? 0;
    const sheet = record.sheets[k] ?? record.sheets[0];
    await backend().reveal(sheetPath(sheet?.file));
  },

  /** @param {HTMLElement} control */
  async hotSheet(control) {
    const record = await loadRecord(control.dataset.name || "");
    const copied = await sendToHotFolder(record);
    toast(`Sent ${record.name} to the RIP hot folder.${renamedCopiesText(record, copied)}`);
  },

  /** Removes an unfinished save after asking. @param {HTMLElement} control */
  async removeUnfinished(control) {
    const name = control.dataset.name || "";
    const text = ["The unfinished save ", { bold: name }, " and the sheets saved under it are removed from Order Sheets."];
    if ((await confirmBox("Remove the unfinished save?", text, "Remove")) !== true) return;
    if (!state.settings) throw new Error("The settings are not loaded.");
    await backend().discardUnfinishedSave({ library: state.settings.library, name });
    toast(`Removed the unfinished save ${name}.`);
    await renderHistory();
  },

  /** @param {HTMLElement} control */
  reorderSheet(control) {
    return reorderSheet(control.dataset.name || "");
  },
});
