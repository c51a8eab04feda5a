// The bridge script and the event scripts the host sends through it.
#include "host/web/bridge_script.h"

namespace ruvex {

namespace {

constexpr std::string_view kBridgeScript = R"JS((() => {
  "use strict";
  const listeners = new Map([["drop", new Set()], ["hover", new Set()], ["focus", new Set()]]);
  const on = (type, listener) => {
    const set = listeners.get(type);
    if (!set) throw new TypeError("unknown host event: " + String(type));
    if (typeof listener !== "function") throw new TypeError("a host event listener must be a function");
    set.add(listener);
    return () => { set.delete(listener); };
  };
  const emit = (type, detail) => {
    const set = listeners.get(type);
    if (!set) return;
    const frozen = Object.freeze(detail);
    for (const listener of [...set]) {
      try { listener(frozen); } catch (e) { console.error(e); }
    }
  };
  // The page's look ("dark" or "light", on the root element), told to the host whenever it changes,
  // so that the window's own pop-ups (a drop-down's list) follow it.
  const lookHandler = window.webkit?.messageHandlers?.ruvexLook;
  if (lookHandler && typeof document !== "undefined") {
    let told = "";
    const tell = () => {
      const look = document.documentElement?.dataset.theme === "light" ? "light" : "dark";
      if (look !== told) lookHandler.postMessage((told = look));
    };
    new MutationObserver(tell).observe(document, { subtree: true, attributes: true, attributeFilter: ["data-theme"] });
  }
  Object.defineProperty(window, "ruvexHost", { value: Object.freeze({ desktop: true, on }) });
  Object.defineProperty(window, "__ruvexHostEmit", { value: emit });
})();)JS";

}  // namespace

std::string_view bridgeScript() {
  return kBridgeScript;
}

std::string bridgeEventScript(std::string_view type, const Json& detail) {
  // JSON with every non-ASCII character escaped is a valid script expression (U+2028 and U+2029
  // included, which a script literal would otherwise take as line ends).
  const auto ascii = [](const Json& value) {
    return value.dump(-1, ' ', true, Json::error_handler_t::replace);
  };
  return "window.__ruvexHostEmit?.(" + ascii(Json(std::string(type))) + ", " + ascii(detail) + ");";
}

}  // namespace ruvex
