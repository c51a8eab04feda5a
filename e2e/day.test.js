// A shop's day from an empty home to the second sheet, in Debian's Chromium against
// `gangsheet serve --disk`: the settings dialog, customers, designs picked and dropped, widths and
// gap fillers, the sheet in every layout mode, a 60 in sheet sent to the RIP and checked pixel by
// pixel, renames, the order loaded back and made again, archive and restore, and the sheet saved
// while the window closes. Every toast is watched; nothing may land in the library unasked.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

import { filesUnder, launchBrowser, missingPieces, openPage, pngFacts, readPngRows, startServer } from "./harness.js";
import {
  addToSheet, answerAsk, appState, cardsSettled, expectToast, jsonWhen, newCustomer, pickCustomer, sheetSettled,
  typeWidth, unexpected,
} from "./drive.js";
import { bigGrey, cmykTagged, noDpi, palette, patterned, sixteenBit, softGlow } from "./day_designs.js";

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

/**
 * Checks a sheet file against its record: every piece's middle holds art, and the pieces of the
 * designs in `exact` hold exactly their art, cut from the clear border and brought onto the grid
 * (a 150 DPI design by repeating each pixel 2 × 2), turned where the record says.
 * @param {Buffer} png
 * @param {any} sheet the record's entry for this file
 * @param {Map<string, ReturnType<typeof patterned>>} exact by "customer / file"
 */
