// The interface's one state record, created when the page loads and kept for the life of the window.

/** @typedef {{config: string, defaultLibrary: string, sep: string}} AppPaths */
/** @typedef {{customer: string, file: string, qty: number}} SheetItem */
/** @typedef {{items: SheetItem[], name: string, [key: string]: unknown}} SheetBeingBuilt */
/** @typedef {Record<string, any>} Settings */
/** @typedef {{name: string, count: number | null}} Customer */
/** @typedef {{file: string, size: number, modified: number}} DesignEntry */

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
  /** @type {Map<string, {files: Record<string, any>}>} */
  meta = new Map();
  /** @type {Map<string, Set<string>>} */
  metaDirty = new Map();
  /** @type {Map<string, unknown>} */
  thumbs = new Map();
  /** @type {SheetBeingBuilt} */
  sheet = { items: [], name: "" };
  /** @type {string} */
  view = View.Designs;
  building = false;
  step = "";
  buildError = "";
  /** @type {{record: any, warnings: string[]} | null} */
  result = null;
  announceFill = false;
}

/** The one instance the interface works on. */
export const state = new AppState();
