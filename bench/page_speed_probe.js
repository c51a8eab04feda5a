// The page side of the page-speed benchmark (bench/page_speed.mjs), run after e2e/page_steps.js as
// the body of one async function in the page, in Chromium and in the desktop window. `job` is set
// before both: {task, customers?, rounds?, repeats?, mark?}. It answers what it measured.
/* global job, stepsStart, state, frame, pause, until, $, change, key, answer, cardsOf, settled, sheetDrawn, pickRow, mark */

const counts = window.__ruvexBenchCounts;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
/** Fails when the page has reported a failure. */
const noErrors = () => {
  if (counts.errors.length) throw new Error(`the page reported errors: ${counts.errors.join("; ")}`);
};

const ready = performance.getEntriesByName("ruvex:ready")[0]?.startTime ?? NaN;
/**
 * Waits until the page is quiet: five frames in a row, each within two display refreshes (the
 * pictures of a big sheet's list are still being decoded and painted for a while after they
 * arrive, and a change timed meanwhile would time that too).
 */
const quiet = async () => {
  const end = performance.now() + 30_000;
  for (let calm = 0; calm < 5 && performance.now() < end;) {
    const t = performance.now();
    await frame();
    calm = performance.now() - t < 34 ? calm + 1 : 0;
  }
};

if (job.task === "startup") {
  // Start-up: from the start of the page's navigation to its customers listed (the list takes
  // clicks) and to its ready mark (every customer counted as well); for the window, those marks
  // after the probe began (the host adds its own time to the page's load).
  const rows = document.querySelectorAll(".customer-row").length;
  if (rows !== state.customers.length || !state.customers.every((c) => c.count !== null)) {
    throw new Error(`at start-up the page lists ${rows} of ${state.customers.length} customers`);
  }
  noErrors();
  const listed = performance.getEntriesByName("ruvex:customers-listed")[0]?.startTime ?? NaN;
  // On screen: the list painted (in the window only when the probe began before the list was drawn).
  await until(() => !Number.isNaN(counts.listedPainted) || listed < stepsStart, 10_000, "the list painted");
  const painted = counts.listedPainted;
  return { listedMs: listed, paintedMs: painted, readyMs: ready, listedAfterProbeMs: listed - stepsStart,
    paintedAfterProbeMs: painted - stepsStart, afterProbeMs: ready - stepsStart, customers: state.customers.length, rows };
}

if (job.task === "clickThrough") {
  const names = state.customers.map((c) => c.name);
  const times = [];
  const listed = [];
  const all = [];
  for (let round = 0; round < job.rounds; round++) {
    const chosen = names.slice(round * 20 + 7, round * 20 + 27);
    const last = chosen[chosen.length - 1];
    // Clicks as fast as a person can make them: one event turn each.
    for (const name of chosen.slice(0, -1)) {
      pickRow(name).click();
      await pause(0);
    }
    const grid = $("#designGrid");
    const head = $("#designsHead");
    // Once the last click is made, no other customer's name or cards may show.
    const others = chosen.slice(0, -1);
    const wrong = [];
    const headWatch = new MutationObserver(() => {
      const text = head.textContent ?? "";
      if (others.some((o) => text.includes(o) && !last.includes(o))) wrong.push(text.slice(0, 80));
      if (state.current !== last && grid.querySelector(".design-card")) wrong.push(`cards of ${state.current}`);
    });
    headWatch.observe(head, { childList: true, subtree: true, characterData: true });
    headWatch.observe(grid, { childList: true });
    const t0 = performance.now();
    pickRow(last).click();
    await until(() => state.current === last && state.designs.length > 0, 30_000, `the designs of ${last}`);
    listed.push(performance.now() - t0);
    // Its first cards: the page draws about a screenful at once, the rest once their pictures are in.
    await until(() => state.current === last && grid.querySelector(".design-card"), 30_000, `the first cards of ${last}`);
    times.push(performance.now() - t0);
    await until(() => cardsOf(last), 30_000, `the cards of ${last}`);
    all.push(performance.now() - t0);
    await until(settled, 30_000, "the facts pass");
    await pause(300);
    headWatch.disconnect();
    const shown = [...grid.querySelectorAll(".design-card")].map((c) => c.dataset.file);
    const expected = state.designs.map((d) => d.file);
    if (state.current !== last || shown.join() !== expected.join() || !head.textContent.includes(last) || wrong.length) {
      throw new Error(`after clicking through to ${last} the page shows ${state.current}: ${shown.length} cards; ${wrong.join("; ")}`);
    }
  }
  noErrors();
  return { times, medianMs: median(times), listedMedianMs: median(listed), allMedianMs: median(all) };
}

