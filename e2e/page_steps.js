// Steps a person takes, run inside the page itself: the opening of a script that runs as the
// body of an async function in the page (the desktop window's test probe, or page.evaluate in
// Chromium), with the rest of that script after it. It drives the controls as they are wired
// (clicks, changes, keys and form submits on the elements themselves), so the same steps run in
// both browsers. `job.mark`, when set, names a folder for the mark files the steps write.
/* global job */

const stepsStart = performance.now();
const load = (m) => import(new URL(m, document.baseURI).href);
const { state } = await load("core/state.js");
const frame = () => new Promise((r) => requestAnimationFrame(() => r(undefined)));
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
const $ = (selector) => document.querySelector(selector);
/** What the page shows, for a step that timed out. */
const seen = () => ({
  view: state.view, current: state.current, lines: state.sheet.items.length, building: state.building,
  step: state.step, buildError: state.buildError, result: Boolean(state.result),
  dialog: ($("#dialog")?.textContent ?? "").slice(0, 300),
  toast: $("#toast")?.hidden ? "" : $("#toast")?.textContent,
  sheet: ($("#sheetBody")?.textContent ?? "").slice(0, 400),
  notes: (window.__stepNotes ?? []).slice(-8),
});
/** Waits, frame by frame, until `test` holds; fails after `ms`, saying what showed. */
const until = async (test, ms = 60_000, what = "a condition") => {
  const end = performance.now() + ms;
  while (!test()) {
    if (performance.now() > end) throw new Error(`timed out waiting for ${what}: ${JSON.stringify(seen())}`);
    await frame();
  }
};
/** Clicks the control `selector` finds; fails when there is none. */
const click = (selector) => {
  const control = $(selector);
  if (!control) throw new Error(`nothing to click at ${selector}: ${JSON.stringify(seen())}`);
  control.click();
};
/** Commits a new value in a field or list, as leaving the field does. */
const change = (field, value) => {
  field.value = value;
  field.dispatchEvent(new Event("change", { bubbles: true }));
};
/** Types into a field, as each keystroke does. */
const typeInto = (field, value) => {
  field.value = value;
  field.dispatchEvent(new Event("input", { bubbles: true }));
};
const key = (k) => document.body.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true }));
/** Answers the open ask dialog with `text`, as Enter in its field does. */
const answer = async (text) => {
  await until(() => $("#askField"), 10_000, "the ask dialog");
  $("#askField").value = text;
  $("#askField").form.requestSubmit();
  await until(() => !$("#askField"), 10_000, "the ask dialog to close");
};
const cardsOf = (customer) => state.current === customer && state.designs.length > 0 &&
  document.querySelectorAll("#designGrid .design-card").length === state.designs.length;
const settled = () => !/Loading…|Reading…/.test($("#designGrid")?.textContent ?? "");
/** The sheet panel shows every line with its quantity and, with lines, its previews. */
const sheetDrawn = () => {
  const fields = [...document.querySelectorAll("#sheetBody .sheet-line input.qty")];
  return fields.length === state.sheet.items.length &&
    fields.every((f, i) => f.value === String(state.sheet.items[i].qty)) &&
    (state.sheet.items.length === 0 || $("#sheetBody canvas.preview-canvas") !== null);
};
const pickRow = (name) => $(`.customer-row[data-customer="${CSS.escape(name)}"]`);
/** Selects a customer and waits for its cards and their facts. */
const pickCustomer = async (name) => {
  pickRow(name).click();
  await until(() => state.current === name && settled() &&
    document.querySelectorAll("#designGrid .design-card").length === state.designs.length, 60_000, `the cards of ${name}`);
};
const card = (file) => `.design-card[data-file="${CSS.escape(file)}"]`;
/** A mark file that the test outside the page waits for. */
const mark = async (name) => {
  if (!job.mark) return;
  const { backend } = await load("host/backend.js");
  await backend().writeText(`${job.mark}/${name}`, "", false);
};
/** The toast shown now, as "look: text", or "". */
const toastNow = () => ($("#toast")?.hidden ? "" : `${$("#toast").dataset.look}: ${$("#toast").textContent}`);
const toastShows = (text) => until(() => toastNow() === text, 15_000, `the toast "${text}"`);

await until(() => document.documentElement.dataset.ready === "true", 60_000, "start-up");