async function checkSheet(png, sheet, exact) {
  const facts = pngFacts(png);
  const pieces = sheet.pieces;
  const lastRow = Math.max(...pieces.map((p) => p.y + p.h));
  const wide = facts.depth === 16;
  const middles = new Map(pieces.map((p, i) => [i, { y: p.y + (p.h >> 1), x: p.x + (p.w >> 1), alpha: -1 }]));
  let compared = 0;
  /** @type {string[]} */
  const wrong = [];
  await readPngRows(png, lastRow, (y, row) => {
    const sample = (x, c) => (wide ? row.readUInt16BE((x * 4 + c) * 2) : row[x * 4 + c]);
    for (const middle of middles.values()) if (middle.y === y) middle.alpha = sample(middle.x, 3);
    for (const p of pieces) {
      const design = exact.get(`${p.customer} / ${p.file}`);
      if (!design || y < p.y || y >= p.y + p.h || wrong.length > 5) continue;
      const scale = 300 / design.dpi;
      for (let x = p.x; x < p.x + p.w; x++) {
        const i = x - p.x;
        const j = y - p.y;
        // A turned piece lies a quarter turn to the left: the design's top edge runs up the left side.
        const [u, v] = p.turned ? [p.h - 1 - j, i] : [i, j];
        const dx = design.margin + Math.floor(u / scale);
        const dy = design.margin + Math.floor(v / scale);
        for (let c = 0; c < 4; c++) {
          const want = design.rows[(dy * design.w + dx) * 4 + c] * (wide ? 257 : 1);
          if (sample(x, c) !== want && wrong.length <= 5) wrong.push(`${p.file} at ${x},${y} sample ${c}: ${sample(x, c)}, not ${want}`);
        }
        compared += 1;
      }
    }
  });
  assert.deepEqual(wrong, []);
  assert.deepEqual([...middles.values()].filter((m) => m.alpha <= 0), [], "every piece's middle holds art");
  return compared;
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
    const front = patterned(960, 660, 300, 30, 1);
    const pocket = patterned(330, 270, 150, 15, 2);
    const files = {
      "front.png": front.bytes, "sixteen.png": sixteenBit(600, 450), "palette.png": palette(400, 300),
      "pocket.png": pocket.bytes, "no dpi.png": noDpi(1200, 600), "cmyk.png": cmykTagged(300, 300),
      "huge.png": bigGrey(8000, 5001, 600), "glow.png": softGlow(600), "star.png": patterned(150, 150, 300, 0, 3).bytes,
    };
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
    await pickCustomer(page, "Acme Tees");
    await pickFiles(["front.png", "sixteen.png", "palette.png"]);
    await page.waitForFunction(() => document.querySelectorAll(".design-card").length === 3, null, { timeout: 60_000 });
    await cardsSettled(page);
    await pickCustomer(page, "Bolt Athletics");
    await page.evaluate((list) => {
      const transfer = new DataTransfer();
      for (const { name, bytes } of list) transfer.items.add(new File([new Uint8Array(bytes)], name, { type: "image/png" }));
      const target = /** @type {HTMLElement} */ (document.getElementById("designsColumn"));
      for (const type of ["dragenter", "dragover", "drop"]) {
        target.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
      }
    }, ["pocket.png", "no dpi.png", "cmyk.png"].map((name) => ({ name, bytes: [...files[name]] })));
    await page.waitForFunction(() => document.querySelectorAll(".design-card").length === 3, null, { timeout: 60_000 });
    await cardsSettled(page);
    await pickCustomer(page, "Cedar Church");
    await pickFiles(["huge.png", "glow.png", "star.png"]);
    await page.waitForFunction(() => document.querySelectorAll(".design-card").length === 3, null, { timeout: 120_000 });
    await cardsSettled(page);
    for (const [customer, names] of [["Acme Tees", ["front.png", "palette.png", "sixteen.png"]],
      ["Bolt Athletics", ["cmyk.png", "no dpi.png", "pocket.png"]], ["Cedar Church", ["glow.png", "huge.png", "star.png"]]]) {
      assert.deepEqual(fs.readdirSync(path.join(customers, customer)).filter((f) => f.endsWith(".png")).sort(), names);
      for (const name of names) {
        assert.ok(fs.readFileSync(path.join(customers, customer, name)).equals(files[name]), `${customer} / ${name}`);
      }
    }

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
    const cedarFacts = await jsonWhen(path.join(customers, "Cedar Church", ".designs.json"),
      (v) => v.files["glow.png"]?.shopFiller === true && v.files["star.png"]?.filler === true);
    assert.deepEqual([cedarFacts.files["glow.png"].filler, cedarFacts.files["star.png"].shopFiller ?? false], [true, false]);
    assert.equal(cedarFacts.files["huge.png"].exact ?? false, false, "a design over 40 million pixels is not decoded for its card");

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
    const orders = path.join(library, "Order Sheets");
    assert.deepEqual(filesUnder(orders), ["Spring Order.json", "Spring Order.png"]);
    assert.deepEqual(filesUnder(hot), ["Spring Order.png"]);
    const sheetBytes = fs.readFileSync(path.join(orders, "Spring Order.png"));
    assert.ok(fs.readFileSync(path.join(hot, "Spring Order.png")).equals(sheetBytes));
    const record = JSON.parse(fs.readFileSync(path.join(orders, "Spring Order.json"), "utf8"));
    assert.equal(record.sheets.length, 1);
    assert.deepEqual(record.items.map((i) => `${i.customer} / ${i.file} × ${i.qty}`), [
      "Acme Tees / front.png × 2", "Acme Tees / sixteen.png × 1", "Acme Tees / palette.png × 3",
      "Bolt Athletics / pocket.png × 4", "Bolt Athletics / no dpi.png × 1", "Cedar Church / huge.png × 1",
    ]);
    const facts = pngFacts(sheetBytes);
    assert.deepEqual([facts.width, facts.height, facts.depth, facts.colorType, facts.dpiX, facts.dpiY],
      [6600, 18000, 16, 6, 300, 300], "22 × 60 in at 300 DPI, 16-bit for the 16-bit design");
    assert.equal(record.sheets[0].pieces.length, 12);
    assert.ok(record.sheets[0].fillerCount > 0, "the gap fillers fill the film left over");
    const compared = await checkSheet(sheetBytes, record.sheets[0], new Map([
      ["Acme Tees / front.png", front], ["Bolt Athletics / pocket.png", pocket]]));
    assert.equal(compared, 2 * 900 * 600 + 4 * 600 * 480, "every pixel of the two designs' six pieces");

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
    assert.deepEqual((await appState(page)).items.map((i) => `${i.customer} / ${i.file}`), [
      "Acme Tees / front.png", "Acme Tees / sixteen.png", "Acme Tees / palette.png",
      "Bolt Athletic Club / pocket logo.png", "Bolt Athletic Club / no dpi.png", "Cedar Church / huge.png",
    ]);
    await sheetSettled(page);
    await page.click('#sheetBody [data-click="createSheet"][data-then="save"]');
    await page.waitForSelector('#dialog [data-click="clearAfter"]', { timeout: 180_000 });
    const second = filesUnder(orders).filter((f) => !f.startsWith("Spring Order."));
    assert.equal(second.length, 2, second.join());
    const again = JSON.parse(fs.readFileSync(path.join(orders, second.find((f) => f.endsWith(".json")) ?? ""), "utf8"));
    assert.equal(again.sheets[0].pieces.filter((p) => p.file === "pocket logo.png").length, 4);
    assert.equal(pngFacts(fs.readFileSync(path.join(orders, again.sheets[0].file))).height, 18000);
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
    const kept = filesUnder(library).filter((f) => !/\/\.thumbs\/./.test(f));
    for (const customer of ["Acme Tees", "Bolt Athletic Club", "Cedar Church"]) {
      const designs = fs.readdirSync(path.join(customers, customer)).filter((f) => f.endsWith(".png")).sort();
      assert.deepEqual(fs.readdirSync(path.join(customers, customer, ".thumbs")).sort(), designs, `${customer}'s thumbnails`);
    }
    assert.deepEqual(kept, [
      "Customers/", "Customers/.archived/",
      "Customers/Acme Tees/", "Customers/Acme Tees/.designs.json", "Customers/Acme Tees/.thumbs/",
      "Customers/Acme Tees/front.png", "Customers/Acme Tees/palette.png", "Customers/Acme Tees/sixteen.png",
      "Customers/Bolt Athletic Club/", "Customers/Bolt Athletic Club/.designs.json", "Customers/Bolt Athletic Club/.thumbs/",
      "Customers/Bolt Athletic Club/cmyk.png", "Customers/Bolt Athletic Club/no dpi.png", "Customers/Bolt Athletic Club/pocket logo.png",
      "Customers/Cedar Church/", "Customers/Cedar Church/.designs.json", "Customers/Cedar Church/.thumbs/",
      "Customers/Cedar Church/glow.png", "Customers/Cedar Church/huge.png", "Customers/Cedar Church/star.png",
      "Order Sheets/", ...second.map((f) => `Order Sheets/${f}`), "Order Sheets/Spring Order.json", "Order Sheets/Spring Order.png",
    ].sort());
    assert.deepEqual(filesUnder(hot), ["Spring Order.png"]);
  });
});
