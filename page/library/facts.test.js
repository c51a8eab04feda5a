import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";

import { Backend, useBackend } from "../host/backend.js";
import { state } from "../core/state.js";
import {
  ensureInfo, fillerWarnings, infoOf, knownFillers, loadFillerLibrary, loadMeta, markMeta, readMetaFile, saveMeta,
  takeMergedFromElsewhere,
} from "./facts.js";

const LIB = "/lib";
const FACTS = `${LIB}/Customers/Acme/.designs.json`;

/** One library shared by every computer of a test: files by path, with failures to order. */
class SharedLibrary extends Backend {
  constructor(files = {}) {
    super(false);
    /** @type {Map<string, string>} */
    this.files = new Map(Object.entries(files));
    /** Paths whose reads fail as a disk would. */
    this.unreadable = new Set();
    this.failWrites = false;
    /** @type {object[]} */
    this.factsCalls = [];
    /** Customer folders that are there without a file in them yet. */
    this.folders = new Set([`${LIB}/Customers/Acme`]);
  }
  async readText(path) {
    if (this.unreadable.has(path)) throw new Error(`Can't read ${path}: Input/output error (os error 5)`);
    return this.files.has(path) ? this.files.get(path) : null;
  }
  async exists(path) {
    return this.files.has(path) || this.folders.has(path) || [...this.files.keys()].some((p) => p.startsWith(`${path}/`));
  }
  async writeText(path, text) {
    if (this.failWrites) throw new Error(`Can't write ${path}: No space left on device (os error 28)`);
    this.files.set(path, text);
  }
  async readTextVersioned(path) {
    const text = await this.readText(path);
    return { text, version: text === null ? "" : `v:${text}` };
  }
  async replaceTextIf(path, text, version) {
    await this.beforeReplace?.();
    const now = this.files.has(path) ? `v:${this.files.get(path)}` : "";
    if (now !== version) return false;
    await this.writeText(path, text);
    return true;
  }
  async designFacts(request) {
    this.factsCalls.push(request);
    await Promise.resolve();
    const info = { v: 3, size: request.size, modified: request.modified, w: 600, h: 300, dpi: 300 };
    if (request.old?.dpiSet) info.dpiSet = request.old.dpiSet;
    if (request.old?.filler) info.filler = true;
    return info;
  }
  facts() { return JSON.parse(this.files.get(FACTS)); }
}

/** What one computer keeps in memory about the shared library. */
function computer() {
  return { meta: new Map(), metaDirty: new Map() };
}

/**
 * Runs `work` as the given computer: its own facts in memory, the shared library on disk.
 * @param {{meta: Map<string, any>, metaDirty: Map<string, Set<string>>}} who
 * @param {() => Promise<void>} work
 */
async function as(who, work) {
  state.meta = who.meta;
  state.metaDirty = who.metaDirty;
  await work();
}

const fact = (extra = {}) => ({ v: 3, size: 10, modified: 5, w: 600, h: 300, dpi: 300, ...extra });

beforeEach(() => {
  state.settings = /** @type {any} */ ({ library: LIB, trim: true, fillGaps: true });
  state.meta = new Map();
  state.metaDirty = new Map();
  state.customers = [];
});

