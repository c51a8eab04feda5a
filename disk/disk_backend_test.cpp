// The disk-backed Backend: listing facts, reading, folders, copying, renaming, open and reveal.
#include "disk/disk_backend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "disk/disk_test_support.h"
#include "disk/disk_text.h"

namespace ruvex {
namespace {

using testing::bytesOf;
using testing::failureOf;
using testing::fileContent;
using testing::namesIn;
using testing::putFile;
using testing::TempDir;
using testing::textOf;

// Runs the disk-backed Backend on real files in a temporary folder and compares what is left there
// and the exact failure texts. Files are mostly put in place and read back by helpers that go
// around the backend, so a fault in it cannot hide itself. failureOf turns a throw into its text,
// which is empty when nothing was thrown. Opening and revealing end in a recording launcher, which
// is declared before the backend because the backend keeps a reference to it.
class DiskBackendTest : public ::testing::Test {
 protected:
  RecordingLauncher launcher;
  DiskBackend disk{launcher};
  TempDir dir;
};

// Sets access and modification time alike, on a link itself rather than on its target. A failed
// ASSERT_EQ returns only from this helper, not from the calling test.
void setModified(const std::string& path, time_t seconds, long nanos) {
  struct timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST_F(DiskBackendTest, lists_every_entry_with_its_own_facts_without_opening_or_following_any) {
  putFile(dir / "a.png", "12345");
  // The nanoseconds tell cutting from rounding: 123999999 ns must be listed as 123 ms, where
  // rounding would give 124.
  setModified(dir / "a.png", 1700000000, 123999999);
  putFile(dir / ".designs.json", "{}");
  putFile(dir / "old.png", "x");
  // One day before 1970, which the listing must give as 0, not as a negative or a huge number.
  setModified(dir / "old.png", -86400, 0);
  putFile(dir / "bad-\xff.png", "");
  std::filesystem::create_directory(dir / "sub");
  std::filesystem::create_directory_symlink(dir / "sub", dir / "link-to-sub");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);  // opening it would block the listing

  std::vector<DirEntry> entries = disk.listDir(dir.path());
  // The directory is read in no promised order, so the entries are sorted before they are compared
  // by index. The dot sorts before the letters, which puts .designs.json first.
  std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.name < b.name; });
  ASSERT_EQ(entries.size(), 7u);
  // The time of this file is not known beforehand, so it is compared with itself; only name, kind
  // and size count here.
  EXPECT_EQ(entries[0], (DirEntry{".designs.json", false, 2, entries[0].modified}));
  EXPECT_EQ(entries[1], (DirEntry{"a.png", false, 5, 1700000000123}));
  // The byte FF cannot stand in UTF-8, so it is listed as U+FFFD followed by its two hex digits.
  EXPECT_EQ(entries[2].name,
            "bad-\xEF\xBF\xBD"
            "FF.png");
  EXPECT_FALSE(entries[3].isDir) << "a link to a folder is not a folder";
  EXPECT_EQ(entries[3].name, "link-to-sub");
  EXPECT_EQ(entries[4], (DirEntry{"old.png", false, 1, 0}));
  EXPECT_EQ(entries[5].name, "pipe");
  EXPECT_EQ(entries[6].name, "sub");
  EXPECT_TRUE(entries[6].isDir);
  EXPECT_EQ(entries[6].size, 0u);
}

TEST_F(DiskBackendTest, listing_a_missing_path_is_empty_and_listing_a_file_fails) {
  putFile(dir / "f.png", "x");
  EXPECT_TRUE(disk.listDir(dir / "missing").empty());
  // A file passes the check that the path exists and fails only when it is opened as a directory;
  // a missing path never gets that far and gives an empty list.
  EXPECT_EQ(failureOf([&] { disk.listDir(dir / "f.png"); }),
            "Can't read " + dir / "f.png" + ": Not a directory (os error 20)");
}

