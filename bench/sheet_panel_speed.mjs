// The sheet panel's speed in Debian's Chromium against `gangsheet serve --disk`:
//
// 1. From a quantity change on the busy shop's sheet (testdata/plan/busy_shop.json: 200 designs,
//    2000 copies, 5 gap fillers, tight, 22 in) to its previews painted, median over RUNS changes.
// 2. Drawing the previews of a 22 × 2000 in sheet of 2000 pieces with their thumbnails.
//
//   node bench/sheet_panel_speed.mjs [RUNS]
//
// The designs are seeded as small files whose facts (the workload's) and thumbnails are current,
// so the panel plans and draws the workload's sizes without working facts out.

import fs from "node:fs";
import path from "node:path";

import { launchBrowser, makePng, openPage, ROOT, startServer } from "../e2e/harness.js";

const runs = Number(process.argv[2]) || 15;
const workload = JSON.parse(fs.readFileSync(path.join(ROOT, "testdata", "plan", "busy_shop.json"), "utf8"));

/** @param {number[]} times */
function median(times) {
  const sorted = [...times].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

/** Seeds every design of the workload with current facts and a thumbnail. */
async function seed(server) {
  const library = path.join(server.home, "Documents", "RUV Evor Odazed");
  const designs = [...workload.lines, ...workload.fillers];
  /** @type {Map<string, Record<string, unknown>>} */
  const facts = new Map();
  for (const d of designs) {
    const folder = path.join(library, "Customers", d.customer);
    fs.mkdirSync(path.join(folder, ".thumbs"), { recursive: true });
    fs.writeFileSync(path.join(folder, d.file), makePng(8, 8));
    // A thumbnail of at most 400 px on its longer side, as the app makes them.
    const scale = Math.min(1, 400 / Math.max(d.info.w, d.info.h));
    const tw = Math.max(1, Math.round(d.info.w * scale)), th = Math.max(1, Math.round(d.info.h * scale));
    fs.writeFileSync(path.join(folder, ".thumbs", d.file), makePng(tw, th, { rgba: [40 + (designs.indexOf(d) * 37) % 200, 120, 200, 255] }));
  }
  for (const d of designs) {
    const folder = path.join(library, "Customers", d.customer);
    const entry = (await server.call("list_dir", { path: folder })).find((e) => e.name === d.file);
    const scale = Math.min(1, 400 / Math.max(d.info.w, d.info.h));
    if (!facts.has(d.customer)) facts.set(d.customer, {});
    facts.get(d.customer)[d.file] = { ...d.info, size: entry.size, modified: entry.modified, tscale: scale };
  }
  for (const [customer, files] of facts) {
    fs.writeFileSync(path.join(library, "Customers", customer, ".designs.json"), JSON.stringify({ files }));
  }
  const config = path.join(server.home, ".config", "com.ruvex.gangsheet");
  fs.mkdirSync(config, { recursive: true });
  fs.writeFileSync(path.join(config, "settings.json"), JSON.stringify(workload.settings));
  const items = workload.lines.map(({ customer, file, qty }) => ({ customer, file, qty }));
  fs.writeFileSync(path.join(config, "current-sheet.json"), JSON.stringify({ items, name: "" }));
}

const server = await startServer({ disk: true });
const browser = await launchBrowser();
try {
  await seed(server);
  const { page, problems } = await openPage(browser, server.url, { width: 1440, height: 920 });
  await page.waitForSelector("canvas.preview-canvas", { timeout: 60_000 });
  // Let the follow-up refresh after the thumbnails arrive finish.
  await page.waitForFunction(() => document.querySelectorAll(".line-thumb[src]").length === 200, null, { timeout: 60_000 });
  await page.waitForTimeout(1500);

  const times = [];
  for (let i = 0; i < runs; i++) {
    const ms = await page.evaluate((qty) => new Promise((resolve) => {
      const field = /** @type {HTMLInputElement} */ (document.querySelector(".sheet-line .qty"));
      const before = performance.getEntriesByName("ruvex:sheet-drawn").length;
      const start = performance.now();
      const watch = () => {
        if (performance.getEntriesByName("ruvex:sheet-drawn").length > before) {
          // Painted: the frame after the drawing.
          requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
        } else {
          setTimeout(watch, 1);
        }
      };
      field.value = String(qty);
      field.dispatchEvent(new Event("change", { bubbles: true }));
      watch();
    }), 5 + (i % 7));
    times.push(ms);
    await page.waitForTimeout(200);
  }
  const sheets = await page.$$eval("canvas.preview-canvas", (c) => c.map((x) => `${x.style.width} × ${x.style.height}`));
  console.log(`quantity change → previews painted: median ${median(times).toFixed(1)} ms, best ${Math.min(...times).toFixed(1)} ms ` +
    `over ${runs} changes (previews ${sheets.join(", ")})`);

  const draw = await page.evaluate(async (count) => {
    const load = (m) => import(new URL(m, document.baseURI).href);
    const { drawSheet } = await load("sheet/preview.js");
    const { state } = await load("core/state.js");
    const keys = [...state.thumbs.keys()].slice(0, 200);
    // 2000 pieces of 200 designs over a 22 × 2000 in sheet, 10 across, some turned.
    const placed = [];
    for (let i = 0; i < count; i++) {
      const [customer, file] = keys[i % keys.length].split(" / ");
      const info = state.meta.get(customer).files[file];
      const turned = i % 3 === 0;
      placed.push({ item: { customer, file, qty: 1 }, info, box: info.trim, x: 75 + (i % 10) * 645, y: 75 + Math.floor(i / 10) * 2990,
        w: turned ? 570 : 600, h: turned ? 600 : 570, turned });
    }
    const sheet = { W: 6600, H: 600000, placed, cuts: [], bands: [] };
    const body = document.getElementById("sheetBody");
    const canvas = document.createElement("canvas");
    body.prepend(canvas);
    const width = body.clientWidth - 32;
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve(undefined)));
    const drawn = [];
    const painted = [];
    for (let i = 0; i < 11; i++) {
      await frame();
      const start = performance.now();
      drawSheet(canvas, sheet, width);
      drawn.push(performance.now() - start);
      // Painted: the second frame after the drawing has been composited.
      await frame();
      await frame();
      painted.push(performance.now() - start);
    }
    const size = `${canvas.width} × ${canvas.height} px`;
    canvas.remove();
    const med = (t) => [...t].sort((a, b) => a - b)[5];
    return { drawn: med(drawn), painted: med(painted), size, width };
  }, 2000);
  console.log(`22 × 2000 in sheet of 2000 pieces at ${draw.width} units: drawn in ${draw.drawn.toFixed(1)} ms, ` +
    `on screen after ${draw.painted.toFixed(1)} ms (medians; backing store ${draw.size})`);
  if (problems.length) console.log(problems.join("\n"));
} finally {
  await browser.close();
  await server.stop();
}
