// Reading JSON the way the page writes it: a member that is missing or of another type reads as
// nothing rather than failing. For records whose every check is made by the reader that uses these;
// the strict reader of the engine's own requests is geometry_json.
#pragma once

#include <optional>
#include <string>

#include "engine/json.h"

namespace ruvex {

// The member `key` of o, or a null value when o is not an object or has no such member. The
// reference stays valid as long as o does.
const Json& memberOrNull(const Json& o, const char* key);

// The elements of v when it is a list, else no elements.
const Json::array_t& elementsOf(const Json& v);

// The member `key` of o when it is text, else "".
std::string textOrEmpty(const Json& o, const char* key);

// The member `key` of o when it is a number, else none.
std::optional<double> numberOrNone(const Json& o, const char* key);

// The truth of a setting or fact the way the page reads it: false, 0, "", null and missing are false.
bool truthy(const Json& v);

}  // namespace ruvex
