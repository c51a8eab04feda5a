import { test } from "node:test";
import assert from "node:assert/strict";

import { state } from "../core/state.js";
import { restoredName } from "./customer_actions.js";
import { designNameFrom, widthToDpi } from "./design_actions.js";
import { freeDesignName } from "./import.js";
import { fixRecord, renameCustomerIn, renameDesignIn } from "./rewrite_records.js";

test("a typed print width snaps to 300 or 150 DPI within 4 %, and says so when the width moves", () => {
  state.settings = /** @type {any} */ ({ trim: true });
  const art = (w) => /** @type {any} */ ({ v: 3, size: 1, modified: 1, w: w + 20, h: 100, trim: { x: 10, y: 0, w, h: 100 } });
  const cases = [
    [3450, "11.5", 300, ""],
    [3400, "11.5", 300, "Set to 11.33 in wide (300 DPI). Ruvex does not add detail."],
    [3300, "11.5", 287, "At 11.5 in this design is 287 DPI. Ruvex keeps that resolution and does not add detail."],
    [1700, "11.5", 150, "Set to 11.33 in wide (150 DPI). Ruvex does not add detail."],
    [3300, "11.50in", 287, "At 11.5 in this design is 287 DPI. Ruvex keeps that resolution and does not add detail."],
    [1000, "3", 333.3, "At 3 in this design is 333 DPI. Ruvex keeps that resolution and does not add detail."],
  ];
  for (const [px, typed, dpiSet, message] of cases) {
    assert.deepEqual(widthToDpi(art(px), typed), { dpiSet, message }, `${px} px at ${typed}`);
  }
  for (const bad of ["0", "abc", "-1", "", "1e-400", "1e-320"]) assert.equal(widthToDpi(art(3400), bad), null, bad);
  // With trimming off the whole picture is measured.
  state.settings = /** @type {any} */ ({ trim: false });
  assert.equal(widthToDpi(art(3430), "11.5")?.dpiSet, 300);
  state.settings = null;
});

test("names: a design's new name, the next free import name, a restored customer's name", () => {
  assert.equal(designNameFrom("Logo.PNG"), "Logo");
  assert.equal(designNameFrom(" a/b.png.png "), "a b.png");
  assert.equal(designNameFrom(".png"), "");
  const taken = new Set(["logo.png", "logo (2).png", "photo.png"]);
  assert.equal(freeDesignName("LOGO.png", taken), "LOGO (3).png");
  assert.equal(freeDesignName("Photo.PNG", taken), "Photo (2).png");
  assert.equal(freeDesignName("new.png", taken), "new.png");
  for (const [archived, wanted] of [["Acme (2)", "Acme"], ["Acme (12)", "Acme"], ["Acme (x)", "Acme (x)"], ["Acme (2) (3)", "Acme (2)"], [" (2)", " (2)"]]) {
    assert.equal(restoredName(archived), wanted, archived);
  }
});

test("record fixes reach items and pieces that are objects, and tell whether anything changed", () => {
  const ref = (customer, file) => new Map([["customer", customer], ["file", file], ["qty", 1]]);
  const record = new Map(/** @type {any} */ ([
    ["items", [ref("acme", "a.png"), ref("bob", "a.png"), "x", null]],
    ["sheets", [new Map([["pieces", [ref("acme", "a.png"), 7]]]), new Map([["pieces", "no"]]), 3]],
  ]));
  assert.equal(fixRecord(record, renameDesignIn("acme", "a.png", "b.png")), true);
  assert.deepEqual(record.get("items").slice(0, 2).map((m) => m.get("file")), ["b.png", "a.png"]);
  assert.equal(record.get("sheets")[0].get("pieces")[0].get("file"), "b.png");
  assert.equal(fixRecord(record, renameCustomerIn("nobody", "x")), false);
  assert.equal(fixRecord(record, renameCustomerIn("acme", "Acme")), true);
  assert.deepEqual([...record.get("items")[0].keys()], ["customer", "file", "qty"]);
  assert.equal(fixRecord(new Map([["items", "none"]]), renameCustomerIn("acme", "Acme")), false);
});
