// Making the sheet being built: the host reads the designs, builds the sheet, claims a free name
// in Order Sheets and saves the record and the sheet files; the page shows the build's progress in
// the busy line, opens or sends the sheets as asked, and shows the result.

import { backend } from "../host/backend.js";
import { closeModal } from "../core/dialogs.js";
import { errText, fail, logLine } from "../core/failure.js";
import { state } from "../core/state.js";
import { infoOf, knownFillers, loadFillerLibrary } from "../library/facts.js";
import { sheetNotices } from "./notices.js";
import { refreshSheet } from "./panel.js";
import { openAll, renamedCopiesText, sendToHotFolder, tidyRecord } from "./records.js";
import { showResult } from "./result.js";
import { saveSheetNow } from "./sheet_file.js";

/** @typedef {import("../core/state.js").OrderSheetRecord} OrderSheetRecord */
/** @typedef {import("../core/state.js").SheetItem} SheetItem */

/** The follow-ups of making a sheet, as the make buttons carry them. */
export const Then = Object.freeze({ Save: "save", Print: "print", Hot: "hot" });

/** How often the busy line asks the host how far the build has got. */
const PROGRESS_MS = 150;

/**
 * Sets the progress text and puts it into the busy line at once, without redrawing the panel.
 * @param {string} text
 */
export function setStep(text) {
  state.step = text;
  const line = document.getElementById("buildStep");
  if (line) line.textContent = `⏳ ${text}`;
}

/**
 * Follows the build's own progress until stopped: asks the host for its step one call at a time
 * and shows each new text in the busy line.
 * @returns {() => void} stops following
 */
function followProgress() {
  let following = true;
  let timer = /** @type {ReturnType<typeof setTimeout> | null} */ (null);
  const ask = async () => {
    timer = null;
    try {
      const progress = await backend().makeStep();
      if (following && progress?.building && progress.step && progress.step !== state.step) setStep(progress.step);
    } catch {
      // A missed answer only leaves the last step showing a little longer.
    }
    if (following) timer = setTimeout(ask, PROGRESS_MS);
  };
  timer = setTimeout(ask, PROGRESS_MS);
  return () => {
    following = false;
    if (timer) clearTimeout(timer);
  };
}

/**
 * The after text of "Create & print".
 * @param {number} sheets
 */
export function printedText(sheets) {
  return sheets === 1
    ? "Opened in your image app — print from there (⌘P / Ctrl+P) at 100% size."
    : `All ${sheets} sheets opened in your image app — print from there (⌘P / Ctrl+P) at 100% size.`;
}

/**
 * Opens or sends the saved sheets as asked, and answers the after text for the result dialog.
 * @param {OrderSheetRecord} record
 * @param {string} then
 */
async function followUp(record, then) {
  if (then === Then.Hot) {
    try {
      const copied = await sendToHotFolder(record);
      return `Sent to the RIP hot folder.${renamedCopiesText(record, copied)}`;
    } catch (error) {
      return `Could not send to the hot folder: ${errText(error)}`;
    }
  }
  if (then === Then.Print) {
    try {
      await openAll(record);
    } catch (error) {
      fail(error);
    }
    return printedText(record.sheets.length);
  }
  return "";
}

/**
 * Makes the sheet being built and saves it in Order Sheets, then follows up with `then`. Does
 * nothing while a sheet is being made or when the sheet has no lines. Works from a copy of the
 * lines taken now, so changes made meanwhile reach neither the sheet nor its record.
 * @param {string} then "save", "print" or "hot"
 */
export async function createSheet(then) {
  if (state.building) return;
  const settings = state.settings;
  if (!settings) throw new Error("The settings are not loaded.");
  /** @type {SheetItem[]} */
  const lines = state.sheet.items.map(({ customer, file, qty }) => ({ customer, file, qty }));
  if (lines.length === 0) return;
  const name = state.sheet.name;
  const started = Date.now();
  state.building = true;
  state.buildError = "";
  state.step = "Reading the print files…";
  refreshSheet();
  const stopFollowing = followProgress();
  let after = "";
  try {
    if (settings.fillGaps) await loadFillerLibrary();
    const fillers = settings.fillGaps ? knownFillers().map(({ customer, file, info }) => ({ customer, file, info })) : [];
    const made = await backend().makeSheet({
      library: settings.library,
      lines: lines.map((line) => ({ ...line, info: infoOf(line.customer, line.file) })),
      settings,
      fillers,
      name,
    });
    stopFollowing();
    const took = Date.now() - started;
    const record = tidyRecord(made.record);
    state.result = { record, warnings: Array.isArray(made.warnings) ? made.warnings : [], took };
    after = await followUp(record, then);
  } catch (error) {
    stopFollowing();
    state.building = false;
    state.step = "";
    state.buildError = errText(error);
    logLine(`making a sheet failed: ${state.buildError}`);
    refreshSheet();
    return;
  }
  state.building = false;
  state.step = "";
  refreshSheet();
  showResult(after);
}

/**
 * Takes off the sheet being built what went on the sheet just made, and only that: lines added
 * meanwhile, and copies added to a line meanwhile, stay.
 */
export function clearAfter() {
  const made = state.result?.record;
  if (made) {
    for (const line of made.items) {
      const item = state.sheet.items.find((it) => it.customer === line.customer && it.file === line.file);
      if (item) item.qty -= line.qty;
    }
    state.sheet.items = state.sheet.items.filter((item) => item.qty > 0);
    if (state.sheet.items.length === 0) state.sheet.name = "";
  }
  closeModal();
  saveSheetNow();
  refreshSheet();
  if (made) sheetNotices.madeTakenOff.raise(made.items.map(({ customer, file }) => ({ customer, file })));
  sheetNotices.linesChanged.raise({});
}

/** The making actions, by name. */
export const makeActions = Object.freeze({
  /** @param {HTMLElement} control the make button, carrying its follow-up */
  createSheet(control) {
    return createSheet(control.dataset.then || Then.Save);
  },

  clearAfter() {
    clearAfter();
  },
});
