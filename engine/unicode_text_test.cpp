#include "engine/unicode_text.h"

#include <gtest/gtest.h>

namespace ruvex {
namespace {

TEST(UnicodeText, lower_casing_is_full_unicode) {
  EXPECT_EQ(lowerCase("Bob"), "bob");
  EXPECT_EQ(lowerCase("\xC3\x85SA \xC3\x96ZT\xC3\x9CRK"), "\xC3\xA5sa \xC3\xB6zt\xC3\xBCrk");  // ÅSA ÖZTÜRK
  EXPECT_EQ(lowerCase("\xC4\xB0"), "i\xCC\x87");                                               // İ
  EXPECT_EQ(lowerCase("SPRING.JSON"), "spring.json");
}

}  // namespace
}  // namespace ruvex
