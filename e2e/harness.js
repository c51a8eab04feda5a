// Runs `gangsheet serve` and Debian's Chromium for the page's browser tests.

import { spawn, execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
export const RESULTS = path.join(ROOT, "test-results");
const GANGSHEET = process.env.RUVEX_GANGSHEET || path.join(ROOT, "build", "cli", "gangsheet");

/** Why the browser tests cannot run here, or "" when they can. */
export function missingPieces() {
  if (!fs.existsSync(GANGSHEET)) return `${GANGSHEET} is not built`;
  try {
    const help = execFileSync(GANGSHEET, ["--help"], { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
    if (!/\bserve\b/.test(help)) return "gangsheet has no serve command yet";
  } catch (error) {
    const text = `${error.stdout || ""}${error.stderr || ""}`;
    if (!/\bserve\b/.test(text)) return "gangsheet has no serve command yet";
  }
  if (!chromiumPath()) return "chromium is not installed";
  return "";
}

/** The Chromium on PATH (Debian's package); never a downloaded browser. */
export function chromiumPath() {
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  return "";
}

/**
 * A running `gangsheet serve` on a temporary home.
 * @typedef {object} Server
 * @property {string} url the printed URL, ending in "/"
 * @property {string} origin http://127.0.0.1:PORT
 * @property {string} home the temporary home folder
 * @property {(command: string, args?: object) => Promise<any>} call a command with the token
 * @property {() => Promise<void>} stop
 */

/**
 * Starts the server, in memory or on the real disk of a temporary home.
 * @param {{disk?: boolean}} [options]
 * @returns {Promise<Server>}
 */
export async function startServer({ disk = false } = {}) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "ruvex-page-"));
  const config = path.join(home, ".config");
  fs.mkdirSync(path.join(home, "Documents"), { recursive: true });
  fs.mkdirSync(config, { recursive: true });
  fs.writeFileSync(path.join(config, "user-dirs.dirs"), 'XDG_DOCUMENTS_DIR="$HOME/Documents"\n');
  const args = ["serve", "--port", "0", ...(disk ? ["--disk"] : [])];
  const child = spawn(GANGSHEET, args, {
    env: { ...process.env, HOME: home, XDG_CONFIG_HOME: config, TMPDIR: home },
    stdio: ["ignore", "pipe", "pipe"],
  });
  return serverOf(child, home, { name: "gangsheet serve", waitMs: 15000 });
}

/**
 * The Server of a started `serve`: the URL it prints, calls with the token, and a stop that ends
 * it (then `afterStop`) and removes the home.
 * @param {import("node:child_process").ChildProcess} child @param {string} home
 * @param {{name: string, waitMs: number, afterStop?: () => void}} how
 * @returns {Promise<Server>}
 */
async function serverOf(child, home, { name, waitMs, afterStop = () => {} }) {
  let output = "";
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${name} printed no URL:\n${output}`)), waitMs);
    const look = (chunk) => {
      output += chunk;
      const match = /http:\/\/127\.0\.0\.1:\d+\/[A-Za-z0-9_-]+\//.exec(output);
      if (match) {
        clearTimeout(timer);
        resolve(match[0]);
      }
    };
    child.stdout?.on("data", look);
    child.stderr?.on("data", look);
    child.on("exit", (code) => reject(new Error(`${name} ended (${code}):\n${output}`)));
  });
  const origin = new URL(url).origin;
  return {
    url,
    origin,
    home,
    pid: child.pid,
    async call(command, body = {}) {
      const response = await fetch(new URL(`ipc/${command}`, url), {
        method: "POST",
        headers: { "content-type": "application/json", origin },
        body: JSON.stringify(body),
      });
      const text = await response.text();
      if (!response.ok) throw new Error(text);
      return text ? JSON.parse(text) : null;
    },
    async stop() {
      child.kill("SIGTERM");
      await new Promise((resolve) => (child.exitCode !== null || child.signalCode !== null ? resolve() : child.once("exit", resolve)));
      afterStop();
      fs.rmSync(home, { recursive: true, force: true });
    },
  };
}

/** The Windows build's gangsheet.exe, run under Wine for the Windows browser tests. */
export const GANGSHEET_EXE = process.env.RUVEX_GANGSHEET_EXE || path.join(ROOT, "build-windows", "cli", "gangsheet.exe");

/** Why the Windows server cannot run here, or "" when it can. */
export function missingWindowsPieces() {
  if (!fs.existsSync(GANGSHEET_EXE)) return `${GANGSHEET_EXE} is not built (tools/windows_test.sh builds it)`;
  try {
    execFileSync("wine", ["--version"], { stdio: "ignore" });
  } catch {
    return "wine is not installed";
  }
  if (!chromiumPath()) return "chromium is not installed";
  return "";
}

/**
 * The Linux path of a path Wine shows: Z:\\ is the Linux tree, C:\\ the prefix's drive_c.
 * @param {string} windowsPath @param {string} [prefix] the WINEPREFIX
 */
export function linuxPathOf(windowsPath, prefix = "") {
  const rest = windowsPath.slice(2).replaceAll("\\", "/");
  if (/^Z:\\/i.test(windowsPath)) return rest;
  if (/^C:\\/i.test(windowsPath) && prefix) return path.join(prefix, "drive_c", rest);
  throw new Error(`not on a drive of Wine's: ${windowsPath}`);
}

