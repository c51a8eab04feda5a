// Rules read off a design's saved facts: its DPI, what keeps it off a sheet, its print size, and
// whether it can serve as a gap filler.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/box.h"
#include "engine/json.h"

namespace ruvex {

// The error of a design whose every pixel is clear.
inline constexpr std::string_view kNothingToPrint =
    "It is completely transparent — there is nothing to print";

// dpiSet when usable, else the file's own dpi when usable, else none; a DPI that is 0, negative or
// not finite is not usable (isUsableDpi).
std::optional<double> dpiOf(const Json& info);

// What keeps the design off the sheet, or empty: "Not read yet" without facts, the facts' error,
// the no-DPI text, or the engine's text for a profile refused on its own.
std::string designProblem(const Json& info);

// The resolution words of the design cards and the preflight, for a DPI against the shop's minimum:
// with n the DPI rounded half up, kind "ok" and "{n} DPI ✓" from 300, "soft" and "⚠ {n} DPI — may
// print soft" from the minimum, otherwise "low" and "⚠ {n} DPI — low resolution, likely blurry".
struct DpiLevel {
  std::string kind;
  std::string text;
};
DpiLevel dpiLevel(double dpi, double minDpi = 150);

// The soft-edge warning of a design whose facts flag a halo: the badge's words and, after them,
// its explanation with the share of soft art (one decimal).
inline constexpr std::string_view kHaloBadge = "Soft edges: white-ink halo risk";
std::string haloExplanation(double softPct);

// The part of the design that goes on a sheet: the trim box when trimming is on and the facts hold
// one, else the whole picture.
Box designBox(const Json& info, bool trim);

struct PrintSize {
  double w = 0;  // inches
  double h = 0;
};
// The box's size at the design's DPI; none without a DPI.
std::optional<PrintSize> printSize(const Json& info, bool trim);

// The design may serve as a gap filler: marked as one, without a problem, with a print size above 0.
bool isUsableFiller(const Json& info, bool trim);

// The member `key` of o, or a null value when o is not an object or has no such member. The
// reference stays valid as long as o does.
const Json& memberOf(const Json& o, const char* key);

// The elements of v when it is a list, else no elements.
const Json::array_t& listOf(const Json& v);

// The truth of a setting or fact the way the page reads it: false, 0, "", null and missing are false.
bool truthy(const Json& v);

}  // namespace ruvex
