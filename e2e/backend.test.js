// The page's door to the host and its design facts against a real `gangsheet serve`, in memory and
// on a temporary disk, without a browser: the page's own modules run in node and call the server.

import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

import { makePng, missingPieces, startServer } from "./harness.js";
import { backend, connectBackend, useBackend } from "../page/host/backend.js";
import { state } from "../page/core/state.js";
import { infoOf, loadMeta, markMeta, saveMeta } from "../page/library/facts.js";
import { designProblem } from "../page/library/rules.js";
import { cleanName } from "../page/core/helpers.js";

const missing = missingPieces();
if (missing) console.log(`# skipping the host command tests: ${missing}`);

const SETTINGS = { widthIn: 22, edgeIn: 0.25, gapIn: 0.25, trim: true, layoutMode: "tight", fillGaps: false };

for (const disk of [false, true]) {
  describe(disk ? "with --disk" : "in memory", { skip: Boolean(missing) }, () => {
    /** @type {import("./harness.js").Server} */
    let server;
    let library = "";
    let customer = "";

    before(async () => {
      server = await startServer({ disk });
      globalThis.document = /** @type {any} */ ({ baseURI: server.url });
      useBackend(null);
      await connectBackend();
      const paths = await backend().paths();
      library = paths.defaultLibrary;
      customer = `${library}/Customers/Acme`;
      state.paths = paths;
      state.settings = /** @type {any} */ ({ library, trim: true, fillGaps: true });
      // 600 × 300 art with a 10-pixel clear border, 300 DPI: 2 × 1 in once trimmed.
      await backend().writeBytes(`${customer}/logo.png`, makePng(620, 320, { dpi: 300, margin: 10 }), true);
      await backend().writeBytes(`${customer}/plain.png`, makePng(300, 300, { dpi: 300 }), true);
    });

    after(async () => {
      useBackend(null);
      await server?.stop();
    });

    test("pngHeader and designFacts read the design and write its thumbnail", async () => {
      const header = await backend().pngHeader(`${customer}/logo.png`);
      assert.deepEqual(header, { w: 620, h: 320, depth: 8, ct: 6, dpi: 300, icc: null, srgb: false, color: true });
      await assert.rejects(backend().pngHeader(`${customer}/nothing.png`));

      const entry = (await backend().listDir(customer)).find((e) => e.name === "logo.png");
      assert.ok(entry);
      const info = /** @type {any} */ (await backend().designFacts({
        library, customer: "Acme", file: "logo.png", size: entry.size, modified: entry.modified,
        old: { dpiSet: 150, filler: true, w: 1 },
      }));
      assert.deepEqual(
        [info.v, info.size, info.w, info.h, info.dpi, info.dpiSet, info.filler, info.trim, info.exact, info.profile.key],
        [3, entry.size, 620, 320, 300, 150, true, { x: 10, y: 10, w: 600, h: 300 }, true, "srgb"]);
      assert.ok(info.tscale > 0);
      assert.equal(await backend().exists(`${customer}/.thumbs/logo.png`), true);
      await assert.rejects(backend().designFacts({ library, customer: "..", file: "logo.png", size: 1, modified: 1 }),
        /is not a name inside the library/);
    });

    test("designFactsBatch answers several designs' facts in the order asked", async () => {
      const listed = await backend().listDir(customer);
      const design = (name) => {
        const entry = listed.find((e) => e.name === name);
        return { file: name, size: entry?.size ?? 0, modified: entry?.modified ?? 0 };
      };
      const facts = /** @type {any[]} */ (await backend().designFactsBatch(library, "Acme",
        [design("plain.png"), { ...design("logo.png"), old: { filler: true } }, { file: "gone.png", size: 1, modified: 1 }]));
      assert.deepEqual(facts.map((f) => [f.w, f.filler ?? false]), [[300, false], [620, true], [undefined, false]]);
      assert.match(facts[2].error, /^Can't read /);
      await assert.rejects(backend().designFactsBatch(library, "..", [design("plain.png")]), /is not a name inside the library/);
    });

    test("planSheet, makeSheet, makeStep and sendToHotFolder make and send a sheet", async () => {
      const entry = (await backend().listDir(customer)).find((e) => e.name === "logo.png");
      assert.ok(entry);
      const info = await backend().designFacts({ library, customer: "Acme", file: "logo.png", size: entry.size, modified: entry.modified });
      const lines = [{ customer: "Acme", file: "logo.png", qty: 3, info }];

      const plan = /** @type {any} */ (await backend().planSheet({ lines, settings: SETTINGS }));
      assert.deepEqual(plan.problems, []);
      assert.equal(plan.count, 3);
      assert.equal(plan.sheets.length, 1);
      assert.deepEqual(plan.modes.map((m) => m.mode), ["tight", "rows", "bands", "upright"]);
      const missingLine = /** @type {any} */ (await backend().planSheet({ lines: [...lines, { customer: "Acme", file: "x.png", qty: 1, info: null }], settings: SETTINGS }));
      assert.deepEqual(missingLine.problems, ["Acme / x.png: Not found — was it moved or renamed?"]);

      const made = await backend().makeSheet({ library, lines, settings: SETTINGS, name: "Rush order" });
      const record = /** @type {any} */ (made.record);
      assert.equal(record.name, "Rush order");
      assert.deepEqual(record.sheets.map((s) => [s.file, s.transfers]), [["Rush order.png", 3]]);
      assert.equal(await backend().exists(`${library}/Order Sheets/Rush order.png`), true);
      assert.equal(await backend().exists(`${library}/Order Sheets/Rush order.json`), true);
      assert.deepEqual(await backend().makeStep(), { building: false, step: "" });

      const again = /** @type {any} */ ((await backend().makeSheet({ library, lines, settings: SETTINGS, name: "Rush order" })).record);
      assert.equal(again.name, "Rush order-2", "a taken name moves on");

      const hotFolder = disk ? path.join(server.home, "Hot") : "/Hot";
      // The commands reach the hot folder the settings name, and no other.
      await assert.rejects(backend().sendToHotFolder({ library, hotFolder, record: "Rush order" }), /Refusing to use /);
      await backend().writeText(`${state.paths.config}/settings.json`, JSON.stringify({ library, hotFolder }), false);
      await assert.rejects(backend().sendToHotFolder({ library, hotFolder, record: "Rush order" }),
        /The RIP hot folder .*Hot is not there — is its drive connected\? Nothing was sent\./);
      await backend().makeDir(hotFolder);
      assert.deepEqual(await backend().sendToHotFolder({ library, hotFolder, record: "Rush order" }), { copied: ["Rush order.png"] });
      assert.deepEqual(await backend().sendToHotFolder({ library, hotFolder, record }), { copied: ["Rush order (2).png"] });
      await assert.rejects(backend().sendToHotFolder({ library, hotFolder: "", record: "Rush order" }),
        /Set the RIP hot folder in Settings first\./);
      if (disk) assert.deepEqual(fs.readdirSync(hotFolder).sort(), ["Rush order (2).png", "Rush order.png"]);
    });

    test("a sheet is named as the page cleans its name, also at the 120-character cut", async () => {
      const entry = (await backend().listDir(customer)).find((e) => e.name === "plain.png");
      assert.ok(entry);
      const info = await backend().designFacts({ library, customer: "Acme", file: "plain.png", size: entry.size, modified: entry.modified });
      const lines = [{ customer: "Acme", file: "plain.png", qty: 1, info }];
      const names = [
        `${"x".repeat(119)}😀yyy`,
        `${"y".repeat(118)}😀.z`,
        // 120 characters of four-byte emoji would pass the file system's 255-byte name limit.
        `${"😀".repeat(20)}${"b".repeat(110)}`,
        ` .. con.${"c".repeat(130)}`,
        "a/b:c\tname. . .",
      ];
      for (const typed of names) {
        const { record } = await backend().makeSheet({ library, lines, settings: SETTINGS, name: typed });
        assert.equal(/** @type {any} */ (record).name, cleanName(typed), typed);
      }
    });

    test("a design's own profile problem is the engine's, for every kind of profile", async () => {
      const icc = (space, name, srgbLike = false) =>
        ({ kind: "icc", space, name, srgbLike, key: srgbLike ? "srgb" : `${space}|${name.toLowerCase()}` });
      const profiles = [
        { kind: "srgb", space: "RGB ", name: "sRGB", srgbLike: true, key: "srgb" },
        { kind: "none", space: "RGB ", name: "no profile", srgbLike: true, key: "srgb" },
        { kind: "none", space: "GRAY", name: "no profile", srgbLike: true, key: "srgb" },
        icc("RGB ", "sRGB IEC61966-2.1", true),
        icc("RGB ", "Adobe RGB (1998)"),
        icc("CMYK", "U.S. Web Coated (SWOP) v2"),
        icc("GRAY", "Dot Gain 20%"),
        icc("Lab ", "Lab D50"),
        icc("????", "ICC Profile"),
        icc("XYZ ", "Some XYZ profile"),
        icc("RGB", "RGB without its blank"),
      ];
      for (const profile of profiles) {
        const [engine = ""] = await backend().gang("profileProblems", [[{ name: "It", profile }]]);
        const facts = { v: 3, size: 1, modified: 1, w: 10, h: 10, dpi: 300, profile };
        assert.equal(designProblem(facts), engine, JSON.stringify(profile));
      }
    });

    test("two computers setting widths on two designs both keep theirs", async () => {
      const facts = `${customer}/.designs.json`;
      const computers = [{ meta: new Map(), metaDirty: new Map() }, { meta: new Map(), metaDirty: new Map() }];
      const as = (i) => {
        state.meta = computers[i].meta;
        state.metaDirty = computers[i].metaDirty;
      };
      await backend().writeText(facts, JSON.stringify({ files: { "logo.png": { v: 3, size: 1, modified: 1 }, "plain.png": { v: 3, size: 1, modified: 1 } } }));
      for (const i of [0, 1]) {
        as(i);
        await loadMeta("Acme");
      }
      const widths = [["logo.png", 150], ["plain.png", 287]];
      for (const i of [0, 1]) {
        as(i);
        const [file, dpi] = widths[i];
        const info = infoOf("Acme", file);
        assert.ok(info);
        info.dpiSet = dpi;
        markMeta("Acme", file);
        await saveMeta("Acme");
      }
      const saved = JSON.parse(/** @type {string} */ (await backend().readText(facts)));
      assert.deepEqual([saved.files["logo.png"].dpiSet, saved.files["plain.png"].dpiSet], [150, 287]);
    });

    test("a facts file that cannot be read is left as it is and the save fails", async () => {
      const facts = `${library}/Customers/Broken/.designs.json`;
      // Not UTF-8 on the disk; not JSON in memory.
      const bytes = disk ? new Uint8Array([0x7b, 0xff, 0xfe, 0x7d]) : new TextEncoder().encode('{"files": {"a.png": ');
      await backend().writeBytes(facts, bytes, false);
      state.meta = new Map([["Broken", { files: { "a.png": { v: 3, size: 1, modified: 1, dpiSet: 300 } } }]]);
      state.metaDirty = new Map();
      markMeta("Broken", "a.png");
      await assert.rejects(saveMeta("Broken"), /The design facts of Broken were not saved: \.designs\.json in its folder (could not be read|is not valid JSON)/);
      assert.deepEqual([...(await backend().readBytes(facts))], [...bytes]);
    });
  });
}
