import { test } from "node:test";
import assert from "node:assert/strict";

import {
  baseName, cleanName, fixed, fmtLen, inch, isMisnamed, joinWith, keyOf, plural, readDecimal, readWhole, splitKey,
} from "./helpers.js";

test("isMisnamed tells the host's escaped bytes from a name that merely holds U+FFFD", () => {
  const cases = [["caf\uFFFDE9.png", true], ["caf\uFFFD.png", false], ["caf\uFFFDe9", false], ["café.png", false]];
  for (const [name, want] of cases) assert.equal(isMisnamed(name), want, name);
});

test("join trims separators at the seams only", () => {
  const cases = [
    ["\\", ["C:\\Lib\\", "Customers", "\\Acme\\"], "C:\\Lib\\Customers\\Acme"],
    ["/", ["/Demo Library", "Customers", "Bob"], "/Demo Library/Customers/Bob"],
    ["/", ["/lib//", "//a/b//", "c.png"], "/lib/a/b/c.png"],
    ["/", ["/", "Config"], "/Config"],
    ["/", ["/lib", "a\\", "\\b"], "/lib/a/b"],
    ["\\", ["\\\\server\\share\\", "x"], "\\\\server\\share\\x"],
    ["/", ["lib", "a b/../c"], "lib/a b/../c"],
  ];
  for (const [sep, parts, want] of cases) assert.equal(joinWith(sep, ...parts), want, parts.join(","));
});

test("baseName, keyOf and splitKey", () => {
  assert.equal(baseName("C:\\x\\y.png"), "y.png");
  assert.equal(baseName("/a/b/c"), "c");
  assert.equal(baseName("plain"), "plain");
  assert.equal(baseName("dir/"), "");
  assert.equal(keyOf("Acme", "logo.png"), "Acme / logo.png");
  assert.deepEqual(splitKey("Acme / a / b.png"), ["Acme", "a / b.png"]);
  assert.deepEqual(splitKey(keyOf("Bob", "x.png")), ["Bob", "x.png"]);
});

test("fixed writes exactly the decimals asked for, halves up", () => {
  const cases = [[72.45, 1, "72.5"], [6, 2, "6.00"], [0.125, 2, "0.13"], [1.005, 2, "1.01"], [-0.001, 2, "0.00"], [NaN, 1, "0.0"]];
  for (const [n, d, want] of cases) assert.equal(fixed(n, d), want, `fixed(${n}, ${d})`);
});

test("inch and fmtLen round half up and write the shortest form", () => {
  const inches = [
    [22, "22"], [11.5, "11.5"], [0.254, "0.25"], [0.255, "0.26"], [1.005, "1.01"], [0.125, "0.13"],
    [-0.125, "-0.12"], [0, "0"], [-0.001, "0"], [59.999, "60"], [1e-9, "0"],
  ];
  for (const [n, want] of inches) assert.equal(inch(n), want, `inch(${n})`);
  const lengths = [
    [60, "60 in (5 ft)"], [70, "70 in (5.8 ft)"], [6, "6 in"], [12, "12 in (1 ft)"],
    [11.999, "12 in"], [13, "13 in (1.1 ft)"], [0, "0 in"], [9, "9 in"], [15, "15 in (1.3 ft)"],
  ];
  for (const [n, want] of lengths) assert.equal(fmtLen(n), want, `fmtLen(${n})`);
});

test("plural adds s unless the count is exactly one", () => {
  assert.equal(plural(1, "design"), "1 design");
  assert.equal(plural(0, "design"), "0 designs");
  assert.equal(plural(3, "transfer"), "3 transfers");
  assert.equal(plural(1.5, "filler"), "1.5 fillers");
});

test("cleanName makes a safe file name or nothing", () => {
  const cases = [
    ["  a/b:c  ", "a b c"],
    ["...hidden", "hidden"],
    ["name. . .", "name"],
    ["CON", "CON _"],
    ["com1.txt", "com1.txt _"],
    ["LPT1.txt", "LPT1.txt _"],
    ["nul.", "nul _"],
    ["console", "console"],
    ["com10", "com10"],
    ["com", "com"],
    ['\\/:*?"<>| . .', ""],
    ["", ""],
    [null, ""],
    [undefined, ""],
    ["tab\there\nnew\u0001line", "tab here new line"],
    ["a    b", "a b"],
    [". .x", "x"],
    ["Acme Shirts", "Acme Shirts"],
    ["Émile & Söhne", "Émile & Söhne"],
  ];
  for (const [text, want] of cases) assert.equal(cleanName(text), want, JSON.stringify(text));
});

test("cleanName keeps at most 120 characters and never splits a character", () => {
  assert.equal(cleanName("x".repeat(200)), "x".repeat(120));
  assert.equal(cleanName("x".repeat(119) + " y"), "x".repeat(119));
  const emoji = "😀".repeat(130);
  assert.equal(Array.from(cleanName(emoji)).length, 120);
  assert.ok(!/[\ud800-\udbff]$/.test(cleanName("a" + emoji)));
  // Counted as code points: the emoji after 119 letters is the 120th character and stays.
  assert.equal(cleanName(`${"x".repeat(119)}😀yyy`), `${"x".repeat(119)}😀`);
  assert.equal(cleanName("😀a".repeat(60) + "zzz"), "😀a".repeat(60));
});

test("typed numbers read their leading number or are not a number", () => {
  const wholes = [
    ["12abc", 12], ["3.7", 3], ["  -3", -3], ["+7", 7], ["0", 0], ["007", 7],
    ["abc", NaN], ["", NaN], [" ", NaN], ["-", NaN], [".5", NaN], [null, NaN], [2.9, 2],
  ];
  for (const [text, want] of wholes) assert.ok(Object.is(readWhole(text), want), `readWhole(${text})`);
  const decimals = [
    ["0.25in", 0.25], ["1.", 1], [".5", 0.5], ["-1", -1], ["1e2x", 100], ["2.5e-1", 0.25],
    ["1e", 1], ["  50", 50], ["abc", NaN], ["", NaN], ["Infinity", NaN], ["e5", NaN], [".", NaN],
    [1.2, 1.2],
  ];
  for (const [text, want] of decimals) assert.ok(Object.is(readDecimal(text), want), `readDecimal(${text})`);
});

test("cleanName never yields a hidden name, a trailing dot or an exposed device name", () => {
  assert.equal(cleanName(". .x"), "x");
  assert.equal(cleanName("x".repeat(119) + ".y"), "x".repeat(119));
  const longDevice = cleanName("con." + "y".repeat(200));
  assert.ok(longDevice.endsWith(" _"), longDevice);
  assert.equal(Array.from(longDevice).length, 120);
});
