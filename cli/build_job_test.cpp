// Reading what `gangsheet build` is asked to make: the job file's records, the flags laid over
// them in order, and the sheet name. The program's exit status and wording of a refusal are held
// by build_command_test.
#include "cli/build_job.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ruvex::cli {
namespace {

namespace fs = std::filesystem;

// The flags as the shell would hand them over, after the program's name.
BuildRequest parsed(std::vector<std::string> args) {
  // The program's name fills argv[0], so the first flag a test lists lands at argv[1].
  args.insert(args.begin(), "gangsheet-build");
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so they are taken only after the insert, which may
  // move those strings. No null pointer ends the array; argc alone gives its length.
  for (std::string& a : args) argv.push_back(a.data());
  return parseBuildArgs(static_cast<int>(argv.size()), argv.data());
}

class BuildJob : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time apart. Tests in one process
    // share the name, so whatever an earlier one left is cleared first.
    dir_ = fs::temp_directory_path() / ("build-job-test-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string jobFile(const std::string& text) {
    const fs::path path = dir_ / "job.json";
    // The unnamed stream closes at the end of this statement, so the whole text is in the file
    // before its path is handed out. A second call in one test overwrites the first job.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  fs::path dir_;
};

TEST_F(BuildJob, reads_the_jobs_records_with_paths_from_its_folder_and_the_flags_laid_over_in_order) {
  const std::string job = jobFile(R"({
    "designs": [{"path": "art/a.png", "qty": 3, "customer": "Acme"},
                {"path": "/abs/b.png", "itemNumber": "B-1", "dpi": 150}],
    "fillers": [{"path": "star.png", "shop": true}],
    "options": {"widthIn": 30, "layout": "bands", "trim": false},
    "name": "Spring.PNG"})");
  // The width is given twice, 30 in the job and 24 as a flag, and the flag must win. No flag
  // touches trim, so the job's false has to survive.
  const Job j = readJob(parsed({job, "--width-in", "24", "--layout", "rows", "--layout", "upright"}));

  ASSERT_EQ(j.designs.size(), 2u);
  // A relative path is joined to the folder of the job file, while the absolute one below stays as
  // written.
  EXPECT_EQ(j.designPaths[0], dir_ / "art/a.png");
  EXPECT_EQ(j.designPaths[1], fs::path("/abs/b.png"));
  // Without an itemNumber the label is made from the customer and the bare file name, so "art/" is
  // gone.
  EXPECT_EQ(j.designs[0].itemNumber, "Acme / a.png");
  EXPECT_EQ(j.designs[0].qty, 3);
  // A design without a customer still has an empty entry, which keeps this list in step with
  // designs by index.
  EXPECT_EQ(j.designCustomers, (std::vector<std::string>{"Acme", ""}));
  EXPECT_EQ(j.designs[1].itemNumber, "B-1");
  EXPECT_EQ(j.designs[1].qty, 1);
  EXPECT_EQ(j.designs[1].dpi, 150);
  ASSERT_EQ(j.fillers.size(), 1u);
  EXPECT_EQ(j.fillerPaths[0], dir_ / "star.png");
  EXPECT_TRUE(j.fillers[0].shop);
  EXPECT_EQ(j.options.widthIn, 24);
  EXPECT_EQ(j.options.layout, LayoutMode::Upright);  // the last flag wins
  EXPECT_FALSE(j.options.trim);
  EXPECT_EQ(j.name, "Spring");
}

TEST_F(BuildJob, designs_named_on_the_command_line_take_qty_dpi_and_fillers_turn_gap_filling_on) {
  const Job j =
      readJob(parsed({"--qty", "4", "--dpi", "200", "--filler", "star.png", "--", "-odd.png", "b.png"}));
  ASSERT_EQ(j.designs.size(), 2u);
  // The "--" ends the flags, so a name that starts with a dash is read as a design. Paths from the
  // command line stay relative as typed.
  EXPECT_EQ(j.designPaths[0], fs::path("-odd.png"));
  EXPECT_EQ(j.designs[1].qty, 4);
  EXPECT_EQ(j.designs[1].dpi, 200);
  EXPECT_EQ(j.fillerPaths, (std::vector<fs::path>{"star.png"}));
  EXPECT_TRUE(j.options.fillGaps);
  EXPECT_EQ(j.name, "sheet");
}

TEST_F(BuildJob, refuses_what_one_reader_alone_cannot_see_is_wrong) {
  const std::string job = jobFile(R"({"designs": [{"path": "a.png"}]})");
  const struct {
    std::vector<std::string> args;
    const char* text;
  } cases[] = {
      {{job, "--qty", "2"}, "--qty and --dpi are for designs named on the command line"},
      {{"a.png", job}, "give either one job file or PNG designs, not both"},
      {{"--out", "out"}, "name a job file or PNG designs"},
      {{"a.png", "--width-in"}, "--width-in needs a value"},
  };
  for (const auto& c : cases) {
    // Parsing and reading both sit inside the try, so a case passes whichever of the two refuses
    // it.
    try {
      readJob(parsed(c.args));
      // This records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "read: " << c.text;
    } catch (const UsageError& e) {
      EXPECT_EQ(std::string(e.what()), c.text);
    }
  }
}

}  // namespace
}  // namespace ruvex::cli
