// Times the design column in Chromium against `gangsheet serve --disk`:
//  1. the facts pass of a customer with 60 new 4500 × 5400 designs, one design at a time and with
//     the facts of the next designs worked out ahead on the host's worker threads;
//  2. a customer with 1,000 designs whose facts are fresh: from the click to every card drawn in
//     full, and to the thumbnails of the first screenful shown (the flat art's tiny thumbnails,
//     and photo-like ones of about 150 KB).
//
//   node bench/library_serve.mjs [RUNS] [BIG_DESIGNS] [SMALL_DESIGNS]   (0 designs leaves a part out)

import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";

import { launchBrowser, makePng, openPage, startServer, withModule } from "../e2e/harness.js";

/** @param {string | undefined} arg @param {number} otherwise */
const count = (arg, otherwise) => (arg === undefined || arg === "" ? otherwise : Number(arg));
const runs = count(process.argv[2], 3);
// 0 leaves a part out.
const bigCount = count(process.argv[3], 60);
const smallCount = count(process.argv[4], 1000);

/** @param {number[]} times */
function median(times) {
  const sorted = [...times].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

/** @param {string} type @param {Buffer} data */
function chunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(zlib.crc32(body));
  return Buffer.concat([length, body, crc]);
}

/**
 * A w × h RGBA picture at 300 DPI of the kind a shop receives: an opaque shape with colour
 * gradients and fine noise on a clear film; at 4500 × 5400 about 20 MB as a file.
 * @param {number} w @param {number} h @param {number} [noiseMask] how much noise: 7 or 3
 */
function shapedDesign(w, h, noiseMask = 7) {
  const stride = 1 + w * 4;
  const raw = Buffer.alloc(stride * h);
  let seed = 1;
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      if ((x - w / 2) ** 2 / (w * 0.45) ** 2 + (y - h / 2) ** 2 / (h * 0.46) ** 2 >= 1) continue;
      seed = (seed * 1103515245 + 12345) >>> 0;
      const noise = (seed >>> 24) & noiseMask;
      raw.set([200 + noise * 4, (x * 255 / w) | 0, ((y * 255 / h) | 0) + noise, 255], y * stride + 1 + x * 4);
    }
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr.set([8, 6, 0, 0, 0], 8);
  const phys = Buffer.alloc(9);
  phys.writeUInt32BE(11811, 0);
  phys.writeUInt32BE(11811, 4);
  phys[8] = 1;
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk("IHDR", ihdr), chunk("pHYs", phys),
    chunk("IDAT", zlib.deflateSync(raw, { level: 6 })), chunk("IEND", Buffer.alloc(0))]);
}

/**
 * Clicks a customer and waits in the page for `done`, timing from the click.
 * @param {import("playwright-core").Page} page @param {string} customer @param {string} done
 *   "facts": every card full and the facts saved; "cards": every card full; "thumbs": the cards
 *   on screen show their pictures
 * @returns {Promise<number>} milliseconds
 */
function timeClick(page, customer, done) {
  return page.evaluate(async ({ customer, done }) => {
    const state = (await import(new URL("core/state.js", document.baseURI).href)).state;
    const area = /** @type {HTMLElement} */ (document.getElementById("designGrid"));
    const cardsFull = () => {
      const cards = area.querySelectorAll(".design-card");
      return cards.length > 0 && cards.length === state.designs.length && !area.querySelector(".card-reading");
    };
    const thumbsShown = () => {
      const box = area.getBoundingClientRect();
      const onScreen = [...area.querySelectorAll(".design-card")].filter((c) => c.getBoundingClientRect().top < box.bottom);
      return onScreen.length > 0 && onScreen.every((c) => {
        const img = c.querySelector(".card-picture img");
        return img instanceof HTMLImageElement && img.complete && img.naturalWidth > 0;
      });
    };
    const ready = done === "thumbs" ? thumbsShown : done === "cards" ? cardsFull : () => cardsFull() && state.metaDirty.size === 0;
    const row = /** @type {HTMLElement} */ (document.querySelector(`.customer-row[data-customer="${customer}"]`));
    const start = performance.now();
    row.click();
    await new Promise((resolve) => {
      const look = () => (ready() ? resolve(null) : requestAnimationFrame(look));
      requestAnimationFrame(look);
    });
    return performance.now() - start;
  }, { customer, done });
}

