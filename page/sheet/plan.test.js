import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";

import { Backend, useBackend } from "../host/backend.js";
import { state } from "../core/state.js";
import { planSheet } from "./plan.js";

/** A host whose plans answer only when the test lets them, recording what each was asked. */
class SlowPlanner extends Backend {
  constructor() {
    super(true);
    /** @type {Array<{request: any, answer: (plan: any) => void}>} */
    this.asked = [];
  }
  planSheet(request) {
    return new Promise((resolve) => this.asked.push({ request, answer: resolve }));
  }
}

/** A plan of one sheet holding one copy of line `line` and one filler of `spec`. */
function oneSheet(line, spec) {
  return {
    problems: [], notes: [], count: 1, fillerCount: 1,
    sheets: [{ W: 6600, H: 600, cuts: [], bands: [], placed: [
      { line, box: { x: 0, y: 0, w: 10, h: 10 }, pw: 10, ph: 10, x: 75, y: 75, w: 10, h: 10, turned: false },
      { filler: true, spec, x: 100, y: 75, w: 5, h: 5, turned: true },
    ] }],
  };
}

const tick = () => new Promise((resolve) => setImmediate(resolve));

beforeEach(() => {
  state.settings = /** @type {any} */ ({ library: "/lib", fillGaps: true, trim: true });
  state.meta = new Map([["Shop", { files: { "star.png": { v: 3, size: 1, modified: 1, w: 300, h: 300, dpi: 300, filler: true } } }]]);
  state.sheet = { items: [{ customer: "Acme", file: "a.png", qty: 1 }], name: "" };
});

test("changes made while a plan is worked out give one more plan, built from the sheet as it stands then", async () => {
  const host = new SlowPlanner();
  useBackend(host);
  const first = planSheet();
  state.sheet.items[0].qty = 2;
  const second = planSheet();
  state.sheet.items[0].qty = 3;
  state.sheet.items.push({ customer: "Bob", file: "b.png", qty: 4 });
  const third = planSheet();
  await tick();
  assert.equal(host.asked.length, 1);
  assert.equal(second, third);
  assert.deepEqual(host.asked[0].request.lines.map((l) => l.qty), [1]);

  host.asked[0].answer(oneSheet(0, "Shop / star.png"));
  const plan1 = await first;
  await tick();
  assert.equal(host.asked.length, 2);
  assert.deepEqual(host.asked[1].request.lines.map((l) => [l.file, l.qty]), [["a.png", 3], ["b.png", 4]]);
  host.asked[1].answer(oneSheet(1, "Nobody / x.png"));
  const plan2 = await third;
  assert.equal(host.asked.length, 2);

  // Each answer is joined to the lines its own request was sent with, not to the sheet of now.
  state.sheet.items.splice(0, 2);
  const [copy1, filler1] = plan1.sheets[0].placed;
  assert.deepEqual([copy1.item, filler1.spec?.file], [{ customer: "Acme", file: "a.png", qty: 1 }, "star.png"]);
  const [copy2, filler2] = plan2.sheets[0].placed;
  assert.deepEqual([copy2.item, filler2.spec], [{ customer: "Bob", file: "b.png", qty: 4 }, null]);
});

test("a plan that fails still lets the next one be asked for", async () => {
  let calls = 0;
  const host = new (class extends Backend {
    async planSheet() {
      calls += 1;
      if (calls === 1) throw new Error("The app's host did not answer (plan_sheet)");
      return oneSheet(0, null);
    }
  })(true);
  useBackend(host);
  const failed = planSheet();
  const waiting = planSheet();
  await assert.rejects(failed, /did not answer/);
  assert.equal((await waiting).sheets.length, 1);
  assert.equal(calls, 2);
});

test("fillers go with the request only while gap filling is on", async () => {
  const host = new SlowPlanner();
  useBackend(host);
  state.settings = /** @type {any} */ ({ library: "/lib", fillGaps: false, trim: true });
  const plan = planSheet();
  await tick();
  assert.deepEqual(host.asked[0].request.fillers, []);
  host.asked[0].answer({ problems: [], sheets: [] });
  await plan;
});
