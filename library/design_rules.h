// Rules read off a design's saved facts: its DPI, what keeps it off a sheet, its print size, and
// whether it can serve as a gap filler.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/box.h"
#include "engine/colour_rules.h"
#include "engine/json.h"
#include "engine/loose_json.h"
#include "engine/shop_rules.h"

namespace ruvex {

// The error of a design whose every pixel is clear.
inline constexpr std::string_view kNothingToPrint =
    "It is completely transparent — there is nothing to print";

// A design's saved facts, read once from the facts file's entry (or the page's copy of it): what
// the sheet rules need, each member as it was found, without judging it.
struct DesignFacts {
  bool known = false;            // the entry is an object: the design has been read
  std::string error;             // the design's own fault, "" when none
  std::optional<double> dpiSet;  // the print DPI set in the window
  std::optional<double> dpi;     // the file's own DPI
  double w = 0;                  // pixels; 0 when not known
  double h = 0;
  std::optional<Box> trim;              // the box of the visible art, when all four sides are known
  std::optional<ProfileFacts> profile;  // none when untagged or unreadable
  bool halo = false;
  bool filler = false;
  bool shopFiller = false;

  // The facts of an entry; anything missing or of another type reads as not known. Never fails.
  static DesignFacts from(const Json& info);
};

// dpiSet when usable, else the file's own dpi when usable, else none; a DPI that is 0, negative or
// not finite is not usable (isUsableDpi).
std::optional<double> dpiOf(const DesignFacts& facts);

// What keeps the design off the sheet, or empty: "Not read yet" without facts, the facts' error,
// the no-DPI text, or the engine's text for a profile refused on its own.
std::string designProblem(const DesignFacts& facts);

// The resolution words of the design cards and the preflight, for a DPI against the shop's minimum:
// with n the DPI rounded half up, kind "ok" and "{n} DPI ✓" from 300, "soft" and "⚠ {n} DPI — may
// print soft" from the minimum, otherwise "low" and "⚠ {n} DPI — low resolution, likely blurry".
struct DpiLevel {
  std::string kind;
  std::string text;
};
DpiLevel dpiLevel(double dpi, double minDpi = kMinDpiDefault);

// The soft-edge warning of a design whose facts flag a halo: the badge's words and, after them,
// its explanation with the share of soft art (one decimal).
inline constexpr std::string_view kHaloBadge = "Soft edges: white-ink halo risk";
std::string haloExplanation(double softPct);

// The part of the design that goes on a sheet: the trim box when trimming is on and the facts hold
// one, else the whole picture.
Box designBox(const DesignFacts& facts, bool trim);

struct PrintSize {
  double w = 0;  // inches
  double h = 0;
};
// The box's size at the design's DPI; none without a DPI.
std::optional<PrintSize> printSize(const DesignFacts& facts, bool trim);

// The design may serve as a gap filler: marked as one, without a problem, with a print size above 0.
bool isUsableFiller(const DesignFacts& facts, bool trim);

}  // namespace ruvex
