// The page's one door to the host: every disk, engine and host command goes through `Backend`.
//
// Commands are `POST ipc/<command>` beside the served page, on the desktop's ruvex: scheme and on
// the loopback server alike. A command answers JSON or raw bytes; a failure answers its error text,
// which becomes the message of the rejected promise. File contents travel as raw bytes both ways
// and are never turned into text.

/** @typedef {{name: string, is_dir: boolean, size: number, modified: number}} DirEntry */
/** @typedef {{config: string, defaultLibrary: string, sep: string}} AppPaths */
/** @typedef {(paths: string[]) => void} DropListener */

/**
 * A PNG's header facts: pixel size, bit depth, colour type, the DPI of a pHYs chunk in metres
 * (one decimal, null without one), the iCCP payload in base64 (null without one, and always for
 * grey images), whether an sRGB chunk is there, and whether the image is in colour.
 * @typedef {{w: number, h: number, depth: number, ct: number, dpi: number | null, icc: string | null,
 *   srgb: boolean, color: boolean}} PngHeader
 */
/**
 * What `designFacts` works on: the design Customers/{customer}/{file} of the library folder, its
 * size and modified time from the folder listing, and the facts held before (null when none).
 * @typedef {{library: string, customer: string, file: string, size: number, modified: number,
 *   old?: object | null}} FactsRequest
 */
/**
 * A sheet line for planning and making: the line (customer, file, qty) with the design's facts
 * as `info` (null when it has none).
 * @typedef {{customer: string, file: string, qty: number, info: object | null}} LineWithFacts
 */
/** A known gap filler: its design and facts. @typedef {{customer: string, file: string, info: object}} FillerWithFacts */
/**
 * @typedef {object} PlanRequest
 * @property {LineWithFacts[]} lines the sheet's lines in order
 * @property {object} settings the shop's settings
 * @property {FillerWithFacts[]} [fillers] the known gap fillers
 * @property {string[]} [fillerWarnings] texts shown as notes while gap filling is on
 */
/**
 * @typedef {object} MakeRequest
 * @property {string} library the library folder
 * @property {LineWithFacts[]} lines
 * @property {object} settings
 * @property {FillerWithFacts[]} [fillers]
 * @property {string} [name] the typed sheet name, cleaned by the host; "" for a dated name
 */
/** @typedef {(on: boolean) => void} HoverListener */

/**
 * The bridge the desktop host injects before the page's scripts run.
 * @typedef {object} HostBridge
 * @property {boolean} desktop
 * @property {(type: string, listener: (detail: any) => void) => void} on
 */

/**
 * Where commands go: `ipc/` beside the page's document, whatever the transport and wherever this
 * module sits. Read at the first call, since tests load this module without a document.
 */
function commandBase() {
  return new URL("ipc/", document.baseURI);
}

const KEEPALIVE_LIMIT = 60_000;

/**
 * A message the host sends with a refused call, or a generic text when it sent none.
 * @param {Response} response
 * @param {string} command
 */
async function failureText(response, command) {
  let text = "";
  try {
    text = await response.text();
  } catch {
    text = "";
  }
  if (response.status === 400 && text) return text;
  return text ? `${command} failed: ${text}` : `${command} failed (HTTP ${response.status})`;
}

/**
 * Posts a command and hands back its answer: parsed JSON, or the raw bytes.
 * @param {string} command
 * @param {RequestInit} init
 * @returns {Promise<any>}
 */
async function post(command, init) {
  let response;
  try {
    response = await fetch(new URL(command, commandBase()), { method: "POST", ...init });
  } catch (error) {
    throw new Error(`The app's host did not answer (${command}): ${error instanceof Error ? error.message : String(error)}`);
  }
  if (!response.ok) throw new Error(await failureText(response, command));
  const type = response.headers.get("content-type") || "";
  if (type.startsWith("application/octet-stream")) return new Uint8Array(await response.arrayBuffer());
  const text = await response.text();
  return text === "" ? null : JSON.parse(text);
}

