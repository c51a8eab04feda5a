// A library with many customers in Debian's Chromium against `gangsheet serve --disk`: every
// customer listed and counted at start-up, clicking quickly through them, and the list brought up
// to date in place (rows keep their elements and the focus) as customers are selected and the
// sheet changes.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

import { launchBrowser, makePng, missingPieces, openPage, startSharedLibrary } from "./harness.js";
import { appState, cardsSettled } from "./drive.js";

const missing = missingPieces();
if (missing) console.log(`# skipping the busy library browser tests: ${missing}`);

const LIMIT = { timeout: 120_000 };
const CUSTOMERS = 30;

/** "Shop 01" … "Shop 30", with 1 to 3 designs each. */
const shops = Array.from({ length: CUSTOMERS }, (_, i) => ({
  name: `Shop ${String(i + 1).padStart(2, "0")}`,
  files: Array.from({ length: 1 + (i % 3) }, (_, d) => `s${i + 1}-d${d + 1}.png`),
}));

/** The customer rows as shown: name, detail and count, and whether each is still the element tagged. */
function rows(page) {
  return page.$$eval(".customer-row", (list) => list.map((row) => ({
    name: row.querySelector(".customer-name")?.textContent,
    detail: row.querySelector(".customer-detail")?.textContent ?? "",
    tagged: /** @type {any} */ (row).__tag === row.dataset.customer,
    current: row.getAttribute("aria-current") === "true",
  })));
}

describe("a library with many customers", { skip: missing || false }, () => {
  /** @type {Awaited<ReturnType<typeof startSharedLibrary>>} */
  let shop;
  /** @type {import("playwright-core").Browser} */
  let browser;

  before(async () => {
    shop = await startSharedLibrary(1);
    for (const [i, { name, files }] of shops.entries()) {
      const folder = path.join(shop.library, "Customers", name);
      fs.mkdirSync(folder, { recursive: true });
      for (const file of files) fs.writeFileSync(path.join(folder, file), makePng(60 + i, 60, { rgba: [200, 40 + i * 6, 40, 255] }));
    }
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await shop?.stop();
  });

  test("every customer is listed and counted; clicking quickly through them shows only the last one's designs, " +
    "and the list is brought up to date in place", LIMIT, async () => {
    const { context, page, problems } = await openPage(browser, shop.servers[0].url);
    const shown = await rows(page);
    assert.deepEqual(shown.map((r) => [r.name, r.detail]),
      shops.map((s) => [s.name, `${s.files.length} ${s.files.length === 1 ? "design" : "designs"}`]));

    // Each row is tagged; a row drawn anew would lose its tag.
    await page.$$eval(".customer-row", (list) => list.forEach((row) => { /** @type {any} */ (row).__tag = row.dataset.customer; }));
    const picked = shops.slice(3, 15);
    for (const { name } of picked) await page.click(`.customer-row[data-customer="${name}"]`, { noWaitAfter: true });
    const last = picked[picked.length - 1];
    await page.waitForFunction((n) => document.querySelectorAll("#designGrid .design-card").length === n, last.files.length);
    await cardsSettled(page);
    const state = await appState(page);
    assert.equal(state.current, last.name);
    assert.deepEqual(state.designs, last.files);
    assert.deepEqual(await page.$$eval("#designGrid .design-card", (cards) => cards.map((c) => c.dataset.file)), last.files);
    assert.match(await page.textContent("#designsHead") ?? "", new RegExp(last.name));
    let now = await rows(page);
    assert.deepEqual(now.filter((r) => r.current).map((r) => r.name), [last.name]);
    assert.ok(now.every((r) => r.tagged), "every row keeps its element");
    assert.equal(await page.evaluate(() => /** @type {HTMLElement} */ (document.activeElement)?.dataset.customer), last.name);

    // Copies put on the sheet show in that customer's row alone, in place.
    await page.fill(`.design-card[data-file="${last.files[0]}"] input.card-qty`, "3");
    await page.click(`.design-card[data-file="${last.files[0]}"] [data-click="addToSheet"]`);
    await page.waitForFunction((name) => document.querySelector(`.customer-row[data-customer="${name}"] .customer-detail`)
      ?.textContent?.endsWith("· 3 on sheet"), last.name);
    now = await rows(page);
    assert.deepEqual(now.filter((r) => r.detail.includes("on sheet")).map((r) => r.name), [last.name]);
    assert.ok(now.every((r) => r.tagged), "every row keeps its element");
    assert.deepEqual(problems, []);
    await context.close();
  });
});
