// Reading JSON the way the page writes it.
#include "engine/loose_json.h"

namespace ruvex {

// The fallback is one static null, so the returned reference stays valid even when o is no object
// or lacks the key.
const Json& memberOrNull(const Json& o, const char* key) {
  static const Json kNull;
  if (!o.is_object()) return kNull;
  auto it = o.find(key);
  return it == o.end() ? kNull : *it;
}

const Json::array_t& elementsOf(const Json& v) {
  static const Json::array_t kNone;
  return v.is_array() ? v.get_ref<const Json::array_t&>() : kNone;
}

std::string textOrEmpty(const Json& o, const char* key) {
  const Json& v = memberOrNull(o, key);
  return v.is_string() ? v.get<std::string>() : "";
}

std::optional<double> numberOrNone(const Json& o, const char* key) {
  const Json& v = memberOrNull(o, key);
  if (!v.is_number()) return std::nullopt;
  return v.get<double>();
}

bool truthy(const Json& v) {
  if (v.is_null() || v.is_discarded()) return false;
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) {
    double d = v.get<double>();
    // NaN is the one value unequal to itself, so d == d makes it false along with 0 and -0.
    return d != 0 && d == d;
  }
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  // Lists and objects are true even when empty.
  return true;
}

}  // namespace ruvex