/**
 * Calls a command with named arguments.
 * @param {string} command
 * @param {Record<string, unknown>} [args]
 * @param {{keepalive?: boolean}} [options] keepalive: the call may outlive the page (on unload)
 */
export function callCommand(command, args = {}, { keepalive = false } = {}) {
  const body = JSON.stringify(args);
  return post(command, {
    headers: { "content-type": "application/json" },
    body,
    // A keepalive request outlives the page, but browsers refuse bodies above 64 KiB for it.
    keepalive: keepalive && new TextEncoder().encode(body).length < KEEPALIVE_LIMIT,
  });
}

/**
 * The disk service, the engine and the host's pickers, as promises. `real` is true when the
 * commands reach the real disk, false for the in-memory library.
 */
export class Backend {
  /** @type {boolean} */
  real;

  /** @param {boolean} real */
  constructor(real) {
    this.real = real;
  }

  /** @returns {Promise<AppPaths>} */
  paths() { return callCommand("app_paths"); }
  /** @param {string} path @returns {Promise<DirEntry[]>} */
  listDir(path) { return callCommand("list_dir", { path }); }
  /** @param {string} path @returns {Promise<void>} */
  makeDir(path) { return callCommand("make_dir", { path }); }
  /** @param {string} path @returns {Promise<boolean>} */
  exists(path) { return callCommand("exists", { path }); }
  /** @param {string} path @returns {Promise<Uint8Array>} */
  readBytes(path) { return callCommand("read_bytes", { path }); }
  /** @param {string} path @param {number} len @returns {Promise<Uint8Array>} */
  readHead(path, len) { return callCommand("read_head", { path, len }); }
  /** @param {string} path @returns {Promise<string | null>} */
  readText(path) { return callCommand("read_text", { path }); }
  /**
   * The text with a version that changes whenever the file does ("" when it is not there).
   * @param {string} path @returns {Promise<{text: string | null, version: string}>}
   */
  readTextVersioned(path) { return callCommand("read_text_versioned", { path }); }
  /**
   * Replaces the file only while it is still at `version`; false when another computer changed it
   * meanwhile (read it again, merge, and try again).
   * @param {string} path @param {string} text @param {string} version @returns {Promise<boolean>}
   */
  replaceTextIf(path, text, version) { return callCommand("replace_text_if", { path, text, version }); }

  /**
   * @param {string} path
   * @param {string} text
   * @param {boolean} [newOnly]
   * @param {{keepalive?: boolean}} [options]
   * @returns {Promise<void>}
   */
  writeText(path, text, newOnly = false, options = {}) {
    return callCommand("write_text", { path, text, newOnly: Boolean(newOnly) }, options);
  }

  /**
   * Writes a file's bytes as the request body; a Blob (a picked or dropped file) is sent without
   * being read into the page first. The `new-only` header is sent only when the write must not
   * replace a file, since its presence alone asks for that.
   * @param {string} path
   * @param {Uint8Array | Blob} bytes
   * @param {boolean} [newOnly]
   * @returns {Promise<void>}
   */
  writeBytes(path, bytes, newOnly = false) {
    /** @type {Record<string, string>} */
    const headers = { "content-type": "application/octet-stream", path: encodeURIComponent(path) };
    if (newOnly) headers["new-only"] = "true";
    return post("write_bytes", { headers, body: /** @type {BodyInit} */ (bytes) });
  }

  /** @param {string} from @param {string} to @returns {Promise<void>} */
  copyFile(from, to) { return callCommand("copy_file", { from, to }); }
  /** @param {string} from @param {string} to @returns {Promise<void>} */
  rename(from, to) { return callCommand("rename_path", { from, to }); }
  /** @param {string} path @param {string} library @returns {Promise<void>} */
  remove(path, library) { return callCommand("delete_path", { path, library }); }
  /** @param {string} path @returns {Promise<void>} */
  open(path) { return callCommand("open_path", { path }); }
  /** @param {string} path @returns {Promise<void>} */
  reveal(path) { return callCommand("reveal_path", { path }); }

