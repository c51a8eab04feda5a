// The live plan of the sheet being built: the facts of every design on it kept current, and the
// plan worked out by the host from those facts alone, exactly as the build will lay the sheet out.

import { backend } from "../host/backend.js";
import { CUSTOMERS } from "../core/folders.js";
import { join, keyOf } from "../core/helpers.js";
import { state } from "../core/state.js";
import { ensureInfo, fillerWarnings, infoOf, knownFillers, loadMeta, markMeta, saveMeta } from "../library/facts.js";

/** @typedef {import("../core/state.js").Box} Box */
/** @typedef {import("../core/state.js").DesignInfo} DesignInfo */
/** @typedef {import("../core/state.js").KnownFiller} KnownFiller */
/** @typedef {import("../core/state.js").SheetItem} SheetItem */
/** @typedef {import("../core/state.js").SheetPlan} SheetPlan */
/** @typedef {import("../core/state.js").PlannedCopy} PlannedCopy */
/** @typedef {import("../core/state.js").PlannedFiller} PlannedFiller */

/**
 * A line as the plan was asked for it: the line's customer, file and quantity at that moment and
 * the design's facts then (null when it had none).
 * @typedef {{item: SheetItem, info: DesignInfo | null}} PlanLine
 */

/**
 * An ordered copy on a live sheet: where it lands, with its line and facts as the plan saw them.
 * @typedef {{item: SheetItem, info: DesignInfo | null, box: Box, pw: number, ph: number, x: number,
 *   y: number, w: number, h: number, turned: boolean, filler?: undefined, spec?: undefined}} LiveCopy
 */
/**
 * A gap filler on a live sheet, with its known filler (null when the plan named none known).
 * @typedef {{filler: true, spec: KnownFiller | null, x: number, y: number, w: number, h: number,
 *   turned: boolean, item?: undefined, info?: undefined, box?: undefined}} LiveFiller
 */
/**
 * One planned sheet, its pieces joined back to the lines and fillers the plan was asked with.
 * @typedef {{W: number, H: number, placed: Array<LiveCopy | LiveFiller>, cuts: number[],
 *   bands: Array<{name: string, y: number}>}} LiveSheet
 */
/**
 * The plan of the sheet as it stood when the plan was asked for: the host's answer with its
 * sheets joined back, the lines and known fillers it was asked with, and the `fillGaps` setting
 * it was made with.
 * @typedef {Omit<SheetPlan, "sheets"> & {sheets: LiveSheet[], lines: PlanLine[], fillers: KnownFiller[],
 *   fillGaps: boolean}} LivePlan
 */

/** The design keys already compared with the disk in this run. @type {Set<string>} */
const comparedDesigns = new Set();

/** Forgets which sheet designs were compared with the disk, so the next refresh checks them again. */
export function forgetComparedDesigns() {
  comparedDesigns.clear();
}

/**
 * Makes sure the facts of every design on the sheet are loaded and current: a design is compared
 * with its folder listing once per return of the window to the front (always while its facts hold
 * an error), its facts are worked out again only when the file changed, and the facts of a design
 * whose file is gone are removed. Every failure inside a line is ignored (the line then shows as
 * not found); the facts of every customer that changed are saved, failures ignored.
 * @returns {Promise<void>}
 */
