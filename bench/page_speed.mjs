// The page's speed on a big shop's library, in Debian's Chromium and in the desktop window under
// Xvfb: start-up with 200 customers and 5,000 designs, clicking quickly through 20 customers, a
// quantity change on a 200-line sheet of 2,000 copies, and the page's memory over the day's
// scenario repeated 20 times. Prints a Markdown table per browser.
//
//   node bench/page_speed.mjs [--chromium-only | --window-only] [--only startup,clicks,quantity,layout,memory] [--repeats N]
//
// The library is made once in build/bench-page-library/ (template designs whose facts and
// thumbnails the host works out, copied to every customer with their facts), then reused.

import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { chromium } from "playwright-core";
import { ROOT, chromiumPath, makePng, startServer } from "../e2e/harness.js";

const args = process.argv.slice(2);
const wantChromium = !args.includes("--window-only");
const wantWindow = !args.includes("--chromium-only");
const repeatsAt = args.indexOf("--repeats");
const REPEATS = repeatsAt >= 0 ? Number(args[repeatsAt + 1]) : 20;
const onlyAt = args.indexOf("--only");
const TASKS = new Set(onlyAt >= 0 ? args[onlyAt + 1].split(",") : ["startup", "clicks", "quantity", "layout", "memory"]);
const SMOKE = path.join(ROOT, "build", "host", "ruvex_smoke");
const WORK = path.join(ROOT, "build", "bench-page-library");
const LIBRARY = path.join(WORK, "Library");
const COUNTS = fs.readFileSync(path.join(ROOT, "bench", "page_speed_counts.js"), "utf8");
const PROBE = fs.readFileSync(path.join(ROOT, "e2e", "page_steps.js"), "utf8") +
  fs.readFileSync(path.join(ROOT, "bench", "page_speed_probe.js"), "utf8");
const CUSTOMERS = 200;
const PER_CUSTOMER = 25;
const STAMP = "page-library v1";

/** 200 customer names a shop might have: two words from short lists, all different. */
function customerNames() {
  const first = ["Acme", "Bolt", "Cedar", "Dune", "Echo", "Fern", "Grit", "Harbor", "Iron", "Juniper", "Kite", "Lilac",
    "Maple", "North", "Oak", "Pine", "Quarry", "River", "Stone", "Tide"];
  const second = ["Athletics", "Band", "Cafe", "Church", "Gym", "Print Co", "School", "Surf", "Tees", "Youth League"];
  return first.flatMap((a) => second.map((b) => `${a} ${b}`)).slice(0, CUSTOMERS);
}

/** Template designs: sizes from a pocket logo to a full back, 300 DPI, a clear border each. */
const TEMPLATES = [
  [300, 300], [600, 450], [900, 900], [1200, 600], [1500, 1800], [2400, 1200], [3000, 3300], [3450, 900],
].map(([w, h], i) => ({ w, h, rgba: /** @type {[number, number, number, number]} */ ([40 + i * 25, 200 - i * 20, 90 + i * 15, 255]) }));

