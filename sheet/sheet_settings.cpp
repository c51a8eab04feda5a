// Reading the shop's settings for planning and building sheets.
#include "sheet/sheet_settings.h"

#include <locale.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "engine/loose_json.h"

namespace ruvex {

namespace {

// Only a JSON number counts: a width sent as the text "22" leaves the fallback in place. The
// caller has already made sure that o is an object.
double numberOr(const Json& o, const char* key, double fallback) {
  auto it = o.find(key);
  return it != o.end() && it->is_number() ? it->get<double>() : fallback;
}

// A key that is present decides through truthy, whatever its type; the fallback is for a missing
// key only.
bool flagOr(const Json& o, const char* key, bool fallback) {
  auto it = o.find(key);
  return it == o.end() ? fallback : truthy(*it);
}

}  // namespace

// The end of the number is found by hand and only that slice is converted. Forms that strtod would
// take by itself, such as hexadecimal or "inf", therefore never reach it: "0x10" stops at the x
// and gives 0.
std::optional<double> leadingDecimal(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  // Digits on either side of the point are enough, so "5." and "-.5" pass, while "." alone or a
  // bare sign does not.
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    // The exponent is tried with a second index and taken only when it has digits. "1e" therefore
    // ends after the 1, while "+1.5e1x" takes the e1 and gives 15.
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    size_t expDigits = 0;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j, ++expDigits;
    if (expDigits > 0) i = j;
  }
  // Read in the C locale: the desktop host's process takes its locale from the desktop, where a
  // decimal comma would make "0.25" read as 0.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  // The slice is copied into a string because strtod_l needs a terminating null, which a
  // string_view does not promise.
  return strtod_l(std::string(text.substr(start, i - start)).c_str(), nullptr, cLocale);
}

ShopSettings ShopSettings::from(const Json& st) {
  ShopSettings s;
  // Anything but an object, null included, gives the defaults. Below, each member still holds its
  // default when it is passed as the fallback, so the defaults are written down only in the
  // struct.
  if (!st.is_object()) return s;
  s.widthIn = numberOr(st, "widthIn", s.widthIn);
  s.lengthIn = numberOr(st, "lengthIn", s.lengthIn);
  s.padToLength = flagOr(st, "padToLength", s.padToLength);
  s.edgeIn = numberOr(st, "edgeIn", s.edgeIn);
  s.gapIn = numberOr(st, "gapIn", s.gapIn);
  s.minDpi = numberOr(st, "minDpi", s.minDpi);
  s.trim = flagOr(st, "trim", s.trim);
  // Compared with false itself, not through truthy, so 0 or null leaves it on. The contains test
  // has to come first, as reading a missing key of a const object is not allowed.
  s.stripDust = !(st.contains("stripDust") && st["stripDust"] == false);
  if (auto it = st.find("layoutMode"); it != st.end() && it->is_string()) {
    // A mode name that is not known keeps the default.
    s.layoutMode = layoutModeNamed(it->get_ref<const std::string&>()).value_or(s.layoutMode);
  }
  if (st.contains("searchShorter") && st["searchShorter"] == false) s.packSearch = PackSearch::Standard;
  s.fillGaps = flagOr(st, "fillGaps", s.fillGaps);
  s.drawCuts = flagOr(st, "drawCuts", s.drawCuts);
  s.drawLabels = flagOr(st, "drawLabels", s.drawLabels);
  if (auto it = st.find("fillerMax"); it != st.end() && it->is_number()) {
    double v = std::trunc(it->get<double>());
    // Clamped before the cast, since converting NaN or a double outside int's range is undefined.
    // 2.7 gives 2, while NaN (the one value unequal to itself) and -3 give 0.
    s.fillerMax = v != v || v < 0                       ? 0
                  : v > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                        : static_cast<int>(v);
  }
  std::optional<double> rate;
  if (auto it = st.find("filmCostPerFt"); it != st.end()) {
    if (it->is_number()) rate = it->get<double>();
    if (it->is_string()) rate = leadingDecimal(it->get_ref<const std::string&>());
  }
  // The rate may come as a number or as typed text; one that cannot be read or is out of range
  // becomes the default, not the nearest limit.
  s.filmRate = rate && isFilmCostInRange(*rate) ? *rate : kFilmCostDefault;
  return s;
}

BuildOptions buildOptionsOf(const ShopSettings& s) {
  BuildOptions o;
  o.widthIn = s.widthIn;
  o.edgeIn = s.edgeIn;
  o.gapIn = s.gapIn;
  o.trim = s.trim;
  o.minDpi = s.minDpi;
  o.padToLength = s.padToLength;
  o.layout = s.layoutMode;
  o.search = s.packSearch;
  o.fillGaps = s.fillGaps;
  o.fillerMax = s.fillerMax;
  o.drawCuts = s.drawCuts;
  o.drawLabels = s.drawLabels;
  // A negative length is passed on too, so that the check of the sizes can report it.
  if (s.lengthIn != 0) o.maxLengthIn = s.lengthIn;
  o.stripDust = s.stripDust;
  o.dropBytes = true;
  return o;
}

}  // namespace ruvex
