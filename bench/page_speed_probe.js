// The page side of the page-speed benchmark (bench/page_speed.mjs): the body of an async function
// run in the page, in Chromium through Playwright and in the desktop window as its test probe.
// `job` is set before this body: {task, customers?, rounds?, repeats?, mark?}. It answers what it
// measured. It drives the page as its controls are wired (clicks, changes, keys, form submits on
// the elements themselves), so the same steps run in both browsers.
/* global job */

const load = (m) => import(new URL(m, document.baseURI).href);
const { state } = await load("core/state.js");
const probeStart = performance.now();
// Counts of the display handles and decoded pictures alive, for the memory task.
if (!window.__ruvexBenchCounts) {
  const counts = { urls: 0, bitmaps: 0 };
  window.__ruvexBenchCounts = counts;
  const live = new Set();
  const create = URL.createObjectURL.bind(URL);
  const revoke = URL.revokeObjectURL.bind(URL);
  URL.createObjectURL = (blob) => {
    const url = create(blob);
    live.add(url);
    counts.urls = live.size;
    return url;
  };
  URL.revokeObjectURL = (url) => {
    live.delete(url);
    counts.urls = live.size;
    revoke(url);
  };
  const decode = window.createImageBitmap.bind(window);
  const open = new WeakSet();
  window.createImageBitmap = async (...args) => {
    const bitmap = await decode(...args);
    open.add(bitmap);
    counts.bitmaps += 1;
    return bitmap;
  };
  const close = ImageBitmap.prototype.close;
  ImageBitmap.prototype.close = function closeCounted() {
    if (open.delete(this)) counts.bitmaps -= 1;
    return close.call(this);
  };
}
const frame = () => new Promise((r) => requestAnimationFrame(() => r(undefined)));
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
/** Waits, frame by frame, until `test` holds; fails after `ms`. */
const until = async (test, ms = 60_000, what = "a condition") => {
  const end = performance.now() + ms;
  while (!test()) {
    if (performance.now() > end) {
      const seen = { view: state.view, current: state.current, lines: state.sheet.items.length, building: state.building,
        step: state.step, buildError: state.buildError, result: Boolean(state.result),
        dialog: (document.getElementById("dialog")?.textContent ?? "").slice(0, 300),
        toast: document.getElementById("toast")?.hidden ? "" : document.getElementById("toast")?.textContent,
        sheet: (document.getElementById("sheetBody")?.textContent ?? "").slice(0, 400) };
      throw new Error(`timed out waiting for ${what}: ${JSON.stringify(seen)}`);
    }
    await frame();
  }
};
/** Resolves once `node`'s children change, with the time it happened. */
const nextChange = (node) => new Promise((resolve) => {
  const watch = new MutationObserver(() => {
    watch.disconnect();
    resolve(performance.now());
  });
  watch.observe(node, { childList: true });
});
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const $ = (selector) => document.querySelector(selector);
const change = (field, value) => {
  field.value = value;
  field.dispatchEvent(new Event("change", { bubbles: true }));
};
const key = (k) => document.body.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true }));
/** Answers the open ask dialog. */
const answer = async (text) => {
  await until(() => $("#askField"), 10_000, "the ask dialog");
  $("#askField").value = text;
  $("#askField").form.requestSubmit();
  await until(() => !$("#askField"), 10_000, "the ask dialog to close");
};
const cardsOf = (customer) => state.current === customer && state.designs.length > 0 &&
  document.querySelectorAll("#designGrid .design-card").length === state.designs.length;
const settled = () => !/Loading…|Reading…/.test($("#designGrid")?.textContent ?? "");
/** The sheet panel shows every line with its quantity and has drawn its previews. */
const sheetDrawn = () => {
  const fields = [...document.querySelectorAll("#sheetBody .sheet-line input.qty")];
  return fields.length === state.sheet.items.length &&
    fields.every((f, i) => f.value === String(state.sheet.items[i].qty)) &&
    (state.sheet.items.length === 0 || document.querySelector("#sheetBody canvas.preview-canvas") !== null);
};
const pickRow = (name) => document.querySelector(`.customer-row[data-customer="${CSS.escape(name)}"]`);
/** A mark file the benchmark waits for (the window's memory is read from outside). */
const mark = async (name) => {
  if (!job.mark) return;
  const { backend } = await load("host/backend.js");
  await backend().writeText(`${job.mark}/${name}`, "", false);
};

await until(() => document.documentElement.dataset.ready === "true", 60_000, "start-up");
const ready = performance.getEntriesByName("ruvex:ready")[0]?.startTime ?? NaN;

if (job.task === "startup") {
  // Start-up: the page's ready mark (from the start of its navigation), and, for the window, the
  // ready mark after the probe began (the host adds its own time to the page's load).
  return {
    readyMs: ready,
    afterProbeMs: ready - probeStart,
    customers: state.customers.length,
    counted: state.customers.every((c) => c.count !== null),
    rows: document.querySelectorAll(".customer-row").length,
  };
}

