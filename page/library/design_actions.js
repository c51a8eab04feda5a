// What a shop does with one design: set its print width, mark it as a gap filler, rename and
// delete it.

import { backend } from "../host/backend.js";
import { ask, confirmBox, Tone } from "../core/dialogs.js";
import { fail } from "../core/failure.js";
import { CUSTOMERS } from "../core/folders.js";
import { cleanName, inch, join, keyOf, readDecimal } from "../core/helpers.js";
import { state } from "../core/state.js";
import { toast } from "../core/toast.js";
import { customWidth, customWidthKey, designStem } from "./design_card.js";
import { renderDesignCard } from "./designs.js";
import { infoOf, loadMeta, markMeta, saveMeta } from "./facts.js";
import { libraryNotices } from "./notices.js";
import { pickCustomer } from "./pick.js";
import { renameDesignIn, rewriteRecords } from "./rewrite_records.js";
import { artWidthPx } from "./rules.js";
import { saveSettings } from "./settings.js";
import { dropThumb, THUMBS } from "./thumbs.js";

/** @typedef {import("../core/state.js").DesignInfo} DesignInfo */

/** The DPIs a print width snaps to, in order, and how near (as a fraction) it must come. */
const SNAP_DPIS = Object.freeze([300, 150]);
const SNAP_NEARNESS = 0.04;
/** A snapped width that differs from the typed one by less than this, in inches, needs no word. */
const SNAP_QUIET_INCHES = 0.005;

/** The loaded library folder. */
function library() {
  if (!state.settings) throw new Error("The settings are not loaded.");
  return state.settings.library;
}

/** @param {string} customer @param {...string} parts */
function inCustomer(customer, ...parts) {
  return join(library(), CUSTOMERS, customer, ...parts);
}

/** Tells the page that designs changed, so that the sheet panel follows. */
function refreshSheetPanel() {
  libraryNotices.designsChanged.raise();
}

/** n rounded half up to one decimal. @param {number} n */
function toTenths(n) {
  return Math.floor(n * 10 + 0.5) / 10;
}

/**
 * The DPI a typed print width gives the design, snapped to 300 or 150 when it comes within 4 % of
 * one, and the toast that says so; null for a width that is not a positive number of inches.
 * @param {DesignInfo} info
 * @param {string} typed
 * @returns {{dpiSet: number, message: string} | null}
 */
export function widthToDpi(info, typed) {
  const w = readDecimal(typed);
  if (!(w > 0)) return null;
  const px = artWidthPx(info);
  const dpi = px / w;
  if (!(dpi > 0) || !Number.isFinite(dpi)) return null;
  const near = SNAP_DPIS.find((target) => Math.abs(dpi / target - 1) <= SNAP_NEARNESS);
  if (near !== undefined) {
    const snapped = px / near;
    const message = Math.abs(snapped - w) >= SNAP_QUIET_INCHES
      ? `Set to ${inch(snapped)} in wide (${near} DPI). Ruvex does not add detail.`
      : "";
    return { dpiSet: near, message };
  }
  const dpiSet = toTenths(dpi);
  return {
    dpiSet,
    message: `At ${inch(w)} in this design is ${Math.floor(dpiSet + 0.5)} DPI. Ruvex keeps that resolution and does not add detail.`,
  };
}

/**
 * Sets the design's print width: stored as a DPI, or the file's own DPI again for an empty value.
 * @param {string} file
 * @param {string} value the typed or chosen width in inches; "" for the file's own size
 */
export async function setWidth(file, value) {
  const customer = state.current;
  if (!customer) return;
  await loadMeta(customer);
  const info = infoOf(customer, file);
  if (!info) return;
  let message = "";
  if (value === "") {
    delete info.dpiSet;
  } else {
    const width = widthToDpi(info, value);
    if (!width) {
      toast("Type the width in inches.", true);
      return;
    }
    info.dpiSet = width.dpiSet;
    message = width.message;
  }
  markMeta(customer, file);
  await saveMeta(customer);
  if (message) toast(message);
  renderDesignCard(file);
  refreshSheetPanel();
}

/** @param {HTMLElement} control */
function valueOf(control) {
  return control instanceof HTMLInputElement || control instanceof HTMLSelectElement ? control.value : "";
}

/** Saves the customer's facts without waiting; a failure becomes an error toast. @param {string} customer */
function saveMetaInBackground(customer) {
  saveMeta(customer).catch(fail);
}

/** @param {HTMLElement} control */
async function toggleFiller(control) {
  const customer = state.current;
  const file = control.dataset.file ?? "";
  if (!customer) return;
  const info = infoOf(customer, file);
  if (!info || info.error) return;
  info.filler = !info.filler;
  if (!info.filler) {
    info.shopFiller = false;
  } else if (state.settings) {
    state.settings.fillGaps = true;
    saveSettings().catch(fail);
  }
  markMeta(customer, file);
  saveMetaInBackground(customer);
  renderDesignCard(file);
  refreshSheetPanel();
}

