#include "engine/unicode_text.h"

#include <gtest/gtest.h>

namespace ruvex {
namespace {

TEST(UnicodeText, lower_casing_is_full_unicode) {
  EXPECT_EQ(lowerCase("Bob"), "bob");
  EXPECT_EQ(lowerCase("\xC3\x85SA \xC3\x96ZT\xC3\x9CRK"), "\xC3\xA5sa \xC3\xB6zt\xC3\xBCrk");  // ÅSA ÖZTÜRK
  EXPECT_EQ(lowerCase("\xC4\xB0"), "i\xCC\x87");                                               // İ
  EXPECT_EQ(lowerCase("SPRING.JSON"), "spring.json");
  EXPECT_EQ(lowerCase("\xCE\xA3\xCE\x91\xCE\xA3 \xCE\xA3"),
            "\xCF\x83\xCE\xB1\xCF\x82 \xCF\x83");  // ΣΑΣ Σ → σας σ
}

TEST(UnicodeText, upper_casing_and_decomposition) {
  EXPECT_EQ(upperCase("stra\xC3\x9F"
                      "e \xEF\xAC\x81le"),
            "STRASSE FILE");  // straße ﬁle
  EXPECT_EQ(decomposed("Cr\xC3\xA8me"), "Cre\xCC\x80me");
  EXPECT_EQ(decomposed(""), "");
}

TEST(UnicodeText, ill_formed_utf8_becomes_one_replacement_per_maximal_subpart) {
  const std::pair<std::string, std::u16string> cases[] = {
      {"a\x80"
       "b",
       u"a\uFFFDb"},            // a lone continuation byte
      {"\xE2\x82", u"\uFFFD"},  // a sequence cut short counts once
      {"\xE2\x82"
       "A",
       u"\uFFFDA"},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate: each byte
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // an overlong form
      {"\xF0\x9F\x98\x80", u"\U0001F600"},                // four bytes make a pair
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(utf16Of(in), out) << in;
  EXPECT_EQ(utf8Of(u"x\xD800y"), "x\xEF\xBF\xBDy");  // an unpaired surrogate
  EXPECT_EQ(utf8Of(utf16Of("\xF0\x9F\x98\x80 \xC3\xA9")), "\xF0\x9F\x98\x80 \xC3\xA9");
  EXPECT_EQ(codePointsOf("\xC3\xA9\xFF"), (std::u32string{0xE9, 0xFFFD}));
}

}  // namespace
}  // namespace ruvex
