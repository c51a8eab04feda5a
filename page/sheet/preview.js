// Small pictures of gang sheets, drawn from thumbnails and saved facts only: the sheet panel draws
// one per planned sheet and the result dialog one per saved sheet.

import { customerColor } from "../core/customer_color.js";
import { keyOf } from "../core/helpers.js";
import { checkerShades } from "../core/look.js";
import { state } from "../core/state.js";

/**
 * A rectangle in pixels: a design's box in picture pixels.
 * @typedef {{x: number, y: number, w: number, h: number}} PreviewBox
 */

/**
 * What the drawing reads of a design's facts: the thumbnail's scale, the picture's size and its
 * trim box.
 * @typedef {object} PreviewFacts
 * @property {number} [tscale] thumbnail width ÷ picture width
 * @property {number} [w] picture width in pixels
 * @property {number} [h] picture height in pixels
 * @property {PreviewBox | null} [trim] the art's box in picture pixels
 */

/**
 * One piece to draw, in sheet pixels with the edges included.
 *
 * An ordered copy carries `item` (its sheet line, for the customer and file), `info` (the design's
 * facts) and `box` (the part of the picture that was cut for the sheet). A filler carries
 * `filler: true` and `spec` (the filler design, or null when it is not known). A piece without a
 * box (and every filler) is cut by the trimming rule: the trim box when trimming is on and the
 * facts hold one, else the whole picture.
 * @typedef {object} PreviewPiece
 * @property {number} x
 * @property {number} y
 * @property {number} w as placed (width and height exchanged when turned)
 * @property {number} h
 * @property {boolean} [turned]
 * @property {boolean} [filler]
 * @property {{customer: string, file: string}} [item]
 * @property {PreviewFacts | null} [info]
 * @property {PreviewBox} [box]
 * @property {{customer: string, file: string, info?: PreviewFacts | null} | null} [spec]
 */

/**
 * One sheet to draw: its width and length in sheet pixels, the pieces in drawing order (ordered
 * copies, then fillers), the cut guides' y positions and the customer bands.
 * @typedef {object} PreviewSheet
 * @property {number} W
 * @property {number} H
 * @property {PreviewPiece[]} placed
 * @property {number[]} [cuts]
 * @property {Array<{name: string, y: number}>} [bands]
 */

/**
 * The display size of a preview and its backing store.
 * @typedef {object} PreviewSize
 * @property {number} scale display units per sheet pixel
 * @property {number} cssW display width in units
 * @property {number} cssH display height in units
 * @property {number} pixelW backing store width in device pixels
 * @property {number} pixelH backing store height in device pixels
 * @property {number} ratio device pixels per unit actually drawn at
 */

const CHECKER = 8;
const CYAN_BLOCK = "rgba(6, 182, 212, 0.35)";
const AMBER_BLOCK = "rgba(245, 158, 11, 0.45)";
const FILLER_OUTLINE = "#f59e0b";
const CUT_COLOUR = "rgba(226, 232, 240, 0.9)";
const BAND_TEXT = "#e2e8f0";
// A band's name sits on a chip of its own, readable over art and either checkerboard, and starts
// past the customer's square at the top-left of the band's first design.
const BAND_TEXT_LIGHT = "#0f172a";
const BAND_CHIP_DARK = "rgba(15, 23, 42, 0.85)";
const BAND_CHIP_LIGHT = "rgba(248, 250, 252, 0.9)";
const BAND_NAME_X = 18;
const BAND_FONT = "600 11px sans-serif";
const STAR_FILL = "#F5C542";
const STAR_LINE = "#1a1404";

/**
 * The most device pixels a preview's backing store may take: browsers refuse (and draw nothing
 * into) a canvas with a side above 32767 pixels, and a long sheet on a dense screen would
 * otherwise hold hundreds of megabytes and take the browser long to put on the screen. A preview
 * past these is drawn at a lower density; a 22 × 120 in sheet 600 units wide still gets two
 * device pixels a unit.
 */
export const MAX_BACKING_SIDE = 32767;
export const MAX_BACKING_PIXELS = 8_388_608;

