// The shop's settings as the plan and the build read them, with the shop's defaults for anything
// missing, so that both see exactly the same values.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/build.h"
#include "engine/json.h"
#include "engine/shop_rules.h"

namespace ruvex {

struct ShopSettings {
  double widthIn = 22;
  double lengthIn = 0;  // 0: one sheet as long as it needs
  bool padToLength = true;
  double edgeIn = 0.25;
  double gapIn = 0.25;
  double minDpi = kMinDpiDefault;
  bool trim = true;
  bool stripDust = true;  // only an explicit false turns it off
  LayoutMode layoutMode = LayoutMode::Tight;
  PackSearch packSearch = PackSearch::Deep;  // "searchShorter": only an explicit false turns it off
  bool fillGaps = true;
  bool drawCuts = false;
  bool drawLabels = false;
  int fillerMax = kFillerMaxDefault;   // the most filler copies on one sheet (whole part, at least 0)
  double filmRate = kFilmCostDefault;  // dollars per foot

  static ShopSettings from(const Json& settings);
};

// The engine's build options for the shop's settings: the one place where they become the
// build's, for every sheet made. No length limit when lengthIn is 0; each design's bytes are
// released as soon as it has been read. Fillers and progress are the caller's to add.
BuildOptions buildOptionsOf(const ShopSettings& settings);

// The longest leading decimal number of a text, after optional white space ("0.25in" gives 0.25,
// "1e2x" gives 100); none when it does not begin with one.
std::optional<double> leadingDecimal(std::string_view text);

}  // namespace ruvex
