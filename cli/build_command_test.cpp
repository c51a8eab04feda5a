// gangsheet build, run as a program on small job files.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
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

// Runs the built gangsheet program as a separate process in a scratch folder of its own. A test
// puts PNGs and a job file there with design() and write(), calls run(), then checks the exit
// status, standard output, standard error and the files left on disk. Paths in arguments and jobs
// are relative to that folder, so the messages can be compared word for word. The statuses pinned
// here are 0 for success, 1 for a failed build, 2 for a malformed request and 3 for sheets saved
// but not sent.
class BuildCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at once out of each other's folder. Tests within
    // one process share the path one after another, so SetUp empties it first, which also clears
    // what a killed run with the same id left behind.
    dir_ = fs::temp_directory_path() / ("build-command-test-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    // The art subfolder must exist before a test writes art/logo.png, since write() makes no
    // folders.
    fs::create_directories(dir_ / "art");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The arguments go through a shell, so a test can quote a name or build one with printf, and
  // must quote whatever the shell would otherwise split or expand.
  ProgramRun run(const std::string& args) { return testing::runGangsheet("build " + args, "", dir_); }

  // Replaces a file that is already there, which lets a loop rewrite job.json for each case. The
  // parent folder must exist: a stream that fails to open reports nothing here, and the test would
  // fail later for a less obvious reason. Binary mode keeps line ends as given.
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
    // The red value follows the pixel index and wraps at 256, so the picture is not one flat
    // colour. Alpha is 255 throughout, so trimming finds no empty border and the size stays side ×
    // side.
    for (uint32_t i = 0; i < side * side; ++i) rgba.insert(rgba.end(), {uint8_t(i), 40, 200, 255});
    // The last argument is pixels per metre: 11811 × 0.0254 is 299.9994, which the program reports
    // as 300 DPI. A side of 60 therefore prints 0.2 in wide.
    write(rel, testing::rgbaPng(side, side, rgba, 11811));
  }

  // Lists names without their folder, hidden ones and subfolders included, so a leftover part file
  // shows up in a comparison. The set gives a fixed order, which directory iteration does not
  // promise. A missing folder gives the same empty set as an empty one, so tests that care about
  // the difference ask fs::exists.
  std::set<std::string> filesIn(const fs::path& rel) {
    std::set<std::string> names;
    if (!fs::exists(dir_ / rel)) return names;
    for (const auto& e : fs::directory_iterator(dir_ / rel)) names.insert(e.path().filename().string());
    return names;
  }

  fs::path dir_;
};

