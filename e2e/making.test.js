// Making sheets, the order-sheet history and the settings dialog, in Debian's Chromium against
// `gangsheet serve --disk` on a temporary home; what lands on disk is read back.

import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

import { addToSheet, clearToast, expectToast, jsonWhen, pickCustomer, toastText } from "./drive.js";
import { launchBrowser, makePng, missingPieces, openPage, pngFacts, screenshot, startServer, withModule } from "./harness.js";

const missing = missingPieces();
if (missing) console.log(`# skipping the browser tests: ${missing}`);

const LIMIT = { timeout: 90_000 };

/**
 * Runs the describe block it is called in against `gangsheet serve --disk` and a browser, and
 * starts each test on an empty library (with its Order Sheets folder) and no saved settings or
 * sheet. `use` receives the server, the browser and the folders once they are there.
 * @param {(setup: {server: any, browser: any, config: string, library: string, orders: string}) => void} use
 */
function onDisk(use) {
  /** @type {{server: any, browser: any, config: string, library: string, orders: string}} */
  const setup = { server: null, browser: null, config: "", library: "", orders: "" };
  before(async () => {
    setup.server = await startServer({ disk: true });
    setup.browser = await launchBrowser();
    const paths = await setup.server.call("app_paths");
    setup.config = paths.config;
    setup.library = paths.defaultLibrary;
    setup.orders = path.join(paths.defaultLibrary, "Order Sheets");
    use(setup);
  });
  after(async () => {
    await setup.browser?.close();
    await setup.server?.stop();
  });
  beforeEach(() => {
    fs.rmSync(setup.library, { recursive: true, force: true });
    fs.mkdirSync(setup.orders, { recursive: true });
    fs.mkdirSync(setup.config, { recursive: true });
    fs.rmSync(path.join(setup.config, "settings.json"), { force: true });
    fs.rmSync(path.join(setup.config, "current-sheet.json"), { force: true });
  });
}

