// gangsheet inspect, run as a program on small files.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/program_run.h"
#include "engine/json.h"
#include "engine/png_test_util.h"

namespace ruvex {
namespace {

namespace fs = std::filesystem;

testing::ProgramRun gangsheet(const std::string& args) {
  return testing::runGangsheet(args);
}

std::vector<Json> lines(const std::string& out) {
  std::vector<Json> all;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) all.push_back(Json::parse(line));
  return all;
}

class Inspect : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("inspect-test-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    return path.string();
  }
  fs::path dir_;
};

TEST_F(Inspect, prints_the_facts_of_each_file_in_order) {
  // 4 x 3 with one opaque pixel at (2, 1) and a faint speck at (0, 0), 300 DPI.
  std::vector<uint8_t> rgba(4 * 3 * 4, 0);
  rgba[(1 * 4 + 2) * 4 + 0] = 200;
  rgba[(1 * 4 + 2) * 4 + 3] = 255;
  rgba[3] = 5;
  const auto art = write("art.png", testing::rgbaPng(4, 3, rgba, 11811));
  const auto clear = write("clear.png", testing::rgbaPng(2, 2, std::vector<uint8_t>(16, 0)));
  const auto r = gangsheet("inspect " + art + " " + clear);
  EXPECT_EQ(r.status, 0);
  const auto all = lines(r.out);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0], Json::parse(R"({"file":")" + art + R"(","w":4,"h":3,"depth":8,"dpi":300,
      "profile":{"kind":"none","space":"RGB ","name":"no profile","srgbLike":true,"key":"srgb"},
      "trim":{"x":2,"y":1,"w":1,"h":1},"softPct":0,"haloRisk":false})"));
  EXPECT_EQ(all[0].dump().find("\"file\""), 1u);  // members keep their order
  EXPECT_TRUE(all[1]["trim"].is_null());
  EXPECT_TRUE(all[1]["dpi"].is_null());
}

TEST_F(Inspect, reports_unreadable_files_and_goes_on) {
  const auto bad = write("bad.png", {1, 2, 3});
  const auto missing = (dir_ / "missing.png").string();
  const auto good = write("good.png", testing::rgbaPng(1, 1, {1, 2, 3, 255}));
  const auto r = gangsheet("inspect " + bad + " " + missing + " " + good);
  EXPECT_EQ(r.status, 1);
  const auto all = lines(r.out);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], (Json{{"file", bad}, {"error", bad + ": not a PNG file"}}));
  EXPECT_EQ(all[1]["error"], missing + ": No such file or directory (os error 2)");
  EXPECT_EQ(all[2]["w"], 1);
}

TEST_F(Inspect, help_and_usage) {
  const auto help = gangsheet("inspect --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: gangsheet inspect"), std::string::npos);
  EXPECT_EQ(gangsheet("inspect").status, 2);
  EXPECT_EQ(gangsheet("inspect --bogus").status, 2);
}

}  // namespace
}  // namespace ruvex