TEST_F(DiskBackendTest, makes_folders_and_reports_what_stops_it) {
  disk.makeDir(dir / "x/y/.thumbs");
  disk.makeDir(dir / "x/y/.thumbs");  // already there
  EXPECT_TRUE(std::filesystem::is_directory(dir / "x/y/.thumbs"));
  putFile(dir / "file", "x");
  // The text depends on where the file stands: as the last component it gives "File exists", in
  // the middle of the path "Not a directory".
  EXPECT_EQ(failureOf([&] { disk.makeDir(dir / "file"); }),
            "Can't make the folder " + dir / "file" + ": File exists (os error 17)");
  EXPECT_EQ(failureOf([&] { disk.makeDir(dir / "file/sub"); }),
            "Can't make the folder " + dir / "file/sub" + ": Not a directory (os error 20)");
}

TEST_F(DiskBackendTest, exists_follows_links_and_never_fails) {
  putFile(dir / "f", "x");
  std::filesystem::create_symlink(dir / "f", dir / "good-link");
  std::filesystem::create_symlink(dir / "gone", dir / "dangling");
  EXPECT_TRUE(disk.exists(dir / "f"));
  EXPECT_TRUE(disk.exists(dir.path()));
  EXPECT_TRUE(disk.exists(dir / "good-link"));
  EXPECT_FALSE(disk.exists(dir / "dangling"));
  EXPECT_FALSE(disk.exists(dir / "f/below-a-file"));
  // Five characters with a zero byte after the slash. Handed on as a C string it would end there
  // and name "/", which exists, so the path has to be refused as a whole.
  EXPECT_FALSE(disk.exists(std::string("/\0etc", 5)));
}

TEST_F(DiskBackendTest, read_head_gives_at_most_one_mebibyte) {
  std::string three(3'000'000, 'z');
  putFile(dir / "big.png", three);
  putFile(dir / "small.png", "PNG!");
  EXPECT_TRUE(disk.readHead(dir / "big.png", 0).empty());
  // The length asked for is cut to kReadHeadLimit, so 5,000,000 gives the limit although the file
  // holds 3,000,000 bytes. The next line asks for less than both and gets just that.
  EXPECT_EQ(disk.readHead(dir / "big.png", 5'000'000).size(), kReadHeadLimit);
  EXPECT_EQ(disk.readHead(dir / "big.png", 65536).size(), 65536u);
  EXPECT_EQ(textOf(disk.readHead(dir / "small.png", 65536)), "PNG!");
  // The limit on the head does not apply to a whole read, which gives all 3,000,000 bytes.
  EXPECT_EQ(textOf(disk.readBytes(dir / "big.png")), three);
}

TEST_F(DiskBackendTest, reading_fails_with_the_systems_reason) {
  std::filesystem::create_directory(dir / "folder");
  std::string missing = dir / "missing.png";
  std::string folder = dir / "folder";
  EXPECT_EQ(failureOf([&] { disk.readBytes(missing); }),
            "Can't read " + missing + ": No such file or directory (os error 2)");
  EXPECT_EQ(failureOf([&] { disk.readHead(missing, 10); }),
            "Can't read " + missing + ": No such file or directory (os error 2)");
  EXPECT_EQ(failureOf([&] { disk.readBytes(folder); }),
            "Can't read " + folder + ": Is a directory (os error 21)");
  EXPECT_EQ(failureOf([&] { disk.readHead(folder, 10); }),
            "Can't read " + folder + ": Is a directory (os error 21)");
  EXPECT_EQ(failureOf([&] { disk.readText(folder); }),
            "Can't read " + folder + ": Is a directory (os error 21)");
  // A pipe would hold the reader until someone writes; a device may never end.
  std::string pipe = dir / "pipe.png";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  // This text has no "os error" number, unlike those above. The call must also come back at once,
  // though no writer ever opens the pipe.
  EXPECT_EQ(failureOf([&] { disk.readBytes(pipe); }), "Can't read " + pipe + ": it is not a plain file");
  EXPECT_EQ(failureOf([&] { disk.readText(pipe); }), "Can't read " + pipe + ": it is not a plain file");
  EXPECT_EQ(failureOf([&] { disk.readHead("/dev/zero", 10); }),
            "Can't read /dev/zero: it is not a plain file");
  EXPECT_EQ(failureOf([&] { disk.copyFile(pipe, dir / "copy.png"); }),
            "Can't copy " + pipe + ": it is not a plain file");
  // copyFile opens the source before it creates the part file, so a refused source leaves nothing
  // under the target name.
  EXPECT_FALSE(std::filesystem::exists(dir / "copy.png"));
}