/** @param {HTMLElement} control */
async function fillerShop(control) {
  const customer = state.current;
  const file = control.dataset.file ?? "";
  if (!customer) return;
  const info = infoOf(customer, file);
  if (!info) return;
  info.shopFiller = control instanceof HTMLInputElement && control.checked;
  markMeta(customer, file);
  saveMetaInBackground(customer);
  refreshSheetPanel();
}

/**
 * The rename's name for a typed answer: a final ".png" (any case, white space around the answer
 * aside) removed, then cleaned.
 * @param {string} answer
 */
export function designNameFrom(answer) {
  return cleanName(answer.trim().replace(/\.png$/i, ""));
}

/** @param {HTMLElement} control */
async function renameDesign(control) {
  const customer = state.current;
  const file = control.dataset.file ?? "";
  if (!customer || !file) return;
  const stem = designStem(file);
  const answer = await ask("Rename design", "New name", stem, "Rename");
  if (answer === null) return;
  const name = designNameFrom(answer);
  if (!name || name === stem) return;
  const renamed = `${name}.png`;
  const lower = renamed.toLowerCase();
  if (state.designs.some((d) => d.file !== file && d.file.toLowerCase() === lower)) {
    toast(`${renamed} is already in ${customer}.`, true);
    return;
  }
  await backend().rename(inCustomer(customer, file), inCustomer(customer, renamed));
  const oldThumb = inCustomer(customer, THUMBS, file);
  try {
    if (await backend().exists(oldThumb)) await backend().rename(oldThumb, inCustomer(customer, THUMBS, renamed));
  } catch {
    // The design works without its old thumbnail; the next facts pass makes a new one.
  }
  const meta = await loadMeta(customer);
  if (Object.hasOwn(meta.files, file)) {
    const info = meta.files[file];
    delete meta.files[file];
    meta.files[renamed] = info;
  }
  markMeta(customer, file);
  markMeta(customer, renamed);
  try {
    await saveMeta(customer);
  } catch (error) {
    fail(error);
  }
  dropThumb(keyOf(customer, file));
  if (customWidth.delete(customWidthKey(customer, file))) customWidth.add(customWidthKey(customer, renamed));
  libraryNotices.designRenamed.raise(customer, file, renamed);
  try {
    await rewriteRecords(renameDesignIn(customer, file, renamed));
  } catch (error) {
    fail(error);
  }
  await pickCustomer(customer);
  refreshSheetPanel();
  toast(`Renamed to ${name}.`);
}

/** @param {HTMLElement} control */
async function deleteDesign(control) {
  const customer = state.current;
  const file = control.dataset.file ?? "";
  if (!customer || !file) return;
  const onSheet = state.sheet.items.some((item) => item.customer === customer && item.file === file);
  const text = [
    { bold: file }, " is deleted from ", { bold: customer }, "'s folder on disk. This can't be undone.",
    onSheet ? "\nIt is also taken off the sheet you are building." : "",
    "\n\nGang sheets already saved in Order Sheets are not changed.",
  ];
  if ((await confirmBox("Delete this design?", text, "Delete design", Tone.Danger)) !== true) return;
  await backend().remove(inCustomer(customer, file), library());
  const thumb = inCustomer(customer, THUMBS, file);
  try {
    if (await backend().exists(thumb)) await backend().remove(thumb, library());
  } catch {
    // A thumbnail left behind does no harm.
  }
  const meta = await loadMeta(customer);
  delete meta.files[file];
  markMeta(customer, file);
  try {
    await saveMeta(customer);
  } catch (error) {
    fail(error);
  }
  dropThumb(keyOf(customer, file));
  customWidth.delete(customWidthKey(customer, file));
  libraryNotices.designDeleted.raise(customer, file);
  await pickCustomer(customer);
  refreshSheetPanel();
  toast(`Deleted ${file}.`);
}

/** The design actions, by name. */
export const designActions = Object.freeze({
  /** A card's picture: the design file in the shop's image app. @param {HTMLElement} control */
  async openDesign(control) {
    const customer = state.current;
    const file = control.dataset.file;
    if (customer && file) await backend().open(inCustomer(customer, file));
  },
  /** @param {HTMLElement} control */
  setWidth(control) {
    // A number field holds "" for text that is not a number ("1e", "abc"); that is no width, not
    // a request for the file's own size.
    if (control instanceof HTMLInputElement && control.validity.badInput) {
      toast("Type the width in inches.", true);
      return undefined;
    }
    return setWidth(control.dataset.file ?? "", valueOf(control));
  },
  /** @param {HTMLElement} control */
  widthPreset(control) {
    const customer = state.current;
    const file = control.dataset.file ?? "";
    if (!customer || !file) return undefined;
    const value = valueOf(control);
    if (value === "custom") {
      customWidth.add(customWidthKey(customer, file));
      renderDesignCard(file);
      return undefined;
    }
    customWidth.delete(customWidthKey(customer, file));
    return setWidth(file, value);
  },
  toggleFiller,
  fillerShop,
  renameDesign,
  deleteDesign,
});
