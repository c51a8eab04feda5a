// The rules read off a design's facts: its DPI, its problem, the resolution words, the print size and
// the soft-edge warning.
#include "library/design_rules.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

namespace ruvex {
namespace {

// The table of cases the page's tests read as well, so that the two cannot drift apart.
const Json& sharedCases() {
  static const Json cases = [] {
    std::ifstream in(std::string(RUVEX_TESTDATA_DIR) + "/rules/design_rules.json");
    return Json::parse(in);
  }();
  return cases;
}

TEST(DesignRules, read_a_designs_dpi_and_problem_as_the_shared_table_says) {
  for (const Json& c : sharedCases()["dpi"]) {
    const std::optional<double> dpi = dpiOf(DesignFacts::from(c["facts"]));
    if (c["dpi"].is_null()) {
      EXPECT_FALSE(dpi) << c.dump();
    } else {
      EXPECT_EQ(dpi, c["dpi"].get<double>()) << c.dump();
    }
  }
  for (const Json& c : sharedCases()["problem"]) {
    EXPECT_EQ(designProblem(DesignFacts::from(c["facts"])), c["problem"].get<std::string>()) << c.dump();
  }
}

TEST(DesignRules, word_a_dpi_against_300_and_the_shops_minimum_as_the_shared_table_says) {
  for (const Json& c : sharedCases()["dpiLevel"]) {
    const DpiLevel level = dpiLevel(c["dpi"].get<double>(), c["minDpi"].get<double>());
    EXPECT_EQ(level.kind, c["kind"].get<std::string>()) << c.dump();
    EXPECT_EQ(level.text, c["text"].get<std::string>()) << c.dump();
  }
}

TEST(DesignRules, size_a_print_by_the_trim_box_only_while_trimming_as_the_shared_table_says) {
  for (const Json& c : sharedCases()["printSize"]) {
    const std::optional<PrintSize> size = printSize(DesignFacts::from(c["facts"]), c["trim"].get<bool>());
    if (c["size"].is_null()) {
      EXPECT_FALSE(size) << c.dump();
      continue;
    }
    ASSERT_TRUE(size) << c.dump();
    EXPECT_EQ(size->w, c["size"]["w"].get<double>()) << c.dump();
    EXPECT_EQ(size->h, c["size"]["h"].get<double>()) << c.dump();
  }
}

TEST(HaloExplanation, gives_the_soft_share_to_one_decimal) {
  EXPECT_TRUE(haloExplanation(12.34).starts_with("12.3% of the art is in soft, semi-transparent areas"));
  EXPECT_TRUE(haloExplanation(1).starts_with("1% of the art"));
}

}  // namespace
}  // namespace ruvex
