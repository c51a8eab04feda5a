// The JSON type used across Ruvex: member order is kept, so records read and written again keep
// their shape and any members this version does not know.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

namespace ruvex {

using Json = nlohmann::ordered_json;

// How deeply lists and objects may nest in any JSON the system reads: a command's arguments, a
// job, an order-sheet record. What the page and the files hold nest a few levels; working on a
// value nested far deeper (copying, comparing or writing it) recurses once per level, so such a
// text is refused before it is parsed.
inline constexpr size_t kMaxJsonDepth = 128;

// Whether the lists and objects of a JSON text nest at most `most` levels deep, found in one pass
// over the bytes without parsing (brackets inside strings do not count). A text that is not JSON
// at all may pass; the parser then refuses it.
bool isJsonNestingWithin(std::string_view text, size_t most = kMaxJsonDepth);

}  // namespace ruvex
