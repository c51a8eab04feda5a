// The sheet panel's body: previews, the sheet list, problems, statistics, preflight, the actions
// that make the sheet, and the Details section.

import { el } from "../core/dom.js";
import { fixed, inch, keyOf, plural } from "../core/helpers.js";
import { shopRules } from "../core/shop_rules.js";
import { state } from "../core/state.js";
import { customerColor } from "../core/customer_color.js";
import { designProblem, filmRate, printSize } from "../library/rules.js";
import { infoOf } from "../library/facts.js";
import { designName, modeBarPercents, previewCaption, resolutionItems } from "./panel_rules.js";

/** @typedef {import("./plan.js").LivePlan} LivePlan */
/** @typedef {import("../core/state.js").SheetItem} SheetItem */

const DETAILS_KEY = "ruvex.statsDetails";

/** Whether the Details section is open; read from the window's store the first time. @type {boolean | null} */
let detailsOpen = null;

/** Whether the Details section is shown open: as last chosen in this window, closed at first. */
export function isDetailsOpen() {
  if (detailsOpen === null) {
    try {
      detailsOpen = sessionStorage.getItem(DETAILS_KEY) === "1";
    } catch {
      detailsOpen = false;
    }
  }
  return detailsOpen;
}

/**
 * Records the Details section's new state in memory and in the window's store; a store that
 * cannot be written is ignored.
 * @param {boolean} open
 */
export function rememberStatsDetails(open) {
  detailsOpen = open;
  try {
    sessionStorage.setItem(DETAILS_KEY, open ? "1" : "0");
  } catch {
    // The choice then lasts as long as the page.
  }
}

/** The settings the panel draws; it is only drawn once they are loaded. */
function settings() {
  if (!state.settings) throw new Error("The settings are not loaded.");
  return state.settings;
}

/** The body of an empty sheet: what to do first. */
export function emptyBody() {
  return el("div", { className: "sheet-empty" }, [
    el("span", { className: "lead", text: "The sheet is empty." }),
    el("span", {}, ["Pick a customer, set a quantity and click ", el("strong", { text: "Add to sheet" }),
      ". Designs from any customers can share one sheet."]),
  ]);
}

/**
 * Everything below the head for a sheet with lines, in order.
 * @param {LivePlan} plan
 * @param {string} savings the caption under the saving
 * @param {HTMLElement | null} shown the previews drawn before, brought up to date in place
 * @param {HTMLElement | null} list the sheet list drawn before, brought up to date in place
 * @returns {HTMLElement[]}
 */
export function sheetBody(plan, savings, shown, list) {
  const hasSheets = plan.sheets.length > 0;
  return /** @type {HTMLElement[]} */ ([
    hasSheets ? previews(plan, shown) : null,
    sheetList(list),
    plan.problems.length ? el("div", { className: "problems message-err", attrs: { role: "alert" } },
      plan.problems.map((text) => el("div", { text }))) : null,
    hasSheets ? statCards(plan, savings) : null,
    hasSheets ? searchSaved(plan) : null,
    preflight(plan),
    actionArea(plan),
    detailsSection(plan),
  ].filter(Boolean));
}

/**
 * One block per planned sheet: its caption over its drawing. Previews shown before for as many
 * sheets are brought up to date in place (captions, labels), keeping their canvases: the browser
 * then sets up no new drawing surface and lays out nothing anew but what changed.
 * @param {LivePlan} plan
 * @param {HTMLElement | null} shown
 */
function previews(plan, shown) {
  const blocks = shown ? [...shown.children] : [];
  const reuse = shown && blocks.length === plan.sheets.length;
  const figures = plan.sheets.map((sheet, i) => {
    const caption = previewCaption(sheet, i + 1, plan);
    const figure = reuse ? /** @type {HTMLElement} */ (blocks[i]) : el("figure", { className: "preview" }, [
      el("div", { className: "preview-drawing", data: { click: "zoomPreview" } }, [
        el("canvas", { className: "preview-canvas", attrs: { role: "img" } }),
      ]),
    ]);
    const label = figure.querySelector("figcaption");
    if (caption && label) {
      if (label.textContent !== caption) label.textContent = caption;
    } else if (caption) {
      figure.prepend(el("figcaption", { className: "preview-caption", text: caption }));
    } else {
      label?.remove();
    }
    figure.querySelector("canvas")?.setAttribute("aria-label", caption || "Sheet preview");
    return figure;
  });
  if (reuse && shown) return shown;
  return el("div", { className: "previews" }, figures);
}

