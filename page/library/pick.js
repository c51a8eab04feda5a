// Selecting a customer: its designs listed, sorted and drawn, then their facts brought up to date.

import { backend } from "../host/backend.js";
import { fail } from "../core/failure.js";
import { join, nameCollator } from "../core/helpers.js";
import { state } from "../core/state.js";
import { CUSTOMERS, isPngDesign, renderCustomers } from "./customers.js";
import {
  releaseCardThumbs, renderDesignCard, renderDesigns, renderDesignsHead, showAreaMessage, typedQuantities,
} from "./designs.js";
import { ensureInfo, FACTS_VERSION, infoOf, loadMeta, saveMeta } from "./facts.js";
import { libraryNotices } from "./notices.js";

/** @typedef {import("../core/state.js").DesignEntry} DesignEntry */
/** @typedef {import("../core/state.js").DesignInfo} DesignInfo */
/** @typedef {import("../host/backend.js").FactsRequest} FactsRequest */

/**
 * The order of a customer's designs: language-aware with digit runs by value; unlike the customer
 * list, names that differ only in case or accents are told apart.
 */
export const designOrder = nameCollator("variant");

/** Each selection takes the next value; work for an older one stops at its next step. */
let pickToken = 0;

/**
 * Quantities typed on the cards of the customer being selected again, kept from the moment its
 * cards are taken away until they are drawn again (even across several selections in a row).
 */
let held = { customer: /** @type {string | null} */ (null), typed: /** @type {Map<string, string>} */ (new Map()) };

/** The facts pass under way with its save, settled once both are done. @type {Promise<unknown>} */
let factsPass = Promise.resolve();
/** Facts asked of the host ahead of their turn and not answered yet (the host writes their thumbnails). @type {Set<Promise<unknown>>} */
const factsAsked = new Set();

/**
 * Stops the selection under way and waits until its facts pass has stopped, so that nothing more
 * is worked out or written for the customer it selected: its folder is about to be renamed, moved
 * or deleted, and a thumbnail or facts file written there afterwards would make it again.
 * @returns {Promise<void>}
 */
export async function stopPicking() {
  pickToken += 1;
  await factsPass;
  await Promise.allSettled([...factsAsked]);
}

/** True while the selection that took `token` is still the newest. @param {number} token */
export function isNewestPick(token) {
  return token === pickToken;
}

/**
 * Selects a customer, lists its designs and brings their facts up to date one design at a time,
 * in list order, redrawing each card whose facts were worked out anew; then saves the facts and
 * refreshes the sheet panel when any were. A newer selection started meanwhile stops this one at
 * its next step (what it worked out stays in memory, marked as changed, for the next save), so
 * clicking quickly through customers leaves only the last one's designs. A failed listing fails
 * the call and leaves "Loading…" in the design area.
 * @param {string} name
 */
export async function pickCustomer(name) {
  const token = ++pickToken;
  // Quantities typed on the cards survive selecting the same customer again (the refresh when
  // the window comes back to the front does that).
  if (held.customer !== name) held = { customer: name, typed: new Map() };
  if (name === state.current) for (const [file, qty] of typedQuantities()) held.typed.set(file, qty);
  else if (state.current) releaseCardThumbs(state.current);
  state.current = name;
  state.designs = [];
  renderCustomers();
  renderDesignsHead();
  showAreaMessage("Loading…");
  if (!state.settings) throw new Error("The settings are not loaded.");
  const listing = await backend().listDir(join(state.settings.library, CUSTOMERS, name));
  if (!isNewestPick(token)) return;
  state.designs = listing
    .filter(isPngDesign)
    .map((entry) => ({ file: entry.name, size: entry.size, modified: entry.modified }))
    .sort((a, b) => designOrder.compare(a.file, b.file));
  const listed = state.customers.find((c) => c.name === name);
  if (listed) listed.count = state.designs.length;
  renderCustomers();
  await loadMeta(name);
  if (!isNewestPick(token)) return;
  renderDesigns(held.typed);
  held = { customer: null, typed: new Map() };
  // The pass with its save, which `stopPicking` waits for.
  const pass = (async () => {
    if (!(await bringFactsUpToDate(name, token))) return;
    try {
      await saveMeta(name);
    } catch (error) {
      fail(error);
    }
    libraryNotices.designsChanged.raise();
  })();
  factsPass = pass.catch(() => {});
  await pass;
}

/**
 * How many designs' facts are being worked out at once during a selection's facts pass: the one
 * in turn and the next stale ones ahead of it, on the host's worker threads (which hold the decoded
 * pictures within a budget of their own). The cores less four, from 1 (one at a time) to 12: the
 * host runs two worker threads fewer than the cores, and two of those stay free for the sheet panel.
 */
