// Colour-profile classification and the sheet's colour and DPI rules, with their texts for the user.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/decoded_image.h"
#include "engine/json.h"

namespace ruvex {

// A picture's colour tagging. These five fields are stored as they are in the design facts file.
struct ProfileFacts {
  std::string kind;   // "none", "srgb" or "icc"
  std::string space;  // ICC colour space signature ("RGB ", "CMYK", "GRAY", "Lab "...); "????" if unreadable
  std::string name;   // description, "sRGB", "no profile", the keyword, or "unnamed profile" (UTF-8)
  bool srgbLike = true;
  std::string key;  // "srgb", or space + "|" + the name in lower case
  friend bool operator==(const ProfileFacts&, const ProfileFacts&) = default;
};

Json toJson(const ProfileFacts& facts);
// Reads the five fields; fails with a GangError naming the field that is missing or of the wrong type.
ProfileFacts profileFactsFromJson(const Json& j);

// The largest embedded profile read when inflated; a larger one counts as unreadable.
inline constexpr size_t kMaxProfileBytes = size_t{64} << 20;

// Classifies the tagging from the three facts a header gives: whether the picture is in colour, the
// whole iCCP chunk data (none when absent) and whether there is an sRGB chunk. Never fails: an
// unreadable profile is judged by its keyword and what could be read.
ProfileFacts gangProfile_(bool color, std::optional<std::span<const uint8_t>> icc, bool srgb);
ProfileFacts gangProfile_(const DecodedImage& img);

struct NamedProfile {
  std::string name;
  std::optional<ProfileFacts> profile;  // none counts as untagged sRGB
};

// Problems of putting these designs on one sheet: every non-RGB embedded profile (and only those
// when there are any), else one mismatch text when the profiles fall into more than one group.
std::vector<std::string> gangProfileProblems_(const std::vector<NamedProfile>& list);

// The highest DPI taken as a design's own: well past any printer's or scanner's, so a larger one
// (a pHYs of 0xFFFFFFFF per metre reads as 109 million) can only be a broken file, whose picture
// would print as a speck.
inline constexpr double kMaxUsableDpi = 100000;

// A usable DPI: a finite number above 0 and at most kMaxUsableDpi. Any other counts as none
// everywhere a DPI is read or set.
bool isUsableDpi(std::optional<double> dpi);

// DPI advice against the shop's minimum; empty when fine. A DPI that is not usable gives the
// no-DPI text.
std::string gangDpiProblem_(std::string_view name, std::optional<double> dpi, double minDpi);

// Empty when art of dpi shares a grid of sheetDpi by whole-pixel repetition, else the advice text.
std::string gangMixProblem_(std::string_view name, double dpi, double sheetDpi);

}  // namespace ruvex