// Follows one successful build through all it leaves: the JSON result, the PNG itself, the
// progress lines and the order record. The sheet holds 2 + 1 = 3 pieces, and 2 in at 300 DPI makes
// it 600 px wide.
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
  // Comparing the dumped text pins the order of the members as well as their values. With no
  // itemNumber in the job, the label is built from the customer and the file name; the second
  // design's own itemNumber is kept as given.
  EXPECT_EQ(j["designs"][0].dump(), R"({"itemNumber":"Acme / logo.png","w":60,"h":60,"dpi":300,"qty":2})");
  EXPECT_EQ(j["designs"][1]["itemNumber"], "Acme / pocket");
  ASSERT_EQ(j["sheets"].size(), 1u);
  const Json& sheet = j["sheets"][0];
  EXPECT_EQ(sheet["file"], testing::nativePath("out/order 17.png"));
  EXPECT_EQ(sheet["widthIn"], 2);
  EXPECT_EQ(sheet["widthPx"], 600);
  EXPECT_EQ(sheet["fillerCount"], 0);
  EXPECT_EQ(sheet["pieces"].size(), 3u);
  EXPECT_EQ(sheet["pieces"][0].size(), 7u);  // itemNumber, x, y, w, h, turned, filler
  EXPECT_EQ(j["record"], testing::nativePath("out/order 17.json"));
  EXPECT_EQ(filesIn("out"), (std::set<std::string>{"order 17.json", "order 17.png"}));

  // Decodes the saved sheet and compares it with the sizes the result claims, so the JSON cannot
  // drift from the file. The span only views the string's bytes, so bytes has to outlive the
  // decoding.
  const std::string bytes = slurp(dir_ / "out/order 17.png");
  const DecodedImage back =
      gangDecode_(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), "sheet");
  EXPECT_EQ(back.w, sheet["widthPx"].get<uint32_t>());
  EXPECT_EQ(back.h, sheet["heightPx"].get<uint32_t>());
  EXPECT_DOUBLE_EQ(*back.dpi, 300);
  // Progress went to standard error, one line per step off a terminal.
  EXPECT_EQ(
      r.err,
      "Reading Acme / logo.png…\nReading Acme / pocket…\nFitting 3 transfers…\nWriting sheet 1 of 1…\n");

  // The order record beside the sheet, in the window's format, so the window can list and send it.
  const std::string text = slurp(dir_ / "out/order 17.json");
  EXPECT_TRUE(text.starts_with("{\n \"name\": \"order 17\",\n \"created\": \"")) << text;
  const Json record = Json::parse(text);
  EXPECT_EQ(record["layoutMode"], "tight");
  // The job set only widthIn, edgeIn and gapIn. The other members show the defaults, so changing a
  // default breaks this line.
  EXPECT_EQ(record["settings"].dump(),
            R"({"widthIn":2,"lengthIn":0,"padToLength":false,"edgeIn":0.1,"gapIn":0.05,"trim":true,)"
            R"("turn":true,"stripDust":false,"layoutMode":"tight","fillGaps":false})");
  // The record holds customer and file apart. The second design gave no customer, only the
  // itemNumber "Acme / pocket", yet it is recorded under Acme, with its real file name rather than
  // the label's "pocket".
  EXPECT_EQ(
      record["items"].dump(),
      R"([{"customer":"Acme","file":"logo.png","qty":2},{"customer":"Acme","file":"pocket.png","qty":1}])");
  ASSERT_EQ(record["sheets"].size(), 1u);
  // The record names the sheet without its folder, unlike the result on standard output, which
  // gives out/order 17.png.
  EXPECT_EQ(record["sheets"][0]["file"], "order 17.png");
  EXPECT_EQ(record["sheets"][0]["transfers"], 3);
  // A multiset keeps the two logo copies as two entries, where a set would merge them, and leaves
  // the order of pieces on the sheet free to change.
  std::multiset<std::string> pieces;
  for (const Json& p : record["sheets"][0]["pieces"])
    pieces.insert(p["customer"].get<std::string>() + "|" + p["file"].get<std::string>());
  EXPECT_EQ(pieces, (std::multiset<std::string>{"Acme|logo.png", "Acme|logo.png", "Acme|pocket.png"}));
}

// Removal needs both signs: a name of the part-file form and an old enough time. One file has both
// and goes; one has the name but is fresh, as if another run were still writing it; one is old but
// named differently. The last two must survive.
TEST_F(BuildCommand, part_files_a_killed_run_left_are_removed_once_plainly_stale) {
  design("logo.png", 60);
  fs::create_directories(dir_ / "out");
  write("out/.Old.png.4242-1797413405123000000.part", std::string("half a sheet"));
  write("out/.Now.png.4243-1797413405123000000.part", std::string("being written"));
  write("out/.notes.part", std::string("not ours"));
  // Two hours is past the age at which a part file counts as stale. The times are set after the
  // files are written, because writing would make them fresh again.
  const auto hoursAgo = fs::file_time_type::clock::now() - std::chrono::hours(2);
  fs::last_write_time(dir_ / "out/.Old.png.4242-1797413405123000000.part", hoursAgo);
  fs::last_write_time(dir_ / "out/.notes.part", hoursAgo);
  ASSERT_EQ(run("logo.png --out out --name Fresh").status, 0);
  EXPECT_EQ(filesIn("out"), (std::set<std::string>{".Now.png.4243-1797413405123000000.part", ".notes.part",
                                                   "Fresh.json", "Fresh.png"}));
}

// A 200 px design is two thirds of an inch, and a sheet of 1 × 1 in is 300 px each way. Two copies
// would need 400 px, so each sheet takes one and three copies make three sheets. Without --name
// the files are called sheet, and one record covers all three.
TEST_F(BuildCommand, names_several_sheets_one_of_n_and_takes_flags_for_people) {
  design("a.png", 200);
  const ProgramRun r =
      run("a.png --qty 3 --width-in 1 --edge-in 0 --gap-in 0 --max-length-in 1 --out sheets");
  ASSERT_EQ(r.status, 0) << r.err;
  const Json j = Json::parse(r.out);
  ASSERT_EQ(j["sheets"].size(), 3u);
  EXPECT_EQ(j["sheets"][2]["file"], testing::nativePath("sheets/sheet-3of3.png"));
  EXPECT_EQ(j["designs"][0]["qty"], 3);
  EXPECT_EQ(filesIn("sheets"),
            (std::set<std::string>{"sheet.json", "sheet-1of3.png", "sheet-2of3.png", "sheet-3of3.png"}));
}

