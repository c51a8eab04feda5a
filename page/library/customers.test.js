import { test } from "node:test";
import assert from "node:assert/strict";

import { customerColor } from "../core/customer_color.js";
import { customerLetter, customerMark, customerOrder, isPngDesign } from "./customers.js";

test("a customer's colour, mark and letter", () => {
  assert.equal(customerColor(""), "#F59E0B");
  assert.equal(customerColor("Acme"), customerColor("Acme"));
  // h = 65 ("A") → entry 5 of the palette.
  assert.equal(customerColor("A"), "#06B6D4");
  const marks = [["Acme Shirts", "AS"], ["acme", "AC"], ["Bob", "BO"], ["J", "J"], ["  dave   and  co ", "DA"], ["", ""]];
  for (const [name, mark] of marks) assert.equal(customerMark(name), mark, name);
  const letters = [["Acme", "A"], [" zed", "Z"], ["3D Prints", ""], ["Émile", ""], ["", ""], ["_x", ""]];
  for (const [name, letter] of letters) assert.equal(customerLetter(name), letter, name);
});

test("customers sort by name ignoring case and accents, digit runs by value", () => {
  const names = ["Shop 10", "shop 2", "Émile", "acme", "Bob", "emile"];
  const sorted = [...names].sort((a, b) => customerOrder.compare(a, b));
  assert.deepEqual(sorted, ["acme", "Bob", "Émile", "emile", "shop 2", "Shop 10"]);
});

test("only visible PNG files are designs", () => {
  const entry = (name, isDir = false) => ({ name, is_dir: isDir, size: 1, modified: 0 });
  assert.equal(isPngDesign(entry("logo.PNG")), true);
  assert.equal(isPngDesign(entry("a.png")), true);
  assert.equal(isPngDesign(entry(".a.png")), false);
  assert.equal(isPngDesign(entry(".sheet.png.41-77.part")), false);
  assert.equal(isPngDesign(entry("notes.txt")), false);
  assert.equal(isPngDesign(entry("folder.png", true)), false);
});
