// What a shop's day must leave on disk, checked the same way after the day in Chromium and in the
// desktop window: the designs it brings, the first sheet pixel by pixel, the second sheet, and a
// library holding nothing the day did not ask for.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

import { filesUnder, pngFacts, readPngRows } from "./harness.js";
import { bigGrey, cmykTagged, noDpi, palette, patterned, sixteenBit, softGlow } from "./day_designs.js";

/** The day's design files by name, with the two whose pixels are followed onto the sheet. */
export function dayDesigns() {
  const front = patterned(960, 660, 300, 30, 1);
  const pocket = patterned(330, 270, 150, 15, 2);
  const files = {
    "front.png": front.bytes, "sixteen.png": sixteenBit(600, 450), "palette.png": palette(400, 300),
    "pocket.png": pocket.bytes, "no dpi.png": noDpi(1200, 600), "cmyk.png": cmykTagged(300, 300),
    "huge.png": bigGrey(8000, 5001, 600), "glow.png": softGlow(600), "star.png": patterned(150, 150, 300, 0, 3).bytes,
  };
  return { files, front, pocket };
}

/** Which designs each customer gets, and how: the first by the PNG chooser, the rest dropped. */
export const ARRIVALS = Object.freeze([
  { customer: "Acme Tees", picked: ["front.png"], dropped: ["sixteen.png", "palette.png"] },
  { customer: "Bolt Athletics", picked: [], dropped: ["pocket.png", "no dpi.png", "cmyk.png"] },
  { customer: "Cedar Church", picked: ["huge.png"], dropped: ["glow.png", "star.png"] },
]);

/** The day's renames: a customer and one of its designs. */
export const RENAMES = Object.freeze({ "Bolt Athletics": "Bolt Athletic Club", "pocket.png": "pocket logo.png" });

/**
 * The designs landed in their customers' folders byte for byte, under their new names once the
 * day's renames are done.
 * @param {string} library @param {Record<string, Buffer>} files @param {boolean} [renamed]
 */
export function checkImported(library, files, renamed = false) {
  const named = (name) => (renamed && Object.hasOwn(RENAMES, name) ? RENAMES[name] : name);
  for (const { customer, picked, dropped } of ARRIVALS) {
    const folder = path.join(library, "Customers", named(customer));
    const names = [...picked, ...dropped];
    assert.deepEqual(fs.readdirSync(folder).filter((f) => f.endsWith(".png")).sort(), names.map(named).sort(), customer);
    for (const name of names) assert.ok(fs.readFileSync(path.join(folder, named(name))).equals(files[name]), `${customer} / ${name}`);
  }
}

/**
 * Checks a sheet file against its record: every piece's middle holds art, and the pieces of the
 * designs in `exact` hold exactly their art, cut from the clear border and brought onto the grid
 * (a 150 DPI design by repeating each pixel 2 × 2), turned where the record says.
 * @param {Buffer} png
 * @param {any} sheet the record's entry for this file
 * @param {Map<string, ReturnType<typeof patterned>>} exact by "customer / file"
 */
export async function checkSheet(png, sheet, exact) {
  const facts = pngFacts(png);
  const pieces = sheet.pieces;
  const lastRow = Math.max(...pieces.map((p) => p.y + p.h));
  const wide = facts.depth === 16;
  const middles = new Map(pieces.map((p, i) => [i, { y: p.y + (p.h >> 1), x: p.x + (p.w >> 1), alpha: -1 }]));
  let compared = 0;
  /** @type {string[]} */
  const wrong = [];
  await readPngRows(png, lastRow, (y, row) => {
    const sample = (x, c) => (wide ? row.readUInt16BE((x * 4 + c) * 2) : row[x * 4 + c]);
    for (const middle of middles.values()) if (middle.y === y) middle.alpha = sample(middle.x, 3);
    for (const p of pieces) {
      const design = exact.get(`${p.customer} / ${p.file}`);
      if (!design || y < p.y || y >= p.y + p.h || wrong.length > 5) continue;
      const scale = 300 / design.dpi;
      for (let x = p.x; x < p.x + p.w; x++) {
        const i = x - p.x;
        const j = y - p.y;
        // A turned piece lies a quarter turn to the left: the design's top edge runs up the left side.
        const [u, v] = p.turned ? [p.h - 1 - j, i] : [i, j];
        const dx = design.margin + Math.floor(u / scale);
        const dy = design.margin + Math.floor(v / scale);
        for (let c = 0; c < 4; c++) {
          const want = design.rows[(dy * design.w + dx) * 4 + c] * (wide ? 257 : 1);
          if (sample(x, c) !== want && wrong.length <= 5) wrong.push(`${p.file} at ${x},${y} sample ${c}: ${sample(x, c)}, not ${want}`);
        }
        compared += 1;
      }
    }
  });
  assert.deepEqual(wrong, []);
  assert.deepEqual([...middles.values()].filter((m) => m.alpha <= 0), [], "every piece's middle holds art");
  return compared;
}


/**
 * The first sheet, "Spring Order", sent to the hot folder: its record, its file's size, depth and
 * DPI, the fillers, and the two followed designs' every pixel. Once the day's renames are done the
 * record names the customer and the design by their new names.
 * @param {string} library @param {string} hot @param {ReturnType<typeof dayDesigns>} designs
 * @param {boolean} [renamed]
 */
