import { test } from "node:test";
import assert from "node:assert/strict";

import { state } from "../core/state.js";
import {
  filmUse, fittedPreviewWidth, lengthEntries, modeBarPercents, previewCaption, previewWidthFor, resolutionItems,
} from "./panel_rules.js";

test("preview captions name the sheet among several and its length unless the stat cards show it", () => {
  const one = { sheets: [{}], packedIn: 40 };
  const two = { sheets: [{}, {}], packedIn: 117.5 };
  const cases = [
    [{ H: 12000 }, 1, one, ""],
    [{ H: 12015 }, 1, one, ""],
    [{ H: 18000 }, 1, one, "60 in"],
    [{ H: 18000 }, 1, two, "Sheet 1 of 2 · 60 in"],
    [{ H: 17250 }, 2, two, "Sheet 2 of 2 · 57.5 in"],
  ];
  for (const [sheet, n, plan, want] of cases) assert.equal(previewCaption(sheet, n, plan), want, `${sheet.H} ${n}`);
});

test("preview widths: the whole width for one sheet, 150-unit steps 12 apart for several", () => {
  const cases = [
    [400, 1, 400], [400.7, 0, 400], [80, 1, 120], [400, 2, 194], [400, 5, 194], [620, 5, 146], [300, 3, 144],
    [100, 3, 120], [1000, 2, 494],
  ];
  for (const [avail, count, want] of cases) assert.equal(previewWidthFor(avail, count), want, `${avail} ${count}`);
});

test("the length list sorts the shop's lengths and puts a chosen length it lacks last", () => {
  assert.deepEqual(lengthEntries({ lengths: [120, 60], lengthIn: 90, padToLength: true }).map((e) => [e.value, e.text]),
    [[60, "60 in full"], [120, "120 in full"], [90, "90 in full"]]);
  assert.deepEqual(lengthEntries({ lengths: [60, 120], lengthIn: 0, padToLength: false }).map((e) => e.text),
    ["60 in up to", "120 in up to"]);
});

test("a preview fits its tallest sheet in the height given, unless that takes a strip under 60 wide", () => {
  const sixty = { W: 6600, H: 18000 };
  const cases = [
    [400, [{ W: 6600, H: 600 }], 420, 400], // short: the whole width
    [400, [sixty], 420, 154], // 60 in at 154 wide is 420 tall
    [400, [{ W: 6600, H: 600 }, sixty], 420, 154], // the tallest decides
    [400, [{ W: 6600, H: 92400 }], 420, 400], // 308 in: a strip of 30, so the whole width
    [400, [], 420, 400],
  ];
  for (const [width, sheets, maxH, want] of cases) assert.equal(fittedPreviewWidth(width, sheets, maxH), want, JSON.stringify(sheets));
});

test("film use: one decimal, held to 100 %, and the caption without a plan", () => {
  assert.deepEqual(filmUse(null), { percent: "0", caption: "Add designs to see film used" });
  const plan = /** @type {any} */ ({ sheets: [{}], film: { util: 0.72449, cost: 6 }, packedIn: 33.04 });
  assert.deepEqual(filmUse(plan), { percent: "72.4", caption: "72.4% of the 33.0 in packed used · Film cost $6.00" });
  plan.film.util = 1.3;
  assert.equal(filmUse(plan).percent, "100.0");
});

test("mode bars: at least 4 % of the dearest, none when every cost is 0", () => {
  assert.deepEqual(modeBarPercents([6, 3, 0.1, 0]), [100, 50, 4, 4]);
  assert.deepEqual(modeBarPercents([0, 0, 0, 0]), [0, 0, 0, 0]);
});

test("resolution items: usable lines with a DPI, then placed fillers, each name once", () => {
  state.settings = /** @type {any} */ ({ minDpi: 150 });
  const facts = (dpi, extra = {}) => ({ v: 3, size: 1, modified: 1, w: 10, h: 10, dpi, ...extra });
  const plan = /** @type {any} */ ({
    lines: [
      { item: { customer: "A", file: "logo.png" }, info: facts(300) },
      { item: { customer: "B", file: "logo.PNG" }, info: facts(120) },
      { item: { customer: "B", file: "soft.png" }, info: facts(200) },
      { item: { customer: "B", file: "none.png" }, info: facts(null) },
      { item: { customer: "B", file: "gone.png" }, info: null },
      { item: { customer: "B", file: "bad.png" }, info: facts(300, { error: "Not a PNG file" }) },
    ],
    sheets: [{ placed: [
      { filler: true, spec: { customer: "S", file: "star.png", info: facts(100) } },
      { filler: true, spec: null },
      { filler: true, spec: { customer: "S", file: "star.png", info: facts(100) } },
    ] }],
  });
  assert.deepEqual(resolutionItems(plan).map((i) => [i.name, i.kind]),
    [["logo", "ok"], ["soft", "soft"], ["star", "low"]]);
});
