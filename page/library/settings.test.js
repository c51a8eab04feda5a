import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";

import { Backend, useBackend } from "../host/backend.js";
import { state } from "../core/state.js";
import { DEFAULT_SETTINGS, loadSettings, saveSettings, takeSettingsNotice } from "./settings.js";

/** The engine's two settings rules, as the host answers them through `gang`. */
function engineRule(name, [saved]) {
  const record = saved && typeof saved === "object" && !Array.isArray(saved) ? saved : {};
  if (name === "migrateSettings") {
    const out = { ...record };
    if (!("layoutMode" in record)) out.layoutMode = record.turn === false ? "upright" : "tight";
    if (!("filmCostPerFt" in record) || record.filmCostPerFt === "" || record.filmCostPerFt === null) {
      out.filmCostPerFt = "1.20";
    }
    if (!("drawCuts" in record)) out.drawCuts = false;
    if (!("fillerMax" in record)) out.fillerMax = 20;
    return out;
  }
  if (name === "defaultFillGaps") return "fillGaps" in record ? Boolean(record.fillGaps) : true;
  if (name === "shopRules") {
    return {
      filmCostPerFt: { min: 0.1, max: 50, default: "1.20" },
      fillerMax: { min: 0, max: 500, default: 20 },
      layoutModes: [
        { mode: "tight", label: "Tight Pack", key: "1", tip: "", turns: true },
        { mode: "rows", label: "Rows", key: "2", tip: "", turns: false },
        { mode: "bands", label: "Group by customer", key: "3", tip: "", turns: true },
        { mode: "upright", label: "Upright", key: "4", tip: "", turns: false },
      ],
    };
  }
  throw new Error(`unknown engine entry: ${name}`);
}

/** A backend over a map of files, recording every write. */
class FakeBackend extends Backend {
  constructor(files = {}) {
    super(true);
    this.files = new Map(Object.entries(files));
    this.writes = [];
    this.unreadable = new Set();
  }
  async paths() { return { config: "/cfg", defaultLibrary: "/docs/RUV Evor Odazed", sep: "/" }; }
  async readText(path) {
    if (this.unreadable.has(path)) throw new Error(`Can't read ${path}: Permission denied (os error 13)`);
    return this.files.has(path) ? this.files.get(path) : null;
  }
  async writeText(path, text, newOnly) {
    this.writes.push({ path, text, newOnly });
    this.files.set(path, text);
  }
  async rename(from, to) {
    if (this.fixedNames) throw new Error(`Can't rename ${from}: Read-only file system (os error 30)`);
    if (this.files.has(to)) throw new Error(`${to} already exists`);
    this.files.set(to, this.files.get(from));
    this.files.delete(from);
  }
  async gang(name, args) { return engineRule(name, structuredClone(args)); }
}

async function loadWith(files, setup = () => {}) {
  const fake = new FakeBackend(files);
  setup(fake);
  useBackend(fake);
  await loadSettings();
  return fake;
}

beforeEach(() => {
  state.paths = null;
  state.settings = null;
  state.sheet = { items: [], name: "" };
});

test("a first start takes every default, gap filling on and the default library", async () => {
  await loadWith({});
  assert.deepEqual(state.settings, { ...DEFAULT_SETTINGS, lengths: [60, 120], library: "/docs/RUV Evor Odazed" });
  assert.deepEqual(state.sheet, { items: [], name: "" });
});

