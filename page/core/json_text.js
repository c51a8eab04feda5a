// Reading the JSON files the page keeps (settings, the saved sheet, design facts, order records).
// A file nested far deeper than the page ever writes would parse, then overflow the stack of
// whatever walks it next (writing it back, sending it to the host), so it is refused as
// unreadable before it is parsed. The host's commands hold the same limit
// (testdata/rules/json_nesting.json holds the cases both are tested with).

/** How deeply lists and objects may nest. */
export const MAX_JSON_DEPTH = 128;

/**
 * Whether the text's lists and objects nest at most `most` deep; brackets inside strings do not
 * count. A text that is not JSON may pass: JSON.parse refuses it then.
 * @param {string} text
 * @param {number} [most]
 */
export function isNestingWithin(text, most = MAX_JSON_DEPTH) {
  let depth = 0;
  let inString = false;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (inString) {
      if (c === 0x5c) i++;  // a backslash: the next character is escaped
      else if (c === 0x22) inString = false;
    } else if (c === 0x22) {
      inString = true;
    } else if (c === 0x5b || c === 0x7b) {
      if (++depth > most) return false;
    } else if ((c === 0x5d || c === 0x7d) && depth > 0) {
      depth--;
    }
  }
  return true;
}

/**
 * JSON.parse for a file's text, refusing one nested deeper than MAX_JSON_DEPTH with a SyntaxError,
 * as for any text that is not JSON.
 * @param {string} text
 * @returns {unknown}
 */
export function readJson(text) {
  if (!isNestingWithin(text)) throw new SyntaxError(`lists and objects nest more than ${MAX_JSON_DEPTH} deep`);
  return JSON.parse(text);
}
