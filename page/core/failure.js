// How failures reach the user: their text, the "exists:" convention, and the one error toast.

import { toast } from "./toast.js";

const EXISTS_PREFIX = "exists:";

/** @param {unknown} failure */
function rawText(failure) {
  if (failure === null || failure === undefined) return "";
  if (failure instanceof Error) return failure.message;
  if (typeof failure === "object" && "message" in failure) return String(failure.message);
  return String(failure);
}

/**
 * A failure's message with one leading "exists:" removed; "" for none.
 * @param {unknown} failure
 */
export function errText(failure) {
  const text = rawText(failure);
  return text.startsWith(EXISTS_PREFIX) ? text.slice(EXISTS_PREFIX.length) : text;
}

/**
 * True when the failure is the disk service's refusal to replace a file.
 * @param {unknown} failure
 */
export function isExists(failure) {
  return rawText(failure).startsWith(EXISTS_PREFIX);
}

/** @type {(line: string) => Promise<void> | void} */
let logSink = () => {};

/**
 * Where diagnostic lines go besides the page's console (the desktop host's log file).
 * @param {(line: string) => Promise<void> | void} sink
 */
export function setLogSink(sink) {
  logSink = sink;
}

/**
 * Writes a line to the diagnostic log. Never fails: a log that cannot be written is let go.
 * @param {string} line
 */
export function logLine(line) {
  try {
    Promise.resolve(logSink(line)).catch(() => {});
  } catch {
    // A broken log must never turn one failure into two.
  }
}

/**
 * Where every failed action ends: a line in the diagnostic log and an error toast.
 * @param {unknown} failure
 */
export function fail(failure) {
  console.error(failure);
  const stack = failure instanceof Error && failure.stack ? `\n${failure.stack}` : "";
  logLine(`error: ${rawText(failure)}${stack}`);
  toast(errText(failure), true);
}
