import { test } from "node:test";
import assert from "node:assert/strict";

import { Backend, useBackend } from "../host/backend.js";
import { state } from "../core/state.js";
import { loadRecord, numberOf, sheetPath, textOf, tidyRecord } from "./records.js";

test("a record's numbers and texts read as the application expects", () => {
  const numbers = [
    [12, 12], [2.5, 2.5], [" 300 ", 300], ["", 0], ["  ", 0], ["1e2", 100], ["-4", -4], [".5", 0.5],
    [true, 1], [false, 0], [null, 0], [undefined, 0], ["abc", 0], ["12px", 0], ["0x10", 0], ["Infinity", 0],
    ["1e400", 0], [Infinity, 0], [NaN, 0], [[3], 0], [{ n: 1 }, 0],
  ];
  for (const [value, n] of numbers) assert.equal(numberOf(value), n, JSON.stringify(value));
  const texts = [["Acme", "Acme"], [7, "7"], [true, "true"], [null, ""], [undefined, ""], [["a"], ""], [{}, ""]];
  for (const [value, text] of texts) assert.equal(textOf(value), text, JSON.stringify(value));
});

test("tidying keeps the known members in their shape and drops the rest", () => {
  const tidy = tidyRecord({
    name: "Spring", created: "2026-12-16T14:30:05.123Z", dpi: "300", depth: 8, layoutMode: "tight", extra: 1,
    settings: { widthIn: 22, odd: [1] },
    items: [
      { customer: "Acme", file: "a.png", qty: 2.7 }, { customer: "Bob", file: "b.png", qty: "abc" },
      { customer: "C", file: "c.png", qty: 0 }, { customer: "D", file: "d.png", qty: -4 }, "junk", null,
    ],
    sheets: [
      {
        file: "Spring.png", widthIn: 22, lengthIn: "120", transfers: "5", fillerCount: null, fillers: [{ name: "x" }],
        fill: 71, mb: 3.4, pieces: [
          { customer: "Acme", file: "a.png", x: 75, y: "75", w: 600, h: 300, turned: "yes" },
          { customer: "Acme", file: "a.png", x: 0, y: 0, w: 1, h: 1, turned: 0 }, null,
        ],
      },
      null,
    ],
  });
  assert.deepEqual(tidy, {
    name: "Spring", created: "2026-12-16T14:30:05.123Z", dpi: 300, depth: 8, settings: { widthIn: 22, odd: [1] },
    items: [
      { customer: "Acme", file: "a.png", qty: 2 }, { customer: "Bob", file: "b.png", qty: 1 },
      { customer: "C", file: "c.png", qty: 1 }, { customer: "D", file: "d.png", qty: 1 },
      { customer: "", file: "", qty: 1 }, { customer: "", file: "", qty: 1 },
    ],
    sheets: [
      {
        file: "Spring.png", widthIn: 22, lengthIn: 120, transfers: 5, fillerCount: 0, fill: 71, mb: 3.4, pieces: [
          { customer: "Acme", file: "a.png", x: 75, y: 75, w: 600, h: 300, turned: true },
          { customer: "Acme", file: "a.png", x: 0, y: 0, w: 1, h: 1, turned: false },
          { customer: "", file: "", x: 0, y: 0, w: 0, h: 0, turned: false },
        ],
      },
      { file: "", widthIn: 0, lengthIn: 0, transfers: 0, fillerCount: 0, fill: 0, mb: 0, pieces: [] },
    ],
  });
  for (const odd of [null, 7, "text", [1, 2]]) {
    assert.deepEqual(tidyRecord(odd), { name: "", created: "", dpi: 300, depth: 0, settings: {}, items: [], sheets: [] });
  }
  assert.equal(tidyRecord({ dpi: 0 }).dpi, 300);
  assert.deepEqual(tidyRecord({ sheets: { 0: { file: "a.png" } }, items: "a", settings: [1] }).sheets, []);
  assert.deepEqual(tidyRecord({ settings: [1] }).settings, {});
  // A member named like the object's prototype stays a plain member and changes nothing.
  const sneaky = tidyRecord(JSON.parse('{"__proto__": {"polluted": true}, "name": "x"}'));
  assert.equal(/** @type {any} */ ({}).polluted, undefined);
  assert.equal(sneaky.name, "x");
});

test("only a plain PNG name inside Order Sheets is a sheet path", () => {
  state.settings = /** @type {any} */ ({ library: "/lib" });
  state.paths = { config: "/cfg", defaultLibrary: "/lib", sep: "/" };
  assert.equal(sheetPath("Spring-1of2.png"), "/lib/Order Sheets/Spring-1of2.png");
  assert.equal(sheetPath("Spring.PNG"), "/lib/Order Sheets/Spring.PNG");
  assert.equal(sheetPath("..\\..\\x.png"), "/lib/Order Sheets/x.png");
  assert.equal(sheetPath("../../etc/x.png"), "/lib/Order Sheets/x.png");
  for (const bad of ["notes.txt", ".hidden.png", ".png", "", undefined, "dir/", "a.png.txt"]) {
    assert.throws(() => sheetPath(bad), { message: "This record names a file that is not a gang sheet PNG." }, String(bad));
  }
});

test("loading a record: gone, not JSON, or tidied", async () => {
  class Files extends Backend {
    constructor() {
      super(true);
      this.files = new Map([
        ["/lib/Order Sheets/Spring.json", JSON.stringify({ name: "Spring", dpi: "300", sheets: "none" })],
        ["/lib/Order Sheets/Broken.json", "{ not json"],
      ]);
      this.read = [];
    }
    async readText(path) {
      this.read.push(path);
      return this.files.get(path) ?? null;
    }
  }
  const files = new Files();
  useBackend(files);
  state.settings = /** @type {any} */ ({ library: "/lib" });
  const record = await loadRecord("Spring");
  assert.deepEqual([record.name, record.dpi, record.sheets], ["Spring", 300, []]);
  await assert.rejects(loadRecord("Gone"), { message: "Gone is no longer in the Order Sheets folder." });
  await assert.rejects(loadRecord("Broken"), { message: "Broken in the Order Sheets folder is not a readable order-sheet record." });
  await loadRecord("../../secret/Spring");
  assert.equal(files.read.at(-1), "/lib/Order Sheets/Spring.json");
});