if (job.task === "clickThrough") {
  const names = state.customers.map((c) => c.name);
  const times = [];
  for (let round = 0; round < job.rounds; round++) {
    const chosen = names.slice(round * 20 + 7, round * 20 + 27);
    const last = chosen[chosen.length - 1];
    // Clicks as fast as a person can make them: one event turn each.
    for (const name of chosen.slice(0, -1)) {
      pickRow(name).click();
      await pause(0);
    }
    const grid = $("#designGrid");
    const t0 = performance.now();
    pickRow(last).click();
    await until(() => cardsOf(last), 30_000, `the cards of ${last}`);
    times.push(performance.now() - t0);
    await until(settled, 30_000, "the facts pass");
    await pause(300);
    const shown = [...grid.querySelectorAll(".design-card")].map((c) => c.dataset.file);
    const expected = state.designs.map((d) => d.file);
    if (state.current !== last || shown.join() !== expected.join() || !$("#designsHead").textContent.includes(last)) {
      throw new Error(`after clicking through to ${last} the page shows ${state.current}: ${shown.length} cards`);
    }
  }
  return { times, medianMs: median(times) };
}

if (job.task === "quantity") {
  await until(() => state.sheet.items.length > 0 && sheetDrawn(), 120_000, "the sheet panel");
  // Thumbnails arrive after the first drawing and draw once more; wait until they are all held.
  await until(() => state.sheet.items.every((i) => state.thumbs.has(`${i.customer} / ${i.file}`)), 120_000, "thumbnails");
  await until(sheetDrawn, 60_000, "the sheet panel again");
  await pause(500);
  const lines = state.sheet.items.length;
  const copies = state.sheet.items.reduce((s, i) => s + i.qty, 0);
  const times = [];
  for (let k = 0; k < job.rounds; k++) {
    const index = (k * 37) % lines;
    const field = document.querySelectorAll("#sheetBody .sheet-line input.qty")[index];
    const qty = state.sheet.items[index].qty;
    const body = $("#sheetBody");
    const changed = nextChange(body);
    const t0 = performance.now();
    change(field, String(k % 2 === 0 ? qty + 1 : qty - 1));
    await changed;
    await frame();
    times.push(performance.now() - t0);
    await until(sheetDrawn, 30_000, "the sheet panel");
    await pause(150);
  }
  return { lines, copies, sheets: document.querySelectorAll("#sheetBody canvas.preview-canvas").length, times,
    medianMs: median(times) };
}

if (job.task === "memory") {
  // The day's scenario, repeated: customers picked, designs on the sheet, a quantity changed, the
  // four modes, a design renamed and back, the order sheets, a sheet made and taken off, cleared.
  const counts = window.__ruvexBenchCounts;
  const customers = job.customers;
  const rows = [];
  for (let rep = 0; rep < job.repeats; rep++) {
    for (const name of customers) {
      pickRow(name).click();
      await until(() => cardsOf(name) && settled(), 30_000, `the cards of ${name}`);
      for (const file of state.designs.slice(0, 3).map((d) => d.file)) {
        document.querySelector(`.design-card[data-file="${CSS.escape(file)}"] [data-click="addToSheet"]`).click();
        await until(() => state.sheet.items.some((i) => i.customer === name && i.file === file), 10_000, "a line");
      }
    }
    await until(sheetDrawn, 60_000, "the sheet panel");
    change(document.querySelector("#sheetBody .sheet-line input.qty"), "4");
    for (const k of ["2", "3", "4", "1"]) {
      key(k);
      await until(() => sheetDrawn(), 30_000, "the sheet panel");
    }
    const first = customers[0];
    pickRow(first).click();
    await until(() => cardsOf(first) && settled(), 30_000, `the cards of ${first}`);
    const design = state.designs[0].file;
    const stem = design.replace(/\.png$/i, "");
    for (const [from, to] of [[design, `${stem} renamed`], [`${stem} renamed.png`, stem]]) {
      await until(() => document.querySelector(`.design-card[data-file="${CSS.escape(from)}"]`), 10_000, from);
      document.querySelector(`.design-card[data-file="${CSS.escape(from)}"] [data-click="renameDesign"]`).click();
      await answer(to);
      await until(() => document.querySelector(`.design-card[data-file="${CSS.escape(`${to}.png`)}"]`) && settled(), 30_000, to);
    }
    await until(sheetDrawn, 60_000, "the sheet panel");
    document.querySelector('#sheetBody button[data-click="createSheet"][data-then="save"]').click();
    await until(() => state.buildError || (!state.building && state.result && $("#dialog [data-click=\"clearAfter\"]")),
      120_000, "the result");
    if (state.buildError) throw new Error(`making the sheet failed: ${state.buildError}`);
    $("#dialog [data-click=\"clearAfter\"]").click();
    await until(() => state.sheet.items.length === 0 && sheetDrawn(), 30_000, "the sheet taken off");
    document.querySelector('[data-click="view"][data-view="sheets"]').click();
    await until(() => document.querySelector('#orderList [data-click="reorderSheet"]'), 30_000, "the order sheets");
    document.querySelector('[data-click="view"][data-view="designs"]').click();
    await pause(200);
    if (typeof window.gc === "function") window.gc();
    await mark(`rep-${rep + 1}`);
    rows.push({
      rep: rep + 1,
      thumbs: state.thumbs.size,
      urls: counts ? counts.urls : null,
      bitmaps: counts ? counts.bitmaps : null,
      heapMB: performance.memory ? performance.memory.usedJSHeapSize / 1048576 : null,
    });
  }
  return { rows };
}

throw new Error(`no such task: ${job.task}`);