test("two computers setting widths on two designs of one customer both keep theirs", async () => {
  const disk = new SharedLibrary({
    [FACTS]: JSON.stringify({ files: { "a.png": fact(), "b.png": fact(), "gone.png": fact() }, note: "kept" }),
  });
  useBackend(disk);
  const one = computer();
  const two = computer();
  await as(one, async () => { await loadMeta("Acme"); });
  await as(two, async () => { await loadMeta("Acme"); });

  await as(one, async () => {
    infoOf("Acme", "a.png").dpiSet = 150;
    markMeta("Acme", "a.png");
    await saveMeta("Acme");
  });
  await as(two, async () => {
    // This computer still holds a.png as it was, without the width the other one set.
    infoOf("Acme", "b.png").dpiSet = 287;
    markMeta("Acme", "b.png");
    delete state.meta.get("Acme").files["gone.png"];
    markMeta("Acme", "gone.png");
    await saveMeta("Acme");
    assert.equal(infoOf("Acme", "a.png").dpiSet, 150, "the merged copy is what this computer holds now");
    assert.equal(state.metaDirty.has("Acme"), false);
  });

  const saved = disk.facts();
  assert.equal(saved.files["a.png"].dpiSet, 150);
  assert.equal(saved.files["b.png"].dpiSet, 287);
  assert.equal("gone.png" in saved.files, false);
  assert.equal(saved.note, "kept");
  assert.match(disk.files.get(FACTS), /^{\n "files": {\n  "a.png": {\n   "v": 3,/);
});

test("a save that takes in another computer's change says so once; a customer folder gone is not made again", async () => {
  const disk = new SharedLibrary({ [FACTS]: JSON.stringify({ files: { "a.png": fact(), "b.png": fact() } }) });
  useBackend(disk);
  takeMergedFromElsewhere("Acme");
  const one = computer();
  const two = computer();
  await as(one, async () => { await loadMeta("Acme"); });
  await as(two, async () => { await loadMeta("Acme"); });
  await as(one, async () => {
    infoOf("Acme", "a.png").dpiSet = 150;
    markMeta("Acme", "a.png");
    await saveMeta("Acme");
  });
  assert.equal(takeMergedFromElsewhere("Acme"), false, "nothing came from elsewhere");
  await as(two, async () => {
    infoOf("Acme", "b.png").filler = true;
    markMeta("Acme", "b.png");
    await saveMeta("Acme");
  });
  assert.equal(takeMergedFromElsewhere("Acme"), true, "a.png's width came from the other computer");
  assert.equal(takeMergedFromElsewhere("Acme"), false, "and is told once");

  // The other computer renamed the customer away: nothing is written, the change waits.
  disk.files.clear();
  disk.folders.clear();
  await as(two, async () => {
    infoOf("Acme", "b.png").dpiSet = 200;
    markMeta("Acme", "b.png");
    await assert.rejects(saveMeta("Acme"), {
      message: "The design facts of Acme were not saved: its folder is not in the library any more.",
    });
    assert.deepEqual([...state.metaDirty.get("Acme")], ["b.png"]);
  });
  assert.deepEqual([...disk.files.keys()], []);
});

test("two computers saving at the same moment read again and keep each other's entries", async () => {
  const disk = new SharedLibrary({ [FACTS]: JSON.stringify({ files: { "a.png": fact(), "b.png": fact() } }) });
  useBackend(disk);
  await loadMeta("Acme");
  // The other computer writes its width between this one's read and its write, once.
  let raced = false;
  disk.beforeReplace = async () => {
    if (raced) return;
    raced = true;
    const theirs = disk.facts();
    theirs.files["b.png"].dpiSet = 150;
    disk.files.set(FACTS, JSON.stringify(theirs, null, 1));
  };
  infoOf("Acme", "a.png").dpiSet = 200;
  markMeta("Acme", "a.png");
  await saveMeta("Acme");
  assert.equal(infoOf("Acme", "b.png").dpiSet, 150, "the other computer's width is taken in");
  const saved = disk.facts().files;
  assert.deepEqual([saved["a.png"].dpiSet, saved["b.png"].dpiSet], [200, 150]);
});

test("two saves started together on one computer both land, one after the other", async () => {
  const disk = new SharedLibrary({ [FACTS]: JSON.stringify({ files: { "a.png": fact(), "b.png": fact() } }) });
  // A disk that answers a read only after a while, as a network drive does.
  const read = disk.readText.bind(disk);
  disk.readText = async (path) => {
    const text = await read(path);
    await new Promise((r) => setTimeout(r, 20));
    return text;
  };
  useBackend(disk);
  takeMergedFromElsewhere("Acme");
  await loadMeta("Acme");
  infoOf("Acme", "a.png").filler = true;
  markMeta("Acme", "a.png");
  const first = saveMeta("Acme");
  infoOf("Acme", "b.png").dpiSet = 150;
  markMeta("Acme", "b.png");
  await Promise.all([first, saveMeta("Acme")]);
  const saved = disk.facts().files;
  assert.deepEqual([saved["a.png"].filler, saved["b.png"].dpiSet], [true, 150]);
  assert.deepEqual([infoOf("Acme", "a.png").filler, infoOf("Acme", "b.png").dpiSet], [true, 150]);
  assert.equal(takeMergedFromElsewhere("Acme"), false, "its own saves are not another computer's");
});

test("a facts file that cannot be read or parsed now is left alone and the save fails", async () => {
  const cases = [
    ["is not JSON", "{\"files\": {\"a.png\": {\"dpiSet\": 150}", null],
    ["cannot be read", JSON.stringify({ files: { "a.png": fact({ dpiSet: 150 }) } }), (disk) => disk.unreadable.add(FACTS)],
    ["is not a facts file", JSON.stringify({ files: ["a.png"] }), null],
  ];
  for (const [why, text, setup] of cases) {
    const disk = new SharedLibrary({ [FACTS]: text });
    useBackend(disk);
    state.meta = new Map([["Acme", { files: { "b.png": fact({ filler: true }) } }]]);
    state.metaDirty = new Map();
    markMeta("Acme", "b.png");
    setup?.(disk);
    await assert.rejects(saveMeta("Acme"), /The design facts of Acme were not saved: \.designs\.json in its folder .*so it was left as it is/, why);
    assert.equal(disk.files.get(FACTS), text, `${why}: the file is untouched`);
    assert.deepEqual([...state.metaDirty.get("Acme")], ["b.png"], `${why}: the change waits for the next save`);
    assert.equal(infoOf("Acme", "b.png").filler, true);
  }
});

test("a facts file that is missing is made; a failed write keeps the change for the next save", async () => {
  const disk = new SharedLibrary();
  useBackend(disk);
  state.meta.set("Acme", { files: { "a.png": fact({ dpiSet: 300 }) } });
  markMeta("Acme", "a.png");
  disk.failWrites = true;
  await assert.rejects(saveMeta("Acme"), /No space left on device/);
  assert.equal(disk.files.has(FACTS), false);
  assert.deepEqual([...state.metaDirty.get("Acme")], ["a.png"]);
  disk.failWrites = false;
  await saveMeta("Acme");
  assert.equal(disk.facts().files["a.png"].dpiSet, 300);
});

test("reading facts for showing takes a missing, unreadable or broken file as empty", async () => {
  for (const [text, unreadable] of [[undefined, false], ["{oops", false], ["[1]", false], ['{"files": 3}', false], ["{}", true]]) {
    const disk = new SharedLibrary(text === undefined ? {} : { [FACTS]: text });
    if (unreadable) disk.unreadable.add(FACTS);
    useBackend(disk);
    assert.deepEqual(await readMetaFile("Acme"), { files: {} }, String(text));
  }
});

test("facts loaded at the same time are one object, and a design named like a built-in member has none", async () => {
  useBackend(new SharedLibrary({ [FACTS]: JSON.stringify({ files: { "a.png": fact() } }) }));
  const [first, second] = await Promise.all([loadMeta("Acme"), loadMeta("Acme")]);
  assert.equal(first, second);
  assert.equal(state.meta.get("Acme"), first);
  assert.equal(infoOf("Acme", "constructor"), null);
  assert.equal(infoOf("Nobody", "a.png"), null);
});

test("facts are worked out again only when stale, keeping the shop's marks", async () => {
  const thumb = `${LIB}/Customers/Acme/.thumbs/a.png`;
  const disk = new SharedLibrary({
    [FACTS]: JSON.stringify({ files: { "a.png": fact({ dpiSet: 150, filler: true }), "bad.png": fact({ error: "not a PNG file" }) } }),
    [thumb]: "png",
  });
  useBackend(disk);
  const entry = { file: "a.png", size: 10, modified: 5 };

  const flag = { changed: false };
  assert.equal((await ensureInfo("Acme", entry, flag)).dpiSet, 150);
  assert.equal(flag.changed, false, "fresh facts are kept");
  assert.equal(disk.factsCalls.length, 0);

  disk.files.delete(thumb);
  await ensureInfo("Acme", entry, flag);
  assert.equal(flag.changed, true, "a missing thumbnail makes facts stale");

  const changed = await ensureInfo("Acme", { ...entry, size: 11 });
  assert.deepEqual([changed.size, changed.dpiSet, changed.filler], [11, 150, true]);
  assert.equal(infoOf("Acme", "a.png"), changed);
  assert.deepEqual([...state.metaDirty.get("Acme")], ["a.png"]);

  await ensureInfo("Acme", { file: "bad.png", size: 10, modified: 5 });
  assert.equal(disk.factsCalls.length, 3, "facts with an error are never fresh");
  assert.equal(disk.factsCalls[2].old.error, "not a PNG file");

  // Facts worked out elsewhere (ahead of time) are taken as the host's answer.
  const asked = [];
  const ahead = await ensureInfo("Acme", { file: "bad.png", size: 12, modified: 5 }, flag,
    async (request) => (asked.push(request), { v: 3, size: 12, modified: 5, w: 1, h: 1 }));
  assert.deepEqual([asked.length, asked[0].old.size, ahead.w, infoOf("Acme", "bad.png")], [1, 10, 1, ahead]);
  assert.equal(disk.factsCalls.length, 3);
});

test("known gap fillers and the warnings of fillers that could not be read", async () => {
  const other = `${LIB}/Customers/Beta/.designs.json`;
  useBackend(new SharedLibrary({
    [FACTS]: JSON.stringify({ files: {
      "star.png": fact({ filler: true, trim: { x: 0, y: 0, w: 300, h: 150 } }),
      "plain.png": fact(),
      "nodpi.png": fact({ filler: true, dpi: 0 }),
      "broken.png": fact({ filler: true, error: "not a PNG file" }),
    } }),
    [other]: JSON.stringify({ files: { "dot.png": fact({ filler: true }) } }),
  }));
  state.customers = [{ name: "Acme", count: null }, { name: "Beta", count: null }];
  await loadFillerLibrary();
  assert.deepEqual(knownFillers().map(({ customer, file, wIn, hIn }) => [customer, file, wIn, hIn]),
    [["Acme", "star.png", 1, 0.5], ["Beta", "dot.png", 2, 1]]);
  assert.deepEqual(fillerWarnings(), ["Acme / broken.png could not be read (not a PNG file), so it was not used as a filler."]);
  state.settings.fillGaps = false;
  assert.deepEqual(fillerWarnings(), []);
});
