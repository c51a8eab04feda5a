import { test } from "node:test";
import assert from "node:assert/strict";

import { state } from "../core/state.js";
import { printedText } from "./make.js";
import { tidyRecord } from "./records.js";
import { durationText, headline, recordSheet, sizeLine } from "./result.js";

const sheet = (lengthIn, transfers, fillerCount = 0, pieces = []) => ({ file: "S.png", widthIn: 22, lengthIn, transfers, fillerCount, pieces });

test("the result's headline, size line and after texts", () => {
  assert.equal(headline(tidyRecord({ sheets: [sheet(60, 5)] })), "✅ 5 transfers on one sheet");
  assert.equal(headline(tidyRecord({ sheets: [sheet(60, 1, 1)] })), "✅ 1 transfer and 1 filler on one sheet");
  assert.equal(headline(tidyRecord({ sheets: [sheet(120, 30, 4), sheet(70, 9)] })), "✅ 39 transfers and 4 fillers on 2 sheets");
  assert.equal(sizeLine(tidyRecord({ dpi: 300, sheets: [sheet(60, 5)] })),
    "22 in wide · 60 in (5 ft) in all · sheet file on a 300 DPI grid · designs keep their own resolution · transparent background");
  assert.match(sizeLine(tidyRecord({ sheets: [sheet(60, 1), sheet(10, 1)] })), /^22 in wide · 70 in \(5\.8 ft\) in all · /);
  assert.equal(printedText(1), "Opened in your image app — print from there (⌘P / Ctrl+P) at 100% size.");
  assert.equal(printedText(3), "All 3 sheets opened in your image app — print from there (⌘P / Ctrl+P) at 100% size.");
});

test("how long making took, as a shop says it", () => {
  const cases = [[0, "0.1 s"], [40, "0.1 s"], [850, "0.9 s"], [9940, "9.9 s"], [9960, "10 s"], [59_400, "59 s"], [59_600, "1 min 0 s"], [125_000, "2 min 5 s"]];
  for (const [ms, text] of cases) assert.equal(durationText(ms), text, String(ms));
});

test("a record's sheet is drawn from the facts held: the trim box when it was trimmed, else the whole design, else the piece", () => {
  state.meta = new Map([["Acme", { files: { "a.png": { v: 3, size: 1, modified: 1, w: 1000, h: 800, trim: { x: 10, y: 20, w: 900, h: 700 } } } }]]);
  const pieces = [
    { customer: "Acme", file: "a.png", x: 75, y: 75, w: 600, h: 450, turned: false },
    { customer: "Gone", file: "b.png", x: 700, y: 75, w: 300, h: 600, turned: true },
  ];
  const record = (trim) => tidyRecord({ dpi: 300, settings: { trim }, sheets: [{ widthIn: 22, lengthIn: 10.001, pieces }] });
  const trimmed = recordSheet(record(true), 0);
  assert.deepEqual([trimmed.W, trimmed.H], [6600, 3000]);
  assert.deepEqual(trimmed.placed.map((p) => p.box), [{ x: 10, y: 20, w: 900, h: 700 }, { x: 0, y: 0, w: 600, h: 300 }]);
  assert.deepEqual(trimmed.placed[1].info, {});
  assert.deepEqual(trimmed.placed[1].item, { customer: "Gone", file: "b.png" });
  assert.deepEqual(recordSheet(record(false), 0).placed.map((p) => p.box), [{ x: 0, y: 0, w: 1000, h: 800 }, { x: 0, y: 0, w: 600, h: 300 }]);
  state.meta = new Map();
});