/** @param {number} n */
function roundHalfUp(n) {
  return Math.floor(n + 0.5);
}

/**
 * The backing store of a surface `cssW` × `unitsH` display units on a screen of `ratio` device
 * pixels per unit: that size times the ratio, each taken to the nearest whole number, lowered
 * (and rounded down) only when it would pass the canvas limits.
 * @param {number} cssW
 * @param {number} unitsH
 * @param {number} ratio
 * @returns {{pixelW: number, pixelH: number, ratio: number}}
 */
function surfaceOf(cssW, unitsH, ratio) {
  const asked = ratio > 0 && Number.isFinite(ratio) ? ratio : 1;
  const dpr = Math.min(asked, MAX_BACKING_SIDE / cssW, MAX_BACKING_SIDE / unitsH, Math.sqrt(MAX_BACKING_PIXELS / (cssW * unitsH)));
  const toPixels = dpr < asked ? Math.floor : roundHalfUp;
  return { pixelW: Math.max(1, toPixels(cssW * dpr)), pixelH: Math.max(1, toPixels(unitsH * dpr)), ratio: dpr };
}

/**
 * The size of sheet `sh` drawn `widthCss` units wide on a screen of `ratio` device pixels per
 * unit: the display height is at least 1, and the backing store is the display size times the
 * ratio, lowered only when it would pass the canvas limits.
 * @param {{W: number, H: number}} sh
 * @param {number} widthCss
 * @param {number} [ratio]
 * @returns {PreviewSize}
 */
export function previewSize(sh, widthCss, ratio = 1) {
  const cssW = Math.max(1, roundHalfUp(Number(widthCss) || 0));
  const scale = sh.W > 0 ? cssW / sh.W : 0;
  const cssH = Math.max(1, roundHalfUp(sh.H * scale));
  return { scale, cssW, cssH, ...surfaceOf(cssW, cssH, ratio) };
}

/**
 * A loaded thumbnail's width, 0 when it has none or its picture could not be decoded.
 * @param {import("../core/state.js").Thumb | undefined} thumb
 */
function thumbWidth(thumb) {
  return thumb?.picture ? thumb.w : 0;
}

/**
 * The thumbnail's scale of a design: its facts' `tscale`, else the thumbnail's width over the
 * picture's width.
 * @param {PreviewFacts | null | undefined} info
 * @param {number} width the thumbnail's width
 */
function thumbScale(info, width) {
  const tscale = Number(info?.tscale);
  if (tscale > 0) return tscale;
  const w = Number(info?.w);
  return w > 0 ? width / w : 0;
}

/**
 * The part of a design's picture that goes on the sheet: its trim box when trimming is on and
 * the facts hold one, else the whole picture.
 * @param {PreviewFacts} info
 * @param {boolean} trim
 * @returns {PreviewBox}
 */
function factsBox(info, trim) {
  const t = info.trim;
  if (trim && t && [t.x, t.y, t.w, t.h].every((n) => Number.isFinite(Number(n)))) return t;
  return { x: 0, y: 0, w: Number(info.w) || 0, h: Number(info.h) || 0 };
}

/**
 * How the drawing's units map onto the surface's pixels: x × kx, and y × ky + oy.
 * @typedef {{kx: number, ky: number, oy: number}} DeviceMap
 */

/**
 * Thumbnail crops brought to the size and turn they are drawn at, by picture: a preview of many
 * copies then scales each design's thumbnail once, and every copy is a plain copy of pixels. The
 * browser draws a few thousand small copies far faster than as many scalings of distinct large
 * thumbnails. A few sizes are kept per picture (the preview's width changes with the window); the
 * entries go with the picture.
 * @type {WeakMap<object, Map<string, HTMLCanvasElement>>}
 */
const fittedCrops = new WeakMap();
const FITTED_PER_PICTURE = 6;

/**
 * The crop of `box` from the thumbnail, scaled to `pw` × `ph` pixels as placed, and turned a
 * quarter turn to the left when `turned`: the crop's top edge then runs up the left side.
 * @param {CanvasImageSource & object} thumb
 * @param {number} s the thumbnail's scale
 * @param {PreviewBox} box
 * @param {number} pw
 * @param {number} ph
 * @param {boolean} turned
 */
