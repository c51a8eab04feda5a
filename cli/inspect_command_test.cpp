// gangsheet inspect, run as a program on small files.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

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

// The arguments go through a shell, and the tests here add paths without quotes, so the temporary
// folder's path must hold no spaces.
testing::ProgramRun gangsheet(const std::string& args) {
  return testing::runGangsheet(args);
}

// Json::parse throws on a line that is not one complete JSON value, so this also checks the
// one-object-per-line format.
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
  // Writing a name again replaces the earlier file. The stream closes at the end of its statement,
  // so the bytes are there when the program starts.
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    return path.string();
  }
  fs::path dir_;
};

TEST_F(Inspect, prints_the_facts_of_each_file_in_order) {
  RUVEX_POSIX_ONLY("the expected answer is written with the path as JSON text");
  // 4 x 3 with one opaque pixel at (2, 1) and a faint speck at (0, 0), 300 DPI.
  std::vector<uint8_t> rgba(4 * 3 * 4, 0);
  // A channel's index is (row * width + column) * 4 + channel. For (2, 1) that is (1 * 4 + 2) * 4
  // = 24, so red is byte 24 and alpha is byte 27.
  rgba[(1 * 4 + 2) * 4 + 0] = 200;
  rgba[(1 * 4 + 2) * 4 + 3] = 255;
  // Byte 3 is the alpha of the pixel at (0, 0). The trim box expected below starts at (2, 1), so a
  // speck with alpha 5 must not count as art.
  rgba[3] = 5;
  // The density is in pixels per metre: 11811 * 0.0254 = 299.9994, which must be reported as a
  // whole 300.
  const auto art = write("art.png", testing::rgbaPng(4, 3, rgba, 11811));
  // No density is passed here, which is what makes the dpi null further down.
  const auto clear = write("clear.png", testing::rgbaPng(2, 2, std::vector<uint8_t>(16, 0)));
  const auto r = gangsheet("inspect " + art + " " + clear);
  // A completely transparent picture is a problem for printing but not a failed read, so the
  // status stays 0.
  EXPECT_EQ(r.status, 0);
  const auto all = lines(r.out);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0], Json::parse(R"({"file":")" + art + R"(","w":4,"h":3,"depth":8,"dpi":300,
      "profile":{"kind":"none","space":"RGB ","name":"no profile","srgbLike":true,"key":"srgb"},
      "trim":{"x":2,"y":1,"w":1,"h":1},"softPct":0,"haloRisk":false,
      "problem":null,"dpiLevel":{"kind":"ok","text":"300 DPI ✓"},"haloWarning":null})"));
  // Position 1 is directly after the opening brace, so "file" must be the first member.
  EXPECT_EQ(all[0].dump().find("\"file\""), 1u);  // members keep their order
  EXPECT_TRUE(all[1]["trim"].is_null());
  EXPECT_TRUE(all[1]["dpi"].is_null());
  EXPECT_EQ(all[1]["problem"], "It is completely transparent — there is nothing to print");
}

// The verdicts in the window's words: what keeps a design off the sheet, its DPI level against the
// shop's minimum, and the soft-edge warning.
TEST_F(Inspect, gives_the_windows_verdicts_on_each_design) {
  std::vector<uint8_t> opaque(10 * 10 * 4, 255);
  std::vector<uint8_t> glow(40 * 40 * 4, 0);
  // Only alpha is set, to 100 of 255 in all 1600 pixels, so the whole picture is semi-transparent.
  for (size_t i = 0; i < 40 * 40; ++i) glow[i * 4 + 3] = 100;  // a wide, faint glow
  // An empty minDpi leaves the flag out and the default of 150 applies. A filled one ends in a
  // space because it is pasted straight before the path. The same 120 DPI picture is "low" against
  // 150 and "soft" against 100.
  const struct {
    std::string file;
    std::vector<uint8_t> png;
    std::string minDpi;
    Json problem, level, halo;
  } cases[] = {
      {"nodpi.png", testing::rgbaPng(10, 10, opaque), "", "No DPI saved in the file — set its print width",
       nullptr, nullptr},
      {"sharp.png", testing::rgbaPng(10, 10, opaque, 11811), "", nullptr,
       Json{{"kind", "ok"}, {"text", "300 DPI ✓"}}, nullptr},
      {"soft.png", testing::rgbaPng(10, 10, opaque, 7874), "", nullptr,
       Json{{"kind", "soft"}, {"text", "⚠ 200 DPI — may print soft"}}, nullptr},
      {"low.png", testing::rgbaPng(10, 10, opaque, 4724), "", nullptr,
       Json{{"kind", "low"}, {"text", "⚠ 120 DPI — low resolution, likely blurry"}}, nullptr},
      {"low.png", testing::rgbaPng(10, 10, opaque, 4724), "--min-dpi 100 ", nullptr,
       Json{{"kind", "soft"}, {"text", "⚠ 120 DPI — may print soft"}}, nullptr},
      {"glow.png", testing::rgbaPng(40, 40, glow, 11811), "", nullptr,
       Json{{"kind", "ok"}, {"text", "300 DPI ✓"}},
       "Soft edges: white-ink halo risk: 90.3% of the art is in soft, semi-transparent areas (glows, "
       "shadows, "
       "feathered edges). The RIP lays white ink under them, which can print as a pale halo. Consider a hard "
       "edge or a solid colour."},
  };
  for (const auto& c : cases) {
    const auto path = write(c.file, c.png);
    const auto r = gangsheet("inspect " + c.minDpi + path);
    // A failed run stops the test here, before Json::parse could throw on output that is not JSON
    // and hide the program's own message.
    ASSERT_EQ(r.status, 0) << c.file << r.err;
    const Json facts = Json::parse(r.out);
    EXPECT_EQ(facts["problem"], c.problem) << c.file;
    EXPECT_EQ(facts["dpiLevel"], c.level) << c.file;
    EXPECT_EQ(facts["haloWarning"], c.halo) << c.file;
  }
}

TEST_F(Inspect, reports_unreadable_files_and_goes_on) {
  RUVEX_POSIX_ONLY("the system's error texts");
  const auto bad = write("bad.png", {1, 2, 3});
  // This file is never written, so opening it has to fail with the system's own error text.
  const auto missing = (dir_ / "missing.png").string();
  const auto good = write("good.png", testing::rgbaPng(1, 1, {1, 2, 3, 255}));
  const auto r = gangsheet("inspect " + bad + " " + missing + " " + good);
  // One unreadable file is enough for status 1, even though the last file is read without trouble.
  EXPECT_EQ(r.status, 1);
  const auto all = lines(r.out);
  ASSERT_EQ(all.size(), 3u);
  // The whole object is compared, so an error line must hold nothing besides file and error.
  EXPECT_EQ(all[0], (Json{{"file", bad}, {"error", bad + ": not a PNG file"}}));
  EXPECT_EQ(all[1]["error"], missing + ": No such file or directory (os error 2)");
  EXPECT_EQ(all[2]["w"], 1);
}

TEST_F(Inspect, help_and_usage) {
  const auto help = gangsheet("inspect --help");
  // Help that was asked for is a success and goes to standard output, while a request without
  // files ends with status 2.
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: gangsheet inspect"), std::string::npos);
  EXPECT_EQ(gangsheet("inspect").status, 2);
  const auto bogus = gangsheet("inspect --bogus");
  EXPECT_EQ(bogus.status, 2);
  EXPECT_EQ(bogus.err,
            "gangsheet inspect: unknown option --bogus\nRun `gangsheet inspect --help` for the usage.\n");
}

}  // namespace
}  // namespace ruvex
