// The bridge: a small script placed into the page before any of the page's own scripts run. It
// defines the frozen `window.ruvexHost` ({desktop: true, on(type, listener)}) and the hidden
// `window.__ruvexHostEmit(type, detail)` through which the host hands events to the listeners.
//
//   on("drop", listener)   listener({paths: [absolute paths]}) once files were dropped
//   on("hover", listener)  listener({on: true|false}) while files are dragged over the window
//   on("focus", listener)  listener({}) when the window comes back to the front
//
// `on` returns a function that takes the listener off again; an unknown type or a listener that is
// not a function throws a TypeError. Listeners get a frozen detail, and one that throws does not
// keep the others from hearing the event.
//
// Where the host offers the script message handler "ruvexLook", the bridge posts the page's look to
// it ("dark" or "light", from the root element's data-theme) each time it changes.
#pragma once

#include <string>
#include <string_view>

#include "engine/json.h"

namespace ruvex {

// The script to place at the start of the page's top frame.
std::string_view bridgeScript();

// The script the host runs in the page to deliver one event: plain ASCII whatever `detail` holds
// (text that is not valid UTF-8 is replaced, never a failure), and harmless in a page without the
// bridge.
std::string bridgeEventScript(std::string_view type, const Json& detail);

}  // namespace ruvex
