// The shop's settings (settings.json), kept per computer in the configuration folder.

import { backend } from "../host/backend.js";
import { isRecord, join, readDecimal, readWhole, setOwn } from "../core/helpers.js";
import { shopRules, useShopRules } from "../core/shop_rules.js";
import { state } from "../core/state.js";
import { errText, fail, isExists } from "../core/failure.js";
import { readJson } from "../core/json_text.js";

/** @typedef {import("../core/state.js").Settings} Settings */

export const SETTINGS_FILE = "settings.json";

/**
 * Every key with its default, in the order settings.json is written. The defaults of the film
 * price and the filler limit are the engine's, read from its rules when asked for (which fails
 * before start-up has read them).
 */
export const DEFAULT_SETTINGS = Object.freeze({
  library: "",
  widthIn: 22,
  lengths: Object.freeze([60, 120]),
  lengthIn: 0,
  padToLength: true,
  edgeIn: 0.25,
  gapIn: 0.25,
  minDpi: 150,
  trim: true,
  turn: true,
  hotFolder: "",
  theme: "dark",
  checker: "dark",
  stripDust: true,
  layoutMode: "tight",
  searchShorter: true,
  fillGaps: true,
  get filmCostPerFt() { return shopRules().filmCostPerFt.default; },
  drawCuts: false,
  drawLabels: false,
  get fillerMax() { return shopRules().fillerMax.default; },
});

/** A fresh, changeable copy of the defaults. @returns {Settings} */
export function defaultSettings() {
  return { ...DEFAULT_SETTINGS, lengths: [...DEFAULT_SETTINGS.lengths] };
}

/**
 * Lays the migrated settings over the defaults and repairs the two values the sheet panel edits.
 * @param {unknown} migrated the engine's migration of the saved record
 * @param {boolean} fillGaps the engine's reading of the saved choice
 * @param {string} defaultLibrary
 * @returns {Settings}
 */
export function settingsFrom(migrated, fillGaps, defaultLibrary) {
  const settings = defaultSettings();
  if (isRecord(migrated)) for (const [key, value] of Object.entries(migrated)) setOwn(settings, key, value);
  settings.fillGaps = fillGaps;
  const { filmCostPerFt: price, fillerMax: limit } = shopRules();
  const cost = readDecimal(settings.filmCostPerFt);
  settings.filmCostPerFt = cost >= price.min && cost <= price.max ? cost.toFixed(2) : price.default;
  const fillers = readWhole(settings.fillerMax);
  settings.fillerMax = fillers >= limit.min && fillers <= limit.max ? fillers : limit.default;
  if (typeof settings.library !== "string" || settings.library === "") settings.library = defaultLibrary;
  return settings;
}

/**
 * The saved settings record, or what is wrong with the file: a missing file is no settings, but one
 * that is there and cannot be read as settings is a problem to report, never to write over.
 * @param {string} path
 * @returns {Promise<{ record: Record<string, unknown> } | { problem: string }>}
 */
async function readSavedSettings(path) {
  let text;
  try {
    text = await backend().readText(path);
  } catch (error) {
    return { problem: errText(error) };
  }
  if (text === null || text === undefined) return { record: {} };
  if (text.trim() === "") return { problem: "the file is empty" };
  let parsed;
  try {
    parsed = readJson(text);
  } catch {
    return { problem: "the file is cut short or is not JSON" };
  }
  return isRecord(parsed) ? { record: parsed } : { problem: "the file does not hold a settings record" };
}

/** The most names tried for the kept-aside copy of an unreadable settings file. */
const MAX_KEPT_NAMES = 100;

/**
 * Moves an unreadable settings file aside, beside itself and never over another file, and hands
 * back where it went.
 * @param {string} path
 */
async function keepAside(path) {
  const stem = path.replace(/\.json$/, "");
  for (let n = 1; ; n++) {
    const kept = `${stem} (unreadable${n > 1 ? ` ${n}` : ""}).json`;
    try {
      await backend().rename(path, kept);
      return kept;
    } catch (error) {
      if (!isExists(error) && !/already exists/.test(errText(error))) throw error;
      if (n >= MAX_KEPT_NAMES) throw error;
    }
  }
}

/** What start-up must tell the shop about its settings file, said once; "" when nothing. */
let settingsNotice = "";
/** Why settings.json must not be written, when an unreadable one could not be moved aside. */
let settingsLocked = "";

/** Hands over the notice about the settings file once, then forgets it. */
export function takeSettingsNotice() {
  const notice = settingsNotice;
  settingsNotice = "";
  return notice;
}

/**
 * Loads the paths and the settings into the state, and hands back the settings. Only a failure to
 * learn the paths (or to reach the engine) fails it. A missing settings file gives the defaults; one
 * that cannot be read is moved aside (so the first change cannot write over the shop's library and
 * hot folder), the defaults are used, and takeSettingsNotice says so.
 * @returns {Promise<Settings>}
 */
export async function loadSettings() {
  const host = backend();
  useShopRules(await host.gang("shopRules", []));
  const paths = await host.paths();
  state.paths = paths;
  const settingsPath = join(paths.config, SETTINGS_FILE);
  const saved = await readSavedSettings(settingsPath);
  settingsNotice = "";
  settingsLocked = "";
  if ("problem" in saved) {
    const start = `Your settings file could not be read (${saved.problem}), so Ruvex started with its default settings.`;
    try {
      const kept = await keepAside(settingsPath);
      settingsNotice = `${start} The old file is kept as ${kept}. Choose your library and hot folder again in Settings.`;
    } catch (error) {
      settingsLocked = `${settingsPath} could not be read and is left as it is, so settings are not saved.`;
      settingsNotice = `${start} The file could not be moved aside (${errText(error)}), so it is left as it is and settings changed now are not saved.`;
    }
  }
  const record = "record" in saved ? saved.record : {};
  const migrated = await host.gang("migrateSettings", [record]);
  const fillGaps = Boolean(await host.gang("defaultFillGaps", [record]));
  const settings = settingsFrom(migrated, fillGaps, paths.defaultLibrary);
  state.settings = settings;
  return settings;
}

/**
 * settings.json's text: the keys of the table first, then any others, two spaces deep.
 * @param {Settings} settings
 */
export function settingsText(settings) {
  /** @type {Record<string, unknown>} */
  const ordered = {};
  for (const key of Object.keys(DEFAULT_SETTINGS)) if (Object.hasOwn(settings, key)) setOwn(ordered, key, settings[key]);
  for (const [key, value] of Object.entries(settings)) if (!Object.hasOwn(ordered, key)) setOwn(ordered, key, value);
  return JSON.stringify(ordered, null, 2);
}

/** The settings writes asked for so far, one after the other. */
let settingsWrites = Promise.resolve();

/**
 * Writes settings.json. The text is made now, so a later change is not part of this write. Writes go
 * one after the other in the order asked, so the newest settings are the ones left on disk (two quick
 * changes sent side by side could land the other way round).
 * @returns {Promise<void>}
 */
export async function saveSettings() {
  if (!state.paths || !state.settings) throw new Error("The settings are not loaded yet.");
  if (settingsLocked) throw new Error(settingsLocked);
  const path = join(state.paths.config, SETTINGS_FILE);
  const text = settingsText(state.settings);
  const write = settingsWrites.then(() => backend().writeText(path, text, false));
  settingsWrites = write.catch(() => {});
  return write;
}

/** Starts a settings save without waiting; a failure becomes an error toast. */
export function saveSettingsSoon() {
  saveSettings().catch(fail);
}
