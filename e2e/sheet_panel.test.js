// The sheet panel and its preview drawing in Debian's Chromium against `gangsheet serve`.

import { after, afterEach, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";

import { launchBrowser, missingPieces, openPage, startServer } from "./harness.js";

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
    assert.ok(lowered && h <= 32767 && w * h <= 16_777_216, `${w} × ${h}`);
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

  test("draws dashed cut guides across the sheet and each band's name at its top-left", LIMIT, async () => {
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
      return { cut: row(100), firstName: lit(2, 60, 2, 13), aboveFirst: lit(0, 200, 0, 1), secondName: lit(2, 60, 112, 123) };`);
    const light = seen.cut.map((hex) => parseInt(hex.slice(1, 3), 16) > 150);
    // 5 units drawn, 4 left out.
    assert.deepEqual(light.slice(0, 18), [true, true, true, true, true, false, false, false, false, true, true, true, true, true, false, false, false, false]);
    assert.ok(seen.firstName > 10 && seen.secondName > 10, JSON.stringify(seen));
    assert.equal(seen.aboveFirst, 0);
    await context.close();
  });
});
