// The interface's one state record, created when the page loads and kept for the life of the window,
// and the records it holds: the shop's settings, design facts, sheet lines, plans and order records.

/** @typedef {{config: string, defaultLibrary: string, sep: string}} AppPaths */

/**
 * The shop's settings (settings.json), per computer. The keys below are always present once the
 * settings are loaded; keys written by another version of the application ride along unchanged.
 * Values are used as the file gives them (only `filmCostPerFt` and `fillerMax` are repaired when
 * loaded), so a hand-edited file may hold other types.
 * @typedef {object} SettingsKeys
 * @property {string} library the library folder that holds Customers and Order Sheets
 * @property {number} widthIn film width, inches
 * @property {number[]} lengths the sheet lengths offered, inches
 * @property {number} lengthIn the chosen sheet length; 0: as long as it needs
 * @property {boolean} padToLength a sheet of a chosen length is written at its full length
 * @property {number} edgeIn clear margin along the film's edges, inches
 * @property {number} gapIn space between designs, inches
 * @property {number} minDpi the shop's lowest resolution
 * @property {boolean} trim transparent edges are trimmed off
 * @property {boolean} turn whether the layout mode turns designs (kept for older readers)
 * @property {string} hotFolder the RIP's hot folder; "" when not set
 * @property {string} theme "dark" or "light"
 * @property {string} checker "dark" or "light"
 * @property {boolean} stripDust near-invisible pixels are cleared on the sheet
 * @property {boolean} [searchShorter] the layout is searched further for shorter sheets (on unless false)
 * @property {string} layoutMode "tight", "rows", "bands" or "upright"
 * @property {boolean} fillGaps empty film is filled with gap fillers
 * @property {string} filmCostPerFt film price per foot in dollars, two decimals ("1.20")
 * @property {boolean} drawCuts cut lines are printed on the film
 * @property {boolean} drawLabels customer names are printed when grouping by customer
 * @property {number} fillerMax the most gap fillers on one sheet
 */
/** @typedef {SettingsKeys & {[key: string]: unknown}} Settings */

/**
 * One line of the sheet being built. At most one line per design; `qty` is a whole number of at
 * least 1. A line read from current-sheet.json may carry other keys, which are written back.
 * @typedef {{customer: string, file: string, qty: number, [key: string]: unknown}} SheetItem
 */
/** @typedef {{items: SheetItem[], name: string, [key: string]: unknown}} SheetBeingBuilt */

/** @typedef {{name: string, count: number | null}} Customer */
/** A design of the selected customer as the folder listing gives it. */
/** @typedef {{file: string, size: number, modified: number}} DesignEntry */

/** An axis-aligned box in whole pixels, top-left corner and size. */
/** @typedef {{x: number, y: number, w: number, h: number}} Box */

/**
 * A design's colour tagging as the engine judges it.
 * @typedef {object} ProfileFacts
 * @property {string} kind "none", "srgb" or "icc"
 * @property {string} space four characters: "RGB ", "CMYK", "GRAY", "Lab ", "????" …
 * @property {string} name the profile's description, "sRGB", "no profile" …
 * @property {boolean} srgbLike the design counts as sRGB
 * @property {string} key what profiles are compared by
 */

/**
 * The facts about one design file, kept per customer in .designs.json. Only `v`, `size` and
 * `modified` are always there; absent members are left out of the file. Members written by another
 * version of the application ride along.
 * @typedef {object} DesignInfoKeys
 * @property {number} v the shape version of the facts (3)
 * @property {number} size the file's size in bytes when the facts were worked out
 * @property {number} modified the file's modified time then (milliseconds since 1970)
 * @property {number} [dpiSet] a DPI set in the application through the print width
 * @property {boolean} [filler] marked as a gap filler
 * @property {boolean} [shopFiller] the gap filler may fill gaps on every customer's strip
 * @property {number} [w] pixel width
 * @property {number} [h] pixel height
 * @property {number | null} [dpi] the file's own DPI, one decimal; null when it has none
 * @property {number} [depth] bits per sample
 * @property {ProfileFacts} [profile] the colour profile
 * @property {Box | null} [trim] the box around the visible art, in design pixels; null: none seen
 * @property {boolean} [halo] soft edges make a white-ink halo likely
 * @property {number} [softPct] percentage of the art in soft areas, one decimal
 * @property {boolean} [exact] a full decode succeeded, so `trim` is exact
 * @property {number} [tscale] the factor from design pixels to thumbnail pixels
 * @property {boolean} [noThumb] no thumbnail could be made; the design is still usable
 * @property {string} [error] why the design cannot be used
 */
/** @typedef {DesignInfoKeys & {[key: string]: unknown}} DesignInfo */

/**
 * A customer's facts file: `files` maps each design's file name to its facts; other members are
 * written back unchanged.
 * @typedef {{files: Record<string, DesignInfo>, [key: string]: unknown}} MetaFile
 */

/**
 * A design usable as a gap filler, with its print size in inches.
 * @typedef {{customer: string, file: string, wIn: number, hIn: number, info: DesignInfo}} KnownFiller
 */

/**
 * @typedef {object} FilmStats
 * @property {number} cost dollars, for the length paid for
 * @property {number} saved dollars the fillers saved
 * @property {number} util fraction of the packed sheet covered by designs and fillers
 * @property {number} utilMains fraction covered by the ordered designs alone
 * @property {number} packedIn
 * @property {number} paddedIn
 */

