// The shop's day inside the desktop window, run after e2e/page_steps.js as the window's test probe.
// `job`: {mark, library, hot, step: "day" | "next start"}. Where the day needs the world outside
// the page (the system's pickers, a drop from another program) it writes a mark and waits for
// what that brings. It answers what the test outside checks besides the disk.
/* global job, state, $, until, pause, click, change, typeInto, key, answer, settled, sheetDrawn, pickRow,
   pickCustomer, card, mark, toastNow, toastShows */

// Every toast shown, and every failure the page logged.
const toasts = [];
new MutationObserver(() => {
  const now = toastNow();
  if (now && toasts[toasts.length - 1] !== now) toasts.push(now);
}).observe($("#toast"), { attributes: true, childList: true, characterData: true, subtree: true });
window.__stepNotes = toasts;
window.ruvexHost?.on("hover", (d) => toasts.push(`(hover ${d.on})`));
window.ruvexHost?.on("drop", (d) => toasts.push(`(drop ${d.paths.length})`));
const errors = [];
const consoleError = console.error.bind(console);
console.error = (...args) => {
  errors.push(args.map((a) => (a instanceof Error ? `${a.message} ${(a.stack ?? "").split("\n").slice(0, 4).join(" < ")}` : String(a))).join(" "));
  consoleError(...args);
};
window.addEventListener("error", (e) => errors.push(`page error: ${e.message}`));
window.addEventListener("unhandledrejection", (e) => errors.push(`unhandled: ${e.reason}`));

if (job.step === "next start") {
  await until(sheetDrawn, 60_000, "the saved sheet");
  return { items: state.sheet.items.map(({ customer, file, qty }) => ({ customer, file, qty })), toasts, errors };
}

const designsOf = (n) => until(() => settled() && document.querySelectorAll("#designGrid .design-card").length === n &&
  state.designs.length === n, 120_000, `${n} cards`);
const addToSheet = async (file, qty) => {
  change($(`${card(file)} input.card-qty`), String(qty));
  click(`${card(file)} [data-click="addToSheet"]`);
  await until(() => state.sheet.items.some((i) => i.customer === state.current && i.file === file), 10_000, `${file} on the sheet`);
};
const setWidth = async (file, inches) => {
  if (!$(`${card(file)} input.width-field`)) {
    change($(`${card(file)} select[aria-label="Print width"]`), "custom");
    await until(() => $(`${card(file)} input.width-field`), 10_000, `the width field of ${file}`);
  }
  change($(`${card(file)} input.width-field`), inches);
};
const resultShown = () => until(() => state.buildError || (!state.building && $('#dialog [data-click="clearAfter"]')),
  240_000, "the result").then(() => {
  if (state.buildError) throw new Error(`making the sheet failed: ${state.buildError}`);
});

// The settings dialog: the library and the hot folder through the system's folder chooser.
click('.header-button[data-click="settings"]');
await until(() => $("#settingsForm"), 10_000, "the settings dialog");
click('#settingsForm [data-click="pickLibrary"]');
await mark("pick-library");
await until(() => $("#settingsLibrary")?.textContent === job.library, 60_000, "the library chosen");
click('#settingsForm [data-click="pickHot"]');
await mark("pick-hot");
await until(() => $("#settingsHot")?.textContent === job.hot, 60_000, "the hot folder chosen");
if (!$("#settingsPad").checked) throw new Error("sheets of a fixed length are not padded");
$("#settingsForm").requestSubmit();
await until(() => !$("#settingsForm") && state.settings.library === job.library, 10_000, "the settings saved");

for (const name of ["Acme Tees", "Bolt Athletics", "Cedar Church"]) {
  click('[data-click="newCustomer"]');
  await answer(name);
  await until(() => state.current === name && pickRow(name), 10_000, name);
}

// Designs: one by the PNG chooser and the rest dropped from another program, per customer.
await pickCustomer("Acme Tees");
click('#designsHead [data-click="addPngs"]');
await mark("pick-acme");
await designsOf(1);
await mark("drop-acme");
await designsOf(3);
await pickCustomer("Bolt Athletics");
await mark("drop-bolt");
await designsOf(3);
await pickCustomer("Cedar Church");
click('#designsHead [data-click="addPngs"]');
await mark("pick-cedar");
await designsOf(1);
await mark("drop-cedar");
await designsOf(3);

