// Making sheets, the order-sheet history and the settings dialog, in Debian's Chromium against
// `gangsheet serve --disk` on a temporary home; what lands on disk is read back.

import { after, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

import { launchBrowser, missingPieces, openPage, screenshot, startServer, withModule } from "./harness.js";

const missing = missingPieces();
if (missing) console.log(`# skipping the browser tests: ${missing}`);

const LIMIT = { timeout: 90_000 };

/** @param {import("playwright-core").Page} page */
async function toastText(page) {
  return page.evaluate(() => {
    const box = document.getElementById("toast");
    return box && !box.hidden ? `${box.dataset.look}: ${box.textContent}` : "";
  });
}

/** @param {import("playwright-core").Page} page @param {string} text */
async function waitForToast(page, text) {
  await page.waitForFunction((want) => {
    const box = document.getElementById("toast");
    return box && !box.hidden && `${box.dataset.look}: ${box.textContent}` === want;
  }, text, { timeout: 10_000 });
}

/** @param {import("playwright-core").Page} page */
async function clearToast(page) {
  await page.evaluate(() => {
    const box = document.getElementById("toast");
    if (box) box.hidden = true;
  });
}

/** Waits until `ready` holds of the file's JSON (writes are asynchronous), or gives up after 5 s. */
async function jsonWhen(file, ready) {
  const deadline = Date.now() + 5000;
  for (;;) {
    let value = null;
    try {
      value = JSON.parse(fs.readFileSync(file, "utf8"));
    } catch {
      value = null;
    }
    if ((value !== null && ready(value)) || Date.now() > deadline) return value;
    await new Promise((r) => setTimeout(r, 50));
  }
}

describe("the settings dialog", { skip: missing || false }, () => {
  let server;
  let browser;
  let config;
  let library;
  const settingsPath = () => path.join(config, "settings.json");
  before(async () => {
    server = await startServer({ disk: true });
    browser = await launchBrowser();
    const paths = await server.call("app_paths");
    config = paths.config;
    library = paths.defaultLibrary;
  });
  after(async () => {
    await browser?.close();
    await server?.stop();
  });
  beforeEach(() => {
    fs.rmSync(settingsPath(), { force: true });
  });

  /** @param {object} [saved] settings.json before the page opens */
  async function open(saved) {
    fs.mkdirSync(config, { recursive: true });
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
    assert.equal(await page.isChecked("#settingsCuts"), false);
    assert.equal(await page.isChecked("#settingsLabels"), false);
    assert.deepEqual([await page.inputValue("#settingsEdge"), await page.inputValue("#settingsGap")], ["0.25", "0.25"]);
    assert.equal(await page.inputValue("#settingsMinDpi"), "150");
    const hints = await page.$$eval("#settingsForm .dialog-hint", (n) => n.map((x) => x.textContent));
    assert.ok(hints.includes("For example 60, 120 for 22 × 60 in and 22 × 120 in sheets. When a sheet is full the rest " +
      "goes on the next one. Pick one on the sheet panel, or \u201Cas long as it needs\u201D."), hints.join("\n"));
    assert.equal(hints.length, 5);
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
    await waitForToast(page, "normal: Settings saved.");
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
      [{ width: "22", edge: "" }, "Check the margins."],
      [{ width: "22", edge: "11" }, "Check the margins."],
    ];
    for (const [typed, message] of cases) {
      await clearToast(page);
      await typeInto(page, "#settingsCustomWidth", typed.width);
      await typeInto(page, "#settingsEdge", typed.edge);
      await save(page);
      await waitForToast(page, `error: ${message}`);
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
    await typeInto(page, "#settingsEdge", "0.07");
    assert.equal(await page.$eval("#settingsEdge", (f) => /** @type {HTMLInputElement} */ (f).validity.stepMismatch), true);
    assert.equal(fs.existsSync(settingsPath()), true); // only the file the test wrote
    assert.equal(JSON.parse(fs.readFileSync(settingsPath(), "utf8")).widthIn, 17);
    await typeInto(page, "#settingsCustomWidth", "22");
    await typeInto(page, "#settingsEdge", "10.95");
    await save(page);
    await waitForToast(page, "normal: Settings saved.");
    const saved = await jsonWhen(settingsPath(), (s) => s.edgeIn === 10.95);
    assert.deepEqual([saved.widthIn, saved.edgeIn], [22, 10.95]);
    await context.close();
  });

  test("folders: a new library is listed afresh; Clear then Cancel keeps the hot folder, Clear then Save unsets it", LIMIT, async () => {
    const hot = path.join(server.home, "RIP in");
    fs.mkdirSync(hot, { recursive: true });
    fs.mkdirSync(path.join(library, "Customers", "Acme"), { recursive: true });
    const { context, page } = await open({ hotFolder: hot });
    await page.waitForSelector('.customer-row[data-customer="Acme"]');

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
    await waitForToast(page, "normal: Settings saved.");
    const saved = await jsonWhen(settingsPath(), (s) => s.library === second);
    assert.deepEqual([saved.library, saved.hotFolder], [second, hot]);
    assert.ok(fs.statSync(path.join(second, "Customers")).isDirectory());
    await page.waitForSelector("#customerList .list-message");
    assert.equal(await page.$$eval(".customer-row", (rows) => rows.length), 0);
    assert.equal(await withModule(page, "core/state.js", (m) => [m.state.current, m.state.meta.size, m.state.thumbs.size].join()), ",0,0");
    await context.close();
  });
});
