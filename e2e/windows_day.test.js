// A shop's day on Windows, in part: Debian's Chromium against `gangsheet.exe serve --disk` running
// under Wine, on a library the test then checks from Linux (Wine's Z: drive is the Linux tree). The
// settings with Windows paths, customers with a non-ASCII name, designs by the file chooser and by a
// drop, a case-only rename (one folder on NTFS), a design deleted, and a sheet made and sent to the
// RIP, its pixels compared with the designs'.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

import {
  filesUnder, launchBrowser, linuxPathOf, missingWindowsPieces, openPage, pngFacts, startWindowsServer,
  windowsPathOf,
} from "./harness.js";
import { addToSheet, answerAsk, cardsSettled, expectToast, jsonWhen, newCustomer, pickCustomer, sheetSettled, unexpected } from "./drive.js";
import { checkSheet, dayDesigns } from "./day_checks.js";

const missing = missingWindowsPieces();
if (missing) console.log(`# skipping the Windows day: ${missing}`);

describe("a shop's day on the Windows server", { skip: missing || false }, () => {
  let server;
  let browser;
  before(async () => {
    server = await startWindowsServer();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  test("settings, customers, designs, a case-only rename and a sheet sent to the RIP", { timeout: 300_000 }, async () => {
    const incoming = path.join(server.home, "incoming");
    const library = path.join(server.home, "Shop Library");
    const hot = path.join(server.home, "RIP");
    fs.mkdirSync(incoming, { recursive: true });
    fs.mkdirSync(hot, { recursive: true });
    const { files, front, pocket } = dayDesigns();
    for (const name of ["front.png", "pocket.png", "star.png"]) fs.writeFileSync(path.join(incoming, name), files[name]);

    const paths = await server.call("app_paths");
    assert.equal(paths.sep, "\\");
    assert.match(paths.defaultLibrary, /\\Documents\\RUV Evor Odazed$/);
    const { page, problems } = await openPage(browser, server.url);

    // The library and the hot folder as a Windows user types them.
    await page.click('.header-button:text-is("⚙ Settings")');
    await page.waitForSelector("#settingsForm");
    for (const [button, folder] of [["pickLibrary", library], ["pickHot", hot]]) {
      page.once("dialog", (dialog) => dialog.accept(windowsPathOf(folder)));
      await page.click(`#settingsForm [data-click="${button}"]`);
      await page.waitForFunction(({ id, shown }) => document.getElementById(id)?.textContent === shown,
        { id: button === "pickLibrary" ? "settingsLibrary" : "settingsHot", shown: windowsPathOf(folder) });
    }
    await page.click('#settingsForm button:text-is("Save")');
    await page.waitForSelector("#settingsForm", { state: "detached" });
    const saved = await jsonWhen(path.join(linuxPathOf(paths.config, server.prefix), "settings.json"), (s) => s.library === windowsPathOf(library));
    assert.equal(saved.hotFolder, windowsPathOf(hot));

    // Two customers, one with letters beyond ASCII; a design picked, two dropped.
    const customers = path.join(library, "Customers");
    await newCustomer(page, "acme tees");
    await newCustomer(page, "Zoë & Co");
    await pickCustomer(page, "acme tees");
    const chooser = page.waitForEvent("filechooser");
    await page.click('#designsHead [data-click="addPngs"]');
    await (await chooser).setFiles([path.join(incoming, "front.png")]);
    await page.waitForSelector('.design-card[data-file="front.png"]');
    await pickCustomer(page, "Zoë & Co");
    await page.evaluate((list) => {
      const transfer = new DataTransfer();
      for (const { name, bytes } of list) transfer.items.add(new File([new Uint8Array(bytes)], name, { type: "image/png" }));
      const target = /** @type {HTMLElement} */ (document.getElementById("designsColumn"));
      for (const type of ["dragenter", "dragover", "drop"]) {
        target.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
      }
    }, ["pocket.png", "star.png"].map((name) => ({ name, bytes: [...files[name]] })));
    await page.waitForFunction(() => document.querySelectorAll(".design-card").length === 2, null, { timeout: 120_000 });
    await cardsSettled(page);
    assert.ok(fs.readFileSync(path.join(customers, "acme tees", "front.png")).equals(files["front.png"]));
    assert.ok(fs.readFileSync(path.join(customers, "Zoë & Co", "pocket.png")).equals(files["pocket.png"]));

    // A design deleted: only it goes.
    await page.click('.design-card[data-file="star.png"] [data-click="deleteDesign"]');
    await page.click('#dialog button:text-is("Delete design")');
    await page.waitForFunction(() => document.querySelectorAll(".design-card").length === 1);
    assert.equal(fs.existsSync(path.join(customers, "Zoë & Co", "star.png")), false);
    assert.ok(fs.existsSync(path.join(customers, "Zoë & Co", "pocket.png")));

    // Only the letter case changes: on Windows that is the same folder, and the rename still works.
    await pickCustomer(page, "acme tees");
    await page.click('#designsHead [data-click="renameCustomer"]');
    await answerAsk(page, "Acme Tees");
    await expectToast(page, "normal: Renamed to Acme Tees.");
    assert.deepEqual(fs.readdirSync(customers).filter((n) => !n.startsWith(".")).sort(), ["Acme Tees", "Zoë & Co"]);

    // The sheet, made and sent to the RIP.
    await pickCustomer(page, "Acme Tees");
    await addToSheet(page, "front.png", 2);
    await pickCustomer(page, "Zoë & Co");
    await addToSheet(page, "pocket.png", 3);
    assert.doesNotMatch(await sheetSettled(page), /problem|Not found/i);
    await page.fill("#sheetNameField", "Spring Order");
    await page.click('#sheetBody [data-click="createSheet"][data-then="hot"]');
    await page.waitForSelector('#dialog [data-click="clearAfter"]', { timeout: 180_000 });
    assert.match(await page.textContent("#dialog"), /Sent to the RIP hot folder\./);

    const orders = path.join(library, "Order Sheets");
    assert.deepEqual(filesUnder(orders).filter((f) => !f.startsWith(".")), ["Spring Order.json", "Spring Order.png"]);
    assert.deepEqual(filesUnder(hot), ["Spring Order.png"]);
    const sheetBytes = fs.readFileSync(path.join(orders, "Spring Order.png"));
    assert.ok(fs.readFileSync(path.join(hot, "Spring Order.png")).equals(sheetBytes));
    const record = JSON.parse(fs.readFileSync(path.join(orders, "Spring Order.json"), "utf8"));
    assert.deepEqual(record.items.map((i) => `${i.customer} / ${i.file} × ${i.qty}`).sort(),
      ["Acme Tees / front.png × 2", "Zoë & Co / pocket.png × 3"]);
    const facts = pngFacts(sheetBytes);
    assert.deepEqual([facts.width, facts.dpiX, facts.dpiY], [6600, 300, 300], "22 in wide at 300 DPI");
    const compared = await checkSheet(sheetBytes, record.sheets[0], new Map([
      ["Acme Tees / front.png", front], ["Zoë & Co / pocket.png", pocket]]));
    assert.equal(compared, 2 * 900 * 600 + 3 * 600 * 480, "every pixel of the five pieces");
    // No part file or other leftover anywhere in the library or the hot folder.
    for (const root of [library, hot]) {
      for (const file of filesUnder(root)) assert.doesNotMatch(file, /\.part$/, file);
    }
    assert.deepEqual(unexpected(problems), []);
  });
});