// Gap fillers, one for every customer; widths; what the odd designs' cards say.
await until(() => /halo/i.test($(card("glow.png"))?.textContent ?? ""), 30_000, "the glow's halo note");
click(`${card("glow.png")} .card-star`);
await until(() => $(`${card("glow.png")} .filler-shop input`), 10_000, "Fill gaps anywhere");
$(`${card("glow.png")} .filler-shop input`).click();
click(`${card("star.png")} .card-star`);
await pickCustomer("Bolt Athletics");
const cmykCard = $(card("cmyk.png")).textContent;
const cmykAdd = Boolean($(`${card("cmyk.png")} [data-click="addToSheet"]`));
await setWidth("no dpi.png", "5");
await toastShows("normal: At 5 in this design is 240 DPI. Ruvex keeps that resolution and does not add detail.");
await addToSheet("pocket.png", 4);
await addToSheet("no dpi.png", 1);
await pickCustomer("Acme Tees");
await setWidth("palette.png", "2");
await until(() => /^normal: At 2 in this design is 1\d\d DPI\./.test(toastNow()), 15_000, "the palette's width");
await addToSheet("front.png", 2);
await addToSheet("sixteen.png", 1);
await addToSheet("palette.png", 3);
await pickCustomer("Cedar Church");
await addToSheet("huge.png", 1);

// The four layout modes by their keys, ending upright; a 60 in sheet; the name.
const modes = [];
for (const k of ["2", "3", "1", "4"]) {
  key(k);
  await until(() => state.settings.layoutMode === { 1: "tight", 2: "rows", 3: "bands", 4: "upright" }[k], 5_000, `mode ${k}`);
  modes.push(state.settings.layoutMode);
}
change($('select[aria-label="Sheet length"]'), "60");
await until(() => state.settings.lengthIn === 60, 5_000, "the 60 in length");
await until(() => sheetDrawn() && !/Not found/.test($("#sheetBody").textContent), 120_000, "the sheet planned");
typeInto($("#sheetNameField"), "Spring Order");
click('#sheetBody [data-click="createSheet"][data-then="hot"]');
await resultShown();
const firstResult = $("#dialog").textContent;
click('#dialog [data-click="clearAfter"]');
await until(() => state.sheet.items.length === 0, 10_000, "the sheet taken off");

// Renames, the order loaded back and made again, archive and restore.
await pickCustomer("Bolt Athletics");
click('#designsHead [data-click="renameCustomer"]');
await answer("Bolt Athletic Club");
await toastShows("normal: Renamed to Bolt Athletic Club.");
click(`${card("pocket.png")} [data-click="renameDesign"]`);
await answer("pocket logo");
await toastShows("normal: Renamed to pocket logo.");
click('[data-click="view"][data-view="sheets"]');
await until(() => $('#orderList [data-click="reorderSheet"][data-name="Spring Order"]'), 30_000, "the order sheets");
click('#orderList [data-click="reorderSheet"][data-name="Spring Order"]');
await toastShows("normal: Loaded Spring Order — change quantities, then create it again.");
const reloaded = state.sheet.items.map((i) => `${i.customer} / ${i.file}`);
await until(() => sheetDrawn() && $('#sheetBody [data-click="createSheet"][data-then="save"]:not([disabled])'), 120_000,
  "the order planned again");
click('#sheetBody [data-click="createSheet"][data-then="save"]');
await resultShown();
const secondName = state.result.record.name;
click('#dialog [data-click="closeModal"]');
await pickCustomer("Cedar Church");
click('#designsHead [data-click="archiveCustomer"]');
await until(() => $("#dialog button"), 10_000, "the archive question");
[...document.querySelectorAll("#dialog button")].find((b) => b.textContent === "Archive").click();
await toastShows("normal: Cedar Church archived.");
click('[data-click="showArchived"]');
await until(() => $('#dialog [data-click="restoreCustomer"][data-name="Cedar Church"]'), 10_000, "the archived list");
click('#dialog [data-click="restoreCustomer"][data-name="Cedar Church"]');
await toastShows("normal: Restored Cedar Church.");

// The window closes while the sheet's save is pending: the probe answers, then the host closes it.
await until(sheetDrawn, 60_000, "the sheet");
change($("#sheetBody .sheet-line input.qty"), "9");
return { modes, cmykCard, cmykAdd, firstResult, reloaded, secondName, toasts, errors,
  pending: state.sheet.items[0].qty };
