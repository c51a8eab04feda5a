// Design facts: each customer's .designs.json read into `state.meta`, kept current against the
// design files, and saved by merging this computer's changes into the file as it is on disk now,
// so computers sharing a library never undo each other. Also the known gap fillers.

import { backend } from "../host/backend.js";
import { errText } from "../core/failure.js";
import { isRecord, join, keyOf, setOwn } from "../core/helpers.js";
import { state } from "../core/state.js";
import { CUSTOMERS } from "./customers.js";
import { designProblem, printSize } from "./rules.js";
import { dropThumb, thumbPath } from "./thumbs.js";
import { readJson } from "../core/json_text.js";

/** @typedef {import("../core/state.js").DesignEntry} DesignEntry */
/** @typedef {import("../core/state.js").DesignInfo} DesignInfo */
/** @typedef {import("../core/state.js").KnownFiller} KnownFiller */
/** @typedef {import("../core/state.js").MetaFile} MetaFile */

/** The facts file in each customer's folder. */
export const FACTS_FILE = ".designs.json";
/** The shape version of design facts; facts of another version are worked out again. */
export const FACTS_VERSION = 3;

/** Facts files being read for `loadMeta`, by customer, so that two loads share one read. @type {Map<string, Promise<MetaFile>>} */
const metaLoading = new Map();

/** The save of each customer's facts under way, by customer. @type {Map<string, Promise<void>>} */
const saving = new Map();

/** Customers whose last save brought in facts another computer changed. @type {Set<string>} */
const mergedFromElsewhere = new Set();

/**
 * True, once, when a save of the customer's facts took in entries that another computer changed
 * since this one read them, so the designs shown may be out of date.
 * @param {string} customer
 */
export function takeMergedFromElsewhere(customer) {
  return mergedFromElsewhere.delete(customer);
}

/** The loaded library folder; fails while the settings are not loaded. */
function library() {
  if (!state.settings) throw new Error("The settings are not loaded.");
  return state.settings.library;
}

/** @param {string} customer */
function factsPath(customer) {
  return join(library(), CUSTOMERS, customer, FACTS_FILE);
}

/**
 * A parsed facts file laid over {files: {}}; `files` that is not an object becomes empty.
 * @param {unknown} parsed
 * @returns {MetaFile}
 */
function metaFrom(parsed) {
  /** @type {MetaFile} */
  const meta = { files: {} };
  if (isRecord(parsed)) for (const [key, value] of Object.entries(parsed)) setOwn(meta, key, value);
  if (!isRecord(meta.files)) meta.files = {};
  return meta;
}

/**
 * The customer's facts file as it is on disk now, always with a `files` object. A file that is
 * missing, cannot be read or is not JSON gives {files: {}}: fine for showing, never for saving
 * over (see `saveMeta`).
 * @param {string} customer
 * @returns {Promise<MetaFile>}
 */
export async function readMetaFile(customer) {
  const path = factsPath(customer);
  let text = null;
  try {
    text = await backend().readText(path);
  } catch {
    text = null;
  }
  if (text === null) return { files: {} };
  try {
    return metaFrom(readJson(text));
  } catch {
    return { files: {} };
  }
}

/**
 * The facts file as on disk now, for merging into, with the version it was read at: {files: {}}
 * only when there is no file. Fails, naming the customer, when a file is there but cannot be read,
 * is not JSON, or is not a facts file (not an object, or `files` not an object), so that nothing is
 * written over it.
 * @param {string} customer
 * @returns {Promise<{meta: MetaFile, version: string}>}
 */
async function readMetaForMerge(customer) {
  const path = factsPath(customer);
  /** @param {string} why */
  const refuse = (why) =>
    new Error(`The design facts of ${customer} were not saved: ${FACTS_FILE} in its folder ${why}, so it was left as it is. Check the file, then try again.`);
  let text, version;
  try {
    ({ text, version } = await backend().readTextVersioned(path));
  } catch (error) {
    throw refuse(`could not be read (${errText(error)})`);
  }
  if (text === null) {
    if (await backend().exists(path)) throw refuse("could not be read");
    // Writing would make the folder again: a customer renamed or removed on another computer
    // would come back as an empty one.
    if (!(await backend().exists(join(library(), CUSTOMERS, customer)))) {
      throw new Error(`The design facts of ${customer} were not saved: its folder is not in the library any more.`);
    }
    return { meta: { files: {} }, version };
  }
  let parsed;
  try {
    parsed = readJson(text);
  } catch {
    throw refuse("is not valid JSON");
  }
  if (!isRecord(parsed) || (Object.hasOwn(parsed, "files") && !isRecord(parsed.files))) {
    throw refuse("is not a design facts file");
  }
  return { meta: metaFrom(parsed), version };
}

