// Every text the page shows, and the states a control shows, measured against what lies behind it
// in Debian's Chromium: the contrast asked of ordinary text (4.5 : 1, large text 3 : 1) in the dark
// and the light look, with a customer, designs of every DPI level on the sheet, hovered controls,
// the settings dialog and a question that deletes for good.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

import { launchBrowser, makePng, missingPieces, openPage, startSharedLibrary, withModule } from "./harness.js";
import { addToSheet, pickCustomer, sheetSettled } from "./drive.js";

const missing = missingPieces();
if (missing) console.log(`# skipping the contrast tests: ${missing}`);

const LIMIT = { timeout: 120_000 };

/**
 * Runs in the page: the texts in `scope` (a selector) whose contrast with what lies behind them
 * is below what their size asks, as "text: ratio (colour on colour)". Disabled controls, which
 * need none, and texts hidden behind the open dialog are left out.
 * @param {string} scope
 */
function lowContrast(scope) {
  /** @param {string} css @returns {number[]} r, g, b in 0–255 and alpha in 0–1 */
  const parse = (css) => {
    const probe = document.createElement("canvas").getContext("2d");
    if (!probe) return [0, 0, 0, 0];
    probe.fillStyle = "#000";
    probe.clearRect(0, 0, 1, 1);
    probe.fillStyle = css;
    probe.fillRect(0, 0, 1, 1);
    const [r, g, b, a] = probe.getImageData(0, 0, 1, 1).data;
    return [r, g, b, a / 255];
  };
  /** @param {number[]} top @param {number[]} under */
  const over = (top, under) => [0, 1, 2].map((i) => top[i] * top[3] + under[i] * (1 - top[3])).concat(1);
  /** @param {number[]} c */
  const luminance = (c) => {
    const [r, g, b] = c.slice(0, 3).map((v) => {
      const s = v / 255;
      return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  /** @param {Element} el */
  const behind = (el) => {
    const layers = [];
    for (let at = /** @type {Element | null} */ (el); at; at = at.parentElement) {
      const style = getComputedStyle(at);
      const colour = parse(style.backgroundColor);
      if (colour[3] > 0) layers.push(colour);
      if (colour[3] >= 1) break;
    }
    let base = [255, 255, 255, 1];
    for (const layer of layers.reverse()) base = over(layer, base);
    return base;
  };
  const dialogOpen = !(/** @type {HTMLElement} */ (document.getElementById("backdrop")).hidden);
  const out = [];
  for (const el of document.querySelectorAll(`${scope}, ${scope} *`)) {
    const own = [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent?.trim());
    const field = el instanceof HTMLInputElement && el.placeholder && !el.value;
    if (!own && !field) continue;
    if (!el.checkVisibility({ opacityProperty: true, visibilityProperty: true }) || !el.getClientRects().length) continue;
    if (el.closest(":disabled")) continue;
    if (dialogOpen && !el.closest("#backdrop")) continue;
    const style = getComputedStyle(el, field ? "::placeholder" : null);
    let opacity = 1;
    for (let at = /** @type {Element | null} */ (el); at; at = at.parentElement) opacity *= Number(getComputedStyle(at).opacity);
    const ink = parse(style.color);
    ink[3] *= opacity;
    const ground = behind(el);
    const shown = over(ink, ground);
    const [hi, lo] = [luminance(shown), luminance(ground)].sort((a, b) => b - a);
    const ratio = (hi + 0.05) / (lo + 0.05);
    const size = parseFloat(style.fontSize);
    const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
    if (ratio < (large ? 3 : 4.5)) {
      const text = field ? /** @type {HTMLInputElement} */ (el).placeholder : el.textContent?.trim().slice(0, 40);
      const hex = (c) => "#" + c.slice(0, 3).map((v) => Math.round(v).toString(16).padStart(2, "0")).join("");
      out.push(`${text}: ${ratio.toFixed(2)} (${hex(shown)} on ${hex(ground)})`);
    }
  }
  return out;
}

/**
 * The contrast between two colours as they show over the panel.
 * @param {import("playwright-core").Page} page @param {string} a @param {string} b
 */
function contrastOf(page, a, b) {
  return page.evaluate(({ a, b }) => {
    const probe = document.createElement("canvas").getContext("2d");
    const lum = (css) => {
      if (!probe) return 0;
      probe.fillStyle = getComputedStyle(document.querySelector(".sheet-column") ?? document.body).backgroundColor;
      probe.fillRect(0, 0, 1, 1);
      probe.fillStyle = css;
      probe.fillRect(0, 0, 1, 1);
      const d = probe.getImageData(0, 0, 1, 1).data;
      const [r, g, bl] = [d[0], d[1], d[2]].map((v) => {
        const s = v / 255;
        return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
    };
    const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  }, { a, b });
}

describe("contrast in both looks", { skip: missing || false }, () => {
  let browser;
  let shared;
  before(async () => {
    browser = await launchBrowser();
    shared = await startSharedLibrary(1);
    const acme = path.join(shared.library, "Customers", "Acme Shirts");
    fs.mkdirSync(acme, { recursive: true });
    fs.mkdirSync(path.join(shared.library, "Customers", "Bob's Tees"), { recursive: true });
    fs.writeFileSync(path.join(acme, "sharp.png"), makePng(600, 300, { dpi: 300 }));
    fs.writeFileSync(path.join(acme, "soft.png"), makePng(300, 150, { dpi: 200, rgba: [20, 90, 220, 255] }));
    fs.writeFileSync(path.join(acme, "blurry.png"), makePng(100, 60, { dpi: 72, rgba: [30, 160, 60, 255] }));
  });
  after(async () => {
    await shared?.stop();
    await browser?.close();
  });

  test("every text reads, resting and hovered, and the fill switch's two states tell apart", LIMIT, async () => {
    const { context, page } = await openPage(browser, shared.servers[0].url);
    await pickCustomer(page, "Acme Shirts");
    for (const file of ["sharp.png", "soft.png", "blurry.png"]) await addToSheet(page, file, 2);
    await sheetSettled(page);
    await page.click('.letter:has-text("A")');

    const problems = [];
    for (const look of ["dark", "light"]) {
      if ((await page.getAttribute("html", "data-theme")) !== look) await page.click("#themeButton");
      await page.waitForSelector(`html[data-theme="${look}"]`);
      await page.mouse.move(0, 0);
      problems.push(...(await page.evaluate(lowContrast, "body")).map((p) => `${look}: ${p}`));

      // Hovered: the chosen letter, a customer row, the buttons of each kind.
      for (const target of ['.letter[aria-pressed="true"]', ".customer-row", ".button.primary", ".header-button",
        ".text-link", ".mode-button:not([aria-pressed=\"true\"])", ".fill-switch"]) {
        const control = page.locator(target).first();
        if (!(await control.count())) continue;
        await control.hover();
        const found = await control.evaluate((el, fn) => {
          el.dataset.measure = "";
          return new Function(`return (${fn})('[data-measure]')`)();
        }, lowContrast.toString());
        await control.evaluate((el) => delete el.dataset.measure);
        problems.push(...found.map((p) => `${look}, ${target} hovered: ${p}`));
      }
      await page.mouse.move(0, 0);

      // The fill switch off and on: its background and border differ as much as a control's states must.
      const switchLook = () => page.$eval(".fill-switch", (b) => {
        const s = getComputedStyle(b);
        return { background: s.backgroundColor, border: s.borderTopColor };
      });
      const was = await page.getAttribute(".fill-switch", "aria-pressed");
      const first = await switchLook();
      const flip = async (to) => {
        await page.click(".fill-switch");
        await page.waitForSelector(`.fill-switch[aria-pressed="${to}"]`);
        await page.mouse.move(0, 0);
      };
      await flip(was === "true" ? "false" : "true");
      const other = await switchLook();
      problems.push(...(await page.evaluate(lowContrast, ".fill-switch")).map((p) => `${look}, fill switched: ${p}`));
      const apart = Math.max(await contrastOf(page, first.background, other.background), await contrastOf(page, first.border, other.border));
      if (apart < 3) problems.push(`${look}: the fill switch on and off differ by only ${apart.toFixed(2)} : 1`);
      await flip(was ?? "false");

      await page.click('.header-button[data-click="settings"]');
      await page.waitForSelector("#backdrop:not([hidden])");
      problems.push(...(await page.evaluate(lowContrast, "#backdrop")).map((p) => `${look}, settings: ${p}`));
      await page.keyboard.press("Escape");
      await page.waitForSelector("#backdrop[hidden]", { state: "attached" });

      // A question that cannot be undone: its main button is red, and reads.
      await withModule(page, "core/dialogs.js", (m) => { m.ask("Delete Acme Shirts for good?", "Type the customer name to confirm", "", "Delete forever", "", m.Tone.Danger); });
      await page.waitForSelector("#backdrop:not([hidden])");
      problems.push(...(await page.evaluate(lowContrast, "#backdrop")).map((p) => `${look}, delete: ${p}`));
      const red = await page.$eval('#dialog button[type="submit"]', (b) => [getComputedStyle(b).backgroundColor,
        getComputedStyle(document.documentElement).getPropertyValue("--err").trim()]);
      if (await contrastOf(page, red[0], red[1]) !== 1) problems.push(`${look}: "Delete forever" is ${red[0]}, not the red of deleting`);
      await page.keyboard.press("Escape");
      await page.waitForSelector("#backdrop[hidden]", { state: "attached" });
    }
    assert.deepEqual(problems, []);
    await context.close();
  });
});
