// The no-replace rename on file systems that refuse the exclusive rename or hard links, and the
// refusal of what is not a plain file before it is opened.
#include "disk/posix_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "disk/disk_test_support.h"

namespace ruvex {
namespace {

using testing::fileContent;
using testing::namesIn;
using testing::putFile;
using testing::TempDir;

// EINVAL is one of the four errors after which renameNoReplace goes on to its fallbacks; any
// other, EEXIST say, it returns to the caller as the result.
int refuseTheFlag(const char*, const char*) {
  errno = EINVAL;  // what the kernel answers where a file system has no RENAME_NOREPLACE
  return -1;
}

// EPERM counts as a refusal of the call itself, so renameFileByLink turns to the exclusively
// created claim instead of reporting it.
int refuseLinks(const char*, const char*) {
  errno = EPERM;
  return -1;
}

// With ENOSYS here renameFileOntoClaim gives up with kNoExclusiveName before it reaches its
// rename, so neither name is touched.
int refuseToCreate(const char*) {
  errno = ENOSYS;
  return -1;
}

// The real link stays in this table, so files take the hard link way; folders need only mkdir and
// rename in every table.
const NewOnlyCalls kNoExclusiveRename{refuseTheFlag, ::link, systemNewOnlyCalls().createExclusive};
// As on an SMB share through FUSE: neither the exclusive rename nor hard links, only O_EXCL.
const NewOnlyCalls kOnlyExclusiveCreate{refuseTheFlag, refuseLinks, systemNewOnlyCalls().createExclusive};
const NewOnlyCalls kNoneOfThem{refuseTheFlag, refuseLinks, refuseToCreate};

TEST(RenameNoReplace, without_the_exclusive_rename_moves_files_and_folders_and_never_replaces) {
  for (const NewOnlyCalls* calls : {&kNoExclusiveRename, &kOnlyExclusiveCreate}) {
    TempDir dir;
    putFile(dir / "a.png", "a");
    putFile(dir / "taken.png", "taken");
    putFile(dir / "Bob/x.png", "x");
    std::filesystem::create_directory(dir / "Ann");

    EXPECT_EQ(renameNoReplace(dir / "a.png", dir / "b.png", *calls), 0);
    EXPECT_EQ(renameNoReplace(dir / "b.png", dir / "taken.png", *calls), EEXIST);
    EXPECT_EQ(renameNoReplace(dir / "Bob", dir / "Cy", *calls), 0);
    // Ann is empty, so a bare rename would replace it. The mkdir that comes first is what finds
    // the name taken.
    EXPECT_EQ(renameNoReplace(dir / "Cy", dir / "Ann", *calls), EEXIST);
    EXPECT_EQ(renameNoReplace(dir / "Cy", dir / "taken.png", *calls), EEXIST);
    // Here mkdir succeeds inside the folder being moved, the rename then fails with EINVAL, and
    // rmdir takes the claim back; the listing of Cy below shows that nothing stayed behind.
    EXPECT_EQ(renameNoReplace(dir / "Cy", dir / "Cy/inside", *calls), EINVAL);
    // The lstat of the old name reports ENOENT before a link or claim is tried, so no empty
    // new.png appears.
    EXPECT_EQ(renameNoReplace(dir / "gone.png", dir / "new.png", *calls), ENOENT);

    EXPECT_EQ(fileContent(dir / "b.png"), "a");
    EXPECT_EQ(fileContent(dir / "taken.png"), "taken");
    EXPECT_EQ(fileContent(dir / "Cy/x.png"), "x");
    EXPECT_EQ(namesIn(dir / "Cy"), std::vector<std::string>{"x.png"});
    EXPECT_EQ(namesIn(dir / "Ann"), std::vector<std::string>{});
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"Ann", "Cy", "b.png", "taken.png"}));
  }
}

TEST(RenameNoReplace, where_the_drive_has_neither_call_a_file_keeps_its_name_and_the_refusal_is_said) {
  TempDir dir;
  putFile(dir / "a.png", "a");
  // It takes a file to show this: after the refused rename a folder would use none of the three
  // calls and simply move.
  EXPECT_EQ(renameNoReplace(dir / "a.png", dir / "b.png", kNoneOfThem), kNoExclusiveName);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"a.png"});
  EXPECT_EQ(diskFailureText(kNoExclusiveName),
            "this drive cannot give a file a new name without the risk of replacing another one, so "
            "nothing was changed");
}

TEST(RenameNoReplace, two_designs_renamed_to_one_name_at_once_keep_both_files) {
  for (const NewOnlyCalls* calls : {&kNoExclusiveRename, &kOnlyExclusiveCreate}) {
    TempDir dir;
    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round) {
      std::string r = std::to_string(round);
      putFile(dir / ("a" + r + ".png"), "a");
      putFile(dir / ("b" + r + ".png"), "b");
      std::atomic<int> ready = 0;
      int results[2];
      auto rename = [&](int who, const std::string& from) {
        ready++;
        // Each thread spins until both have arrived, so that the two renames overlap as closely as
        // possible.
        while (ready < 2) {
        }
        results[who] = renameNoReplace(from, dir / ("z" + r + ".png"), *calls);
      };
      std::thread first(rename, 0, dir / ("a" + r + ".png"));
      std::thread second(rename, 1, dir / ("b" + r + ".png"));
      first.join();
      second.join();
      ASSERT_EQ((results[0] == 0) + (results[1] == 0), 1) << "round " << round;
      // The winner's result is 0, so the sum is the loser's error alone.
      ASSERT_EQ(results[0] + results[1], EEXIST) << "round " << round;
      // The loser still holds its own design under its old name.
      std::string loser = results[0] == 0 ? "b" : "a";
      ASSERT_EQ(fileContent(dir / (loser + r + ".png")), loser) << "round " << round;
      ASSERT_EQ(fileContent(dir / ("z" + r + ".png")), results[0] == 0 ? "a" : "b") << "round " << round;
    }
    // Each round leaves the loser's file and the shared new name, so 200 rounds leave 400 names; a
    // lost design or a forgotten claim would change that.
    EXPECT_EQ(namesIn(dir.path()).size(), static_cast<size_t>(2 * kRounds));
  }
}

TEST(OpenPlainFile, refuses_a_pipe_a_device_and_a_folder_at_once) {
  TempDir dir;
  // The pipe has no writer, so a plain blocking open for reading would hang the test instead of
  // failing it.
  ASSERT_EQ(::mkfifo((dir / "f.png").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder.png");
  struct Case {
    std::string path;
    int error;
  } cases[] = {
      {dir / "f.png", kNotPlainFile},
      {"/dev/zero", kNotPlainFile},
      {dir / "folder.png", EISDIR},
      {dir / "missing.png", ENOENT},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes;
    // Both readers go through openPlainFile, so each case must give the same error from either,
    // whatever the limit.
    EXPECT_EQ(readPlainFile(c.path, 100, bytes), c.error) << c.path;
    EXPECT_EQ(readPlainFileHead(c.path, 100, bytes), c.error) << c.path;
  }
}

}  // namespace
}  // namespace ruvex
