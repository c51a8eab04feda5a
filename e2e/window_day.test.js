// The shop's day in the desktop window (ruvex_smoke, the window with its test probe) under a private
// Xvfb: the page runs the day itself (e2e/window_day_probe.js); the system's folder and PNG
// choosers are answered by typing into them, and designs are dropped from another program (the
// test drag source) with a real drag. The window is closed while a save of the sheet is pending,
// then started again. What lands on disk is checked as after the day in Chromium.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { promisify } from "node:util";

import { ROOT, filesUnder } from "./harness.js";
import {
  ARRIVALS, RELOADED, checkFillers, checkFirstSheet, checkImported, checkLibrary, checkSecondSheet, dayDesigns,
} from "./day_checks.js";

const run = promisify(execFile);
const SMOKE = path.join(ROOT, "build", "host", "ruvex_smoke");
const DRAG_SOURCE = path.join(ROOT, "build", "host", "test_drag_source");
const STEPS = fs.readFileSync(path.join(ROOT, "e2e", "page_steps.js"), "utf8");
const PROBE = fs.readFileSync(path.join(ROOT, "e2e", "window_day_probe.js"), "utf8");

/** Why the window's day cannot run here, or "". */
function missingWindow() {
  for (const file of [SMOKE, DRAG_SOURCE]) if (!fs.existsSync(file)) return `${file} is not built`;
  for (const program of ["Xvfb", "xdotool"]) {
    const found = (process.env.PATH || "").split(path.delimiter).some((dir) => fs.existsSync(path.join(dir, program)));
    if (!found) return `${program} is not installed`;
  }
  return "";
}

const missing = missingWindow();
if (missing) console.log(`# skipping the day in the window: ${missing}`);

/**
 * A private X server; its display comes back through -displayfd.
 * @returns {Promise<{display: string, stop: () => Promise<void>}>}
 */
async function startX() {
  const child = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1920x1200x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  const display = await new Promise((resolve, reject) => {
    let text = "";
    const timer = setTimeout(() => reject(new Error("Xvfb gave no display")), 30_000);
    /** @type {import("node:stream").Readable} */ (child.stdio[3]).on("data", (d) => {
      text += d;
      if (text.includes("\n")) {
        clearTimeout(timer);
        resolve(`:${text.trim()}`);
      }
    });
    child.once("exit", (code) => reject(new Error(`Xvfb ended (${code})`)));
  });
  return { display, stop: () => stopChild(child) };
}

/** @param {import("node:child_process").ChildProcess} child */
async function stopChild(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  child.kill("SIGTERM");
  await new Promise((resolve) => child.once("exit", resolve));
}

/** Runs xdotool on the display; bounded. @param {string} display @param {string[]} args */
function xdotool(display, args) {
  return run("xdotool", args, { env: { ...process.env, DISPLAY: display }, timeout: 60_000 });
}

