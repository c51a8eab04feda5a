// The shared limits and labels as one record.
#include "engine/shop_rules.h"

#include <string>

#include "engine/arrange.h"

namespace ruvex {

bool isFilmCostInRange(double cost) {
  return cost >= kFilmCostMin && cost <= kFilmCostMax;
}

Json gangShopRules_() {
  Json modes = Json::array();
  for (const LayoutModeRow& row : kLayoutModes) {
    modes.push_back(Json{{"mode", std::string(row.mode)},
                         {"label", std::string(row.label)},
                         {"key", std::string(row.key)},
                         {"tip", std::string(row.tip)},
                         {"turns", gangModeTurns_(layoutModeOf(row.mode))}});
  }
  return Json{
      {"filmCostPerFt",
       Json{{"min", kFilmCostMin}, {"max", kFilmCostMax}, {"default", std::string(kFilmCostDefaultText)}}},
      {"fillerMax", Json{{"min", kFillerMaxMin}, {"max", kFillerMaxMax}, {"default", kFillerMaxDefault}}},
      {"layoutModes", std::move(modes)},
  };
}

}  // namespace ruvex
