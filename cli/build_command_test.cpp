// gangsheet build, run as a program on small job files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "cli/program_run.h"
#include "engine/json.h"
#include "engine/png_reader.h"
#include "engine/png_test_util.h"

namespace ruvex {
namespace {

namespace fs = std::filesystem;

using testing::ProgramRun;
using testing::slurp;

class BuildCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("build-command-test-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "art");
  }
  void TearDown() override { fs::remove_all(dir_); }

  ProgramRun run(const std::string& args) { return testing::runGangsheet("build " + args, "", dir_); }

  void write(const fs::path& rel, const std::string& text) {
    std::ofstream(dir_ / rel, std::ios::binary) << text;
  }
  void write(const fs::path& rel, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir_ / rel, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
  }

  // An opaque square design at 300 DPI.
  void design(const fs::path& rel, uint32_t side) {
    std::vector<uint8_t> rgba;
    for (uint32_t i = 0; i < side * side; ++i) rgba.insert(rgba.end(), {uint8_t(i), 40, 200, 255});
    write(rel, testing::rgbaPng(side, side, rgba, 11811));
  }

  std::set<std::string> filesIn(const fs::path& rel) {
    std::set<std::string> names;
    if (!fs::exists(dir_ / rel)) return names;
    for (const auto& e : fs::directory_iterator(dir_ / rel)) names.insert(e.path().filename().string());
    return names;
  }

  fs::path dir_;
};

TEST_F(BuildCommand, writes_the_sheet_and_reports_it_as_json) {
  design("art/logo.png", 60);
  design("art/pocket.png", 30);
  write("job.json", R"({"designs": [{"path": "art/logo.png", "qty": 2, "customer": "Acme"},
                                    {"path": "art/pocket.png", "qty": 1, "itemNumber": "Acme / pocket"}],
                        "options": {"widthIn": 2, "edgeIn": 0.1, "gapIn": 0.05},
                        "name": "order 17"})");
  const ProgramRun r = run("job.json --out out");
  ASSERT_EQ(r.status, 0) << r.err;
  const Json j = Json::parse(r.out);
  EXPECT_EQ(j["dpi"], 300);
  EXPECT_EQ(j["depth"], 8);
  EXPECT_EQ(j["warnings"], Json::array());
  EXPECT_EQ(j["dustCleared"], 0);
  ASSERT_EQ(j["designs"].size(), 2u);
  EXPECT_EQ(j["designs"][0].dump(), R"({"itemNumber":"logo.png","w":60,"h":60,"dpi":300,"qty":2})");
  EXPECT_EQ(j["designs"][1]["itemNumber"], "Acme / pocket");
  ASSERT_EQ(j["sheets"].size(), 1u);
  const Json& sheet = j["sheets"][0];
  EXPECT_EQ(sheet["file"], "out/order 17.png");
  EXPECT_EQ(sheet["widthIn"], 2);
  EXPECT_EQ(sheet["widthPx"], 600);
  EXPECT_EQ(sheet["fillerCount"], 0);
  EXPECT_EQ(sheet["pieces"].size(), 3u);
  EXPECT_EQ(sheet["pieces"][0].size(), 7u);  // itemNumber, x, y, w, h, turned, filler
  EXPECT_EQ(filesIn("out"), (std::set<std::string>{"order 17.png"}));

  const std::string bytes = slurp(dir_ / "out/order 17.png");
  const DecodedImage back =
      gangDecode_(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), "sheet");
  EXPECT_EQ(back.w, sheet["widthPx"].get<uint32_t>());
  EXPECT_EQ(back.h, sheet["heightPx"].get<uint32_t>());
  EXPECT_DOUBLE_EQ(*back.dpi, 300);
  // Progress went to standard error, one line per step off a terminal.
  EXPECT_EQ(r.err,
            "Reading logo.png…\nReading Acme / pocket…\nFitting 3 transfers…\nWriting sheet 1 of 1…\n");
}

TEST_F(BuildCommand, names_several_sheets_one_of_n_and_takes_flags_for_people) {
  design("a.png", 200);
  const ProgramRun r =
      run("a.png --qty 3 --width-in 1 --edge-in 0 --gap-in 0 --max-length-in 1 --out sheets");
  ASSERT_EQ(r.status, 0) << r.err;
  const Json j = Json::parse(r.out);
  ASSERT_EQ(j["sheets"].size(), 3u);
  EXPECT_EQ(j["sheets"][2]["file"], "sheets/sheet-3of3.png");
  EXPECT_EQ(j["designs"][0]["qty"], 3);
  EXPECT_EQ(filesIn("sheets"), (std::set<std::string>{"sheet-1of3.png", "sheet-2of3.png", "sheet-3of3.png"}));
}

TEST_F(BuildCommand, never_replaces_a_file_and_writes_nothing_when_one_is_in_the_way) {
  design("a.png", 200);
  fs::create_directories(dir_ / "out");
  write("out/sheet-2of3.png", std::string("keep me"));
  const ProgramRun r = run("a.png --qty 3 --width-in 1 --edge-in 0 --gap-in 0 --max-length-in 1 --out out");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.empty());
  EXPECT_NE(r.err.find("out/sheet-2of3.png already exists"), std::string::npos) << r.err;
  EXPECT_EQ(filesIn("out"), (std::set<std::string>{"sheet-2of3.png"}));  // no other sheet, no part file
  EXPECT_EQ(slurp(dir_ / "out/sheet-2of3.png"), "keep me");
}