/** How often a save reads the file again because another computer wrote it meanwhile. */
const MAX_SAVE_TRIES = 50;

/**
 * The customer's facts held in `state.meta`, read from disk the first time. Every caller gets the
 * same object for a customer until `saveMeta` replaces it with the merged copy; loads under way
 * at once share one read.
 * @param {string} customer
 * @returns {Promise<MetaFile>}
 */
export async function loadMeta(customer) {
  const held = state.meta.get(customer);
  if (held) return held;
  let pending = metaLoading.get(customer);
  if (!pending) {
    pending = readMetaFile(customer).finally(() => metaLoading.delete(customer));
    metaLoading.set(customer, pending);
  }
  const read = await pending;
  // Facts stored while the file was read (by `saveMeta`, or a refresh) are newer: keep those.
  const now = state.meta.get(customer);
  if (now) return now;
  state.meta.set(customer, read);
  return read;
}

/**
 * Notes that this computer changed the facts of a design (or removed them), so the next
 * `saveMeta` of the customer writes that entry.
 * @param {string} customer
 * @param {string} file
 */
export function markMeta(customer, file) {
  let files = state.metaDirty.get(customer);
  if (!files) {
    files = new Set();
    state.metaDirty.set(customer, files);
  }
  files.add(file);
}

/**
 * Saves the customer's facts file: reads it as it is on disk now and replaces only the entries
 * this computer changed (`markMeta`) with what `state.meta` holds for them, removing the ones it
 * no longer holds; the merged copy becomes the customer's facts in memory and is written, one
 * space deep. Other computers' entries and unknown members survive.
 *
 * A facts file that is there but cannot be read or parsed now is never written over: the save
 * fails with a text naming the customer, and this computer's changes stay in memory, still marked,
 * for the next save. When the write itself fails, the merged facts stay in memory and the changed
 * entries are marked again, so the next save writes them; the failure goes to the caller. Saves
 * of one customer run one after the other, each reading the file the one before it wrote.
 * @param {string} customer
 * @returns {Promise<void>}
 */
export function saveMeta(customer) {
  // One save at a time per customer: a save that read the file before another one's write would
  // write it back without that one's entries.
  const run = (saving.get(customer) ?? Promise.resolve()).catch(() => {}).then(() => saveMetaNow(customer));
  saving.set(customer, run);
  run.catch(() => {}).finally(() => {
    if (saving.get(customer) === run) saving.delete(customer);
  });
  return run;
}

/**
 * One save: merge into the file as it is now and write it only while it is still what was read;
 * when another computer wrote it meanwhile, read it again and merge again, so neither loses the
 * other's entries.
 * @param {string} customer
 */
async function saveMetaNow(customer) {
  const path = factsPath(customer);
  for (let tries = 1; ; tries++) {
    const { meta: onDisk, version } = await readMetaForMerge(customer);
    // Taken after the read, so that every change marked until now is part of this write.
    const changed = state.metaDirty.get(customer) ?? new Set();
    const held = state.meta.get(customer)?.files ?? {};
    for (const file of new Set([...Object.keys(held), ...Object.keys(onDisk.files)])) {
      if (changed.has(file)) continue;
      const mine = Object.hasOwn(held, file) ? JSON.stringify(held[file]) : undefined;
      const theirs = Object.hasOwn(onDisk.files, file) ? JSON.stringify(onDisk.files[file]) : undefined;
      if (mine !== theirs) mergedFromElsewhere.add(customer);
    }
    for (const file of changed) {
      if (Object.hasOwn(held, file)) setOwn(onDisk.files, file, held[file]);
      else delete onDisk.files[file];
    }
    state.metaDirty.delete(customer);
    state.meta.set(customer, onDisk);
    let written;
    try {
      written = await backend().replaceTextIf(path, JSON.stringify(onDisk, null, 1), version);
    } catch (error) {
      for (const file of changed) markMeta(customer, file);
      throw error;
    }
    if (written) return;
    for (const file of changed) markMeta(customer, file);
    if (tries >= MAX_SAVE_TRIES) {
      throw new Error(`The design facts of ${customer} were not saved: another computer kept changing them. Try again.`);
    }
  }
}

