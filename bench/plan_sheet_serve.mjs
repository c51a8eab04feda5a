// Times `plan_sheet` through `gangsheet serve` on the busy shop's workload
// (testdata/plan/busy_shop.json): without a length limit and with a 60 in limit.
//
//   node bench/plan_sheet_serve.mjs [RUNS]

import fs from "node:fs";
import path from "node:path";

import { ROOT, startServer } from "../e2e/harness.js";

const runs = Number(process.argv[2]) || 15;
const workload = JSON.parse(fs.readFileSync(path.join(ROOT, "testdata", "plan", "busy_shop.json"), "utf8"));

/** @param {number[]} times */
function median(times) {
  const sorted = [...times].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

const server = await startServer();
try {
  for (const [label, lengthIn] of [["no length limit", 0], ["60 in limit", 60]]) {
    const args = { ...workload, settings: { ...workload.settings, lengthIn } };
    let plan = await server.call("plan_sheet", args);
    const times = [];
    for (let i = 0; i < runs; i++) {
      const start = performance.now();
      plan = await server.call("plan_sheet", args);
      times.push(performance.now() - start);
    }
    console.log(`${label}: median ${median(times).toFixed(1)} ms, best ${Math.min(...times).toFixed(1)} ms ` +
      `over ${runs} calls; ${plan.sheets.length} sheets, ${plan.count} copies, ${plan.fillerCount} fillers`);
  }
} finally {
  await server.stop();
}
