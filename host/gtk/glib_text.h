// Text handed back by GLib, GTK and WebKit calls, which may be null.
#pragma once

#include <string>

namespace ruvex {

// The text, or the empty string for null.
inline std::string toString(const char* text) {
  return text == nullptr ? std::string() : std::string(text);
}

}  // namespace ruvex