describe("the settings dialog", { skip: missing || false }, () => {
  let server;
  let browser;
  let config;
  let library;
  onDisk((setup) => ({ server, browser, config, library } = setup));
  const settingsPath = () => path.join(config, "settings.json");

  /** @param {object} [saved] settings.json before the page opens */
  async function open(saved) {
    if (saved) fs.writeFileSync(settingsPath(), JSON.stringify(saved));
    return openPage(browser, server.url);
  }

  /** @param {import("playwright-core").Page} page */
  async function openSettings(page) {
    await page.click('.header-button:text-is("⚙ Settings")');
    await page.waitForSelector("#settingsForm");
  }

  /** @param {import("playwright-core").Page} page @param {string} selector @param {string} text */
  async function typeInto(page, selector, text) {
    await page.fill(selector, text);
  }

  /** Saves the dialog; a toast still showing from before is hidden first. @param {import("playwright-core").Page} page */
  async function save(page) {
    await clearToast(page);
    await page.click('#settingsForm button:text-is("Save")');
  }

  test("an unreadable settings file is kept aside and said once; the first change never writes over it", LIMIT, async () => {
    const broken = Buffer.from('{"library": "/srv/shop/Caf\xe9", "hotFolder": "/mnt/rip', "latin1");
    fs.writeFileSync(settingsPath(), broken);
    const kept = path.join(config, "settings (unreadable).json");
    fs.rmSync(kept, { force: true });
    const first = await openPage(browser, server.url);
    await expectToast(first.page, new RegExp("^error: Your settings file could not be read \\(.*valid UTF-8.*\\), so Ruvex started " +
      "with its default settings\\. The old file is kept as .*settings \\(unreadable\\)\\.json\\. Choose your library and hot " +
      "folder again in Settings\\.$"));
    assert.deepEqual(fs.readFileSync(kept), broken);
    await first.page.click("#themeButton");
    await jsonWhen(settingsPath(), (v) => v.theme === "light");
    assert.deepEqual(fs.readFileSync(kept), broken, "the kept file is never written over");
    await first.context.close();
    const second = await openPage(browser, server.url);
    await second.page.waitForSelector("html[data-ready='true']");
    assert.doesNotMatch(await toastText(second.page), /settings file/, "it is said once");
    await second.context.close();
    fs.rmSync(kept, { force: true });
  });

  test("shows every field from the settings, with the lengths focused and selected", LIMIT, async () => {
    const { context, page, problems } = await open();
    await openSettings(page);
    assert.equal(await page.textContent("#dialog .dialog-title"), "Settings");
    const labels = await page.$$eval("#settingsForm .dialog-label, #settingsForm .settings-check label",
      (nodes) => nodes.map((n) => n.textContent));
    assert.deepEqual(labels, [
      "Library folder", "Sheet width", "Sheet lengths you order (inches, comma between)",
      "Make fixed-length sheets their full length (clear film to the end)",
      "Strip dust pixels (nearly invisible specks under 3% opacity) from the sheet",
      "Search for shorter sheets",
      "Margins", "Lowest DPI allowed", "Print cut lines on the film", "Print customer names when grouping by customer",
      "RIP hot folder (optional)",
    ]);
    assert.equal(await page.textContent("#settingsLibrary"), library);
    assert.equal(await page.textContent("#settingsHot"), "Not set");
    assert.deepEqual(await page.$$eval("#settingsWidth option", (o) => o.map((x) => x.textContent)),
      ["13 in", "22 in", "24 in", "Custom…"]);
    assert.equal(await page.inputValue("#settingsWidth"), "22");
    assert.equal(await page.isVisible("#settingsCustomWidth"), false);
    assert.equal(await page.evaluate(() => {
      const f = /** @type {HTMLInputElement} */ (document.activeElement);
      return `${f.id}:${f.value.slice(f.selectionStart ?? 0, f.selectionEnd ?? 0)}`;
    }), "settingsLengths:60, 120");
    assert.equal(await page.isChecked("#settingsPad"), true);
    assert.equal(await page.isChecked("#settingsDust"), true);
    assert.equal(await page.isChecked("#settingsSearch"), true);
    assert.equal(await page.isChecked("#settingsCuts"), false);
    assert.equal(await page.isChecked("#settingsLabels"), false);
    assert.deepEqual([await page.inputValue("#settingsEdge"), await page.inputValue("#settingsGap")], ["0.25", "0.25"]);
    assert.equal(await page.inputValue("#settingsMinDpi"), "150");
    const hints = await page.$$eval("#settingsForm .dialog-hint", (n) => n.map((x) => x.textContent));
    assert.ok(hints.includes("For example 60, 120 for 22 × 60 in and 22 × 120 in sheets. When a sheet is full the rest " +
      "goes on the next one. Pick one on the sheet panel, or \u201Cas long as it needs\u201D."), hints.join("\n"));
    assert.ok(hints.includes("Any inches from 0. The edge is kept clear on both sides, so twice the edge must be less than " +
      "the sheet width."), hints.join("\n"));
    assert.equal(hints.length, 7);
    await screenshot(page, "settings-1440x920-dark");
    await page.setViewportSize({ width: 900, height: 600 });
    await screenshot(page, "settings-900x600-dark");
    await page.selectOption("#settingsWidth", "custom");
    assert.equal(await page.isVisible("#settingsCustomWidth"), true);
    assert.equal(await page.inputValue("#settingsCustomWidth"), "22");
    await page.selectOption("#settingsWidth", "13");
    assert.equal(await page.isVisible("#settingsCustomWidth"), false);
    await page.selectOption("#settingsWidth", "custom");
    assert.equal(await page.inputValue("#settingsCustomWidth"), "13");
    // Escape closes without saving anything.
    await page.keyboard.press("Escape");
    assert.equal(await page.isVisible("#backdrop"), false);
    assert.equal(fs.existsSync(settingsPath()), false);
    // The size chip opens it too.
    await page.setViewportSize({ width: 1440, height: 920 });
    await page.click("#sizeChip");
    await page.waitForSelector("#settingsForm");
    await page.click('#settingsForm button:text-is("Cancel")');
    assert.equal(await page.isVisible("#backdrop"), false);
    await context.close();
    assert.deepEqual(problems, []);
  });

  test("saves the lengths as read, the width and margins, the boxes and the DPI", LIMIT, async () => {
    const { context, page } = await open({ lengthIn: 120, minDpi: 250, theme: "light" });
    await openSettings(page);
    assert.equal(await page.inputValue("#settingsMinDpi"), "100");
    await screenshot(page, "settings-1440x920-light");
    await page.keyboard.type("120, 60 60,,abc 0 -5 72in");
    await page.selectOption("#settingsWidth", "24");
    await typeInto(page, "#settingsEdge", "0.5");
    await typeInto(page, "#settingsGap", "0.1");
    await page.uncheck("#settingsPad");
    await page.uncheck("#settingsDust");
    await page.check("#settingsCuts");
    await page.check("#settingsLabels");
    await save(page);
    await expectToast(page, "normal: Settings saved.");
    assert.equal(await page.isVisible("#backdrop"), false);
    const saved = await jsonWhen(settingsPath(), (s) => s.widthIn === 24);
    assert.deepEqual(
      [saved.widthIn, saved.lengths, saved.lengthIn, saved.padToLength, saved.stripDust, saved.edgeIn, saved.gapIn,
        saved.minDpi, saved.drawCuts, saved.drawLabels, saved.hotFolder, saved.library, saved.theme],
      [24, [120, 60, 72], 120, false, false, 0.5, 0.1, 100, true, true, "", library, "light"]);
    assert.equal(await page.textContent("#sizeChip"), "Sheet: 24 in wide · 120 in long");

    // With 120 in use and the lengths changed to 60, 72, the sheet goes back to as long as it needs.
    await openSettings(page);
    assert.equal(await page.inputValue("#settingsLengths"), "120, 60, 72");
    await page.keyboard.type("60, 72");
    await save(page);
    const shorter = await jsonWhen(settingsPath(), (s) => s.lengths.length === 2);
    assert.deepEqual([shorter.lengths, shorter.lengthIn], [[60, 72], 0]);
    await page.waitForFunction(() => document.getElementById("sizeChip")?.textContent === "Sheet: 24 in wide · as long as it needs");
    await context.close();
  });

  test("refuses a missing width and margins that leave no film, keeping the dialog as typed", LIMIT, async () => {
    const { context, page } = await open({ widthIn: 17 });
    await openSettings(page);
    assert.equal(await page.inputValue("#settingsWidth"), "custom");
    assert.equal(await page.inputValue("#settingsCustomWidth"), "17");
    const cases = [
      [{ width: "", edge: "0.25" }, "The sheet width must be at least 2 inches."],
      [{ width: "22", edge: "" }, "Check the margins. The edge must be a number of inches, 0 or more."],
      [{ width: "22", edge: "11" }, "Check the margins. An edge of 11 in on both sides leaves no film on a 22 in sheet: keep it under 11 in."],
    ];
    for (const [typed, message] of cases) {
      await clearToast(page);
      await typeInto(page, "#settingsCustomWidth", typed.width);
      await typeInto(page, "#settingsEdge", typed.edge);
      await save(page);
      await expectToast(page, `error: ${message}`);
      assert.equal(await page.isVisible("#settingsForm"), true, message);
      assert.equal(await page.inputValue("#settingsEdge"), typed.edge);
    }
    // The field rules hold the form back: the platform marks the field, nothing is checked or saved.
    for (const width of ["1.5", "130", "22.005"]) {
      await clearToast(page);
      await typeInto(page, "#settingsCustomWidth", width);
      await typeInto(page, "#settingsEdge", "0.25");
      await save(page);
      assert.equal(await page.$eval("#settingsCustomWidth", (f) => /** @type {HTMLInputElement} */ (f).validity.valid), false);
      assert.equal(await toastText(page), "", width);
      assert.equal(await page.isVisible("#settingsForm"), true);
    }
    // Margins take any value from 0, an eighth of an inch or a third alike.
    for (const margin of ["0.125", "0.33"]) {
      await typeInto(page, "#settingsEdge", margin);
      assert.equal(await page.$eval("#settingsEdge", (f) => /** @type {HTMLInputElement} */ (f).validity.valid), true, margin);
    }
    await typeInto(page, "#settingsEdge", "-0.1");
    assert.equal(await page.$eval("#settingsEdge", (f) => /** @type {HTMLInputElement} */ (f).validity.rangeUnderflow), true);
    assert.equal(fs.existsSync(settingsPath()), true); // only the file the test wrote
    assert.equal(JSON.parse(fs.readFileSync(settingsPath(), "utf8")).widthIn, 17);
    await typeInto(page, "#settingsCustomWidth", "22");
    await typeInto(page, "#settingsEdge", "10.95");
    await save(page);
    await expectToast(page, "normal: Settings saved.");
    const saved = await jsonWhen(settingsPath(), (s) => s.edgeIn === 10.95);
    assert.deepEqual([saved.widthIn, saved.edgeIn], [22, 10.95]);
    await context.close();
  });

  test("folders: a new library is listed afresh; Clear then Cancel keeps the hot folder, Clear then Save unsets it", LIMIT, async () => {
    const hot = path.join(server.home, "RIP in");
    fs.mkdirSync(hot, { recursive: true });
    fs.mkdirSync(path.join(library, "Customers", "Acme"), { recursive: true });
    fs.writeFileSync(path.join(library, "Customers", "Acme", "a.png"), makePng(30, 30));
    fs.writeFileSync(path.join(config, "current-sheet.json"), JSON.stringify({ items: [{ customer: "Acme", file: "a.png", qty: 1 }], name: "" }));
    const { context, page } = await open({ hotFolder: hot });
    await page.waitForSelector('.customer-row[data-customer="Acme"]');
    await page.waitForSelector('#sheetBody button:text-is("Send to RIP hot folder")');

    await openSettings(page);
    assert.equal(await page.textContent("#settingsHot"), hot);
    await page.click('#settingsForm button[data-click="clearHot"]');
    assert.equal(await page.textContent("#settingsHot"), "Not set");
    await page.click('#settingsForm button:text-is("Cancel")');
    await openSettings(page);
    assert.equal(await page.textContent("#settingsHot"), hot);
    await page.click('#settingsForm button[data-click="clearHot"]');
    await save(page);
    assert.equal((await jsonWhen(settingsPath(), (s) => s.hotFolder === "")).hotFolder, "");
    // The sheet panel now offers to set one, which opens the dialog at the hot folder's chooser.
    await page.click('#sheetBody button:text-is("Set RIP hot folder")');
    await page.waitForSelector("#settingsForm");
    assert.equal(await page.textContent("#settingsHot"), "Not set");
    assert.equal(await page.evaluate(() => document.activeElement?.id), "settingsPickHot");
    await page.click('#settingsForm button:text-is("Cancel")');

    // The browser's folder picker is a prompt; cancelling it changes nothing.
    const second = path.join(server.home, "Second Library");
    await openSettings(page);
    page.once("dialog", (dialog) => dialog.dismiss());
    await page.click('#settingsForm button[data-click="pickLibrary"]');
    assert.equal(await page.textContent("#settingsLibrary"), library);
    page.once("dialog", (dialog) => {
      assert.match(dialog.message(), /^Choose the library folder/);
      assert.equal(dialog.defaultValue(), library);
      dialog.accept(second);
    });
    await page.click('#settingsForm button[data-click="pickLibrary"]');
    await page.waitForFunction((want) => document.getElementById("settingsLibrary")?.textContent === want, second);
    page.once("dialog", (dialog) => {
      assert.match(dialog.message(), /^Choose the RIP hot folder/);
      assert.equal(dialog.defaultValue(), "");
      dialog.accept(hot);
    });
    await page.click('#settingsForm button[data-click="pickHot"]');
    await page.waitForFunction((want) => document.getElementById("settingsHot")?.textContent === want, hot);
    await save(page);
    await expectToast(page, "normal: Settings saved.");
    const saved = await jsonWhen(settingsPath(), (s) => s.library === second);
    assert.deepEqual([saved.library, saved.hotFolder], [second, hot]);
    assert.ok(fs.statSync(path.join(second, "Customers")).isDirectory());
    await page.waitForSelector("#customerList .list-message");
    assert.equal(await page.$$eval(".customer-row", (rows) => rows.length), 0);
    // The old library's facts and thumbnails are forgotten; the sheet's line is now looked for in the new one.
    await page.waitForSelector("#sheetBody .problems:has-text(\"Acme / a.png: Not found\")");
    assert.deepEqual(await withModule(page, "core/state.js", (m) =>
      [m.state.current, Object.keys(m.state.meta.get("Acme")?.files ?? {}), m.state.thumbs.size]), [null, [], 0]);
    await context.close();
  });
});

