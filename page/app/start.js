// Start-up: the look, the dispatcher, then settings, library folders and the three columns.

import { connectBackend, onDropFailure } from "../host/backend.js";
import { shellActions, refreshSheet } from "./actions.js";
import { registerActions, wire } from "../core/dispatch.js";
import { fail, setLogSink } from "../core/failure.js";
import { join } from "../core/helpers.js";
import { applyLook, renderSizeChip } from "../core/look.js";
import { refreshFromDisk, refreshHooks } from "./refresh.js";
import { state, View } from "../core/state.js";
import { toast } from "../core/toast.js";
import { libraryActions } from "../library/actions.js";
import { countCustomers, CUSTOMERS, followSheet, listCustomers, renderCustomers } from "../library/customers.js";
import { renderDesignCard, renderDesigns, renderDesignsHead } from "../library/designs.js";
import { readMetaFile } from "../library/facts.js";
import { importPngs } from "../library/import.js";
import { pickCustomer } from "../library/pick.js";
import { settingsDialogActions } from "../library/settings_dialog.js";
import {
  isSheetSavePending, loadSettings, saveSheetNow, saveSheetSoon, takeSettingsNotice,
} from "../library/settings.js";
import { historyActions, ORDER_SHEETS } from "../sheet/history.js";
import { lineHooks, sheetLineActions } from "../sheet/lines.js";
import { makeActions } from "../sheet/make.js";
import { panelHooks } from "../sheet/panel.js";

/** @typedef {import("../host/backend.js").Backend} Backend */

/**
 * Shows the designs column's drop look while files are dragged over a selected customer.
 * @param {boolean} on
 */
function showDropLook(on) {
  const hint = document.getElementById("dropHint");
  if (hint) hint.hidden = !(on && state.view === View.Designs && state.current);
}

/** @param {string[]} paths */
async function dropped(paths) {
  if (state.view !== View.Designs) return;
  await importPngs(paths);
}

let started = false;

/**
 * Runs once when the page has loaded. A failed step is shown as an error toast and ends start-up;
 * the settings dialog's choice of another library is then the way on.
 */
export async function start() {
  if (started) return;
  started = true;
  applyLook();
  registerActions({ ...shellActions, ...libraryActions });
  registerActions(settingsDialogActions);
  registerActions(historyActions);
  refreshHooks.readMetaFile = readMetaFile;
  refreshHooks.pickCustomer = pickCustomer;
  registerActions(sheetLineActions);
  lineHooks.saveSheetSoon = saveSheetSoon;
  panelHooks.linesChanged = followSheet;
  lineHooks.redrawCard = (customer, file) => {
    if (customer === state.current) renderDesignCard(file);
  };
  registerActions(makeActions);
  renderCustomers();
  renderDesignsHead();
  renderDesigns();
  /** @type {Backend} */
  let host;
  try {
    host = await connectBackend();
  } catch (error) {
    fail(error);
    return;
  }
  setLogSink((line) => host.logLine(line));
  onDropFailure(fail);
  wire({
    onDrop: (cb, hover) => host.onDrop(cb, hover),
    onFocus: (cb) => host.onFocus(cb),
    drop: dropped,
    hover: showDropLook,
    focus: refreshFromDisk,
    leave: () => {
      if (isSheetSavePending()) saveSheetNow();
    },
  });
  try {
    const settings = await loadSettings();
    applyLook();
    renderSizeChip();
    await host.makeDir(join(settings.library, CUSTOMERS));
    await host.makeDir(join(settings.library, ORDER_SHEETS));
    renderDesignsHead();
    renderDesigns();
    await listCustomers();
    // The customers are listed and take clicks; the sheet and the customers' design counts follow.
    performance.mark("ruvex:customers-listed");
    refreshSheet();
    await countCustomers();
    const notice = takeSettingsNotice();
    if (notice) toast(notice, true);
    else if (!host.real) toast("Demo mode (in a browser): files live in memory only.");
  } catch (error) {
    fail(error);
  }
  document.documentElement.dataset.ready = "true";
  performance.mark("ruvex:ready");
}
