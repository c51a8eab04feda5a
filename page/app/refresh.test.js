import { test } from "node:test";
import assert from "node:assert/strict";

import { fingerprint } from "./refresh.js";

test("the listing fingerprint ignores order and sees every size or time change", () => {
  const a = [{ file: "b.png", size: 10, modified: 5 }, { file: "a.png", size: 3, modified: 9 }];
  assert.equal(fingerprint(a), "a.png|3|9\nb.png|10|5");
  assert.equal(fingerprint([...a].reverse()), fingerprint(a));
  assert.notEqual(fingerprint([{ ...a[0], size: 11 }, a[1]]), fingerprint(a));
  assert.notEqual(fingerprint([{ ...a[0], modified: 6 }, a[1]]), fingerprint(a));
  assert.equal(fingerprint([]), "");
});
