// Bringing PNG designs into the selected customer's folder, picked or dropped, copied untouched and
// never over another file.

import { backend } from "../host/backend.js";
import { errText, isExists } from "../core/failure.js";
import { CUSTOMERS } from "../core/folders.js";
import { baseName, join, plural } from "../core/helpers.js";
import { state } from "../core/state.js";
import { toast } from "../core/toast.js";
import { pickCustomer } from "./pick.js";

/** The most names one file tries when other computers keep taking them meanwhile. */
const MAX_ATTEMPTS = 1000;

/** @param {string} path */
function isPngPath(path) {
  return /\.png$/i.test(path);
}

/**
 * The first name for `wanted` that is not taken (names compared lower-cased): the name itself,
 * then "stem (2).png", "stem (3).png" and so on.
 * @param {string} wanted
 * @param {Set<string>} taken lower-cased names
 */
export function freeDesignName(wanted, taken) {
  const stem = wanted.replace(/\.png$/i, "");
  let name = wanted;
  for (let n = 2; taken.has(name.toLowerCase()); n++) name = `${stem} (${n}).png`;
  return name;
}

/**
 * Refuses a file whose first bytes are not a PNG's header.
 * @param {string} path
 */
async function checkPngHeader(path) {
  await backend().pngHeader(path);
}

/**
 * Copies one source into the folder under the first free name, moving on when another computer
 * takes a name meanwhile. True when it was added; fails with the copy's or the check's failure.
 * @param {string} source @param {string} folder @param {Set<string>} taken
 */
async function addOne(source, folder, taken) {
  await checkPngHeader(source);
  for (let attempt = 0; attempt < MAX_ATTEMPTS; attempt++) {
    const name = freeDesignName(baseName(source), taken);
    try {
      await backend().copyFile(source, join(folder, name));
      taken.add(name.toLowerCase());
      return;
    } catch (error) {
      if (!isExists(error)) throw error;
      taken.add(name.toLowerCase());
    }
  }
  throw new Error("no free name was found for it");
}

/**
 * Adds PNG files to the selected customer, picked or dropped. Other files given with PNGs are
 * skipped; every file that cannot be added is named in one error toast.
 * @param {string[]} paths
 */
export async function importPngs(paths) {
  const customer = state.current;
  if (!customer) {
    toast("Pick a customer first, then add designs.", true);
    return;
  }
  const pngs = paths.filter(isPngPath);
  if (paths.length > 0 && pngs.length === 0) {
    toast("Only PNG files can be added.", true);
    return;
  }
  if (pngs.length === 0) return;
  if (!state.settings) throw new Error("The settings are not loaded.");
  const folder = join(state.settings.library, CUSTOMERS, customer);
  const taken = new Set((await backend().listDir(folder)).map((entry) => entry.name.toLowerCase()));
  let added = 0;
  /** @type {string[]} */
  const problems = [];
  for (const source of pngs) {
    try {
      await addOne(source, folder, taken);
      added++;
    } catch (error) {
      problems.push(`${baseName(source)}: ${errText(error)}`);
    }
  }
  if (added > 0) toast(`${plural(added, "design")} added to ${customer}.`);
  if (problems.length > 0) toast(problems.join(" · "), true);
  if (state.current === customer) await pickCustomer(customer);
}

/** The "+ Add PNG designs" button: the system's PNG picker, then the import. */
export async function addPngs() {
  const paths = await backend().pickPngs();
  if (paths.length > 0) await importPngs(paths);
}
