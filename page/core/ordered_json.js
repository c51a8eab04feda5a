// JSON read and written back with every member in the order it was read.
//
// A plain JavaScript object moves integer-like member names ("10", "2") to its front, so a file
// rewritten through JSON.parse and JSON.stringify can come out in another order. Here objects are
// read as Maps (which keep their order for every name) and numbers keep the text they were
// written with, so a file that is read, changed in one place and written again differs only there.

/** A number as written in the file, kept as its text. */
export class JsonNumber {
  /** @param {string} text */
  constructor(text) {
    this.text = text;
  }

  valueOf() {
    return Number(this.text);
  }
}

/**
 * A value read by `parseOrdered`: objects are Maps, numbers `JsonNumber`s, lists arrays of such
 * values.
 * @typedef {null | boolean | string | JsonNumber | any[] | Map<string, any>} OrderedValue
 */

/** How deeply lists and objects may nest before the text is refused. */
const MAX_DEPTH = 512;

const NUMBER = /-?(?:0|[1-9]\d*)(?:\.\d+)?(?:[eE][+-]?\d+)?/y;
const WHITE = /[ \t\n\r]*/y;

class Reader {
  /** @param {string} text */
  constructor(text) {
    this.text = text;
    this.at = 0;
  }

  /** @param {string} what @returns {never} */
  fail(what) {
    throw new SyntaxError(`${what} at position ${this.at} of the JSON text`);
  }

  skipWhite() {
    WHITE.lastIndex = this.at;
    WHITE.exec(this.text);
    this.at = WHITE.lastIndex;
  }

  /** @param {number} depth @returns {OrderedValue} */
  value(depth) {
    if (depth > MAX_DEPTH) this.fail("Too deeply nested");
    this.skipWhite();
    const c = this.text[this.at];
    if (c === "{") return this.object(depth);
    if (c === "[") return this.list(depth);
    if (c === '"') return this.string();
    for (const [word, value] of /** @type {const} */ ([["true", true], ["false", false], ["null", null]])) {
      if (this.text.startsWith(word, this.at)) {
        this.at += word.length;
        return value;
      }
    }
    NUMBER.lastIndex = this.at;
    const match = NUMBER.exec(this.text);
    if (!match) this.fail("Unexpected character");
    this.at = NUMBER.lastIndex;
    return new JsonNumber(match[0]);
  }

  /** @param {number} depth */
  object(depth) {
    /** @type {Map<string, any>} */
    const map = new Map();
    this.at++;
    this.skipWhite();
    if (this.text[this.at] === "}") {
      this.at++;
      return map;
    }
    for (;;) {
      this.skipWhite();
      if (this.text[this.at] !== '"') this.fail("Expected a member name");
      const name = this.string();
      this.skipWhite();
      if (this.text[this.at] !== ":") this.fail("Expected ':'");
      this.at++;
      // A repeated name keeps its first place and its last value, as JSON.parse does.
      map.set(name, this.value(depth + 1));
      this.skipWhite();
      const c = this.text[this.at++];
      if (c === "}") return map;
      if (c !== ",") this.fail("Expected ',' or '}'");
    }
  }

  /** @param {number} depth */
  list(depth) {
    /** @type {OrderedValue[]} */
    const items = [];
    this.at++;
    this.skipWhite();
    if (this.text[this.at] === "]") {
      this.at++;
      return items;
    }
    for (;;) {
      items.push(this.value(depth + 1));
      this.skipWhite();
      const c = this.text[this.at++];
      if (c === "]") return items;
      if (c !== ",") this.fail("Expected ',' or ']'");
    }
  }

  string() {
    const start = this.at;
    this.at++;
    for (;;) {
      const c = this.text[this.at];
      if (c === undefined) this.fail("Unterminated text");
      if (c === '"') break;
      if (c === "\\") this.at++;
      else if (c < " ") this.fail("Control character in text");
      this.at++;
    }
    this.at++;
    // The quoted run is valid JSON text by the walk above; JSON.parse decodes its escapes.
    return /** @type {string} */ (JSON.parse(this.text.slice(start, this.at)));
  }
}

/**
 * Parses JSON text keeping the order of every object's members. Fails with a SyntaxError as
 * JSON.parse does.
 * @param {string} text
 * @returns {OrderedValue}
 */
export function parseOrdered(text) {
  const reader = new Reader(String(text));
  const value = reader.value(0);
  reader.skipWhite();
  if (reader.at !== reader.text.length) reader.fail("Unexpected text after the JSON value");
  return value;
}

/**
 * Writes a value read by `parseOrdered` (or built of the same parts, plain numbers included) as
 * JSON text laid out like JSON.stringify(value, null, indent): one member or element per line.
 * @param {unknown} value
 * @param {number} [indent] spaces per level
 * @returns {string}
 */
export function stringifyOrdered(value, indent = 1) {
  const step = " ".repeat(indent);
  /** @param {unknown} v @param {string} pad @returns {string} */
  const write = (v, pad) => {
    if (v === null || v === undefined) return "null";
    if (v instanceof JsonNumber) return v.text;
    if (typeof v === "number") return Number.isFinite(v) ? String(v) : "null";
    if (typeof v === "boolean") return String(v);
    if (typeof v === "string") return JSON.stringify(v);
    const inner = pad + step;
    if (Array.isArray(v)) {
      if (v.length === 0) return "[]";
      return `[\n${v.map((item) => inner + write(item, inner)).join(",\n")}\n${pad}]`;
    }
    const entries = v instanceof Map ? [...v.entries()] : Object.entries(/** @type {object} */ (v));
    if (entries.length === 0) return "{}";
    return `{\n${entries.map(([k, item]) => `${inner}${JSON.stringify(k)}: ${write(item, inner)}`).join(",\n")}\n${pad}}`;
  };
  return write(value, "");
}
