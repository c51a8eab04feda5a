// The library column in Debian's Chromium against `gangsheet serve --disk`: customers, importing
// designs, design cards, print widths and gap fillers, checked on screen and on disk.

import { after, afterEach, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

import { launchBrowser, makePng, missingPieces, openPage, screenshot, startServer, withModule } from "./harness.js";

const missing = missingPieces();
if (missing) console.log(`# skipping the library browser tests: ${missing}`);

const LIMIT = { timeout: 90_000 };

/** @param {import("playwright-core").Page} page */
function toastText(page) {
  return page.evaluate(() => {
    const box = document.getElementById("toast");
    return box && !box.hidden ? `${box.dataset.look}: ${box.textContent}` : "";
  });
}

/**
 * Waits for the toast to show exactly this ("normal: …" or "error: …").
 * @param {import("playwright-core").Page} page @param {string} want
 */
async function expectToast(page, want) {
  try {
    await page.waitForFunction((text) => {
      const box = document.getElementById("toast");
      return box && !box.hidden && `${box.dataset.look}: ${box.textContent}` === text;
    }, want, { timeout: 10_000 });
  } catch {
    assert.equal(await toastText(page), want);
  }
}

/** Clears the toast so that the next one can be told apart. @param {import("playwright-core").Page} page */
async function clearToast(page) {
  await page.evaluate(() => {
    const box = document.getElementById("toast");
    if (box) box.hidden = true;
  });
}

/**
 * Answers the open `ask` dialog with the text typed into its field.
 * @param {import("playwright-core").Page} page @param {string} text
 */
async function answerAsk(page, text) {
  await page.waitForSelector("#askField");
  await page.fill("#askField", text);
  await page.press("#askField", "Enter");
}

/** @param {import("playwright-core").Page} page @param {string} name */
async function newCustomer(page, name) {
  await page.click('[data-click="newCustomer"]');
  await answerAsk(page, name);
}

/** @param {import("playwright-core").Page} page @param {string} name */
async function pick(page, name) {
  await page.click(`.customer-row[data-customer="${name}"]`);
  await page.waitForSelector(`.customer-row[aria-current="true"][data-customer="${name}"]`);
}

/** The names shown in the customer list. @param {import("playwright-core").Page} page */
function listedCustomers(page) {
  return page.$$eval(".customer-row .customer-name", (rows) => rows.map((r) => r.textContent));
}

/** @param {import("playwright-core").Page} page */
function appState(page) {
  return withModule(page, "core/state.js", (m) => ({
    current: m.state.current,
    designs: m.state.designs.map((d) => d.file),
    items: m.state.sheet.items,
    customers: m.state.customers.map((c) => [c.name, c.count]),
  }));
}

/** Waits until nothing shows "Loading…" or "Reading…" in the design area. @param {import("playwright-core").Page} page */
async function cardsSettled(page) {
  await page.waitForFunction(() => {
    const area = document.getElementById("designGrid");
    return area && !/Loading…|Reading…/.test(area.textContent || "");
  }, null, { timeout: 30_000 });
}

/**
 * Drops files on the designs column as the browser hands them over: name and bytes each.
 * @param {import("playwright-core").Page} page @param {Array<{name: string, bytes: Buffer}>} files
 */
async function dropFiles(page, files) {
  await page.evaluate((list) => {
    const transfer = new DataTransfer();
    for (const { name, bytes } of list) transfer.items.add(new File([new Uint8Array(bytes)], name));
    const target = document.getElementById("designsColumn");
    for (const type of ["dragenter", "dragover", "drop"]) {
      target.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }
  }, files.map((f) => ({ name: f.name, bytes: [...f.bytes] })));
}

/**
 * Picks files with the "+ Add PNG designs" button's file chooser.
 * @param {import("playwright-core").Page} page @param {string[]} paths
 */
async function pickFiles(page, paths) {
  const chooser = page.waitForEvent("filechooser");
  await page.click('#designsHead [data-click="addPngs"]');
  await (await chooser).setFiles(paths);
}

describe("the library column on disk", { skip: missing || false }, () => {
  let server;
  let browser;
  let library;
  let customers;
  let orders;
  before(async () => {
    browser = await launchBrowser();
  });
  beforeEach(async () => {
    server = await startServer({ disk: true });
    library = (await server.call("app_paths")).defaultLibrary;
    customers = path.join(library, "Customers");
    orders = path.join(library, "Order Sheets");
  });
  afterEach(async () => {
    await server?.stop();
  });
  after(async () => {
    await browser?.close();
  });

  const folders = (dir) => fs.existsSync(dir) ? fs.readdirSync(dir).sort() : [];

  test("make a customer, find one already there, and refuse a name that cleans to nothing", LIMIT, async () => {
    const { context, page, problems } = await openPage(browser, server.url);
    await newCustomer(page, "Acme Shirts");
    await page.waitForSelector('.customer-row[aria-current="true"][data-customer="Acme Shirts"]');
    assert.ok(fs.statSync(path.join(customers, "Acme Shirts")).isDirectory());
    assert.match(await page.textContent("#designsHead"), /Design Library.*Acme Shirts/);
    assert.deepEqual(await page.$$eval("#designsHead button", (b) => b.map((x) => x.textContent)),
      ["+ Add PNG designs", "Rename", "Open folder", "Archive", "Delete"]);
    assert.equal(await page.getAttribute('#designsHead [data-click="archiveCustomer"]', "title"),
      "Hide this customer; the folder moves to Customers/.archived and can be restored");
    assert.equal(await page.textContent("#designGrid"), "No designs yet.Click + Add PNG designs, or drop PNG files here.");
    assert.equal(await page.textContent(".customer-row .customer-detail"), "0 designs");

    // A search typed before making a customer is cleared by it.
    await page.fill("#customerSearch", "zzz");
    await newCustomer(page, "ACME SHIRTS");
    await expectToast(page, "normal: ACME SHIRTS is already there.");
    assert.deepEqual(folders(customers), ["Acme Shirts"]);
    assert.equal((await appState(page)).current, "Acme Shirts");

    await newCustomer(page, " ./:: ");
    await expectToast(page, "error: Type a name first.");
    await newCustomer(page, "con");
    await page.waitForSelector('.customer-row[aria-current="true"][data-customer="con _"]');
    assert.deepEqual(folders(customers), ["Acme Shirts", "con _"]);
    assert.equal(await page.inputValue("#customerSearch"), "");
    assert.deepEqual(await listedCustomers(page), ["Acme Shirts", "con _"]);

    await page.click('[data-click="newCustomer"]');
    assert.equal(await page.textContent("#dialog .dialog-title"), "New customer");
    assert.equal(await page.textContent("#dialog .dialog-label"), "Customer name");
    assert.equal(await page.textContent("#dialog .dialog-hint"), "Makes a folder for their designs in the library.");
    assert.equal(await page.textContent('#dialog button[type="submit"]'), "Create folder");
    await page.keyboard.press("Escape");
    await context.close();
    assert.deepEqual(problems, []);
  });

  test("rename a customer: the folder, the sheet lines and every record naming it follow", LIMIT, async () => {
    fs.mkdirSync(path.join(customers, "acme"), { recursive: true });
    fs.mkdirSync(path.join(customers, "Bob"), { recursive: true });
    fs.mkdirSync(orders, { recursive: true });
    // Member order as the record was written, integer-like names included.
    const record = '{\n "name": "Order 7",\n "settings": {\n  "10": 1,\n  "2": 2.50\n },\n "items": [\n  {\n   "customer": "acme",\n' +
      '   "file": "a.png",\n   "qty": 2\n  },\n  {\n   "customer": "Bob",\n   "file": "b.png",\n   "qty": 1\n  }\n ],\n' +
      ' "sheets": [\n  {\n   "file": "Order 7.png",\n   "pieces": [\n    {\n     "customer": "acme",\n     "file": "a.png",\n' +
      '     "x": 75\n    },\n    7\n   ]\n  }\n ],\n "extra": {\n  "5": true\n }\n}';
    fs.writeFileSync(path.join(orders, "Order 7.json"), record);
    const untouched = '{"items":[{"customer":"Bob","file":"b.png","qty":1}]}';
    fs.writeFileSync(path.join(orders, "Other.json"), untouched);
    fs.writeFileSync(path.join(orders, "broken.json"), "{ not json");
    const { context, page } = await openPage(browser, server.url);
    await withModule(page, "core/state.js", (m) => {
      m.state.sheet.items.push({ customer: "acme", file: "a.png", qty: 3 }, { customer: "Bob", file: "b.png", qty: 1 });
    });
    await pick(page, "acme");

    await page.click('#designsHead [data-click="renameCustomer"]');
    assert.equal(await page.textContent("#dialog .dialog-title"), "Rename customer");
    assert.equal(await page.inputValue("#askField"), "acme");
    await answerAsk(page, "bob");
    await expectToast(page, "error: bob is already a customer.");
    assert.deepEqual(folders(customers), ["Bob", "acme"]);

    await clearToast(page);
    await page.click('#designsHead [data-click="renameCustomer"]');
    await answerAsk(page, "Acme");
    await expectToast(page, "normal: Renamed to Acme.");
    assert.deepEqual(folders(customers), ["Acme", "Bob"]);
    assert.equal(fs.readFileSync(path.join(orders, "Order 7.json"), "utf8"), record.replaceAll('"customer": "acme"', '"customer": "Acme"'));
    assert.equal(fs.readFileSync(path.join(orders, "Other.json"), "utf8"), untouched);
    assert.equal(fs.readFileSync(path.join(orders, "broken.json"), "utf8"), "{ not json");
    const state = await appState(page);
    assert.equal(state.current, "Acme");
    assert.deepEqual(state.items.map((i) => i.customer), ["Acme", "Bob"]);
    assert.deepEqual(await listedCustomers(page), ["Acme", "Bob"]);

    // Cancelled, empty and unchanged answers do nothing.
    for (const answer of [null, "  ", "Acme"]) {
      await page.click('#designsHead [data-click="renameCustomer"]');
      if (answer === null) await page.keyboard.press("Escape");
      else await answerAsk(page, answer);
    }
    assert.deepEqual(folders(customers), ["Acme", "Bob"]);
    await context.close();
  });

  test("archive twice, restore both, and delete only with the typed name", LIMIT, async () => {
    const { context, page } = await openPage(browser, server.url);
    await newCustomer(page, "Acme");
    await page.waitForSelector('.customer-row[data-customer="Acme"]');
    await withModule(page, "core/state.js", (m) => { m.state.sheet.items.push({ customer: "Acme", file: "a.png", qty: 1 }); });
    await page.click('#designsHead [data-click="archiveCustomer"]');
    assert.equal(await page.textContent("#dialog .dialog-title"), "Archive Acme?");
    assert.equal(await page.textContent("#dialog .dialog-text"),
      "The customer is hidden from the list. Their folder (designs included) moves to Customers/.archived and can be " +
      "brought back any time from Archived customers… at the bottom of the list.\n\nTheir designs are taken off the sheet you are building.");
    assert.deepEqual(await page.$$eval("#dialog .dialog-text strong", (s) => s.map((x) => x.textContent)),
      ["Customers/.archived", "Archived customers…"]);
    await page.click('#dialog button:text-is("Archive")');
    await expectToast(page, "normal: Acme archived.");
    assert.deepEqual(folders(path.join(customers, ".archived")), ["Acme"]);
    let state = await appState(page);
    assert.deepEqual([state.current, state.items, state.customers], [null, [], []]);
    assert.equal(await page.textContent("#designGrid"), "Pick a customer on the left, or make a new one.");

    await newCustomer(page, "Acme");
    await page.waitForSelector('.customer-row[aria-current="true"][data-customer="Acme"]');
    await clearToast(page);
    await page.click('#designsHead [data-click="archiveCustomer"]');
    assert.doesNotMatch(await page.textContent("#dialog .dialog-text"), /taken off the sheet/);
    await page.click('#dialog button:text-is("Archive")');
    await expectToast(page, "normal: Acme archived.");
    assert.deepEqual(folders(path.join(customers, ".archived")), ["Acme", "Acme (2)"]);

    await page.click('[data-click="showArchived"]');
    assert.equal(await page.textContent("#dialog .dialog-title"), "Archived customers");
    assert.deepEqual(await page.$$eval("#dialog .archived-name", (n) => n.map((x) => x.textContent)), ["Acme", "Acme (2)"]);
    await page.click('#dialog [data-click="restoreCustomer"][data-name="Acme (2)"]');
    await expectToast(page, "normal: Restored Acme.");
    await page.click('[data-click="showArchived"]');
    await page.click('#dialog [data-click="restoreCustomer"][data-name="Acme"]');
    await expectToast(page, "normal: Restored Acme (2).");
    assert.deepEqual(folders(customers), [".archived", "Acme", "Acme (2)"]);
    assert.equal((await appState(page)).current, "Acme (2)");
    await page.click('[data-click="showArchived"]');
    assert.equal(await page.textContent("#dialog .archived-list"), "No archived customers.");
    await page.click('#dialog button:text-is("Close")');
    assert.equal(await page.isVisible("#backdrop"), false);

    await pick(page, "Acme");
    await page.click('#designsHead [data-click="deleteCustomer"]');
    assert.equal(await page.textContent("#dialog .dialog-title"), "Delete Acme for good?");
    assert.equal(await page.textContent("#dialog .dialog-label"), "Type the customer name to confirm");
    assert.equal(await page.textContent("#dialog .dialog-hint"),
      "Deletes the folder and all 0 designs in it from disk. This cannot be undone — use Archive to just hide them. Saved gang sheets are not changed.");
    await answerAsk(page, "Acm");
    await expectToast(page, "error: The name did not match — nothing was deleted.");
    assert.ok(fs.existsSync(path.join(customers, "Acme")));
    await page.click('#designsHead [data-click="deleteCustomer"]');
    await answerAsk(page, " acme ");
    await expectToast(page, "normal: Acme deleted.");
    assert.deepEqual(folders(customers), [".archived", "Acme (2)"]);
    assert.deepEqual(await listedCustomers(page), ["Acme (2)"]);
    await context.close();
  });

  test("import by the file chooser and by drops: PNGs only, never over a file, problems named", LIMIT, async () => {
    const source = path.join(server.home, "incoming");
    fs.mkdirSync(path.join(source, "b"), { recursive: true });
    const logo = makePng(40, 30);
    fs.writeFileSync(path.join(source, "logo.png"), logo);
    fs.writeFileSync(path.join(source, "Shirt Front.PNG"), makePng(20, 20, { dpi: 0 }));
    fs.writeFileSync(path.join(source, "b", "LOGO.png"), makePng(10, 10));
    fs.writeFileSync(path.join(source, "photo.jpg"), "not a png");
    fs.writeFileSync(path.join(source, "fake.png"), "GIF89a not a png at all");
    fs.mkdirSync(path.join(customers, "Acme Shirts"), { recursive: true });
    const { context, page, problems } = await openPage(browser, server.url);

    // No customer selected: the drop is refused.
    await dropFiles(page, [{ name: "logo.png", bytes: logo }]);
    await expectToast(page, "error: Pick a customer first, then add designs.");

    await pick(page, "Acme Shirts");
    await pickFiles(page, [path.join(source, "logo.png"), path.join(source, "Shirt Front.PNG")]);
    await expectToast(page, "normal: 2 designs added to Acme Shirts.");
    await page.waitForSelector('.design-card[data-file="Shirt Front.PNG"]');
    assert.deepEqual(folders(path.join(customers, "Acme Shirts")).filter((f) => !f.startsWith(".")), ["Shirt Front.PNG", "logo.png"]);
    assert.deepEqual(fs.readFileSync(path.join(customers, "Acme Shirts", "logo.png")), logo);

    // The same name again, in any case, moves on to the next free number.
    await pickFiles(page, [path.join(source, "b", "LOGO.png")]);
    await expectToast(page, "normal: 1 design added to Acme Shirts.");
    await clearToast(page);
    await dropFiles(page, [{ name: "logo.png", bytes: logo }, { name: "notes.jpg", bytes: Buffer.from("x") }]);
    await expectToast(page, "normal: 1 design added to Acme Shirts.");
    await page.waitForSelector('.design-card[data-file="logo (3).png"]');
    assert.deepEqual(folders(path.join(customers, "Acme Shirts")).filter((f) => !f.startsWith(".")),
      ["LOGO (2).png", "Shirt Front.PNG", "logo (3).png", "logo.png"]);
    assert.deepEqual(await page.$$eval(".design-card .card-name", (n) => n.map((x) => x.textContent)),
      ["LOGO (2)", "logo (3)", "logo", "Shirt Front"]);
    assert.equal(await page.textContent('.customer-row[data-customer="Acme Shirts"] .customer-count'), "4");

    await clearToast(page);
    await dropFiles(page, [{ name: "photo.jpg", bytes: Buffer.from("x") }]);
    await expectToast(page, "error: Only PNG files can be added.");
    // Two added and one refused: only the error toast is seen, naming the refused file.
    await pickFiles(page, [path.join(source, "fake.png"), path.join(source, "logo.png"), path.join(source, "photo.jpg"),
      path.join(source, "Shirt Front.PNG")]);
    await expectToast(page, "error: fake.png: not a PNG file");
    assert.deepEqual(folders(path.join(customers, "Acme Shirts")).filter((f) => !f.startsWith(".")),
      ["LOGO (2).png", "Shirt Front (2).png", "Shirt Front.PNG", "logo (3).png", "logo (4).png", "logo.png"]);
    await context.close();
    // The refused file's header check answers 400, as a refused command does.
    const expected = (p) => /HTTP 400: .*\/ipc\/png_header$/.test(p) || /status of 400/.test(p);
    assert.deepEqual(problems.filter((p) => !expected(p)), []);
  });

  test("the letter strip and the search: names without a letter show only under All", LIMIT, async () => {
    for (const name of ["3D Prints", "Émile", "Acme", "Lilac Co", "Bob", ".git"]) fs.mkdirSync(path.join(customers, name), { recursive: true });
    const { context, page } = await openPage(browser, server.url);
    await page.waitForFunction(() => document.querySelectorAll(".customer-row").length === 5);
    assert.deepEqual(await listedCustomers(page), ["3D Prints", "Acme", "Bob", "Émile", "Lilac Co"]);
    assert.equal(await page.textContent("#customerCount"), "5");
    const enabled = await page.$$eval(".letter", (l) => l.filter((x) => !x.disabled).map((x) => x.textContent));
    assert.deepEqual(enabled, ["All", "A", "B", "L"]);
    await page.click('.letter[data-letter="A"]');
    assert.deepEqual(await listedCustomers(page), ["Acme"]);
    await page.fill("#customerSearch", "lilac");
    assert.equal(await page.textContent("#customerList"), "No customer starts with A.");
    await page.click('.letter[data-letter="A"]');
    assert.deepEqual(await listedCustomers(page), ["Lilac Co"]);
    await page.fill("#customerSearch", "ac");
    assert.deepEqual(await listedCustomers(page), ["Acme", "Lilac Co"]);
    await page.fill("#customerSearch", "ÉMI");
    assert.deepEqual(await listedCustomers(page), ["Émile"]);
    await page.fill("#customerSearch", "3d");
    assert.deepEqual(await listedCustomers(page), ["3D Prints"]);
    await context.close();
  });
});


