// The Win32 disk backend's promises: new-only writes and renames that never replace, long and
// UTF-16 paths, the names Windows refuses, case-only renames, and guarded delete that never
// follows a junction or symbolic link.
#include <windows.h>
// For the junction the link test makes.
#include <gtest/gtest.h>
#include <winioctl.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "disk/disk_backend.h"
#include "disk/disk_test_support.h"
#include "disk/safe_write.h"
#include "disk/win32_io.h"

namespace ruvex {
namespace {

using testing::failureOf;
using testing::TempDir;

// GoogleTest builds a new fixture for each test, so nothing made in one is seen by the next.
// Members initialise in declaration order, so `launcher` must stay above `disk`, which is built
// from it.
class Win32Disk : public ::testing::Test {
 protected:
  RecordingLauncher launcher;
  DiskBackend disk{launcher};
  TempDir temp;
  std::string at(const std::string& rest) const { return temp.path() + "\\" + rest; }
  // The default is the strict mode: a second write to the same name throws unless the test asks
  // for Replace.
  void write(const std::string& path, const std::string& text, WriteMode mode = WriteMode::NewOnly) {
    disk.writeText(path, text, mode);
  }
  // A missing file reads as "(none)", because readText returns no value only when the path can't
  // be examined. A file that is there but can't be read, or isn't UTF-8, throws instead.
  std::string read(const std::string& path) { return disk.readText(path).value_or("(none)"); }
};

TEST_F(Win32Disk, new_only_writes_and_renames_never_replace) {
  write(at("a.json"), "one");
  EXPECT_EQ(failureOf([&] { write(at("a.json"), "two"); }), "exists:" + at("a.json") + " is already there");
  // A name taken between the check and the commit is still refused at the commit.
  const std::string part = partFileFor(at("b.json"));
  // The part file stands for a second writer that has its content ready but hasn't committed. It
  // must exist before b.json is written, so that the name is free at first and taken by the
  // commit.
  testing::putFile(part, "late");
  write(at("b.json"), "first");
  EXPECT_THROW(commitPartFile(part, at("b.json"), WriteMode::NewOnly), ExistsError);
  EXPECT_EQ(read(at("b.json")), "first");
  EXPECT_FALSE(canExamine(part));
  write(at("a.json"), "three", WriteMode::Replace);
  EXPECT_EQ(read(at("a.json")), "three");

  // renamePath reports a taken target as a plain GangError and copyFile as an ExistsError, hence
  // the "exists:" prefix only on the second message. The rename is refused before its retry loop,
  // so it costs no waiting.
  EXPECT_EQ(failureOf([&] { disk.renamePath(at("a.json"), at("b.json")); }),
            at("b.json") + " already exists");
  EXPECT_EQ(failureOf([&] { disk.copyFile(at("a.json"), at("b.json")); }),
            "exists:" + at("b.json") + " already exists");
  EXPECT_EQ(read(at("b.json")), "first");
  // No part file is left behind by any of it.
  for (const DirEntry& e : disk.listDir(temp.path())) EXPECT_FALSE(e.name.ends_with(".part")) << e.name;
}

TEST_F(Win32Disk, of_eight_writers_racing_for_a_new_name_exactly_one_wins_each_round) {
  constexpr int kWriters = 8;
  constexpr int kRounds = 100;
  for (int round = 0; round < kRounds; ++round) {
    const std::string target = at("sheet-" + std::to_string(round) + ".png");
    std::atomic<int> ready{0};
    // Each thread writes only its own element, so no lock is needed. An outcome left at -1 would
    // fail the counts below.
    std::vector<int> outcome(kWriters, -1);  // 0 won, 1 refused as taken, 2 another failure
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
      writers.emplace_back([&, w] {
        // Length and letter both depend on the writer: writer 3 writes 20003 times 'D'. A mixed or
        // cut-off file therefore can't match the winner's content.
        const std::string content(20000 + w, static_cast<char>('A' + w));
        ready++;
        while (ready < kWriters) std::this_thread::yield();  // all start together
        // Handlers are tried in order, so ExistsError stands first to keep a taken name apart from
        // other failures.
        try {
          write(target, content);
          outcome[w] = 0;
        } catch (const ExistsError&) {
          outcome[w] = 1;
        } catch (const GangError&) {
          outcome[w] = 2;
        }
      });
    }
    // The threads hold references to this round's locals, so all must be joined before the
    // outcomes are read or an ASSERT leaves the test.
    for (auto& t : writers) t.join();
    ASSERT_EQ(std::count(outcome.begin(), outcome.end(), 0), 1) << "round " << round;
    // All seven losers must be told that the name is taken; a sharing or access error, counted as
    // 2, fails the round.
    ASSERT_EQ(std::count(outcome.begin(), outcome.end(), 1), kWriters - 1) << "round " << round;
    const int winner = static_cast<int>(std::find(outcome.begin(), outcome.end(), 0) - outcome.begin());
    ASSERT_EQ(read(target), std::string(20000 + winner, static_cast<char>('A' + winner)))
        << "round " << round;
  }
  // Every loser removed its part file.
  EXPECT_EQ(disk.listDir(temp.path()).size(), static_cast<size_t>(kRounds));
}

TEST_F(Win32Disk, a_case_only_rename_works_and_names_compare_ignoring_case) {
  disk.makeDir(at("Customers\\Bob"));
  write(at("Customers\\Bob\\x.png"), "png");
  // The target already "exists" here, since lookup ignores case. renamePath lets it through
  // because the lowercased paths match and both names have the same file identity.
  disk.renamePath(at("Customers\\Bob"), at("Customers\\bob"));
  std::vector<std::string> names;
  for (const DirEntry& e : disk.listDir(at("Customers"))) names.push_back(e.name);
  // Comparing the whole list also shows that no hidden in-between name from a two-step rename
  // stays behind.
  EXPECT_EQ(names, std::vector<std::string>{"bob"});
  EXPECT_EQ(read(at("customers\\BOB\\X.PNG")), "png");
  disk.makeDir(at("Customers\\Ann"));
  // ANN finds the folder Ann, but the two paths differ by more than letter case, so the rename is
  // refused.
  EXPECT_EQ(failureOf([&] { disk.renamePath(at("Customers\\bob"), at("Customers\\ANN")); }),
            at("Customers\\ANN") + " already exists");
}

TEST_F(Win32Disk, names_windows_keeps_for_itself_are_refused_in_plain_words) {
  // The reason quotes the offending component as typed. For device names the extension is dropped,
  // so nul.png is reported as nul.
  const std::pair<std::string, std::string> cases[] = {
      {"CON", "CON is a name Windows keeps for a device"},
      {"nul.png", "nul is a name Windows keeps for a device"},
      {"Com1.json", "Com1 is a name Windows keeps for a device"},
      {"logo. ", "names cannot end with a dot or a space (logo. )"},
      {"art.", "names cannot end with a dot or a space (art.)"},
      {"a:b.png", "names cannot hold the character :"},
      {"tab\there.png", "names cannot hold control characters"},
  };
  for (const auto& [name, reason] : cases) {
    EXPECT_EQ(failureOf([&] { write(at(name), "x"); }), "Can't write " + at(name) + ": " + reason) << name;
    // The last component, inner, is a fine name, so this refusal shows that parent folders are
    // checked too.
    EXPECT_EQ(failureOf([&] { disk.makeDir(at(name + "\\inner")); }),
              "Can't make the folder " + at(name + "\\inner") + ": " + reason)
        << name;
  }
  // Names that merely begin like a device name are allowed, and so is the colon after a drive
  // letter.
  EXPECT_FALSE(unusableNameReason("C:\\Shop\\COM10.png"));
  EXPECT_FALSE(unusableNameReason("\\\\server\\share\\console.png"));
  // The refusal must come before anything is created. On NTFS, for one, opening a:b.png for
  // writing would leave a file named a, holding a stream.
  EXPECT_TRUE(disk.listDir(temp.path()).empty());
}

TEST_F(Win32Disk, long_and_unicode_paths_work_with_either_separator) {
  std::string deep = temp.path();
  // Each turn adds 31 characters, 372 in all, which takes the path past the classic 260-character
  // limit (MAX_PATH).
  for (int i = 0; i < 12; ++i) deep += "/" + std::string(30, static_cast<char>('a' + i));
  ASSERT_GT(deep.size(), 300u);
  // The printer sign takes four bytes in UTF-8 and a surrogate pair in UTF-16, so it tests both
  // conversions. No folder has been made yet; the write has to create all twelve.
  const std::string file = deep + "/Zo\xC3\xAB \xF0\x9F\x96\xA8.json";  // Zoë 🖨
  write(file, "deep");
  EXPECT_EQ(read(file), "deep");
  const auto entries = disk.listDir(deep);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "Zo\xC3\xAB \xF0\x9F\x96\xA8.json");
  EXPECT_EQ(entries[0].size, 4u);
  // The bound is a moment in September 2020 in milliseconds; a time given in seconds would fall
  // far below it.
  EXPECT_GT(entries[0].modified, 1600000000000u);
}