/** The path Wine shows for a Linux path: Z:\ and backslashes. */
export function windowsPathOf(linuxPath) {
  return `Z:${linuxPath.replaceAll("/", "\\")}`;
}

/**
 * `gangsheet.exe serve --disk` under Wine, in a Wine prefix of its own inside a temporary home, so
 * its settings (%APPDATA%) and Documents start empty. `server.prefix` is that WINEPREFIX.
 * @returns {Promise<Server & {prefix: string}>}
 */
export async function startWindowsServer() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "ruvex-win-page-"));
  const prefix = path.join(home, "wine");
  const env = { ...process.env, WINEDEBUG: "-all", WINEPREFIX: prefix, WINEDLLOVERRIDES: "mscoree,mshtml=" };
  const child = spawn("wine", [GANGSHEET_EXE, "serve", "--disk", "--port", "0"], { env, stdio: ["ignore", "pipe", "pipe"] });
  // A new Wine prefix is made first, which takes a while. The prefix's own server ends with its
  // last program; it is waited for before the prefix goes.
  const waitForWine = () => {
    try {
      execFileSync("wineserver", ["-w"], { env, stdio: "ignore", timeout: 30000 });
    } catch {
      // Gone already.
    }
  };
  const server = await serverOf(child, home, { name: "gangsheet.exe serve", waitMs: 120000, afterStop: waitForWine });
  return { ...server, prefix };
}

/** @returns {Promise<import("playwright-core").Browser>} */
export function launchBrowser() {
  return chromium.launch({ executablePath: chromiumPath(), headless: true });
}

/**
 * Opens the page and records what goes wrong while it runs: console errors, page errors, failed
 * or refused requests.
 * @param {import("playwright-core").Browser} browser
 * @param {string} url
 * @param {{width?: number, height?: number, clock?: boolean}} [options]
 */
export async function openPage(browser, url, { width = 1440, height = 920, clock = false } = {}) {
  const context = await browser.newContext({ viewport: { width, height } });
  const page = await context.newPage();
  /** @type {string[]} */
  const problems = [];
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`console: ${message.text()}`);
  });
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("requestfailed", (request) => problems.push(`request failed: ${request.url()} ${request.failure()?.errorText}`));
  page.on("response", (response) => {
    if (response.status() >= 400) problems.push(`HTTP ${response.status()}: ${response.url()}`);
  });
  if (clock) await page.clock.install();
  await page.goto(url);
  await page.waitForSelector("html[data-ready]");
  return { context, page, problems };
}

/**
 * Saves a screenshot as a test artefact.
 * @param {import("playwright-core").Page} page
 * @param {string} name
 */
export async function screenshot(page, name) {
  fs.mkdirSync(RESULTS, { recursive: true });
  await page.screenshot({ path: path.join(RESULTS, `${name}.png`) });
}

/**
 * Runs a function in the page with one of the page's own modules (the same instance the page
 * uses). The function is sent as it is written, so it may not use anything from the test's scope
 * beyond `arg`.
 * @template T
 * @param {import("playwright-core").Page} page
 * @param {string} module path from the page's root, e.g. "core/dialogs.js"
 * @param {(m: any, arg: any) => T | Promise<T>} fn
 * @param {unknown} [arg]
 * @returns {Promise<T>}
 */
export function withModule(page, module, fn, arg) {
  const call = `(async () => {
    const m = await import(new URL(${JSON.stringify(module)}, document.baseURI).href);
    return (${fn.toString()})(m, ${JSON.stringify(arg ?? null)});
  })()`;
  return page.evaluate(call);
}

/** @param {Buffer} bytes */
function crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return (crc ^ 0xffffffff) >>> 0;
}

/** @param {string} type @param {Buffer} data */
function pngChunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

