// What a shop does with its customers: make, rename, archive, delete and bring back archived ones.

import { backend } from "../host/backend.js";
import { ask, closeModal, confirmBox, modal, Tone } from "../core/dialogs.js";
import { el } from "../core/dom.js";
import { errText } from "../core/failure.js";
import { ARCHIVED, CUSTOMERS } from "../core/folders.js";
import { baseName, cleanName, join, plural } from "../core/helpers.js";
import { state } from "../core/state.js";
import { toast } from "../core/toast.js";
import { customerOrder, loadCustomers, renderCustomers } from "./customers.js";
import { forgetCustomWidths } from "./design_card.js";
import { renderDesigns, renderDesignsHead } from "./designs.js";
import { libraryNotices } from "./notices.js";
import { pickCustomer, stopPicking } from "./pick.js";
import { renameCustomerIn, rewriteRecords } from "./rewrite_records.js";
import { dropThumbs } from "./thumbs.js";

/** The most " (n)" names tried for one free folder name before giving up. */
const MAX_NUMBERED_NAMES = 10000;

/** The loaded settings; an action that needs them fails while there are none. */
function librarySettings() {
  if (!state.settings) throw new Error("The settings are not loaded.");
  return state.settings;
}

/** @param {...string} parts */
function customersPath(...parts) {
  return join(librarySettings().library, CUSTOMERS, ...parts);
}

/** Tells the page that designs changed, so that the sheet panel follows. */
export function refreshSheetPanel() {
  libraryNotices.designsChanged.raise();
}

/** @param {string} a @param {string} b */
function sameIgnoringCase(a, b) {
  return a.toLowerCase() === b.toLowerCase();
}

/**
 * The first free name in a folder: `name`, then "name (2)", "name (3)" and so on.
 * @param {string} folder
 * @param {string} name
 * @returns {Promise<string>}
 */
async function freeName(folder, name) {
  for (let n = 1; n <= MAX_NUMBERED_NAMES; n++) {
    const candidate = n === 1 ? name : `${name} (${n})`;
    if (!(await backend().exists(join(folder, candidate)))) return candidate;
  }
  throw new Error(`There is no free name for ${name} in ${baseName(folder)}.`);
}

/**
 * Drops everything held in memory about a customer whose folder has left Customers: its facts,
 * thumbnails, sheet lines and its place in the list; with it selected, nothing is selected any
 * more.
 * @param {string} customer
 */
export function forgetCustomer(customer) {
  state.meta.delete(customer);
  state.metaDirty.delete(customer);
  dropThumbs(customer);
  forgetCustomWidths(customer);
  libraryNotices.customerLeft.raise(customer);
  state.customers = state.customers.filter((c) => c.name !== customer);
  if (state.current === customer) {
    state.current = null;
    state.designs = [];
  }
}

/** Draws the customer column and the designs column again after a customer left the list. */
function redrawAfterLeaving() {
  renderCustomers();
  renderDesignsHead();
  renderDesigns();
  refreshSheetPanel();
}

/** Moves the held facts of a customer to its new name. @param {string} from @param {string} to */
function moveHeldFacts(from, to) {
  const facts = state.meta.get(from);
  const dirty = state.metaDirty.get(from);
  state.meta.delete(from);
  state.metaDirty.delete(from);
  if (facts) state.meta.set(to, facts);
  if (dirty) state.metaDirty.set(to, dirty);
}

async function newCustomer() {
  const answer = await ask("New customer", "Customer name", "", "Create folder",
    "Makes a folder for their designs in the library.");
  if (answer === null) return;
  const name = cleanName(answer);
  if (!name) {
    toast("Type a name first.", true);
    return;
  }
  const listed = state.customers.find((c) => sameIgnoringCase(c.name, name));
  if (listed) {
    toast(`${name} is already there.`);
    await pickCustomer(listed.name);
    return;
  }
  await backend().makeDir(customersPath(name));
  state.customers.push({ name, count: 0 });
  state.customers.sort((a, b) => customerOrder.compare(a.name, b.name));
  state.filter = "";
  state.letter = "";
  const search = document.getElementById("customerSearch");
  if (search instanceof HTMLInputElement) search.value = "";
  await pickCustomer(name);
}

