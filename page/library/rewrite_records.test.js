import { test } from "node:test";
import assert from "node:assert/strict";

import { Backend, useBackend } from "../host/backend.js";
import { state } from "../core/state.js";
import { renameCustomerIn, rewriteRecords } from "./rewrite_records.js";


/** Order Sheets with one record, where another computer rewrites it once between a read and a write. */
class RacedOrders extends Backend {
  constructor(text) {
    super(true);
    this.text = text;
    this.raced = false;
  }
  async listDir() { return [{ name: "Spring.json", is_dir: false, size: 1, modified: 1 }]; }
  async readTextVersioned() { return { text: this.text, version: `v:${this.text}` }; }
  async replaceTextIf(path, text, version) {
    if (!this.raced) {
      this.raced = true;
      const theirs = JSON.parse(this.text);
      theirs.items[1].file = "renamed.png";
      this.text = JSON.stringify(theirs, null, 1);
    }
    if (version !== `v:${this.text}`) return false;
    this.text = text;
    return true;
  }
}

test("a record another computer rewrites meanwhile is read again, so both renames are kept", async () => {
  const record = {
    name: "Spring",
    items: [{ customer: "Acme", file: "a.png", qty: 1 }, { customer: "Bob", file: "b.png", qty: 2 }],
    sheets: [],
  };
  const disk = new RacedOrders(JSON.stringify(record, null, 1));
  useBackend(disk);
  state.settings = /** @type {any} */ ({ library: "/lib" });
  await rewriteRecords(renameCustomerIn("Acme", "Acme Ltd"));
  const saved = JSON.parse(disk.text);
  assert.deepEqual(saved.items.map((i) => `${i.customer}/${i.file}`), ["Acme Ltd/a.png", "Bob/renamed.png"]);
});
