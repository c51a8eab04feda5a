// The nesting check, on the table of cases the page's reader is tested with too.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "engine/json.h"

namespace ruvex {
namespace {

// A case either carries its text outright or is built by repetition: open "[", close "]" and depth
// 2 give "[[0]]", so deep cases stay short in the table.
std::string textOf(const Json& c) {
  if (c.contains("text")) return c["text"];
  std::string out;
  const std::string open = c["open"], close = c["close"];
  const size_t depth = c["depth"];
  for (size_t i = 0; i < depth; ++i) out += open;
  out += "0";
  for (size_t i = 0; i < depth; ++i) out += close;
  return out;
}

TEST(JsonNesting, refuses_what_nests_past_the_limit_and_never_counts_brackets_in_strings) {
  std::ifstream in(std::string(RUVEX_TESTDATA_DIR) + "/rules/json_nesting.json");
  ASSERT_TRUE(in);
  std::stringstream text;
  text << in.rdbuf();
  const Json table = Json::parse(text.str());
  // The table carries its own copy of the limit, which must move together with kMaxJsonDepth.
  EXPECT_EQ(table["maxDepth"], kMaxJsonDepth);
  for (const Json& c : table["cases"]) {
    const std::string json = textOf(c);
    // A failure prints only the first 60 bytes of the text.
    EXPECT_EQ(isJsonNestingWithin(json), c["within"].get<bool>()) << json.substr(0, 60);
  }
}

}  // namespace
}  // namespace ruvex
