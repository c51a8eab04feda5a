// Holds the page's layering: app → features (library, sheet) → core and host, and no import cycle.

import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const PAGE = path.dirname(fileURLToPath(import.meta.url));
const FEATURES = ["library", "sheet"];

/** What each feature offers the other; everything else in a feature folder is its own business. */
const SHARED = Object.freeze({
  library: ["facts.js", "rules.js", "thumbs.js"],
  sheet: ["preview.js"],
});

/** Every page module (test files aside), by its path below the page's root. */
function pageModules() {
  /** @type {string[]} */
  const found = [];
  const walk = (dir) => {
    for (const entry of fs.readdirSync(path.join(PAGE, dir), { withFileTypes: true })) {
      const rel = path.posix.join(dir, entry.name);
      if (entry.isDirectory()) walk(rel);
      else if (rel.endsWith(".js") && !rel.endsWith(".test.js")) found.push(rel);
    }
  };
  walk("");
  return found.sort();
}

/**
 * The page modules `module` imports, statically, dynamically or as a JSDoc type.
 * @param {string} module
 */
function importsOf(module) {
  const text = fs.readFileSync(path.join(PAGE, module), "utf8");
  const found = new Set();
  const pattern = /(?:\bfrom\s*|\bimport\s*\(\s*)["'](\.{1,2}\/[^"']+)["']/g;
  for (const match of text.matchAll(pattern)) {
    found.add(path.posix.normalize(path.posix.join(path.posix.dirname(module), match[1])));
  }
  return [...found];
}

/** The layer a module belongs to: "main", "app", "core", "host" or a feature's name. */
function layerOf(module) {
  return module.includes("/") ? module.split("/")[0] : "main";
}

/**
 * Why `from` may not import `to`, or "" when it may.
 * @param {string} from
 * @param {string} to
 */
function wrongDirection(from, to) {
  const a = layerOf(from);
  const b = layerOf(to);
  if (b === "main") return "nothing imports the entry module";
  if (a === "main") return "";
  if (a === "app") return "";
  if (b === "app") return "only the app layer imports app modules";
  if (a === "core") return b === "core" ? "" : "core imports nothing above it";
  if (a === "host") return b === "host" ? "" : "the host door imports nothing of the page";
  if (FEATURES.includes(a)) {
    if (b === a || b === "core" || b === "host") return "";
    if (FEATURES.includes(b) && SHARED[b].includes(path.posix.basename(to))) return "";
    return `a feature reaches another feature only through ${SHARED[b]?.join(", ") || "core"}`;
  }
  return `unknown layer ${a}`;
}

test("imports run from app to the features to core and host, never back", () => {
  const modules = pageModules();
  const problems = [];
  for (const module of modules) {
    for (const target of importsOf(module)) {
      if (!modules.includes(target)) problems.push(`${module} imports ${target}, which is not a page module`);
      const why = wrongDirection(module, target);
      if (why) problems.push(`${module} → ${target}: ${why}`);
    }
  }
  assert.deepEqual(problems, []);
});

test("the entry module names every page module, the app's start first", () => {
  // The browser then asks for every module after one read instead of level by level; the app's
  // start comes first so that the modules run in the order its own imports give.
  const text = fs.readFileSync(path.join(PAGE, "main.js"), "utf8");
  const named = [...text.matchAll(/^import\s+(?:\{[^}]*\}\s+from\s+)?["']\.\/([^"']+)["'];$/gm)].map((m) => m[1]);
  assert.equal(named[0], "app/start.js");
  const missing = pageModules().filter((module) => module !== "main.js" && !named.includes(module));
  assert.deepEqual(missing, [], "modules main.js does not name");
});

test("no page module takes part in an import cycle", () => {
  const modules = pageModules();
  const graph = new Map(modules.map((m) => [m, importsOf(m).filter((t) => modules.includes(t))]));
  /** @type {Map<string, "open" | "done">} */
  const marks = new Map();
  const cycles = [];
  const visit = (module, trail) => {
    if (marks.get(module) === "done") return;
    if (marks.get(module) === "open") {
      cycles.push([...trail.slice(trail.indexOf(module)), module].join(" → "));
      return;
    }
    marks.set(module, "open");
    for (const next of graph.get(module) || []) visit(next, [...trail, module]);
    marks.set(module, "done");
  };
  for (const module of modules) visit(module, []);
  assert.deepEqual(cycles, []);
});

test("no feature raises an action by name: what it tells the others is a notice the app binds", () => {
  const raising = pageModules()
    .filter((module) => FEATURES.includes(layerOf(module)))
    .filter((module) => /\braiseAction\b|\brunAction\b/.test(fs.readFileSync(path.join(PAGE, module), "utf8")));
  assert.deepEqual(raising, []);
});

test("the layering check itself refuses the wrong directions", () => {
  const cases = [
    ["core/look.js", "library/settings.js", false],
    ["sheet/panel.js", "app/start.js", false],
    ["sheet/panel.js", "library/customers.js", false],
    ["sheet/panel.js", "library/facts.js", true],
    ["library/designs.js", "sheet/preview.js", true],
    ["host/backend.js", "core/state.js", false],
    ["app/start.js", "sheet/panel.js", true],
    ["main.js", "app/start.js", true],
    ["main.js", "core/ordered_json.js", true],
  ];
  for (const [from, to, allowed] of cases) assert.equal(wrongDirection(from, to) === "", allowed, `${from} → ${to}`);
});
