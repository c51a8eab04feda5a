// Every action of the design library, by name, for the app to register in one go.

import { customerActions } from "./customers.js";
import { customerFolderActions } from "./customer_actions.js";
import { cardActions } from "./design_card.js";
import { designActions } from "./design_actions.js";
import { addPngs } from "./import.js";

export const libraryActions = Object.freeze({
  ...customerActions,
  ...customerFolderActions,
  ...designActions,
  ...cardActions,
  addPngs,
});
