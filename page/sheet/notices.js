// What the sheet feature tells the rest of the page; the app binds each notice to its listeners.

import { Notice } from "../core/notice.js";

/**
 * Which designs a change of the sheet's lines touched: one design, every design of one customer,
 * or (neither given) any design.
 * @typedef {{customer?: string, file?: string}} LinesScope
 */

export const sheetNotices = Object.freeze({
  /** A refresh of the sheet panel starts: the sheet's lines may have changed. */
  refreshing: /** @type {Notice<[]>} */ (new Notice()),
  /** The sheet's lines changed for the designs in the scope (their cards show the copies). */
  linesChanged: /** @type {Notice<[LinesScope]>} */ (new Notice()),
  /** The panel changed a setting, which is to be saved. */
  settingsChanged: /** @type {Notice<[]>} */ (new Notice()),
  /** The panel changed how designs go on the sheet (trim, layout mode): the cards' notes follow. */
  layoutChanged: /** @type {Notice<[]>} */ (new Notice()),
  /**
   * What went on the sheet just made was taken off the sheet being built ("Done"): the designs,
   * each once, whose typed copies are spent.
   */
  madeTakenOff: /** @type {Notice<[Array<{customer: string, file: string}>]>} */ (new Notice()),
  /** The sheet being built was replaced by an order sheet's lines, to be changed in the designs view. */
  sheetReplaced: /** @type {Notice<[]>} */ (new Notice()),
});
