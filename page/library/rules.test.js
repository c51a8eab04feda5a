import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";

import { useShopRules } from "../core/shop_rules.js";
import { artWidthPx, designProblem, dpiLevel, dpiOf, filmRate, NO_DPI, presetMatch, printSize } from "./rules.js";

/** The table of cases the C++ tests read as well, so that the two cannot drift apart. */
const shared = JSON.parse(readFileSync(new URL("../../testdata/rules/design_rules.json", import.meta.url), "utf8"));

test("a design's DPI, problem, resolution words and print size are as the shared table says", () => {
  for (const c of shared.dpi) assert.equal(dpiOf(c.facts), c.dpi, JSON.stringify(c));
  for (const c of shared.problem) assert.equal(designProblem(c.facts), c.problem, JSON.stringify(c));
  for (const c of shared.dpiLevel) {
    assert.deepEqual(dpiLevel(c.dpi, /** @type {any} */ ({ minDpi: c.minDpi })), { kind: c.kind, text: c.text },
      JSON.stringify(c));
  }
  for (const c of shared.printSize) {
    assert.deepEqual(printSize(c.facts, /** @type {any} */ ({ trim: c.trim })), c.size, JSON.stringify(c));
  }
});

const base = { v: 3, size: 1, modified: 1, w: 3000, h: 1500 };
const srgb = { kind: "srgb", space: "RGB ", name: "sRGB", srgbLike: true, key: "srgb" };

test("a DPI that is 0, negative, not finite or not a number counts as none", () => {
  const cases = [
    [{ dpi: 300 }, 300],
    [{ dpi: 72, dpiSet: 150 }, 150],
    [{ dpi: 72, dpiSet: 0 }, 72],
    [{ dpi: 72, dpiSet: -300 }, 72],
    [{ dpi: 0 }, null],
    [{ dpi: -1 }, null],
    [{ dpi: NaN }, null],
    [{ dpi: Infinity }, null],
    [{ dpi: "300" }, null],
    [{ dpi: null, dpiSet: NaN }, null],
    [{}, null],
  ];
  for (const [facts, want] of cases) assert.equal(dpiOf({ ...base, ...facts }), want, JSON.stringify(facts));
  assert.equal(dpiOf(null), null);
});

test("the first problem that applies keeps a design off the sheet", () => {
  const cmyk = { kind: "icc", space: "CMYK", name: "U.S. Web Coated (SWOP) v2", srgbLike: false, key: "CMYK|u.s." };
  const cases = [
    [null, "Not read yet"],
    [{ error: "It is completely transparent — there is nothing to print", dpi: 300 }, "It is completely transparent — there is nothing to print"],
    [{ dpi: 0, profile: cmyk }, NO_DPI],
    [{ dpi: -150 }, NO_DPI],
    [{ dpi: 300, profile: cmyk },
      "It is tagged with a CMYK colour profile (U.S. Web Coated (SWOP) v2). Re-save it as RGB with the sRGB profile, then add it again."],
    [{ dpi: 300, profile: srgb }, ""],
    [{ dpi: 300 }, ""],
    [{ dpi: 300, error: "" }, ""],
  ];
  for (const [facts, want] of cases) {
    assert.equal(designProblem(facts && { ...base, ...facts }), want, JSON.stringify(facts));
  }
});

test("resolution words with the shop's minimum", () => {
  const settings = /** @type {any} */ ({ minDpi: 150 });
  assert.deepEqual(dpiLevel(300, settings), { kind: "ok", text: "300 DPI ✓" });
  assert.deepEqual(dpiLevel(299.6, settings), { kind: "ok", text: "300 DPI ✓" });
  assert.deepEqual(dpiLevel(200, settings), { kind: "soft", text: "⚠ 200 DPI — may print soft" });
  assert.deepEqual(dpiLevel(149.5, settings), { kind: "soft", text: "⚠ 150 DPI — may print soft" });
  assert.deepEqual(dpiLevel(149, settings), { kind: "low", text: "⚠ 149 DPI — low resolution, likely blurry" });
  assert.equal(dpiLevel(199, /** @type {any} */ ({ minDpi: 200 })).kind, "low");
  assert.equal(dpiLevel(149, null).kind, "low", "150 without settings");
  assert.equal(dpiLevel(150, /** @type {any} */ ({})).kind, "soft", "150 without a minDpi");
});

test("print size and art width follow the trim box only while trimming is on", () => {
  const facts = { ...base, dpi: 300, trim: { x: 10, y: 20, w: 600, h: 300 } };
  const on = /** @type {any} */ ({ trim: true });
  const off = /** @type {any} */ ({ trim: false });
  assert.deepEqual(printSize(facts, on), { w: 2, h: 1 });
  assert.deepEqual(printSize(facts, off), { w: 10, h: 5 });
  assert.equal(artWidthPx(facts, on), 600);
  assert.equal(artWidthPx(facts, off), 3000);
  assert.deepEqual(printSize({ ...facts, trim: null }, on), { w: 10, h: 5 }, "no art seen: the whole picture");
  assert.equal(printSize({ ...facts, dpi: 0 }, on), null);
  assert.deepEqual(printSize({ ...facts, dpiSet: 150 }, on), { w: 4, h: 2 }, "a set DPI wins");
});

test("named print widths match within 0.05 in", () => {
  assert.equal(presetMatch(11.5), "11.5");
  assert.equal(presetMatch(11.52), "11.5");
  assert.equal(presetMatch(11.56), "", "0.06 away is not a match");
  assert.equal(presetMatch(9.04), "9");
  assert.equal(presetMatch(4), "4");
  assert.equal(presetMatch(3.02), "3");
  assert.equal(presetMatch(7), "");
});

test("the film rate is the saved price between 0.10 and 50, else 1.20", () => {
  useShopRules({
    filmCostPerFt: { min: 0.1, max: 50, default: "1.20" },
    fillerMax: { min: 0, max: 500, default: 20 },
    layoutModes: [],
  });
  const rate = (cost) => filmRate(/** @type {any} */ ({ filmCostPerFt: cost }));
  assert.equal(rate("2.50"), 2.5);
  assert.equal(rate("0.10"), 0.1);
  assert.equal(rate("50"), 50);
  assert.equal(rate("0.05"), 1.2);
  assert.equal(rate("60"), 1.2);
  assert.equal(rate("abc"), 1.2);
  assert.equal(filmRate(null), 1.2);
});