export const factsReadAhead = { inFlight: defaultInFlight() };

function defaultInFlight() {
  const cores = typeof navigator === "object" && navigator.hardwareConcurrency ? navigator.hardwareConcurrency : 2;
  return Math.max(1, Math.min(12, cores - 4));
}

/**
 * True when the held facts certainly do not describe the listed file, so working them out ahead
 * is never wasted. (A missing thumbnail also makes facts stale; `ensureInfo` finds that itself.)
 * @param {DesignInfo | null} old @param {DesignEntry} entry
 */
function isSurelyStale(old, entry) {
  return !old || old.v !== FACTS_VERSION || old.size !== entry.size || old.modified !== entry.modified ||
    Boolean(old.error);
}

/** The marks the shop set on a design, which new facts carry over. @param {DesignInfo | null | undefined} info */
function marksOf(info) {
  return JSON.stringify([info?.dpiSet ?? null, info?.filler === true, info?.shopFiller === true]);
}

/**
 * How many stale designs ahead of the one in turn go to the host in one call: a browser keeps only
 * a few connections open to one server, so designs asked one per call would wait for a connection
 * rather than for the cores.
 */
const FACTS_PER_CALL = 4;

/**
 * The facts of the designs ahead of the one in turn, asked of the host before their turn comes, a
 * few designs to a call.
 */
class FactsAhead {
  /** @type {Map<string, {marks: string, answer: Promise<unknown>}>} */
  #asked = new Map();
  #next = 0;

  /** @param {string} customer @param {DesignEntry[]} entries */
  constructor(customer, entries) {
    this.customer = customer;
    this.entries = entries;
  }

  /**
   * Asks for the facts of the next stale designs after `index`, a call's worth at a time, while
   * that many more fit beside the designs already out and the one in turn.
   * @param {number} index the design in turn
   */
  fill(index) {
    if (!state.settings) return;
    const library = state.settings.library;
    this.#next = Math.max(this.#next, index + 1);
    const ahead = factsReadAhead.inFlight - 1;
    const perCall = Math.max(1, Math.min(FACTS_PER_CALL, ahead));
    while (this.#next < this.entries.length && ahead - this.#asked.size >= perCall) {
      /** @type {Array<{entry: DesignEntry, old: DesignInfo | null}>} */
      const batch = [];
      while (batch.length < perCall && this.#next < this.entries.length) {
        const entry = this.entries[this.#next++];
        const old = infoOf(this.customer, entry.file);
        if (isSurelyStale(old, entry)) batch.push({ entry, old });
      }
      if (batch.length === 0) return;
      const answers = backend().designFactsBatch(library, this.customer,
        batch.map(({ entry, old }) => ({ file: entry.file, size: entry.size, modified: entry.modified, old })));
      // A pass given up by a newer selection never takes these answers; their failure is not news.
      factsAsked.add(answers);
      answers.catch(() => {}).finally(() => factsAsked.delete(answers));
      batch.forEach(({ entry, old }, i) => {
        const answer = answers.then((facts) => facts[i]);
        answer.catch(() => {});
        this.#asked.set(entry.file, { marks: marksOf(old), answer });
      });
    }
  }

  /**
   * How `ensureInfo` gets the design's facts: the answer asked ahead when there is one and the
   * shop's marks did not change since, else the host is asked now.
   * @param {DesignEntry} entry
   * @returns {(request: FactsRequest) => Promise<unknown>}
   */
  take(entry) {
    const asked = this.#asked.get(entry.file);
    this.#asked.delete(entry.file);
    return (request) => asked && asked.marks === marksOf(/** @type {DesignInfo | null} */ (request.old ?? null))
      ? asked.answer
      : backend().designFacts(request);
  }
}

/**
 * The facts pass of a selection: each design's facts made current in list order, its card redrawn
 * when they were worked out anew, with the facts of the next stale designs worked out ahead. True
 * when any were worked out and the pass ran to its end.
 * @param {string} customer @param {number} token
 */
async function bringFactsUpToDate(customer, token) {
  const entries = [...state.designs];
  const ahead = new FactsAhead(customer, entries);
  let changed = false;
  for (let i = 0; i < entries.length; i++) {
    if (!isNewestPick(token)) return false;
    const workOut = ahead.take(entries[i]);
    ahead.fill(i);
    const flag = { changed: false };
    await ensureInfo(customer, entries[i], flag, workOut);
    if (!flag.changed) continue;
    changed = true;
    if (isNewestPick(token)) renderDesignCard(entries[i].file);
  }
  return changed && isNewestPick(token);
}
