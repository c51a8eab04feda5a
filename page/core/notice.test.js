import { test } from "node:test";
import assert from "node:assert/strict";

import { setLogSink } from "./failure.js";
import { Notice } from "./notice.js";

test("a notice tells every listener in order, waits for them, and a failing one stops none of the others", async (t) => {
  globalThis.document ??= /** @type {any} */ ({ getElementById: () => null });
  t.mock.method(console, "error", () => {});
  const logged = [];
  setLogSink((line) => logged.push(line.split("\n")[0]));
  t.after(() => setLogSink(() => {}));

  /** @type {Notice<[string, number]>} */
  const notice = new Notice();
  const heard = [];
  notice.bind((name, n) => heard.push(`first ${name} ${n}`));
  notice.bind(() => {
    throw new Error("Can't redraw the cards.");
  });
  notice.bind(async (name) => {
    await new Promise((resolve) => setTimeout(resolve, 5));
    heard.push(`late ${name}`);
  });
  notice.bind(() => Promise.reject(new Error("Can't save the sheet.")));
  notice.bind((name) => heard.push(`last ${name}`));

  await notice.raise("Acme", 2);
  assert.deepEqual(heard, ["first Acme 2", "last Acme", "late Acme"]);
  assert.deepEqual(logged, ["error: Can't redraw the cards.", "error: Can't save the sheet."]);
  await new Notice().raise();
});