/** Makes the benchmark library once: templates, their facts and thumbnails, then every customer. */
async function makeLibrary() {
  if (fs.existsSync(path.join(WORK, "stamp")) && fs.readFileSync(path.join(WORK, "stamp"), "utf8") === STAMP) return;
  console.error("== making the library (200 customers, 5,000 designs)");
  fs.rmSync(WORK, { recursive: true, force: true });
  const customers = path.join(LIBRARY, "Customers");
  const scratch = path.join(WORK, "templates");
  fs.mkdirSync(path.join(scratch, "Customers", "T"), { recursive: true });
  const server = await startServer({ disk: true });
  /** @type {Array<{bytes: Buffer, info: object, thumb: Buffer}>} */
  const made = [];
  try {
    for (const [i, t] of TEMPLATES.entries()) {
      const bytes = makePng(t.w, t.h, { rgba: t.rgba, margin: Math.round(t.w / 20) });
      const file = `t${i}.png`;
      const where = path.join(scratch, "Customers", "T", file);
      fs.writeFileSync(where, bytes);
      const stat = fs.statSync(where);
      const info = await server.call("design_facts", {
        library: scratch, customer: "T", file, size: stat.size, modified: Math.floor(stat.mtimeMs), old: null,
      });
      made.push({ bytes, info, thumb: fs.readFileSync(path.join(scratch, "Customers", "T", ".thumbs", file)) });
    }
  } finally {
    await server.stop();
  }
  for (const [c, name] of customerNames().entries()) {
    const folder = path.join(customers, name);
    fs.mkdirSync(path.join(folder, ".thumbs"), { recursive: true });
    const files = {};
    for (let d = 0; d < PER_CUSTOMER; d++) {
      const t = made[(c + d) % made.length];
      const file = `design ${String(d + 1).padStart(2, "0")}.png`;
      fs.writeFileSync(path.join(folder, file), t.bytes);
      fs.writeFileSync(path.join(folder, ".thumbs", file), t.thumb);
      const stat = fs.statSync(path.join(folder, file));
      files[file] = { ...t.info, size: stat.size, modified: Math.floor(stat.mtimeMs) };
    }
    fs.writeFileSync(path.join(folder, ".designs.json"), JSON.stringify({ files }, null, 1));
  }
  fs.writeFileSync(path.join(WORK, "stamp"), STAMP);
}

/** The busy sheet: every design of the first eight customers, 10 copies each (200 lines, 2,000 copies). */
function busySheet() {
  const items = customerNames().slice(0, 8).flatMap((customer) =>
    Array.from({ length: PER_CUSTOMER }, (_, d) => ({ customer, file: `design ${String(d + 1).padStart(2, "0")}.png`, qty: 10 })));
  return JSON.stringify({ items, name: "" });
}

let homes = 0;

/** A fresh home whose settings name the benchmark library, with the given saved sheet. */
function homeFor(name, sheet) {
  const home = path.join(WORK, "homes", `${process.pid}-${++homes}-${name}`);
  const config = path.join(home, ".config", "com.ruvex.gangsheet");
  fs.mkdirSync(config, { recursive: true });
  fs.mkdirSync(path.join(home, "Documents"), { recursive: true });
  fs.writeFileSync(path.join(home, ".config", "user-dirs.dirs"), 'XDG_DOCUMENTS_DIR="$HOME/Documents"\n');
  fs.writeFileSync(path.join(config, "settings.json"), JSON.stringify({ library: LIBRARY }, null, 2));
  if (sheet) fs.writeFileSync(path.join(config, "current-sheet.json"), sheet);
  return { home, config };
}