const server = await startServer({ disk: true });
const browser = await launchBrowser();
try {
  const library = (await server.call("app_paths")).defaultLibrary;
  const big = path.join(library, "Customers", "Big");
  const small = path.join(library, "Customers", "Many");
  fs.mkdirSync(big, { recursive: true });
  fs.mkdirSync(small, { recursive: true });
  const design = bigCount ? shapedDesign(4500, 5400) : Buffer.alloc(0);
  for (let i = 0; i < bigCount; i++) fs.writeFileSync(path.join(big, `design ${String(i + 1).padStart(2, "0")}.png`), design);
  const art = makePng(1200, 1500, { dpi: 300, margin: 100, rgba: [40, 120, 240, 255] });
  for (let i = 0; i < smallCount; i++) fs.writeFileSync(path.join(small, `art ${String(i + 1).padStart(4, "0")}.png`), art);
  console.log(`${bigCount} designs of 4500 × 5400 (${(design.length / 1048576).toFixed(1)} MB each); ` +
    `${smallCount} designs of 1200 × 1500; ${runs} runs each, medians`);

  const pass = {};
  for (const inFlight of bigCount ? [1, 0] : []) {
    const times = [];
    for (let r = 0; r < runs; r++) {
      fs.rmSync(path.join(big, ".designs.json"), { force: true });
      fs.rmSync(path.join(big, ".thumbs"), { recursive: true, force: true });
      const { context, page } = await openPage(browser, server.url);
      const used = await withModule(page, "library/pick.js", (m, n) => {
        if (n) m.factsReadAhead.inFlight = n;
        return m.factsReadAhead.inFlight;
      }, inFlight);
      times.push(await timeClick(page, "Big", "facts"));
      pass[used] = median(times);
      await context.close();
    }
  }
  const [one, ...others] = Object.entries(pass).sort((a, b) => Number(a[0]) - Number(b[0]));
  if (one) console.log(`facts pass, one at a time: ${(one[1] / 1000).toFixed(2)} s (${(one[1] / bigCount).toFixed(0)} ms a design)`);
  for (const [n, ms] of others) {
    console.log(`facts pass, ${n} at once: ${(ms / 1000).toFixed(2)} s (${(ms / bigCount).toFixed(0)} ms a design), ` +
      `${(one[1] / ms).toFixed(1)}× faster`);
  }

  // The first selection works the facts out; the timed ones find them fresh. "Photos" holds the
  // same designs, whose thumbnails are then replaced by photo-like ones of the weight a shop's
  // real art gives (320 × 400, about 150 KB), while "Many" keeps the flat art's tiny ones.
  const photos = path.join(library, "Customers", "Photos");
  if (smallCount) {
    fs.cpSync(small, photos, { recursive: true });
    for (const [customer, folder] of [["Many", small], ["Photos", photos]]) {
      const { context, page } = await openPage(browser, server.url);
      await timeClick(page, customer, "facts");
      const saved = () => {
        try {
          return Object.keys(JSON.parse(fs.readFileSync(path.join(folder, ".designs.json"), "utf8")).files).length;
        } catch {
          return 0;
        }
      };
      while (saved() < smallCount) await new Promise((r) => setTimeout(r, 50));
      await context.close();
    }
    const thumb = shapedDesign(320, 400, 3);
    for (const file of fs.readdirSync(path.join(photos, ".thumbs"))) fs.writeFileSync(path.join(photos, ".thumbs", file), thumb);
    console.log(`photo-like thumbnails: ${(thumb.length / 1024).toFixed(0)} KB each`);
  }
  for (const [customer, done] of smallCount ? [["Many", "cards"], ["Many", "thumbs"], ["Photos", "thumbs"]] : []) {
    const times = [];
    for (let r = 0; r < runs; r++) {
      const { context, page } = await openPage(browser, server.url);
      times.push(await timeClick(page, customer, done));
      await context.close();
    }
    const what = done === "cards" ? "every card drawn in full" :
      `the first screenful of thumbnails${customer === "Photos" ? " (photo-like ones)" : ""}`;
    console.log(`${smallCount} designs with fresh facts, click to ${what}: ${median(times).toFixed(0)} ms`);
  }
} finally {
  await browser.close();
  await server.stop();
}