/**
 * What a line of the sheet list shows besides its quantity, as one text: a line whose text is the
 * same is shown by the element drawn before.
 * @param {SheetItem} item
 * @param {number} index
 */
function lineLook(item, index) {
  const info = infoOf(item.customer, item.file);
  const size = info && designProblem(info) === "" ? printSize(info, settings()) : null;
  const thumb = state.thumbs.get(keyOf(item.customer, item.file));
  return {
    info,
    size,
    thumbUrl: thumb?.url ?? "",
    key: [index, item.customer, item.file, thumb?.url ?? "", size ? `${inch(size.w)}×${inch(size.h)}` : "",
      Boolean(info?.filler), Boolean(info?.halo)].join("\u0000"),
  };
}

/** The lines of the sheet list drawn last, by design key: each line's element and what it shows. */
/** @type {Map<string, {node: HTMLElement, shows: string}>} */
let drawnLines = new Map();

/**
 * The sheet list: one line per sheet line, in order. Lines that show the same as before keep
 * their elements (only a new quantity is written into them), and a list drawn before is brought up
 * to date in place: a big sheet's list is then not built and laid out anew at every change.
 * @param {HTMLElement | null} list
 */
function sheetList(list) {
  /** @type {Map<string, {node: HTMLElement, shows: string}>} */
  const lines = new Map();
  const nodes = state.sheet.items.map((item, index) => {
    const look = lineLook(item, index);
    const designKey = keyOf(item.customer, item.file);
    const held = drawnLines.get(designKey);
    const node = held && held.shows === look.key ? held.node : sheetLine(item, index, look);
    const qty = node.querySelector("input.qty");
    if (qty instanceof HTMLInputElement && qty.value !== String(item.qty)) qty.value = String(item.qty);
    lines.set(designKey, { node, shows: look.key });
    return node;
  });
  drawnLines = lines;
  const target = list ?? el("div", { className: "sheet-list" });
  const same = target.children.length === nodes.length && nodes.every((node, i) => target.children[i] === node);
  if (!same) target.replaceChildren(...nodes);
  return target;
}

/**
 * One line of the sheet list: picture, customer dot, name with its marks, customer and print
 * size, quantity and the button that takes it off.
 * @param {SheetItem} item
 * @param {number} index
 * @param {{info: import("../core/state.js").DesignInfo | null, size: {w: number, h: number} | null, thumbUrl: string}} look
 */
function sheetLine(item, index, { info, size, thumbUrl }) {
  const picture = el("img", { className: "line-thumb checker checker-small", attrs: { alt: "", width: 44, height: 44 } });
  if (thumbUrl) picture.src = thumbUrl;
  const dot = el("span", { className: "customer-dot", attrs: { "aria-hidden": "true" } });
  dot.style.background = customerColor(item.customer);
  const qty = el("input", {
    className: "field qty",
    attrs: { type: "number", min: 1, step: 1, "aria-label": `Quantity of ${designName(item.file)}` },
    data: { change: "itemQty", index: String(index) },
  });
  qty.value = String(item.qty);
  return el("div", { className: "sheet-line" }, [
    picture,
    el("div", { className: "sheet-line-text" }, [
      el("div", { className: "line-name" }, [
        dot,
        el("span", { className: "design-name", text: designName(item.file), attrs: { title: item.file } }),
        info?.filler ? el("span", { className: "star", text: "★", attrs: { title: "Gap Filler" } }) : null,
        info?.halo ? el("span", { className: "halo-dot", attrs: { title: "Soft edges: white-ink halo risk" } }) : null,
      ]),
      el("div", { className: "line-sub muted" }, [
        el("span", { text: item.customer }),
        size ? el("span", { className: "mono", text: ` · ${inch(size.w)} × ${inch(size.h)} in` }) : null,
      ]),
    ]),
    qty,
    el("button", {
      className: "button small line-remove", text: "×",
      attrs: { type: "button", title: "Take off the sheet", "aria-label": `Take ${designName(item.file)} off the sheet` },
      data: { click: "removeItem", index: String(index) },
    }),
  ]);
}

/**
 * The three stat cards: share of the sheet used, film cost, and what the fillers saved.
 * @param {LivePlan} plan
 * @param {string} savings
 */