/** The probe's text for one task; with `counts`, the counters are set up first. @param {object} job */
function probeFor(job, counts = false) {
  return `const job = ${JSON.stringify(job)};\n${counts ? COUNTS : ""}\n${PROBE}`;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => (Number.isFinite(x) ? `${x.toFixed(0)} ms` : "—");

/** Starts `gangsheet serve --disk` on a benchmark home (its settings name the library). */
async function serveOn(home) {
  const server = await startServer({ disk: true });
  // startServer made its own home; the page reads settings from the config folder it is told.
  const { config } = await server.call("app_paths");
  fs.mkdirSync(config, { recursive: true });
  for (const file of ["settings.json", "current-sheet.json"]) {
    const from = path.join(home.config, file);
    if (fs.existsSync(from)) fs.copyFileSync(from, path.join(config, file));
  }
  return server;
}

async function chromiumFigures() {
  const browser = await chromium.launch({
    executablePath: chromiumPath(), headless: true,
    args: ["--js-flags=--expose-gc", "--enable-precise-memory-info"],
  });
  const plain = homeFor("chromium", "");
  const busy = homeFor("chromium-busy", busySheet());
  const server = await serveOn(plain);
  const busyServer = await serveOn(busy);
  const run = async (url, job) => {
    const context = await browser.newContext({ viewport: { width: 1440, height: 920 } });
    const page = await context.newPage();
    await page.addInitScript(COUNTS);
    const cdp = await context.newCDPSession(page);
    await cdp.send("Performance.enable");
    // After each repetition of the day: garbage collected, then the browser's counts of the page.
    await page.exposeFunction("__benchSample", async () => {
      await cdp.send("HeapProfiler.collectGarbage");
      const { metrics } = await cdp.send("Performance.getMetrics");
      const of = (name) => metrics.find((m) => m.name === name)?.value ?? null;
      return { heapMB: of("JSHeapUsedSize") / 1048576, nodes: of("Nodes"), listeners: of("JSEventListeners"),
        documents: of("Documents"), rendererMB: residentMB(process.pid, isRenderer) };
    });
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
    await page.goto(url);
    const result = await page.evaluate(`(async () => { ${probeFor(job)} })()`);
    await context.close();
    if (errors.length) throw new Error(`the page reported errors: ${errors.join("; ")}`);
    return result;
  };
  try {
    const startups = [];
    if (TASKS.has("startup")) for (let i = 0; i < 5; i++) startups.push(await run(server.url, { task: "startup" }));
    const clicks = TASKS.has("clicks") ? await run(server.url, { task: "clickThrough", rounds: 5 }) : null;
    const qty = TASKS.has("quantity") ? await run(busyServer.url, { task: "quantity", rounds: 15 }) : null;
    const layout = TASKS.has("layout") ? await run(busyServer.url, { task: "layout", rounds: 8 }) : null;
    fs.rmSync(path.join(LIBRARY, "Order Sheets"), { recursive: true, force: true });
    const memory = TASKS.has("memory")
      ? await run(server.url, { task: "memory", repeats: REPEATS, customers: customerNames().slice(20, 23) })
      : null;
    return { startups, clicks, qty, layout, memory };
  } finally {
    await server.stop();
    await busyServer.stop();
    await browser.close();
  }
}

/** The PIDs of a process and everything under it. @param {number} root */
function processTree(root) {
  const parents = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      parents.set(Number(entry), ppid);
    } catch {
      // gone meanwhile
    }
  }
  const tree = new Set([root]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, ppid] of parents) {
      if (!tree.has(pid) && tree.has(ppid)) {
        tree.add(pid);
        grew = true;
      }
    }
  }
  return [...tree];
}

/**
 * Resident memory of the processes under `root` that `wanted` picks by their /proc folder, MB.
 * @param {number} root @param {(proc: string) => boolean} wanted
 */
function residentMB(root, wanted) {
  let kb = 0;
  for (const pid of processTree(root)) {
    try {
      if (!wanted(`/proc/${pid}`)) continue;
      const rss = /VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"));
      if (rss) kb += Number(rss[1]);
    } catch {
      // gone meanwhile
    }
  }
  return kb / 1024;
}

/** Chromium's page processes. @param {string} proc */
const isRenderer = (proc) => fs.readFileSync(`${proc}/cmdline`, "utf8").includes("--type=renderer");
/** The window's web process. @param {string} proc */
const isWebProcess = (proc) => fs.readFileSync(`${proc}/comm`, "utf8").startsWith("WebKitWebProces");

/**
 * Runs one task in the desktop window under its own Xvfb; answers the probe's line, and the web
 * process's memory at each mark the probe wrote.
 * @param {string} name @param {object} job @param {string} sheet
 */
