// A shop's day from an empty home to the second sheet, in Debian's Chromium against
// `gangsheet serve --disk`: the settings dialog, customers, designs picked and dropped, widths and
// gap fillers, the sheet in every layout mode, a 60 in sheet sent to the RIP and checked pixel by
// pixel, renames, the order loaded back and made again, archive and restore, and the sheet saved
// while the window closes. Every toast is watched; nothing may land in the library unasked.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

import { filesUnder, launchBrowser, missingPieces, openPage, startServer, withModule } from "./harness.js";
import {
  addToSheet, answerAsk, appState, cardsSettled, expectToast, jsonWhen, newCustomer, pickCustomer, sheetSettled,
  typeWidth, unexpected,
} from "./drive.js";
import {
  ARRIVALS, RELOADED, checkFillers, checkFirstSheet, checkImported, checkLibrary, checkSecondSheet, dayDesigns,
} from "./day_checks.js";
import { patterned } from "./day_designs.js";

const missing = missingPieces();
if (missing) console.log(`# skipping the day's scenario: ${missing}`);

/**
 * Records every toast the page shows, with its look, from now on.
 * @param {import("playwright-core").Page} page
 */
async function watchToasts(page) {
  await page.evaluate(() => {
    const box = /** @type {HTMLElement} */ (document.getElementById("toast"));
    const seen = /** @type {string[]} */ ((window).__toasts = []);
    const note = () => {
      const text = `${box.dataset.look}: ${box.textContent}`;
      if (!box.hidden && seen[seen.length - 1] !== text) seen.push(text);
    };
    new MutationObserver(note).observe(box, { attributes: true, childList: true, characterData: true, subtree: true });
  });
}

/** @param {import("playwright-core").Page} page @returns {Promise<string[]>} */
function toastsSeen(page) {
  return page.evaluate(() => /** @type {any} */ (window).__toasts ?? []);
}