function statCards(plan, savings) {
  const st = settings();
  const film = plan.film ?? { util: 0, cost: 0, saved: 0 };
  const used = fixed(Math.min(1, Math.max(0, film.util)) * 100, 1);
  const saved = film.saved > 0;
  return el("div", { className: "stat-cards" }, [
    statCard("Sheet used", `${used}%`, true, `of ${inch(st.widthIn)} × ${fixed(plan.packedIn ?? 0, 1)} in packed`),
    statCard("Film cost", `$${fixed(film.cost, 2)}`, false, `$${fixed(filmRate(st), 2)} / ft`),
    statCard("Film saved this sheet", `${saved ? "+" : ""}$${fixed(film.saved, 2)}`, saved, savings),
  ]);
}

/**
 * The film the deeper search saved over the standard one, under the stat cards; nothing when it
 * saved none to show.
 * @param {LivePlan} plan
 */
function searchSaved(plan) {
  const saved = inch(plan.searchSavedIn ?? 0);
  if (saved === "0") return null;
  return el("p", { className: "search-saved", text: `${saved} in less film than the standard search` });
}

/**
 * @param {string} title
 * @param {string} value
 * @param {boolean} good
 * @param {string} under
 */
function statCard(title, value, good, under) {
  return el("div", { className: "stat-card" }, [
    el("div", { className: "stat-title", text: title }),
    el("div", { className: `stat-value${good ? " good" : ""}`, text: value }),
    el("div", { className: "stat-under", text: under }),
  ]);
}

/**
 * The preflight list: resolution checked, designs that may print soft or blurry, and the plan's
 * notes. Nothing when there is nothing to say.
 * @param {LivePlan} plan
 */
function preflight(plan) {
  const items = resolutionItems(plan);
  /** @type {Array<{kind: string, text: string}>} */
  const rows = [];
  if (plan.sheets.length && items.length && items.every((item) => item.kind === "ok")) {
    rows.push({ kind: "ok", text: "Resolution checked at print size" });
  }
  // The row's own mark leads it; the DPI text's "⚠" would be a second one.
  for (const item of items) {
    if (item.kind !== "ok") rows.push({ kind: item.kind, text: `${item.name} — ${item.text.replace(/^⚠ /, "")}` });
  }
  for (const note of plan.notes ?? []) rows.push({ kind: "soft", text: note });
  if (rows.length === 0) return null;
  return el("section", { className: "preflight", attrs: { "aria-label": "Preflight" } }, [
    el("h3", { className: "panel-heading", text: "Preflight" }),
    el("ul", { className: "preflight-rows" }, rows.map((row) => el("li", { className: `preflight-row ${row.kind}` }, [
      el("span", { className: "preflight-mark", text: row.kind === "ok" ? "✓" : "!", attrs: { "aria-hidden": "true" } }),
      el("span", { text: row.text }),
    ]))),
  ]);
}

/**
 * While a sheet is being made, only the busy line; otherwise the last failure to make one and the
 * two cards that make it.
 * @param {LivePlan} plan
 */
function actionArea(plan) {
  if (state.building) {
    return el("div", { className: "busy-line", attrs: { id: "buildStep", role: "status" }, text: `⏳ ${state.step || "Working…"}` });
  }
  const st = settings();
  const ready = plan.sheets.length > 0 && plan.problems.length === 0;
  const make = (text, then, className) => el("button", {
    className, text, attrs: { type: "button", disabled: !ready }, data: { click: "createSheet", then },
  });
  const name = el("input", {
    className: "field",
    attrs: { id: "sheetNameField", type: "text", placeholder: "Sheet name (optional)", "aria-label": "Sheet name",
      autocomplete: "off", spellcheck: "false" },
    data: { input: "sheetName" },
  });
  name.value = state.sheet.name;
  const hot = typeof st.hotFolder === "string" ? st.hotFolder : "";
  return el("div", { className: "action-area" }, [
    state.buildError ? el("div", { className: "build-error message-err", attrs: { role: "alert" }, text: state.buildError }) : null,
    el("div", { className: "action-cards" }, [
      el("section", { className: "action-card" }, [
        el("h3", { className: "panel-heading", text: "Save the sheet" }),
        name,
        make("Download PNG", "save", "button primary"),
        el("p", { className: "action-hint", text: "Saves the PNG to Order Sheets. The file uses a 300 DPI grid. Designs are not sharpened." }),
        make("Create & print", "print", "text-link"),
      ]),
      el("section", { className: "action-card" }, [
        el("h3", { className: "panel-heading", text: "Print shops" }),
        hot ? el("button", {
          className: "button", text: "Send to RIP hot folder",
          attrs: { type: "button", title: hot, disabled: !ready }, data: { click: "createSheet", then: "hot" },
        }) : el("button", { className: "button", text: "Set RIP hot folder", attrs: { type: "button" }, data: { click: "settings", focus: "hotFolder" } }),
        el("p", {
          className: hot ? "action-hint mono" : "action-hint",
          text: hot || "Choose the folder your RIP watches. Ruvex copies the saved sheet there.",
        }),
      ]),
    ]),
  ]);
}