/** A record as the application writes it, one space deep, for seeding Order Sheets by hand. */
function recordText(record) {
  return JSON.stringify(record, null, 1);
}

/**
 * A record with `sheets` sheets of 22 in by `lengthIn`, each with `transfers` copies of Acme's a.png.
 * @param {string} name @param {string} created @param {number} sheets
 */
function seededRecord(name, created, sheets, { lengthIn = 60, transfers = 5, items = [{ customer: "Acme", file: "a.png", qty: 5 }] } = {}) {
  const files = sheets === 1 ? [`${name}.png`] : Array.from({ length: sheets }, (_, k) => `${name}-${k + 1}of${sheets}.png`);
  return {
    name, created, dpi: 300, depth: 8, layoutMode: "tight", fillGaps: false, fillerCount: 0,
    settings: { widthIn: 22, lengthIn: 0, padToLength: true, edgeIn: 0.25, gapIn: 0.25, trim: true, turn: true, stripDust: true, layoutMode: "tight", fillGaps: false },
    items,
    sheets: files.map((file) => ({
      file, widthIn: 22, lengthIn, transfers, fillerCount: 0, fillers: [], fill: 40, mb: 0.1,
      pieces: Array.from({ length: transfers }, (_, i) => ({ customer: "Acme", file: "a.png", x: 75 + i * 700, y: 75, w: 600, h: 600, turned: false })),
    })),
  };
}