describe("a shop's day", { skip: missing || false }, () => {
  let server;
  let browser;
  before(async () => {
    server = await startServer({ disk: true });
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  test("from an empty home to the order made twice, in Chromium", { timeout: 300_000 }, async () => {
    const incoming = path.join(server.home, "incoming");
    const library = path.join(server.home, "Shop Library");
    const hot = path.join(server.home, "RIP");
    fs.mkdirSync(incoming, { recursive: true });
    fs.mkdirSync(hot, { recursive: true });
    const { files, front, pocket } = dayDesigns();
    for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(incoming, name), bytes);

    let { context, page, problems } = await openPage(browser, server.url);
    await watchToasts(page);

    // The settings dialog: the library and the hot folder (the browser's prompt stands in for the
    // system's folder chooser), sheets padded to their length.
    await page.click('.header-button:text-is("⚙ Settings")');
    await page.waitForSelector("#settingsForm");
    for (const [button, folder] of [["pickLibrary", library], ["pickHot", hot]]) {
      page.once("dialog", (dialog) => dialog.accept(folder));
      await page.click(`#settingsForm [data-click="${button}"]`);
      await page.waitForFunction(({ id, folder }) => document.getElementById(id)?.textContent === folder,
        { id: button === "pickLibrary" ? "settingsLibrary" : "settingsHot", folder });
    }
    assert.equal(await page.isChecked("#settingsPad"), true);
    await page.click('#settingsForm button:text-is("Save")');
    await page.waitForSelector("#settingsForm", { state: "detached" });
    const config = (await server.call("app_paths")).config;
    const saved = await jsonWhen(path.join(config, "settings.json"), (s) => s.library === library);
    assert.deepEqual([saved.library, saved.hotFolder], [library, hot]);

    // Three customers; designs by the file chooser and by a drop.
    const customers = path.join(library, "Customers");
    for (const name of ["Acme Tees", "Bolt Athletics", "Cedar Church"]) await newCustomer(page, name);
    const pickFiles = async (names) => {
      const chooser = page.waitForEvent("filechooser");
      await page.click('#designsHead [data-click="addPngs"]');
      await (await chooser).setFiles(names.map((n) => path.join(incoming, n)));
    };
    for (const { customer, picked, dropped } of ARRIVALS) {
      await pickCustomer(page, customer);
      if (picked.length) {
        await pickFiles(picked);
        await page.waitForFunction((n) => document.querySelectorAll(".design-card").length === n, picked.length);
      }
      await page.evaluate((list) => {
        const transfer = new DataTransfer();
        for (const { name, bytes } of list) transfer.items.add(new File([new Uint8Array(bytes)], name, { type: "image/png" }));
        const target = /** @type {HTMLElement} */ (document.getElementById("designsColumn"));
        for (const type of ["dragenter", "dragover", "drop"]) {
          target.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
        }
      }, dropped.map((name) => ({ name, bytes: [...files[name]] })));
      await page.waitForFunction((n) => document.querySelectorAll(".design-card").length === n,
        picked.length + dropped.length, { timeout: 120_000 });
      await cardsSettled(page);
    }
    checkImported(library, files);

    // What the cards say about the odd ones; widths; two gap fillers, one for every customer.
    await page.waitForFunction(() => /halo/i.test(document.querySelector('.design-card[data-file="glow.png"]')?.textContent ?? ""));
    await page.click('.design-card[data-file="glow.png"] .card-star');
    await page.check('.design-card[data-file="glow.png"] .filler-shop input');
    await page.click('.design-card[data-file="star.png"] .card-star');
    await pickCustomer(page, "Bolt Athletics");
    assert.match(await page.textContent('.design-card[data-file="cmyk.png"]'), /CMYK colour profile \(Coated FOGRA39\)/);
    assert.match(await page.textContent('.design-card[data-file="no dpi.png"]'), /No DPI saved in the file/);
    await typeWidth(page, "no dpi.png", "5");
    await expectToast(page, "normal: At 5 in this design is 240 DPI. Ruvex keeps that resolution and does not add detail.");
    await pickCustomer(page, "Acme Tees");
    await typeWidth(page, "palette.png", "2");
    await expectToast(page, /^normal: At 2 in this design is 1\d\d DPI\. Ruvex keeps that resolution and does not add detail\.$/);
    await jsonWhen(path.join(customers, "Cedar Church", ".designs.json"),
      (v) => v.files["glow.png"]?.shopFiller === true && v.files["star.png"]?.filler === true);
    checkFillers(library);

    // The sheet: designs of all three customers.
    await addToSheet(page, "front.png", 2);
    await addToSheet(page, "sixteen.png", 1);
    await addToSheet(page, "palette.png", 3);
    await pickCustomer(page, "Bolt Athletics");
    await addToSheet(page, "pocket.png", 4);
    await addToSheet(page, "no dpi.png", 1);
    // The CMYK-tagged design cannot go on a sheet: its card says why and offers no add row.
    assert.equal(await page.$('.design-card[data-file="cmyk.png"] [data-click="addToSheet"]'), null);
    await pickCustomer(page, "Cedar Church");
    await addToSheet(page, "huge.png", 1);
    assert.doesNotMatch(await sheetSettled(page), /problem|Not found/i);

    // The four layout modes by their keys, ending upright; a 60 in sheet at its full length.
    await page.click("#designsHead");
    const modes = [];
    for (const key of ["2", "3", "1", "4"]) {
      await page.keyboard.press(key);
      modes.push(await jsonWhen(path.join(config, "settings.json"), (s) => s.layoutMode === { 1: "tight", 2: "rows", 3: "bands", 4: "upright" }[key])
        .then((s) => s.layoutMode));
    }
    assert.deepEqual(modes, ["rows", "bands", "tight", "upright"]);
    await page.selectOption('select[aria-label="Sheet length"]', "60");
    await jsonWhen(path.join(config, "settings.json"), (s) => s.lengthIn === 60);
    await sheetSettled(page);
    await page.fill("#sheetNameField", "Spring Order");

    // Made and sent to the RIP.
    await page.click('#sheetBody [data-click="createSheet"][data-then="hot"]');
    await page.waitForSelector('#dialog [data-click="clearAfter"]', { timeout: 180_000 });
    assert.match(await page.textContent("#dialog"), /Sent to the RIP hot folder\./);
    await checkFirstSheet(library, hot, { front, pocket });

    // Done: the sheet is empty again; then a customer and a design renamed.
    await page.click('#dialog [data-click="clearAfter"]');
    assert.deepEqual((await appState(page)).items, []);
    await pickCustomer(page, "Bolt Athletics");
    await page.click('#designsHead [data-click="renameCustomer"]');
    await answerAsk(page, "Bolt Athletic Club");
    await expectToast(page, "normal: Renamed to Bolt Athletic Club.");
    await page.click('.design-card[data-file="pocket.png"] [data-click="renameDesign"]');
    await answerAsk(page, "pocket logo");
    await expectToast(page, "normal: Renamed to pocket logo.");

    // The order loaded back from the history, under the new names, and made again.
    await page.click('[data-click="view"][data-view="sheets"]');
    await page.click('#orderList [data-click="reorderSheet"][data-name="Spring Order"]');
    await expectToast(page, "normal: Loaded Spring Order — change quantities, then create it again.");
    assert.deepEqual((await appState(page)).items.map((i) => `${i.customer} / ${i.file}`), RELOADED);
    await sheetSettled(page);
    await page.click('#sheetBody [data-click="createSheet"][data-then="save"]');
    await page.waitForSelector('#dialog [data-click="clearAfter"]', { timeout: 180_000 });
    const second = checkSecondSheet(library);
    await page.click('#dialog [data-click="closeModal"]');

    // Archive a customer and bring it back.
    await pickCustomer(page, "Cedar Church");
    await page.click('#designsHead [data-click="archiveCustomer"]');
    await page.click('#dialog button:text-is("Archive")');
    await expectToast(page, "normal: Cedar Church archived.");
    await page.click('[data-click="showArchived"]');
    await page.click('#dialog [data-click="restoreCustomer"][data-name="Cedar Church"]');
    await expectToast(page, "normal: Restored Cedar Church.");

    // The window closes while a save of the sheet is pending: the sheet is on disk at the next start.
    await sheetSettled(page);
    const qty = page.locator("#sheetBody .sheet-line input.qty").first();
    await qty.fill("9");
    await qty.press("Tab");
    const toasts = await toastsSeen(page);
    await page.close({ runBeforeUnload: true });
    await context.close();
    const sheetFile = await jsonWhen(path.join(config, "current-sheet.json"), (s) => s.items?.[0]?.qty === 9);
    assert.equal(sheetFile.items[0].qty, 9);
    assert.deepEqual(unexpected(problems), []);
    ({ context, page, problems } = await openPage(browser, server.url));
    assert.equal((await appState(page)).items[0].qty, 9);
    assert.equal(await sheetSettled(page).then(() => page.inputValue("#sheetBody .sheet-line input.qty")), "9");
    await context.close();
    assert.deepEqual(unexpected(problems), []);

    assert.deepEqual(toasts.filter((t) => !t.startsWith("normal: ") && !t.startsWith("success: ")), [], "no failure toasts");
    // The library holds what the day asked for and nothing else.
    checkLibrary(library, second);
    assert.deepEqual(filesUnder(hot), ["Spring Order.png"]);
  });

  test("a customer renamed or archived while its designs' facts are still being worked out", { timeout: 120_000 }, async () => {
    const { context, page, problems } = await openPage(browser, server.url);
    await watchToasts(page);
    const library = (await withModule(page, "core/state.js", (m) => m.state.settings.library));
    const customers = path.join(library, "Customers");
    for (const name of ["Slow Co", "Gone Co"]) {
      fs.mkdirSync(path.join(customers, name), { recursive: true });
      for (let i = 0; i < 40; i++) {
        fs.writeFileSync(path.join(customers, name, `d${i}.png`), patterned(900, 900, 300, 20, i).bytes);
      }
    }
    await page.reload();
    await page.waitForSelector("html[data-ready]");
    await watchToasts(page);
    // The rename is answered while the first designs' facts are still being worked out.
    await page.waitForSelector('.customer-row[data-customer="Slow Co"]');
    await page.click('.customer-row[data-customer="Slow Co"]');
    await page.waitForSelector('.design-card[data-file="d0.png"]');
    await page.click('#designsHead [data-click="renameCustomer"]');
    await answerAsk(page, "Quick Co");
    await expectToast(page, "normal: Renamed to Quick Co.");
    await cardsSettled(page);
    await page.click('.customer-row[data-customer="Gone Co"]');
    await page.waitForSelector('.design-card[data-file="d0.png"]');
    await page.click('#designsHead [data-click="archiveCustomer"]');
    await page.click('#dialog button:text-is("Archive")');
    await expectToast(page, "normal: Gone Co archived.");
    await page.waitForTimeout(1500);
    const mine = fs.readdirSync(customers).filter((f) => /^(Slow|Gone|Quick) Co$/.test(f));
    assert.deepEqual(mine, ["Quick Co"], `no folder of an old name made again: ${JSON.stringify(filesUnder(customers)
      .filter((f) => / Co\//.test(f) && !f.includes("/d")))}`);
    assert.deepEqual(fs.readdirSync(path.join(customers, ".archived", "Gone Co", ".thumbs")).filter((f) => f.startsWith(".")), [],
      "no part files left in the archived folder");
    // Its facts are all there under the new name once it is picked again.
    await pickCustomer(page, "Quick Co");
    const facts = await jsonWhen(path.join(customers, "Quick Co", ".designs.json"), (v) => Object.keys(v.files).length === 40);
    assert.equal(Object.values(facts.files).filter((f) => f.error).length, 0);
    assert.deepEqual((await toastsSeen(page)).filter((t) => t.startsWith("error: ")), []);
    await context.close();
    assert.deepEqual(unexpected(problems), []);
  });
});

