import { test } from "node:test";
import assert from "node:assert/strict";

import { parseOrdered, stringifyOrdered } from "./ordered_json.js";

test("a record read and written back keeps every member in its order, numbers as written", () => {
  const text = JSON.stringify({ b: 1, a: [1, { z: true, y: null }], c: "é\"x" }, null, 1)
    .replace('"b": 1', '"b": 1.50')
    .replace('"a"', '"10": {"2": 0, "1": 1e3, "x": -0.0}, "a"');
  const parsed = parseOrdered(text);
  assert.deepEqual([...parsed.keys()], ["b", "10", "a", "c"]);
  assert.deepEqual([...parsed.get("10").keys()], ["2", "1", "x"]);
  const written = stringifyOrdered(parsed, 1);
  // One space per level, one member per line, like the files the app writes.
  assert.match(written, /^\{\n "b": 1\.50,\n "10": \{\n  "2": 0,\n  "1": 1e3,\n  "x": -0\.0\n \},/);
  assert.equal(stringifyOrdered(parseOrdered(written), 1), written);
  // Plain values lay out exactly as JSON.stringify does.
  const plain = { name: "Acme", items: [{ customer: "a", qty: 2 }], sheets: [], settings: {} };
  assert.equal(stringifyOrdered(parseOrdered(JSON.stringify(plain)), 1), JSON.stringify(plain, null, 1));
  assert.equal(stringifyOrdered(plain, 1), JSON.stringify(plain, null, 1));
});

test("text that is not JSON is refused as JSON.parse refuses it", () => {
  for (const bad of ["", "{", '{"a" 1}', "[1,]", '{"a":1}x', "01", '"\u0001"', "nul", '{"a":1,}', "[".repeat(600)]) {
    assert.throws(() => parseOrdered(bad), SyntaxError, JSON.stringify(bad.slice(0, 20)));
  }
  assert.equal(parseOrdered(' "a\\u00e9\\n" '), "aé\n");
  assert.equal(parseOrdered("null"), null);
});