/**
 * The facts held in memory for a design, or null when none are loaded.
 * @param {string} customer
 * @param {string} file
 * @returns {DesignInfo | null}
 */
export function infoOf(customer, file) {
  const files = state.meta.get(customer)?.files;
  return files && Object.hasOwn(files, file) ? files[file] : null;
}

/**
 * Whether held facts still describe the design file: shape version 3, the listing's size and
 * modified time, no error, and (unless no thumbnail could be made) a thumbnail file on disk. A
 * failed check of the thumbnail file keeps the facts.
 * @param {string} customer
 * @param {DesignEntry} entry
 * @param {DesignInfo | null} old
 */
async function isFresh(customer, entry, old) {
  if (!old || old.v !== FACTS_VERSION || old.size !== entry.size || old.modified !== entry.modified) return false;
  if (old.error) return false;
  if (old.noThumb) return true;
  try {
    return await backend().exists(thumbPath(library(), customer, entry.file));
  } catch {
    return true;
  }
}

/**
 * The design's facts, worked out anew (header, profile, exact trim and soft edges, thumbnail) by
 * the host when the held ones are not fresh. New facts keep `dpiSet`, `filler` and `shopFiller`,
 * are stored in the customer's facts and marked as changed, set `flag.changed`, and drop the
 * design's thumbnail from memory so the new one is read. Facts with an `error` are never fresh.
 * The design's own faults end up in the facts' `error`; only a failure to reach the host (or a
 * name that is not inside the library) fails.
 * @param {string} customer
 * @param {DesignEntry} entry the design's folder-listing entry
 * @param {{changed: boolean}} [flag] set to true when the facts were worked out anew
 * @param {(request: import("../host/backend.js").FactsRequest) => Promise<unknown>} [workOut] how
 *   the host is asked (a selection that worked some designs out ahead hands in those answers)
 * @returns {Promise<DesignInfo>}
 */
export async function ensureInfo(customer, entry, flag, workOut = (request) => backend().designFacts(request)) {
  const meta = await loadMeta(customer);
  const old = Object.hasOwn(meta.files, entry.file) ? meta.files[entry.file] : null;
  if (old && (await isFresh(customer, entry, old))) return old;
  const info = /** @type {DesignInfo} */ (await workOut({
    library: library(),
    customer,
    file: entry.file,
    size: entry.size,
    modified: entry.modified,
    old,
  }));
  // `saveMeta` may have replaced the customer's facts while the host worked.
  setOwn((await loadMeta(customer)).files, entry.file, info);
  markMeta(customer, entry.file);
  if (flag) flag.changed = true;
  dropThumb(keyOf(customer, entry.file));
  return info;
}

/**
 * Loads the facts of every customer in the list, one after the other in list order, so that the
 * gap fillers of every customer are known.
 * @returns {Promise<void>}
 */
export async function loadFillerLibrary() {
  for (const customer of state.customers) await loadMeta(customer.name);
}

/**
 * The designs usable as gap fillers: for every customer whose facts are loaded, in the order they
 * were loaded, and every design in its facts' order, those marked `filler` with no problem and a
 * print size above 0 both ways, with that size in inches.
 * @returns {KnownFiller[]}
 */
export function knownFillers() {
  /** @type {KnownFiller[]} */
  const found = [];
  for (const [customer, meta] of state.meta) {
    for (const [file, info] of Object.entries(meta.files)) {
      if (!isRecord(info) || !info.filler || designProblem(info) !== "") continue;
      const size = printSize(info);
      if (size && size.w > 0 && size.h > 0) found.push({ customer, file, wIn: size.w, hIn: size.h, info });
    }
  }
  return found;
}

/**
 * One warning per loaded design marked as a gap filler whose facts hold an error, while gap
 * filling is on: "{customer} / {file} could not be read ({error}), so it was not used as a filler."
 * @returns {string[]}
 */
export function fillerWarnings() {
  if (!state.settings?.fillGaps) return [];
  /** @type {string[]} */
  const warnings = [];
  for (const [customer, meta] of state.meta) {
    for (const [file, info] of Object.entries(meta.files)) {
      if (!isRecord(info) || !info.filler || typeof info.error !== "string" || info.error === "") continue;
      warnings.push(`${customer} / ${file} could not be read (${info.error}), so it was not used as a filler.`);
    }
  }
  return warnings;
}