  /**
   * Calls an entry of the engine's table with its positional arguments.
   * @param {string} name
   * @param {unknown[]} args
   * @returns {Promise<any>}
   */
  gang(name, args) { return callCommand("gang", { name, args }); }

  // The design library's and the sheet workflow's commands. They run on the host's worker threads
  // and reach the disk through the same library as the disk operations above (the real disk or
  // the in-memory one). Records are sent and answered as plain JSON; the answers' shapes are the
  // records of core/state.js named below, which callers cast them to.

  /**
   * A PNG's header facts from the first 65536 bytes of the file at `path`, without decoding it.
   * Fails with "not a PNG file", "no image header" or "the image header is cut short", or with the
   * disk's text when the file cannot be read.
   * @param {string} path
   * @returns {Promise<PngHeader>}
   */
  pngHeader(path) { return callCommand("png_header", { path }); }

  /**
   * Works out a design's facts afresh and writes its thumbnail to Customers/{customer}/.thumbs/{file},
   * replacing any file there. The answer is a `DesignInfo` (core/state.js) with `v`, `size` and
   * `modified` as given and `dpiSet`, `filler` and `shopFiller` carried over from `old`. The
   * design's own faults (unreadable, not a PNG, cannot be decoded, nothing visible) never fail the
   * call: they end up in the answer's `error`; a thumbnail that cannot be made or written sets
   * `noThumb`. Fails only when customer or file is not a single name inside the library.
   * @param {FactsRequest} request
   * @returns {Promise<unknown>} a DesignInfo
   */
  designFacts({ library, customer, file, size, modified, old = null }) {
    return callCommand("design_facts", { library, customer, file, size, modified, old });
  }

  /**
   * Works out the facts of several designs of one customer at once (at most 16), in one round
   * trip: their DesignInfos in the order asked.
   * @param {string} library @param {string} customer
   * @param {Array<{file: string, size: number, modified: number, old?: object | null}>} designs
   * @returns {Promise<unknown[]>}
   */
  async designFactsBatch(library, customer, designs) {
    const answer = await callCommand("design_facts_batch", {
      library, customer, designs: designs.map(({ file, size, modified, old = null }) => ({ file, size, modified, old })),
    });
    if (!Array.isArray(answer) || answer.length !== designs.length) {
      throw new Error(`design_facts_batch answered ${Array.isArray(answer) ? answer.length : "no"} facts for ${designs.length} designs`);
    }
    return answer;
  }

  /**
   * Plans the sheet from the lines' saved facts without reading a file: a `SheetPlan`
   * (core/state.js). An ordered copy on a planned sheet names its line by its index in `lines`.
   * Unusable lines, clashing profiles and designs that do not fit are `problems` of the plan,
   * not failures of the call.
   * @param {PlanRequest} request
   * @returns {Promise<unknown>} a SheetPlan
   */
  planSheet({ lines, settings, fillers = [], fillerWarnings = [] }) {
    return callCommand("plan_sheet", { lines, settings, fillers, fillerWarnings });
  }

  /**
   * Makes the sheet: reads the designs and usable fillers, builds, claims a free name in Order
   * Sheets by writing the record new-only ("-2", "-3", … when taken; "GS-{date}-{time}" when `name`
   * cleans to nothing), then writes each sheet PNG new-only. Answers `{record, warnings}`, the
   * record being an `OrderSheetRecord` (core/state.js). Only one sheet is made at a time: a call
   * while one runs fails with "A sheet is already being made." A build that cannot be made fails
   * with all its problems, one per line; nothing is written then.
   * @param {MakeRequest} request
   * @returns {Promise<{record: unknown, warnings: string[]}>}
   */
  makeSheet({ library, lines, settings, fillers = [], name = "" }) {
    return callCommand("make_sheet", { library, lines, fillers, settings, name });
  }

  /**
   * The progress of the sheet being made, answered at any moment (also while `makeSheet` runs):
   * `building` and the progress line `step` ("" when idle).
   * @returns {Promise<{building: boolean, step: string}>}
   */
  makeStep() { return callCommand("make_step"); }