function fittedCrop(thumb, s, box, pw, ph, turned) {
  let sizes = fittedCrops.get(thumb);
  if (!sizes) {
    sizes = new Map();
    fittedCrops.set(thumb, sizes);
  }
  const key = `${box.x},${box.y},${box.w},${box.h},${s},${pw},${ph},${turned ? 1 : 0}`;
  const held = sizes.get(key);
  if (held) {
    // Most recently used last, so the oldest goes first.
    sizes.delete(key);
    sizes.set(key, held);
    return held;
  }
  const crop = document.createElement("canvas");
  crop.width = pw;
  crop.height = ph;
  const g = crop.getContext("2d");
  if (g) {
    const sx = box.x * s;
    const sy = box.y * s;
    const sw = Math.max(1, box.w * s);
    const sh = Math.max(1, box.h * s);
    if (turned) {
      g.translate(0, ph);
      g.rotate(-Math.PI / 2);
      g.drawImage(thumb, sx, sy, sw, sh, 0, 0, ph, pw);
    } else {
      g.drawImage(thumb, sx, sy, sw, sh, 0, 0, pw, ph);
    }
  }
  sizes.set(key, crop);
  if (sizes.size > FITTED_PER_PICTURE) sizes.delete(/** @type {string} */ (sizes.keys().next().value));
  return crop;
}

/**
 * Draws the thumbnail's crop of `box` into the piece's rectangle, a quarter turn to the left when
 * the piece is turned, on whole pixels of the surface.
 * @param {CanvasRenderingContext2D} g
 * @param {DeviceMap} dev
 * @param {CanvasImageSource & object} thumb
 * @param {number} s the thumbnail's scale
 * @param {PreviewBox} box
 * @param {number} X @param {number} Y @param {number} W @param {number} H the piece in units
 * @param {boolean} turned
 */
function drawCrop(g, dev, thumb, s, box, X, Y, W, H, turned) {
  const x0 = Math.round(X * dev.kx);
  const x1 = Math.round((X + W) * dev.kx);
  const y0 = Math.round(Y * dev.ky + dev.oy);
  const y1 = Math.round((Y + H) * dev.ky + dev.oy);
  const pw = Math.max(1, x1 - x0);
  const ph = Math.max(1, y1 - y0);
  g.drawImage(fittedCrop(thumb, s, box, pw, ph, turned), x0 / dev.kx, (y0 - dev.oy) / dev.ky, pw / dev.kx, ph / dev.ky);
}

/**
 * Covers the band of the sheet from `top` to `bottom` (display units) with the checkerboard:
 * 8-unit squares from the sheet's (0, 0), the top-left one in the second shade.
 * @param {CanvasRenderingContext2D} g
 * @param {PreviewSize} size
 * @param {number} top
 * @param {number} bottom
 */
function paintChecker(g, size, top, bottom) {
  const { a, b } = checkerShades();
  const tilePx = Math.max(2, Math.round(2 * CHECKER * size.ratio));
  const tile = document.createElement("canvas");
  tile.width = tilePx;
  tile.height = tilePx;
  const t = tile.getContext("2d");
  if (!t) return;
  const half = tilePx / 2;
  t.fillStyle = b;
  t.fillRect(0, 0, tilePx, tilePx);
  t.fillStyle = a;
  t.fillRect(half, 0, tilePx - half, half);
  t.fillRect(0, half, half, tilePx - half);
  const pattern = g.createPattern(tile, "repeat");
  if (!pattern) return;
  // The tile is made at device pixels; in the drawing's units it spans two squares.
  pattern.setTransform(new DOMMatrix().scale((2 * CHECKER) / tilePx));
  g.fillStyle = pattern;
  g.fillRect(0, top, size.cssW, bottom - top);
}

/**
 * Draws one piece: its picture (or a tinted block), then for a filler its outline and star.
 * @param {CanvasRenderingContext2D} g
 * @param {DeviceMap} dev
 * @param {PreviewPiece} p
 * @param {number} scale
 * @param {boolean} trim
 */
