// The one modal dialog and its two question forms, `ask` and `confirmBox`.

import { byId, el, richText } from "./dom.js";

/** @typedef {import("./dom.js").TextPart} TextPart */

/** The pending answer of an open question, or null. @type {((answer: any) => void) | null} */
let modalDone = null;

function backdrop() {
  return byId("backdrop");
}

function panel() {
  return byId("dialog");
}

/**
 * While a dialog is shown the rest of the window takes neither clicks (the backdrop covers it) nor
 * the keyboard focus.
 * @param {boolean} blocked
 */
function blockWindow(blocked) {
  for (const id of ["appHeader", "designsView", "sheetsView"]) {
    const region = document.getElementById(id);
    if (region) region.inert = blocked;
  }
}

/** True while the dialog is shown. */
export function isModalOpen() {
  const layer = backdrop();
  return Boolean(layer && !layer.hidden);
}

const ONE_LINE_FIELD = "input:not([type]), input[type='text'], input[type='search'], input[type='number']," +
  " input[type='email'], input[type='url'], input[type='tel'], input[type='password']";

/**
 * Shows content in the dialog panel (the wider panel when `wide`), replacing what was there, and
 * focuses the first field that asks for focus or takes one line of text, with its text selected.
 * @param {Node | Node[]} content
 * @param {boolean} [wide]
 */
export function modal(content, wide = false) {
  const box = panel();
  box.replaceChildren(...(Array.isArray(content) ? content : [content]));
  box.classList.toggle("wide", Boolean(wide));
  backdrop().hidden = false;
  blockWindow(true);
  // A dialog opens at its top (its title and any warnings), wherever the last one was scrolled to;
  // a field to start in further down is brought into view.
  box.scrollTop = 0;
  const target = box.querySelector(`[data-autofocus], ${ONE_LINE_FIELD}`);
  if (target instanceof HTMLElement) {
    target.focus({ preventScroll: true });
    const field = target.getBoundingClientRect();
    const view = box.getBoundingClientRect();
    if (field.top < view.top || field.bottom > view.bottom) target.scrollIntoView({ block: "nearest" });
    if (target instanceof HTMLInputElement) {
      try {
        target.select();
      } catch {
        // Some field kinds hold no selectable text.
      }
    }
  } else {
    box.setAttribute("tabindex", "-1");
    box.focus();
  }
}

/** Hides the dialog and forgets its pending question without answering it. */
export function closeModal() {
  const layer = backdrop();
  if (layer) layer.hidden = true;
  blockWindow(false);
  panel()?.replaceChildren();
  modalDone = null;
}

/**
 * Closes the dialog, then answers the pending question (if any) with the value.
 * @param {any} answer
 */
export function answerModal(answer) {
  const done = modalDone;
  closeModal();
  if (done) done(answer);
}

/**
 * Opens a question and hands back its answer.
 * @param {Node[]} content
 * @returns {Promise<any>}
 */
function question(content) {
  return new Promise((resolve) => {
    modal(content);
    modalDone = resolve;
  });
}

/** How a question's main button looks: as the usual primary one, or red for what cannot be undone. */
export const Tone = Object.freeze({ Normal: "normal", Danger: "danger" });

/** @param {string} tone */
function mainButtonClass(tone) {
  return tone === Tone.Danger ? "button primary danger" : "button primary";
}

/**
 * Asks for one line of text. The answer is the text exactly as typed (OK or Enter), or null when
 * cancelled (Cancel, Escape or the backdrop).
 * @param {string} title
 * @param {string} label
 * @param {string | null} [value]
 * @param {string} [okLabel]
 * @param {string} [hint]
 * @param {string} [tone] a Tone
 * @returns {Promise<string | null>}
 */
export function ask(title, label, value, okLabel, hint, tone = Tone.Normal) {
  const field = el("input", {
    className: "field",
    attrs: { type: "text", id: "askField", name: "answer", autocomplete: "off", spellcheck: "false" },
  });
  field.value = value ?? "";
  const form = el("form", { className: "ask-form", data: { submit: "askOk" }, attrs: { novalidate: true } }, [
    el("h2", { className: "dialog-title", text: title }),
    el("label", { className: "dialog-label", text: label, attrs: { for: "askField" } }),
    field,
    hint ? el("p", { className: "dialog-hint", text: hint }) : null,
    el("div", { className: "dialog-buttons" }, [
      el("button", { className: "button", text: "Cancel", attrs: { type: "button" }, data: { click: "askCancel" } }),
      el("button", { className: mainButtonClass(tone), text: okLabel || "OK", attrs: { type: "submit" } }),
    ]),
  ]);
  return question([form]);
}

/**
 * Asks to go ahead. The answer is true for the OK button and null when cancelled; callers go on
 * only on true. The text may carry bold parts and line breaks.
 * @param {string} title
 * @param {TextPart | TextPart[]} text
 * @param {string} [okLabel]
 * @param {string} [tone] a Tone
 * @returns {Promise<true | null>}
 */
export function confirmBox(title, text, okLabel, tone = Tone.Normal) {
  return question([
    el("h2", { className: "dialog-title", text: title }),
    el("p", { className: "dialog-text" }, richText(text)),
    el("div", { className: "dialog-buttons" }, [
      el("button", { className: "button", text: "Cancel", attrs: { type: "button" }, data: { click: "askCancel" } }),
      el("button", {
        className: mainButtonClass(tone),
        text: okLabel || "OK",
        attrs: { type: "button" },
        data: { click: "confirmOk" },
      }),
    ]),
  ]);
}

/** The text of the open `ask` field, exactly as typed. */
export function askedText() {
  const field = panel()?.querySelector("#askField");
  return field instanceof HTMLInputElement ? field.value : "";
}