/** Waits for a mark file the probe writes. @param {string} file @param {number} ms */
async function markWritten(file, ms) {
  const end = Date.now() + ms;
  while (!fs.existsSync(file)) {
    if (Date.now() > end) throw new Error(`the window never reached ${path.basename(file)}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

describe("a shop's day in the desktop window", { skip: missing || false }, () => {
  /** @type {{display: string, stop: () => Promise<void>}} */
  let x;
  let work;
  before(async () => {
    x = await startX();
    work = fs.mkdtempSync(path.join(os.tmpdir(), "ruvex-window-day-"));
  });
  after(async () => {
    for (const source of sources) await stopChild(source);
    await x?.stop();
    // The window's web processes may still be writing their caches for a moment after it closed.
    if (work) {
      try {
        fs.rmSync(work, { recursive: true, force: true, maxRetries: 10, retryDelay: 300 });
      } catch (error) {
        console.log(`# left ${work}: ${error.message}`);
      }
    }
  });

  /**
   * Starts the window on the home with the probe for `job`; answers its RUVEX_SMOKE line once the
   * probe has answered and the window has closed.
   * @param {string} home @param {object} job
   */
  function startWindow(home, job) {
    const probe = path.join(work, `probe-${job.step.replace(/\W/g, "")}.js`);
    fs.writeFileSync(probe, `const job = ${JSON.stringify(job)};\n${STEPS}\n${PROBE}`);
    const child = spawn(SMOKE, [], {
      env: {
        ...process.env, DISPLAY: x.display, WAYLAND_DISPLAY: "", HOME: home, XDG_CONFIG_HOME: path.join(home, ".config"),
        XDG_DATA_HOME: path.join(home, ".local", "share"), XDG_CACHE_HOME: path.join(home, ".cache"),
        GTK_USE_PORTAL: "0", RUVEX_SMOKE_TEST: probe,
      },
      stdio: ["ignore", "pipe", "ignore"],
    });
    let out = "";
    child.stdout.on("data", (d) => { out += d; });
    const done = new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        child.kill("SIGTERM");
        reject(new Error(`the window did not finish ${job.step}`));
      }, 240_000);
      child.once("exit", (code) => {
        clearTimeout(timer);
        const at = out.indexOf("RUVEX_SMOKE ");
        if (at < 0) return reject(new Error(`the window ended (${code}) without an answer:\n${out}`));
        const line = JSON.parse(out.slice(at + 12, out.indexOf("\n", at)));
        if (line.error) return reject(new Error(`the day in the window failed: ${line.error}`));
        resolve(line);
      });
    });
    return { child, done };
  }

  /**
   * Types a path into the open chooser titled `title` and takes it. The chooser is sent to the home
   * folder first: one that opens on its recent files takes no typed location.
   * @param {string} title @param {string} typed
   */
  async function choose(title, typed) {
    const name = `^${title}$`;
    await xdotool(x.display, ["search", "--sync", "--onlyvisible", "--name", name, "windowfocus", "--sync",
      "sleep", "0.8", "key", "alt+Home", "sleep", "1", "key", "ctrl+l", "sleep", "0.3", "key", "ctrl+a",
      "type", "--delay", "5", typed]);
    await xdotool(x.display, ["sleep", "0.5", "key", "Return"]);
    for (const end = Date.now() + 10_000; Date.now() < end;) {
      const shown = await xdotool(x.display, ["search", "--onlyvisible", "--name", name]).then(() => true, () => false);
      if (!shown) return;
      await new Promise((r) => setTimeout(r, 200));
    }
    throw new Error(`the chooser "${title}" did not take ${typed}`);
  }

  /**
   * The drag sources started. Each must outlive its drop, whose data the window asks for after the
   * button is released; it is stopped when the next one starts, its drop long done.
   */
  const sources = [];

  /** Drags the files from another program onto the window's designs column and drops them. @param {string[]} paths */
  async function dropFromSource(paths) {
    for (const earlier of sources.splice(0)) await stopChild(earlier);
    const uris = paths.map((p) => `file://${p.split("/").map(encodeURIComponent).join("/")}`);
    const source = spawn(DRAG_SOURCE, ["1520", "20", ...uris], {
      env: { ...process.env, DISPLAY: x.display }, stdio: ["ignore", "pipe", "ignore"],
    });
    sources.push(source);
    await new Promise((resolve, reject) => {
      source.stdout.once("data", resolve);
      source.once("exit", () => reject(new Error("the drag source did not start")));
    });
    // "ready" comes before the window is on the screen.
    await xdotool(x.display, ["search", "--sync", "--onlyvisible", "--name", "^drag source$", "sleep", "0.5"]);
    await xdotool(x.display, ["mousemove", "1600", "100", "mousedown", "1", "mousemove", "1610", "110", "sleep", "0.2",
      "mousemove", "1300", "300", "sleep", "0.2", "mousemove", "700", "400", "sleep", "0.5", "mousemove", "720", "420",
      "sleep", "0.5", "mouseup", "1"]);
  }

  test("from an empty home to the order made twice, in the window", { timeout: 600_000 }, async () => {
    const home = path.join(work, "home");
    const incoming = path.join(home, "incoming");
    const library = path.join(home, "Shop Library");
    const hot = path.join(home, "RIP");
    // The page's commands reach only the shop's folders: its marks go into the configuration folder.
    const marks = path.join(home, ".config", "com.ruvex.gangsheet", "marks");
    for (const dir of [incoming, library, hot, marks]) fs.mkdirSync(dir, { recursive: true });
    const designs = dayDesigns();
    for (const [name, bytes] of Object.entries(designs.files)) fs.writeFileSync(path.join(incoming, name), bytes);

    const day = startWindow(home, { step: "day", mark: marks, library, hot });
    const failed = day.done.then(() => null, (error) => error);
    /** Waits for the probe's mark, or for the window to have failed first. @param {string} name */
    const reached = async (name) => {
      await Promise.race([markWritten(path.join(marks, name), 180_000), failed.then((e) => { if (e) throw e; })]);
    };
    await reached("pick-library");
    await choose("Choose the library folder", library);
    await reached("pick-hot");
    await choose("Choose the RIP hot folder", hot);
    for (const { customer, picked, dropped } of ARRIVALS) {
      const key = customer.split(" ")[0].toLowerCase();
      if (picked.length) {
        await reached(`pick-${key}`);
        await choose("Add PNG designs", path.join(incoming, picked[0]));
      }
      await reached(`drop-${key}`);
      await dropFromSource(dropped.map((name) => path.join(incoming, name)));
    }
    const line = await day.done;
    const r = line.result;

    assert.deepEqual(r.errors, [], JSON.stringify(r.toasts));
    assert.deepEqual(r.toasts.filter((t) => !/^(normal|success): |^\(/.test(t)), [], "no failure toasts");
    assert.deepEqual(r.modes, ["rows", "bands", "tight", "upright"]);
    assert.match(r.cmykCard, /CMYK colour profile \(Coated FOGRA39\)/);
    assert.equal(r.cmykAdd, false);
    assert.match(r.firstResult, /Sent to the RIP hot folder\./);
    assert.deepEqual([...r.reloaded].sort(), [...RELOADED].sort());
    assert.equal(r.pending, 9);

    checkImported(library, designs.files, true);
    checkFillers(library);
    const config = path.join(home, ".config", "com.ruvex.gangsheet");
    const settings = JSON.parse(fs.readFileSync(path.join(config, "settings.json"), "utf8"));
    assert.deepEqual([settings.library, settings.hotFolder, settings.layoutMode, settings.lengthIn], [library, hot, "upright", 60]);
    await checkFirstSheet(library, hot, designs, true);
    const second = checkSecondSheet(library);
    assert.equal(second.includes(`${r.secondName}.json`), true);
    checkLibrary(library, second);
    assert.deepEqual(filesUnder(hot), ["Spring Order.png"]);

    // Closed with the save pending: the sheet is on disk, and the next start shows it.
    const saved = JSON.parse(fs.readFileSync(path.join(config, "current-sheet.json"), "utf8"));
    assert.equal(saved.items[0].qty, 9);
    const next = await startWindow(home, { step: "next start" }).done;
    assert.equal(next.result.items[0].qty, 9);
    assert.deepEqual(next.result.errors, []);
    const log = path.join(config, "ruvex.log");
    assert.equal(fs.existsSync(log) ? fs.readFileSync(log, "utf8") : "", "", "nothing went to the diagnostic log");
  });
});
