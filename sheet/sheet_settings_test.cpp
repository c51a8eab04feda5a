/*
 * Checks leadingDecimal on a table of typed texts, then again while the process uses a decimal
 * comma, where the answers must stay the same.
 */
#include "sheet/sheet_settings.h"

#include <gtest/gtest.h>

#include "engine/locale_test_util.h"

namespace ruvex {
namespace {

TEST(SheetSettings, typed_numbers_read_their_leading_number) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  const Case cases[] = {
      {"0.25", 0.25}, {" 22in", 22},         {"+1.5e1x", 15},     {"-.5", -0.5},      {"5.", 5},
      {"1e", 1},      {"abc", std::nullopt}, {".", std::nullopt}, {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(leadingDecimal(c.text), c.value) << c.text;
}

TEST(SheetSettings, typed_numbers_read_with_a_full_stop_whatever_the_process_locale) {
  if (!testing::useCommaDecimals()) GTEST_SKIP() << "no locale with a decimal comma can be made here";
  const auto quarter = leadingDecimal("0.25");
  const auto comma = leadingDecimal("0,25");
  // Both texts are read by now, so the locale is put back before the checks and a failed one
  // cannot leave it changed.
  testing::useFullStopDecimals();
  EXPECT_EQ(quarter, 0.25);
  EXPECT_EQ(comma, 0);  // a comma ends the number, as it does on the page
}

}  // namespace
}  // namespace ruvex