TEST_F(DiskBackendTest, read_text_is_nothing_for_a_missing_file_and_refuses_invalid_utf8) {
  EXPECT_EQ(disk.readText(dir / "missing.json"), std::nullopt);
  // The text starts with a byte order mark, which must come back with the rest: readText checks
  // the bytes but does not change them.
  putFile(dir / "ok.json", "\xEF\xBB\xBF{\"name\": \"Zo\xC3\xAB\"}");
  EXPECT_EQ(disk.readText(dir / "ok.json"), "\xEF\xBB\xBF{\"name\": \"Zo\xC3\xAB\"}");
  // One case for each way to be invalid: a byte that never occurs, a Latin-1 letter, an overlong
  // form of "/", the surrogate U+D800, and a three-byte character cut off after two.
  for (std::string bad : {"\xFF", "caf\xE9", "\xC0\xAF", "\xED\xA0\x80", "trunc\xE2\x82"}) {
    putFile(dir / "bad.json", bad);
    EXPECT_EQ(failureOf([&] { disk.readText(dir / "bad.json"); }),
              "Can't read " + dir / "bad.json" + ": stream did not contain valid UTF-8");
  }
}

TEST_F(DiskBackendTest, write_text_new_only_keeps_the_first_file) {
  std::string path = dir / "Customers/Bob/.designs.json";
  // Neither Customers nor Bob exists yet, so the write has to make the folders too.
  disk.writeText(path, "one", WriteMode::NewOnly);
  EXPECT_EQ(failureOf([&] { disk.writeText(path, "two", WriteMode::NewOnly); }),
            "exists:" + path + " is already there");
  EXPECT_EQ(fileContent(path), "one");
  disk.writeBytes(path, bytesOf("three"), WriteMode::Replace);
  EXPECT_EQ(fileContent(path), "three");
}

TEST_F(DiskBackendTest, copy_never_replaces_and_cleans_up_after_a_failure) {
  putFile(dir / "from.png", "design");
  putFile(dir / "hot/taken.png", "theirs");
  // The folder hot/new is missing and is made by the copy.
  disk.copyFile(dir / "from.png", dir / "hot/new/a.png");
  EXPECT_EQ(fileContent(dir / "hot/new/a.png"), "design");
  EXPECT_EQ(failureOf([&] { disk.copyFile(dir / "from.png", dir / "hot/taken.png"); }),
            "exists:" + dir / "hot/taken.png" + " already exists");
  EXPECT_EQ(fileContent(dir / "hot/taken.png"), "theirs");
  EXPECT_EQ(failureOf([&] { disk.copyFile(dir / "missing.png", dir / "hot/b.png"); }),
            "Can't copy " + dir / "missing.png" + ": No such file or directory (os error 2)");
  EXPECT_EQ(failureOf([&] { disk.copyFile(dir / "hot", dir / "hot/c.png"); }),
            "Can't copy " + dir / "hot" + ": Is a directory (os error 21)");
  putFile(dir / "file", "x");
  // The parent of the target is a plain file, so the copy stops while making folders and the text
  // names that parent, not the source.
  EXPECT_EQ(failureOf([&] { disk.copyFile(dir / "from.png", dir / "file/d.png"); }),
            "Can't make the folder " + dir / "file" + ": File exists (os error 17)");
  // The exact list also shows that the failed copies left no part file behind.
  EXPECT_EQ(namesIn(dir / "hot"), (std::vector<std::string>{"new", "taken.png"}));
}

