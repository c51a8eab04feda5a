import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";

import { Backend, useBackend } from "../host/backend.js";
import { state } from "../core/state.js";
import { loadSheet, saveSheetBeforeLeaving, saveSheetNow, saveSheetSoon, sheetText } from "./sheet_file.js";

/** A backend over a map of files, recording every write. */
class FakeBackend extends Backend {
  constructor(files = {}) {
    super(true);
    this.files = new Map(Object.entries(files));
    this.writes = [];
  }
  async readText(path) { return this.files.has(path) ? this.files.get(path) : null; }
  async writeText(path, text, newOnly) {
    this.writes.push({ path, text, newOnly });
    this.files.set(path, text);
  }
}

async function loadWith(files) {
  const fake = new FakeBackend(files);
  useBackend(fake);
  await loadSheet();
  return fake;
}

beforeEach(() => {
  state.paths = { config: "/cfg", defaultLibrary: "/lib", sep: "/" };
  state.sheet = { items: [], name: "" };
});

test("the saved sheet loads over an empty one and is written back compact", async () => {
  const saved = '{"extra":true,"name":"Order 7","items":[{"qty":2,"file":"a.png","customer":"Acme","note":"x"},' +
    '{"customer":"Bob","file":"b.png","qty":0},"junk",{"file":"c.png"}]}';
  await loadWith({ "/cfg/current-sheet.json": saved });
  assert.equal(state.sheet.name, "Order 7");
  assert.equal(state.sheet.items.length, 2);
  assert.equal(state.sheet.items[1].qty, 1);
  assert.equal(sheetText(state.sheet),
    '{"items":[{"customer":"Acme","file":"a.png","qty":2,"note":"x"},{"customer":"Bob","file":"b.png","qty":1}],' +
    '"name":"Order 7","extra":true}');
  for (const broken of ['{"items": 5}', "{not json", ""]) {
    await loadWith({ "/cfg/current-sheet.json": broken });
    assert.deepEqual(state.sheet, { items: [], name: "" }, broken);
  }
});

test("sheet saves gather a burst into one write 400 ms after the last change", async (t) => {
  t.mock.timers.enable({ apis: ["setTimeout"] });
  const fake = await loadWith({});
  state.sheet.items.push({ customer: "Acme", file: "a.png", qty: 1 });
  saveSheetSoon();
  t.mock.timers.tick(300);
  state.sheet.items[0].qty = 2;
  saveSheetSoon();
  t.mock.timers.tick(300);
  state.sheet.name = "Rush";
  saveSheetSoon();
  t.mock.timers.tick(399);
  assert.equal(fake.writes.length, 0);
  t.mock.timers.tick(1);
  assert.equal(fake.writes.length, 1);
  assert.equal(fake.writes[0].path, "/cfg/current-sheet.json");
  assert.equal(fake.writes[0].text, '{"items":[{"customer":"Acme","file":"a.png","qty":2}],"name":"Rush"}');

  // Closing the window 100 ms after a change writes it at once, and nothing is written twice.
  state.sheet.name = "Closing";
  saveSheetSoon();
  t.mock.timers.tick(100);
  saveSheetBeforeLeaving();
  assert.equal(fake.writes.length, 2);
  assert.match(fake.writes[1].text, /"name":"Closing"/);
  t.mock.timers.tick(1000);
  saveSheetBeforeLeaving();
  assert.equal(fake.writes.length, 2);
  saveSheetNow();
  assert.equal(fake.writes.length, 3);
});
