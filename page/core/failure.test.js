import { test } from "node:test";
import assert from "node:assert/strict";

import { errText, isExists } from "./failure.js";

test("errText drops one leading exists: and isExists tells a taken name from other failures", () => {
  const cases = [
    [new Error("exists:/lib/a.png is already there"), "/lib/a.png is already there", true],
    [new Error("exists:exists:x"), "exists:x", true],
    ["exists:/o/b.png already exists", "/o/b.png already exists", true],
    [new Error("/lib/Ann already exists"), "/lib/Ann already exists", false],
    [new Error("Can't read /x: No such file or directory (os error 2)"), "Can't read /x: No such file or directory (os error 2)", false],
    [{ message: "exists:y" }, "y", true],
    [null, "", false],
    [undefined, "", false],
    [42, "42", false],
    [" exists:z", " exists:z", false],
  ];
  for (const [failure, text, exists] of cases) {
    assert.equal(errText(failure), text, String(failure));
    assert.equal(isExists(failure), exists, String(failure));
  }
});
