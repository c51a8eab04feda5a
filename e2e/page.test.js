// The page in Debian's Chromium against `gangsheet serve`, in memory and on a temporary disk.

import { after, afterEach, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";

import { launchBrowser, missingPieces, openPage, screenshot, startServer, withModule } from "./harness.js";

const missing = missingPieces();
if (missing) console.log(`# skipping the browser tests: ${missing}`);

/** Each browser test ends well within this, or it has hung on a dialog that never answered. */
const LIMIT = { timeout: 60_000 };

const TOAST_BACKGROUNDS = { normal: "rgb(15, 23, 42)", error: "rgb(127, 29, 29)", success: "rgb(6, 78, 59)" };

/** @param {import("playwright-core").Page} page */
async function toastState(page) {
  return page.evaluate(() => {
    const box = document.getElementById("toast");
    const style = getComputedStyle(box);
    return { shown: !box.hidden, text: box.textContent, look: box.dataset.look, background: style.backgroundColor };
  });
}

/** @param {import("playwright-core").Page} page */
async function pressedMode(page) {
  return page.getAttribute('.mode-button[aria-pressed="true"]', "data-mode");
}

/** @param {import("playwright-core").Page} page */
async function openDetails(page) {
  if (!(await page.evaluate(() => document.querySelector("details.details")?.open))) {
    await page.click("details.details > summary");
  }
}

/**
 * Sets a number field's text as typed and commits it, as the user leaving the field does.
 * @param {import("playwright-core").Page} page @param {string} selector @param {string} text
 */
async function commitField(page, selector, text) {
  await page.evaluate(({ selector, text }) => {
    const field = /** @type {HTMLInputElement} */ (document.querySelector(selector));
    field.value = text;
    field.dispatchEvent(new Event("change", { bubbles: true }));
  }, { selector, text });
}

describe("in memory", { skip: missing || false }, () => {
  let server;
  let browser;
  before(async () => {
    browser = await launchBrowser();
  });
  beforeEach(async () => {
    server = await startServer();
  });
  afterEach(async () => {
    await server?.stop();
  });
  after(async () => {
    await browser?.close();
  });

  test("loads with its header, tabs and empty columns, and nothing fails or is blocked", LIMIT, async () => {
    const { context, page, problems } = await openPage(browser, server.url);
    assert.equal(await page.title(), "Ruvex — RUV Evor Odazed");
    assert.equal(await page.textContent(".wordmark"), "ruvex");
    assert.equal(await page.textContent(".brand-subtitle"), "Gang Sheets");
    assert.equal(await page.getAttribute(".brand-icon", "draggable"), "false");
    assert.deepEqual(await page.$$eval(".tab", (tabs) => tabs.map((t) => [t.textContent, t.getAttribute("aria-current")])),
      [["Designs & sheet", "page"], ["Order sheets", null]]);
    assert.equal(await page.textContent("#sizeChip"), "Sheet: 22 in wide · as long as it needs");
    assert.equal(await page.textContent("#checkerButton"), "▦ Checker: Dark");
    assert.equal(await page.textContent("#themeButton"), "☀ Light");
    assert.equal(await page.getAttribute("#customerSearch", "placeholder"), "Search customers");
    assert.match(await page.textContent("#customerList"), /No customers yet\.Click \+ New to make the first folder\./);
    assert.equal(await page.textContent("#designGrid"), "Pick a customer on the left, or make a new one.");
    assert.match(await page.textContent("#sheetBody"), /^The sheet is empty\.Pick a customer, set a quantity/);
    assert.equal(await page.isVisible("#dropHint"), false);
    assert.equal(await page.isVisible("#sheetsView"), false);
    assert.equal(await page.isVisible("#backdrop"), false);
    const toast = await toastState(page);
    assert.deepEqual([toast.text, toast.look], ["Demo mode (in a browser): files live in memory only.", "normal"]);
    assert.equal(await page.evaluate(() => document.documentElement.scrollHeight <= innerHeight), true);
    await screenshot(page, "page-1440x920-dark");
    await page.setViewportSize({ width: 900, height: 600 });
    const widths = await page.$$eval(".designs-view > .column", (cols) => cols.map((c) => c.getBoundingClientRect().width));
    assert.equal(Math.round(widths[0]), 168);
    assert.ok(widths[2] >= 250, `sheet column ${widths[2]}`);
    assert.ok(widths[1] > 150, `designs column ${widths[1]}`);
    await screenshot(page, "page-900x600-dark");
    await page.click('.tab[data-view="sheets"]');
    await page.waitForSelector("#orderList .area-message:text('No gang sheets yet.')", { timeout: 5000 }).catch(() => {});
    assert.equal(await page.isVisible("#designsView"), false);
    assert.equal(await page.getAttribute('.tab[data-view="sheets"]', "aria-current"), "page");
    assert.match(await page.textContent("#orderList"), /^No gang sheets yet\./);
    await context.close();
    assert.deepEqual(problems, []);
  });

  test("ask answers the text as typed, or nothing on Cancel, Escape and the backdrop", LIMIT, async () => {
    const { context, page } = await openPage(browser, server.url);
    const askNow = () => withModule(page, "core/dialogs.js", (m) => {
      window.__answer = m.ask("New customer", "Customer name", "Acme", "Create folder", "Makes a folder for their designs in the library.");
    });
    const answer = () => page.evaluate(() => window.__answer);

    await askNow();
    assert.equal(await page.textContent("#dialog .dialog-title"), "New customer");
    assert.equal(await page.textContent("#dialog .dialog-hint"), "Makes a folder for their designs in the library.");
    assert.deepEqual(await page.$$eval("#dialog button", (b) => b.map((x) => x.textContent)), ["Cancel", "Create folder"]);
    assert.equal(await page.evaluate(() => document.activeElement?.id), "askField");
    assert.equal(await page.evaluate(() => {
      const f = /** @type {HTMLInputElement} */ (document.activeElement);
      return f.value.slice(f.selectionStart, f.selectionEnd);
    }), "Acme");
    await page.keyboard.type("  Bob <b>&  ");
    await page.keyboard.press("Enter");
    assert.equal(await answer(), "  Bob <b>&  ");
    assert.equal(await page.isVisible("#backdrop"), false);
    assert.equal(await page.innerHTML("#dialog"), "");

    await askNow();
    await page.click('#dialog button:text-is("Cancel")');
    assert.equal(await answer(), null);

    await askNow();
    await page.keyboard.press("Escape");
    assert.equal(await answer(), null);
    assert.equal(await page.isVisible("#backdrop"), false);

    await askNow();
    await page.mouse.click(450, 400); // inside the panel: stays open
    assert.equal(await page.isVisible("#backdrop"), true);
    await page.mouse.click(10, 900); // the backdrop itself
    assert.equal(await answer(), null);
    assert.equal(await page.isVisible("#backdrop"), false);

    await askNow();
    for (let i = 0; i < 6; i++) await page.keyboard.press("Tab");
    assert.equal(await page.evaluate(() => Boolean(document.activeElement?.closest("#dialog"))), true);
    await page.click('#dialog button:text-is("Create folder")');
    assert.equal(await answer(), "Acme");
    await context.close();
  });

  test("confirmBox shows bold names as text and answers true only for its OK button", LIMIT, async () => {
    const { context, page } = await openPage(browser, server.url);
    const confirmNow = () => withModule(page, "core/dialogs.js", (m) => {
      window.__answer = m.confirmBox("Archive <i>Acme</i>?", ["Move ", { bold: "<img src=x onerror=alert(1)>" }, "\nline two"], "Archive");
    });
    await confirmNow();
    assert.equal(await page.textContent("#dialog .dialog-title"), "Archive <i>Acme</i>?");
    assert.equal(await page.textContent("#dialog strong"), "<img src=x onerror=alert(1)>");
    assert.equal(await page.$$eval("#dialog img, #dialog i", (n) => n.length), 0);
    await page.click('#dialog button:text-is("Archive")');
    assert.equal(await page.evaluate(() => window.__answer), true);
    await confirmNow();
    await page.keyboard.press("Escape");
    assert.equal(await page.evaluate(() => window.__answer), null);
    // Escape with no dialog shown does nothing.
    await page.keyboard.press("Escape");
    assert.equal(await page.isVisible("#backdrop"), false);
    await context.close();
  });

  test("a dialog opens at its top, however far the last one was scrolled", LIMIT, async () => {
    const { context, page } = await openPage(browser, server.url, { width: 900, height: 600 });
    const tall = (title) => withModule(page, "core/dialogs.js", (m, title) => {
      const lines = Array.from({ length: 60 }, (_, i) => Object.assign(document.createElement("p"), { textContent: `line ${i}` }));
      const head = Object.assign(document.createElement("h2"), { className: "dialog-title", textContent: title });
      m.modal([head, ...lines]);
    }, title);
    await tall("Gang sheet saved");
    await page.$eval("#dialog", (d) => { d.scrollTop = d.scrollHeight; });
    assert.ok(await page.$eval("#dialog", (d) => d.scrollTop > 200));
    await page.keyboard.press("Escape");
    await tall("Gang sheet saved again");
    assert.equal(await page.$eval("#dialog", (d) => d.scrollTop), 0);
    assert.ok(await page.isVisible('#dialog .dialog-title:text-is("Gang sheet saved again")'));
    await context.close();
  });

  test("Clear asks first, and on an empty sheet asks nothing", LIMIT, async () => {
    const { context, page } = await openPage(browser, server.url);
    await page.click('.sheet-title-row button:text-is("Clear")');
    assert.equal(await page.isVisible("#backdrop"), false);
    await withModule(page, "core/state.js", (m) => {
      m.state.sheet.items.push({ customer: "Acme", file: "a.png", qty: 2 }, { customer: "Bob", file: "b.png", qty: 1 });
    });
    await page.click('.sheet-title-row button:text-is("Clear")');
    assert.equal(await page.textContent("#dialog .dialog-title"), "Clear the sheet?");
    assert.equal(await page.textContent("#dialog .dialog-text"),
      "Takes all 2 designs off the sheet. The designs stay in their customer folders.");
    await page.click('#dialog button:text-is("Cancel")');
    assert.equal(await withModule(page, "core/state.js", (m) => m.state.sheet.items.length), 2);
    await page.click('.sheet-title-row button:text-is("Clear")');
    await page.click('#dialog button:text-is("Clear")');
    assert.equal(await withModule(page, "core/state.js", (m) => m.state.sheet.items.length), 0);
    await page.waitForSelector("#sheetBody .sheet-empty");
    await context.close();
  });

  test("toasts: three looks that ignore the theme, 3.5 s and 7 s, a new one replaces the old", LIMIT, async () => {
    const { context, page } = await openPage(browser, server.url, { clock: true });
    // The installed clock still runs with real time; paused, the timings below are exact however
    // slowly a loaded machine clicks.
    await page.clock.pauseAt(Date.now() + 1000);
    const show = (text, look) => withModule(page, "core/toast.js", (m, a) => m.toast(a.text, a.look), { text, look });
    await show("Saved.", false);
    assert.deepEqual(await toastState(page), { shown: true, text: "Saved.", look: "normal", background: TOAST_BACKGROUNDS.normal });
    await page.clock.runFor(3400);
    assert.equal((await toastState(page)).shown, true);
    await page.clock.runFor(200);
    assert.equal((await toastState(page)).shown, false);

    await show("Can't read /x", true);
    await page.clock.runFor(3000);
    await page.click("#themeButton");
    const error = await toastState(page);
    assert.deepEqual([error.shown, error.look, error.background], [true, "error", TOAST_BACKGROUNDS.error]);
    await page.clock.runFor(3900);
    assert.equal((await toastState(page)).shown, true);
    await page.clock.runFor(200);
    assert.equal((await toastState(page)).shown, false);

    await show("Packed 3 gap fillers into empty film", "success");
    const success = await toastState(page);
    assert.equal(success.background, TOAST_BACKGROUNDS.success);
    assert.equal(await page.$eval("#toast", (t) => getComputedStyle(t).color), "rgb(209, 250, 229)");
    await page.clock.runFor(3000);
    await show("Second", true);
    await page.clock.runFor(1000);
    assert.deepEqual([(await toastState(page)).text, (await toastState(page)).shown], ["Second", true]);
    await page.clock.runFor(5900);
    assert.equal((await toastState(page)).shown, true);
    await page.clock.runFor(200);
    assert.equal((await toastState(page)).shown, false);
    await context.close();
  });

  test("keys 1 to 4 choose the layout mode, but not while typing or with a dialog open", LIMIT, async () => {
    const { context, page } = await openPage(browser, server.url);
    assert.equal(await pressedMode(page), "tight");
    await page.click("#customerSearch");
    await page.keyboard.type("2");
    assert.equal(await page.inputValue("#customerSearch"), "2");
    assert.equal(await pressedMode(page), "tight");
    await page.click(".designs-head");
    for (const [key, mode] of [["2", "rows"], ["3", "bands"], ["4", "upright"], ["1", "tight"]]) {
      await page.keyboard.press(key);
      await page.waitForSelector(`.mode-button[aria-pressed="true"][data-mode="${mode}"]`);
    }
    await page.keyboard.press("Control+3");
    assert.equal(await pressedMode(page), "tight");
    await openDetails(page);
    await page.focus("#trimBox");
    await page.keyboard.press("2");
    assert.equal(await pressedMode(page), "tight");
    await page.focus("#fillerMaxField");
    await page.keyboard.press("4");
    assert.equal(await pressedMode(page), "tight");
    await page.focus('select[aria-label="Sheet length"]');
    await page.keyboard.press("3");
    assert.equal(await pressedMode(page), "tight");
    await withModule(page, "core/dialogs.js", (m) => { m.ask("Name", "Name"); });
    await page.evaluate(() => /** @type {HTMLElement} */ (document.activeElement).blur());
    await page.keyboard.press("3");
    assert.equal(await pressedMode(page), "tight");
    await page.keyboard.press("Escape");
    await page.click('.tab[data-view="sheets"]');
    await page.keyboard.press("2");
    assert.equal(await withModule(page, "core/state.js", (m) => [m.state.settings.layoutMode, m.state.settings.turn]).then(String), "rows,false");
    await context.close();
  });

  test("film cost and filler limit refuse what is out of range and keep the old value", LIMIT, async () => {
    const { context, page } = await openPage(browser, server.url);
    await openDetails(page);
    const costs = [
      ["-1", "Film cost can't be negative.", "1.20"],
      ["abc", "Film cost has to be between $0.10 and $50 a foot.", "1.20"],
      ["0.05", "Film cost has to be between $0.10 and $50 a foot.", "1.20"],
      ["60", "Film cost has to be between $0.10 and $50 a foot.", "1.20"],
      ["", "Film cost has to be between $0.10 and $50 a foot.", "1.20"],
      ["50", null, "50.00"],
      ["2.5", null, "2.50"],
    ];
    for (const [typed, message, stored] of costs) {
      await withModule(page, "core/toast.js", (m) => m.toast("", false));
      await commitField(page, "#filmCostField", typed);
      const toast = await toastState(page);
      if (message) assert.deepEqual([toast.text, toast.look], [message, "error"], `film cost ${typed}`);
      else assert.equal(toast.look, "normal", `film cost ${typed}`);
      assert.equal(await withModule(page, "core/state.js", (m) => m.state.settings.filmCostPerFt), stored, typed);
      await page.waitForFunction((want) => document.querySelector("#filmCostField")?.value === want, stored);
    }
    const fillers = [["-3", "Max fillers can't be negative.", 20], ["", "Max fillers can't be negative.", 20],
      ["999", null, 500], ["2.9", null, 2], ["0", null, 0]];
    for (const [typed, message, stored] of fillers) {
      await withModule(page, "core/toast.js", (m) => m.toast("", false));
      await commitField(page, "#fillerMaxField", typed);
      const toast = await toastState(page);
      if (message) assert.deepEqual([toast.text, toast.look], [message, "error"], `fillers ${typed}`);
      else assert.equal(toast.look, "normal", `fillers ${typed}`);
      assert.equal(await withModule(page, "core/state.js", (m) => m.state.settings.fillerMax), stored, typed);
      await page.waitForFunction((want) => document.querySelector("#fillerMaxField")?.value === want, String(stored));
    }
    await context.close();
  });

  test("commands without the token, from a foreign origin or for a foreign host are refused", LIMIT, async () => {
    const port = new URL(server.url).port;
    const token = new URL(server.url).pathname.split("/")[1];
    const post = (path, headers = {}) => fetch(`http://127.0.0.1:${port}${path}`, {
      method: "POST", headers: { "content-type": "application/json", ...headers }, body: "{}",
    }).then((r) => r.status);
    assert.equal(await post(`/${token}/ipc/app_paths`), 200);
    assert.equal(await post("/ipc/app_paths"), 403);
    assert.equal(await post(`/${token.slice(0, -1)}x/ipc/app_paths`), 403);
    assert.equal(await post(`/${token}/ipc/app_paths`, { origin: "http://evil.example" }), 403);
    assert.equal(await post(`/${token}/ipc/app_paths`, { origin: `http://127.0.0.1:${Number(port) + 1}` }), 403);
    assert.equal(await fetch(`http://127.0.0.1:${port}/index.html`).then((r) => r.status), 403);
    const { context, page } = await openPage(browser, server.url);
    const status = await page.evaluate(() => fetch("/ipc/app_paths", { method: "POST", body: "{}" }).then((r) => r.status));
    assert.equal(status, 403);
    await context.close();
  });
});

describe("on disk", { skip: missing || false }, () => {
  let server;
  let browser;
  let config;
  before(async () => {
    server = await startServer({ disk: true });
    browser = await launchBrowser();
    config = (await server.call("app_paths")).config;
  });
  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  const settingsFile = () => JSON.parse(fs.readFileSync(`${config}/settings.json`, "utf8"));
  /** The settings file once `ready` holds of it (saves are asynchronous; a loaded machine is slow). */
  const settingsWhen = async (ready) => {
    const deadline = Date.now() + 5000;
    for (;;) {
      let saved = null;
      try {
        saved = settingsFile();
      } catch {
        saved = null;
      }
      if ((saved && ready(saved)) || Date.now() > deadline) return saved ?? settingsFile();
      await new Promise((r) => setTimeout(r, 50));
    }
  };

  test("theme and checkerboard are kept in settings.json across a reload", LIMIT, async () => {
    const { context, page, problems } = await openPage(browser, server.url);
    assert.notEqual((await toastState(page)).text, "Demo mode (in a browser): files live in memory only.");
    await page.click("#themeButton");
    await page.click("#checkerButton");
    assert.equal(await page.textContent("#themeButton"), "☾ Dark");
    assert.equal(await page.textContent("#checkerButton"), "▦ Checker: Light");
    const saved = await settingsWhen((f) => f.theme === "light" && f.checker === "light");
    assert.equal(saved.theme, "light");
    assert.equal(saved.checker, "light");
    assert.equal(saved.fillGaps, true);
    assert.ok(saved.library.endsWith("/Documents/RUV Evor Odazed"), saved.library);
    assert.match(fs.readFileSync(`${config}/settings.json`, "utf8"), /^\{\n  "library": /);
    assert.ok(fs.statSync(`${saved.library}/Customers`).isDirectory());
    assert.ok(fs.statSync(`${saved.library}/Order Sheets`).isDirectory());

    // The file can be written before the answer to the write is back; a reload would cut that off.
    await page.waitForLoadState("networkidle");
    await page.reload();
    await page.waitForSelector("html[data-ready]");
    assert.equal(await page.getAttribute("html", "data-theme"), "light");
    assert.equal(await page.getAttribute("html", "data-checker"), "light");
    assert.equal(await page.textContent("#themeButton"), "☾ Dark");
    const header = await page.$eval(".app-header", (h) => getComputedStyle(h).backgroundColor);
    assert.equal(header, "rgb(11, 17, 32)");
    assert.equal(await page.$eval(".customers-column", (c) => getComputedStyle(c).backgroundColor), "rgb(255, 255, 255)");
    const checker = await page.evaluate(() => {
      const probe = document.createElement("div");
      probe.className = "checker";
      document.body.append(probe);
      const shade = getComputedStyle(probe).backgroundColor;
      probe.remove();
      return shade;
    });
    assert.equal(checker, "rgb(248, 250, 252)");
    await screenshot(page, "page-1440x920-light");
    await page.setViewportSize({ width: 900, height: 600 });
    await screenshot(page, "page-900x600-light");
    await page.click("#themeButton");
    await page.click("#checkerButton");
    const back = await settingsWhen((f) => f.theme === "dark" && f.checker === "dark");
    assert.equal(back.theme, "dark");
    assert.equal(back.checker, "dark");
    await page.waitForLoadState("networkidle");
    await context.close();
    assert.deepEqual(problems, []);
  });

  test("an unknown key survives, and a broken settings file starts on the defaults, kept aside", LIMIT, async () => {
    fs.writeFileSync(`${config}/settings.json`, JSON.stringify({ turn: false, shopNote: { keep: [1, 2] }, filmCostPerFt: 60 }));
    const { context, page } = await openPage(browser, server.url);
    assert.equal(await pressedMode(page), "upright");
    await page.click("#themeButton");
    const saved = await settingsWhen((f) => f.theme === "light");
    assert.deepEqual(saved.shopNote, { keep: [1, 2] });
    assert.equal(saved.filmCostPerFt, "1.20");
    assert.equal(Object.keys(saved).at(-1), "shopNote");
    fs.writeFileSync(`${config}/settings.json`, "{ not json");
    await page.reload();
    await page.waitForSelector("html[data-ready]");
    assert.equal(await pressedMode(page), "tight");
    assert.equal(await page.getAttribute("html", "data-theme"), "dark");
    assert.equal(fs.readFileSync(`${config}/settings (unreadable).json`, "utf8"), "{ not json");
    await context.close();
    fs.rmSync(`${config}/settings.json`, { force: true });
    fs.rmSync(`${config}/settings (unreadable).json`);
  });

  test("an unreachable library ends start-up in one error toast and an empty customer list", LIMIT, async () => {
    const blocker = `${server.home}/not-a-folder`;
    fs.writeFileSync(blocker, "a file where the library should be");
    fs.writeFileSync(`${config}/settings.json`, JSON.stringify({ library: blocker }));
    const { context, page } = await openPage(browser, server.url);
    await page.waitForFunction(() => document.getElementById("toast")?.dataset.look === "error", null, { timeout: 5000 })
      .catch(() => {});
    const toast = await toastState(page);
    assert.equal(toast.look, "error");
    assert.match(toast.text, new RegExp(`^Can't make the folder ${blocker}`));
    assert.equal(await page.textContent("#customerList"), "No customers yet.Click + New to make the first folder.");
    assert.equal(await page.textContent("#sizeChip"), "Sheet: 22 in wide · as long as it needs");
    await context.close();
    fs.rmSync(`${config}/settings.json`);
  });

  test("a sheet change is written when the window closes before the save delay ends", LIMIT, async () => {
    const { context, page } = await openPage(browser, server.url);
    await withModule(page, "sheet/sheet_file.js", async (m) => {
      const { state } = await import(new URL("core/state.js", document.baseURI).href);
      state.sheet.items.push({ customer: "Acme", file: "logo.png", qty: 3 });
      state.sheet.name = "Rush order";
      m.saveSheetSoon();
    });
    await page.close({ runBeforeUnload: true });
    const file = `${config}/current-sheet.json`;
    const deadline = Date.now() + 3000;
    while (!fs.existsSync(file) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
    assert.equal(fs.readFileSync(file, "utf8"),
      '{"items":[{"customer":"Acme","file":"logo.png","qty":3}],"name":"Rush order"}');
    await context.close();
  });
});

describe("the browser's own pickers, drops and notices", { skip: missing || false }, () => {
  let server;
  let browser;
  before(async () => {
    server = await startServer();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  test("picked and dropped files are stored byte for byte under the picked folder", LIMIT, async () => {
    const { context, page, problems } = await openPage(browser, server.url);
    const { pickedFolder } = await server.call("host_info");
    const everyByte = Buffer.from(Array.from({ length: 512 }, (_, i) => i % 256));
    const [chooser] = await Promise.all([
      page.waitForEvent("filechooser"),
      withModule(page, "host/backend.js", (m) => { window.__picked = m.backend().pickPngs(); }),
    ]);
    assert.equal(chooser.isMultiple(), true);
    await chooser.setFiles([
      { name: "logo one.png", mimeType: "image/png", buffer: everyByte },
      { name: "b.PNG", mimeType: "image/png", buffer: Buffer.from([137, 80, 78, 71]) },
    ]);
    const picked = await page.evaluate(() => window.__picked);
    assert.deepEqual(picked, [`${pickedFolder}/logo one.png`, `${pickedFolder}/b.PNG`]);
    const back = await withModule(page, "host/backend.js",
      async (m, path) => Array.from(await m.backend().readBytes(path)), picked[0]);
    assert.deepEqual(back, Array.from(everyByte));
    const listing = await server.call("list_dir", { path: pickedFolder });
    assert.deepEqual(listing.map((e) => [e.name, e.size]), [["logo one.png", 512], ["b.PNG", 4]]);

    // Cancelling the chooser gives an empty list.
    const [again] = await Promise.all([
      page.waitForEvent("filechooser"),
      withModule(page, "host/backend.js", (m) => { window.__picked = m.backend().pickPngs(); }),
    ]);
    await again.setFiles([]);
    assert.deepEqual(await page.evaluate(() => window.__picked), []);

    // A drop with no customer selected stores the file, shows no drop look, and says what to do.
    await page.evaluate(() => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array([1, 2, 3])], "dropped.png", { type: "image/png" }));
      const target = document.getElementById("designGrid");
      target.dispatchEvent(new DragEvent("dragenter", { bubbles: true, cancelable: true, dataTransfer: transfer }));
      window.__hintDuringDrag = !document.getElementById("dropHint").hidden;
      target.dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: transfer }));
    });
    assert.equal(await page.evaluate(() => window.__hintDuringDrag), false);
    await page.waitForFunction(() => document.getElementById("toast").textContent === "Pick a customer first, then add designs.");
    assert.equal((await toastState(page)).look, "error");
    const afterDrop = await server.call("list_dir", { path: pickedFolder });
    assert.ok(afterDrop.some((e) => e.name === "dropped.png" && e.size === 3));
    await context.close();
    assert.deepEqual(problems.filter((p) => !p.startsWith("console: ")), []);
  });

  // The page encodes the path header once; a name holding "%41" must not arrive as "A", nor "%2F"
  // as a folder.
  test("a file name holding percent signs is stored under that very name", LIMIT, async () => {
    const { context, page } = await openPage(browser, server.url);
    const { pickedFolder } = await server.call("host_info");
    const names = ["100%.png", "x%41.png", "b%2F.png"];
    for (const name of names) {
      await withModule(page, "host/backend.js",
        (m, path) => m.backend().writeBytes(path, new Uint8Array([1]), false), `${pickedFolder}/${name}`);
    }
    const listing = await server.call("list_dir", { path: pickedFolder });
    await context.close();
    // Other tests share this folder, so look only at what these writes could have made.
    const seen = listing.map((e) => e.name);
    for (const name of names) assert.ok(seen.includes(name), `${name} is listed`);
    for (const wrong of ["100%.png".replace("%", ""), "xA.png", "b"]) assert.ok(!seen.includes(wrong), `no ${wrong}`);
  });

  test("reveal is a notice, pickFolder a prompt, and open shows the PNG in a new page", LIMIT, async () => {
    const { context, page } = await openPage(browser, server.url);
    const seen = [];
    page.on("dialog", async (dialog) => {
      seen.push([dialog.type(), dialog.message(), dialog.defaultValue()]);
      if (dialog.type() === "prompt") await dialog.accept("/Demo Library/Shop");
      else await dialog.accept();
    });
    await withModule(page, "host/backend.js", (m) => m.backend().reveal("/Demo Library/Customers"));
    const chosen = await withModule(page, "host/backend.js",
      (m) => m.backend().pickFolder("Choose the library folder", "/elsewhere"));
    assert.equal(chosen, "/Demo Library/Shop");
    assert.deepEqual(seen, [
      ["alert", "In the desktop app this shows /Demo Library/Customers in Finder or File Explorer.", ""],
      ["prompt", "Choose the library folder (a folder path in the demo library)", "/Demo Library"],
    ]);
    await withModule(page, "host/backend.js",
      (m) => m.backend().writeBytes("/Demo Library/Customers/Acme/a.png", new Uint8Array([137, 80, 78, 71]), true));
    const [popup] = await Promise.all([
      context.waitForEvent("page"),
      withModule(page, "host/backend.js", (m) => m.backend().open("/Demo Library/Customers/Acme/a.png")),
    ]);
    await popup.waitForLoadState();
    assert.match(popup.url(), /^blob:/);
    // A second new-only write of the same path is refused with the "exists:" text.
    const refusal = await withModule(page, "host/backend.js", async (m) => {
      try {
        await m.backend().writeBytes("/Demo Library/Customers/Acme/a.png", new Uint8Array([0]), true);
        return "written";
      } catch (error) {
        const f = await import(new URL("core/failure.js", document.baseURI).href);
        return [f.isExists(error), f.errText(error)];
      }
    });
    assert.deepEqual(refusal, [true, "/Demo Library/Customers/Acme/a.png is already there"]);
    await context.close();
  });
});
