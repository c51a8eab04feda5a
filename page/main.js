// The page's entry point. Beside the app it names every module of the page, so that the browser
// asks for them all as soon as it has read this one, instead of one level of imports after another
// (through the window's scheme each level waits on the one above). Each module still runs after
// its own imports; none does anything at its top level beyond defining what it exports.

import { start } from "./app/start.js";
import "./app/actions.js";
import "./app/refresh.js";
import "./app/views.js";
import "./core/customer_color.js";
import "./core/dialogs.js";
import "./core/dispatch.js";
import "./core/dom.js";
import "./core/failure.js";
import "./core/folders.js";
import "./core/helpers.js";
import "./core/json_text.js";
import "./core/look.js";
import "./core/notice.js";
import "./core/ordered_json.js";
import "./core/shop_rules.js";
import "./core/state.js";
import "./core/toast.js";
import "./host/backend.js";
import "./library/actions.js";
import "./library/customer_actions.js";
import "./library/customers.js";
import "./library/design_actions.js";
import "./library/design_card.js";
import "./library/designs.js";
import "./library/facts.js";
import "./library/import.js";
import "./library/notices.js";
import "./library/pick.js";
import "./library/rewrite_records.js";
import "./library/rules.js";
import "./library/settings.js";
import "./library/settings_dialog.js";
import "./library/thumbs.js";
import "./sheet/history.js";
import "./sheet/lines.js";
import "./sheet/make.js";
import "./sheet/modes.js";
import "./sheet/notices.js";
import "./sheet/panel.js";
import "./sheet/panel_actions.js";
import "./sheet/panel_body.js";
import "./sheet/panel_head.js";
import "./sheet/panel_previews.js";
import "./sheet/panel_rules.js";
import "./sheet/plan.js";
import "./sheet/preview.js";
import "./sheet/records.js";
import "./sheet/result.js";
import "./sheet/sheet_file.js";

start();