TEST_F(DiskBackendTest, rename_refuses_an_existing_target_unless_it_is_the_source_itself) {
  std::filesystem::create_directories(dir / "Customers/Bob/.thumbs");
  putFile(dir / "Customers/Ann/a.png", "ann");
  putFile(dir / "Customers/Cy/c.png", "cy");
  // Needs a file system that keeps case, where Cy and cy are two folders.
  putFile(dir / "Customers/cy/c.png", "another customer on a case-keeping disk");

  // With case kept, "bob" is not there yet, so this is an ordinary rename to a free name.
  disk.renamePath(dir / "Customers/Bob", dir / "Customers/bob");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "Customers/bob/.thumbs"));
  EXPECT_EQ(failureOf([&] { disk.renamePath(dir / "Customers/bob", dir / "Customers/Ann"); }),
            dir / "Customers/Ann" + " already exists");
  // The names differ only in case, but the two folders are different entries on the disk, so the
  // exception for the source itself does not apply.
  EXPECT_EQ(failureOf([&] { disk.renamePath(dir / "Customers/Cy", dir / "Customers/cy"); }),
            dir / "Customers/cy" + " already exists");
  EXPECT_EQ(fileContent(dir / "Customers/cy/c.png"), "another customer on a case-keeping disk");
  // Same name and same entry: the rename goes through and leaves the file as it was.
  disk.renamePath(dir / "Customers/Ann/a.png", dir / "Customers/Ann/a.png");  // onto itself
  EXPECT_EQ(fileContent(dir / "Customers/Ann/a.png"), "ann");
}

TEST_F(DiskBackendTest, rename_tries_again_while_something_holds_it_up) {
  putFile(dir / "from.png", "x");
  // The attempts come about 200 ms apart, at 0, 200, 400, 600 and 800 ms. The folder appears after
  // some 700 ms, so the first four find no target folder and a later one succeeds.
  std::thread unblock([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    std::filesystem::create_directory(dir / "later");
  });
  disk.renamePath(dir / "from.png", dir / "later/to.png");
  unblock.join();
  EXPECT_EQ(fileContent(dir / "later/to.png"), "x");

  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(
      failureOf([&] { disk.renamePath(dir / "later/to.png", dir / "never/to.png"); }),
      "Can't rename " + dir / "later/to.png" +
          ": No such file or directory (os error 2). Close any window showing that folder and try again.");
  // Fifteen attempts have fourteen waits between them, as the first starts at once: at least 2800
  // ms before giving up.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(14 * 200));
}

TEST_F(DiskBackendTest, a_name_that_is_not_utf8_is_read_renamed_and_deleted_as_listed_and_no_other) {
  const std::string R = "\xEF\xBF\xBD";
  std::string library = dir / "Library";
  putFile(library + "/Customers/Caf\xE9/caf\xE9.png", "latin-1 name");
  // This name is valid UTF-8 but contains the very character that marks an escaped byte. Its three
  // bytes EF, BF and BD are therefore escaped one by one, which keeps it apart from the Latin-1
  // name.
  putFile(library + "/Customers/Caf\xE9/caf" + R + ".png", "really named with U+FFFD");
  std::string customer;
  // There is one customer folder, so the loop ends with its path as the listing spells it.
  for (const DirEntry& e : disk.listDir(library + "/Customers")) customer = library + "/Customers/" + e.name;
  std::vector<std::string> names;
  for (const DirEntry& e : disk.listDir(customer)) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  // Up to the hex digits both names are alike; "E9" sorts before "EF", so names[0] is the Latin-1
  // file.
  ASSERT_EQ(names,
            (std::vector<std::string>{"caf" + R + "E9.png", "caf" + R + "EF" + R + "BF" + R + "BD.png"}));

  const std::string listed = customer + "/" + names[0];
  EXPECT_EQ(textOf(disk.readBytes(listed)), "latin-1 name");
  EXPECT_EQ(textOf(disk.readHead(customer + "/" + names[1], 6)), "really");
  disk.copyFile(listed, customer + "/copy.png");
  // The folder in the target path is spelled as listed as well, so both paths have to be turned
  // back into the real bytes.
  disk.renamePath(listed, customer + "/cafe.png");
  EXPECT_EQ(fileContent(library + "/Customers/Caf\xE9/cafe.png"), "latin-1 name");
  disk.deletePath(customer + "/copy.png", library);
  disk.deletePath(customer + "/" + names[1], library);
  // Looks at the real folder name on the disk: only the renamed file is left, so each delete hit
  // the file it was given.
  EXPECT_EQ(testing::namesIn(library + "/Customers/Caf\xE9"), std::vector<std::string>{"cafe.png"});
  disk.renamePath(customer, library + "/Customers/Cafe");
  EXPECT_EQ(fileContent(library + "/Customers/Cafe/cafe.png"), "latin-1 name");
}

