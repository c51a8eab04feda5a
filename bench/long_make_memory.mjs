// The server's peak memory while `make_sheet` saves a long job through `gangsheet serve --disk`:
// one sheet of 22 × 200 in, then ten, each in a fresh server. The sheets go to their files as they
// are written, so ten should cost no more than one.
//
//   node bench/long_make_memory.mjs [SHEETS...]   (default: 1 10)

import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";

import { startServer } from "../e2e/harness.js";

const counts = process.argv.slice(2).map(Number).filter((n) => n > 0);
if (counts.length === 0) counts.push(1, 10);

/** A 1200 × 1200 design at 300 DPI (4 in square) of 4-pixel blocks in a few colours, so that a
 * sheet of it compresses about as well as real art does. */
function design() {
  const side = 1200;
  const palette = [[220, 40, 40, 255], [30, 120, 200, 255], [250, 250, 250, 255], [20, 20, 20, 255], [0, 0, 0, 0]];
  const raw = Buffer.alloc((side * 4 + 1) * side);
  let seed = 7;
  const rows = [];
  for (let by = 0; by < side / 4; by++) {
    const row = [];
    for (let bx = 0; bx < side / 4; bx++) {
      seed = (seed * 1103515245 + 12345) >>> 0;
      row.push(palette[seed % palette.length]);
    }
    rows.push(row);
  }
  for (let y = 0; y < side; y++) {
    const at = y * (side * 4 + 1);
    raw[at] = 0;
    for (let x = 0; x < side; x++) raw.set(rows[y >> 2][x >> 2], at + 1 + x * 4);
  }
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, "latin1");
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(Buffer.concat([head.subarray(4), data])) >>> 0, 0);
    return Buffer.concat([head, data, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(side, 0);
  ihdr.writeUInt32BE(side, 4);
  ihdr[8] = 8;
  ihdr[9] = 6;
  const phys = Buffer.alloc(9);
  phys.writeUInt32BE(11811, 0);
  phys.writeUInt32BE(11811, 4);
  phys[8] = 1;
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk("IHDR", ihdr), chunk("pHYs", phys),
    chunk("IDAT", zlib.deflateSync(raw)), chunk("IEND", Buffer.alloc(0))]);
}

/** @param {number} pid */
function peakMiB(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, "utf8");
  return Number(/VmHWM:\s+(\d+) kB/.exec(status)?.[1] ?? 0) / 1024;
}

const png = design();
// 5 across and 46 down fill one 22 × 200 in sheet of 4 in designs with 0.25 in gaps.
const perSheet = 5 * 46;
for (const sheets of counts) {
  const server = await startServer({ disk: true });
  try {
    const paths = await server.call("app_paths");
    const library = paths.defaultLibrary;
    fs.mkdirSync(path.join(library, "Customers", "Acme"), { recursive: true });
    fs.writeFileSync(path.join(library, "Customers", "Acme", "art.png"), png);
    const info = await server.call("design_facts", { library, customer: "Acme", file: "art.png", size: png.length,
      modified: Math.floor(fs.statSync(path.join(library, "Customers", "Acme", "art.png")).mtimeMs), old: null,
      trim: true });
    const before = peakMiB(server.pid);
    const start = performance.now();
    const made = await server.call("make_sheet", {
      library, name: `long-${sheets}`, fillers: [],
      lines: [{ customer: "Acme", file: "art.png", qty: perSheet * sheets, info }],
      settings: { widthIn: 22, lengthIn: 200, padToLength: true, edgeIn: 0.25, gapIn: 0.25, trim: true,
        layoutMode: "tight", fillGaps: false, stripDust: false },
    });
    const seconds = (performance.now() - start) / 1000;
    const out = made.record.sheets.reduce((sum, s) => sum + s.mb, 0);
    console.log(`${made.record.sheets.length} sheet(s) of 22 × 200 in: ${out.toFixed(0)} MB written in ` +
      `${seconds.toFixed(1)} s; server peak ${peakMiB(server.pid).toFixed(0)} MiB (${before.toFixed(0)} MiB before)`);
  } finally {
    await server.stop();
  }
}
