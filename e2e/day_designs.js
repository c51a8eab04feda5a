// The designs a shop's day brings in, made in the test: the kinds that catch real faults on a
// sheet (16-bit, palette, no DPI, CMYK-tagged, over the full-decode limit, soft edges) and plain
// ones whose pixels can be followed onto the sheet.

import zlib from "node:zlib";

import { encodePng } from "./harness.js";

/**
 * An 8-bit RGBA design with a clear border `margin` wide around opaque art whose colour changes
 * from pixel to pixel, so a piece that lands shifted, scaled or turned wrongly shows.
 * @param {number} w @param {number} h @param {number} dpi @param {number} margin @param {number} seed
 */
export function patterned(w, h, dpi, margin, seed) {
  const rows = Buffer.alloc(w * h * 4);
  for (let y = margin; y < h - margin; y++) {
    for (let x = margin; x < w - margin; x++) {
      const at = (y * w + x) * 4;
      rows[at] = (x * 7 + seed) & 255;
      rows[at + 1] = (y * 5 + seed * 3) & 255;
      rows[at + 2] = ((x ^ y) + seed * 11) & 255;
      rows[at + 3] = 255;
    }
  }
  return { bytes: encodePng({ width: w, height: h, depth: 8, colorType: 6, rows, dpi }), rows, w, h, dpi, margin };
}

/** A 16-bit RGBA design, a gradient, opaque. @param {number} w @param {number} h */
export function sixteenBit(w, h) {
  const rows = Buffer.alloc(w * h * 8);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const at = (y * w + x) * 8;
      rows.writeUInt16BE((x * 65535 / w) | 0, at);
      rows.writeUInt16BE((y * 65535 / h) | 0, at + 2);
      rows.writeUInt16BE(40000, at + 4);
      rows.writeUInt16BE(65535, at + 6);
    }
  }
  return encodePng({ width: w, height: h, depth: 16, colorType: 6, rows, dpi: 300 });
}

/** A palette design with a transparent background entry. @param {number} w @param {number} h */
export function palette(w, h) {
  const rows = Buffer.alloc(w * h);
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) rows[y * w + x] = (x > 10 && y > 10 && x < w - 10 && y < h - 10) ? 1 + ((x >> 4) % 3) : 0;
  const plte = Buffer.from([0, 0, 0, 230, 60, 30, 30, 160, 90, 250, 220, 40]);
  return encodePng({ width: w, height: h, depth: 8, colorType: 3, rows, dpi: 300, chunks: [["PLTE", plte], ["tRNS", Buffer.from([0])]] });
}

/** An 8-bit RGBA design without a pHYs chunk: no DPI of its own. @param {number} w @param {number} h */
export function noDpi(w, h) {
  const rows = Buffer.alloc(w * h * 4, 0);
  for (let i = 0; i < w * h; i++) rows.set([30, 90, 200, 255], i * 4);
  return encodePng({ width: w, height: h, depth: 8, colorType: 6, rows });
}

/**
 * An RGB design tagged with a CMYK colour profile (iCCP): a header saying "CMYK" and a
 * description tag naming it.
 * @param {number} w @param {number} h
 */
export function cmykTagged(w, h) {
  const name = "Coated FOGRA39";
  const desc = Buffer.alloc(12 + name.length + 1 + 67);
  desc.write("desc", 0, "latin1");
  desc.writeUInt32BE(name.length + 1, 8);
  desc.write(name, 12, "latin1");
  const header = Buffer.alloc(132 + 12);
  header.write("acsp", 36, "latin1");
  header.write("prtr", 12, "latin1");
  header.write("CMYK", 16, "latin1");
  header.write("Lab ", 20, "latin1");
  header.writeUInt32BE(1, 128);
  header.write("desc", 132, "latin1");
  header.writeUInt32BE(144, 136);
  header.writeUInt32BE(desc.length, 140);
  const profile = Buffer.concat([header, desc]);
  profile.writeUInt32BE(profile.length, 0);
  const iccp = Buffer.concat([Buffer.from("Coated FOGRA39\0\0", "latin1"), zlib.deflateSync(profile)]);
  const rows = Buffer.alloc(w * h * 3, 120);
  return encodePng({ width: w, height: h, depth: 8, colorType: 2, rows, dpi: 300, chunks: [["iCCP", iccp]] });
}

/** A greyscale design of w × h pixels (over the full-decode limit when w × h is above 40 million). */
export function bigGrey(w, h, dpi) {
  const rows = Buffer.alloc(w * h);
  for (let y = 0; y < h; y++) rows.fill(60 + (y % 120), y * w, (y + 1) * w);
  return encodePng({ width: w, height: h, depth: 8, colorType: 0, rows, dpi });
}

/** A soft glow: a disc whose alpha fades to nothing at its rim (a white-ink halo risk). @param {number} size */
export function softGlow(size) {
  const rows = Buffer.alloc(size * size * 4);
  const r = size / 2;
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const d = Math.hypot(x + 0.5 - r, y + 0.5 - r) / r;
      const alpha = d >= 1 ? 0 : Math.round(255 * Math.min(1, (1 - d) * 1.6));
      rows.set([250, 240, 120, alpha], (y * size + x) * 4);
    }
  }
  return encodePng({ width: size, height: size, depth: 8, colorType: 6, rows, dpi: 300 });
}