function paintPiece(g, dev, p, scale, trim) {
  const X = p.x * scale;
  const Y = p.y * scale;
  const W = p.w * scale;
  const H = p.h * scale;
  const turned = Boolean(p.turned);
  if (!p.filler) {
    const item = p.item;
    const thumb = item ? state.thumbs.get(keyOf(item.customer, item.file)) : undefined;
    const width = thumbWidth(thumb);
    const s = thumbScale(p.info, width);
    const box = p.box || (p.info ? factsBox(p.info, trim) : null);
    const picture = thumb?.picture;
    if (!item || !picture || !width || !box || !(s > 0)) {
      g.fillStyle = CYAN_BLOCK;
      g.fillRect(X, Y, W, H);
      return;
    }
    drawCrop(g, dev, picture, s, box, X, Y, W, H, turned);
    if (W >= 16 && H >= 16) {
      g.fillStyle = customerColor(item.customer);
      g.fillRect(X + 2, Y + 2, Math.min(7, W * 0.2), Math.min(7, H * 0.2));
    }
    return;
  }
  const spec = p.spec;
  const thumb = spec ? state.thumbs.get(keyOf(spec.customer, spec.file)) : undefined;
  const width = thumbWidth(thumb);
  const s = thumbScale(spec?.info, width);
  const picture = thumb?.picture;
  if (spec?.info && picture && width && s > 0) {
    drawCrop(g, dev, picture, s, factsBox(spec.info, trim), X, Y, W, H, turned);
  } else {
    g.fillStyle = AMBER_BLOCK;
    g.fillRect(X, Y, W, H);
  }
  g.strokeStyle = FILLER_OUTLINE;
  g.lineWidth = 1;
  g.setLineDash([]);
  g.strokeRect(X + 0.5, Y + 0.5, Math.max(0, W - 1), Math.max(0, H - 1));
  if (W >= 32 && H >= 32) paintStar(g, X + W - 8, Y + 8, 5.5);
}

/**
 * Draws the filler star centred on (cx, cy) with outer radius r: ten points from straight above
 * the centre, clockwise, alternating between r and 0.42 r; gold, with a dark outline.
 * @param {CanvasRenderingContext2D} g
 * @param {number} cx
 * @param {number} cy
 * @param {number} r
 */
export function paintStar(g, cx, cy, r) {
  g.beginPath();
  for (let i = 0; i < 10; i++) {
    const radius = i % 2 === 0 ? r : 0.42 * r;
    const angle = (i * Math.PI) / 5;
    const x = cx + radius * Math.sin(angle);
    const y = cy - radius * Math.cos(angle);
    if (i === 0) g.moveTo(x, y);
    else g.lineTo(x, y);
  }
  g.closePath();
  g.fillStyle = STAR_FILL;
  g.fill();
  g.strokeStyle = STAR_LINE;
  g.lineWidth = Math.max(0.6, 0.12 * r);
  g.setLineDash([]);
  g.stroke();
}

/**
 * Draws sheet `sh` onto `canvas` at a display width of `widthCss` units, sharp at the screen's
 * pixel ratio: the checkerboard of `checker`, every piece's thumbnail where it goes (a tinted block
 * while a thumbnail is not loaded), fillers outlined and starred, cut guides and band names.
 * Redraws the whole surface and never waits; draw again when thumbnails arrive.
 * @param {HTMLCanvasElement} canvas
 * @param {PreviewSheet} sh
 * @param {number} widthCss
 * @returns {PreviewSize}
 */
export function drawSheet(canvas, sh, widthCss) {
  const size = previewSize(sh, widthCss, window.devicePixelRatio || 1);
  paintBand(canvas, sh, size, 0, size.cssH, size);
  return size;
}

