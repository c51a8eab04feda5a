// The diagnostic log: one file, ruvex.log in the configuration folder, to which the page appends a
// line for every failure it shows. The file never grows without bound: past kLogRotateBytes it is
// moved aside to ruvex.old.log (replacing the previous one) and started afresh.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ruvex {

inline constexpr size_t kLogRotateBytes = size_t{4} << 20;
inline constexpr size_t kLogLineMaxBytes = size_t{64} << 10;

// The line as it is written: the local time, a space and the text, continuation lines indented by
// two spaces, control characters other than tab dropped, cut at kLogLineMaxBytes.
std::string formatLogLine(std::string_view text, std::string_view timestamp);

// Appends one line to the log file at `path`, making its folder when missing. Returns the reason
// when it could not.
std::string appendLogLine(const std::string& path, std::string_view text);

}  // namespace ruvex