// The same three-sheet job, with the second sheet's name taken. That name depends on how many
// sheets the fitting gives, so this covers a clash beyond the plain sheet.json and sheet.png. It
// must stop the first and third sheets too, not just the second.
TEST_F(BuildCommand, never_replaces_a_file_and_writes_nothing_when_one_is_in_the_way) {
  design("a.png", 200);
  fs::create_directories(dir_ / "out");
  write("out/sheet-2of3.png", std::string("keep me"));
  const ProgramRun r = run("a.png --qty 3 --width-in 1 --edge-in 0 --gap-in 0 --max-length-in 1 --out out");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.empty());
  EXPECT_NE(r.err.find(testing::nativePath("out/sheet-2of3.png") + " already exists"), std::string::npos)
      << r.err;
  // no other sheet, no part file, and the claimed name's record taken back
  EXPECT_EQ(filesIn("out"), (std::set<std::string>{"sheet-2of3.png"}));
  EXPECT_EQ(slurp(dir_ / "out/sheet-2of3.png"), "keep me");
}

// Two of the three designs are unusable in different ways, and both must be reported in one run
// rather than one per attempt. The sections after that cover missing files, a folder that already
// existed, devices and pipes, and an output path that cannot be made.
TEST_F(BuildCommand, a_failed_build_exits_1_with_every_problem_and_writes_nothing) {
  RUVEX_POSIX_ONLY("the system's error texts and devices");
  design("good.png", 30);
  write("bad.png", std::string("not a png"));
  // A 4 × 4 px picture with 4 bytes a pixel, all opaque white. Leaving out the last argument of
  // rgbaPng saves it without a DPI.
  std::vector<uint8_t> rgba(4 * 4 * 4, 255);
  write("nodpi.png", testing::rgbaPng(4, 4, rgba));
  write("job.json", R"({"designs": [{"path": "bad.png", "qty": 1}, {"path": "good.png", "qty": 1},
                                    {"path": "nodpi.png", "qty": 1, "name": "No DPI"}]})");
  const ProgramRun r = run("job.json --out out");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.empty());
  // The two messages are matched as one string, so they must stand next to each other in the job's
  // order. The second uses the design's name from the job instead of its path.
  EXPECT_NE(
      r.err.find("bad.png: not a PNG file\n"
                 "No DPI has no DPI saved in it. Set its print width. Ruvex does not guess or add detail.\n"),
      std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "out"));  // the folder this run made goes with its claim

  // Neither level of out/deeper existed, so checking that out is gone shows that the parent folder
  // is cleaned up as well as the innermost one.
  const ProgramRun missing = run("gone.png --out out/deeper");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("gone.png: No such file or directory (os error 2)"), std::string::npos)
      << missing.err;
  EXPECT_FALSE(fs::exists(dir_ / "out"));

  // A folder that was there stays, with what it held; only this run's claim goes.
  fs::create_directories(dir_ / "kept");
  write("kept/notes.txt", std::string("mine"));
  EXPECT_EQ(run("gone.png --out kept").status, 1);
  EXPECT_EQ(filesIn("kept"), (std::set<std::string>{"notes.txt"}));

  // Only plain files are read, and others are refused before they are opened: a device would never
  // end, and opening a pipe would wait forever for a writer.
  ASSERT_EQ(::mkfifo((dir_ / "f.png").c_str(), 0600), 0);
  for (const char* device : {"/dev/zero", "/dev/null", "f.png"}) {
    const ProgramRun read = run(std::string(device) + " --out out");
    EXPECT_EQ(read.status, 1);
    // An exact match, so no "Reading" line may come first: the refusal happens before the program
    // announces the file.
    EXPECT_EQ(read.err, std::string(device) + ": it is not a plain file\n");
  }

  // The sheets go through the safe write, which names the folder it could not make.
  const ProgramRun blocked = run("good.png --out bad.png/sheets");
  EXPECT_EQ(blocked.status, 1);
  EXPECT_NE(blocked.err.find("Can't make the folder bad.png/sheets: Not a directory (os error 20)"),
            std::string::npos)
      << blocked.err;
}

