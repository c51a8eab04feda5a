// Two shop computers on one library: two `gangsheet serve --disk`, each with its own home and
// settings naming the same library and hot folder, each driven by its own page in Chromium.

import { after, afterEach, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

import {
  filesUnder, launchBrowser, makePng, missingPieces, openPage, pngFacts, startSharedLibrary, withModule,
} from "./harness.js";
import {
  addToSheet, appState, cardsSettled, clearToast, expectToast, factsSaved, jsonWhen, listedCustomers, pageHolds,
  pickCustomer, sheetSettled, typeWidth, unexpected, windowFocus,
} from "./drive.js";

const missing = missingPieces();
if (missing) console.log(`# skipping the two-computer tests: ${missing}`);

const LIMIT = { timeout: 120_000 };

describe("two computers on one library", { skip: missing || false }, () => {
  let browser;
  /** @type {import("./harness.js").SharedLibrary} */
  let shop;
  let customers;
  /** @type {Array<Awaited<ReturnType<typeof openPage>>>} */
  let opened = [];
  before(async () => {
    browser = await launchBrowser();
  });
  beforeEach(async () => {
    shop = await startSharedLibrary(2);
    customers = path.join(shop.library, "Customers");
    opened = [];
  });
  afterEach(async () => {
    for (const { context } of opened) await context.close();
    await shop?.stop();
  });
  after(async () => {
    await browser?.close();
  });

  /** Opens each computer's page; every page must end the test without a console or page error. */
  async function openBoth() {
    opened = [await openPage(browser, shop.servers[0].url), await openPage(browser, shop.servers[1].url)];
    return opened;
  }

  /** @param {RegExp[][]} [caused] per page, the failures the test provoked there */
  function noProblems(caused = []) {
    opened.forEach(({ problems }, i) => assert.deepEqual(unexpected(problems, caused[i]), [], `computer ${i + 1}`));
  }

  /** @param {string} customer @param {Record<string, Buffer>} files */
  function seed(customer, files) {
    fs.mkdirSync(path.join(customers, customer), { recursive: true });
    for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(customers, customer, name), bytes);
  }

  const factsOf = (customer) => path.join(customers, customer, ".designs.json");

  test("both set print widths on different designs of one customer: both widths are kept", LIMIT, async () => {
    seed("Acme", { "a.png": makePng(3450, 40, { dpi: 0 }), "b.png": makePng(1700, 40, { dpi: 0 }) });
    const [one, two] = await openBoth();
    for (const { page } of [one, two]) {
      await pickCustomer(page, "Acme");
      await factsSaved(page);
    }
    await jsonWhen(factsOf("Acme"), (v) => "a.png" in v.files && "b.png" in v.files);
    // One after the other, as two people at two counters do: the second save reads the file after
    // the first one's write. (Two saves within the same few milliseconds still race: each reads
    // the file before the other writes it, and the later write wins.)
    await typeWidth(one.page, "a.png", "11.5");
    await jsonWhen(factsOf("Acme"), (v) => v.files["a.png"]?.dpiSet === 300);
    await typeWidth(two.page, "b.png", "11.5");
    const files = (await jsonWhen(factsOf("Acme"), (v) => v.files["a.png"]?.dpiSet && v.files["b.png"]?.dpiSet)).files;
    assert.deepEqual([files["a.png"].dpiSet, files["b.png"].dpiSet], [300, 150]);
    // Each computer sees the other's width once its window is back in front.
    for (const [{ page }, file, size] of [[one, "b.png", /11\.33 × 0\.27 in/], [two, "a.png", /11\.5 × 0\.13 in/]]) {
      await factsSaved(page);
      await windowFocus(page);
      await page.waitForFunction(({ file, source }) =>
        new RegExp(source).test(document.querySelector(`.design-card[data-file="${file}"]`)?.textContent ?? ""),
      { file, source: size.source }, { timeout: 15_000 });
    }
    assert.deepEqual(filesUnder(customers), ["Acme/", "Acme/.designs.json", "Acme/.thumbs/", "Acme/.thumbs/a.png",
      "Acme/.thumbs/b.png", "Acme/a.png", "Acme/b.png"]);
    noProblems();
  });

  test("both set print widths at the same moment, round after round: no width is lost", LIMIT, async () => {
    const rounds = 10;
    const files = {};
    for (let i = 0; i < rounds; i++) {
      files[`a${i}.png`] = makePng(3000, 40, { dpi: 0 });
      files[`b${i}.png`] = makePng(3000, 40, { dpi: 0 });
    }
    seed("Acme", files);
    const [one, two] = await openBoth();
    for (const { page } of [one, two]) {
      await pickCustomer(page, "Acme");
      await factsSaved(page);
    }
    await jsonWhen(factsOf("Acme"), (v) => Object.keys(v.files).length === 2 * rounds);
    // Each round both computers commit a width on their own design at once, so both saves read
    // the file before either writes it.
    for (let i = 0; i < rounds; i++) {
      await Promise.all([typeWidth(one.page, `a${i}.png`, "10"), typeWidth(two.page, `b${i}.png`, "12")]);
    }
    for (const { page } of [one, two]) await factsSaved(page);
    const saved = (await jsonWhen(factsOf("Acme"), (v) => Object.values(v.files).every((f) => f.dpiSet))).files;
    for (let i = 0; i < rounds; i++) {
      assert.deepEqual([saved[`a${i}.png`].dpiSet, saved[`b${i}.png`].dpiSet], [300, 250], `round ${i}`);
    }
    noProblems();
  });

  test("one renames a customer the other shows: the other's next disk step fails, and its next focus shows the new name",
    LIMIT, async () => {
      seed("Acme", { "logo.png": makePng(600, 600) });
      seed("Bolt", { "bolt.png": makePng(300, 300) });
      const [one, two] = await openBoth();
      await pickCustomer(one.page, "Acme");
      await pickCustomer(two.page, "Acme");
      await factsSaved(one.page);
      await factsSaved(two.page);

      await one.page.click('#designsHead [data-click="renameCustomer"]');
      await one.page.fill("#askField", "Acme Co");
      await one.page.press("#askField", "Enter");
      await expectToast(one.page, "normal: Renamed to Acme Co.");

      // The second computer still shows Acme; renaming its design meets the missing folder.
      await two.page.click('.design-card[data-file="logo.png"] [data-click="renameDesign"]');
      await two.page.fill("#askField", "front");
      await two.page.press("#askField", "Enter");
      const gone = path.join(customers, "Acme", "logo.png");
      await expectToast(two.page, new RegExp(`^error: .*${gone.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}.*No such file or directory \\(os error 2\\)`));
      // A width set there is refused too, and makes no folder of the old name again.
      await clearToast(two.page);
      await typeWidth(two.page, "logo.png", "4");
      await expectToast(two.page, "error: The design facts of Acme were not saved: its folder is not in the library any more.");

      await windowFocus(two.page);
      await two.page.waitForFunction(() =>
        [...document.querySelectorAll(".customer-row .customer-name")].some((n) => n.textContent === "Acme Co"));
      assert.deepEqual(await listedCustomers(two.page), ["Acme Co", "Bolt"]);
      assert.equal((await appState(two.page)).current, null);
      assert.deepEqual(filesUnder(customers).filter((f) => !f.includes(".thumbs/") && !f.endsWith(".designs.json")),
        ["Acme Co/", "Acme Co/logo.png", "Bolt/", "Bolt/bolt.png"]);
      await pickCustomer(two.page, "Acme Co");
      assert.deepEqual((await appState(two.page)).designs, ["logo.png"]);
      noProblems([[], [/ipc\/rename_path$/, /Can't rename .*Acme\/logo\.png/, /The design facts of Acme were not saved/]]);
    });

  test("one deletes a design that is on the other's sheet: the other's plan shows it as not found", LIMIT, async () => {
    seed("Acme", { "logo.png": makePng(600, 600), "back.png": makePng(900, 300) });
    const [one, two] = await openBoth();
    await pickCustomer(two.page, "Acme");
    await addToSheet(two.page, "logo.png", 3);
    await addToSheet(two.page, "back.png", 1);
    assert.doesNotMatch(await sheetSettled(two.page), /Not found/);

    await pickCustomer(one.page, "Acme");
    await one.page.click('.design-card[data-file="logo.png"] [data-click="deleteDesign"]');
    await one.page.click('#dialog button:text-is("Delete design")');
    await expectToast(one.page, "normal: Deleted logo.png.");
    assert.ok(!fs.existsSync(path.join(customers, "Acme", "logo.png")));

    await windowFocus(two.page);
    await two.page.waitForFunction(() =>
      /Acme \/ logo\.png: Not found — was it moved or renamed\?/.test(document.getElementById("sheetBody")?.textContent ?? ""),
    null, { timeout: 30_000 });
    // The line stays on the sheet for the person to take off; the other line is still planned.
    assert.deepEqual((await appState(two.page)).items.map((i) => [i.file, i.qty]), [["logo.png", 3], ["back.png", 1]]);
    assert.equal(await two.page.isDisabled('#sheetBody [data-click="createSheet"]'), true);
    await cardsSettled(two.page);
    assert.deepEqual((await appState(two.page)).designs, ["back.png"]);
    noProblems();
  });

  /**
   * Puts one design of the customer on the sheet, names the sheet, and hands back the make button
   * "Send to RIP hot folder" ready to press.
   * @param {import("playwright-core").Page} page @param {string} customer @param {string} file @param {string} name
   */
  async function readySheet(page, customer, file, name) {
    await pickCustomer(page, customer);
    await addToSheet(page, file, 2);
    await sheetSettled(page);
    await page.fill("#sheetNameField", name);
    const button = page.locator('#sheetBody button[data-click="createSheet"][data-then="hot"]');
    await button.waitFor();
    assert.equal(await button.isEnabled(), true);
    return button;
  }

  /** The result dialog's text once it shows. @param {import("playwright-core").Page} page */
  async function resultShown(page) {
    await page.waitForSelector("#dialog .result-headline, #dialog .dialog-title", { timeout: 60_000 });
    await pageHolds(page, async () => {
      const m = await import(new URL("core/state.js", document.baseURI).href);
      return !m.state.building && m.state.result !== null;
    }, null, 60_000);
    return page.textContent("#dialog");
  }

  test("both make a sheet named Spring at the same moment: one gets Spring, the other Spring-2, both reach the hot folder",
    LIMIT, async () => {
      seed("Acme", { "red.png": makePng(600, 600, { rgba: [220, 40, 40, 255] }) });
      seed("Bolt", { "blue.png": makePng(300, 900, { rgba: [40, 40, 220, 255] }) });
      const [one, two] = await openBoth();
      const buttons = [await readySheet(one.page, "Acme", "red.png", "Spring"),
        await readySheet(two.page, "Bolt", "blue.png", "Spring")];
      await Promise.all(buttons.map((b) => b.click()));
      const texts = await Promise.all([resultShown(one.page), resultShown(two.page)]);
      for (const text of texts) assert.match(text, /Sent to the RIP hot folder\./);

      const orders = path.join(shop.library, "Order Sheets");
      assert.deepEqual(filesUnder(orders), ["Spring-2.json", "Spring-2.png", "Spring.json", "Spring.png"]);
      assert.deepEqual(filesUnder(shop.hotFolder), ["Spring-2.png", "Spring.png"]);
      // Each name's record and sheet belong to one computer: its own design, at its own size.
      const owners = [];
      for (const name of ["Spring", "Spring-2"]) {
        const record = JSON.parse(fs.readFileSync(path.join(orders, `${name}.json`), "utf8"));
        assert.equal(record.name, name);
        assert.equal(record.items.length, 1);
        owners.push(record.items[0].customer);
        const sheet = pngFacts(fs.readFileSync(path.join(orders, `${name}.png`)));
        assert.equal(record.sheets[0].file, `${name}.png`);
        assert.deepEqual([sheet.width, sheet.height, sheet.dpiX],
          [Math.round(record.sheets[0].widthIn * 300), Math.round(record.sheets[0].lengthIn * 300), 300]);
        assert.ok(fs.readFileSync(path.join(shop.hotFolder, `${name}.png`)).equals(fs.readFileSync(path.join(orders, `${name}.png`))));
      }
      assert.deepEqual(owners.sort(), ["Acme", "Bolt"]);
      // Each computer's result names the sheet it got.
      const got = await Promise.all([one.page, two.page].map((page) =>
        withModule(page, "core/state.js", (m) => m.state.result?.record.name)));
      assert.deepEqual([...got].sort(), ["Spring", "Spring-2"]);
      noProblems();
    });

  test("both send the same saved sheet to one hot folder at the same moment: copies get (2) and (3), none is replaced",
    LIMIT, async () => {
      seed("Acme", { "red.png": makePng(600, 600) });
      const [one, two] = await openBoth();
      const button = await readySheet(one.page, "Acme", "red.png", "Spring");
      await button.click();
      await resultShown(one.page);
      assert.deepEqual(filesUnder(shop.hotFolder), ["Spring.png"]);
      const sent = fs.readFileSync(path.join(shop.hotFolder, "Spring.png"));
      await one.page.click('#dialog [data-click="closeModal"]');

      const resend = [];
      for (const { page } of [one, two]) {
        await page.click('[data-click="view"][data-view="sheets"]');
        const link = page.locator('[data-click="hotSheet"][data-name="Spring"]');
        await link.waitFor();
        resend.push(link);
      }
      await Promise.all(resend.map((l) => l.click()));
      // Each is told that its copy got another name, since the RIP may print it twice.
      for (const { page } of [one, two]) {
        await expectToast(page, /^normal: Sent Spring to the RIP hot folder\. A sheet of that name was already there, so the copy is named “Spring \([23]\)\.png” — the RIP may print it twice\.$/);
      }
      assert.deepEqual(filesUnder(shop.hotFolder), ["Spring (2).png", "Spring (3).png", "Spring.png"]);
      for (const file of filesUnder(shop.hotFolder)) assert.ok(fs.readFileSync(path.join(shop.hotFolder, file)).equals(sent), file);
      noProblems();
    });
});

