// Naming saved sheets: cleaned names, stamps and the free-name rule.
#include "sheet/sheet_names.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ruvex {
namespace {

TEST(CleanName, follows_the_file_name_rules) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"  a/b:c  ", "a b c"},
      {"...hidden", "hidden"},
      {"name. . .", "name"},
      {"CON", "CON _"},
      {"com1.txt", "com1.txt _"},
      {"LPT1.txt", "LPT1.txt _"},
      {"com", "com"},
      {"console", "console"},
      {"/:*?\"<>|. .", ""},
      {"Spring\torder\n", "Spring order"},
      {"Spring order", "Spring order"},
      {". .x", "x"},  // dots and spaces leave together: never a hidden name
      {" . . hidden.png", "hidden.png"},
      {"a\xC2\xA0\xC2\xA0"
       "b",
       "a b"},  // non-breaking spaces count as white space
  };
  for (const Case& c : cases) EXPECT_EQ(cleanName(c.in), c.out) << c.in;
}

TEST(CleanName, keeps_120_characters_counted_as_code_points) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // one code point, two UTF-16 units
  EXPECT_EQ(cleanName(std::string(130, 'x')), std::string(120, 'x'));
  // 119 letters then an emoji: the emoji is the 120th character and stays whole.
  EXPECT_EQ(cleanName(std::string(119, 'x') + emoji + "yyy"), std::string(119, 'x') + emoji);
  EXPECT_EQ(cleanName(std::string(120, 'x') + emoji), std::string(120, 'x'));
  // 60 emoji and 60 letters are 120 characters, all kept.
  std::string mixed;
  for (int i = 0; i < 60; ++i) mixed += emoji + "a";
  EXPECT_EQ(cleanName(mixed + "zzz"), mixed);
  // A cut that lands after a dot drops it, and a device name keeps its " _" through the cut.
  EXPECT_EQ(cleanName(std::string(119, 'x') + ".yyy"), std::string(119, 'x'));
  EXPECT_EQ(cleanName(std::string(118, 'x') + " .yyy"), std::string(118, 'x'));
  std::string device = "con." + std::string(130, 'x');
  EXPECT_EQ(cleanName(device), "con." + std::string(114, 'x') + " _");
}

TEST(Stamp, is_local_time_zero_padded) {
  setenv("TZ", "UTC", 1);
  tzset();
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 16;
  t.tm_hour = 9;
  t.tm_min = 30;
  t.tm_sec = 5;
  EXPECT_EQ(stamp(timegm(&t)), "20261216-093005");
  EXPECT_EQ(isoUtc(static_cast<long long>(timegm(&t)) * 1000 + 123), "2026-12-16T09:30:05.123Z");
  EXPECT_EQ(isoUtc(static_cast<long long>(timegm(&t)) * 1000 + 7), "2026-12-16T09:30:05.007Z");
}

TEST(SheetFiles, one_sheet_is_plain_and_several_are_counted) {
  EXPECT_EQ(sheetFileNames("GS-20261216-093005", 1), std::vector<std::string>{"GS-20261216-093005.png"});
  EXPECT_EQ(sheetFileNames("Spring", 3),
            (std::vector<std::string>{"Spring-1of3.png", "Spring-2of3.png", "Spring-3of3.png"}));
}

TEST(SheetNameClaim, moves_on_past_every_taken_file) {
  struct Case {
    const char* base;
    size_t sheets;
    std::set<std::string> taken;
    const char* first;
  } cases[] = {
      {"Spring order", 1, {"spring order.json"}, "Spring order-2"},
      {"Spring", 3, {"spring-2of3.png"}, "Spring-2"},
      {"Spring", 1, {"spring-2of3.png"}, "Spring"},
      {"Spring", 1, {"spring.png", "spring-2.json"}, "Spring-3"},
      {"Ärger", 1, {"ärger.json"}, "Ärger-2"},  // compared in full lower case
      {"Spring", 2, {}, "Spring"},
  };
  for (const Case& c : cases) {
    SheetNameClaim claim(c.base, c.sheets, c.taken);
    EXPECT_EQ(claim.next(), c.first) << c.base;
  }
}

TEST(SheetNameClaim, a_refused_claim_takes_the_next_number_and_never_reuses_one) {
  SheetNameClaim claim("Spring", 1, {});
  EXPECT_EQ(claim.next(), "Spring");
  claim.refused("Spring");  // another computer wrote Spring.json after the listing
  EXPECT_EQ(claim.next(), "Spring-2");
  claim.refused("Spring-2");
  EXPECT_EQ(claim.next(), "Spring-3");
}

TEST(Paths, base_name_and_join) {
  EXPECT_EQ(baseName("..\\x.png"), "x.png");
  EXPECT_EQ(baseName("a/b/c.png"), "c.png");
  EXPECT_EQ(baseName("c.png"), "c.png");
  EXPECT_EQ(baseName(""), "");
}

}  // namespace
}  // namespace ruvex
