// Design thumbnails held in memory: read from the customer's .thumbs folder the first time one is
// asked for, decoded once for drawing on sheet previews, with a display handle for <img> elements.
// Dropping a thumbnail releases both.

import { backend } from "../host/backend.js";
import { join, keyOf, splitKey } from "../core/helpers.js";
import { state } from "../core/state.js";
import { CUSTOMERS } from "./customers.js";

/** @typedef {import("../core/state.js").Thumb} Thumb */

/** The folder inside a customer's folder that holds the thumbnails. */
export const THUMBS = ".thumbs";

/** Thumbnails being read, by design key; each load is dropped with its key. @type {Map<string, Promise<Thumb>>} */
const loading = new Map();

/**
 * The path of a design's thumbnail file: Customers/{customer}/.thumbs/{file}.
 * @param {string} library
 * @param {string} customer
 * @param {string} file
 */
export function thumbPath(library, customer, file) {
  return join(library, CUSTOMERS, customer, THUMBS, file);
}

/**
 * Decodes thumbnail bytes. A picture that cannot be decoded is still a thumbnail, without a
 * picture, handle or size.
 * @param {Uint8Array} bytes
 * @returns {Promise<Thumb>}
 */
async function decodeThumb(bytes) {
  const blob = new Blob([/** @type {BlobPart} */ (bytes)], { type: "image/png" });
  try {
    const picture = await createImageBitmap(blob);
    return { picture, url: URL.createObjectURL(blob), w: picture.width, h: picture.height };
  } catch {
    return { picture: null, url: "", w: 0, h: 0 };
  }
}

/**
 * Releases what a thumbnail holds: its decoded picture and its display handle.
 * @param {Thumb} thumb
 */
function release(thumb) {
  thumb.picture?.close();
  if (thumb.url) URL.revokeObjectURL(thumb.url);
}

/**
 * The design's thumbnail, read from .thumbs/{file} and decoded the first time it is asked for and
 * held in `state.thumbs` until dropped. Calls for the same design while it loads share one read.
 * Fails when the file cannot be read (no thumbnail was made, the library moved), or when the
 * thumbnail was dropped while it was read (the design was re-read, renamed or deleted meanwhile,
 * so what was read is out of date); a failure holds nothing, so the next call reads again.
 * @param {string} customer
 * @param {string} file
 * @returns {Promise<Thumb>}
 */
export function thumbOf(customer, file) {
  const key = keyOf(customer, file);
  const held = state.thumbs.get(key);
  if (held) return Promise.resolve(held);
  const pending = loading.get(key);
  if (pending) return pending;
  if (!state.settings) return Promise.reject(new Error("The settings are not loaded."));
  const path = thumbPath(state.settings.library, customer, file);
  /** @type {Promise<Thumb>} */
  const load = backend().readBytes(path).then(decodeThumb).then(
    (thumb) => {
      if (loading.get(key) !== load) {
        release(thumb);
        throw new Error(`The thumbnail of ${key} was dropped while it was read.`);
      }
      loading.delete(key);
      state.thumbs.set(key, thumb);
      return thumb;
    },
    (error) => {
      if (loading.get(key) === load) loading.delete(key);
      throw error;
    },
  );
  loading.set(key, load);
  return load;
}

/**
 * Forgets a design's thumbnail and releases it; a read under way for it is dropped too.
 * @param {string} key the design key
 */
export function dropThumb(key) {
  const held = state.thumbs.get(key);
  if (held) release(held);
  state.thumbs.delete(key);
  loading.delete(key);
}

/**
 * Forgets the thumbnails of one customer, or of every customer when none is given.
 * @param {string | null} [customer]
 */
export function dropThumbs(customer = null) {
  const keys = new Set([...state.thumbs.keys(), ...loading.keys()]);
  for (const key of keys) {
    if (customer === null || splitKey(key)[0] === customer) dropThumb(key);
  }
}
