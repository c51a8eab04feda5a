// Start-up: the look, the actions, the one list binding what the features tell each other, the
// dispatcher, then settings, the sheet being built, library folders and the three columns.

import { connectBackend, onDropFailure } from "../host/backend.js";
import { shellActions } from "./actions.js";
import { registerActions, wire } from "../core/dispatch.js";
import { fail, setLogSink } from "../core/failure.js";
import { join } from "../core/helpers.js";
import { applyLook, renderSizeChip } from "../core/look.js";
import { refreshFromDisk } from "./refresh.js";
import { state, View } from "../core/state.js";
import { toast } from "../core/toast.js";
import { setView } from "./views.js";
import { libraryActions } from "../library/actions.js";
import { countCustomers, CUSTOMERS, followSheet, listCustomers, renderCustomers } from "../library/customers.js";
import { followLines, renderDesigns, renderDesignsHead, resetCardQuantities } from "../library/designs.js";
import { importPngs } from "../library/import.js";
import { libraryNotices } from "../library/notices.js";
import { settingsDialogActions } from "../library/settings_dialog.js";
import { loadSettings, saveSettingsSoon, takeSettingsNotice } from "../library/settings.js";
import { historyActions, ORDER_SHEETS, renderHistory } from "../sheet/history.js";
import { addToSheet, dropLinesOf, renameLines } from "../sheet/lines.js";
import { makeActions } from "../sheet/make.js";
import { sheetNotices } from "../sheet/notices.js";
import { refreshSheet } from "../sheet/panel.js";
import { panelActions, panelKey } from "../sheet/panel_actions.js";
import { loadSheet, saveSheetBeforeLeaving } from "../sheet/sheet_file.js";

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

/**
 * Every notice one feature gives and what the others do about it, in one list: the only place
 * where the features meet.
 */
function bindNotices() {
  const { refreshing, linesChanged, madeTakenOff, settingsChanged, layoutChanged, sheetReplaced } = sheetNotices;
  refreshing.bind(followSheet);
  linesChanged.bind(followLines);
  madeTakenOff.bind(resetCardQuantities);
  settingsChanged.bind(saveSettingsSoon);
  layoutChanged.bind(redrawCards);
  sheetReplaced.bind(() => setView(View.Designs));

  const { addAsked, designsChanged, settingsSaved, customerLeft, customerRenamed, designRenamed, designDeleted } = libraryNotices;
  addAsked.bind(addToSheet);
  designsChanged.bind(refreshSheet);
  settingsSaved.bind(refreshSheet);
  settingsSaved.bind(() => (state.view === View.Sheets ? renderHistory() : undefined));
  customerLeft.bind((customer) => dropLinesOf(customer));
  customerRenamed.bind((old, name) => renameLines({ customer: old, to: { customer: name } }));
  designRenamed.bind((customer, file, renamed) => renameLines({ customer, file, to: { file: renamed } }));
  designDeleted.bind((customer, file) => dropLinesOf(customer, file));
}

/** Redraws the design cards when a customer is selected. */
function redrawCards() {
  if (state.current) renderDesigns();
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
  registerActions(makeActions);
  registerActions(panelActions);
  bindNotices();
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
    leave: saveSheetBeforeLeaving,
    shortcut: panelKey,
  });
  try {
    const settings = await loadSettings();
    await loadSheet();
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