async function inWindow(name, job, sheet) {
  const { home } = homeFor(`window-${name}`, sheet);
  const marks = path.join(home, "marks");
  fs.mkdirSync(marks, { recursive: true });
  const probe = path.join(home, "probe.js");
  fs.writeFileSync(probe, probeFor({ ...job, mark: marks }, true));
  const child = spawn("xvfb-run", ["-a", "-s", "-screen 0 1920x1200x24", SMOKE], {
    env: {
      ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, ".config"),
      XDG_DATA_HOME: path.join(home, ".local/share"), XDG_CACHE_HOME: path.join(home, ".cache"),
      RUVEX_SMOKE_TEST: probe, WAYLAND_DISPLAY: "",
    },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let out = "";
  child.stdout.on("data", (d) => { out += d; });
  child.stderr.on("data", () => {});
  const rss = new Map();
  const watch = setInterval(() => {
    for (const file of fs.readdirSync(marks)) if (!rss.has(file)) rss.set(file, residentMB(child.pid ?? 0, isWebProcess));
  }, 20);
  const timer = setTimeout(() => child.kill("SIGTERM"), 20 * 60_000);
  await new Promise((resolve) => child.once("exit", resolve));
  clearTimeout(timer);
  clearInterval(watch);
  const at = out.indexOf("RUVEX_SMOKE ");
  if (at < 0) throw new Error(`the window gave no result for ${name}:\n${out}`);
  const line = JSON.parse(out.slice(at + 12, out.indexOf("\n", at)));
  if (line.error) throw new Error(`the window's probe failed for ${name}: ${line.error}`);
  return { line, rss };
}

async function windowFigures() {
  const startups = [];
  for (let i = 0; TASKS.has("startup") && i < 3; i++) {
    const { line } = await inWindow("startup", { task: "startup" }, "");
    startups.push({
      ...line.result, hostMs: line.startupMs,
      listedTotalMs: line.startupMs + Math.max(0, line.result.listedAfterProbeMs),
      paintedTotalMs: line.startupMs + Math.max(0, line.result.paintedAfterProbeMs),
      readyTotalMs: line.startupMs + Math.max(0, line.result.afterProbeMs),
    });
  }
  const clicks = TASKS.has("clicks") ? (await inWindow("clicks", { task: "clickThrough", rounds: 5 }, "")).line.result : null;
  const qty = TASKS.has("quantity") ? (await inWindow("quantity", { task: "quantity", rounds: 15 }, busySheet())).line.result : null;
  const layout = TASKS.has("layout") ? (await inWindow("layout", { task: "layout", rounds: 8 }, busySheet())).line.result : null;
  fs.rmSync(path.join(LIBRARY, "Order Sheets"), { recursive: true, force: true });
  let memory = null;
  if (TASKS.has("memory")) {
    const { line, rss } = await inWindow("memory", { task: "memory", repeats: REPEATS, customers: customerNames().slice(20, 23) }, "");
    memory = { rows: line.result.rows.map((row) => ({ ...row, rssMB: rss.get(`rep-${row.rep}`) ?? null })) };
  }
  return { startups, clicks, qty, layout, memory };
}

/** @param {string} title @param {any} f @param {boolean} window */
function report(title, f, window) {
  console.log(`\n### ${title}\n`);
  console.log("| Measure | Figure | Target |");
  console.log("|---|---|---|");
  if (f.startups.length) {
    const of = (key) => ms(median(f.startups.map((s) => s[key])));
    const startup = window
      ? `${of("listedTotalMs")}, on screen ${of("paintedTotalMs")} (host start to page loaded ${of("hostMs")}; every customer counted ${of("readyTotalMs")})`
      : `${of("listedMs")}, on screen ${of("paintedMs")} (every customer counted ${of("readyMs")})`;
    console.log(`| Start-up to a usable window: ${f.startups[0].customers} customers listed, taking clicks (median of ${f.startups.length}) | ${startup} | ≤ 1 s |`);
  }
  if (f.clicks) {
    console.log(`| Clicking through 20 customers: last click to its first cards, only its own shown (median of ${f.clicks.times.length}; ` +
      `listed after ${ms(f.clicks.listedMedianMs)}, all 25 cards after ${ms(f.clicks.allMedianMs)}) | ${ms(f.clicks.medianMs)} | ≤ 300 ms |`);
  }
  if (f.qty) {
    console.log(`| Quantity change, ${f.qty.lines} lines, ${f.qty.copies} copies, to the previews painted (median of ${f.qty.times.length}) | ${ms(f.qty.medianMs)} | ≤ 150 ms |`);
  }
  if (f.layout) {
    console.log(`| Layout-mode switch by its key, the same sheet, to the previews painted (median of ${f.layout.times.length}) | ${ms(f.layout.medianMs)} | |`);
  }
  if (f.memory) {
    const rows = f.memory.rows;
    const first = rows[0];
    const last = rows[rows.length - 1];
    const heap = window
      ? `web process ${first.rssMB?.toFixed(0)} MB after the 1st, ${last.rssMB?.toFixed(0)} MB after the ${last.rep}th`
      : `JS heap after garbage collection ${first.browser.heapMB.toFixed(1)} MB after the 1st, ${last.browser.heapMB.toFixed(1)} MB after the ${last.rep}th; ` +
        `page processes ${first.browser.rendererMB.toFixed(0)} → ${last.browser.rendererMB.toFixed(0)} MB; ` +
        `nodes ${first.browser.nodes} → ${last.browser.nodes}; listeners ${first.browser.listeners} → ${last.browser.listeners}`;
    console.log(`| Memory over the day's scenario × ${last.rep}: ${heap}; thumbnails held ${first.thumbs} → ${last.thumbs}; ` +
      `object URLs alive ${first.urls} → ${last.urls}; decoded pictures open ${first.bitmaps} → ${last.bitmaps}; ` +
      `listeners on the page ${first.listeners} → ${last.listeners}; elements ${first.nodes} → ${last.nodes} ` +
      `(${first.besideOrders} → ${last.besideOrders} beside the order sheets listed, ${first.orders} → ${last.orders}); ` +
      `canvases ${first.canvases} → ${last.canvases} | | no growth beyond the thumbnails |`);
  }
  console.log("");
  if (f.startups.length) console.log(`Start-ups: ${f.startups.map((s) => ms(window ? s.listedTotalMs : s.listedMs)).join(", ")}.`);
  if (f.clicks) console.log(`Click-throughs: ${f.clicks.times.map(ms).join(", ")}.`);
  if (f.qty) console.log(`Quantity changes: ${f.qty.times.map(ms).join(", ")}.`);
  if (f.layout) console.log(`Layout-mode switches: ${f.layout.times.map(ms).join(", ")}.`);
  if (f.memory) {
    console.log(`Memory by repetition (MB): ${f.memory.rows.map((r) => `${r.rep}: ${(window ? r.rssMB : r.browser.heapMB)?.toFixed(1)}`).join(", ")}.`);
    const made = f.memory.rows.map((r) => `${r.urlsMade}/${r.bitmapsMade}`).join(", ");
    console.log(`Object URLs / decoded pictures made in all, by repetition: ${made}.`);
    console.log(`Thumbnails held, by repetition: ${f.memory.rows.map((r) => r.thumbs).join(", ")}.`);
    if (!window) console.log(`Page processes by repetition (MB): ${f.memory.rows.map((r) => `${r.rep}: ${r.browser.rendererMB.toFixed(0)}`).join(", ")}.`);
  }
}

await makeLibrary();
// Homes of earlier runs; a window's helpers may still be writing into the last one's caches.
fs.rmSync(path.join(WORK, "homes"), { recursive: true, force: true, maxRetries: 5 });
console.log(`Page speed, ${new Date().toISOString().slice(0, 10)}, ${os.cpus().length} cores, load ${os.loadavg()[0].toFixed(1)}`);
if (wantChromium) report("Chromium (headless, gangsheet serve --disk)", await chromiumFigures(), false);
if (wantWindow) {
  if (!fs.existsSync(SMOKE)) console.log(`\n(no window figures: ${SMOKE} is not built)`);
  else report("The desktop window (ruvex_smoke under Xvfb)", await windowFigures(), true);
}
