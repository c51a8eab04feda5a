// The diagnostic log: one readable line per failure, bounded in size.
#include "host/web/diagnostic_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace ruvex {
namespace {

namespace fs = std::filesystem;

// The tests check the formatter with a fixed "T" as the timestamp, so whole lines can be compared,
// and then the file handling in a temporary folder, where the real clock is used and only the end
// of each entry is matched.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(DiagnosticLog, lines_keep_their_text_and_indent_continuations) {
  const std::pair<std::string, std::string> cases[] = {
      {"Can't read /a: No such file", "T Can't read /a: No such file\n"},
      {"first\nsecond\r\nthird", "T first\n  second\n  third\n"},
      {std::string("bell\x07 esc\x1b tab\t del\x7f"), "T bell esc tab\t del\n"},
      {"", "T \n"},
  };
  for (const auto& [text, line] : cases) EXPECT_EQ(formatLogLine(text, "T"), line);
}

TEST(DiagnosticLog, a_long_line_is_cut_on_a_character_boundary) {
  std::string text;
  while (text.size() < kLogLineMaxBytes + 100) text += "\xC3\xA9";  // é, two bytes each
  // The leading "x" shifts each é by one byte, so the limit falls inside one. After "T " and "x",
  // the line reaches 65538 bytes on a lead byte, which is removed.
  const std::string line = formatLogLine("x" + text, "T");
  EXPECT_LE(line.size(), kLogLineMaxBytes + 16);
  EXPECT_TRUE(line.ends_with(" …\n"));
  // Skips the three bytes of "T x" and the ending, leaving only whole two-byte characters, 65534
  // bytes here.
  const std::string body = line.substr(3, line.size() - 3 - std::string(" …\n").size());
  EXPECT_EQ(body.size() % 2, 0u) << "an é was cut in half";
}

TEST(DiagnosticLog, appends_makes_the_folder_and_moves_a_full_log_aside) {
  const fs::path dir = fs::path(testing::TempDir()) / "ruvex-log-test";
  // Clears what an interrupted earlier run may have left.
  fs::remove_all(dir);
  const fs::path log = dir / "config" / "ruvex.log";
  EXPECT_EQ(appendLogLine(log.string(), "one"), "");
  EXPECT_EQ(appendLogLine(log.string(), "two"), "");
  const std::string both = slurp(log);
  EXPECT_NE(both.find(" one\n"), std::string::npos);
  EXPECT_NE(both.find(" two\n"), std::string::npos);

  {
    std::ofstream fill(log, std::ios::binary | std::ios::app);
    // Together with the two entries already there this passes the limit, so the next append must
    // rotate.
    fill << std::string(kLogRotateBytes, 'x');
  }
  EXPECT_EQ(appendLogLine(log.string(), "three"), "");
  EXPECT_TRUE(fs::exists(dir / "config" / "ruvex.old.log"));
  // The fresh file holds one entry of 26 bytes: 19 of time, a space, "three" and the newline.
  EXPECT_LT(fs::file_size(log), 100u);
  EXPECT_NE(slurp(log).find(" three\n"), std::string::npos);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace ruvex
