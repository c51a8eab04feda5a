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

/**
 * Waits until the page holds no unsaved facts (a facts pass saves what it worked out after the
 * cards are drawn; the refresh leaves a customer with unsaved facts alone).
 * @param {import("playwright-core").Page} page
 */
async function factsSaved(page) {
  const deadline = Date.now() + 30_000;
  while (!(await withModule(page, "core/state.js", (m) => m.state.metaDirty.size === 0))) {
    assert.ok(Date.now() < deadline, "the facts were never saved");
    await new Promise((r) => setTimeout(r, 50));
  }
}

/** The facts file of a customer, parsed. @param {string} folder */
function factsOf(folder) {
  return JSON.parse(fs.readFileSync(path.join(folder, ".designs.json"), "utf8")).files;
}

/**
 * Waits until the facts file of a customer satisfies `ready` (saves are not always waited for).
 * @param {string} folder @param {(files: Record<string, any>) => boolean} ready
 */
async function factsWhen(folder, ready) {
  const deadline = Date.now() + 10_000;
  for (;;) {
    let files = null;
    try {
      files = factsOf(folder);
    } catch {
      files = null;
    }
    if ((files && ready(files)) || Date.now() > deadline) return files ?? factsOf(folder);
    await new Promise((r) => setTimeout(r, 50));
  }
}

/** The text of a card, its parts joined by "|". @param {import("playwright-core").Page} page @param {string} file */
function cardText(page, file) {
  return page.$eval(`.design-card[data-file="${file}"] .card-body`, (body) =>
    [...body.children].map((c) => c instanceof HTMLSelectElement || c.querySelector("select")
      ? `[${c.querySelector("select")?.selectedOptions[0]?.textContent}]${c.querySelector("input") ? " field" : ""}`
      : (c.innerText || c.textContent || "").replace(/\n/g, " / ")).join("|"));
}

/**
 * Chooses an entry of a card's print-width list.
 * @param {import("playwright-core").Page} page @param {string} file @param {string} value
 */
async function chooseWidth(page, file, value) {
  await page.selectOption(`.design-card[data-file="${file}"] select[aria-label="Print width"]`, value);
}

/**
 * Types a width into a card's width field and commits it.
 * @param {import("playwright-core").Page} page @param {string} file @param {string} text
 */