/**
 * An ordered copy on a planned sheet: `line` is the index of its line in the lines the plan was
 * asked for; `box` the part of the design that goes on, in design pixels; `pw` × `ph` its size on
 * the grid upright; x, y, w, h where it lands (sheet pixels, edges included, size after turning).
 * @typedef {{line: number, box: Box, pw: number, ph: number, x: number, y: number, w: number,
 *   h: number, turned: boolean, filler?: undefined}} PlannedCopy
 */
/**
 * A gap filler on a planned sheet: `spec` is the filler's design key, null when unknown.
 * @typedef {{filler: true, spec: string | null, x: number, y: number, w: number, h: number,
 *   turned: boolean}} PlannedFiller
 */
/**
 * One planned sheet in sheet pixels with the edges included: `W` wide, `H` long as written.
 * @typedef {object} PlannedSheet
 * @property {number} W
 * @property {number} H
 * @property {Array<PlannedCopy | PlannedFiller>} placed the ordered copies, then the fillers
 * @property {number[]} cuts y positions of cut guides
 * @property {Array<{name: string, y: number}>} bands one per customer band
 */
/**
 * One layout mode's film cost; `lengthIn` is the film its designs take up, which tells the modes
 * apart where sheets of a fixed full length cost the same in each.
 * @typedef {{mode: string, label: string, cost: number, on: boolean, lengthIn?: number}} ModeCost
 */
/**
 * The live plan of the sheet being built (the `plan_sheet` command's answer). When `problems` is
 * not empty, `sheets` is empty and the plan stops where the problem was found: without a usable
 * line there is no `dpi` and nothing after it; with clashing colour profiles no `notes`.
 * @typedef {object} SheetPlan
 * @property {string[]} problems texts that keep the sheet from being made
 * @property {PlannedSheet[]} sheets
 * @property {string[]} [notes] warnings
 * @property {number} [dpi] always 300
 * @property {number} [count] ordered copies
 * @property {number} [fillerCount] filler copies on all sheets
 * @property {string[]} [fillerList] "{label} × {count}" per filler design, in order of first use
 * @property {number} [packedIn] the sheets' lengths as packed, inches, summed
 * @property {number} [paddedIn] the sheets' lengths as paid for, inches, summed
 * @property {number} [mainSq] square inches of ordered copies
 * @property {number} [fillSq] square inches of fillers
 * @property {FilmStats} [film]
 * @property {ModeCost[]} [modes] one per layout mode, in the table's order
 * @property {number} [searchSavedIn] inches of film the deeper search saved over the standard one (0
 *   when it found nothing shorter or is turned off)
 */

/**
 * One sheet file of an order-sheet record.
 * @typedef {object} OrderSheetEntry
 * @property {string} file the sheet's PNG file name in Order Sheets
 * @property {number} widthIn
 * @property {number} lengthIn
 * @property {number} transfers design copies on the sheet
 * @property {number} fillerCount filler copies on the sheet
 * @property {Array<{name: string, count: number}>} [fillers] written for other readers
 * @property {number} fill percentage of the sheet covered, whole number
 * @property {number} mb the PNG file's size in megabytes, one decimal
 * @property {Array<{customer: string, file: string, x: number, y: number, w: number, h: number,
 *   turned: boolean}>} pieces every design copy (fillers not included), sheet pixels
 */
/**
 * The record of one saved gang sheet (Order Sheets/{name}.json). A record read from disk is
 * tidied into this shape before use; `layoutMode`, `fillGaps` and `fillerCount` are written for
 * other readers only.
 * @typedef {object} OrderSheetRecord
 * @property {string} name
 * @property {string} created ISO 8601 in UTC with milliseconds
 * @property {number} dpi
 * @property {number} depth 8 or 16
 * @property {string} [layoutMode]
 * @property {boolean} [fillGaps]
 * @property {number} [fillerCount]
 * @property {Record<string, unknown>} settings the settings the sheet was made with
 * @property {Array<{customer: string, file: string, qty: number}>} items the lines that were made
 * @property {OrderSheetEntry[]} sheets
 */

/**
 * A design's thumbnail held in memory: the decoded picture for drawing on sheet previews and a
 * display handle (an object URL) for design cards and sheet lines. A picture that could not be
 * decoded is held too, with `picture` null, `url` "" and no size: its users draw a plain box.
 * @typedef {{picture: ImageBitmap | null, url: string, w: number, h: number}} Thumb
 */

/** The two views of the window. */
export const View = Object.freeze({ Designs: "designs", Sheets: "sheets" });

export class AppState {
  /** @type {AppPaths | null} */
  paths = null;
  /** @type {Settings | null} */
  settings = null;
  /** @type {Customer[]} */
  customers = [];
  filter = "";
  letter = "";
  /** @type {string | null} */
  current = null;
  /** @type {DesignEntry[]} */
  designs = [];
  /** The facts files loaded so far, by customer. @type {Map<string, MetaFile>} */
  meta = new Map();
  /** Facts changed on this computer and not yet saved: customer → file names. @type {Map<string, Set<string>>} */
  metaDirty = new Map();
  /** Thumbnails loaded so far, by design key. @type {Map<string, Thumb>} */
  thumbs = new Map();
  /** @type {SheetBeingBuilt} */
  sheet = { items: [], name: "" };
  /** @type {string} */
  view = View.Designs;
  building = false;
  step = "";
  buildError = "";
  /** The last sheet made in this run; `took` is how long making it took, in ms. @type {{record: OrderSheetRecord, warnings: string[], took?: number} | null} */
  result = null;
  announceFill = false;
}

/** The one instance the interface works on. */
export const state = new AppState();