TEST(Win32Paths, pieces_take_either_separator_and_keep_roots) {
  EXPECT_EQ(parentOf("C:\\Shop\\Bob\\a.png"), "C:\\Shop\\Bob");
  EXPECT_EQ(parentOf("C:/Shop/a.png"), "C:/Shop");
  EXPECT_EQ(parentOf("C:\\a.png"), "C:\\");
  // A root has no parent. copyFile relies on the empty result to skip making folders.
  EXPECT_EQ(parentOf("C:\\"), "");
  EXPECT_EQ(parentOf("\\\\server\\share\\Bob"), "\\\\server\\share\\");
  EXPECT_EQ(lastComponent("C:\\Shop\\Bob\\"), "Bob");
  EXPECT_EQ(lastComponent("\\\\server\\share"), "");
  EXPECT_EQ(joinPath("C:\\Shop", "Bob"), "C:\\Shop\\Bob");
  EXPECT_EQ(joinPath("C:\\", "Bob"), "C:\\Bob");
  EXPECT_EQ(widePath("C:/Shop/a.png"), L"\\\\?\\C:\\Shop\\a.png");
  EXPECT_EQ(widePath("\\\\server\\share\\a.png"), L"\\\\?\\UNC\\server\\share\\a.png");
  // The explicit length 3 keeps the NUL inside the string. An empty result makes system calls fail
  // instead of acting on the shorter name "a".
  EXPECT_EQ(widePath(std::string("a\0b", 3)), L"");
}

