// The peers the deeper packing search is measured against, on the benchmark's jobs:
//   node bench/packing/peers.mjs JOBS.json OUT_DIR
// writes OUT_DIR/maxrects.json (npm maxrects-packer, the shortest of its three placement rules)
// and OUT_DIR/optimum.json (MiniZinc with Gecode: the proven shortest sheet of each small job).
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
// The package names a file its own module type cannot load; its module build is taken directly.
import { MaxRectsPacker } from "maxrects-packer/dist/maxrects-packer.mjs";


const here = dirname(fileURLToPath(import.meta.url));
const [jobsFile, outDir] = process.argv.slice(2);
const jobs = JSON.parse(readFileSync(jobsFile, "utf8"));
const solverSeconds = Number(process.env.SOLVER_SECONDS ?? 120);

/** The packer's layout of one job with one placement rule, as [x, y, turned] per piece. */
function maxRects(job, logic) {
  const packer = new MaxRectsPacker(job.usable, 1e7, job.gap, {
    smart: false, pot: false, square: false, allowRotation: job.turn, border: 0, logic,
  });
  packer.addArray(job.sizes.map(([w, h], i) => ({ width: w, height: h, i })));
  if (packer.bins.length !== 1) return null;
  const place = new Array(job.sizes.length);
  for (const r of packer.bins[0].rects) {
    if (r.oversized) return null;
    place[r.i] = [r.x, r.y, r.rot ? 1 : 0];
  }
  return place.some((p) => p === undefined) ? null : place;
}

/** The layout's height, or null when it breaks a rule (a piece off the film, two too close). */
function heightOf(job, place) {
  const rects = place.map(([x, y, t], i) => {
    const [w, h] = t ? [job.sizes[i][1], job.sizes[i][0]] : job.sizes[i];
    return { x, y, w, h };
  });
  for (const r of rects) if (r.x < 0 || r.y < 0 || r.x + r.w > job.usable) return null;
  for (let a = 0; a < rects.length; a++) {
    for (let b = a + 1; b < rects.length; b++) {
      const p = rects[a], q = rects[b], g = job.gap;
      const apart = q.x >= p.x + p.w + g || p.x >= q.x + q.w + g || q.y >= p.y + p.h + g || p.y >= q.y + q.h + g;
      if (!apart) return null;
    }
  }
  return Math.max(...rects.map((r) => r.y + r.h));
}

const maxrects = [];
jobs.forEach((job, k) => {
  let best = null;
  for (const logic of [0, 1, 2]) {
    const place = maxRects(job, logic);
    const height = place && heightOf(job, place);
    if (height !== null && height !== undefined && (!best || height < best.height)) best = { height, place };
  }
  if (best) maxrects.push({ job: k, place: best.place });
});
writeFileSync(join(outDir, "maxrects.json"), JSON.stringify({ peer: "maxrects", results: maxrects }));

const optimum = [];
const work = mkdtempSync(join(tmpdir(), "strip-"));
jobs.forEach((job, k) => {
  if (job.name !== "small") return;
  const g = job.gap;
  // Every sum of some of the pieces' claim sizes, each piece counted at most once, either way round.
  let sums = new Set([0]);
  for (const [w, h] of job.sizes) {
    const next = new Set(sums);
    for (const s of sums) for (const d of job.turn ? [w + g, h + g] : [w + g]) next.add(s + d);
    sums = next;
  }
  const sumsAlong = new Set([0]);
  {
    let all = new Set([0]);
    for (const [w, h] of job.sizes) {
      const next = new Set(all);
      for (const s of all) for (const d of job.turn ? [w + g, h + g] : [h + g]) next.add(s + d);
      all = next;
    }
    for (const s of all) sumsAlong.add(s);
  }
  const xs = [...sums].filter((s) => s <= job.usable).sort((a, b) => a - b);
  const ys = [...sumsAlong].sort((a, b) => a - b);
  const data = [
    `XS = {${xs}};`, `YS = {${ys}};`,
    `n = ${job.sizes.length};`, `W = ${job.usable + g};`, `turn = ${job.turn};`,
    `w = [${job.sizes.map((s) => s[0] + g)}];`, `h = [${job.sizes.map((s) => s[1] + g)}];`,
    `same = [${job.sizes.map((s, i) => i > 0 && s[0] === job.sizes[i - 1][0] && s[1] === job.sizes[i - 1][1])}];`,
  ].join("\n");
  const dzn = join(work, `job${k}.dzn`);
  writeFileSync(dzn, data);
  let out = "";
  try {
    out = execFileSync("minizinc", ["--solver", "gecode", "--time-limit", String(solverSeconds * 1000),
      join(here, "strip.mzn"), dzn], { encoding: "utf8" });
  } catch (e) {
    out = String(e.stdout ?? "");
  }
  // Gecode prints "==========" once it has proven the last solution optimal.
  const tops = [...out.matchAll(/top=(\d+)/g)].map((m) => Number(m[1]));
  if (out.includes("==========") && tops.length) optimum.push({ job: k, height: tops[tops.length - 1] - g });
  console.error(`job ${k}: ${out.includes("==========") ? "optimum" : "not proven"} ${tops.at(-1) ?? "-"}`);
});
writeFileSync(join(outDir, "optimum.json"), JSON.stringify({ peer: "optimum", results: optimum }));