// Malformed jobs get status 2, apart from the 1 of a build that failed. Each message names the
// member by its path in the job, such as designs[1].quantity, so the user can find it in a long
// list.
TEST_F(BuildCommand, refuses_malformed_jobs_with_status_2_naming_the_member) {
  design("a.png", 10);
  // Each entry pairs a job with a part of the message it must cause; a part is enough where the
  // full text goes on to list every option. The name ".png" is reported as empty and not as
  // starting with a dot, so the extension is taken off before the dot is looked for.
  const std::pair<const char*, const char*> jobs[] = {
      {"{not json", "not valid JSON"},
      {R"({"designs": {}})", "the job needs a list of designs"},
      {R"({"designs": [{"qty": 1}]})", "designs[0].path is missing"},
      // Members the job does not know, at every level.
      {R"({"designs": [{"path": "a.png"}], "quantity": 5})",
       "quantity is unknown; a job has designs, fillers, options and name"},
      {R"({"designs": [{"path": "a.png", "qty": 1}, {"path": "a.png", "qty": 1, "quantity": 5}]})",
       "designs[1].quantity is unknown; a design has path, qty, dpi, customer, itemNumber and name"},
      {R"({"designs": [{"path": "a.png"}], "fillers": [{"path": "a.png", "size": 2}]})",
       "fillers[0].size is unknown; a filler has path, id, name, dpi, customer and shop"},
      {R"({"designs": [{"path": "a.png"}], "options": {"widthIN": 3}})",
       "options.widthIN is unknown; the options are widthIn, edgeIn,"},
      // Values that would silently become something else.
      {R"({"designs": [{"path": "a.png", "qty": 0}]})",
       "designs[0].qty must be a whole number from 1 to 100000"},
      {R"({"designs": [{"path": "a.png", "qty": -1}]})",
       "designs[0].qty must be a whole number from 1 to 100000"},
      {R"({"designs": [{"path": "a.png", "qty": 1.5}]})",
       "designs[0].qty must be a whole number from 1 to 100000"},
      {R"({"designs": [{"path": "a.png"}], "options": {"widthIn": 0}})",
       "options.widthIn must be more than 0"},
      {R"({"designs": [{"path": "a.png"}], "options": {"minDpi": 0}})", "options.minDpi must be more than 0"},
      {R"({"designs": [{"path": "a.png"}], "options": {"edgeIn": -1}})", "options.edgeIn must be 0 or more"},
      {R"({"designs": [{"path": "a.png"}], "options": {"trim": "no"}})",
       "options.trim must be true or false"},
      {R"({"designs": [{"path": "a.png"}], "options": {"layout": "spiral"}})",
       "options.layout must be \"tight\", \"rows\", \"bands\" or \"upright\", not \"spiral\""},
      {R"({"designs": [{"path": "a.png"}], "options": {"search": "quick"}})",
       "options.search must be \"standard\" or \"deep\", not \"quick\""},
      // Names that would not be the file the result names, or a hidden one.
      {R"({"designs": [{"path": "a.png"}], "name": "../escape"})",
       "the job's name must be a file name, without slashes"},
      {R"({"designs": [{"path": "a.png"}], "name": ".."})", "the job's name must not begin with a dot"},
      {R"({"designs": [{"path": "a.png"}], "name": ".hidden"})", "the job's name must not begin with a dot"},
      {R"({"designs": [{"path": "a.png"}], "name": "a\nb"})",
       "the job's name must not hold control characters"},
      {R"({"designs": [{"path": "a.png"}], "name": "a\tb"})",
       "the job's name must not hold control characters"},
      {R"({"designs": [{"path": "a.png"}], "name": ".png"})", "the job's name is empty"},
  };
  // Besides the message, each case pins the frame around it: the command's prefix, the usage hint
  // at the end and exactly two line breaks. A message that echoed the name "a\nb" as it stands
  // would add a third and fail.
  for (const auto& [job, message] : jobs) {
    write("job.json", std::string(job));
    const ProgramRun r = run("job.json --out out");
    EXPECT_EQ(r.status, 2) << job;
    EXPECT_TRUE(r.err.starts_with("gangsheet build: ")) << r.err;
    EXPECT_TRUE(r.err.ends_with("\nRun `gangsheet build --help` for the usage.\n")) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    EXPECT_NE(r.err.find(message), std::string::npos) << job << "\n" << r.err;
  }
  // Once after the loop is enough: nothing in the loop removes out, so a folder left by one of the
  // cases would still be here.
  EXPECT_FALSE(fs::exists(dir_ / "out"));
}