TEST_F(BuildCommand, a_failed_build_exits_1_with_every_problem_and_writes_nothing) {
  design("good.png", 30);
  write("bad.png", std::string("not a png"));
  std::vector<uint8_t> rgba(4 * 4 * 4, 255);
  write("nodpi.png", testing::rgbaPng(4, 4, rgba));
  write("job.json", R"({"designs": [{"path": "bad.png", "qty": 1}, {"path": "good.png", "qty": 1},
                                    {"path": "nodpi.png", "qty": 1, "name": "No DPI"}]})");
  const ProgramRun r = run("job.json --out out");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.empty());
  EXPECT_NE(
      r.err.find("bad.png: not a PNG file\n"
                 "No DPI has no DPI saved in it. Set its print width. Ruvex does not guess or add detail.\n"),
      std::string::npos)
      << r.err;
  EXPECT_TRUE(filesIn("out").empty());

  const ProgramRun missing = run("gone.png --out out");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("gone.png: No such file or directory (os error 2)"), std::string::npos)
      << missing.err;
  EXPECT_TRUE(filesIn("out").empty());

  // Only plain files are read: a device would never end.
  const ProgramRun device = run("/dev/zero --out out");
  EXPECT_EQ(device.status, 1);
  EXPECT_NE(device.err.find("/dev/zero: it is not a plain file"), std::string::npos) << device.err;

  // The sheets go through the safe write, which names the folder it could not make.
  const ProgramRun blocked = run("good.png --out bad.png/sheets");
  EXPECT_EQ(blocked.status, 1);
  EXPECT_NE(blocked.err.find("Can't make the folder bad.png/sheets: Not a directory (os error 20)"),
            std::string::npos)
      << blocked.err;
}

TEST_F(BuildCommand, refuses_malformed_requests_with_status_2) {
  design("a.png", 10);
  const std::pair<const char*, const char*> jobs[] = {
      {"{not json", "not valid JSON"},
      {R"({"designs": {}})", "the job needs a list of designs"},
      {R"({"designs": [{"qty": 1}]})", "designs[0].path is missing"},
      {R"({"designs": [{"path": "a.png", "qty": -1}]})", "designs[0].qty must be a whole number"},
      {R"({"designs": [{"path": "a.png", "qty": 1.5}]})", "designs[0].qty must be a whole number"},
      {R"({"designs": [{"path": "a.png"}], "options": {"widthIN": 3}})", "unknown option \"widthIN\""},
      {R"({"designs": [{"path": "a.png"}], "options": {"trim": "no"}})",
       "options.trim must be true or false"},
      {R"({"designs": [{"path": "a.png"}], "options": {"layout": "spiral"}})", "layout must be"},
      {R"({"designs": [{"path": "a.png"}], "name": "../escape"})",
       "the sheet name must be a plain file name"},
      {R"({"designs": [{"path": "a.png"}], "name": ".."})", "the sheet name must be a plain file name"},
  };
  for (const auto& [job, message] : jobs) {
    write("job.json", std::string(job));
    const ProgramRun r = run("job.json --out out");
    EXPECT_EQ(r.status, 2) << job;
    EXPECT_NE(r.err.find(message), std::string::npos) << job << "\n" << r.err;
  }
  EXPECT_EQ(run("a.png").status, 2);                            // no --out
  EXPECT_EQ(run("a.png --out out --width-in wide").status, 2);  // not a number
  EXPECT_EQ(run("a.png --out out --frobnicate").status, 2);     // unknown flag
  EXPECT_EQ(run("--out out").status, 2);                        // nothing to build
  EXPECT_FALSE(fs::exists(dir_ / "out"));
  EXPECT_EQ(run("--help").status, 0);
}

TEST_F(BuildCommand, fillers_from_the_job_fill_the_gaps) {
  design("main.png", 300);
  design("dot.png", 20);
  write("job.json", R"({"designs": [{"path": "main.png", "qty": 1}],
                        "fillers": [{"path": "dot.png", "shop": true}, {"path": "missing.png", "name": "Gone"}],
                        "options": {"widthIn": 3, "edgeIn": 0, "gapIn": 0, "fillGaps": true, "fillerMax": 2}})");
  const ProgramRun r = run("job.json --out out");
  ASSERT_EQ(r.status, 0) << r.err;
  const Json j = Json::parse(r.out);
  EXPECT_EQ(j["sheets"][0]["fillerCount"], 2);
  EXPECT_EQ(j["warnings"], Json::array({"Gone could not be read, so it was not used as a filler."}));
  int fillers = 0;
  for (const auto& p : j["sheets"][0]["pieces"])
    fillers += p["filler"].get<bool>() && p["itemNumber"] == "dot.png";
  EXPECT_EQ(fillers, 2);
}

}  // namespace
}  // namespace ruvex