/**
 * A small 8-bit RGBA PNG filled with one colour, at the given DPI (none: no pHYs chunk), for
 * seeding a library in a test; `margin` leaves a clear border that many pixels wide.
 * @param {number} width
 * @param {number} height
 * @param {{dpi?: number, rgba?: [number, number, number, number], margin?: number}} [options]
 * @returns {Buffer}
 */
export function makePng(width, height, { dpi = 300, rgba = [220, 40, 40, 255], margin = 0 } = {}) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = 6;
  const row = Buffer.alloc(1 + width * 4);
  for (let x = margin; x < width - margin; x++) row.set(rgba, 1 + x * 4);
  const clear = Buffer.alloc(1 + width * 4);
  const raw = Buffer.concat(Array.from({ length: height }, (_, y) => (y < margin || y >= height - margin ? clear : row)));
  const chunks = [pngChunk("IHDR", ihdr)];
  if (dpi) {
    const phys = Buffer.alloc(9);
    const perMetre = Math.round(dpi / 0.0254);
    phys.writeUInt32BE(perMetre, 0);
    phys.writeUInt32BE(perMetre, 4);
    phys[8] = 1;
    chunks.push(pngChunk("pHYs", phys));
  }
  chunks.push(pngChunk("IDAT", zlib.deflateSync(raw)), pngChunk("IEND", Buffer.alloc(0)));
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), ...chunks]);
}

/**
 * What a saved PNG's header says: its size, bit depth, colour type and DPI (from pHYs, rounded;
 * null without one). Fails on anything that is not a PNG.
 * @param {Buffer} bytes
 * @returns {{width: number, height: number, depth: number, colorType: number, dpiX: number | null, dpiY: number | null}}
 */
export function pngFacts(bytes) {
  const signature = Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]);
  if (bytes.length < 33 || !bytes.subarray(0, 8).equals(signature)) throw new Error("not a PNG file");
  /** @type {{width: number, height: number, depth: number, colorType: number, dpiX: number | null, dpiY: number | null}} */
  const facts = { width: 0, height: 0, depth: 0, colorType: 0, dpiX: null, dpiY: null };
  for (let at = 8; at + 8 <= bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString("latin1", at + 4, at + 8);
    const data = bytes.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      facts.width = data.readUInt32BE(0);
      facts.height = data.readUInt32BE(4);
      facts.depth = data[8];
      facts.colorType = data[9];
    } else if (type === "pHYs" && data[8] === 1) {
      facts.dpiX = Math.round(data.readUInt32BE(0) * 0.0254);
      facts.dpiY = Math.round(data.readUInt32BE(4) * 0.0254);
    } else if (type === "IDAT" || type === "IEND") {
      break;
    }
    at += 12 + length;
  }
  return facts;
}

/**
 * Computers sharing one library: each is its own `gangsheet serve --disk` on its own temporary home,
 * its settings.json naming the same library folder and RIP hot folder (both in a temporary folder
 * of their own), as two shop computers on one network drive.
 * @typedef {object} SharedLibrary
 * @property {string} library the shared library folder
 * @property {string} hotFolder the shared RIP hot folder
 * @property {Server[]} servers one per computer
 * @property {() => Promise<void>} stop stops every server and removes the shared folders
 */

/**
 * Starts `count` computers on one library.
 * @param {number} count
 * @param {object} [settings] further members of each computer's settings.json
 * @returns {Promise<SharedLibrary>}
 */
export async function startSharedLibrary(count, settings = {}) {
  const shared = fs.mkdtempSync(path.join(os.tmpdir(), "ruvex-shared-"));
  const library = path.join(shared, "Library");
  const hotFolder = path.join(shared, "RIP hot folder");
  fs.mkdirSync(hotFolder, { recursive: true });
  /** @type {Server[]} */
  const servers = [];
  const stop = async () => {
    await Promise.all(servers.map((server) => server.stop()));
    fs.rmSync(shared, { recursive: true, force: true });
  };
  try {
    for (let i = 0; i < count; i++) {
      const server = await startServer({ disk: true });
      servers.push(server);
      const { config } = await server.call("app_paths");
      fs.mkdirSync(config, { recursive: true });
      fs.writeFileSync(path.join(config, "settings.json"), JSON.stringify({ library, hotFolder, ...settings }, null, 2));
    }
  } catch (error) {
    await stop();
    throw error;
  }
  return { library, hotFolder, servers, stop };
}

/**
 * Every file under a folder, as paths relative to it with "/" between parts, sorted; folders end
 * in "/". Empty when the folder is not there.
 * @param {string} root
 * @returns {string[]}
 */
