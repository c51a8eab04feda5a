import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";

import { MAX_JSON_DEPTH, isNestingWithin, readJson } from "./json_text.js";

const shared = JSON.parse(readFileSync(new URL("../../testdata/rules/json_nesting.json", import.meta.url), "utf8"));

/** @param {any} c */
const textOf = (c) => c.text ?? `${c.open.repeat(c.depth)}0${c.close.repeat(c.depth)}`;

test("refuses what nests past the limit and never counts brackets in strings, as the host does", () => {
  assert.equal(MAX_JSON_DEPTH, shared.maxDepth);
  for (const c of shared.cases) assert.equal(isNestingWithin(textOf(c)), c.within, textOf(c).slice(0, 60));
});

test("a file nested too deeply is refused as not JSON, before it is parsed", () => {
  assert.throws(() => readJson(`{"files":${"[".repeat(100_000)}${"]".repeat(100_000)}}`), SyntaxError);
  assert.deepEqual(readJson('{"files":{}}'), { files: {} });
});
