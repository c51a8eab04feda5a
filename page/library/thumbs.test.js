import { test, beforeEach, afterEach } from "node:test";
import assert from "node:assert/strict";

import { Backend, useBackend } from "../host/backend.js";
import { state } from "../core/state.js";
import { dropThumb, dropThumbs, thumbOf } from "./thumbs.js";

/** Thumbnail files by path; each read waits until the test lets it go. */
class ThumbFolder extends Backend {
  constructor() {
    super(false);
    /** @type {string[]} */
    this.reads = [];
    /** @type {Array<() => void>} */
    this.waiting = [];
  }
  readBytes(path) {
    this.reads.push(path);
    return new Promise((resolve, reject) => {
      this.waiting.push(() => (path.includes("missing") ? reject(new Error(`Can't read ${path}`)) : resolve(new Uint8Array([path.includes("bad") ? 0 : 1]))));
    });
  }
  finishReads() {
    for (const go of this.waiting.splice(0)) go();
  }
}

const realCreate = globalThis.createImageBitmap;
const realRevoke = URL.revokeObjectURL;
/** @type {string[]} */
let revoked = [];
let closed = 0;

beforeEach(() => {
  state.settings = /** @type {any} */ ({ library: "/lib" });
  state.thumbs = new Map();
  revoked = [];
  closed = 0;
  globalThis.createImageBitmap = /** @type {any} */ (async (blob) => {
    const [byte] = new Uint8Array(await blob.arrayBuffer());
    if (byte === 0) throw new Error("undecodable");
    return { width: 40, height: 20, close: () => { closed += 1; } };
  });
  URL.revokeObjectURL = (url) => { revoked.push(url); realRevoke(url); };
});

afterEach(() => {
  globalThis.createImageBitmap = realCreate;
  URL.revokeObjectURL = realRevoke;
});

test("a thumbnail is read once, held, and released when dropped", async () => {
  const folder = new ThumbFolder();
  useBackend(folder);
  const both = Promise.all([thumbOf("Acme", "a.png"), thumbOf("Acme", "a.png")]);
  await Promise.resolve();
  folder.finishReads();
  const [first, second] = await both;
  assert.equal(first, second);
  assert.deepEqual(folder.reads, ["/lib/Customers/Acme/.thumbs/a.png"]);
  assert.deepEqual([first.w, first.h], [40, 20]);
  assert.match(first.url, /^blob:/);
  assert.equal(await thumbOf("Acme", "a.png"), first);

  dropThumb("Acme / a.png");
  assert.equal(state.thumbs.size, 0);
  assert.deepEqual([revoked, closed], [[first.url], 1]);
});

test("a picture that cannot be decoded is held without a size; an unreadable file holds nothing", async () => {
  const folder = new ThumbFolder();
  useBackend(folder);
  const bad = thumbOf("Acme", "bad.png");
  const missing = thumbOf("Acme", "missing.png");
  await Promise.resolve();
  folder.finishReads();
  assert.deepEqual(await bad, { picture: null, url: "", w: 0, h: 0 });
  await assert.rejects(missing, /Can't read/);
  assert.deepEqual([...state.thumbs.keys()], ["Acme / bad.png"]);
});

test("a thumbnail dropped while it is read is not held, and a new read starts", async () => {
  const folder = new ThumbFolder();
  useBackend(folder);
  const stale = thumbOf("Acme", "a.png");
  await Promise.resolve();
  dropThumbs("Acme");
  const fresh = thumbOf("Acme", "a.png");
  await Promise.resolve();
  folder.finishReads();
  await assert.rejects(stale, /dropped while it was read/);
  const held = await fresh;
  assert.equal(state.thumbs.get("Acme / a.png"), held);
  assert.equal(folder.reads.length, 2);
  assert.equal(revoked.length, 1, "the stale picture's handle is released");
});

test("dropping one customer's thumbnails keeps the others'", async () => {
  const folder = new ThumbFolder();
  useBackend(folder);
  const loads = [thumbOf("Acme", "a.png"), thumbOf("Acme Two", "a.png"), thumbOf("Beta", "b.png")];
  await Promise.resolve();
  folder.finishReads();
  await Promise.all(loads);
  dropThumbs("Acme");
  assert.deepEqual([...state.thumbs.keys()], ["Acme Two / a.png", "Beta / b.png"]);
  dropThumbs();
  assert.equal(state.thumbs.size, 0);
});