async function typeWidth(page, file, text) {
  const field = `.design-card[data-file="${file}"] input.width-field`;
  await page.fill(field, text);
  await page.press(field, "Tab");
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

    // A folder another computer made meanwhile: the message names the customer, not a path, and
    // the list shows the newcomer.
    fs.mkdirSync(path.join(customers, "Zed2"));
    await clearToast(page);
    await page.click('#designsHead [data-click="renameCustomer"]');
    await answerAsk(page, "Zed2");
    await expectToast(page, "error: Zed2 is already a customer, made on another computer meanwhile. Acme was not renamed.");
    assert.deepEqual(folders(customers), ["Acme", "Bob", "Zed2"]);
    await page.waitForSelector('.customer-row[data-customer="Zed2"]');
    assert.equal((await appState(page)).current, "Acme");

    // Cancelled, empty and unchanged answers do nothing.
    for (const answer of [null, "  ", "Acme"]) {
      await page.click('#designsHead [data-click="renameCustomer"]');
      if (answer === null) await page.keyboard.press("Escape");
      else await answerAsk(page, answer);
    }
    assert.deepEqual(folders(customers), ["Acme", "Bob", "Zed2"]);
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

  test("cards fill in as facts arrive; print widths snap and land in the facts file", LIMIT, async () => {
    const acme = path.join(customers, "Acme Shirts");
    fs.mkdirSync(acme, { recursive: true });
    fs.writeFileSync(path.join(acme, "wide.png"), makePng(3400, 60, { dpi: 0 }));
    fs.writeFileSync(path.join(acme, "odd.png"), makePng(3300, 60, { dpi: 0 }));
    fs.writeFileSync(path.join(acme, "own.png"), makePng(3456, 60, { dpi: 300 }));
    fs.writeFileSync(path.join(acme, "soft.png"), makePng(300, 150, { dpi: 150, rgba: [255, 255, 255, 90] }));
    fs.writeFileSync(path.join(acme, "clear.png"), makePng(40, 40, { rgba: [0, 0, 0, 0] }));
    const { context, page, problems } = await openPage(browser, server.url);
    await page.evaluate(() => {
      const area = document.getElementById("designGrid");
      new MutationObserver(() => {
        if (area?.querySelector(".card-reading")) area.dataset.sawReading = "yes";
      }).observe(area, { childList: true, subtree: true });
    });
    await page.click('.customer-row[data-customer="Acme Shirts"]');
    await cardsSettled(page);
    assert.equal(await page.getAttribute("#designGrid", "data-saw-reading"), "yes", "the cards said Reading… first");
    await screenshot(page, "library-cards-1440x920-dark");

    assert.equal(await cardText(page, "wide.png"),
      "wide|3400 × 60 px|[Set print width] field|No DPI saved in the file — set its print width");
    assert.equal(await cardText(page, "own.png"),
      "own|11.52 × 0.2 in / 3456 × 60 px|[Original size]|300 DPI ✓|Add to sheet");
    assert.match(await cardText(page, "soft.png"), /^soft\|2 × 1 in \/ 300 × 150 px\|\[Original size\]\|Soft edges: white-ink halo risk\|⚠ 150 DPI — may print soft\|Add to sheet$/);
    assert.match(await page.getAttribute('.design-card[data-file="soft.png"] .badge', "title"), /^\d+(\.\d)?% of the art is in soft, semi-transparent areas/);
    assert.equal(await cardText(page, "clear.png"), "clear|0.13 × 0.13 in / 40 × 40 px|It is completely transparent — there is nothing to print");
    assert.equal(await page.$('.design-card[data-file="clear.png"] .card-star'), null);
    assert.ok(fs.existsSync(path.join(acme, ".thumbs", "wide.png")));
    await page.waitForSelector('.design-card[data-file="wide.png"] .card-picture img');

    // Adult Front on 3400 pixels: 295.65 DPI snaps to 300.
    await chooseWidth(page, "wide.png", "11.5");
    await expectToast(page, "normal: Set to 11.33 in wide (300 DPI). Ruvex does not add detail.");
    assert.equal((await factsWhen(acme, (f) => f["wide.png"].dpiSet === 300))["wide.png"].dpiSet, 300);
    assert.equal(await cardText(page, "wide.png"), "wide|11.33 × 0.2 in / 3400 × 60 px|[Custom…] field|300 DPI ✓|Add to sheet");
    assert.equal(await page.inputValue('.design-card[data-file="wide.png"] input.width-field'), "11.33");

    // Near neither 300 nor 150: the DPI is kept.
    await typeWidth(page, "odd.png", "11.5");
    await expectToast(page, "normal: At 11.5 in this design is 287 DPI. Ruvex keeps that resolution and does not add detail.");
    assert.equal((await factsWhen(acme, (f) => f["odd.png"].dpiSet))["odd.png"].dpiSet, 287);
    // 3300 pixels at 287 DPI is 11.5 in: the named width is chosen, and no field shows.
    assert.equal(await cardText(page, "odd.png"), 'odd|11.5 × 0.21 in / 3300 × 60 px|[Adult Front 11.5"]|⚠ 287 DPI — may print soft|Add to sheet');
    await chooseWidth(page, "odd.png", "custom");
    for (const bad of ["0", "-2", "1e"]) {
      await clearToast(page);
      const field = '.design-card[data-file="odd.png"] input.width-field';
      await page.fill(field, "");
      await page.type(field, bad);
      await page.press(field, "Tab");
      await expectToast(page, "error: Type the width in inches.");
    }
    assert.equal(factsOf(acme)["odd.png"].dpiSet, 287);

    // "Custom…" shows the field and saves nothing; "Original size" takes the set DPI away again.
    const before = fs.readFileSync(path.join(acme, ".designs.json"), "utf8");
    await chooseWidth(page, "own.png", "custom");
    await page.waitForSelector('.design-card[data-file="own.png"] input.width-field');
    assert.equal(await page.inputValue('.design-card[data-file="own.png"] input.width-field'), "11.52");
    assert.equal(fs.readFileSync(path.join(acme, ".designs.json"), "utf8"), before);
    await chooseWidth(page, "wide.png", "");
    await factsWhen(acme, (f) => !("dpiSet" in f["wide.png"]));
    assert.equal(factsOf(acme)["wide.png"].dpiSet, undefined);
    await page.waitForFunction(() => /No DPI saved in the file/.test(document.querySelector('.design-card[data-file="wide.png"]')?.textContent ?? ""));

    // The star and "Fill gaps anywhere" land in the file; unmarking clears both.
    await page.click('.design-card[data-file="own.png"] .card-star');
    await page.waitForSelector('.design-card[data-file="own.png"] .card-star[aria-pressed="true"]');
    assert.equal(await page.textContent('.design-card[data-file="own.png"] .card-star'), "★");
    assert.equal(await page.getAttribute('.design-card[data-file="own.png"] .card-star', "title"), "Gap Filler — click to unmark");
    await page.check('.design-card[data-file="own.png"] .filler-shop input');
    let files = await factsWhen(acme, (f) => f["own.png"].filler === true && f["own.png"].shopFiller === true);
    assert.deepEqual([files["own.png"].filler, files["own.png"].shopFiller], [true, true]);
    await page.click('.design-card[data-file="own.png"] .card-star');
    files = await factsWhen(acme, (f) => f["own.png"].filler === false);
    assert.deepEqual([files["own.png"].filler, files["own.png"].shopFiller], [false, false]);
    assert.equal(await page.$('.design-card[data-file="own.png"] .filler-shop'), null);
    await context.close();
    assert.deepEqual(problems, []);
  });

  test("rename a design: the file, its thumbnail, facts, sheet line and records follow; then delete it", LIMIT, async () => {
    const acme = path.join(customers, "Acme");
    fs.mkdirSync(acme, { recursive: true });
    fs.writeFileSync(path.join(acme, "logo.png"), makePng(300, 300));
    fs.writeFileSync(path.join(acme, "other.png"), makePng(300, 300));
    fs.mkdirSync(orders, { recursive: true });
    const record = (file) => JSON.stringify({ name: "R", items: [{ customer: "Acme", file, qty: 2 }, { customer: "Bob", file: "logo.png", qty: 1 }],
      sheets: [{ file: "R.png", pieces: [{ customer: "Acme", file, x: 0 }] }] }, null, 1);
    fs.writeFileSync(path.join(orders, "R.json"), record("logo.png"));
    const { context, page } = await openPage(browser, server.url);
    await pick(page, "Acme");
    await cardsSettled(page);
    await page.click('.design-card[data-file="logo.png"] .card-star');
    await factsWhen(acme, (f) => f["logo.png"].filler === true);
    await withModule(page, "core/state.js", (m) => { m.state.sheet.items.push({ customer: "Acme", file: "logo.png", qty: 4 }); });

    await page.click('.design-card[data-file="logo.png"] [data-click="renameDesign"]');
    assert.equal(await page.textContent("#dialog .dialog-title"), "Rename design");
    assert.equal(await page.inputValue("#askField"), "logo");
    await answerAsk(page, "OTHER.png");
    await expectToast(page, "error: OTHER.png is already in Acme.");
    await page.click('.design-card[data-file="logo.png"] [data-click="renameDesign"]');
    await answerAsk(page, "Logo.PNG");
    await expectToast(page, "normal: Renamed to Logo.");
    await page.waitForSelector('.design-card[data-file="Logo.png"]');
    assert.deepEqual(folders(acme), [".designs.json", ".thumbs", "Logo.png", "other.png"]);
    assert.deepEqual(folders(path.join(acme, ".thumbs")), ["Logo.png", "other.png"]);
    const files = await factsWhen(acme, (f) => "Logo.png" in f);
    assert.deepEqual([Object.keys(files).sort(), files["Logo.png"].filler], [["Logo.png", "other.png"], true]);
    assert.equal(fs.readFileSync(path.join(orders, "R.json"), "utf8"), record("Logo.png"));
    assert.deepEqual((await appState(page)).items, [{ customer: "Acme", file: "Logo.png", qty: 4 }]);

    await page.click('.design-card[data-file="Logo.png"] [data-click="deleteDesign"]');
    assert.equal(await page.textContent("#dialog .dialog-title"), "Delete this design?");
    assert.equal(await page.textContent("#dialog .dialog-text"),
      "Logo.png is deleted from Acme's folder on disk. This can't be undone.\nIt is also taken off the sheet you are building." +
      "\n\nGang sheets already saved in Order Sheets are not changed.");
    await page.click('#dialog button:text-is("Delete design")');
    await expectToast(page, "normal: Deleted Logo.png.");
    assert.deepEqual(folders(acme), [".designs.json", ".thumbs", "other.png"]);
    assert.deepEqual(folders(path.join(acme, ".thumbs")), ["other.png"]);
    assert.deepEqual(Object.keys(await factsWhen(acme, (f) => !("Logo.png" in f))), ["other.png"]);
    assert.deepEqual((await appState(page)).items, []);
    assert.equal(fs.readFileSync(path.join(orders, "R.json"), "utf8"), record("Logo.png"));
    await context.close();
  });

  test("two pages on one library set widths on two designs of one customer: both are kept", LIMIT, async () => {
    const acme = path.join(customers, "Acme");
    fs.mkdirSync(acme, { recursive: true });
    fs.writeFileSync(path.join(acme, "a.png"), makePng(3450, 40, { dpi: 0 }));
    fs.writeFileSync(path.join(acme, "b.png"), makePng(1700, 40, { dpi: 0 }));
    const one = await openPage(browser, server.url);
    const two = await openPage(browser, server.url);
    for (const { page } of [one, two]) {
      await pick(page, "Acme");
      await cardsSettled(page);
      // Each page's first pass saves the facts it worked out; the widths are set after that.
      await factsSaved(page);
    }
    await typeWidth(one.page, "a.png", "11.5");
    await typeWidth(two.page, "b.png", "11.5");
    await expectToast(two.page, "normal: Set to 11.33 in wide (150 DPI). Ruvex does not add detail.");
    const files = await factsWhen(acme, (f) => f["a.png"].dpiSet && f["b.png"].dpiSet);
    assert.deepEqual([files["a.png"].dpiSet, files["b.png"].dpiSet], [300, 150]);
    // 3450 pixels at 11.5 in is 300 DPI exactly: no message.
    assert.equal(await toastText(one.page), "");
    await one.context.close();
    await two.context.close();
  });

  test("back at the window: a design added outside shows, and typed quantities survive", LIMIT, async () => {
    const acme = path.join(customers, "Acme");
    fs.mkdirSync(acme, { recursive: true });
    fs.writeFileSync(path.join(acme, "a.png"), makePng(300, 300));
    const { context, page } = await openPage(browser, server.url);
    await pick(page, "Acme");
    await cardsSettled(page);
    await factsSaved(page);
    await page.fill('.design-card[data-file="a.png"] input.card-qty', "7");
    const focus = () => page.evaluate(() => window.dispatchEvent(new Event("focus")));
    // Nothing changed: nothing is redrawn.
    await page.evaluate(() => { document.querySelector(".design-card").dataset.marker = "kept"; });
    await focus();
    await page.waitForTimeout(500);
    assert.equal(await page.getAttribute(".design-card", "data-marker"), "kept");
    fs.writeFileSync(path.join(acme, "b.png"), makePng(200, 200));
    await focus();
    await page.waitForSelector('.design-card[data-file="b.png"]');
    await cardsSettled(page);
    await factsSaved(page);
    assert.equal(await page.inputValue('.design-card[data-file="a.png"] input.card-qty'), "7");
    // A width set on another computer shows too (written once this page's save of b.png has landed,
    // or that save, reading the file before this write, would put the old entry back).
    const files = await factsWhen(acme, (f) => "a.png" in f && "b.png" in f);
    files["a.png"].dpiSet = 150;
    fs.writeFileSync(path.join(acme, ".designs.json"), JSON.stringify({ files }, null, 1));
    await focus();
    await page.waitForFunction(() => /2 × 2 in/.test(document.querySelector('.design-card[data-file="a.png"]')?.textContent ?? ""));
    assert.equal(await page.inputValue('.design-card[data-file="a.png"] input.card-qty'), "7");
    await context.close();
  });

  test("clicking quickly through customers leaves only the last one's designs", LIMIT, async () => {
    for (const [name, count] of [["A", 6], ["B", 6], ["C", 2]]) {
      fs.mkdirSync(path.join(customers, name), { recursive: true });
      for (let i = 0; i < count; i++) fs.writeFileSync(path.join(customers, name, `${name}${i}.png`), makePng(800, 800));
    }
    const { context, page } = await openPage(browser, server.url);
    await page.waitForSelector('.customer-row[data-customer="C"]');
    for (const name of ["A", "B", "C"]) await page.click(`.customer-row[data-customer="${name}"]`);
    await cardsSettled(page);
    await page.waitForTimeout(1500);
    assert.deepEqual(await page.$$eval(".design-card", (c) => c.map((x) => x.dataset.file)), ["C0.png", "C1.png"]);
    assert.deepEqual((await appState(page)).designs, ["C0.png", "C1.png"]);
    await context.close();
  });

  test("the column in both themes at 1440 × 920 and 900 × 600: nothing spills out of the cards", LIMIT, async () => {
    const acme = path.join(customers, "Acme Shirts");
    fs.mkdirSync(path.join(customers, ".archived", "Old Client"), { recursive: true });
    fs.mkdirSync(acme, { recursive: true });
    fs.writeFileSync(path.join(acme, "A very long design name for the front of a shirt.png"), makePng(3400, 1200, { margin: 60 }));
    fs.writeFileSync(path.join(acme, "no dpi.png"), makePng(900, 900, { dpi: 0, margin: 120, rgba: [240, 200, 40, 255] }));
    fs.writeFileSync(path.join(acme, "banner.png"), makePng(7200, 300, { dpi: 300, rgba: [40, 120, 240, 255] }));
    fs.writeFileSync(path.join(acme, "soft.png"), makePng(600, 300, { dpi: 150, rgba: [255, 255, 255, 90] }));
    fs.writeFileSync(path.join(acme, "huge.png"), makePng(250, 230, { dpi: 10, rgba: [16, 185, 129, 255] }));
    const { context, page, problems } = await openPage(browser, server.url);
    await pick(page, "Acme Shirts");
    await cardsSettled(page);
    await page.waitForFunction(() => document.querySelectorAll(".design-card .card-picture img").length === 5);
    assert.equal(await cardText(page, "banner.png"), "banner|24 × 1 in / 7200 × 300 px|[Original size]|300 DPI ✓|Goes on turned sideways|Add to sheet");
    assert.equal(await cardText(page, "huge.png"),
      "huge|25 × 23 in / 250 × 230 px|[Original size]|⚠ 10 DPI — low resolution, likely blurry|Wider than the 22 in sheet|Add to sheet");
    await page.click(".designs-head");
    await page.keyboard.press("4");
    await page.waitForFunction(() => /Stays upright in this layout, so it is too wide/.test(document.querySelector('.design-card[data-file="banner.png"]')?.textContent ?? ""));
    await page.keyboard.press("1");
    for (const [width, height] of [[1440, 920], [900, 600]]) {
      await page.setViewportSize({ width, height });
      for (const theme of ["dark", "light"]) {
        if ((await page.getAttribute("html", "data-theme")) !== theme) await page.click("#themeButton");
        await page.waitForSelector(`html[data-theme="${theme}"]`);
        const spill = await page.$$eval(".design-card, #designsHead", (boxes) => boxes.flatMap((box) =>
          [...box.querySelectorAll("*")].filter((e) => {
            const r = e.getBoundingClientRect();
            const b = box.getBoundingClientRect();
            return r.width > 0 && (r.right > b.right + 1 || r.left < b.left - 1);
          }).map((e) => `${e.className || e.tagName}`)));
        assert.deepEqual(spill, [], `${width} × ${height} ${theme}`);
        assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth), true);
        // The customer column shows whole names and the search field's whole hint.
        const cut = await page.evaluate(() => {
          const out = [...document.querySelectorAll(".customer-name")]
            .filter((n) => n.scrollWidth > n.clientWidth + 1 || n.scrollHeight > n.clientHeight + 1).map((n) => n.textContent);
          const search = /** @type {HTMLInputElement} */ (document.getElementById("customerSearch"));
          const style = getComputedStyle(search);
          const g = document.createElement("canvas").getContext("2d");
          if (g) g.font = `${style.fontSize} ${style.fontFamily}`;
          const room = search.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
          if (!g || g.measureText(search.placeholder).width > room) out.push(search.placeholder);
          return out;
        });
        assert.deepEqual(cut, [], `${width} × ${height}`);
        await screenshot(page, `library-${width}x${height}-${theme}`);
      }
    }
    await page.click('[data-click="showArchived"]');
    await screenshot(page, "library-archived-900x600-light");
    await page.click('#dialog button:text-is("Close")');
    await context.close();
    assert.deepEqual(problems, []);
  });

  test("Add to sheet adds the card's quantity; the card and the customer's row show the copies", LIMIT, async () => {
    const acme = path.join(customers, "Acme");
    fs.mkdirSync(acme, { recursive: true });
    fs.writeFileSync(path.join(acme, "a.png"), makePng(300, 300));
    fs.writeFileSync(path.join(acme, "b.png"), makePng(300, 300));
    const { context, page } = await openPage(browser, server.url);
    await pick(page, "Acme");
    await cardsSettled(page);
    await page.fill('.design-card[data-file="a.png"] input.card-qty', "3");
    await page.fill('.design-card[data-file="b.png"] input.card-qty', "9");
    await page.click('.design-card[data-file="a.png"] button:text-is("Add to sheet")');
    await page.waitForSelector('.design-card.on-sheet[data-file="a.png"] button:text-is("Add more")');
    assert.match(await cardText(page, "a.png"), /\|Add more\|On the sheet: 3$/);
    assert.deepEqual((await appState(page)).items, [{ customer: "Acme", file: "a.png", qty: 3 }]);
    // The other card keeps what was typed in it.
    assert.equal(await page.inputValue('.design-card[data-file="b.png"] input.card-qty'), "9");
    await page.fill('.design-card[data-file="a.png"] input.card-qty', "2");
    await page.press('.design-card[data-file="a.png"] input.card-qty', "Enter");
    await page.waitForFunction(() => /On the sheet: 5/.test(document.querySelector('.design-card[data-file="a.png"]')?.textContent ?? ""));
    assert.deepEqual((await appState(page)).items, [{ customer: "Acme", file: "a.png", qty: 5 }]);
    // The customer's row follows the sheet, whichever column changed it.
    const row = (text) => page.waitForSelector(`.customer-row[data-customer="Acme"] .customer-detail:text-is("${text}")`);
    await row("2 designs · 5 on sheet");
    await page.fill("#sheetBody .sheet-line input.qty", "7");
    await page.press("#sheetBody .sheet-line input.qty", "Tab");
    await row("2 designs · 7 on sheet");
    await page.click('#sheetBody .sheet-line [data-click="removeItem"]');
    await row("2 designs");
    await context.close();
  });

  test("a long list: pictures are read only near the screen and let go far from it, then come back", LIMIT, async () => {
    const many = path.join(customers, "Many");
    fs.mkdirSync(many, { recursive: true });
    const art = makePng(30, 30);
    for (let i = 1; i <= 70; i++) fs.writeFileSync(path.join(many, `art ${String(i).padStart(2, "0")}.png`), art);
    const { context, page } = await openPage(browser, server.url, { width: 900, height: 600 });
    // Every display handle the page lets go of.
    await page.evaluate(() => {
      const revoke = URL.revokeObjectURL.bind(URL);
      window.revokedUrls = [];
      URL.revokeObjectURL = (url) => {
        window.revokedUrls.push(url);
        revoke(url);
      };
    });
    await pick(page, "Many");
    await page.waitForFunction(() => document.querySelectorAll(".design-card").length === 70, null, { timeout: 30_000 });
    await cardsSettled(page);
    await factsSaved(page);
    const picture = (file) => page.$eval(`.design-card[data-file="${file}"]`, (card) => {
      const img = card.querySelector(".card-picture img");
      return img instanceof HTMLImageElement ? { src: img.src, shown: img.complete && img.naturalWidth > 0 } : null;
    });
    // Whether a display handle still shows a picture.
    const loads = (src) => page.evaluate((url) => new Promise((resolve) => {
      const img = new Image();
      img.onload = () => resolve("shows");
      img.onerror = () => resolve("gone");
      img.src = url;
    }), src);
    const held = () => withModule(page, "core/state.js", (m) => [...m.state.thumbs.keys()].map((k) => k.split(" / ").pop()));
    await page.waitForSelector('.design-card[data-file="art 02.png"] .card-picture img');
    const first = await picture("art 02.png");
    assert.ok(first?.shown);
    assert.equal(await loads(first.src), "shows");
    assert.ok((await held()).length < 20, `${(await held()).length} pictures held for a screen of a few cards`);
    // A design on the sheet keeps its picture: the sheet panel draws it.
    await page.click('.design-card[data-file="art 01.png"] [data-click="addToSheet"]');
    await page.waitForFunction(() => /On the sheet: 1/.test(document.querySelector('.design-card[data-file="art 01.png"]')?.textContent ?? ""));
    const kept = await picture("art 01.png");

    // Far down the list the first cards' pictures are let go: handle revoked, picture gone.
    await page.$eval('.design-card[data-file="art 70.png"]', (card) => card.scrollIntoView());
    await page.waitForSelector('.design-card[data-file="art 70.png"] .card-picture img');
    await page.waitForFunction((src) => window.revokedUrls.includes(src), first.src);
    assert.equal(await picture("art 02.png"), null);
    const farHeld = await held();
    assert.ok(!farHeld.includes("art 02.png") && farHeld.includes("art 70.png"), farHeld.join(", "));
    assert.ok(farHeld.length < 30, `${farHeld.length} pictures held after scrolling to the end`);
    assert.equal(await loads(first.src), "gone");
    assert.deepEqual(await picture("art 01.png"), kept);
    assert.ok(!(await page.evaluate((src) => window.revokedUrls.includes(src), kept.src)));
    assert.deepEqual(await page.$$eval(".design-card .card-name", (n) => n.slice(-2).map((x) => x.textContent)), ["art 69", "art 70"]);

    // Back at the top the picture is read again, under a new handle.
    await page.$eval('.design-card[data-file="art 02.png"]', (card) => card.scrollIntoView());
    await page.waitForFunction(() => {
      const img = document.querySelector('.design-card[data-file="art 02.png"] .card-picture img');
      return img instanceof HTMLImageElement && img.complete && img.naturalWidth > 0;
    });
    const again = await picture("art 02.png");
    assert.notEqual(again?.src, first.src);
    assert.equal(await loads(again?.src), "shows");
    for (let tries = 0; (await held()).includes("art 70.png"); tries++) {
      assert.ok(tries < 100, "the end of the list is let go in turn");
      await page.waitForTimeout(50);
    }
    // Another customer's cards: only the picture of the design on the sheet is still held.
    await newCustomer(page, "Other");
    await page.waitForSelector('.customer-row[aria-current="true"][data-customer="Other"]');
    assert.deepEqual(await held(), ["art 01.png"]);
    await context.close();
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