test("an unreadable settings file is kept aside, said once, and never written over", async () => {
  const cases = [
    ["{\"library\": \"/shop\", \"hotFolder", "the file is cut short or is not JSON"],
    ["", "the file is empty"],
    ["[1,2]", "the file does not hold a settings record"],
    ["42", "the file does not hold a settings record"],
    [null, "Can't read /cfg/settings.json: Permission denied (os error 13)"],
  ];
  for (const [text, problem] of cases) {
    const fake = await loadWith({ "/cfg/settings.json": text ?? "", "/cfg/settings (unreadable).json": "older" },
      (f) => { if (text === null) f.unreadable.add("/cfg/settings.json"); });
    assert.equal(state.settings.library, "/docs/RUV Evor Odazed", problem);
    assert.equal(takeSettingsNotice(), `Your settings file could not be read (${problem}), so Ruvex started with its default settings. `
      + "The old file is kept as /cfg/settings (unreadable 2).json. Choose your library and hot folder again in Settings.");
    assert.equal(takeSettingsNotice(), "", "said once");
    assert.equal(fake.files.get("/cfg/settings (unreadable 2).json"), text ?? "");
    assert.equal(fake.files.get("/cfg/settings (unreadable).json"), "older");
    await saveSettings();
    assert.equal(JSON.parse(fake.files.get("/cfg/settings.json")).library, "/docs/RUV Evor Odazed");
  }
  // Where it cannot be moved aside, it is left alone and nothing writes over it.
  const fake = await loadWith({ "/cfg/settings.json": "{cut" }, (f) => { f.fixedNames = true; });
  assert.match(takeSettingsNotice(), /could not be moved aside \(Can't rename .*Read-only file system.*settings changed now are not saved\.$/);
  await assert.rejects(saveSettings(), /settings are not saved/);
  assert.equal(fake.files.get("/cfg/settings.json"), "{cut");
  // A missing file is a first start: nothing to say.
  await loadWith({});
  assert.equal(takeSettingsNotice(), "");
});

test("old settings migrate and saved choices stay", async () => {
  await loadWith({ "/cfg/settings.json": '{"turn": false}' });
  assert.equal(state.settings.layoutMode, "upright");
  assert.equal(state.settings.turn, false);
  assert.equal(state.settings.fillGaps, true);

  await loadWith({ "/cfg/settings.json": '{"fillGaps": false, "layoutMode": "rows", "library": "/shop"}' });
  assert.equal(state.settings.fillGaps, false);
  assert.equal(state.settings.layoutMode, "rows");
  assert.equal(state.settings.library, "/shop");

  await loadWith({ "/cfg/settings.json": '{"library": ""}' });
  assert.equal(state.settings.library, "/docs/RUV Evor Odazed");
});

test("film cost and filler limit are repaired on load", async () => {
  const costs = [[0.05, "1.20"], ["abc", "1.20"], [60, "1.20"], [2, "2.00"], ["2.5", "2.50"], [1.5, "1.50"],
    [0.1, "0.10"], [50, "50.00"], [null, "1.20"], [true, "1.20"], [" 3.456 ", "3.46"]];
  for (const [saved, want] of costs) {
    await loadWith({ "/cfg/settings.json": JSON.stringify({ filmCostPerFt: saved }) });
    assert.equal(state.settings.filmCostPerFt, want, `filmCostPerFt ${JSON.stringify(saved)}`);
  }
  const fillers = [[600, 20], [-1, 20], ["7", 7], [0, 0], [500, 500], [7.9, 7], ["x", 20], [null, 20]];
  for (const [saved, want] of fillers) {
    await loadWith({ "/cfg/settings.json": JSON.stringify({ fillerMax: saved }) });
    assert.equal(state.settings.fillerMax, want, `fillerMax ${JSON.stringify(saved)}`);
  }
});

test("settings are written two spaces deep, in table order, unknown keys kept at the end", async () => {
  const fake = await loadWith({ "/cfg/settings.json": '{"zeta": {"a": 1}, "theme": "light", "__proto__": 5}' });
  await saveSettings();
  const { path, text, newOnly } = fake.writes.at(-1);
  assert.equal(path, "/cfg/settings.json");
  assert.equal(newOnly, false);
  const keys = Object.keys(JSON.parse(text));
  assert.deepEqual(keys, [...Object.keys(DEFAULT_SETTINGS), "zeta", "__proto__"]);
  assert.match(text, /^\{\n  "library": "\/docs\/RUV Evor Odazed",\n  "widthIn": 22,\n  "lengths": \[\n    60,\n    120\n  \],/);
  assert.match(text, /"theme": "light"/);
  assert.match(text, /"filmCostPerFt": "1.20"/);
  assert.match(text, /"zeta": \{\n    "a": 1\n  \}/);
});

test("a settings save carries the record as it stood when the save started", async () => {
  const fake = await loadWith({});
  const pending = saveSettings();
  state.settings.theme = "light";
  await pending;
  assert.match(fake.writes[0].text, /"theme": "dark"/);
});

test("settings saves land in the order asked, even when an earlier write is slower, and a failed one stops none", async () => {
  const fake = await loadWith({});
  const base = fake.writeText.bind(fake);
  let calls = 0;
  fake.writeText = async (path, text, newOnly) => {
    const call = ++calls;
    if (call === 1) await new Promise((r) => setTimeout(r, 30));
    if (call === 2) throw new Error("Can't write /cfg/settings.json: No space left on device (os error 28)");
    await base(path, text, newOnly);
  };
  state.settings.theme = "light";
  const first = saveSettings();
  state.settings.checker = "light";
  const second = saveSettings();
  state.settings.theme = "dark";
  const third = saveSettings();
  await first;
  await assert.rejects(second, /No space left on device/);
  await third;
  const onDisk = JSON.parse(fake.files.get("/cfg/settings.json"));
  assert.deepEqual([onDisk.theme, onDisk.checker], ["dark", "light"]);
  assert.equal(fake.writes.length, 2);
});