// The counterpart of the job test for the command line. The same limits apply, but the message
// must name what the user typed: --width-in rather than options.widthIn.
TEST_F(BuildCommand, refuses_malformed_flags_by_their_flag_names_in_two_lines) {
  RUVEX_POSIX_ONLY("control characters passed through a POSIX shell");
  design("a.png", 10);
  // Some arguments are finished by the shell. The tab is a real one inside single quotes, printf
  // turns \n into a line break, and \377 becomes the byte 0xFF, which cannot occur in UTF-8.
  const std::pair<const char*, const char*> requests[] = {
      {"a.png", "--out DIR is required"},
      {"a.png --out out --width-in wide", "--width-in needs a number, not \"wide\""},
      {"a.png --out out --width-in 0", "--width-in must be more than 0"},
      {"a.png --out out --min-dpi 0", "--min-dpi must be more than 0"},
      {"a.png --out out --gap-in -0.1", "--gap-in must be 0 or more"},
      {"a.png --out out --faint 2", "--faint must be from 0 to 1"},
      {"a.png --out out --dpi 0", "--dpi must be more than 0"},
      {"a.png --out out --qty 0", "--qty must be a whole number from 1 to 100000"},
      {"a.png --out out --layout spiral",
       "--layout must be \"tight\", \"rows\", \"bands\" or \"upright\", not \"spiral\""},
      {"a.png --out out --search 1", "--search must be \"standard\" or \"deep\", not \"1\""},
      {"a.png --out out --name .hidden", "--name must not begin with a dot, which would hide the files"},
      {"a.png --out out --name 'a\tb'",
       "--name must not hold control characters such as tabs or line breaks"},
      {"a.png --out out --name \"$(printf 'a\\nb')\"",
       "--name must not hold control characters such as tabs or line breaks"},
      {"a.png --out out --name \"$(printf 'bad\\377')\"", "--name is not valid UTF-8 text"},
      {"a.png --out out --frobnicate", "unknown option --frobnicate"},
      {"--out out", "name a job file or PNG designs"},
  };
  for (const auto& [args, message] : requests) {
    const ProgramRun r = run(args);
    EXPECT_EQ(r.status, 2) << args;
    // The whole of standard error is compared, so a rejected flag may add no progress line and no
    // second complaint.
    EXPECT_EQ(r.err,
              "gangsheet build: " + std::string(message) + "\nRun `gangsheet build --help` for the usage.\n")
        << args;
  }
  EXPECT_FALSE(fs::exists(dir_ / "out"));
}

// Help that was asked for goes to standard output with status 0. Several fragments include the
// column spacing, so realigning the help text means updating them here.
TEST_F(BuildCommand, help_explains_the_modes_the_job_members_and_the_filler_flags) {
  const ProgramRun r = run("--help");
  EXPECT_EQ(r.status, 0);
  for (const char* text :
       {"  tight     Tight Pack: auto-rotates 90°", "  rows      Rows: straight, aligned lines",
        "  bands     Group by customer:", "  upright   Upright: packs tight with no rotation", "--fill-gaps",
        "--filler FILE.png", "--filler-max N", "--faint F", "--json", "    qty          number   copies",
        "    shop         boolean", "Exit status: 0", " 3 when the sheets were saved"}) {
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
  }
}

// The 300 px design takes 1 in of a 3 in sheet, leaving 600 × 300 px beside it, room for far more
// than two 20 px dots. The count of 2 therefore comes from fillerMax. A filler that cannot be read
// costs a warning, while an unreadable design fails the build.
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
  // Counts pieces that are marked as fillers and also carry the dot's label, so the total must
  // agree with fillerCount and the main design must not be flagged.
  int fillers = 0;
  for (const auto& p : j["sheets"][0]["pieces"])
    fillers += p["filler"].get<bool>() && p["itemNumber"] == "dot.png";
  EXPECT_EQ(fillers, 2);
}

// The file name alone would label both designs logo.png. Without customers the path is the label,
// in progress lines and errors as well as in the result; with customers, the customer's name
// already tells them apart.
TEST_F(BuildCommand, designs_of_the_same_file_name_from_different_folders_are_told_apart) {
  fs::create_directories(dir_ / "acme");
  fs::create_directories(dir_ / "bravo");
  design("acme/logo.png", 30);
  std::vector<uint8_t> rgba(4 * 4 * 4, 255);
  write("bravo/logo.png", testing::rgbaPng(4, 4, rgba));  // saved without a DPI

  const ProgramRun failed = run("acme/logo.png bravo/logo.png --out out");
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(
      failed.err,
      "Reading acme/logo.png…\nReading bravo/logo.png…\n"
      "bravo/logo.png has no DPI saved in it. Set its print width. Ruvex does not guess or add detail.\n");

  // Replaces the picture that had no DPI with one at 300 and repeats the command. This also relies
  // on the failed run having left no sheet.json or sheet.png in out, since either would block the
  // name.
  design("bravo/logo.png", 20);
  const ProgramRun paths = run("acme/logo.png bravo/logo.png --out out");
  ASSERT_EQ(paths.status, 0) << paths.err;
  const Json j = Json::parse(paths.out);
  EXPECT_EQ(j["designs"][0]["itemNumber"], "acme/logo.png");
  EXPECT_EQ(j["designs"][1]["itemNumber"], "bravo/logo.png");
  std::set<std::string> pieces;
  for (const Json& p : j["sheets"][0]["pieces"]) pieces.insert(p["itemNumber"].get<std::string>());
  EXPECT_EQ(pieces, (std::set<std::string>{"acme/logo.png", "bravo/logo.png"}));

  // The job is named "two" because out already holds the previous run's sheet.json and sheet.png,
  // and a build does not replace files.
  write("job.json", R"({"designs": [{"path": "acme/logo.png", "customer": "Acme"},
                                    {"path": "bravo/logo.png", "customer": "Bravo"}], "name": "two"})");
  const ProgramRun customers = run("job.json --out out");
  ASSERT_EQ(customers.status, 0) << customers.err;
  const Json k = Json::parse(customers.out);
  EXPECT_EQ(k["designs"][0]["itemNumber"], "Acme / logo.png");
  EXPECT_EQ(k["designs"][1]["itemNumber"], "Bravo / logo.png");
  const Json record = Json::parse(slurp(dir_ / "out/two.json"));
  EXPECT_EQ(record["settings"]["widthIn"], 22);  // the default, as the build used it
  std::set<std::string> owners;
  for (const Json& p : record["sheets"][0]["pieces"])
    owners.insert(p["customer"].get<std::string>() + " / " + p["file"].get<std::string>());
  EXPECT_EQ(owners, (std::set<std::string>{"Acme / logo.png", "Bravo / logo.png"}));
}

