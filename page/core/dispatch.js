// The dispatcher: clicks, value changes, typing and form submissions run the action named on the
// control; keys, drops and window events run theirs. Actions are registered by name.

import { byId } from "./dom.js";
import { fail } from "./failure.js";
import { isModalOpen } from "./dialogs.js";

/**
 * An action gets the control that carries it (its data-* values) and the event.
 * @typedef {(control: HTMLElement, event: Event) => unknown} Action
 */

/** What kind of event a control's action answers, by the attribute that names it. */
export const Trigger = Object.freeze({
  Click: "click",
  Change: "change",
  Typing: "input",
  Submit: "submit",
  Enter: "enter",
});

/** @type {Map<string, Action>} */
const actions = new Map();

/**
 * Registers actions by name; a later registration under the same name replaces the earlier one.
 * @param {Record<string, Action>} table
 */
export function registerActions(table) {
  for (const [name, action] of Object.entries(table)) actions.set(name, action);
}

/**
 * Starts the named action as a task; its failure goes to `fail`. A name with no action does
 * nothing.
 * @param {string} name
 * @param {HTMLElement} control
 * @param {Event} event
 * @returns {Promise<void>}
 */
export async function runAction(name, control, event) {
  const action = actions.get(name);
  if (!action) return;
  try {
    await action(control, event);
  } catch (error) {
    fail(error);
  }
}

/**
 * Raises a named action from code, as a control carrying these values would: the way one part
 * of the page asks another to act without importing it. Resolves when the action has finished;
 * its failure goes to `fail`, and a name with no action does nothing.
 * @param {string} name
 * @param {Record<string, string>} [values] the control's carried values (its data-* attributes)
 * @returns {Promise<void>}
 */
export function raiseAction(name, values = {}) {
  const control = document.createElement("button");
  for (const [key, value] of Object.entries(values)) control.dataset[key] = value;
  return runAction(name, control, new Event(name));
}

/**
 * True when typing goes to the focused element: any input, a multi-line field, a drop-down list
 * or editable text.
 * @param {Element | null} focused
 */
function isTypingTarget(focused) {
  if (!(focused instanceof HTMLElement)) return false;
  return focused instanceof HTMLInputElement || focused instanceof HTMLTextAreaElement ||
    focused instanceof HTMLSelectElement || focused.isContentEditable;
}

/** True while the focus was last moved with the Tab key, false once the pointer was pressed. */
let focusedByKeyboard = false;

/**
 * True when the focused element takes the keys, so that a shortcut must leave them to it: a field,
 * anything in a form, or a control reached with the keyboard (Tab from a quantity lands on its
 * line's "×"). A button only clicked with the mouse does not hold the keys. (The browser's
 * :focus-visible cannot tell: any key pressed makes the focused element match it.)
 * @param {Element | null} focused
 */
function takesKeys(focused) {
  if (!(focused instanceof HTMLElement) || focused === document.body) return false;
  if (isTypingTarget(focused) || focused.closest("form")) return true;
  return focusedByKeyboard && focused.matches("button, a[href], summary, [tabindex]");
}

/** @param {Element} control */
function isDisabled(control) {
  return (control instanceof HTMLButtonElement || control instanceof HTMLInputElement ||
    control instanceof HTMLSelectElement) && control.disabled || control.getAttribute("aria-disabled") === "true";
}

/**
 * @param {EventTarget | null} target
 * @param {string} attribute
 * @returns {HTMLElement | null}
 */
function carrier(target, attribute) {
  const start = target instanceof Element ? target : target instanceof Node ? target.parentElement : null;
  const found = start?.closest(`[${attribute}]`);
  return found instanceof HTMLElement ? found : null;
}

/**
 * What the window tells the dispatcher beyond the page's own events.
 * @typedef {object} WindowEvents
 * @property {(cb: (paths: string[]) => void, hover: (on: boolean) => void) => void} onDrop
 * @property {(cb: () => void) => void} onFocus
 * @property {(paths: string[]) => Promise<void> | void} drop imports dropped files
 * @property {(on: boolean) => void} hover shows or hides the drop look
 * @property {() => Promise<void> | void} focus runs when the window comes back to the front
 * @property {() => void} leave runs when the page is hidden or unloaded
 * @property {(key: string) => unknown} shortcut runs for a key pressed without a modifier while no
 *   dialog is open and the focus is on nothing that takes keys (a field, a form, a control reached
 *   with the keyboard)
 */

let wired = false;

/**
 * Installs the dispatcher once, before anything is loaded.
 * @param {WindowEvents} win
 * @returns {AbortController} aborting it removes every listener (tests)
 */
export function wire(win) {
  const controller = new AbortController();
  if (wired) return controller;
  wired = true;
  const { signal } = controller;

  document.addEventListener("click", (event) => {
    // A details section's summary names the action told that the section is about to open or
    // close (its own click still toggles it).
    const summary = carrier(event.target, "data-details");
    if (summary && summary.parentElement instanceof HTMLDetailsElement) {
      runAction(summary.dataset.details ?? "", summary, event);
    }
    const control = carrier(event.target, "data-click");
    if (!control || isDisabled(control)) return;
    runAction(control.dataset.click ?? "", control, event);
  }, { signal });

  document.addEventListener("change", (event) => {
    const control = carrier(event.target, "data-change");
    if (control) runAction(control.dataset.change ?? "", control, event);
  }, { signal });

  document.addEventListener("input", (event) => {
    const control = carrier(event.target, "data-input");
    if (control) runAction(control.dataset.input ?? "", control, event);
  }, { signal });

  document.addEventListener("submit", (event) => {
    event.preventDefault();
    const form = event.target instanceof HTMLFormElement ? event.target : null;
    if (form?.dataset.submit) runAction(form.dataset.submit, form, event);
  }, { signal });

  document.addEventListener("keydown", (event) => {
    if (event.key === "Tab") focusedByKeyboard = true;
  }, { signal, capture: true });
  document.addEventListener("pointerdown", () => {
    focusedByKeyboard = false;
  }, { signal, capture: true });

  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape") {
      if (isModalOpen()) {
        event.preventDefault();
        runAction("askCancel", byId("dialog"), event);
      }
      return;
    }
    if (event.key === "Enter" && !event.isComposing) {
      const control = carrier(event.target, "data-enter");
      if (control && event.target === control) {
        event.preventDefault();
        runAction(control.dataset.enter ?? "", control, event);
        return;
      }
    }
    if (event.metaKey || event.ctrlKey || event.altKey) return;
    if (isModalOpen() || takesKeys(document.activeElement)) return;
    Promise.resolve().then(() => win.shortcut(event.key)).catch(fail);
  }, { signal });

  const layer = document.getElementById("backdrop");
  layer?.addEventListener("mousedown", (event) => {
    if (event.target === layer) runAction("askCancel", layer, event);
  }, { signal });

  win.onDrop((paths) => {
    Promise.resolve().then(() => win.drop(paths)).catch(fail);
  }, (on) => win.hover(on));
  win.onFocus(() => {
    Promise.resolve().then(() => win.focus()).catch(() => {});
  });
  window.addEventListener("pagehide", () => win.leave(), { signal });
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "hidden") win.leave();
  }, { signal });
  return controller;
}
