// The shop's settings (settings.json), kept per computer in the configuration folder.

import { backend } from "../host/backend.js";
import { isRecord, join, readDecimal, readWhole, setOwn } from "../core/helpers.js";
import { shopRules, useShopRules } from "../core/shop_rules.js";
import { state } from "../core/state.js";
import { fail } from "../core/failure.js";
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

/** @param {string | null} text @returns {unknown} */
function parseOrNothing(text) {
  if (typeof text !== "string" || text === "") return undefined;
  try {
    return readJson(text);
  } catch {
    return undefined;
  }
}

/** @param {string} path @returns {Promise<string | null>} A failed read counts as no file. */
async function readOrNothing(path) {
  try {
    return await backend().readText(path);
  } catch {
    return null;
  }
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
 * Loads the paths and the settings into the state, and hands back the settings.
 * Only a failure to learn the paths (or to reach the engine) fails it; missing or broken files give
 * the defaults silently.
 * @returns {Promise<Settings>}
 */
export async function loadSettings() {
  const host = backend();
  useShopRules(await host.gang("shopRules", []));
  const paths = await host.paths();
  state.paths = paths;
  const saved = parseOrNothing(await readOrNothing(join(paths.config, SETTINGS_FILE)));
  const record = isRecord(saved) ? saved : {};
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
