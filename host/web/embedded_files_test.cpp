// The embedded files: every file comes back byte for byte, under the served paths, and nothing
// else (no test files) is carried.
#include "host/web/embedded_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "engine/gang_error.h"

namespace ruvex {
// Checks the embedded files against the source trees on disk, which the tests walk at run time, so
// the files must still be there when they run. One set of checks uses a small fixture tree through
// fixtureFiles(), declared here because the header offers only pageFiles(); another compares the
// application's page tree with pageFiles(). Each tree walk builds a set of URL paths and compares
// it whole with paths(), so a missing file and an extra one both fail.
const EmbeddedFiles& fixtureFiles();
}

namespace ruvex {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends untranslated. A file that cannot be opened gives an empty vector,
// not an error.
std::vector<uint8_t> fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EmbeddedFiles, fixture_files_come_back_byte_for_byte) {
  const EmbeddedFiles& files = fixtureFiles();
  std::set<std::string> seen;
  for (const auto& entry : fs::recursive_directory_iterator(RUVEX_FIXTURE_DIR)) {
    if (!entry.is_regular_file()) continue;
    // generic_string() joins with "/" on every platform, so a nested file a/b.txt becomes
    // "/a/b.txt".
    const std::string url = "/" + fs::relative(entry.path(), RUVEX_FIXTURE_DIR).generic_string();
    const EmbeddedFile* file = files.find(url);
    // ASSERT ends the test here, before a null file is dereferenced below.
    ASSERT_NE(file, nullptr) << url;
    EXPECT_EQ(files.read(*file), fileBytes(entry.path())) << url;
    seen.insert(url);
  }
  const std::vector<std::string> paths = files.paths();
  EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()), seen);
  EXPECT_TRUE(seen.contains("/empty.txt"));  // an empty file round-trips too
}

TEST(EmbeddedFiles, root_serves_the_start_page_and_unknown_paths_find_nothing) {
  const EmbeddedFiles& files = fixtureFiles();
  ASSERT_NE(files.find("/"), nullptr);
  EXPECT_STREQ(files.find("/")->path, "/index.html");
  // Near misses: no leading slash, a directory, another case, a trailing slash. Only "/" is mapped
  // to another path.
  for (const char* path :
       {"", "/nope.js", "index.html", "/assets", "/assets/", "/INDEX.HTML", "/index.html/"}) {
    EXPECT_EQ(files.find(path), nullptr) << path;
  }
}

TEST(EmbeddedFiles, a_damaged_stream_fails_with_a_text) {
  const uint8_t garbage[] = {0xFF, 0x00, 0x13, 0x37};
  // The record claims 10 raw bytes behind a 4-byte stream, and read() gets it directly, without
  // find().
  const EmbeddedFile file{"/x.js", garbage, sizeof garbage, 10};
  EmbeddedFiles files({&file, 1});
  EXPECT_THROW(files.read(file), GangError);
}

// The application's own tree: exactly the served files of the repository, under their URL paths.
TEST(EmbeddedFiles, the_page_tree_holds_every_served_file_and_no_test_file) {
  const fs::path root = fs::path(RUVEX_SOURCE_DIR) / "page";
  std::set<std::string> expected;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && !name.ends_with(".test.js")) {
      expected.insert("/" + fs::relative(entry.path(), root).generic_string());
    }
  }
  const EmbeddedFiles& files = pageFiles();
  const std::vector<std::string> paths = files.paths();
  EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()), expected);
  // Both sets follow the tree, so an asset deleted from it would vanish from both unnoticed; these
  // names are pinned for that reason.
  for (const char* asset : {"/assets/ruvex-icon.png", "/assets/plus-jakarta-sans-wordmark.ttf",
                            "/assets/OFL-PlusJakartaSans.txt", "/assets/icons/ruvex-16.png"}) {
    EXPECT_TRUE(expected.contains(asset)) << asset;
  }
  for (const std::string& url : paths) {
    // substr(1) drops the leading "/": joining an absolute path to root would replace root.
    EXPECT_EQ(files.read(*files.find(url)), fileBytes(root / url.substr(1))) << url;
  }
}

TEST(EmbeddedFiles, content_types_follow_the_extension) {
  // "/dir.js/file" shows that a dot in a directory name is no extension.
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/style.css", "text/css; charset=utf-8"},
      {"/shell/main.js", "text/javascript; charset=utf-8"},
      {"/assets/ruvex-icon.png", "image/png"},
      {"/assets/plus-jakarta-sans-wordmark.ttf", "font/ttf"},
      {"/assets/OFL-PlusJakartaSans.txt", "text/plain; charset=utf-8"},
      {"/assets/noise.bin", "application/octet-stream"},
      {"/dir.js/file", "application/octet-stream"},
      {"/noextension", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(contentTypeFor(path), type) << path;
}

}  // namespace
}  // namespace ruvex
