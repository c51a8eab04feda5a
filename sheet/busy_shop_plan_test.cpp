// The busy shop's plan (testdata/plan/busy_shop.json: 200 distinct designs, 2000 copies, 5 gap
// fillers) keeps every placement: the chosen mode's sheets, every copy and filler on them with its
// place, size and turn, and every mode's film cost are pinned as a digest of the plan's text,
// without and with a 60 in limit, with the standard search. The digests were taken from the packer
// before it was made faster; a change that moves one piece, or lengthens one sheet of any mode,
// changes them. With the deeper search the same sheets come out no longer, and the plan says by
// how much.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "sheet/plan.h"

namespace ruvex {
namespace {

const Json& busyShop() {
  static const Json loaded = [] {
    std::ifstream in(std::string(RUVEX_TESTDATA_DIR) + "/plan/busy_shop.json");
    std::stringstream text;
    text << in.rdbuf();
    return Json::parse(text.str());
  }();
  return loaded;
}

// FNV-1a over the text, as 16 hex digits.
std::string digestOf(const std::string& text) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

struct Pinned {
  const char* mode;
  double lengthIn;
  size_t sheets;
  const char* sheetsDigest;  // the chosen mode's sheets with every placement
  const char* modesDigest;   // every mode's film cost
};

TEST(BusyShopPlan, keeps_every_placement_of_every_mode_with_and_without_a_limit) {
  const Pinned pinned[] = {
      {"tight", 0, 1, "13845287408c6a6e", "03a70d2f55f6f77d"},
      {"tight", 60, 89, "173d3e1e7f312282", "9fcb96bf1549c0aa"},
      {"upright", 0, 1, "13845287408c6a6e", "32cfd76f945692c7"},
      {"upright", 60, 90, "c03075584ec3e5f9", "95139c342f2b3382"},
      {"bands", 0, 1, "b41e37e8fb174c7f", "7c7b7f6e6fbd8709"},
      {"bands", 60, 93, "604af381e5658576", "643e02b3a004d9f2"},
  };
  for (const Pinned& p : pinned) {
    SCOPED_TRACE(std::string(p.mode) + " at " + std::to_string(p.lengthIn) + " in");
    Json args = busyShop();
    args["settings"]["layoutMode"] = p.mode;
    args["settings"]["lengthIn"] = p.lengthIn;
    args["settings"]["searchShorter"] = false;
    const Json plan = planSheet(args);
    ASSERT_EQ(plan["problems"], Json::array());
    EXPECT_EQ(plan["count"], 2000);
    EXPECT_EQ(plan["sheets"].size(), p.sheets);
    EXPECT_EQ(digestOf(plan["sheets"].dump()), p.sheetsDigest);
    Json costs = Json::array();
    for (const Json& m : plan["modes"])
      costs.push_back(Json{{"mode", m["mode"]}, {"label", m["label"]}, {"cost", m["cost"]}, {"on", m["on"]}});
    EXPECT_EQ(digestOf(costs.dump()), p.modesDigest);
    EXPECT_EQ(plan["searchSavedIn"], 0);

    args["settings"]["searchShorter"] = true;
    const Json deep = planSheet(args);
    EXPECT_EQ(deep["count"], 2000);
    if (p.lengthIn > 0) {
      EXPECT_EQ(deep["sheets"].size(), p.sheets);
    }
    const double saved = plan["paddedIn"].get<double>() - deep["paddedIn"].get<double>();
    EXPECT_GE(saved, 0);
    EXPECT_NEAR(deep["searchSavedIn"].get<double>(), saved, 1e-6);
  }
}

}  // namespace
}  // namespace ruvex
