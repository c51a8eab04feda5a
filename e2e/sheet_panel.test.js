// The sheet panel and its preview drawing in Debian's Chromium against `gangsheet serve`.

import { after, afterEach, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

import { launchBrowser, makePng, missingPieces, openPage, screenshot, startServer, withModule } from "./harness.js";

const missing = missingPieces();
if (missing) console.log(`# skipping the browser tests: ${missing}`);

const LIMIT = { timeout: 90_000 };

/**
 * Draws sheets in the page with its own preview module and reads pixels back. `job` is sent as
 * text; it runs with `preview` (sheet/preview.js), `state` (core/state.js), `colour`
 * (core/customer_color.js) and `thumb(w, h, paint)` that makes a thumbnail canvas, and returns
 * what it reads.
 * @param {import("playwright-core").Page} page
 * @param {string} job the body of an async function
 * @returns {Promise<any>}
 */
function inPage(page, job) {
  return page.evaluate(`(async () => {
    const load = (m) => import(new URL(m, document.baseURI).href);
    const preview = await load("sheet/preview.js");
    const { state } = await load("core/state.js");
    const colour = await load("core/customer_color.js");
    const thumb = (w, h, paint) => {
      const c = document.createElement("canvas");
      c.width = w;
      c.height = h;
      paint(c.getContext("2d"));
      // As the thumbnails in memory hold them: the picture, a display handle and the size.
      return { picture: c, url: "", w, h };
    };
    /** The colour of the backing store's pixel at display units (x, y), as #rrggbb. */
    const at = (canvas, x, y) => {
      const ratio = canvas.width / parseFloat(canvas.style.width);
      const d = canvas.getContext("2d").getImageData(Math.floor(x * ratio), Math.floor(y * ratio), 1, 1).data;
      return "#" + [d[0], d[1], d[2]].map((v) => v.toString(16).padStart(2, "0")).join("");
    };
    ${job}
  })()`);
}

describe("drawSheet", { skip: missing || false }, () => {
  let server;
  let browser;
  before(async () => {
    browser = await launchBrowser();
    server = await startServer();
  });
  after(async () => {
    await server?.stop();
    await browser?.close();
  });

  test("sizes the backing store at the screen's pixel ratio, within the canvas limits", LIMIT, async () => {
    const context = await browser.newContext({ viewport: { width: 1440, height: 920 }, deviceScaleFactor: 2 });
    const page = await context.newPage();
    await page.goto(server.url);
    await page.waitForSelector("html[data-ready]");
    const sizes = await inPage(page, `
      const c = document.createElement("canvas");
      const big = preview.drawSheet(c, { W: 6600, H: 18000, placed: [] }, 330);
      const one = [c.width, c.height, c.style.width, c.style.height, big.scale];
      const flat = preview.drawSheet(c, { W: 6600, H: 10, placed: [] }, 330);
      const two = [c.width, c.height, c.style.height];
      // A 22 × 2000 in sheet at 400 units: 36364 units long, past what a canvas may hold.
      const long = preview.drawSheet(c, { W: 6600, H: 600000, placed: [] }, 400);
      return [one, two, [c.width, c.height, c.style.height, long.ratio < 1]];`);
    assert.deepEqual(sizes[0], [660, 1800, "330px", "900px", 0.05]);
    assert.deepEqual(sizes[1], [660, 2, "1px"]);
    const [w, h, css, lowered] = sizes[2];
    assert.equal(css, "36364px");
    assert.ok(lowered && h <= 32767 && w * h <= 8_388_608, `${w} × ${h}`);
    await context.close();
  });

  test("draws the checkerboard of the checker setting, top-left square in the second shade", LIMIT, async () => {
    const { context, page } = await openPage(browser, server.url);
    const shades = await inPage(page, `
      const c = document.createElement("canvas");
      const read = () => [at(c, 1, 1), at(c, 9, 1), at(c, 9, 9), at(c, 1, 9)];
      state.settings.checker = "dark";
      preview.drawSheet(c, { W: 100, H: 100, placed: [] }, 100);
      const dark = read();
      state.settings.checker = "light";
      preview.drawSheet(c, { W: 100, H: 100, placed: [] }, 100);
      return [dark, read()];`);
    assert.deepEqual(shades[0], ["#0f172a", "#1e293b", "#0f172a", "#1e293b"]);
    assert.deepEqual(shades[1], ["#f8fafc", "#e2e8f0", "#f8fafc", "#e2e8f0"]);
    await context.close();
  });

  test("turns a turned design a quarter turn left: its top edge runs up the left side", LIMIT, async () => {
    const { context, page } = await openPage(browser, server.url);
    const quadrants = await inPage(page, `
      // Top-left red, top-right green, bottom-left blue, bottom-right white.
      state.thumbs.set("Acme / q.png", thumb(40, 20, (g) => {
        g.fillStyle = "#ff0000"; g.fillRect(0, 0, 20, 10);
        g.fillStyle = "#00ff00"; g.fillRect(20, 0, 20, 10);
        g.fillStyle = "#0000ff"; g.fillRect(0, 10, 20, 10);
        g.fillStyle = "#ffffff"; g.fillRect(20, 10, 20, 10);
      }));
      const item = { customer: "Acme", file: "q.png", qty: 1 };
      const info = { w: 40, h: 20, tscale: 1 };
      const box = { x: 0, y: 0, w: 40, h: 20 };
      const c = document.createElement("canvas");
      const read = (X, Y, W, H) => [at(c, X + 1, Y + H - 2), at(c, X + 1, Y + 1), at(c, X + W - 2, Y + 1), at(c, X + W - 2, Y + H - 2)];
      preview.drawSheet(c, { W: 200, H: 200, placed: [
        { item, info, box, x: 0, y: 0, w: 40, h: 20, turned: false },
        { item, info, box, x: 100, y: 0, w: 20, h: 40, turned: true },
      ] }, 200);
      // Bottom-left, top-left, top-right, bottom-right corners of each piece.
      return [read(0, 0, 40, 20), read(100, 0, 20, 40)];`);
    assert.deepEqual(quadrants[0], ["#0000ff", "#ff0000", "#00ff00", "#ffffff"]);
    assert.deepEqual(quadrants[1], ["#ff0000", "#00ff00", "#ffffff", "#0000ff"]);
    await context.close();
  });

  test("crops by the box, marks pieces of 16 units with the customer's square, tints missing thumbnails", LIMIT, async () => {
    const { context, page } = await openPage(browser, server.url);
    const seen = await inPage(page, `
      // The box takes the right half of the picture: green; the left half is red.
      state.thumbs.set("Acme / half.png", thumb(20, 10, (g) => {
        g.fillStyle = "#ff0000"; g.fillRect(0, 0, 10, 10);
        g.fillStyle = "#00ff00"; g.fillRect(10, 0, 10, 10);
      }));
      const item = { customer: "Acme", file: "half.png", qty: 1 };
      const info = { w: 200, h: 100 };
      const box = { x: 100, y: 0, w: 100, h: 100 };
      const c = document.createElement("canvas");
      state.settings.checker = "dark";
      preview.drawSheet(c, { W: 100, H: 100, placed: [
        { item, info, box, x: 0, y: 0, w: 15, h: 15 },
        { item, info, box, x: 30, y: 0, w: 16, h: 16 },
        { item: { customer: "Acme", file: "gone.png" }, info, box, x: 60, y: 0, w: 20, h: 20 },
      ] }, 100);
      return { small: at(c, 3, 3), big: at(c, 33, 3), bigInside: at(c, 40, 12), mark: colour.customerColor("Acme"),
        missing: at(c, 70, 5) };`);
    assert.equal(seen.small, "#00ff00");
    assert.equal(seen.big.toLowerCase(), seen.mark.toLowerCase());
    assert.equal(seen.bigInside, "#00ff00");
    // rgba(6, 182, 212, 0.35) over the dark checker's #0f172a.
    const tint = [1, 3, 5].map((i) => parseInt(seen.missing.slice(i, i + 2), 16));
    [12, 79, 101].forEach((want, i) => assert.ok(Math.abs(tint[i] - want) <= 2, `${seen.missing}`));
    await context.close();
  });

  test("outlines every filler in amber and stars those of 32 units", LIMIT, async () => {
    const { context, page } = await openPage(browser, server.url);
    const seen = await inPage(page, `
      const c = document.createElement("canvas");
      state.settings.checker = "dark";
      preview.drawSheet(c, { W: 200, H: 100, placed: [
        { filler: true, spec: null, x: 0, y: 0, w: 31, h: 31 },
        { filler: true, spec: null, x: 100, y: 0, w: 32, h: 32 },
      ] }, 200);
      return { edge31: at(c, 0, 10), centre31: at(c, 23, 8), edge32: at(c, 100, 10), centre32: at(c, 124, 8) };`);
    assert.equal(seen.edge31, "#f59e0b");
    assert.equal(seen.edge32, "#f59e0b");
    assert.equal(seen.centre32, "#f5c542");
    assert.notEqual(seen.centre31, "#f5c542");
    await context.close();
  });

  test("draws a filler's thumbnail whole when trimming is off and by its trim box when on", LIMIT, async () => {
    const { context, page } = await openPage(browser, server.url);
    const seen = await inPage(page, `
      state.thumbs.set("Shop / star.png", thumb(20, 20, (g) => {
        g.fillStyle = "#ff0000"; g.fillRect(0, 0, 20, 20);
        g.fillStyle = "#00ff00"; g.fillRect(10, 10, 10, 10);
      }));
      const spec = { customer: "Shop", file: "star.png", info: { w: 20, h: 20, tscale: 1, trim: { x: 10, y: 10, w: 10, h: 10 } } };
      const c = document.createElement("canvas");
      const sheet = { W: 100, H: 100, placed: [{ filler: true, spec, x: 0, y: 0, w: 20, h: 20 }] };
      state.settings.trim = false;
      preview.drawSheet(c, sheet, 100);
      const whole = [at(c, 5, 5), at(c, 15, 15)];
      state.settings.trim = true;
      preview.drawSheet(c, sheet, 100);
      return [whole, [at(c, 5, 5), at(c, 15, 15)]];`);
    assert.deepEqual(seen[0], ["#ff0000", "#00ff00"]);
    assert.deepEqual(seen[1], ["#00ff00", "#00ff00"]);
    await context.close();
  });

  test("draws dashed cut guides across the sheet and each band's name at its top-left, past the customer square, readable on either checkerboard", LIMIT, async () => {
    const { context, page } = await openPage(browser, server.url);
    const seen = await inPage(page, `
      const c = document.createElement("canvas");
      state.settings.checker = "dark";
      preview.drawSheet(c, { W: 200, H: 200, placed: [], cuts: [100.5], bands: [{ name: "ACME", y: 0 }, { name: "BOB", y: 110 }] }, 200);
      const row = (y) => Array.from({ length: 18 }, (_, x) => at(c, x, y));
      const lit = (x0, x1, y0, y1) => {
        const d = c.getContext("2d").getImageData(x0, y0, x1 - x0, y1 - y0).data;
        let n = 0;
        for (let i = 0; i < d.length; i += 4) if (d[i] > 150) n++;
        return n;
      };
      const dark = (x0, x1, y0, y1) => {
        const d = c.getContext("2d").getImageData(x0, y0, x1 - x0, y1 - y0).data;
        let n = 0;
        for (let i = 0; i < d.length; i += 4) if (d[i] < 100) n++;
        return n;
      };
      const seen = { cut: row(100), firstName: lit(2, 80, 2, 13), aboveFirst: lit(0, 200, 0, 1), secondName: lit(2, 80, 112, 123),
        overSquare: lit(0, 14, 0, 14) };
      // On the light checkerboard the name is dark on a light chip.
      state.settings.checker = "light";
      preview.drawSheet(c, { W: 200, H: 200, placed: [], bands: [{ name: "ACME", y: 0 }] }, 200);
      seen.darkOnLight = dark(14, 80, 2, 13);
      state.settings.checker = "dark";
      return seen;`);
    const light = seen.cut.map((hex) => parseInt(hex.slice(1, 3), 16) > 150);
    // 5 units drawn, 4 left out.
    assert.deepEqual(light.slice(0, 18), [true, true, true, true, true, false, false, false, false, true, true, true, true, true, false, false, false, false]);
    assert.ok(seen.firstName > 10 && seen.secondName > 10, JSON.stringify(seen));
    assert.equal(seen.aboveFirst, 0);
    assert.equal(seen.overSquare, 0, "the name covers where the first design's customer square is drawn");
    assert.ok(seen.darkOnLight > 10, JSON.stringify(seen));
    await context.close();
  });
});

/**
 * A design to seed: its picture (one colour, `margin` clear pixels round it) and its marks.
 * @typedef {{customer: string, file: string, w: number, h: number, dpi?: number, margin?: number,
 *   rgba?: [number, number, number, number], filler?: boolean, shop?: boolean}} SeedDesign
 */

/**
 * Seeds the library of a `--disk` server: the design files, each customer's facts file with the
 * facts the host works out (so they are current when the page starts), the settings and the sheet
 * being built.
 * @param {import("./harness.js").Server} server
 * @param {{designs: SeedDesign[], items: Array<{customer: string, file: string, qty: number}>,
 *   settings?: Record<string, unknown>}} seed
 */
async function seedLibrary(server, { designs, items, settings = {} }) {
  const library = path.join(server.home, "Documents", "RUV Evor Odazed");
  /** @type {Map<string, Record<string, unknown>>} */
  const facts = new Map();
  for (const d of designs) {
    const folder = path.join(library, "Customers", d.customer);
    fs.mkdirSync(folder, { recursive: true });
    fs.writeFileSync(path.join(folder, d.file), makePng(d.w, d.h, { dpi: d.dpi ?? 300, margin: d.margin ?? 0, rgba: d.rgba }));
  }
  for (const d of designs) {
    const folder = path.join(library, "Customers", d.customer);
    const entry = (await server.call("list_dir", { path: folder })).find((e) => e.name === d.file);
    const info = await server.call("design_facts", {
      library, customer: d.customer, file: d.file, size: entry.size, modified: entry.modified, old: null,
    });
    if (d.filler) info.filler = true;
    if (d.shop) info.shopFiller = true;
    if (!facts.has(d.customer)) facts.set(d.customer, {});
    facts.get(d.customer)[d.file] = info;
  }
  for (const [customer, files] of facts) {
    fs.writeFileSync(path.join(library, "Customers", customer, ".designs.json"), JSON.stringify({ files }, null, 1));
  }
  fs.writeFileSync(path.join(configFolder(server), "settings.json"), JSON.stringify({ fillGaps: false, ...settings }, null, 2));
  fs.writeFileSync(path.join(configFolder(server), "current-sheet.json"), JSON.stringify({ items, name: "" }));
  return library;
}

/** @param {import("./harness.js").Server} server */
function configFolder(server) {
  const folder = path.join(server.home, ".config", "com.ruvex.gangsheet");
  fs.mkdirSync(folder, { recursive: true });
  return folder;
}

/** @param {import("./harness.js").Server} server */
function savedJson(server, name) {
  return JSON.parse(fs.readFileSync(path.join(configFolder(server), name), "utf8"));
}

/**
 * Waits until a file the app saves in its configuration folder answers `check` with true, and
 * gives its contents; fails after 5 s with what it last held.
 * @param {import("./harness.js").Server} server
 * @param {string} name
 * @param {(saved: any) => boolean} check
 */
async function savedWhen(server, name, check) {
  let saved = null;
  for (const end = Date.now() + 5000; Date.now() < end; await new Promise((r) => setTimeout(r, 50))) {
    try {
      saved = savedJson(server, name);
      if (check(saved)) return saved;
    } catch {
      saved = null;
    }
  }
  assert.fail(`${name} holds ${JSON.stringify(saved)}`);
}

/**
 * Waits until the sheet panel's body holds `text`.
 * @param {import("playwright-core").Page} page
 * @param {string} text
 */
function bodyShows(page, text) {
  return page.waitForFunction((want) => document.getElementById("sheetBody")?.textContent?.includes(want), text);
}

/** @param {import("playwright-core").Page} page */
async function openDetails(page) {
  if (!(await page.evaluate(() => document.querySelector("details.details")?.open))) {
    await page.click("details.details > summary");
  }
}

/** The texts of the elements matching `selector`. @param {import("playwright-core").Page} page @param {string} selector */
function texts(page, selector) {
  return page.$$eval(selector, (nodes) => nodes.map((n) => n.textContent));
}

/** The three make buttons: [text, disabled]. @param {import("playwright-core").Page} page */
function makeButtons(page) {
  return page.$$eval('[data-click="createSheet"]', (nodes) =>
    nodes.map((n) => [n.textContent, /** @type {HTMLButtonElement} */ (n).disabled]));
}

/**
 * The colour at display units (x, y) of the preview canvas `index`, as #rrggbb.
 * @param {import("playwright-core").Page} page
 */
function previewPixel(page, x, y, index = 0) {
  return page.evaluate(({ x, y, index }) => {
    const canvas = /** @type {HTMLCanvasElement} */ (document.querySelectorAll("canvas.preview-canvas")[index]);
    const ratio = canvas.width / parseFloat(canvas.style.width);
    const d = canvas.getContext("2d").getImageData(Math.floor(x * ratio), Math.floor(y * ratio), 1, 1).data;
    return "#" + [d[0], d[1], d[2]].map((v) => v.toString(16).padStart(2, "0")).join("");
  }, { x, y, index });
}

const ACME_LOGO = { customer: "Acme", file: "logo.png", w: 900, h: 600, margin: 10 };

describe("the sheet panel", { skip: missing || false }, () => {
  let server;
  let browser;
  before(async () => {
    browser = await launchBrowser();
  });
  beforeEach(async () => {
    server = await startServer({ disk: true });
  });
  afterEach(async () => {
    await server?.stop();
  });
  after(async () => {
    await browser?.close();
  });

  test("a card's add button and Enter in its field add to one line: 3, then 2 more make 5", LIMIT, async () => {
    await seedLibrary(server, { designs: [ACME_LOGO], items: [] });
    const { context, page, problems } = await openPage(browser, server.url);
    await withModule(page, "core/state.js", (m) => { m.state.current = "Acme"; });
    // A card as the designs column draws it: its quantity field and its add button.
    await page.evaluate(() => {
      const card = document.createElement("article");
      card.dataset.file = "logo.png";
      card.innerHTML = '<input class="card-qty" type="number" value="3" data-enter="addToSheet">' +
        '<button type="button" data-click="addToSheet">Add to sheet</button>';
      for (const node of card.querySelectorAll("[data-enter], [data-click]")) node.setAttribute("data-file", "logo.png");
      card.id = "testCard";
      document.body.append(card);
    });
    await page.click("#testCard button");
    await page.waitForSelector(".sheet-line");
    await page.fill("#testCard input", "2");
    await page.press("#testCard input", "Enter");
    await page.waitForFunction(() => document.querySelector(".sheet-line .qty")?.value === "5");
    assert.equal(await page.$$eval(".sheet-line", (lines) => lines.length), 1);
    for (const typed of ["0", "-3", ""]) {
      await page.fill("#testCard input", typed);
      await page.click("#testCard button");
    }
    await page.waitForFunction(() => document.querySelector(".sheet-line .qty")?.value === "8");
    await savedWhen(server, "current-sheet.json", (sheet) => sheet.items[0]?.qty === 8);
    assert.deepEqual(savedJson(server, "current-sheet.json").items, [{ customer: "Acme", file: "logo.png", qty: 8 }]);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("a planned sheet shows its preview, stat cards, cost by mode and a clean preflight", LIMIT, async () => {
    await seedLibrary(server, { designs: [ACME_LOGO], items: [{ customer: "Acme", file: "logo.png", qty: 4 }] });
    const { context, page, problems } = await openPage(browser, server.url);
    await bodyShows(page, "Resolution checked at print size");
    // Four 2.93 × 1.93 in copies side by side: 580 + 2 × 75 px = 2.43 in of 22 in film.
    assert.deepEqual(await texts(page, ".stat-card .stat-title"), ["Sheet used", "Film cost", "Film saved this sheet"]);
    assert.deepEqual(await texts(page, ".stat-card .stat-value"), ["42.4%", "$0.24", "$0.00"]);
    assert.deepEqual(await texts(page, ".stat-card .stat-under"), ["of 22 × 2.4 in packed", "$1.20 / ft", "no fillers placed"]);
    assert.equal(await page.textContent(".fill-caption"), "42.4% of the 2.4 in packed used · Film cost $0.24");
    assert.deepEqual(await texts(page, ".preflight-row"), ["✓Resolution checked at print size"]);
    assert.deepEqual(await texts(page, ".line-sub"), ["Acme · 2.93 × 1.93 in"]);
    assert.equal(await page.$$eval("canvas.preview-canvas", (c) => c.length), 1);
    assert.deepEqual(await texts(page, ".preview-caption"), []);
    assert.deepEqual(await makeButtons(page), [["Download PNG", false], ["Create & print", false]]);
    assert.equal(await page.textContent('[data-click="settings"].button'), "Set RIP hot folder");
    await openDetails(page);
    // Every mode costs the same here: the film each one's designs take up shows beside it.
    assert.deepEqual(await texts(page, ".mode-cost"), [
      "Tight Pack$0.24 · 2.4 in used", "Rows$0.24 · 2.4 in used", "Group by customer$0.24 · 2.4 in used", "Upright$0.24 · 2.4 in used",
    ]);
    assert.equal(await page.getAttribute(".mode-cost.on .mode-cost-label", "class"), "mode-cost-label");
    assert.equal(await page.textContent(".mode-cost.on .mode-cost-label"), "Tight Pack");
    assert.deepEqual(await texts(page, ".details-line"), ["Turn on Fill empty space to use Gap Fillers", "4 transfers"]);
    // The previews are drawn with the thumbnails once they are in: the design's red, not the tint.
    await page.waitForFunction(() => document.querySelector(".line-thumb")?.getAttribute("src"));
    const scale = await page.$eval("canvas.preview-canvas", (c) => parseFloat(c.style.width) / 6600);
    await page.waitForFunction((s) => {
      const canvas = /** @type {HTMLCanvasElement} */ (document.querySelector("canvas.preview-canvas"));
      const r = canvas.width / parseFloat(canvas.style.width);
      const d = canvas.getContext("2d").getImageData(Math.floor((75 + 440) * s * r), Math.floor((75 + 290) * s * r), 1, 1).data;
      return d[0] > 180 && d[1] < 90;
    }, scale);
    for (const [w, h] of [[1440, 920], [900, 600]]) {
      await page.setViewportSize({ width: w, height: h });
      await screenshot(page, `sheet-panel-planned-${w}`);
    }
    assert.deepEqual(problems, []);
    await context.close();
  });

  test("keys 1 to 4 choose the modes; Group by customer draws band names and dashed cut lines", LIMIT, async () => {
    await seedLibrary(server, {
      designs: [ACME_LOGO, { customer: "Bob", file: "cap.png", w: 600, h: 600 }],
      items: [{ customer: "Bob", file: "cap.png", qty: 2 }, { customer: "Acme", file: "logo.png", qty: 2 }],
    });
    const { context, page } = await openPage(browser, server.url);
    await bodyShows(page, "Resolution checked at print size");
    await page.click(".designs-head");
    await page.keyboard.press("3");
    await page.waitForSelector('.mode-button[aria-pressed="true"][data-mode="bands"]');
    await page.waitForFunction(() => document.querySelector(".mode-cost.on .mode-cost-label")?.textContent === "Group by customer" ||
      !document.querySelector("details.details")?.open);
    const drawn = await page.evaluate(async () => {
      const { planSheet } = await import(new URL("sheet/plan.js", document.baseURI).href);
      const plan = await planSheet();
      const sheet = plan.sheets[0];
      const canvas = /** @type {HTMLCanvasElement} */ (document.querySelector("canvas.preview-canvas"));
      const scale = parseFloat(canvas.style.width) / sheet.W;
      const r = canvas.width / parseFloat(canvas.style.width);
      const g = canvas.getContext("2d");
      const light = (x0, y0, w, h) => {
        const d = g.getImageData(Math.floor(x0 * r), Math.floor(y0 * r), Math.max(1, Math.floor(w * r)), Math.max(1, Math.floor(h * r))).data;
        let n = 0;
        for (let i = 0; i < d.length; i += 4) if (d[i] > 200 && d[i + 1] > 200 && d[i + 2] > 200) n++;
        return n;
      };
      const cutY = sheet.cuts[0] * scale;
      return {
        bands: sheet.bands.map((b) => b.name), cuts: sheet.cuts.length,
        cutRow: light(0, Math.floor(cutY), parseFloat(canvas.style.width), 1) / Math.floor(parseFloat(canvas.style.width) * r),
        firstName: light(2, Math.max(0, sheet.bands[0].y * scale), 60, 13),
      };
    });
    assert.deepEqual([drawn.bands, drawn.cuts], [["Acme", "Bob"], 1]);
    assert.ok(drawn.cutRow > 0.3 && drawn.cutRow < 0.8, `cut line ${drawn.cutRow}`);
    assert.ok(drawn.firstName > 5, `band name ${drawn.firstName}`);
    for (const [key, mode] of [["2", "rows"], ["4", "upright"], ["1", "tight"]]) {
      await page.keyboard.press(key);
      await page.waitForSelector(`.mode-button[aria-pressed="true"][data-mode="${mode}"]`);
    }
    // Tab out of a quantity lands on its line's "×": a number key there is not a layout key.
    await page.focus(".sheet-line .qty");
    await page.keyboard.press("Tab");
    assert.equal(await page.evaluate(() => document.activeElement?.tagName), "BUTTON");
    await page.keyboard.press("4");
    await page.waitForTimeout(300);
    assert.equal(await page.getAttribute('.mode-button[aria-pressed="true"]', "data-mode"), "tight");
    await savedWhen(server, "settings.json", (st) => st.layoutMode === "tight" && st.turn === true);
    await context.close();
  });

  test("a padded 60 in length: two sheets of 60 in, or one with 60.0 in of film", LIMIT, async () => {
    await seedLibrary(server, {
      designs: [{ customer: "Acme", file: "square.png", w: 3000, h: 3000 }],
      items: [{ customer: "Acme", file: "square.png", qty: 12 }],
      settings: { lengths: [60, 120], lengthIn: 60, padToLength: true },
    });
    const { context, page } = await openPage(browser, server.url);
    await bodyShows(page, "Sheet 2 of 2");
    assert.deepEqual(await texts(page, ".preview-caption"), ["Sheet 1 of 2 · 60 in", "Sheet 2 of 2 · 60 in"]);
    assert.deepEqual(await texts(page, 'select[aria-label="Sheet length"] option'),
      ["As long as it needs", "60 in full", "120 in full"]);
    await page.fill(".sheet-line .qty", "2");
    await page.press(".sheet-line .qty", "Tab");
    await page.waitForFunction(() => document.querySelectorAll("canvas.preview-canvas").length === 1);
    assert.deepEqual(await texts(page, ".preview-caption"), ["60 in"]);
    await openDetails(page);
    await bodyShows(page, "60.0 in sheet");
    const [cssW, cssH] = await page.$eval("canvas.preview-canvas", (c) => [parseFloat(c.style.width), parseFloat(c.style.height)]);
    assert.equal(cssH, Math.floor(18000 * (cssW / 6600) + 0.5));
    await savedWhen(server, "current-sheet.json", (sheet) => sheet.items[0]?.qty === 2);

    // The one 60 in sheet shows whole within the panel, with "Download PNG" in reach below it;
    // a click on it zooms to the panel's width, another fits it again.
    await page.evaluate(() => { const d = document.querySelector("details.details"); if (d) d.open = false; });
    for (const [w, h] of [[1440, 920], [900, 600]]) {
      await page.setViewportSize({ width: w, height: h });
      await page.evaluate(() => { const b = document.getElementById("sheetBody"); if (b) b.scrollTop = 0; });
      await page.waitForTimeout(300);
      const seen = await page.evaluate(() => {
        const body = /** @type {HTMLElement} */ (document.getElementById("sheetBody"));
        const drawing = /** @type {HTMLElement} */ (document.querySelector(".preview-drawing"));
        return { drawingH: drawing.getBoundingClientRect().height, bodyH: body.clientHeight };
      });
      assert.ok(seen.drawingH <= seen.bodyH * 0.75, `${w} × ${h}: the sheet is ${seen.drawingH} px tall in a ${seen.bodyH} px panel`);
      // In the full window the button shows with the sheet, without scrolling; in the smallest one
      // the figures below the sheet stack up, and it is a scroll away.
      const down = await page.$eval('#sheetBody button[data-then="save"]', (b) => {
        const body = /** @type {HTMLElement} */ (document.getElementById("sheetBody"));
        return b.getBoundingClientRect().bottom - body.getBoundingClientRect().top + body.scrollTop;
      });
      if (w === 1440) assert.ok(down <= seen.bodyH, `${w} × ${h}: "Download PNG" is ${down} px down a ${seen.bodyH} px panel`);
      await screenshot(page, `sheet-panel-60in-${w}`);
    }
    const fitted = await page.$eval(".preview-drawing", (d) => d.getBoundingClientRect().width);
    await page.click(".preview-drawing");
    await page.waitForFunction((w) => (document.querySelector(".preview-drawing")?.getBoundingClientRect().width ?? 0) > w + 20, fitted);
    await page.click(".preview-drawing");
    await page.waitForFunction((w) => Math.abs((document.querySelector(".preview-drawing")?.getBoundingClientRect().width ?? 0) - w) < 1, fitted);
    await context.close();
  });

  test("turning gap fillers on announces the fillers placed once, in the success look", LIMIT, async () => {
    await seedLibrary(server, {
      designs: [ACME_LOGO, { customer: "Shop", file: "star.png", w: 150, h: 150, filler: true, shop: true }],
      items: [{ customer: "Acme", file: "logo.png", qty: 1 }],
      settings: { fillerMax: 3 },
    });
    const { context, page } = await openPage(browser, server.url);
    await bodyShows(page, "Resolution checked at print size");
    await page.click(".fill-switch");
    await page.waitForFunction(() => document.getElementById("toast")?.textContent === "Packed 3 gap fillers into empty film");
    assert.equal(await page.getAttribute("#toast", "data-look"), "success");
    assert.equal(await page.getAttribute(".fill-switch", "aria-pressed"), "true");
    await openDetails(page);
    await bodyShows(page, "Fillers placed: star × 3");
    assert.match(await page.textContent(".details-line.tally"), /^1 transfer · 3 fillers$/);
    assert.match(await page.textContent(".stat-card:nth-child(3) .stat-under"), /^3 extra pieces · \d+ sq in$/);
    await page.evaluate(() => { document.getElementById("toast").hidden = true; });
    await page.fill(".sheet-line .qty", "2");
    await page.press(".sheet-line .qty", "Tab");
    await bodyShows(page, "2 transfers");
    assert.equal(await page.isVisible("#toast"), false);
    await savedWhen(server, "settings.json", (st) => st.fillGaps === true);
    await context.close();
  });

  test("a design deleted behind the app's back shows as not found once the window is back in front", LIMIT, async () => {
    const library = await seedLibrary(server, { designs: [ACME_LOGO], items: [{ customer: "Acme", file: "logo.png", qty: 2 }] });
    const { context, page } = await openPage(browser, server.url);
    await bodyShows(page, "Resolution checked at print size");
    fs.unlinkSync(path.join(library, "Customers", "Acme", "logo.png"));
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await bodyShows(page, "Acme / logo.png: Not found — was it moved or renamed?");
    assert.equal(await page.$$eval("canvas.preview-canvas", (c) => c.length), 0);
    assert.equal(await page.$$eval(".stat-card", (c) => c.length), 0);
    assert.deepEqual(await makeButtons(page), [["Download PNG", true], ["Create & print", true]]);
    const factsFile = path.join(library, "Customers", "Acme", ".designs.json");
    const gone = () => !Object.hasOwn(JSON.parse(fs.readFileSync(factsFile, "utf8")).files, "logo.png");
    for (const end = Date.now() + 5000; !gone() && Date.now() < end;) await new Promise((r) => setTimeout(r, 50));
    assert.ok(gone(), "the facts of the deleted design are removed from its customer's facts file");
    await context.close();
  });

  test("a 23 in design does not fit Upright but goes on turned in Tight", LIMIT, async () => {
    await seedLibrary(server, {
      designs: [{ customer: "Acme", file: "banner.png", w: 2300, h: 500, dpi: 100 }],
      items: [{ customer: "Acme", file: "banner.png", qty: 1 }],
      settings: { layoutMode: "upright", turn: false },
    });
    const { context, page } = await openPage(browser, server.url);
    await bodyShows(page, "Acme / banner.png (23 × 5 in) does not fit the sheet");
    assert.deepEqual(await makeButtons(page), [["Download PNG", true], ["Create & print", true]]);
    await page.click('.mode-button[data-mode="tight"]');
    await page.waitForSelector("canvas.preview-canvas");
    const turned = await page.evaluate(async () => {
      const { planSheet } = await import(new URL("sheet/plan.js", document.baseURI).href);
      return (await planSheet()).sheets[0].placed[0].turned;
    });
    assert.equal(turned, true);
    assert.deepEqual(await makeButtons(page), [["Download PNG", false], ["Create & print", false]]);
    await openDetails(page);
    // Upright cannot arrange the design at all, so its film costs nothing in the comparison.
    assert.equal(await page.textContent(".mode-cost:nth-child(4)"), "Upright$0.00");
    await context.close();
  });

  test("the light checker redraws the previews, and lines and thumbnails survive a reload", LIMIT, async () => {
    await seedLibrary(server, { designs: [ACME_LOGO], items: [{ customer: "Acme", file: "logo.png", qty: 1 }] });
    const { context, page } = await openPage(browser, server.url);
    await page.waitForSelector("canvas.preview-canvas");
    assert.equal(await previewPixel(page, 1, 1), "#0f172a");
    await page.click("#checkerButton");
    await page.waitForFunction(() => {
      const canvas = /** @type {HTMLCanvasElement} */ (document.querySelector("canvas.preview-canvas"));
      return canvas && canvas.getContext("2d").getImageData(0, 0, 1, 1).data[0] === 0xf8;
    });
    await page.waitForFunction(() => /** @type {HTMLImageElement} */ (document.querySelector(".line-thumb"))?.naturalWidth > 0);
    await savedWhen(server, "settings.json", (st) => st.checker === "light");
    await page.reload();
    await page.waitForSelector("html[data-ready]");
    await page.waitForFunction(() => /** @type {HTMLImageElement} */ (document.querySelector(".line-thumb"))?.naturalWidth > 0);
    assert.deepEqual(await texts(page, ".sheet-line .design-name"), ["logo"]);
    assert.equal(await page.inputValue(".sheet-line .qty"), "1");
    assert.equal(await previewPixel(page, 1, 1), "#f8fafc");
    await context.close();
  });

  test("a long sheet's preview draws the part in view and follows the scrolling", LIMIT, async () => {
    // Sixty 10 × 10 in copies, two across: a sheet of about 308 in, far longer than the panel.
    await seedLibrary(server, {
      designs: [{ customer: "Acme", file: "square.png", w: 3000, h: 3000, rgba: [40, 200, 60, 255] }],
      items: [{ customer: "Acme", file: "square.png", qty: 60 }],
    });
    const { context, page } = await openPage(browser, server.url);
    await page.waitForSelector("canvas.preview-canvas");
    await page.waitForFunction(() => document.querySelector(".line-thumb")?.getAttribute("src"));
    const look = () => page.evaluate(() => {
      const canvas = /** @type {HTMLCanvasElement} */ (document.querySelector("canvas.preview-canvas"));
      const holder = /** @type {HTMLElement} */ (canvas.parentElement);
      const body = /** @type {HTMLElement} */ (document.getElementById("sheetBody"));
      // The colour in the middle of the panel's view, read from the canvas.
      const middle = body.getBoundingClientRect().top + body.clientHeight / 2 - canvas.getBoundingClientRect().top;
      const ratio = canvas.width / parseFloat(canvas.style.width);
      const inside = middle >= 0 && middle < parseFloat(canvas.style.height);
      const d = inside ? canvas.getContext("2d").getImageData(Math.floor(canvas.width * 0.25), Math.floor(middle * ratio), 1, 1).data : [0, 0, 0];
      return { holder: parseFloat(holder.style.height), canvas: parseFloat(canvas.style.height), top: parseFloat(canvas.style.top),
        inside, green: d[1] > 150 && d[0] < 120 };
    });
    const first = await look();
    assert.ok(first.holder > 8000 && first.canvas < first.holder / 2, JSON.stringify(first));
    await page.evaluate(() => document.getElementById("sheetBody").scrollTo(0, 5000));
    await page.waitForFunction(() => parseFloat(document.querySelector("canvas.preview-canvas").style.top) > 2000);
    const later = await look();
    assert.ok(later.inside && later.green, JSON.stringify(later));
    await context.close();
  });

  test("while a sheet is being made only the busy line shows; an empty sheet shows the first steps", LIMIT, async () => {
    await seedLibrary(server, { designs: [ACME_LOGO], items: [] });
    const { context, page } = await openPage(browser, server.url);
    await bodyShows(page, "The sheet is empty.");
    assert.equal(await page.textContent(".fill-caption"), "Add designs to see film used");
    assert.equal(await page.$eval(".use-bar > span", (s) => s.style.width), "0%");
    await openDetails(page);
    assert.deepEqual(await page.$$eval(".details-inner > *", (n) => n.map((e) => e.className)), ["option-row", "option-row", "option-row"]);
    await withModule(page, "sheet/panel.js", async (m) => {
      const { state } = await import(new URL("core/state.js", document.baseURI).href);
      state.sheet.items.push({ customer: "Acme", file: "logo.png", qty: 1 });
      state.building = true;
      state.step = "Writing sheet 1 of 2";
      await m.renderSheet();
    });
    assert.deepEqual(await texts(page, ".action-area, .busy-line"), ["⏳ Writing sheet 1 of 2"]);
    assert.equal(await page.$$eval('[data-click="createSheet"]', (b) => b.length), 0);
    await context.close();
  });
});