  /**
   * Copies a saved sheet's PNG files into the hot folder, never replacing a file there (" (2)",
   * " (3)", …). `record` is the record's name in Order Sheets, or the record itself. Answers the
   * names used in the hot folder, in sheet order. Fails when no hot folder is set or a sheet
   * file named in the record is not a plain PNG name inside Order Sheets.
   * @param {{library: string, hotFolder: string, record: string | object}} request
   * @returns {Promise<{copied: string[]}>}
   */
  sendToHotFolder({ library, hotFolder, record }) {
    return callCommand("send_to_hot_folder", { library, hotFolder, record });
  }

  /**
   * Removes a save that stopped before its record was finished: the sheets saved under its claim,
   * then the claim. Refused for a finished order and for a claim young enough to be still saving.
   * @param {{library: string, name: string}} args
   * @returns {Promise<void>}
   */
  discardUnfinishedSave({ library, name }) {
    return callCommand("discard_unfinished_save", { library, name });
  }

  /** @param {string} _title @param {string} _start @returns {Promise<string | null>} */
  async pickFolder(_title, _start) { throw new Error("Choosing a folder needs the desktop app."); }
  /** @returns {Promise<string[]>} */
  async pickPngs() { throw new Error("Choosing files needs the desktop app."); }
  /** @param {DropListener} _cb @param {HoverListener} _hover */
  onDrop(_cb, _hover) {}
  /** Calls back whenever the window comes back to the front. @param {() => void} _cb */
  onFocus(_cb) {}
  /** Adds a line to the diagnostic log where the host keeps one. @param {string} _text */
  async logLine(_text) {}
}

/** The desktop host: the real disk, the system's pickers and the window's own drop events. */
export class DesktopBackend extends Backend {
  /** @type {HostBridge} */
  #bridge;

  /** @param {HostBridge} bridge */
  constructor(bridge) {
    super(true);
    this.#bridge = bridge;
  }

  /** @param {string} title @param {string} start @returns {Promise<string | null>} */
  pickFolder(title, start) { return callCommand("pick_folder", { title, start: start || "" }); }

  /** @returns {Promise<string[]>} */
  async pickPngs() {
    const paths = await callCommand("pick_pngs");
    return Array.isArray(paths) ? paths : [];
  }

  /** @param {DropListener} cb @param {HoverListener} hover */
  onDrop(cb, hover) {
    this.#bridge.on("hover", (detail) => hover(Boolean(detail?.on)));
    this.#bridge.on("drop", (detail) => cb(Array.isArray(detail?.paths) ? detail.paths : []));
    // The host takes drops from the window itself; the web view must never open a dropped file.
    for (const type of ["dragover", "drop"]) {
      window.addEventListener(type, (event) => event.preventDefault());
    }
  }

  /** @param {() => void} cb */
  onFocus(cb) { this.#bridge.on("focus", () => cb()); }

  /** @param {string} text */
  async logLine(text) { await callCommand("log_line", { text }); }
}

/**
 * An ordinary browser: the commands of the loopback server (the in-memory library, or the real
 * disk when the server was started so), and the browser's own file chooser, drops, prompt and
 * notice. Picked and dropped files are stored under `pickedFolder`.
 */
export class BrowserBackend extends Backend {
  /** @type {string} */
  pickedFolder;

  /** @param {boolean} real @param {string} pickedFolder */
  constructor(real, pickedFolder) {
    super(real);
    this.pickedFolder = pickedFolder.replace(/\/+$/, "") || "/Picked";
  }

  /**
   * Shows a stored PNG in a new page of the browser; nothing for a folder or a missing file.
   * @param {string} path
   */
  async open(path) {
    if (!/\.png$/i.test(path) || !(await this.exists(path))) return;
    const bytes = await this.readBytes(path);
    const url = URL.createObjectURL(new Blob([/** @type {BlobPart} */ (bytes)], { type: "image/png" }));
    window.open(url, "_blank", "noopener");
    // The new page holds its own copy once it has loaded; the page's copy goes after a while.
    setTimeout(() => URL.revokeObjectURL(url), 60_000);
  }

