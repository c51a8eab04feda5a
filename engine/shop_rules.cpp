// The shared limits and labels as one record.
#include "engine/shop_rules.h"

#include <string>

namespace ruvex {

namespace {

const LayoutModeRow& rowOf(LayoutMode mode) {
  for (const LayoutModeRow& row : kLayoutModes) {
    if (row.mode == mode) return row;
  }
  return kLayoutModes[0];
}

}  // namespace

std::optional<LayoutMode> layoutModeNamed(std::string_view name) {
  for (const LayoutModeRow& row : kLayoutModes) {
    if (row.name == name) return row.mode;
  }
  return std::nullopt;
}

LayoutMode layoutModeOf(std::string_view name) {
  return layoutModeNamed(name).value_or(LayoutMode::Tight);
}

std::string_view layoutModeName(LayoutMode mode) {
  return rowOf(mode).name;
}

bool gangModeTurns_(LayoutMode mode) {
  return rowOf(mode).turns;
}

bool isFilmCostInRange(double cost) {
  return cost >= kFilmCostMin && cost <= kFilmCostMax;
}

Json gangShopRules_() {
  Json modes = Json::array();
  for (const LayoutModeRow& row : kLayoutModes) {
    modes.push_back(Json{{"mode", std::string(row.name)},
                         {"label", std::string(row.label)},
                         {"key", std::string(row.key)},
                         {"tip", std::string(row.tip)},
                         {"turns", row.turns}});
  }
  return Json{
      {"filmCostPerFt",
       Json{{"min", kFilmCostMin}, {"max", kFilmCostMax}, {"default", std::string(kFilmCostDefaultText)}}},
      {"fillerMax", Json{{"min", kFillerMaxMin}, {"max", kFillerMaxMax}, {"default", kFillerMaxDefault}}},
      {"layoutModes", std::move(modes)},
  };
}

}  // namespace ruvex
