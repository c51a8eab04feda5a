// The page side of the page-speed benchmark (bench/page_speed.mjs), run after e2e/page_steps.js as
// the body of one async function in the page, in Chromium and in the desktop window. `job` is set
// before both: {task, customers?, rounds?, repeats?, mark?}. It answers what it measured.
/* global job, stepsStart, state, frame, pause, until, $, change, key, answer, cardsOf, settled, sheetDrawn, pickRow, mark */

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
/** Resolves once `node`'s children change, with the time it happened. */
const nextChange = (node) => new Promise((resolve) => {
  const watch = new MutationObserver(() => {
    watch.disconnect();
    resolve(performance.now());
  });
  watch.observe(node, { childList: true });
});
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const ready = performance.getEntriesByName("ruvex:ready")[0]?.startTime ?? NaN;

if (job.task === "startup") {
  // Start-up: the page's ready mark (from the start of its navigation), and, for the window, the
  // ready mark after the probe began (the host adds its own time to the page's load).
  return {
    readyMs: ready,
    afterProbeMs: ready - stepsStart,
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
