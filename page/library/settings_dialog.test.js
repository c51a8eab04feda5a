import { test } from "node:test";
import assert from "node:assert/strict";

import { parseLengths, readSheetSize } from "./settings_dialog.js";

test("sheet lengths: split at commas and spaces, numbers above 0 only, first of each repeat, typed order", () => {
  const cases = [
    ["120, 60 60,,abc 0 -5 72in", [120, 60, 72]],
    ["60, 120", [60, 120]],
    ["  , ,", []],
    ["", []],
    ["36.5\t48\n36.5", [36.5, 48]],
    ["1e2 100", [100]],
  ];
  for (const [typed, lengths] of cases) assert.deepEqual(parseLengths(typed), lengths, typed);
});

test("sheet size: the width first, then the margins against it", () => {
  const width = "The sheet width must be at least 2 inches.";
  const edge = "Check the margins. The edge must be a number of inches, 0 or more.";
  const gap = "Check the margins. The space between designs must be a number of inches, 0 or more.";
  const cases = [
    [{ width: "22", edge: "0.25", gap: "0.25" }, ""],
    [{ width: "", edge: "0.25", gap: "0.25" }, width],
    [{ width: "1.99", edge: "0", gap: "0" }, width],
    [{ width: "abc", edge: "", gap: "" }, width],
    [{ width: "2", edge: "0", gap: "0" }, ""],
    [{ width: "22", edge: "", gap: "0.25" }, edge],
    [{ width: "22", edge: "0.25", gap: "" }, gap],
    [{ width: "22", edge: "-0.05", gap: "0.25" }, edge],
    [{ width: "22", edge: "11", gap: "0.25" },
      "Check the margins. An edge of 11 in on both sides leaves no film on a 22 in sheet: keep it under 11 in."],
    [{ width: "22", edge: "10.95", gap: "0.25" }, ""],
    // Any value in range, whatever its step: an eighth, a third.
    [{ width: "22", edge: "0.125", gap: "0.33" }, ""],
  ];
  for (const [typed, error] of cases) assert.equal(readSheetSize(typed).error, error, JSON.stringify(typed));
  assert.deepEqual(readSheetSize({ width: "17in", edge: "0.5", gap: "0" }), { error: "", widthIn: 17, edgeIn: 0.5, gapIn: 0 });
});