export async function sheetInfos() {
  const settings = state.settings;
  if (!settings) return;
  /** @type {Set<string>} */
  const changed = new Set();
  /** One listing per customer and pass: a customer's lines all compare with the same listing. */
  /** @type {Map<string, Promise<Array<{name: string, is_dir: boolean, size: number, modified: number}>>>} */
  const listings = new Map();
  const listing = (customer) => {
    let pending = listings.get(customer);
    if (!pending) {
      pending = backend().listDir(join(settings.library, CUSTOMERS, customer));
      listings.set(customer, pending);
    }
    return pending;
  };
  for (const { customer, file } of [...state.sheet.items]) {
    try {
      const meta = await loadMeta(customer);
      const key = keyOf(customer, file);
      const held = infoOf(customer, file);
      if (held && !held.error && comparedDesigns.has(key)) continue;
      const entry = (await listing(customer)).find((e) => !e.is_dir && e.name === file);
      if (!entry) {
        if (Object.hasOwn(meta.files, file)) {
          delete meta.files[file];
          markMeta(customer, file);
          changed.add(customer);
        }
        continue;
      }
      comparedDesigns.add(key);
      const flag = { changed: false };
      await ensureInfo(customer, { file: entry.name, size: entry.size, modified: entry.modified }, flag);
      if (flag.changed) changed.add(customer);
    } catch {
      // A disk failure leaves the line as it is: shown as not found when it has no facts.
    }
  }
  for (const customer of changed) {
    try {
      await saveMeta(customer);
    } catch {
      // The changes stay marked in memory and go with the next save.
    }
  }
}

/**
 * The request for the host, built from memory alone at the moment of asking, with the lines and
 * fillers it names.
 */
function planRequest() {
  const settings = state.settings;
  if (!settings) throw new Error("The settings are not loaded.");
  /** @type {PlanLine[]} */
  const lines = state.sheet.items.map((item) => ({
    item: { ...item },
    info: infoOf(item.customer, item.file),
  }));
  const fillers = settings.fillGaps ? knownFillers() : [];
  return {
    lines,
    fillers,
    fillGaps: Boolean(settings.fillGaps),
    request: {
      lines: lines.map(({ item, info }) => ({ customer: item.customer, file: item.file, qty: item.qty, info })),
      settings: { ...settings },
      fillers: fillers.map(({ customer, file, info }) => ({ customer, file, info })),
      fillerWarnings: fillerWarnings(),
    },
  };
}

/**
 * The host's plan joined back to what it was asked with: ordered copies to their lines by index,
 * fillers to their known fillers by design key.
 * @param {SheetPlan} answer
 * @param {PlanLine[]} lines
 * @param {KnownFiller[]} fillers
 * @param {boolean} fillGaps
 * @returns {LivePlan}
 */
export function joinPlan(answer, lines, fillers, fillGaps) {
  const byKey = new Map(fillers.map((f) => [keyOf(f.customer, f.file), f]));
  const sheets = (answer.sheets || []).map((sheet) => ({
    ...sheet,
    cuts: sheet.cuts || [],
    bands: sheet.bands || [],
    placed: sheet.placed.map((p) => {
      if (p.filler) {
        const filler = /** @type {PlannedFiller} */ (p);
        return /** @type {LiveFiller} */ ({ ...filler, spec: filler.spec === null ? null : byKey.get(filler.spec) ?? null });
      }
      const copy = /** @type {PlannedCopy} */ (p);
      const line = lines[copy.line];
      return /** @type {LiveCopy} */ ({ ...copy, item: line.item, info: line.info });
    }),
  }));
  return { ...answer, sheets, lines, fillers, fillGaps };
}

/**
 * Plans one request on the host and joins the answer back.
 * @returns {Promise<LivePlan>}
 */
async function askHost() {
  const { lines, fillers, fillGaps, request } = planRequest();
  const answer = /** @type {SheetPlan} */ (await backend().planSheet(request));
  return joinPlan(answer, lines, fillers, fillGaps);
}

/** The plan being worked out now, if any. @type {Promise<LivePlan> | null} */
let running = null;
/** The one plan to ask for once the running one is answered, shared by every refresh that waits. @type {Promise<LivePlan> | null} */
let queued = null;

/**
 * Plans the sheet as it stands, from the lines, the settings and the facts in memory. While a
 * plan is being worked out, every further call waits for one more plan, asked for when the running
 * one is answered and built from the sheet as it stands then: changes that pile up while the host
 * works cost one more plan, not one per change.
 * @returns {Promise<LivePlan>}
 */
export function planSheet() {
  if (!running) {
    running = askHost().finally(() => {
      running = null;
    });
    return running;
  }
  if (!queued) {
    const before = running;
    queued = before.catch(() => undefined).then(() => {
      queued = null;
      return planSheet();
    });
  }
  return queued;
}
