import { test } from "node:test";
import assert from "node:assert/strict";

import { state } from "../core/state.js";
import { dropLinesOf, renameLines } from "./lines.js";
import { isSheetSavePending, saveSheetNow } from "./sheet_file.js";

const LINES = Object.freeze([
  { customer: "Acme", file: "logo.png", qty: 2 },
  { customer: "Acme", file: "back.png", qty: 1 },
  { customer: "Bob", file: "logo.png", qty: 3 },
]);

/** The sheet's lines as "customer/file×qty". */
function shown() {
  return state.sheet.items.map((item) => `${item.customer}/${item.file}×${item.qty}`);
}

test("the library's renames and removals reach only the lines they name, and a change is saved soon", () => {
  const cases = [
    ["a customer leaves", () => dropLinesOf("Acme"), ["Bob/logo.png×3"], true],
    ["one design is deleted", () => dropLinesOf("Acme", "logo.png"), ["Acme/back.png×1", "Bob/logo.png×3"], true],
    ["a customer not on the sheet leaves", () => dropLinesOf("Cleo"), ["Acme/logo.png×2", "Acme/back.png×1", "Bob/logo.png×3"], false],
    ["a customer is renamed", () => renameLines({ customer: "Acme", to: { customer: "Acme Co" } }),
      ["Acme Co/logo.png×2", "Acme Co/back.png×1", "Bob/logo.png×3"], true],
    ["one design is renamed", () => renameLines({ customer: "Bob", file: "logo.png", to: { file: "mark.png" } }),
      ["Acme/logo.png×2", "Acme/back.png×1", "Bob/mark.png×3"], true],
    ["a design not on the sheet is renamed", () => renameLines({ customer: "Bob", file: "back.png", to: { file: "x.png" } }),
      ["Acme/logo.png×2", "Acme/back.png×1", "Bob/logo.png×3"], false],
  ];
  // No paths: a save asked for is only scheduled, and writing it at once writes nothing.
  state.paths = null;
  for (const [what, change, lines, saved] of cases) {
    state.sheet = { items: LINES.map((line) => ({ ...line })), name: "" };
    saveSheetNow();
    change();
    assert.deepEqual(shown(), lines, what);
    assert.equal(isSheetSavePending(), saved, what);
    saveSheetNow();
  }
});
