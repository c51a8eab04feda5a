// The JSON type used across Ruvex: member order is kept, so records read and written again keep
// their shape and any members this version does not know.
#pragma once

#include <nlohmann/json.hpp>

namespace ruvex {

using Json = nlohmann::ordered_json;

}  // namespace ruvex