// The name is claimed before any design is read, so a taken name fails at once.
TEST_F(BuildCommand, claims_the_name_first_and_a_taken_one_fails_before_reading) {
  design("a.png", 10);
  fs::create_directories(dir_ / "out");
  // A build called order needs both the record and the single sheet's name, so either file alone
  // must stop it. The folder is emptied on each turn to leave just one in the way.
  for (const char* taken : {"order.json", "order.png"}) {
    fs::remove_all(dir_ / "out");
    fs::create_directories(dir_ / "out");
    write(fs::path("out") / taken, std::string("another computer's"));
    const ProgramRun r = run("a.png --out out --name order");
    EXPECT_EQ(r.status, 1) << taken;
    // The full text is compared, and the lack of a "Reading a.png" line is what shows that the
    // claim came before the reading.
    EXPECT_EQ(r.err,
              testing::nativePath("out/" + std::string(taken)) + " already exists; nothing was written\n")
        << taken;
    EXPECT_EQ(filesIn("out"), (std::set<std::string>{taken}));
    EXPECT_EQ(slurp(dir_ / "out" / taken), "another computer's");
  }
  fs::remove_all(dir_ / "out");
  // --name order.png is the name order: order.png and order.json.
  const ProgramRun r = run("a.png --out out --name order.png");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(filesIn("out"), (std::set<std::string>{"order.json", "order.png"}));
}

// What the limits refuse is refused before any picture is read.
TEST_F(BuildCommand, refuses_more_copies_than_a_build_makes_before_reading) {
  design("a.png", 10);
  std::string job = R"({"designs": [)";
  // Eleven designs of 10000 copies make 110000. Each quantity is within the limit of 100000 for
  // one design, so it is the sum that is refused, and with status 1 because the job itself is well
  // formed. Ten designs would reach the limit exactly.
  for (int i = 0; i < 11; ++i) job += std::string(i ? "," : "") + R"({"path": "a.png", "qty": 10000})";
  write("job.json", job + "]}");
  const ProgramRun r = run("job.json --out out");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "The job asks for 110000 copies; a build can make at most 100000 copies.\n");
  EXPECT_FALSE(fs::exists(dir_ / "out"));
}

