// Joining the parts of a path the page sends, where a slash and a backslash both separate.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace ruvex {

// Joins path parts with "/": the first part loses its trailing separators, every later part its
// leading and trailing ones, slashes and backslashes alike. The disk's own joins of real paths,
// where a backslash is an ordinary character, are posix_io's joinPath.
std::string joinParts(std::initializer_list<std::string_view> parts);

}  // namespace ruvex