export function filesUnder(root) {
  /** @type {string[]} */
  const found = [];
  const walk = (dir, prefix) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const name = `${prefix}${entry.name}`;
      if (entry.isDirectory()) {
        found.push(`${name}/`);
        walk(path.join(dir, entry.name), `${name}/`);
      } else {
        found.push(name);
      }
    }
  };
  if (fs.existsSync(root)) walk(root, "");
  return found.sort();
}

/**
 * A PNG of any kind the tests need, from raw scanlines: `rows` holds the samples of every row one
 * after another, without filter bytes, as the colour type and depth lay them out (16-bit samples
 * big-endian). `chunks` go after IHDR (PLTE, tRNS, iCCP…); `dpi` adds pHYs.
 * @param {{width: number, height: number, depth: number, colorType: number, rows: Buffer, dpi?: number,
 *   chunks?: Array<[string, Buffer]>}} png
 * @returns {Buffer}
 */
export function encodePng({ width, height, depth, colorType, rows, dpi = 0, chunks = [] }) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = depth;
  ihdr[9] = colorType;
  const stride = rows.length / height;
  const raw = Buffer.alloc((stride + 1) * height);
  for (let y = 0; y < height; y++) rows.copy(raw, y * (stride + 1) + 1, y * stride, (y + 1) * stride);
  const out = [pngChunk("IHDR", ihdr), ...chunks.map(([type, data]) => pngChunk(type, data))];
  if (dpi) {
    const phys = Buffer.alloc(9);
    const perMetre = Math.round(dpi / 0.0254);
    phys.writeUInt32BE(perMetre, 0);
    phys.writeUInt32BE(perMetre, 4);
    phys[8] = 1;
    out.push(pngChunk("pHYs", phys));
  }
  out.push(pngChunk("IDAT", zlib.deflateSync(raw, { level: 1 })), pngChunk("IEND", Buffer.alloc(0)));
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), ...out]);
}

/**
 * Reads an RGBA PNG (8 or 16 bits, not interlaced) row by row as a PNG reader does, handing each
 * unfiltered row to `onRow` (samples only, big-endian at 16 bits) until row `lastRow`; rows after
 * it are not inflated. Holds two rows at a time, so a sheet of any length can be checked.
 * @param {Buffer} bytes
 * @param {number} lastRow
 * @param {(y: number, row: Buffer) => void} onRow
 * @returns {Promise<{width: number, height: number, depth: number}>}
 */
export function readPngRows(bytes, lastRow, onRow) {
  const facts = pngFacts(bytes);
  if (facts.colorType !== 6 || (facts.depth !== 8 && facts.depth !== 16)) throw new Error("not an RGBA PNG");
  const bpp = facts.depth / 2;
  const stride = facts.width * bpp;
  /** @type {Buffer[]} */
  const idat = [];
  for (let at = 8; at + 8 <= bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString("latin1", at + 4, at + 8);
    if (type === "IDAT") idat.push(bytes.subarray(at + 8, at + 8 + length));
    if (type === "IEND") break;
    at += 12 + length;
  }
  const last = Math.min(lastRow, facts.height - 1);
  return new Promise((resolve, reject) => {
    const inflate = zlib.createInflate();
    let pending = Buffer.alloc(0);
    let prior = Buffer.alloc(stride);
    let y = 0;
    let done = false;
    const paeth = (a, b, c) => {
      const p = a + b - c;
      const pa = Math.abs(p - a);
      const pb = Math.abs(p - b);
      const pc = Math.abs(p - c);
      return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    };
    inflate.on("data", (chunk) => {
      if (done) return;
      pending = pending.length ? Buffer.concat([pending, chunk]) : chunk;
      let at = 0;
      while (pending.length - at >= stride + 1 && y <= last) {
        const filter = pending[at];
        const row = Buffer.from(pending.subarray(at + 1, at + 1 + stride));
        for (let i = 0; i < stride; i++) {
          const a = i >= bpp ? row[i - bpp] : 0;
          const b = prior[i];
          const c = i >= bpp ? prior[i - bpp] : 0;
          const add = filter === 0 ? 0 : filter === 1 ? a : filter === 2 ? b : filter === 3 ? (a + b) >> 1 : paeth(a, b, c);
          row[i] = (row[i] + add) & 255;
        }
        onRow(y, row);
        prior = row;
        y += 1;
        at += stride + 1;
      }
      pending = pending.subarray(at);
      if (y > last) {
        done = true;
        inflate.destroy();
        resolve({ width: facts.width, height: facts.height, depth: facts.depth });
      }
    });
    inflate.on("error", (error) => { if (!done) reject(error); });
    inflate.on("end", () => { if (!done) reject(new Error(`the image data ended at row ${y}`)); });
    inflate.end(Buffer.concat(idat));
  });
}
