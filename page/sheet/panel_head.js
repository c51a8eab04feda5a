// The sheet panel's head area: the title and size, the sheet-length list, the layout-mode bar,
// "Clear", and the fill row with the share of film used.

import { el } from "../core/dom.js";
import { inch } from "../core/helpers.js";
import { state } from "../core/state.js";
import { knownFillers } from "../library/facts.js";
import { LAYOUT_MODES, layoutMode } from "./modes.js";
import { filmUse, lengthEntries } from "./panel_rules.js";

/** @typedef {import("./plan.js").LivePlan} LivePlan */

/** The settings the panel draws; it is only drawn once they are loaded. */
function settings() {
  if (!state.settings) throw new Error("The settings are not loaded.");
  return state.settings;
}

/** The title, the sheet's size, the length list, the mode bar and "Clear". */
export function head() {
  const st = settings();
  const length = Number(st.lengthIn) || 0;
  const size = `${inch(st.widthIn)} in wide · ${length ? `${inch(length)} in roll` : "roll as long as it needs"}`;
  return el("div", { className: "sheet-head" }, [
    el("div", { className: "sheet-title-row" }, [
      el("div", {}, [
        el("h2", { className: "section-title", text: "Gang Sheet" }),
        el("div", { className: "sheet-size", text: size }),
      ]),
      el("button", { className: "button small", text: "Clear", attrs: { type: "button" }, data: { click: "clearSheet" } }),
    ]),
    el("div", { className: "sheet-controls" }, [lengthList(), modeBar()]),
  ]);
}

function lengthList() {
  const st = settings();
  const chosen = Number(st.lengthIn) || 0;
  return el("select", {
    className: "field length-list",
    attrs: { "aria-label": "Sheet length" },
    data: { change: "lengthPick" },
  }, [
    el("option", { text: "As long as it needs", attrs: { value: "0", selected: chosen === 0 } }),
    ...lengthEntries(st).map(({ value, text }) =>
      el("option", { text, attrs: { value: String(value), selected: value === chosen } })),
  ]);
}

function modeBar() {
  const current = layoutMode();
  return el("div", { className: "mode-bar", attrs: { role: "group", "aria-label": "Layout mode" } },
    LAYOUT_MODES.map((row) => el("button", {
      className: "mode-button",
      text: row.label,
      attrs: { type: "button", title: row.tip, "aria-pressed": String(row.mode === current) },
      data: { click: "layoutMode", mode: row.mode },
    })));
}

/**
 * The fill switch, the bar and caption of film used (from the plan when it has sheets) and the
 * hints about gap fillers.
 * @param {LivePlan | null} plan
 * @param {string} bandHint
 */
export function fillRow(plan, bandHint) {
  const st = settings();
  const use = filmUse(plan);
  const bar = el("span");
  bar.style.width = `${use.percent}%`;
  return el("div", { className: "fill-row" }, [
    el("button", {
      className: "fill-switch",
      attrs: { type: "button", title: "Use Gap Fillers to fill empty film", "aria-pressed": String(Boolean(st.fillGaps)) },
      data: { click: "toggleFill" },
    }, [el("span", { className: "star", text: "★" }), " Fill empty space"]),
    el("div", { className: "use-bar", attrs: { title: use.caption, role: "img", "aria-label": use.caption } }, [bar]),
    el("span", { className: "fill-caption", text: use.caption }),
    st.fillGaps && knownFillers().length === 0
      ? el("div", { className: "fill-hint", text: "Mark designs as Gap Fillers to use this" }) : null,
    bandHint ? el("div", { className: "fill-hint band-hint", text: bandHint }) : null,
  ]);
}
