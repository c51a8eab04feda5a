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
  let output = "";
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`gangsheet serve printed no URL:\n${output}`)), 15000);
    const look = (chunk) => {
      output += chunk;
      const match = /http:\/\/127\.0\.0\.1:\d+\/[A-Za-z0-9_-]+\//.exec(output);
      if (match) {
        clearTimeout(timer);
        resolve(match[0]);
      }
    };
    child.stdout.on("data", look);
    child.stderr.on("data", look);
    child.on("exit", (code) => reject(new Error(`gangsheet serve ended (${code}):\n${output}`)));
  });
  const origin = new URL(url).origin;
  return {
    url,
    origin,
    home,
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
      await new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once("exit", resolve)));
      fs.rmSync(home, { recursive: true, force: true });
    },
  };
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

/**
 * A small RGBA PNG made in memory: `w` × `h` pixels of one opaque colour inside a clear border of
 * `margin` pixels, with a pHYs chunk when `dpi` is given.
 * @param {{w: number, h: number, dpi?: number, margin?: number, color?: [number, number, number]}} options
 * @returns {Buffer}
 */
export function makePng({ w, h, dpi, margin = 0, color = [220, 40, 40] }) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, "ascii");
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, sum]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr.set([8, 6, 0, 0, 0], 8);
  const rows = Buffer.alloc((w * 4 + 1) * h);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const inside = x >= margin && y >= margin && x < w - margin && y < h - margin;
      if (inside) rows.set([...color, 255], y * (w * 4 + 1) + 1 + x * 4);
    }
  }
  const parts = [Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk("IHDR", ihdr)];
  if (dpi) {
    const phys = Buffer.alloc(9);
    const perMetre = Math.round(dpi / 0.0254);
    phys.writeUInt32BE(perMetre, 0);
    phys.writeUInt32BE(perMetre, 4);
    phys[8] = 1;
    parts.push(chunk("pHYs", phys));
  }
  parts.push(chunk("IDAT", zlib.deflateSync(rows)), chunk("IEND", Buffer.alloc(0)));
  return Buffer.concat(parts);
}
