// The resolution words and the soft-edge warning read off a design's facts.
#include "library/design_rules.h"

#include <gtest/gtest.h>

namespace ruvex {
namespace {

TEST(DpiLevel, words_a_dpi_against_300_and_the_shops_minimum_rounding_half_up) {
  const struct {
    double dpi, minDpi;
    const char* kind;
    const char* text;
  } cases[] = {
      {300, 150, "ok", "300 DPI ✓"},
      {299.5, 150, "ok", "300 DPI ✓"},
      {299.4, 150, "soft", "⚠ 299 DPI — may print soft"},
      {149.5, 150, "soft", "⚠ 150 DPI — may print soft"},
      {149.4, 150, "low", "⚠ 149 DPI — low resolution, likely blurry"},
      {120, 100, "soft", "⚠ 120 DPI — may print soft"},
      {600, 150, "ok", "600 DPI ✓"},
  };
  for (const auto& c : cases) {
    const DpiLevel level = dpiLevel(c.dpi, c.minDpi);
    EXPECT_EQ(level.kind, c.kind) << c.dpi;
    EXPECT_EQ(level.text, c.text) << c.dpi;
  }
}

TEST(HaloExplanation, gives_the_soft_share_to_one_decimal) {
  EXPECT_TRUE(haloExplanation(12.34).starts_with("12.3% of the art is in soft, semi-transparent areas"));
  EXPECT_TRUE(haloExplanation(1).starts_with("1% of the art"));
}

}  // namespace
}  // namespace ruvex