if (job.task === "quantity") {
  await until(() => state.sheet.items.length > 0 && sheetDrawn(), 120_000, "the sheet panel");
  // Thumbnails arrive after the first drawing and draw once more; wait until they are all held.
  await until(() => state.sheet.items.every((i) => state.thumbs.has(`${i.customer} / ${i.file}`)), 120_000, "thumbnails");
  await until(sheetDrawn, 60_000, "the sheet panel again");
  await quiet();
  const lines = state.sheet.items.length;
  const copies = state.sheet.items.reduce((s, i) => s + i.qty, 0);
  const times = [];
  for (let k = 0; k < job.rounds; k++) {
    const index = (k * 37) % lines;
    const field = document.querySelectorAll("#sheetBody .sheet-line input.qty")[index];
    const qty = state.sheet.items[index].qty;
    const want = String(k % 2 === 0 ? qty + 1 : qty - 1);
    const painted = counts.paints.length;
    const t0 = performance.now();
    change(field, want);
    // The refresh that shows the new quantity, painted (the previews are drawn in the same turn).
    await until(() => counts.paints.length > painted && sheetDrawn(), 30_000, "the sheet panel");
    times.push(counts.paints[counts.paints.length - 1] - t0);
    await quiet();
  }
  noErrors();
  return { lines, copies, sheets: document.querySelectorAll("#sheetBody canvas.preview-canvas").length, times,
    medianMs: median(times) };
}

if (job.task === "layout") {
  // A layout-mode switch by its key on the busy sheet, to the panel's refresh painted, through the
  // four modes in turn.
  await until(() => state.sheet.items.length > 0 && sheetDrawn(), 120_000, "the sheet panel");
  await until(() => state.sheet.items.every((i) => state.thumbs.has(`${i.customer} / ${i.file}`)), 120_000, "thumbnails");
  await until(sheetDrawn, 60_000, "the sheet panel again");
  await quiet();
  const times = [];
  for (let k = 0; k < job.rounds; k++) {
    const painted = counts.paints.length;
    const t0 = performance.now();
    key(["2", "3", "4", "1"][k % 4]);
    await until(() => counts.paints.length > painted && sheetDrawn(), 30_000, "the sheet panel");
    times.push(counts.paints[counts.paints.length - 1] - t0);
    await quiet();
  }
  noErrors();
  return { times, medianMs: median(times) };
}

if (job.task === "memory") {
  // The day's scenario, repeated: customers picked, designs on the sheet, a quantity changed, the
  // four modes, a design renamed and back, the order sheets, a sheet made and taken off, cleared.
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
    // Chromium's runner collects garbage and reads the browser's own counts; the window's runner
    // reads the web process's memory when the mark file shows.
    const browser = typeof window.__benchSample === "function" ? await window.__benchSample() : null;
    await mark(`rep-${rep + 1}`);
    rows.push({
      rep: rep + 1,
      thumbs: state.thumbs.size,
      urls: counts.urls,
      bitmaps: counts.bitmaps,
      urlsMade: counts.urlsMade,
      bitmapsMade: counts.bitmapsMade,
      listeners: counts.listeners(),
      nodes: document.getElementsByTagName("*").length,
      // The order sheets view lists one more sheet at each repetition: its rows are not growth.
      orders: document.querySelectorAll('#orderList [data-click="reorderSheet"]').length,
      besideOrders: document.getElementsByTagName("*").length - ($("#orderList")?.getElementsByTagName("*").length ?? 0),
      canvases: document.getElementsByTagName("canvas").length,
      browser,
    });
  }
  noErrors();
  return { rows };
}

throw new Error(`no such task: ${job.task}`);
