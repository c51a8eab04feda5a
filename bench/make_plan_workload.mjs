// Writes the busy shop's live-plan workload: 200 lines of distinct designs (1–12 in wide, 1–14 in
// long, 150–300 DPI, 1–19 copies each, 2000 copies in all) over 8 customers, 5 small gap fillers,
// gap filling on, tight, 22 in film, 0.25 in edge and gap. The plan_sheet arguments as JSON.
//
//   node bench/make_plan_workload.mjs > testdata/plan/busy_shop.json

/** A small seeded generator (mulberry32), so the workload is the same on every machine. */
function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const next = random(20261219);
const between = (lo, hi) => lo + Math.floor(next() * (hi - lo + 1));

/** Facts of an untagged 8-bit design of w × h pixels at `dpi`, with its art box a little inside. */
function facts(w, h, dpi, extra = {}) {
  const inset = (n) => Math.min(between(0, 12), Math.floor((n - 1) / 2));
  const x = inset(w), y = inset(h);
  return {
    v: 3, size: w * h, modified: 1760000000000, w, h, dpi, depth: 8,
    profile: { kind: "none", space: "RGB ", name: "no profile", srgbLike: true, key: "srgb" },
    trim: { x, y, w: w - 2 * x, h: h - 2 * y }, exact: true, ...extra,
  };
}

const customers = ["Acme Tees", "Bolt Athletics", "Cedar Church", "Dune Surf", "Echo Band", "Fern Cafe",
  "Grit Gym", "Harbor School"];

const qty = Array.from({ length: 200 }, () => between(1, 19));
// Bring the copies to exactly 2000, keeping every line within 1–19.
let total = qty.reduce((a, b) => a + b, 0);
for (let i = 0; total !== 2000; i = (i + 1) % qty.length) {
  if (total < 2000 && qty[i] < 19) { qty[i]++; total++; }
  else if (total > 2000 && qty[i] > 1) { qty[i]--; total--; }
}

const lines = qty.map((n, i) => {
  const dpi = between(150, 300);
  const wIn = between(100, 1200) / 100;
  const hIn = between(100, 1400) / 100;
  return {
    customer: customers[i % customers.length],
    file: `design-${String(i + 1).padStart(3, "0")}.png`,
    qty: n,
    info: facts(Math.round(wIn * dpi), Math.round(hIn * dpi), dpi),
  };
});

const fillers = [[0.6, 0.6], [0.8, 0.5], [1.0, 0.75], [1.2, 1.0], [1.5, 1.25]].map(([wIn, hIn], i) => ({
  customer: "Shop",
  file: `filler-${i + 1}.png`,
  info: facts(Math.round(wIn * 300), Math.round(hIn * 300), 300, { filler: true, shopFiller: true }),
}));

const settings = {
  widthIn: 22, lengthIn: 0, edgeIn: 0.25, gapIn: 0.25, trim: true, layoutMode: "tight", turn: true,
  fillGaps: true, fillerMax: 20, filmCostPerFt: "1.20", padToLength: false,
};

process.stdout.write(`${JSON.stringify({ lines, settings, fillers, fillerWarnings: [] })}\n`);
