import { test } from "node:test";
import assert from "node:assert/strict";

import { createdText, newestFirst, recordCustomers, recordFacts } from "./history.js";
import { tidyRecord } from "./records.js";

const sheet = (lengthIn, transfers, fillerCount = 0) => ({ file: "x.png", widthIn: 22, lengthIn, transfers, fillerCount });

test("a row's facts: transfers, fillers only when placed, sheets only when more than one", () => {
  const cases = [
    [[sheet(60, 1)], "D · 1 transfer · 22 × 60 in"],
    [[sheet(60, 12, 3)], "D · 12 transfers · 3 fillers · 22 × 60 in"],
    [[sheet(120, 30, 1), sheet(60.004, 10)], "D · 40 transfers · 1 filler · 2 sheets · 22 × 180 in"],
    [[sheet(12.5, 0)], "D · 0 transfers · 22 × 12.5 in"],
  ];
  for (const [sheets, facts] of cases) assert.equal(recordFacts(tidyRecord({ sheets }), "D"), facts);
});

test("customers once each in order of first appearance; newest record first, ties in listing order", () => {
  const record = tidyRecord({ items: [{ customer: "Zoë" }, { customer: "Acme" }, { customer: "Zoë" }] });
  assert.equal(recordCustomers(record), "Zoë, Acme");
  const list = [
    { name: "a", created: "2026-12-16T10:00:00.000Z" }, { name: "b", created: "2026-12-17T09:00:00.000Z" },
    { name: "c", created: "" }, { name: "d", created: "2026-12-16T10:00:00.000Z" },
  ].map(tidyRecord);
  assert.deepEqual(newestFirst(list).map((r) => r.name), ["b", "a", "d", "c"]);
});

test("a saving time that is no time says so", () => {
  assert.equal(createdText(""), "Date unknown");
  assert.equal(createdText("next Tuesday"), "Date unknown");
  assert.equal(createdText("2026-12-16T14:30:05.123Z"), new Date(Date.UTC(2026, 11, 16, 14, 30, 5, 123)).toLocaleString());
});