describe("the order sheets", { skip: missing || false }, () => {
  let server;
  let browser;
  let config;
  let orders;
  onDisk((setup) => ({ server, browser, config, orders } = setup));

  /** Writes a record and (unless told otherwise) its sheet files. */
  function seed(fileName, record, { sheets = true } = {}) {
    fs.writeFileSync(path.join(orders, fileName), typeof record === "string" ? record : recordText(record));
    if (!sheets || typeof record === "string") return;
    for (const sheet of record.sheets) fs.writeFileSync(path.join(orders, sheet.file), makePng(4, 4));
  }

  /** @param {import("playwright-core").Page} page */
  async function showOrders(page) {
    await page.click('.tab[data-view="sheets"]');
    await page.waitForFunction(() => document.querySelector("#orderList")?.textContent !== "Loading…");
  }

  /** @param {import("playwright-core").Page} page */
  function rows(page) {
    return page.$$eval("#orderList .order-row", (list) => list.map((row) => ({
      name: row.querySelector(".order-name")?.textContent,
      facts: row.querySelector(".order-facts")?.textContent,
      customers: row.querySelector(".order-customers")?.textContent,
      sheets: Array.from(row.querySelectorAll(".order-sheet"), (s) => s.textContent),
      buttons: Array.from(row.querySelectorAll(".order-buttons button"), (b) => b.textContent),
    })));
  }

  test("lists the records newest first with their facts, and leaves out what is no order sheet", LIMIT, async () => {
    seed("A.json", seededRecord("A", "2026-12-16T10:00:00.000Z", 1));
    seed("B.json", seededRecord("B", "2026-12-17T09:00:00.000Z", 2, {
      transfers: 3, items: [{ customer: "Zoë & Co", file: "z.png", qty: 4 }, { customer: "Acme", file: "a.png", qty: 2 }, { customer: "Zoë & Co", file: "y.png", qty: 1 }],
    }));
    const edited = seededRecord("C", "2026-12-15T08:00:00.000Z", 1);
    seed("C.json", { ...edited, dpi: "300", items: [{ customer: "Acme", file: "a.png", qty: "abc" }],
      sheets: [{ ...edited.sheets[0], transfers: "7", fillerCount: "2", lengthIn: "36.5" }] });
    seed("NoSheets.json", { ...seededRecord("NoSheets", "2026-12-18T08:00:00.000Z", 1), sheets: "Spring.png" }, { sheets: false });
    seed("Empty.json", { ...seededRecord("Empty", "2026-12-18T08:00:00.000Z", 1), sheets: [] }, { sheets: false });
    seed("Broken.json", "{ not json");
    seed(".hidden.json", seededRecord("hidden", "2026-12-19T08:00:00.000Z", 1));
    fs.mkdirSync(path.join(orders, "Folder.json"));
    fs.writeFileSync(path.join(orders, "notes.txt"), "call the customer");

    const { context, page, problems } = await openPage(browser, server.url);
    await showOrders(page);
    const when = (iso) => page.evaluate((t) => new Date(t).toLocaleString(), iso);
    assert.deepEqual(await rows(page), [
      {
        name: "B", facts: `${await when("2026-12-17T09:00:00.000Z")} · 6 transfers · 2 sheets · 22 × 120 in`,
        customers: "Zoë & Co, Acme", sheets: ["Sheet 1 of 2: Open · Show", "Sheet 2 of 2: Open · Show"],
        buttons: ["Open all", "Show in folder", "Load onto the sheet"],
      },
      {
        name: "A", facts: `${await when("2026-12-16T10:00:00.000Z")} · 5 transfers · 22 × 60 in`,
        customers: "Acme", sheets: [], buttons: ["Open", "Show in folder", "Load onto the sheet"],
      },
      {
        name: "C", facts: `${await when("2026-12-15T08:00:00.000Z")} · 7 transfers · 2 fillers · 22 × 36.5 in`,
        customers: "Acme", sheets: [], buttons: ["Open", "Show in folder", "Load onto the sheet"],
      },
    ]);
    await screenshot(page, "orders-1440x920-dark");
    await page.setViewportSize({ width: 900, height: 600 });
    await screenshot(page, "orders-900x600-dark");
    await page.click("#themeButton");
    await screenshot(page, "orders-900x600-light");
    await page.click("#themeButton");

    // A hand-edited quantity loads as 1 copy; onto an empty sheet nothing is asked.
    await page.click('.order-row[data-name="C"] button:text-is("Load onto the sheet")');
    await expectToast(page, "normal: Loaded C — change quantities, then create it again.");
    assert.equal(await page.isVisible("#designsView"), true);
    assert.equal(await page.getAttribute('.tab[data-view="designs"]', "aria-current"), "page");
    const sheet = await jsonWhen(path.join(config, "current-sheet.json"), (s) => s.items.length === 1);
    assert.deepEqual(sheet, { items: [{ customer: "Acme", file: "a.png", qty: 1 }], name: "" });
    await context.close();
    assert.deepEqual(problems, []);
  });

  test("a save that stopped shows as unfinished, never as an order, and Remove takes away it and its sheets", LIMIT, async () => {
    seed("A.json", seededRecord("A", "2026-12-16T10:00:00.000Z", 1));
    // Cut off after its claim and one of its two sheets, twenty minutes ago; another save is running.
    seed("Stopped.json", { ...seededRecord("Stopped", "2026-12-18T08:00:00.000Z", 2), sheets: [] }, { sheets: false });
    fs.writeFileSync(path.join(orders, "Stopped-1of2.png"), makePng(4, 4));
    const past = new Date(Date.now() - 20 * 60 * 1000);
    fs.utimesSync(path.join(orders, "Stopped.json"), past, past);
    seed("Saving.json", { ...seededRecord("Saving", "2026-12-18T08:00:00.000Z", 1), sheets: [] }, { sheets: false });

    const { context, page, problems } = await openPage(browser, server.url);
    await showOrders(page);
    const listed = await rows(page);
    assert.deepEqual(listed.map((r) => [r.name, r.buttons.join("|")]), [["Stopped", "Remove"], ["A", "Open|Show in folder|Load onto the sheet"]]);
    assert.match(listed[0].facts ?? "", /^Unfinished save · .* It is not an order and cannot be printed from here\.$/);
    await page.click('.order-row[data-name="Stopped"] button:text-is("Remove")');
    await page.click('#dialog button:text-is("Remove")');
    await expectToast(page, "normal: Removed the unfinished save Stopped.");
    await page.waitForFunction(() => !document.querySelector('.order-row[data-name="Stopped"]'));
    assert.deepEqual(fs.readdirSync(orders).filter((f) => f.startsWith("S")).sort(), ["Saving.json"]);
    await context.close();
    assert.deepEqual(problems, []);
  });

  test("with no Order Sheets folder the list says there are none yet", LIMIT, async () => {
    fs.rmSync(orders, { recursive: true, force: true });
    const { context, page } = await openPage(browser, server.url);
    fs.rmSync(orders, { recursive: true, force: true }); // start-up makes it; a new library has none
    await showOrders(page);
    assert.equal(await page.textContent("#orderList"),
      "No gang sheets yet. Sheets you create are saved here, in the library's Order Sheets folder.");
    await context.close();
  });

  test("open, show and send to the RIP: every sheet, one sheet, never replacing a file in the hot folder", LIMIT, async () => {
    const hot = path.join(server.home, "RIP hot");
    fs.mkdirSync(hot, { recursive: true });
    fs.writeFileSync(path.join(config, "settings.json"), JSON.stringify({ hotFolder: hot }));
    seed("B.json", seededRecord("B", "2026-12-17T09:00:00.000Z", 2));
    seed("Renamed.json", seededRecord("Original", "2026-12-16T09:00:00.000Z", 1), { sheets: false });
    fs.writeFileSync(path.join(orders, "Original.png"), makePng(4, 4));
    const notes = seededRecord("Notes", "2026-12-15T09:00:00.000Z", 1);
    seed("Notes.json", { ...notes, sheets: [{ ...notes.sheets[0], file: "notes.txt" }] }, { sheets: false });
    fs.writeFileSync(path.join(orders, "notes.txt"), "not a sheet");

    const { context, page } = await openPage(browser, server.url);
    await showOrders(page);
    assert.deepEqual((await rows(page)).map((r) => [r.name, r.buttons.join("|")]), [
      ["B", "Open all|Show in folder|Send to RIP|Load onto the sheet"],
      ["Renamed", "Open|Show in folder|Send to RIP|Load onto the sheet"],
      ["Notes", "Open|Show in folder|Send to RIP|Load onto the sheet"],
    ]);

    /** Clicks, and collects the pages the browser opened for it (the browser's stand-in for opening a file). */
    const opened = async (selector) => {
      const pages = [];
      const take = (p) => pages.push(p);
      context.on("page", take);
      await page.click(selector);
      await page.waitForTimeout(600);
      context.off("page", take);
      for (const p of pages) await p.close();
      return pages.length;
    };
    assert.equal(await opened('.order-row[data-name="B"] button:text-is("Open all")'), 2);
    assert.equal(await opened('.order-row[data-name="B"] .order-sheet:nth-child(2) button:text-is("Open")'), 1);

    /** The browser's stand-in for the file manager is an alert naming the file. */
    const shown = async (selector) => {
      const message = new Promise((resolve) => page.once("dialog", (d) => { resolve(d.message()); d.dismiss(); }));
      await page.click(selector);
      return message;
    };
    assert.match(await shown('.order-row[data-name="B"] .order-sheet:nth-child(2) button:text-is("Show")'), /Order Sheets\/B-2of2\.png /);
    assert.match(await shown('.order-row[data-name="B"] button:text-is("Show in folder")'), /Order Sheets\/B-1of2\.png /);

    await clearToast(page);
    assert.equal(await opened('.order-row[data-name="Notes"] button:text-is("Open")'), 0);
    await expectToast(page, "error: This record names a file that is not a gang sheet PNG.");

    for (const round of [1, 2]) {
      await clearToast(page);
      await page.click('.order-row[data-name="B"] button:text-is("Send to RIP")');
      await expectToast(page, round === 1 ? "normal: Sent B to the RIP hot folder." : "normal: Sent B to the RIP hot folder. "
        + "Sheets of those names were already there, so the copies are named “B-1of2 (2).png”, “B-2of2 (2).png” — the RIP may print them twice.");
      assert.equal(fs.readdirSync(hot).length, 2 * round);
    }
    await clearToast(page);
    await page.click('.order-row[data-name="Renamed"] button:text-is("Send to RIP")');
    await expectToast(page, "normal: Sent Original to the RIP hot folder.");
    await clearToast(page);
    await page.click('.order-row[data-name="Notes"] button:text-is("Send to RIP")');
    await expectToast(page, "error: This record names a file that is not a gang sheet PNG.");
    assert.deepEqual(fs.readdirSync(hot).sort(), ["B-1of2 (2).png", "B-1of2.png", "B-2of2 (2).png", "B-2of2.png", "Original.png"]);

    // A record deleted after the list was drawn.
    fs.rmSync(path.join(orders, "B.json"));
    await clearToast(page);
    await page.click('.order-row[data-name="B"] button:text-is("Open all")');
    await expectToast(page, "error: B is no longer in the Order Sheets folder.");
    await context.close();
  });

  test("loading a record onto a sheet with lines asks to replace them first", LIMIT, async () => {
    seed("Spring.json", seededRecord("Spring", "2026-12-16T10:00:00.000Z", 1, {
      items: [{ customer: "Acme", file: "a.png", qty: 5 }, { customer: "Zoë", file: "z.png", qty: 2 }],
    }));
    const building = { items: [1, 2, 3].map((n) => ({ customer: "Bob", file: `${n}.png`, qty: n })), name: "Monday" };
    fs.writeFileSync(path.join(config, "current-sheet.json"), JSON.stringify(building));
    const { context, page } = await openPage(browser, server.url);
    await showOrders(page);
    await page.click('.order-row[data-name="Spring"] button:text-is("Load onto the sheet")');
    await page.waitForSelector("#dialog .dialog-title:text-is('Replace the sheet?')");
    assert.equal(await page.textContent("#dialog .dialog-text"), "The sheet you are building has 3 designs. Loading Spring replaces them.");
    assert.equal(await page.textContent("#dialog .dialog-text strong"), "Spring");
    await page.click('#dialog button:text-is("Cancel")');
    assert.equal(await page.isVisible("#sheetsView"), true);
    assert.deepEqual(await withModule(page, "core/state.js", (m) => m.state.sheet), building);
    await page.click('.order-row[data-name="Spring"] button:text-is("Load onto the sheet")');
    await page.click('#dialog button:text-is("Replace")');
    await expectToast(page, "normal: Loaded Spring — change quantities, then create it again.");
    assert.equal(await page.isVisible("#designsView"), true);
    const saved = await jsonWhen(path.join(config, "current-sheet.json"), (s) => s.name === "");
    assert.deepEqual(saved, { items: [{ customer: "Acme", file: "a.png", qty: 5 }, { customer: "Zoë", file: "z.png", qty: 2 }], name: "" });
    await context.close();
  });
});

