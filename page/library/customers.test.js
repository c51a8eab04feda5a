import { test } from "node:test";
import assert from "node:assert/strict";

import { Backend, useBackend } from "../host/backend.js";
import { customerColor } from "../core/customer_color.js";
import { state } from "../core/state.js";
import { customerLetter, customerMark, customerOrder, isPngDesign, loadCustomers } from "./customers.js";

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

/** A library of customer folders whose listings answer when the test lets them go. */
class SlowFolders extends Backend {
  /** @param {Record<string, string[] | null>} folders design files by customer; null cannot be listed */
  constructor(folders) {
    super(false);
    this.folders = folders;
    this.open = 0;
    this.most = 0;
  }
  async makeDir() {}
  async listDir(path) {
    const entry = (name, dir = false) => ({ name, is_dir: dir, size: 1, modified: 0 });
    if (path === "/lib/Customers") return Object.keys(this.folders).map((name) => entry(name, true));
    this.open += 1;
    this.most = Math.max(this.most, this.open);
    await new Promise((resolve) => setTimeout(resolve, 2));
    this.open -= 1;
    const files = this.folders[path.slice("/lib/Customers/".length)];
    if (!files) throw new Error(`Can't list ${path}`);
    return files.map((name) => entry(name));
  }
}

test("a big library's customers are listed at once and counted a few folders at a time", async () => {
  const element = () => ({ dataset: {}, style: {}, children: [], setAttribute() {}, append() {}, replaceChildren() {} });
  globalThis.document = /** @type {any} */ ({ createElement: element, createTextNode: element, getElementById: element });
  try {
    /** @type {Record<string, string[] | null>} */
    const folders = {};
    for (let i = 0; i < 40; i++) folders[`Shop ${i}`] = i === 7 ? null : ["a.png", "b.PNG", ".c.png", "notes.txt"].slice(0, 1 + (i % 4));
    const library = new SlowFolders(folders);
    useBackend(library);
    state.settings = /** @type {any} */ ({ library: "/lib" });
    await loadCustomers();
    assert.equal(state.customers.length, 40);
    assert.equal(state.customers[0].name, "Shop 0");
    assert.deepEqual(state.customers.slice(0, 8).map((c) => c.count), [1, 2, 2, 2, 1, 2, 2, 0]);
    assert.ok(library.most > 1 && library.most <= 8, `${library.most} folders were listed at once`);
  } finally {
    // @ts-ignore
    delete globalThis.document;
  }
});