/**
 * The Details section: with a plan that has sheets, the filler line, the padded length, the film
 * cost by mode, the fillers placed and the tally; always the sheet options.
 * @param {LivePlan | null} plan
 */
export function detailsSection(plan) {
  const st = settings();
  const inner = [];
  if (plan && plan.sheets.length) inner.push(...planDetails(plan));
  inner.push(...sheetOptions());
  return el("details", { className: "details", attrs: { open: isDetailsOpen() } }, [
    el("summary", { text: "Details", data: { details: "rememberDetails" } }),
    el("div", { className: "details-inner" }, inner),
  ]);

  /** @param {LivePlan} p */
  function planDetails(p) {
    const placed = (p.fillerCount ?? 0) > 0;
    const film = p.film;
    let fillerLine = "Turn on Fill empty space to use Gap Fillers";
    if (st.fillGaps) {
      fillerLine = placed ? `vs ${fixed((film?.utilMains ?? 0) * 100, 1)}% without Gap Fillers` : "Mark designs as Gap Fillers to use this";
    }
    const padded = (p.paddedIn ?? 0) - (p.packedIn ?? 0) > 0.05;
    const modes = p.modes ?? [];
    // Where every mode costs the same (sheets of a fixed full length), the film each one's designs
    // take up is what tells them apart: the bars and the figures show it beside the cost.
    const sameCost = modes.length > 1 && modes.every((m) => fixed(m.cost, 2) === fixed(modes[0].cost, 2));
    const percents = modeBarPercents(modes.map((m) => (sameCost ? m.lengthIn ?? 0 : m.cost)));
    let tally = plural(p.count ?? 0, "transfer");
    if (placed) tally += ` · ${plural(p.fillerCount ?? 0, "filler")}`;
    return [
      el("div", { className: "details-line", text: fillerLine }),
      padded ? el("div", { className: "details-line", text: `${fixed(p.paddedIn ?? 0, 1)} in sheet` }) : null,
      el("h3", { className: "panel-heading", text: "Film cost by mode" }),
      el("div", { className: "mode-costs" }, modes.map((m, i) => {
        const bar = el("span");
        bar.style.width = `${percents[i]}%`;
        return el("div", { className: `mode-cost${m.on ? " on" : ""}` }, [
          el("span", { className: "mode-cost-label", text: m.label }),
          el("span", { className: "mode-cost-bar" }, [bar]),
          el("span", {
            className: "mode-cost-value",
            text: sameCost && m.cost > 0 ? `$${fixed(m.cost, 2)} · ${fixed(m.lengthIn ?? 0, 1)} in used` : `$${fixed(m.cost, 2)}`,
          }),
        ]);
      })),
      placed ? el("div", { className: "details-line", text: `Fillers placed: ${(p.fillerList ?? []).join(", ")}` }) : null,
      el("div", { className: "details-line tally", text: tally }),
    ].filter(Boolean);
  }

  function sheetOptions() {
    const { filmCostPerFt: price, fillerMax: limit } = shopRules();
    const cost = el("input", {
      className: "field", attrs: { id: "filmCostField", type: "number", min: price.min, max: price.max, step: 0.05 },
      data: { change: "filmCost" },
    });
    cost.value = String(st.filmCostPerFt);
    const fillers = el("input", {
      className: "field", attrs: { id: "fillerMaxField", type: "number", min: limit.min, max: limit.max, step: 1 },
      data: { change: "fillerMax" },
    });
    fillers.value = String(st.fillerMax ?? limit.default);
    const trim = el("input", {
      attrs: { id: "trimBox", type: "checkbox", checked: Boolean(st.trim) },
      data: { change: "optTrim" },
    });
    return [
      el("div", { className: "option-row" }, [
        el("label", { text: "Film cost per foot", attrs: { for: "filmCostField" } }), el("span", { text: "$" }), cost,
      ]),
      el("div", { className: "option-row" }, [
        el("label", { text: "Max fillers per sheet", attrs: { for: "fillerMaxField" } }), fillers,
      ]),
      el("div", { className: "option-row" }, [trim, el("label", { text: "Trim empty edges", attrs: { for: "trimBox" } })]),
    ];
  }
}
