// What the design library tells the rest of the page; the app binds each notice to its listeners.

import { Notice } from "../core/notice.js";

export const libraryNotices = Object.freeze({
  /** A design card asks for copies of its design on the sheet, with the quantity as typed. */
  addAsked: /** @type {Notice<[customer: string, file: string, typed: string | undefined]>} */ (new Notice()),
  /** Designs' facts, files or names changed in a way the sheet panel may show. */
  designsChanged: /** @type {Notice<[]>} */ (new Notice()),
  /** The settings dialog saved new settings. */
  settingsSaved: /** @type {Notice<[]>} */ (new Notice()),
  /** A customer's folder left Customers (archived, deleted, gone): its designs are no more. */
  customerLeft: /** @type {Notice<[customer: string]>} */ (new Notice()),
  /** A customer was renamed. */
  customerRenamed: /** @type {Notice<[old: string, name: string]>} */ (new Notice()),
  /** A customer's design was renamed. */
  designRenamed: /** @type {Notice<[customer: string, file: string, renamed: string]>} */ (new Notice()),
  /** A customer's design was deleted. */
  designDeleted: /** @type {Notice<[customer: string, file: string]>} */ (new Notice()),
});