  /** @param {string} path */
  async reveal(path) {
    window.alert(`In the desktop app this shows ${path} in Finder or File Explorer.`);
  }

  /** @param {string} title @param {string} start @returns {Promise<string | null>} */
  async pickFolder(title, start) {
    const where = this.real ? " (a folder path)" : " (a folder path in the demo library)";
    const answer = window.prompt(`${title}${where}`, this.real ? start || "" : "/Demo Library");
    return answer === null ? null : answer;
  }

  /** Opens the browser's file chooser and stores each chosen PNG. */
  async pickPngs() {
    const files = await chooseFiles();
    return this.#storeAll(files);
  }

  /** @param {DropListener} cb @param {HoverListener} hover */
  onDrop(cb, hover) {
    /** @param {DragEvent} event */
    const hasFiles = (event) => Array.from(event.dataTransfer?.types || []).includes("Files");
    window.addEventListener("dragenter", (event) => {
      if (!hasFiles(event)) return;
      event.preventDefault();
      hover(true);
    });
    window.addEventListener("dragover", (event) => {
      if (!hasFiles(event)) return;
      event.preventDefault();
      if (event.dataTransfer) event.dataTransfer.dropEffect = "copy";
      hover(true);
    });
    window.addEventListener("dragleave", (event) => {
      // Only a drag that leaves the page itself ends the hover, not one moving between elements.
      if (event.relatedTarget === null) hover(false);
    });
    window.addEventListener("drop", (event) => {
      event.preventDefault();
      hover(false);
      const files = Array.from(event.dataTransfer?.files || []);
      this.#storeAll(files).then(cb, (error) => reportDropFailure(error));
    });
  }

  /** @param {() => void} cb */
  onFocus(cb) { window.addEventListener("focus", () => cb()); }

  /** @param {File[]} files @returns {Promise<string[]>} */
  async #storeAll(files) {
    const paths = [];
    for (const file of files) {
      const path = `${this.pickedFolder}/${file.name}`;
      await this.writeBytes(path, file, false);
      paths.push(path);
    }
    return paths;
  }
}

/** Where a failure to store dropped files goes; the interface sets it to its `fail`. */
/** @type {(error: unknown) => void} */
let reportDropFailure = (error) => console.error(error);

/** @param {(error: unknown) => void} report */
export function onDropFailure(report) {
  reportDropFailure = report;
}

/**
 * Shows the browser's file chooser for several PNG images; an empty list when cancelled.
 * @returns {Promise<File[]>}
 */
function chooseFiles() {
  return new Promise((resolve) => {
    const input = document.createElement("input");
    input.type = "file";
    input.multiple = true;
    input.accept = ".png,image/png";
    input.hidden = true;
    const done = new AbortController();
    /** @param {File[]} files */
    const finish = (files) => {
      done.abort();
      input.remove();
      resolve(files);
    };
    input.addEventListener("change", () => finish(Array.from(input.files || [])), { signal: done.signal });
    input.addEventListener("cancel", () => finish([]), { signal: done.signal });
    document.body.append(input);
    input.click();
  });
}

/** @type {Backend | null} */
let current = null;

/**
 * Connects to the host once: the desktop bridge when it is there, the loopback server otherwise.
 * @returns {Promise<Backend>}
 */
export async function connectBackend() {
  if (current) return current;
  const bridge = /** @type {any} */ (globalThis).ruvexHost;
  if (bridge && typeof bridge.on === "function") {
    current = new DesktopBackend(bridge);
  } else {
    const info = await callCommand("host_info");
    current = new BrowserBackend(Boolean(info?.real), String(info?.pickedFolder || "/Picked"));
  }
  return current;
}

/**
 * The connected backend. Fails before `connectBackend` has finished.
 * @returns {Backend}
 */
export function backend() {
  if (!current) throw new Error("The app is still starting. Please try again in a moment.");
  return current;
}

/**
 * Puts a backend in place without connecting (tests use a fake one).
 * @param {Backend | null} replacement
 */
export function useBackend(replacement) {
  current = replacement;
}
