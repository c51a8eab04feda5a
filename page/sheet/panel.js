// The sheet panel: the right-hand column showing the sheet being built, redrawn whole by
// `renderSheet` after every change that can affect the plan.

import { backend } from "../host/backend.js";
import { fill, redrawKeepingFocus } from "../core/dom.js";
import { keyOf, plural } from "../core/helpers.js";
import { renderSizeChip } from "../core/look.js";
import { state } from "../core/state.js";
import { toast, ToastLook } from "../core/toast.js";
import { errText, logLine } from "../core/failure.js";
import { infoOf, knownFillers, loadFillerLibrary } from "../library/facts.js";
import { thumbOf } from "../library/thumbs.js";
import { layoutMode } from "./modes.js";
import { sheetNotices } from "./notices.js";
import { detailsSection, emptyBody, sheetBody } from "./panel_body.js";

export { isDetailsOpen, rememberStatsDetails } from "./panel_body.js";
import { head, fillRow } from "./panel_head.js";
import { planSheet, sheetInfos } from "./plan.js";
import { drawPreviews, forgetPreviews, previewWidthIn } from "./panel_previews.js";

/** @typedef {import("./plan.js").LivePlan} LivePlan */

/** Each refresh takes the next number; a refresh whose number is no longer the newest stops. */
let renderSheetToken = 0;

/**
 * The band hint of the engine for the sheet's designs and the known fillers, "" when there is
 * none to give (or the engine could not be asked).
 * @returns {Promise<string>}
 */
async function fillerBandHint() {
  const settings = state.settings;
  if (!settings) return "";
  const customers = [...new Set(state.sheet.items.map((item) => item.customer))];
  const fillers = knownFillers().map((f) => ({ customer: f.customer, shop: Boolean(f.info.shopFiller) }));
  try {
    const hint = await backend().gang("fillerBandHint", [layoutMode(), Boolean(settings.fillGaps), fillers, customers]);
    return typeof hint === "string" ? hint : "";
  } catch {
    return "";
  }
}

/**
 * The engine's caption of what the fillers saved, for the stat card.
 * @param {LivePlan} plan
 * @returns {Promise<string>}
 */
async function savingsCaption(plan) {
  if (!plan.fillerCount) return "no fillers placed";
  try {
    const caption = await backend().gang("savingsCaption", [plan.fillerCount, plan.fillSq ?? 0]);
    return typeof caption === "string" ? caption : "";
  } catch {
    return "";
  }
}

/**
 * Shows how many gap fillers the plan placed, once, after the switch was turned on.
 * @param {LivePlan} plan
 */
function announceFillers(plan) {
  if (!state.announceFill) return;
  state.announceFill = false;
  const n = plan.fillerCount ?? 0;
  if (n > 0) toast(`Packed ${plural(n, "gap filler")} into empty film`, ToastLook.Success);
}

/**
 * Loads the thumbnails the panel shows and does not hold yet: the lines' designs with facts
 * without an error, and the fillers placed on the planned sheets. True when at least one was
 * loaded; failures leave their pictures empty.
 * @param {LivePlan | null} plan
 * @returns {Promise<boolean>}
 */
async function loadMissingThumbs(plan) {
  /** @type {Map<string, [string, string]>} */
  const wanted = new Map();
  for (const { customer, file } of state.sheet.items) {
    const info = infoOf(customer, file);
    if (info && !info.error && !info.noThumb) wanted.set(keyOf(customer, file), [customer, file]);
  }
  for (const sheet of plan?.sheets ?? []) {
    for (const p of sheet.placed) {
      if (p.filler && p.spec && !p.spec.info.noThumb) wanted.set(keyOf(p.spec.customer, p.spec.file), [p.spec.customer, p.spec.file]);
    }
  }
  const missing = [...wanted].filter(([key]) => !state.thumbs.has(key));
  if (missing.length === 0) return false;
  const results = await Promise.allSettled(missing.map(([, [customer, file]]) => thumbOf(customer, file)));
  return results.some((r) => r.status === "fulfilled");
}

/**
 * Puts `sections` into `parent`, in order, in place of what it holds. Sections already there in
 * that order stay where they are, untouched, and the others go in around them, so the browser need
 * not lay out anew what has not changed (a big sheet's list above all).
 * @param {HTMLElement} parent
 * @param {HTMLElement[]} sections
 */
function fillAround(parent, sections) {
  const wanted = new Set(sections);
  for (const child of [...parent.childNodes]) if (!wanted.has(/** @type {HTMLElement} */ (child))) child.remove();
  let at = parent.firstChild;
  for (const section of sections) {
    if (at === section) at = at.nextSibling;
    else parent.insertBefore(section, at);
  }
}

/**
 * Refreshes the whole panel: brings the sheet's facts up to date, plans the sheet and draws the
 * head, the previews, the list, the statistics and the rest. Only the newest refresh draws; after
 * thumbnails arrive it refreshes once more so the pictures show.
 * @returns {Promise<void>}
 */
export async function renderSheet() {
  const token = ++renderSheetToken;
  const isNewest = () => token === renderSheetToken;
  sheetNotices.refreshing.raise();
  renderSizeChip();
  await sheetInfos();
  await loadFillerLibrary();
  if (!isNewest() || !state.settings) return;
  const top = document.getElementById("sheetTop");
  const body = document.getElementById("sheetBody");
  if (!top || !body) return;

  if (state.sheet.items.length === 0 && !state.building) {
    forgetPreviews();
    redrawKeepingFocus([top, body], () => {
      fill(top, head(), fillRow(null, ""));
      fill(body, emptyBody(), detailsSection(null));
    });
    return;
  }

  const [plan, bandHint] = await Promise.all([planSheet(), fillerBandHint()]);
  if (!isNewest()) return;
  const caption = plan.sheets.length ? await savingsCaption(plan) : "";
  if (!isNewest()) return;
  const width = previewWidthIn(body, plan);
  redrawKeepingFocus([top, body], () => {
    fill(top, head(), fillRow(plan.sheets.length ? plan : null, bandHint));
    const held = (selector) => {
      const found = body.querySelector(`:scope > ${selector}`);
      return found instanceof HTMLElement ? found : null;
    };
    fillAround(body, sheetBody(plan, caption, held(".previews"), held(".sheet-list")));
  });
  announceFillers(plan);
  drawPreviews(body, plan, width);
  // Lets a measurement of the panel see when a refresh has drawn.
  performance.mark("ruvex:sheet-drawn");

  if ((await loadMissingThumbs(plan)) && isNewest()) await renderSheet();
}

/** Starts a refresh of the sheet panel; a failure goes only to the diagnostic log. */
export function refreshSheet() {
  renderSheet().catch((error) => {
    console.error(error);
    logLine(`sheet panel refresh failed: ${errText(error)}`);
  });
}