// Pictures that would take more memory on the grid than a build holds are refused from their
// headers and one reading of each file listed more than once, before any design is decoded for the
// build; a job the build can make is never refused so. A 2 x 1000 px picture at 1 DPI is
// 600 x 300,000 px on the grid, 720 MB: twelve of them pass the 8 GB a build holds.
TEST_F(BuildCommand, refuses_pictures_too_large_for_a_build_before_decoding_them) {
  // Makes a 2 × 1000 px picture whose first opaqueRows rows are opaque and the rest fully
  // transparent. Pixels come row by row, two to a row, so with opaqueRows 1 only indexes 0 and 1
  // get alpha 255. No DPI is saved; the job supplies it.
  auto narrow = [this](const fs::path& rel, uint32_t opaqueRows) {
    std::vector<uint8_t> rgba;
    for (uint32_t i = 0; i < 2 * 1000; ++i)
      rgba.insert(rgba.end(), {200, 40, 90, uint8_t(i < 2 * opaqueRows ? 255 : 0)});
    write(rel, testing::rgbaPng(2, 1000, rgba));
  };
  narrow("full.png", 1000);
  narrow("small-art.png", 1);
  for (int i = 0; i < 12; ++i) narrow("full" + std::to_string(i) + ".png", 1000);
  // Lists each path once per entry at 1 DPI, which enlarges every pixel to 300 × 300 on the grid.
  // Paths go into the JSON unescaped, so they must not hold quotes or backslashes.
  auto jobOf = [](const std::vector<std::string>& paths) {
    std::string job = R"({"designs": [)";
    for (size_t i = 0; i < paths.size(); ++i)
      job += std::string(i ? "," : "") + R"({"path": ")" + paths[i] + R"(", "dpi": 1})";
    return job + "]}";
  };
  const std::string tooLarge =
      "These designs are too large to go on sheets together: on the 300-DPI grid they would take more than 8 "
      "GB "
      "of memory.\n";
  std::vector<std::string> distinct;
  for (int i = 0; i < 12; ++i) distinct.push_back("full" + std::to_string(i) + ".png");
  // At 720 MB each, eleven full pictures take 7.92 GB and twelve take 8.64 GB, just over the
  // limit. Trimmed to its single row, the small art is 600 × 300 px, or 720,000 bytes, and twelve
  // are under 9 MB. That case must pass although its header gives the same size as the full ones.
  const struct {
    const char* what;
    std::vector<std::string> paths;
    const char* flags;
    bool refused;
  } cases[] = {
      {"one file listed 12 times", std::vector<std::string>(12, "full.png"), "", true},
      {"12 files, not trimmed: judged from their headers", distinct, " --no-trim", true},
      {"one file listed 12 times, its art one row", std::vector<std::string>(12, "small-art.png"), "", false},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir_ / "out");
    write("job.json", jobOf(c.paths));
    const ProgramRun r = run(std::string("job.json --out out") + c.flags);
    if (c.refused) {
      EXPECT_EQ(r.status, 1) << c.what;
      EXPECT_EQ(r.err, tooLarge) << c.what;
      EXPECT_FALSE(fs::exists(dir_ / "out")) << c.what;
    } else {
      ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
      EXPECT_EQ(Json::parse(r.out)["sheets"][0]["pieces"].size(), 12u) << c.what;
    }
  }
}

// A missing hot folder is refused up front and never created, unlike the output folder, which the
// program makes itself. Once sheets are saved, a failed send must not look like a failed build,
// hence status 3.
TEST_F(BuildCommand, a_hot_folder_must_exist_and_a_failed_send_has_its_own_status) {
  RUVEX_POSIX_ONLY("a folder no one can write into (/proc/self)");
  design("a.png", 10);
  const ProgramRun missing = run("a.png --out out --hot-folder hot");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "The hot folder hot does not exist; nothing was made.\n");
  EXPECT_FALSE(fs::exists(dir_ / "out"));
  EXPECT_FALSE(fs::exists(dir_ / "hot"));

  fs::create_directories(dir_ / "hot");
  const ProgramRun sent = run("a.png --out out --hot-folder hot");
  ASSERT_EQ(sent.status, 0) << sent.err;
  // Only the sheet is sent; the order record stays in the output folder.
  EXPECT_EQ(Json::parse(sent.out)["hotFolder"], Json::array({"sheet.png"}));
  EXPECT_EQ(filesIn("hot"), (std::set<std::string>{"sheet.png"}));

  // A folder no one can write into, even the system's administrator: the sheets stay saved.
  const ProgramRun failed = run("a.png --out saved --hot-folder /proc/self");
  EXPECT_EQ(failed.status, 3);
  EXPECT_NE(failed.err.find("Could not send to the hot folder: "), std::string::npos) << failed.err;
  EXPECT_TRUE(failed.err.ends_with("\nThe sheets are saved in saved.\n")) << failed.err;
  EXPECT_EQ(filesIn("saved"), (std::set<std::string>{"sheet.json", "sheet.png"}));
  EXPECT_EQ(Json::parse(failed.out)["sheets"][0]["file"], "saved/sheet.png");
}

// Runs gangsheet under a pseudo-terminal, as a person at a terminal would.
ProgramRun runOnTerminal(const fs::path& dir, const std::string& args) {
  // script's -e option passes on the program's exit status, without which the status checks would
  // see script's own; -q drops its banner and /dev/null its log file. The arguments end up inside
  // double quotes, so they must not contain any. On the pseudo-terminal both output streams arrive
  // together in the result's out.
  const std::string command = "build " + args;
  return testing::runGangsheet(
      "", "", dir, "script -qec \"'" + std::string(GANGSHEET_EXE) + "' " + command + "\" /dev/null");
}

