// What a person does at the counter, as steps for the browser tests that run across the whole page:
// making and picking customers, answering dialogs, reading the toast, waiting for the columns to
// settle, and reading files the page writes without waiting for them.

import assert from "node:assert/strict";
import fs from "node:fs";

import { withModule } from "./harness.js";

/** @typedef {import("playwright-core").Page} Page */

/** The toast as "look: text", or "" when none shows. @param {Page} page */
export function toastText(page) {
  return page.evaluate(() => {
    const box = document.getElementById("toast");
    return box && !box.hidden ? `${box.dataset.look}: ${box.textContent}` : "";
  });
}

/**
 * Waits for the toast to show exactly `want` ("normal: …", "error: …", "success: …"); a regular
 * expression matches the "look: text" form instead.
 * @param {Page} page @param {string | RegExp} want @param {number} [timeout]
 */
export async function expectToast(page, want, timeout = 15_000) {
  const pattern = typeof want === "string" ? null : { source: want.source, flags: want.flags };
  try {
    await page.waitForFunction(({ text, pattern }) => {
      const box = document.getElementById("toast");
      if (!box || box.hidden) return false;
      const shown = `${box.dataset.look}: ${box.textContent}`;
      return pattern ? new RegExp(pattern.source, pattern.flags).test(shown) : shown === text;
    }, { text: typeof want === "string" ? want : "", pattern }, { timeout });
  } catch {
    const shown = await toastText(page);
    if (typeof want === "string") assert.equal(shown, want);
    else assert.match(shown, want);
  }
}

/** Hides the toast so that the next one can be told apart. @param {Page} page */
export async function clearToast(page) {
  await page.evaluate(() => {
    const box = document.getElementById("toast");
    if (box) box.hidden = true;
  });
}

/** Answers the open `ask` dialog with `text`, typed, then Enter. @param {Page} page @param {string} text */
export async function answerAsk(page, text) {
  await page.waitForSelector("#askField");
  await page.fill("#askField", text);
  await page.press("#askField", "Enter");
  await page.waitForSelector("#askField", { state: "detached" });
}

/** Makes a customer with "+ New". @param {Page} page @param {string} name */
export async function newCustomer(page, name) {
  await page.click('[data-click="newCustomer"]');
  await answerAsk(page, name);
  await page.waitForSelector(`.customer-row[aria-current="true"][data-customer="${name}"]`);
}

/** Selects a customer in the list and waits for its cards to settle. @param {Page} page @param {string} name */
export async function pickCustomer(page, name) {
  await page.click(`.customer-row[data-customer="${name}"]`);
  await page.waitForSelector(`.customer-row[aria-current="true"][data-customer="${name}"]`);
  await cardsSettled(page);
}

/** The names shown in the customer list. @param {Page} page */
export function listedCustomers(page) {
  return page.$$eval(".customer-row .customer-name", (rows) => rows.map((r) => r.textContent));
}

/** Waits until the design area shows no "Loading…" or "Reading…". @param {Page} page */
export async function cardsSettled(page) {
  await page.waitForFunction(() => {
    const area = document.getElementById("designGrid");
    return area && !/Loading…|Reading…/.test(area.textContent || "");
  }, null, { timeout: 120_000 });
}

/**
 * Waits until a function run in the page comes back truthy, running it again every 25 ms. Unlike
 * `page.waitForFunction`, the function may be async (to import the page's modules): Playwright
 * takes the promise such a function returns as a truthy answer and stops waiting at once.
 * @template A
 * @param {Page} page
 * @param {(arg: A) => unknown} fn sent as it is written; it may use nothing of the test's scope but `arg`
 * @param {A} arg
 * @param {number} [ms]
 */
export async function pageHolds(page, fn, arg, ms = 30_000) {
  const end = Date.now() + ms;
  while (!(await page.evaluate(fn, arg))) {
    if (Date.now() > end) throw new Error(`the page never came to hold ${fn.toString().slice(0, 120)}`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

/** Waits until every fact this page changed is saved. @param {Page} page */
export async function factsSaved(page) {
  await pageHolds(page, async () => {
    const m = await import(new URL("core/state.js", document.baseURI).href);
    return m.state.metaDirty.size === 0;
  }, null);
}

/**
 * Types a print width into a design card's width field (choosing "Custom…" first when the field
 * is not shown) and commits it with Tab.
 * @param {Page} page @param {string} file @param {string} text
 */
export async function typeWidth(page, file, text) {
  const card = `.design-card[data-file="${file}"]`;
  const field = `${card} input.width-field`;
  if (!(await page.$(field))) {
    await page.selectOption(`${card} select[aria-label="Print width"]`, "custom");
    await page.waitForSelector(field);
  }
  await page.fill(field, text);
  await page.press(field, "Tab");
}

/**
 * Puts `qty` copies of a design of the selected customer on the sheet with the card's add row.
 * @param {Page} page @param {string} file @param {number} qty
 */
export async function addToSheet(page, file, qty) {
  const card = `.design-card[data-file="${file}"]`;
  await page.fill(`${card} input.card-qty`, String(qty));
  await page.click(`${card} [data-click="addToSheet"]`);
  await page.waitForSelector(`${card}.on-sheet`);
}

/**
 * Waits until the sheet panel shows every line on the sheet now with its quantity, then hands back
 * what its body says.
 * @param {Page} page
 */
export async function sheetSettled(page) {
  await pageHolds(page, async () => {
    const { state } = await import(new URL("core/state.js", document.baseURI).href);
    const fields = [...document.querySelectorAll("#sheetBody .sheet-line input.qty")];
    return fields.length === state.sheet.items.length &&
      fields.every((f, i) => f instanceof HTMLInputElement && f.value === String(state.sheet.items[i].qty));
  }, null, 60_000);
  return page.textContent("#sheetBody");
}

/** The page's state that the tests look at. @param {Page} page */
export function appState(page) {
  return withModule(page, "core/state.js", (m) => ({
    current: m.state.current,
    designs: m.state.designs.map((d) => d.file),
    items: m.state.sheet.items,
    name: m.state.sheet.name,
    customers: m.state.customers.map((c) => c.name),
    building: m.state.building,
  }));
}

/** The window coming back to the front, as the browser reports it. @param {Page} page */
export async function windowFocus(page) {
  await page.evaluate(() => window.dispatchEvent(new Event("focus")));
}

/**
 * Waits until `ready` holds of a JSON file the page writes without waiting for it, and hands back
 * its value (or what is there when the time is up).
 * @param {string} file @param {(value: any) => boolean} ready @param {number} [ms]
 */
export async function jsonWhen(file, ready, ms = 15_000) {
  const deadline = Date.now() + ms;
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

/**
 * What went wrong in a page that the test did not cause: its recorded problems without those
 * matching one of `caused` (a failure the script provoked shows as its refused request, the
 * browser's note of it, and the failure's line in the console).
 * @param {string[]} problems @param {RegExp[]} [caused]
 */
export function unexpected(problems, caused = []) {
  const browserNote = /^console: Failed to load resource: the server responded with a status of 400/;
  return problems.filter((p) => !(caused.length > 0 && browserNote.test(p)) && !caused.some((c) => c.test(p)));
}
