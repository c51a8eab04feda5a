#include "engine/shop_rules.h"

#include <gtest/gtest.h>

#include "engine/film_rules.h"
#include "engine/gang_engine.h"

namespace ruvex {
namespace {

TEST(ShopRules, the_table_entry_gives_the_ranges_defaults_and_modes_in_order) {
  Json rules = GangEngine::table().call("shopRules", Json::array());
  EXPECT_EQ(rules["filmCostPerFt"], Json::parse(R"({"min":0.1,"max":50,"default":"1.20"})"));
  EXPECT_EQ(rules["fillerMax"], Json::parse(R"({"min":0,"max":500,"default":20})"));
  std::vector<std::string> order;
  for (const Json& row : rules["layoutModes"]) {
    order.push_back(row["key"].get<std::string>() + " " + row["mode"].get<std::string>() + " " +
                    row["label"].get<std::string>() + (row["turns"].get<bool>() ? " turns" : ""));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"1 tight Tight Pack turns", "2 rows Rows",
                                             "3 bands Group by customer turns", "4 upright Upright"}));
}

TEST(ShopRules, the_migration_fills_in_the_shared_defaults) {
  Json migrated = gangMigrateSettings_(Json::object());
  EXPECT_EQ(migrated["filmCostPerFt"], std::string(kFilmCostDefaultText));
  EXPECT_EQ(migrated["fillerMax"], kFillerMaxDefault);
}

TEST(ShopRules, film_prices_are_in_range_from_ten_cents_to_fifty_dollars) {
  for (double in : {0.1, 1.2, 50.0}) EXPECT_TRUE(isFilmCostInRange(in)) << in;
  for (double out : {0.09, 50.01, -1.0}) EXPECT_FALSE(isFilmCostInRange(out)) << out;
}

}  // namespace
}  // namespace ruvex