// The reparse data of a junction (a mount point), which no header here declares.
struct JunctionData {
  DWORD tag;
  // Counts the bytes after the first eight, that is, without tag, length and reserved.
  WORD length;
  WORD reserved;
  // Offsets and lengths are in bytes, not characters; offsets start at `paths`, and lengths leave
  // out the terminating NUL.
  WORD substituteOffset, substituteLength, printOffset, printLength;
  wchar_t paths[1024];
};

// Makes `link` a directory junction to `target`, or else a symbolic link; false when the system
// here can make neither.
bool makeFolderLink(const std::string& link, const std::string& target) {
  const std::wstring l = widePath(link), t = widePath(target);
  // A junction is set on an existing empty directory, so the directory is made first.
  if (CreateDirectoryW(l.c_str(), nullptr)) {
    UniqueHandle h(CreateFileW(l.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    // A junction names its target as "\??\C:\...".
    const std::wstring substitute = L"\\??\\" + t.substr(4);
    // Zeroing supplies the substitute offset of 0, the empty print name and both terminators.
    JunctionData data{};
    data.tag = IO_REPARSE_TAG_MOUNT_POINT;
    // For the target C:\T the substitute has 8 characters, so its length is 16, the print offset
    // 18 and `length` 8 + 18 + 2 = 28. The call then passes 36 bytes.
    data.substituteLength = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
    data.printOffset = static_cast<WORD>(data.substituteLength + sizeof(wchar_t));
    std::copy(substitute.begin(), substitute.end(), data.paths);
    data.length = static_cast<WORD>(8 + data.printOffset + sizeof(wchar_t));
    DWORD got = 0;
    if (h.valid() &&
        DeviceIoControl(h.get(), FSCTL_SET_REPARSE_POINT, &data, 8 + data.length, nullptr, 0, &got, nullptr))
      return true;
    // The handle was opened without sharing, so it must be closed before the directory can be
    // removed, and the name must be free for the symbolic link.
    h.close();
    RemoveDirectoryW(l.c_str());
  }
  return CreateSymbolicLinkW(l.c_str(), t.c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) !=
         0;
}

TEST_F(Win32Disk, guarded_delete_removes_a_link_and_never_what_it_points_to) {
  const std::string library = at("Library");
  disk.makeDir(library + "\\Customers\\Bob\\.thumbs");
  write(library + "\\Customers\\Bob\\a.png", "a");
  write(at("Elsewhere\\keep.png"), "keep");
  // The attribute check confirms that the entry really is a link; without one the test would prove
  // nothing, so it is skipped.
  if (!makeFolderLink(library + "\\Customers\\Bob\\outside", at("Elsewhere")) ||
      !(attributesOf(library + "\\Customers\\Bob\\outside").value_or(0) & FILE_ATTRIBUTE_REPARSE_POINT)) {
    GTEST_SKIP() << "this system makes no folder links";
  }
  disk.deletePath(library + "\\Customers\\Bob", library);
  EXPECT_FALSE(canExamine(library + "\\Customers\\Bob"));
  // A delete that walked into the link would have taken this file.
  EXPECT_EQ(read(at("Elsewhere\\keep.png")), "keep");
  // A design reached through a linked customer lies outside the Customers folder once resolved.
  ASSERT_TRUE(makeFolderLink(library + "\\Customers\\Linked", at("Elsewhere")));
  // By its spelling this path is a design under Customers; only resolving the link shows that it
  // lies in Elsewhere.
  EXPECT_EQ(failureOf([&] { disk.deletePath(library + "\\Customers\\Linked\\keep.png", library); }),
            "Refusing to delete " + library + "\\Customers\\Linked\\keep.png" +
                ": it isn't inside the library's Customers folder");
  EXPECT_EQ(read(at("Elsewhere\\keep.png")), "keep");
}

TEST_F(Win32Disk, guarded_delete_takes_only_a_customer_design_or_thumbnail) {
  const std::string library = at("Library");
  disk.makeDir(library + "\\Customers\\Bob\\.thumbs");
  write(library + "\\Customers\\Bob\\a.PNG", "a");
  write(library + "\\Customers\\Bob\\notes.txt", "n");
  write(library + "\\Customers\\Bob\\.thumbs\\a.png.jpg", "t");
  EXPECT_EQ(failureOf([&] { disk.deletePath(library + "\\Customers\\Bob\\notes.txt", library); }),
            "Refusing to delete " + library + "\\Customers\\Bob\\notes.txt" +
                ": only a customer folder or a design can be deleted");
  // Elsewhere is both missing and outside the library; the message shows that the missing entry is
  // what gets reported.
  EXPECT_EQ(failureOf([&] { disk.deletePath(at("Elsewhere"), library); }), at("Elsewhere") + " isn't there");
  disk.deletePath(library + "\\customers\\bob\\.thumbs\\a.png.jpg", library);  // names ignore case
  disk.deletePath(library + "\\Customers\\Bob\\a.PNG", library);
  EXPECT_FALSE(canExamine(library + "\\Customers\\Bob\\a.PNG"));
  // A read-only design goes too, as it would on any other system.
  write(library + "\\Customers\\Bob\\b.png", "b");
  // DeleteFileW refuses a file with this attribute, so the folder delete has to cope with it. The
  // same delete also takes notes.txt, which was refused on its own.
  SetFileAttributesW(widePath(library + "\\Customers\\Bob\\b.png").c_str(), FILE_ATTRIBUTE_READONLY);
  disk.deletePath(library + "\\Customers\\Bob", library);
  EXPECT_FALSE(canExamine(library + "\\Customers\\Bob"));
}

TEST_F(Win32Disk, reading_refuses_folders_and_oversized_reads_stop_at_the_cap) {
  disk.makeDir(at("folder"));
  // rfind with position 0 tests for a prefix; the rest is the failure's own wording and is left
  // open.
  EXPECT_EQ(failureOf([&] { disk.readBytes(at("folder")); }).rfind("Can't read " + at("folder") + ": ", 0),
            0u);
  write(at("x.png"), "0123456789");
  EXPECT_EQ(disk.readHead(at("x.png"), 4), testing::bytesOf("0123"));
  EXPECT_EQ(read(at("none.json")), "(none)");
}

TEST(Win32Paths, app_paths_are_the_roaming_app_data_and_documents) {
  RecordingLauncher launcher;
  DiskBackend disk{launcher};
  const AppPaths paths = disk.paths();
  EXPECT_EQ(paths.sep, "\\");
  // Only the endings are compared, because the leading folders depend on the user account.
  EXPECT_TRUE(paths.config.ends_with("\\com.ruvex.gangsheet")) << paths.config;
  EXPECT_TRUE(paths.defaultLibrary.ends_with("\\RUV Evor Odazed")) << paths.defaultLibrary;
}

}  // namespace
}  // namespace ruvex