/**
 * Draws only the band of sheet `sh` from `top` to `bottom` display units (held to the sheet, in
 * whole units) onto `canvas`, which becomes that band's size: the same picture `drawSheet` gives
 * there. A long sheet's preview draws the part in view this way, sharp and quickly, where the
 * whole sheet would take the browser long to draw and show, and would be held to a lower density.
 * @param {HTMLCanvasElement} canvas
 * @param {PreviewSheet} sh
 * @param {number} widthCss
 * @param {number} top
 * @param {number} bottom
 * @returns {{size: PreviewSize, top: number, bottom: number}} the sheet's size and the band drawn
 */
export function drawSheetPart(canvas, sh, widthCss, top, bottom) {
  const size = previewSize(sh, widthCss, 1);
  const from = Math.min(Math.max(0, Math.floor(top)), size.cssH - 1);
  const to = Math.max(from + 1, Math.min(size.cssH, Math.ceil(bottom)));
  paintBand(canvas, sh, size, from, to, surfaceOf(size.cssW, to - from, window.devicePixelRatio || 1));
  return { size, top: from, bottom: to };
}

/**
 * Sizes `canvas` for the band of the sheet from `top` to `bottom` units and draws the checkerboard,
 * then the pieces, cut guides and band names that reach into it, in that order.
 * @param {HTMLCanvasElement} canvas
 * @param {PreviewSheet} sh
 * @param {PreviewSize} size
 * @param {number} top
 * @param {number} bottom
 * @param {{pixelW: number, pixelH: number}} surface the band's backing store
 */
function paintBand(canvas, sh, size, top, bottom, surface) {
  canvas.width = surface.pixelW;
  canvas.height = surface.pixelH;
  canvas.style.width = `${size.cssW}px`;
  canvas.style.height = `${bottom - top}px`;
  const g = canvas.getContext("2d");
  if (!g) return;
  const ky = surface.pixelH / (bottom - top);
  /** @type {DeviceMap} */
  const dev = { kx: surface.pixelW / size.cssW, ky, oy: -top * ky };
  g.setTransform(dev.kx, 0, 0, ky, 0, dev.oy);
  paintChecker(g, { ...size, ratio: dev.kx }, top, bottom);
  const trim = Boolean(state.settings?.trim);
  const scale = size.scale;
  for (const p of sh.placed || []) {
    if ((p.y + p.h) * scale < top || p.y * scale > bottom) continue;
    paintPiece(g, dev, p, scale, trim);
  }
  paintCuts(g, (sh.cuts || []).filter((cut) => cut * scale >= top - 1 && cut * scale <= bottom + 1), size);
  // A band name's letters reach 11 units above their baseline and a little below it.
  paintBandNames(g, (sh.bands || []).filter((band) => {
    const baseline = Math.max(12, band.y * scale + 12);
    return baseline + 4 >= top && baseline - 12 <= bottom;
  }), scale);
}

/**
 * @param {CanvasRenderingContext2D} g
 * @param {number[]} cuts
 * @param {PreviewSize} size
 */
function paintCuts(g, cuts, size) {
  if (cuts.length === 0) return;
  g.save();
  g.strokeStyle = CUT_COLOUR;
  g.lineWidth = 1;
  g.setLineDash([5, 4]);
  g.beginPath();
  for (const cut of cuts) {
    const y = cut * size.scale;
    g.moveTo(0, y);
    g.lineTo(size.cssW, y);
  }
  g.stroke();
  g.restore();
}

/**
 * @param {CanvasRenderingContext2D} g
 * @param {Array<{name: string, y: number}>} bands
 * @param {number} scale
 */
function paintBandNames(g, bands, scale) {
  if (bands.length === 0) return;
  const light = state.settings?.checker === "light";
  g.save();
  g.font = BAND_FONT;
  g.textBaseline = "alphabetic";
  for (const band of bands) {
    const name = String(band.name);
    const baseline = Math.max(12, band.y * scale + 12);
    g.fillStyle = light ? BAND_CHIP_LIGHT : BAND_CHIP_DARK;
    g.fillRect(BAND_NAME_X - 3, baseline - 10, g.measureText(name).width + 6, 13);
    g.fillStyle = light ? BAND_TEXT_LIGHT : BAND_TEXT;
    g.fillText(name, BAND_NAME_X, baseline);
  }
  g.restore();
}
