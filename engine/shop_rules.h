// The limits and labels that the engine, the sheet workflow and the page all use: the ranges and
// defaults of the settings the shop edits most, and the layout-mode table. They are written only
// here; the page reads them through the engine's table (entry `shopRules`).
#pragma once

#include <optional>
#include <string_view>

#include "engine/json.h"

namespace ruvex {

// Film price per foot, in dollars: a saved price outside the range is replaced by the default.
inline constexpr double kFilmCostMin = 0.1;
inline constexpr double kFilmCostMax = 50;
inline constexpr double kFilmCostDefault = 1.2;
// The default as settings.json stores it: a text with two decimals.
inline constexpr std::string_view kFilmCostDefaultText = "1.20";

// The most gap fillers on one sheet: a saved count outside the range is replaced by the default.
inline constexpr int kFillerMaxMin = 0;
inline constexpr int kFillerMaxMax = 500;
inline constexpr int kFillerMaxDefault = 20;

enum class LayoutMode { Tight, Upright, Rows, Bands };

// The lowest DPI a design may print at before the shop is warned, when the shop has not chosen one.
inline constexpr double kMinDpiDefault = 150;

// One row of the layout-mode table, in the fixed order of the mode bar, the keys 1 to 4 and the
// cost comparison. `turns`: the mode lets ordered designs turn a quarter turn.
struct LayoutModeRow {
  LayoutMode mode;
  std::string_view name;
  std::string_view label;
  std::string_view key;
  std::string_view tip;
  bool turns;
};

inline constexpr LayoutModeRow kLayoutModes[] = {
    {LayoutMode::Tight, "tight", "Tight Pack", "1", "Auto-rotates 90° to squeeze every inch from the roll.",
     true},
    {LayoutMode::Rows, "rows", "Rows", "2", "Straight, aligned lines for fast clean cuts.", false},
    {LayoutMode::Bands, "bands", "Group by customer", "3",
     "Each customer on their own strip, A to Z, with dashed cut lines.", true},
    {LayoutMode::Upright, "upright", "Upright", "4",
     "Packs tight with no rotation — every design stays upright.", false},
};

// The mode of a name in the table; none for any other name.
std::optional<LayoutMode> layoutModeNamed(std::string_view name);
// The mode of a name in the table; anything else is tight, as every caller treats it.
LayoutMode layoutModeOf(std::string_view name);
std::string_view layoutModeName(LayoutMode mode);
// Whether the mode lets the ordered pieces turn (tight and bands).
bool gangModeTurns_(LayoutMode mode);

// Whether a film price lies in the range (inclusive).
bool isFilmCostInRange(double cost);

// All of the above as the page reads it:
// {filmCostPerFt: {min, max, default: "1.20"}, fillerMax: {min, max, default},
//  layoutModes: [{mode, label, key, tip, turns}]}, where `turns` says whether the mode lets
// designs turn a quarter turn.
Json gangShopRules_();

}  // namespace ruvex