export async function checkFirstSheet(library, hot, { front, pocket }, renamed = false) {
  const named = (name) => (renamed && Object.hasOwn(RENAMES, name) ? RENAMES[name] : name);
  const orders = path.join(library, "Order Sheets");
  assert.deepEqual(filesUnder(orders).filter((f) => f.startsWith("Spring Order")), ["Spring Order.json", "Spring Order.png"]);
  assert.deepEqual(filesUnder(hot), ["Spring Order.png"]);
  const sheetBytes = fs.readFileSync(path.join(orders, "Spring Order.png"));
  assert.ok(fs.readFileSync(path.join(hot, "Spring Order.png")).equals(sheetBytes));
  const record = JSON.parse(fs.readFileSync(path.join(orders, "Spring Order.json"), "utf8"));
  assert.equal(record.sheets.length, 1);
  assert.deepEqual(record.items.map((i) => `${i.customer} / ${i.file} × ${i.qty}`).sort(), [
    "Acme Tees / front.png × 2", "Acme Tees / palette.png × 3", "Acme Tees / sixteen.png × 1",
    `${named("Bolt Athletics")} / no dpi.png × 1`, `${named("Bolt Athletics")} / ${named("pocket.png")} × 4`,
    "Cedar Church / huge.png × 1",
  ].sort());
  assert.equal(record.layoutMode, "upright");
  const facts = pngFacts(sheetBytes);
  assert.deepEqual([facts.width, facts.height, facts.depth, facts.colorType, facts.dpiX, facts.dpiY],
    [6600, 18000, 16, 6, 300, 300], "22 × 60 in at 300 DPI, 16-bit for the 16-bit design");
  assert.equal(record.sheets[0].pieces.length, 12);
  assert.ok(record.sheets[0].fillerCount > 0, "the gap fillers fill the film left over");
  const compared = await checkSheet(sheetBytes, record.sheets[0], new Map([
    ["Acme Tees / front.png", front], [`${named("Bolt Athletics")} / ${named("pocket.png")}`, pocket]]));
  assert.equal(compared, 2 * 900 * 600 + 4 * 600 * 480, "every pixel of the two designs' six pieces");
}

/**
 * The second sheet, made from the order loaded back after the renames: its files' names.
 * @param {string} library
 */
export function checkSecondSheet(library) {
  const orders = path.join(library, "Order Sheets");
  const second = filesUnder(orders).filter((f) => !f.startsWith("Spring Order."));
  assert.equal(second.length, 2, second.join());
  const again = JSON.parse(fs.readFileSync(path.join(orders, second.find((f) => f.endsWith(".json")) ?? ""), "utf8"));
  assert.equal(again.sheets[0].pieces.filter((p) => p.customer === "Bolt Athletic Club" && p.file === "pocket logo.png").length, 4);
  assert.equal(pngFacts(fs.readFileSync(path.join(orders, again.sheets[0].file))).height, 18000);
  return second;
}

/** The sheet lines loaded back from the first order, under the names the renames gave. */
export const RELOADED = Object.freeze([
  "Acme Tees / front.png", "Acme Tees / sixteen.png", "Acme Tees / palette.png",
  "Bolt Athletic Club / pocket logo.png", "Bolt Athletic Club / no dpi.png", "Cedar Church / huge.png",
]);

/**
 * The library holds what the day asked for and nothing else: the three customers with their
 * designs, facts and one thumbnail per design, the archive folder, and the two orders.
 * @param {string} library @param {string[]} second the second order's file names
 */
export function checkLibrary(library, second) {
  const customers = path.join(library, "Customers");
  for (const customer of ["Acme Tees", "Bolt Athletic Club", "Cedar Church"]) {
    const designs = fs.readdirSync(path.join(customers, customer)).filter((f) => f.endsWith(".png")).sort();
    assert.deepEqual(fs.readdirSync(path.join(customers, customer, ".thumbs")).sort(), designs, `${customer}'s thumbnails`);
  }
  assert.deepEqual(filesUnder(library).filter((f) => !/\/\.thumbs\/./.test(f)), [
    "Customers/", "Customers/.archived/",
    "Customers/Acme Tees/", "Customers/Acme Tees/.designs.json", "Customers/Acme Tees/.thumbs/",
    "Customers/Acme Tees/front.png", "Customers/Acme Tees/palette.png", "Customers/Acme Tees/sixteen.png",
    "Customers/Bolt Athletic Club/", "Customers/Bolt Athletic Club/.designs.json", "Customers/Bolt Athletic Club/.thumbs/",
    "Customers/Bolt Athletic Club/cmyk.png", "Customers/Bolt Athletic Club/no dpi.png", "Customers/Bolt Athletic Club/pocket logo.png",
    "Customers/Cedar Church/", "Customers/Cedar Church/.designs.json", "Customers/Cedar Church/.thumbs/",
    "Customers/Cedar Church/glow.png", "Customers/Cedar Church/huge.png", "Customers/Cedar Church/star.png",
    "Order Sheets/", ...second.map((f) => `Order Sheets/${f}`), "Order Sheets/Spring Order.json", "Order Sheets/Spring Order.png",
  ].sort());
}

/**
 * The fillers as the day marks them: the glow for every customer, the star for its own.
 * @param {string} library
 */
export function checkFillers(library) {
  const facts = JSON.parse(fs.readFileSync(path.join(library, "Customers", "Cedar Church", ".designs.json"), "utf8")).files;
  assert.deepEqual([facts["glow.png"].filler, facts["glow.png"].shopFiller, facts["star.png"].filler,
    facts["star.png"].shopFiller ?? false], [true, true, true, false]);
  assert.equal(facts["huge.png"].exact ?? false, false, "a design over 40 million pixels is not decoded for its card");
  assert.equal(facts["glow.png"].halo, true);
}
