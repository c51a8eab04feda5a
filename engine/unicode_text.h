// Unicode case mapping shared by everything that compares names without regard to letter case.
#pragma once

#include <string>
#include <string_view>

namespace ruvex {

// Full Unicode lower-casing of UTF-8 text in the root locale ("Straße" stays, "ΣΑΣ" gets its final
// sigma); invalid sequences are read as U+FFFD first.
std::string lowerCase(std::string_view text);

}  // namespace ruvex
