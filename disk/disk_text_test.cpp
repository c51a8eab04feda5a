// UTF-8 checks, lossy decoding, lower-casing and the system's error texts.
#include "disk/disk_text.h"

#include <gtest/gtest.h>

namespace ruvex {
namespace {

TEST(DiskText, lossy_decoding_replaces_each_bad_part_with_one_replacement_character) {
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
    bool valid;
  } cases[] = {
      {"plain", "plain", true},
      {"Zo\xC3\xAB \xE2\x82\xAC \xF0\x9F\x96\xA8", "Zo\xC3\xAB \xE2\x82\xAC \xF0\x9F\x96\xA8", true},
      {"caf\xE9", "caf" + R, false},
      {"\xC0\xAF", R + R, false},                  // overlong "/"
      {"\xE0\x80\xAF", R + R + R, false},          // overlong, three bytes
      {"\xED\xA0\x80", R + R + R, false},          // a surrogate
      {"\xF4\x90\x80\x80", R + R + R + R, false},  // past U+10FFFF
      {"ab\xE2\x82", "ab" + R, false},             // cut short: one mark for the whole stub
      {"\xE2\x82x", R + "x", false},
      {"\x80\xBF", R + R, false},
      {std::string("nul\0ok", 6), std::string("nul\0ok", 6), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lossyUtf8(c.in), c.out) << c.in;
    EXPECT_EQ(isValidUtf8(c.in), c.valid) << c.in;
  }
}

TEST(DiskText, names_that_are_not_utf8_travel_escaped_and_come_back_byte_for_byte) {
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    std::string disk, wire;
  } cases[] = {
      {"plain/caf\xC3\xA9.png", "plain/caf\xC3\xA9.png"},
      {"caf\xE9.png", "caf" + R + "E9.png"},
      {"Customers/M\xFC"
       "ller/x.png",
       "Customers/M" + R + "FCller/x.png"},
      // A real U+FFFD is escaped too, so it never looks like the name above.
      {"caf" + R + ".png", "caf" + R + "EF" + R + "BF" + R + "BD.png"},
      {"caf" + R + "E9", "caf" + R + "EF" + R + "BF" + R + "BDE9"},
      {"ab\xE2\x82", "ab" + R + "E2" + R + "82"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nameOnWire(c.disk), c.wire) << c.disk;
    EXPECT_EQ(systemPath(c.wire), c.disk) << c.disk;
    EXPECT_EQ(isWireEscaped(c.wire), c.wire != c.disk) << c.disk;
  }
  // A replacement character without two capital hex digits after it stands for itself.
  for (std::string text : {R, "a" + R + "e9", R + "G0", "x" + R + "F"}) EXPECT_EQ(systemPath(text), text);
}

TEST(DiskText, os_errors_read_as_the_system_writes_them) {
#ifdef _WIN32
  // The system's own sentence for its error code; its wording varies with the Windows version.
  const std::string text = osErrorText(2);
  EXPECT_TRUE(text.ends_with(". (os error 2)")) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
#else
  EXPECT_EQ(osErrorText(2), "No such file or directory (os error 2)");
  EXPECT_EQ(osErrorText(13), "Permission denied (os error 13)");
#endif
}

}  // namespace
}  // namespace ruvex
