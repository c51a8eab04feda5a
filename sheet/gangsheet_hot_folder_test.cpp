// `gangsheet build --hot-folder`: the finished sheets are copied into the hot folder by the same
// never-replace rule as the application's.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace ruvex {
namespace {

namespace fs = std::filesystem;

std::string run(const std::string& command, int& status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  status = pclose(p);
  return out;
}

TEST(GangsheetHotFolder, copies_the_sheets_and_numbers_a_taken_name) {
  std::string pattern = (fs::temp_directory_path() / "ruvex-hot-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  const fs::path samples = fs::path(RUVEX_SOURCE_DIR) / "samples";
  fs::create_directories(dir / "hot");  // a hot folder that is not there is refused
  const std::string base = std::string(GANGSHEET_EXE) + " build '" + (samples / "job.json").string() +
                           "' --hot-folder '" + (dir / "hot").string() + "' --out '";
  int status = -1;
  std::string first = run(base + (dir / "a").string() + "' 2>/dev/null", status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(first.find("\"hotFolder\":[\"sample-sheet.png\"]"), std::string::npos) << first;
  std::string second = run(base + (dir / "b").string() + "' 2>/dev/null", status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(second.find("\"hotFolder\":[\"sample-sheet (2).png\"]"), std::string::npos) << second;
  // The copy in the hot folder is the first build's sheet, untouched.
  auto bytes = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(bytes(dir / "hot" / "sample-sheet.png"), bytes(dir / "a" / "sample-sheet.png"));
  EXPECT_EQ(bytes(dir / "hot" / "sample-sheet (2).png"), bytes(dir / "b" / "sample-sheet.png"));
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

}  // namespace
}  // namespace ruvex