describe("making a sheet", { skip: missing || false }, () => {
  let server;
  let browser;
  let config;
  let library;
  let orders;
  onDisk((setup) => ({ server, browser, config, library, orders } = setup));

  /** Puts a design into a customer's folder: `w` × `h` pixels at 300 DPI. */
  function design(customer, file, w, h, rgba) {
    fs.mkdirSync(path.join(library, "Customers", customer), { recursive: true });
    fs.writeFileSync(path.join(library, "Customers", customer, file), makePng(w, h, { rgba }));
  }

  /** The sheet being built and the settings, as the page finds them when it opens. */
  async function open({ items, name = "", settings = null, size = { width: 1440, height: 920 } }) {
    fs.writeFileSync(path.join(config, "current-sheet.json"), JSON.stringify({ items, name }));
    if (settings) fs.writeFileSync(path.join(config, "settings.json"), JSON.stringify(settings));
    const opened = await openPage(browser, server.url, size);
    await opened.page.waitForSelector('#sheetBody button[data-then="save"]:not([disabled])', { timeout: 30_000 });
    return opened;
  }

  /** What Order Sheets holds, sorted. */
  const saved = () => fs.readdirSync(orders).sort();

  /** Every sheet PNG of a record, read back: its size in pixels and its DPI. */
  function sheetFacts(record) {
    return record.sheets.map((s) => {
      const facts = pngFacts(fs.readFileSync(path.join(orders, s.file)));
      return { file: s.file, width: facts.width, height: facts.height, dpi: [facts.dpiX, facts.dpiY], depth: facts.depth, colorType: facts.colorType };
    });
  }

  const readRecord = (name) => JSON.parse(fs.readFileSync(path.join(orders, `${name}.json`), "utf8"));

  /** @param {import("playwright-core").Page} page */
  async function resultDialog(page) {
    await page.waitForSelector("#dialog .dialog-title:text-is('Gang sheet saved')", { timeout: 60_000 });
    return page.evaluate(() => ({
      headline: document.querySelector("#dialog .result-headline")?.textContent,
      lines: Array.from(document.querySelectorAll("#dialog .result-success > div"), (d) => d.textContent),
      notes: Array.from(document.querySelectorAll("#dialog .result-notes > div"), (d) => d.textContent),
      after: document.querySelector("#dialog .result-after")?.textContent ?? "",
      captions: Array.from(document.querySelectorAll("#dialog .result-caption"), (c) => c.textContent),
      previews: Array.from(document.querySelectorAll("#dialog canvas.result-canvas"), (c) => [c.style.width, c.style.height]),
      buttons: Array.from(document.querySelectorAll("#dialog .result-buttons button"), (b) => b.textContent),
      sheetButtons: Array.from(document.querySelectorAll("#dialog .result-sheet-buttons"), (b) => b.textContent),
    }));
  }

  test("Done sets the quantity typed on the cards of what was made back to 1", LIMIT, async () => {
    design("Acme", "logo.png", 300, 300);
    design("Acme", "badge.png", 300, 300, [20, 160, 60, 255]);
    const { context, page } = await openPage(browser, server.url);
    await pickCustomer(page, "Acme");
    await addToSheet(page, "logo.png", 15);
    await page.fill('.design-card[data-file="badge.png"] input.card-qty', "7");
    await page.waitForSelector('#sheetBody button[data-then="save"]:not([disabled])', { timeout: 30_000 });
    await page.click('#sheetBody button[data-then="save"]');
    await resultDialog(page);
    await page.click('#dialog button:text-is("Done — take these off the sheet")');
    await page.waitForSelector('.design-card[data-file="logo.png"]:not(.on-sheet)');
    // The made design's card is back to 1; a quantity typed on a card that was not made stays.
    assert.equal(await page.inputValue('.design-card[data-file="logo.png"] input.card-qty'), "1");
    assert.equal(await page.inputValue('.design-card[data-file="badge.png"] input.card-qty'), "7");
    await context.close();
  });

  test("Download PNG: the busy line, one sheet under the time's name, the result, and Done takes off only what was made", LIMIT, async () => {
    design("Acme", "logo.png", 600, 600);
    design("Acme", "badge.png", 300, 300, [20, 160, 60, 255]);
    const { context, page, problems } = await open({
      items: [{ customer: "Acme", file: "logo.png", qty: 3 }, { customer: "Acme", file: "badge.png", qty: 2 }],
    });
    // The build is held at the door until the test lets it go, so the page's making state can be looked at.
    let release = () => {};
    const held = new Promise((resolve) => { release = resolve; });
    await page.route("**/ipc/make_sheet", async (route) => {
      await held;
      await route.continue();
    });
    await page.evaluate(() => {
      /** @type {string[]} */
      const steps = [];
      Object.assign(window, { __steps: steps });
      new MutationObserver(() => {
        const text = document.getElementById("buildStep")?.textContent;
        if (text && steps.at(-1) !== text) steps.push(text);
      }).observe(document.getElementById("sheetBody"), { subtree: true, childList: true, characterData: true });
    });
    const before = Date.now();
    await page.dblclick('#sheetBody button[data-then="save"]'); // the second press does nothing
    await page.waitForSelector("#buildStep");
    assert.equal(await page.textContent("#buildStep"), "⏳ Reading the print files…");
    assert.equal(await page.$$eval('#sheetBody button[data-click="createSheet"]', (b) => b.length), 0);
    await screenshot(page, "making-busy-1440x920");
    await withModule(page, "core/dispatch.js", (m) => m.raiseAction("createSheet", { then: "save" }));
    // The busy line shows the build's own step as the host reports it, changed in place.
    await page.route("**/ipc/make_step", (route) => route.fulfill({
      status: 200, contentType: "application/json", body: JSON.stringify({ building: true, step: "Fitting 5 transfers…" }),
    }));
    await page.waitForFunction(() => document.getElementById("buildStep")?.textContent === "⏳ Fitting 5 transfers…");
    await page.unroute("**/ipc/make_step");
    // The window stays usable: two more copies of the logo and a new line while the sheet is made.
    await page.fill('#sheetBody input[data-change="itemQty"][data-index="0"]', "5");
    await page.press('#sheetBody input[data-change="itemQty"][data-index="0"]', "Enter");
    await withModule(page, "core/state.js", (m) => { m.state.sheet.items.push({ customer: "Acme", file: "later.png", qty: 1 }); });
    release();
    const result = await resultDialog(page);
    const names = saved();
    assert.equal(names.length, 2);
    const stem = names[0].replace(/\.json$/, "");
    assert.match(stem, /^GS-\d{8}-\d{6}$/);
    const stamp = stem.slice(3);
    const local = (t) => {
      const d = new Date(t);
      const two = (n) => String(n).padStart(2, "0");
      return `${d.getFullYear()}${two(d.getMonth() + 1)}${two(d.getDate())}-${two(d.getHours())}${two(d.getMinutes())}${two(d.getSeconds())}`;
    };
    assert.ok(stamp >= local(before - 1000) && stamp <= local(Date.now() + 1000), stamp);
    assert.deepEqual(names, [`${stem}.json`, `${stem}.png`]);

    const record = readRecord(stem);
    assert.deepEqual(record.items, [{ customer: "Acme", file: "logo.png", qty: 3 }, { customer: "Acme", file: "badge.png", qty: 2 }]);
    assert.equal(record.sheets[0].transfers, 5);
    const [sheet] = sheetFacts(record);
    assert.deepEqual(sheet, { file: `${stem}.png`, width: 6600, height: Math.round(record.sheets[0].lengthIn * 300), dpi: [300, 300], depth: 8, colorType: 6 });
    const mb = record.sheets[0].mb;
    assert.equal(mb, Math.round(fs.statSync(path.join(orders, `${stem}.png`)).size / 1048576 * 10) / 10);

    assert.equal(result.headline, "✅ 5 transfers on one sheet");
    assert.match(result.lines[0], /^22 in wide · [\d.]+ in in all · sheet file on a 300 DPI grid · designs keep their own resolution · transparent background$/);
    assert.equal(result.lines[1], `Saved in Order Sheets as ${stem}.png (${mb} MB)`);
    assert.match(result.lines[2], /^Made in [\d.]+ s\.$/);
    assert.deepEqual(result.notes, []);
    assert.equal(result.after, "");
    const length = record.sheets[0].lengthIn;
    assert.deepEqual(result.captions, [`${stem}.png · ${length} in · ${record.sheets[0].fill}% of the ${length} in used`]);
    assert.equal(result.previews[0][0], "300px");
    assert.deepEqual(result.buttons, ["Show in folder", "Open to print", "Keep the sheet", "Done — take these off the sheet"]);
    const steps = await page.evaluate(() => /** @type {any} */ (window).__steps);
    assert.deepEqual(steps.slice(0, 2), ["⏳ Reading the print files…", "⏳ Fitting 5 transfers…"]);
    await screenshot(page, "making-result-1440x920-dark");
    await page.setViewportSize({ width: 900, height: 600 });
    await screenshot(page, "making-result-900x600-dark");

    await page.click('#dialog button:text-is("Done — take these off the sheet")');
    assert.equal(await page.isVisible("#backdrop"), false);
    // The file held two lines before the sheet was made too: the wait is for the line added meanwhile.
    const left = await jsonWhen(path.join(config, "current-sheet.json"),
      (s) => s.items.length === 2 && s.items.some((item) => item.file === "later.png"));
    assert.deepEqual(left.items, [{ customer: "Acme", file: "logo.png", qty: 2 }, { customer: "Acme", file: "later.png", qty: 1 }]);
    await context.close();
    assert.deepEqual(problems.filter((p) => !p.includes("later.png")), []);
  });

  test("the deeper search's film saving shows under the cards, the sheet made is the one shown, and the setting turns it off", LIMIT, async () => {
    // Fronts 11 × 10.35 in at 150 DPI: two abreast only turned on 22 in film, three rows instead of six.
    fs.mkdirSync(path.join(library, "Customers", "Acme"), { recursive: true });
    fs.writeFileSync(path.join(library, "Customers", "Acme", "front.png"), makePng(1650, 1553, { dpi: 150 }));
    const { context, page, problems } = await open({ items: [{ customer: "Acme", file: "front.png", qty: 6 }] });
    await page.waitForSelector(".search-saved");
    assert.equal(await page.textContent(".search-saved"), "29.87 in less film than the standard search");
    assert.equal(await page.textContent(".stat-card:nth-child(1) .stat-under"), "of 22 × 34.0 in packed");
    await page.evaluate(() => document.querySelector(".search-saved")?.scrollIntoView({ block: "center" }));
    await screenshot(page, "search-saved-1440x920-dark");

    await page.click('#sheetBody button[data-then="save"]');
    await resultDialog(page);
    const [stem] = saved().filter((n) => n.endsWith(".json")).map((n) => n.replace(/\.json$/, ""));
    const record = readRecord(stem);
    // What was shown is what was made: 33.5 in of fronts and both edges.
    assert.equal(record.sheets[0].lengthIn, 34);
    assert.equal(sheetFacts(record)[0].height, 34 * 300);
    assert.equal(record.sheets[0].pieces.filter((p) => p.turned).length, 6);
    await page.click('#dialog button:text-is("Keep the sheet")');

    await page.click('.header-button:text-is("⚙ Settings")');
    await page.waitForSelector("#settingsForm");
    assert.equal(await page.isChecked("#settingsSearch"), true);
    await page.uncheck("#settingsSearch");
    await page.click('#settingsForm button:text-is("Save")');
    const settings = await jsonWhen(path.join(config, "settings.json"), (st) => st.searchShorter === false);
    assert.equal(settings.searchShorter, false);
    await page.waitForFunction(() => document.querySelector(".stat-card .stat-under")?.textContent === "of 22 × 63.9 in packed");
    assert.equal(await page.$$eval(".search-saved", (lines) => lines.length), 0);
    await context.close();
    assert.deepEqual(problems, []);
  });

  test("a typed name twice gives -2; a hot folder set, sending twice never replaces the copy", LIMIT, async () => {
    const hot = path.join(server.home, "RIP");
    fs.rmSync(hot, { recursive: true, force: true });
    fs.mkdirSync(hot, { recursive: true });
    design("Acme", "logo.png", 600, 300);
    const { context, page } = await open({
      items: [{ customer: "Acme", file: "logo.png", qty: 2 }], name: "Spring order", settings: { hotFolder: hot, theme: "light" },
    });
    await page.click('#sheetBody button[data-then="hot"]');
    const first = await resultDialog(page);
    await screenshot(page, "making-result-1440x920-light");
    assert.equal(first.after, "Sent to the RIP hot folder.");
    assert.deepEqual(first.buttons, ["Show in folder", "Open to print", "Send to RIP hot folder", "Keep the sheet", "Done — take these off the sheet"]);
    assert.deepEqual(fs.readdirSync(hot), ["Spring order.png"]);
    await clearToast(page);
    await page.click('#dialog button:text-is("Send to RIP hot folder")');
    await expectToast(page, "normal: Sent Spring order to the RIP hot folder. A sheet of that name was already there, so the copy is named “Spring order (2).png” — the RIP may print it twice.");
    assert.deepEqual(fs.readdirSync(hot).sort(), ["Spring order (2).png", "Spring order.png"]);
    assert.deepEqual(fs.readFileSync(path.join(hot, "Spring order (2).png")), fs.readFileSync(path.join(orders, "Spring order.png")));
    await page.click('#dialog button:text-is("Keep the sheet")');
    assert.equal(await page.inputValue("#sheetBody input[placeholder='Sheet name (optional)']"), "Spring order");

    await page.click('#sheetBody button[data-then="save"]');
    const second = await resultDialog(page);
    assert.equal(second.lines[1], `Saved in Order Sheets as Spring order-2.png (${readRecord("Spring order-2").sheets[0].mb} MB)`);
    assert.deepEqual(saved(), ["Spring order-2.json", "Spring order-2.png", "Spring order.json", "Spring order.png"]);
    for (const name of ["Spring order", "Spring order-2"]) {
      const record = readRecord(name);
      assert.equal(record.name, name);
      for (const s of sheetFacts(record)) assert.deepEqual([s.width, s.dpi], [6600, [300, 300]], s.file);
    }
    // Done with everything made takes the name off too.
    await page.click('#dialog button:text-is("Done — take these off the sheet")');
    const emptied = await jsonWhen(path.join(config, "current-sheet.json"), (s) => s.items.length === 0);
    assert.deepEqual(emptied, { items: [], name: "" });
    await context.close();
  });

  test("Create & print with two sheets opens both; the history lists them newest first", LIMIT, async () => {
    design("Acme", "wide.png", 6000, 2400);
    design("Zoë", "tall.png", 1500, 3000, [30, 90, 220, 255]);
    const { context, page } = await open({
      items: [{ customer: "Acme", file: "wide.png", qty: 2 }, { customer: "Zoë", file: "tall.png", qty: 1 }],
      name: "Two",
      settings: { lengths: [20], lengthIn: 20, padToLength: true },
    });
    const openedPages = [];
    context.on("page", (p) => openedPages.push(p));
    await page.click('#sheetBody button[data-then="print"]');
    const result = await resultDialog(page);
    const record = readRecord("Two");
    assert.equal(record.sheets.length, 2);
    assert.equal(result.after, "All 2 sheets opened in your image app — print from there (⌘P / Ctrl+P) at 100% size.");
    assert.equal(result.headline, "✅ 3 transfers on 2 sheets");
    assert.equal(result.lines[0].startsWith("22 in wide · 40 in (3.3 ft) in all"), true, result.lines[0]);
    assert.deepEqual(result.captions.map((c) => c.replace(/ · \d+% of the 20 in used$/, "")), ["Sheet 1 of 2 · Two-1of2.png · 20 in", "Sheet 2 of 2 · Two-2of2.png · 20 in"]);
    assert.deepEqual(result.previews.map((p) => p[0]), ["220px", "220px"]);
    assert.deepEqual(result.sheetButtons, ["OpenShow in folder", "OpenShow in folder"]);
    assert.equal(result.buttons[1], "Open all to print");
    await page.waitForTimeout(500);
    assert.equal(openedPages.length, 2);
    assert.deepEqual(sheetFacts(record).map((s) => [s.file, s.width, s.height, s.dpi.join()]),
      [["Two-1of2.png", 6600, 6000, "300,300"], ["Two-2of2.png", 6600, 6000, "300,300"]]);
    await screenshot(page, "making-two-sheets-1440x920-dark");
    await page.click('#dialog button:text-is("Keep the sheet")');

    await page.click('.tab[data-view="sheets"]');
    await page.waitForSelector('#orderList .order-row[data-name="Two"]');
    assert.match(await page.textContent('.order-row[data-name="Two"] .order-facts'), / · 3 transfers · 2 sheets · 22 × 40 in$/);
    assert.equal(await page.textContent('.order-row[data-name="Two"] .order-customers'), "Acme, Zoë");
    await context.close();
  });

  test("a filler deleted after it was marked is left out with its note; a design gone makes the build fail until cleared", LIMIT, async () => {
    design("Acme", "logo.png", 600, 600);
    design("Shop", "star.png", 150, 150, [245, 197, 66, 255]);
    const star = fs.statSync(path.join(library, "Customers", "Shop", "star.png"));
    const facts = await server.call("design_facts", {
      library, customer: "Shop", file: "star.png", size: star.size, modified: Math.floor(star.mtimeMs), old: null,
    });
    fs.writeFileSync(path.join(library, "Customers", "Shop", ".designs.json"),
      JSON.stringify({ files: { "star.png": { ...facts, filler: true, shopFiller: true } } }, null, 1));
    const { context, page } = await open({ items: [{ customer: "Acme", file: "logo.png", qty: 1 }], settings: { fillGaps: true } });
    fs.rmSync(path.join(library, "Customers", "Shop", "star.png"));
    await page.click('#sheetBody button[data-then="save"]');
    const result = await resultDialog(page);
    assert.deepEqual(result.notes, ["Shop / star.png could not be read, so it was not used as a filler."]);
    assert.equal(result.headline, "✅ 1 transfer on one sheet");
    await page.click('#dialog button:text-is("Keep the sheet")');

    const before = saved();
    fs.rmSync(path.join(library, "Customers", "Acme", "logo.png"));
    await page.click('#sheetBody button[data-then="save"]');
    await page.waitForSelector("#sheetBody .build-error");
    assert.match(await page.textContent("#sheetBody .build-error"), /^Can't read .*logo\.png/);
    assert.deepEqual(saved(), before);
    await screenshot(page, "making-failed-1440x920-dark");
    await page.click('.sheet-title-row button:text-is("Clear")');
    await page.click('#dialog button:text-is("Clear")');
    await page.waitForSelector("#sheetBody .sheet-empty");
    assert.equal(await page.$$eval("#sheetBody .build-error", (e) => e.length), 0);
    await context.close();
  });
});