// At 120 DPI the soft design is 1.25 in wide, so two do not fit side by side on 2 in and each gets
// a sheet; the two half-inch designs share the third. Margins add half an inch to each length:
// 1.25 becomes 1.75 and 0.5 becomes 1, and 1.75 + 1.75 + 1 gives the 4.5 in total.
TEST_F(BuildCommand, on_a_terminal_prints_a_summary_and_json_only_when_asked) {
  RUVEX_POSIX_ONLY("a pseudo-terminal made by script(1)");
  design("a.png", 150);
  std::vector<uint8_t> rgba(150 * 150 * 4, 255);
  write("soft.png", testing::rgbaPng(150, 150, rgba, 4724));  // 120 DPI
  const ProgramRun r = runOnTerminal(dir_, "a.png soft.png --qty 2 --width-in 2 --max-length-in 2 --out out");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::string out = r.out;
  // A terminal turns each line break into a carriage return and a line feed, so the returns are
  // removed before comparing.
  out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
  // The live progress line is cleared with the three-byte sequence ESC [ K. The summary starts
  // after the last one, hence the search from the end and the + 3.
  const std::string summary = out.substr(out.rfind("\x1b[K") + 3);  // after the live progress line
  EXPECT_EQ(
      summary,
      "4 transfers on 3 sheets, 2 in wide and 4.5 in long in all:\n"
      "  out/sheet-1of3.png  2 × 1.75 in  0 MB\n"
      "  out/sheet-2of3.png  2 × 1.75 in  0 MB\n"
      "  out/sheet-3of3.png  2 × 1 in  0 MB\n"
      "Record: out/sheet.json\n"
      "Warnings:\n"
      "  soft.png is 120 DPI at this size, under 150. It may print blurry. Ruvex does not add detail.\n");
  EXPECT_EQ(summary.find('{'), std::string::npos);

  // The new name avoids the sheet.json saved by the run above. Progress shares the terminal with
  // the JSON, so parsing starts at the first brace.
  const ProgramRun json = runOnTerminal(dir_, "a.png --out out --name asked --json");
  ASSERT_EQ(json.status, 0) << json.out;
  const std::string line = json.out.substr(json.out.find('{'));
  EXPECT_EQ(Json::parse(line)["record"], "out/asked.json");
}

// Giving --filler is enough to have gaps filled; --fill-gaps is not passed here. The length stays
// 1 in, that of the 300 px design, so fillers use the space beside it and do not lengthen the
// sheet.
TEST_F(BuildCommand, filler_designs_from_the_command_line_fill_the_gaps) {
  design("main.png", 300);
  design("dot.png", 20);
  const ProgramRun r =
      run("main.png --filler dot.png --width-in 3 --edge-in 0 --gap-in 0 --filler-max 2 --out out");
  ASSERT_EQ(r.status, 0) << r.err;
  const Json j = Json::parse(r.out);
  EXPECT_EQ(j["sheets"][0]["fillerCount"], 2);
  EXPECT_EQ(j["sheets"][0]["lengthIn"], 1);
}

// A folder the user may not write into: the message names the file that could not be saved, not a
// part file of the safe write.
TEST_F(BuildCommand, a_read_only_output_folder_names_the_file_it_could_not_save) {
  design("a.png", 10);
  fs::create_directories(dir_ / "locked");
  // Everyone may list and enter the folder but nobody may write. TearDown can still delete it as
  // long as it is empty, because that needs write permission on the parent; a file saved inside
  // would make the clean-up fail too.
  fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
  // Left empty, the program is run in the usual way with the arguments given below; otherwise this
  // command is run in its place.
  std::string command;
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permissions";
#else
  if (::geteuid() == 0) {  // the administrator may write anywhere: run as nobody instead
    if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to drop root";
    // Permission bits do not stop root, so the build would succeed and the test would fail.
    // setpriv switches to an unprivileged user and group and drops the extra groups before
    // starting the program.
    command = "setpriv --reuid=65534 --regid=65534 --clear-groups '" + std::string(GANGSHEET_EXE) +
              "' build a.png --out locked";
  }
#endif
  const ProgramRun r = testing::runGangsheet("build a.png --out locked", "", dir_, command);
  EXPECT_EQ(r.status, 1);
  // The record is the first file a build creates, to claim the name, so it is the one named here,
  // and no "Reading" line comes before the error.
  EXPECT_EQ(r.err, "Can't write locked/sheet.json: Permission denied (os error 13)\n");
  EXPECT_TRUE(filesIn("locked").empty());
}

}  // namespace
}  // namespace ruvex