TEST_F(DiskBackendTest, opens_only_folders_and_png_files) {
  for (const char* folder : {"Bob", "X.app", "Y.APP", "Z.app.d"})
    std::filesystem::create_directory(dir / folder);
  for (const char* file : {"a.png", "b.PNG", "c.txt", "d.exe", ".png", "e", "..png"})
    putFile(dir / file, "x");
  std::filesystem::create_directory(dir / "folder.png");
  // The extension starts after the last dot, and a dot in first place starts none: "..png" opens,
  // ".png" does not. A folder opens whatever its name, even "folder.png", unless its extension is
  // "app" in any letter case; "Z.app.d" has the extension "d".
  struct Case {
    const char* name;
    bool opens;
  } cases[] = {{"Bob", true},    {"a.png", true},  {"b.PNG", true},  {"Z.app.d", true},
               {"..png", true},  {"X.app", false}, {"Y.APP", false}, {"c.txt", false},
               {"d.exe", false}, {".png", false},  {"e", false},     {"folder.png", true}};
  for (const Case& c : cases) {
    // Cleared for each case, so that a launch from an earlier one is not counted.
    launcher.launches.clear();
    std::string path = dir / c.name;
    std::string failure = failureOf([&] { disk.open(path); });
    if (c.opens) {
      EXPECT_EQ(failure, "") << c.name;
      EXPECT_EQ(launcher.launches,
                (std::vector<RecordingLauncher::Launch>{{RecordingLauncher::Kind::Open, path}}));
    } else {
      EXPECT_EQ(failure, "Only folders and PNG files can be opened from here (" + path + ")") << c.name;
      EXPECT_TRUE(launcher.launches.empty()) << c.name;
    }
  }
}

TEST_F(DiskBackendTest, open_and_reveal_start_nothing_for_a_missing_path_and_report_a_failed_launch) {
  std::string missing = dir / "gone.png";
  EXPECT_EQ(failureOf([&] { disk.open(missing); }), missing + " isn't there");
  EXPECT_EQ(failureOf([&] { disk.reveal(missing); }), missing + " isn't there");
  EXPECT_TRUE(launcher.launches.empty());

  // The spaces must reach the launcher unchanged, within one path.
  std::string spaced = dir / "Order Sheets/My sheet 1of2.png";
  putFile(spaced, "x");
  disk.reveal(spaced);
  EXPECT_EQ(launcher.launches,
            (std::vector<RecordingLauncher::Launch>{{RecordingLauncher::Kind::Reveal, spaced}}));

  // From here the launcher reports a failure; open and reveal each put their own words and the
  // path before its reason.
  launcher.failure = "No application is registered for this file";
  EXPECT_EQ(failureOf([&] { disk.open(spaced); }),
            "Can't open " + spaced + ": No application is registered for this file");
  EXPECT_EQ(failureOf([&] { disk.reveal(spaced); }),
            "Can't show " + spaced + ": No application is registered for this file");
}

}  // namespace
}  // namespace ruvex
