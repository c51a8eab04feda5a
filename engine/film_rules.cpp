// Film statistics and settings rules.
#include "engine/film_rules.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "engine/number_text.h"
#include "engine/shop_rules.h"

namespace ruvex {

namespace {

// Absent keys, values of another type and a non-object all give no value, so each caller picks its
// own fallback. A number stored as text is not converted.
std::optional<double> numberAt(const Json& o, const char* key) {
  if (!o.is_object()) return std::nullopt;
  const auto it = o.find(key);
  if (it == o.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// Follows JavaScript's truthiness: null, false, 0, NaN and the empty string are false, while
// arrays and objects are true even when empty.
bool isTruthy(const Json& v) {
  if (v.is_null()) return false;
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) {
    const double d = v.get<double>();
    return d != 0 && !std::isnan(d);
  }
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  return true;
}

}  // namespace

// Example: width 20, packed 100, padded 120, mains 1000 sq in, fillers 500 and rate 6. The cost is
// 120 / 12 * 6 = 60, util is 1500 / 2000 = 0.75 and utilMains is 0.5.
FilmStats gangFilmStats_(const Json& o) {
  FilmStats s;
  const double widthIn = numberAt(o, "widthIn").value_or(0);
  s.packedIn = numberAt(o, "packedIn").value_or(0);
  s.paddedIn = numberAt(o, "paddedIn").value_or(s.packedIn);
  const double mainSqIn = numberAt(o, "mainSqIn").value_or(0);
  const double fillerSqIn = numberAt(o, "fillerSqIn").value_or(0);
  const double rate = numberAt(o, "rate").value_or(0);

  const double area = widthIn * s.packedIn;
  s.cost = rate > 0 ? s.paddedIn / 12 * rate : 0;
  // Prices the film the fillers would need if packed as densely as the mains: 500 * 100 / 1000 =
  // 50 inches, or 25 at a rate of 6. The guards also prevent a division by zero.
  s.saved = rate > 0 && fillerSqIn > 0 && mainSqIn > 0 && s.packedIn > 0
                ? fillerSqIn * s.packedIn / mainSqIn / 12 * rate
                : 0;
  if (area > 0) {
    s.util = (mainSqIn + fillerSqIn) / area;
    s.utilMains = mainSqIn / area;
  }
  return s;
}

std::string gangSavingsCaption_(double count, double sqIn) {
  // Halves round up, so 12.5 shows as 13; an infinite or NaN area shows as 0.
  const double rounded = std::isfinite(sqIn) ? std::floor(sqIn + 0.5) : 0;
  return shortestNumber(count) + " extra pieces \u00b7 " + shortestNumber(rounded) + " sq in";
}

// Works on a copy and fills in only what is missing, so other saved keys survive. Anything but an
// object starts from an empty one.
Json gangMigrateSettings_(const Json& saved) {
  Json out = saved.is_object() ? saved : Json::object();
  // Must be asked before saved[key], since indexing a const object with an absent key is
  // undefined.
  const auto has = [&](const char* key) { return saved.is_object() && saved.contains(key); };
  if (!has("layoutMode")) {
    // Only a stored boolean false selects Upright.
    const bool turnOff = has("turn") && saved["turn"].is_boolean() && !saved["turn"].get<bool>();
    out["layoutMode"] = std::string(layoutModeName(turnOff ? LayoutMode::Upright : LayoutMode::Tight));
  }
  // Null and empty text count as missing too, but a saved 0 is kept.
  const bool costMissing =
      !has("filmCostPerFt") || saved["filmCostPerFt"].is_null() ||
      (saved["filmCostPerFt"].is_string() && saved["filmCostPerFt"].get_ref<const std::string&>().empty());
  if (costMissing) out["filmCostPerFt"] = std::string(kFilmCostDefaultText);
  if (!has("drawCuts")) out["drawCuts"] = false;
  if (!has("fillerMax")) out["fillerMax"] = kFillerMaxDefault;
  return out;
}

bool gangDefaultFillGaps_(const Json& saved) {
  if (!saved.is_object()) return true;
  const auto it = saved.find("fillGaps");
  // An absent key means on, whereas a stored null means off.
  return it == saved.end() || isTruthy(*it);
}

}  // namespace ruvex
