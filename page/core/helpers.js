// Small shared operations of the interface: paths, design keys, number wording, safe names and
// reading typed numbers. None of them has a side effect.

import { state } from "./state.js";

const KEY_SEPARATOR = " / ";
const MAX_NAME_CHARS = 120;

/**
 * Joins path parts with the library's separator ("/" until the paths are known). The first part
 * loses its trailing slashes and backslashes, every later part its leading and trailing ones;
 * nothing else is normalised.
 * @param {...string} parts
 * @returns {string}
 */
export function join(...parts) {
  return joinWith(state.paths?.sep || "/", ...parts);
}

/**
 * `join` with an explicit separator.
 * @param {string} sep
 * @param {...string} parts
 * @returns {string}
 */
export function joinWith(sep, ...parts) {
  return parts
    .map((part, i) => {
      const text = String(part ?? "");
      return i === 0 ? text.replace(/[\\/]+$/, "") : text.replace(/^[\\/]+|[\\/]+$/g, "");
    })
    .join(sep);
}

/**
 * The text after the last "/" or "\" (the whole text when there is neither).
 * @param {string} path
 */
export function baseName(path) {
  const text = String(path ?? "");
  const cut = Math.max(text.lastIndexOf("/"), text.lastIndexOf("\\"));
  return text.slice(cut + 1);
}

/**
 * The design key: customer, " / ", file.
 * @param {string} customer
 * @param {string} file
 */
export function keyOf(customer, file) {
  return `${customer}${KEY_SEPARATOR}${file}`;
}

/**
 * Splits a design key at its first " / ". Customer names never hold a slash, so this is exact.
 * @param {string} key
 * @returns {[string, string]}
 */
export function splitKey(key) {
  const at = key.indexOf(KEY_SEPARATOR);
  if (at < 0) return [key, ""];
  return [key.slice(0, at), key.slice(at + KEY_SEPARATOR.length)];
}

/**
 * Rounds half up to the given number of decimals. The product is first cut to 12 significant
 * digits so that a typed 1.005 rounds like the decimal the user typed, not like its binary
 * neighbour 1.00499….
 * @param {number} n
 * @param {number} decimals
 */
function roundHalfUp(n, decimals) {
  const scale = 10 ** decimals;
  const scaled = Number((n * scale).toPrecision(12));
  return Math.floor(scaled + 0.5) / scale;
}

/**
 * A size in inches: rounded half up to hundredths, shortest form ("22", "11.5", "0.25").
 * @param {number} n
 */
export function inch(n) {
  return String(roundHalfUp(Number(n), 2) || 0);
}

/**
 * A number with exactly `decimals` decimals, rounded half up: fixed(72.45, 1) → "72.5",
 * fixed(6, 2) → "6.00".
 * @param {number} n
 * @param {number} decimals
 */
export function fixed(n, decimals) {
  const value = roundHalfUp(Number(n) || 0, decimals);
  return (value === 0 ? 0 : value).toFixed(decimals);
}

/**
 * A length: "6 in" below a foot, "70 in (5.8 ft)" from a foot on.
 * @param {number} n
 */
export function fmtLen(n) {
  const value = Number(n);
  if (value >= 12) return `${inch(value)} in (${String(roundHalfUp(value / 12, 1) || 0)} ft)`;
  return `${inch(value)} in`;
}

/**
 * "1 design", "0 designs", "3 transfers".
 * @param {number} n
 * @param {string} word
 */
export function plural(n, word) {
  return `${n} ${word}${n === 1 ? "" : "s"}`;
}

const RESERVED_NAME = /^(con|prn|aux|nul|com[0-9]|lpt[0-9])(\..*)?$/i;

/**
 * A name usable as a file or folder name on Windows and macOS, or "" when nothing usable is left.
 * Characters are counted as code points so the length cut never splits a surrogate pair. The cut
 * to 120 characters can never expose a trailing dot or drop the " _" that defuses a reserved
 * device name, and a name never comes out beginning with a dot (it would be hidden).
 * @param {string | null | undefined} text
 */
export function cleanName(text) {
  let name = String(text ?? "");
  name = name.replace(/[\\/:*?"<>|\u0000-\u001f]/g, " ");
  name = name.replace(/\s+/g, " ").trim();
  name = name.replace(/^[.\s]+/, "");
  name = name.replace(/[.\s]+$/, "");
  const reserved = RESERVED_NAME.test(name);
  const suffix = reserved ? " _" : "";
  let chars = Array.from(name);
  if (chars.length + suffix.length > MAX_NAME_CHARS) {
    chars = chars.slice(0, MAX_NAME_CHARS - suffix.length);
    name = chars.join("").replace(/[.\s]+$/, "");
  }
  return (name + suffix).trim();
}

/**
 * True for a name the host could not read as text: the disk holds bytes that are not UTF-8, which
 * the host writes as U+FFFD and their two hex digits. It can still be opened and renamed.
 * @param {string} name
 */
export function isMisnamed(name) {
  return /\uFFFD[0-9A-F]{2}/.test(name);
}

/** What a card or header says of such a name. */
export const MISNAMED_TEXT = "Not a valid name — rename it";

/**
 * The whole number at the start of a typed text, after optional white space and sign:
 * "12abc" → 12, "3.7" → 3. NaN when the text does not begin with one, so every range test fails.
 * @param {unknown} text
 */
export function readWhole(text) {
  const match = /^\s*([+-]?\d+)/.exec(String(text ?? ""));
  return match ? Number(match[1]) : NaN;
}

/**
 * The longest decimal number at the start of a typed text, exponent included: "0.25in" → 0.25.
 * NaN when the text does not begin with one.
 * @param {unknown} text
 */
export function readDecimal(text) {
  const match = /^\s*([+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)/.exec(String(text ?? ""));
  return match ? Number(match[1]) : NaN;
}

/**
 * True for a plain record: an object that is neither null nor an array.
 * @param {unknown} value
 * @returns {value is Record<string, any>}
 */
export function isRecord(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

/**
 * Sets an own member, also one named "__proto__", which plain assignment would take as the
 * object's prototype and so lose from the file it was read from.
 * @param {Record<string, unknown>} target @param {string} key @param {unknown} value
 */
export function setOwn(target, key, value) {
  Object.defineProperty(target, key, { value, enumerable: true, writable: true, configurable: true });
}

/**
 * The language names are sorted in: the user's own, except where the system names none (the C or
 * POSIX locale, Debian's default where no language is set up), whose order puts every capital
 * before every small letter. There the common alphabetical order is used instead, so a shop's
 * lists read A to Z on every computer.
 */
function sortingLanguage() {
  const user = new Intl.Collator().resolvedOptions().locale;
  const byCodePoint = new Intl.Collator(user, { sensitivity: "base" }).compare("a", "B") > 0;
  return /posix/i.test(user) || byCodePoint ? "en" : user;
}

/**
 * A collator for names: alphabetical in the user's language (never by code point), digit runs by
 * value; "base" ignores case and accents, "variant" tells them apart.
 * @param {"base" | "variant"} sensitivity
 */
export function nameCollator(sensitivity) {
  return new Intl.Collator(sortingLanguage(), { sensitivity, numeric: true });
}