async function renameCustomer() {
  const old = state.current;
  if (!old) return;
  const answer = await ask("Rename customer", "New name", old, "Rename");
  if (answer === null) return;
  const name = cleanName(answer);
  if (!name || name === old) return;
  if (state.customers.some((c) => c.name !== old && sameIgnoringCase(c.name, name))) {
    toast(`${name} is already a customer.`, true);
    return;
  }
  await stopPicking();
  try {
    await backend().rename(customersPath(old), customersPath(name));
  } catch (error) {
    // The disk's refusal names the folder's whole path ("{to} already exists").
    if (errText(error) !== `${customersPath(name)} already exists`) throw error;
    // Another computer made a customer of that name since the list was read: say so by name (not
    // by the folder's path) and show it.
    toast(`${name} is already a customer, made on another computer meanwhile. ${old} was not renamed.`, true);
    await loadCustomers();
    await pickCustomer(old);
    return;
  }
  moveHeldFacts(old, name);
  let recordsFailed = false;
  try {
    await rewriteRecords(renameCustomerIn(old, name));
  } catch (error) {
    recordsFailed = true;
    toast(`Renamed, but some order sheet records still say ${old}: ${errText(error)}`, true);
  }
  dropThumbs(old);
  forgetCustomWidths(old);
  libraryNotices.customerRenamed.raise(old, name);
  state.current = name;
  await loadCustomers();
  await pickCustomer(name);
  refreshSheetPanel();
  // The records' error toast says the rename happened; it is not replaced by a plain one.
  if (!recordsFailed) toast(`Renamed to ${name}.`);
}

async function archiveCustomer() {
  const customer = state.current;
  if (!customer) return;
  const onSheet = state.sheet.items.some((item) => item.customer === customer);
  const text = [
    "The customer is hidden from the list. Their folder (designs included) moves to ",
    { bold: "Customers/.archived" },
    " and can be brought back any time from ",
    { bold: "Archived customers…" },
    " at the bottom of the list.",
    onSheet ? "\n\nTheir designs are taken off the sheet you are building." : "",
  ];
  if ((await confirmBox(`Archive ${customer}?`, text, "Archive")) !== true) return;
  const archive = customersPath(ARCHIVED);
  await backend().makeDir(archive);
  const target = await freeName(archive, customer);
  await stopPicking();
  await backend().rename(customersPath(customer), join(archive, target));
  forgetCustomer(customer);
  redrawAfterLeaving();
  toast(`${customer} archived.`);
}

async function deleteCustomer() {
  const customer = state.current;
  if (!customer) return;
  const count = state.designs.length;
  const answer = await ask(`Delete ${customer} for good?`, "Type the customer name to confirm", "", "Delete forever",
    `Deletes the folder and all ${plural(count, "design")} in it from disk. This cannot be undone — use Archive to just hide them. Saved gang sheets are not changed.`, Tone.Danger);
  if (answer === null) return;
  if (answer.trim().toLowerCase() !== customer.toLowerCase()) {
    toast("The name did not match — nothing was deleted.", true);
    return;
  }
  const library = librarySettings().library;
  await stopPicking();
  await backend().remove(customersPath(customer), library);
  forgetCustomer(customer);
  redrawAfterLeaving();
  toast(`${customer} deleted.`);
}

async function showArchived() {
  let entries = [];
  try {
    entries = await backend().listDir(customersPath(ARCHIVED));
  } catch {
    entries = [];
  }
  const names = entries
    .filter((entry) => entry.is_dir && !entry.name.startsWith("."))
    .map((entry) => entry.name)
    .sort((a, b) => customerOrder.compare(a, b));
  const rows = names.length === 0
    ? [el("p", { className: "dialog-text muted", text: "No archived customers." })]
    : names.map((name) => el("div", { className: "archived-row" }, [
      el("strong", { className: "archived-name", text: name }),
      el("button", { className: "button small", text: "Restore", attrs: { type: "button" }, data: { click: "restoreCustomer", name } }),
    ]));
  modal([
    el("h2", { className: "dialog-title", text: "Archived customers" }),
    el("div", { className: "archived-list" }, rows),
    el("div", { className: "dialog-buttons" }, [
      el("button", { className: "button", text: "Close", attrs: { type: "button" }, data: { click: "closeModal" } }),
    ]),
  ]);
}

/** "Acme (2)" → "Acme"; a name that would come out empty stays as it is. @param {string} name */
export function restoredName(name) {
  const wanted = name.replace(/ \(\d+\)$/, "");
  return wanted || name;
}

/** @param {HTMLElement} control */
async function restoreCustomer(control) {
  const name = baseName(control.dataset.name ?? "");
  if (!name || name === "." || name === "..") return;
  const target = await freeName(customersPath(), restoredName(name));
  await backend().rename(customersPath(ARCHIVED, name), customersPath(target));
  closeModal();
  await loadCustomers();
  await pickCustomer(target);
  toast(`Restored ${target}.`);
}

/** The customer actions, by name. */
export const customerFolderActions = Object.freeze({
  newCustomer,
  renameCustomer,
  archiveCustomer,
  deleteCustomer,
  showArchived,
  restoreCustomer,
  /** The designs head's "Open folder": the selected customer's folder in the file manager. */
  async revealCustomer() {
    const customer = state.current;
    if (customer) await backend().open(customersPath(customer));
  },
  /** @param {HTMLElement} control */
  async pickCustomer(control) {
    const name = control.dataset.customer;
    if (name) await pickCustomer(name);
  },
});
