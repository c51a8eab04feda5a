// Replacing a shared file only while it holds what was read: computers merging into one file at
// the same moment lose none of each other's entries, and a lock left by a writer that is gone
// does not stop the library.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "disk/disk_backend.h"
#include "disk/disk_test_support.h"
#include "disk/memory_backend.h"
#include "engine/json.h"

namespace ruvex {
namespace {

using testing::fileContent;
using testing::namesIn;
using testing::putFile;
using testing::TempDir;

// One save the way the page makes it: read, add this writer's entry, write back only if unchanged.
int mergeEntry(Backend& backend, const std::string& path, const std::string& key) {
  // A refused write means that another writer got in between, so each try reads again: both the
  // merged text and the version must come from the newest content.
  for (int tries = 1;; ++tries) {
    VersionedText read = backend.readTextVersioned(path);
    // A file that does not exist yet starts as an empty object, and its version "" lets the write
    // through only while it is still missing.
    Json facts = read.text ? Json::parse(*read.text) : Json::object();
    facts[key] = tries;
    if (backend.replaceTextIf(path, facts.dump(1), read.version)) return tries;
  }
}

TEST(ReplaceIfUnchanged, two_computers_merging_into_one_file_at_once_lose_no_entry) {
  TempDir dir;
  const std::string path = dir / "Customers/Bob/.designs.json";
  constexpr int kRounds = 150;
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  std::vector<pid_t> writers;
  for (const char* who : {"a", "b"}) {
    pid_t pid = ::fork();
    // The child must end in _exit; returning from here would run the rest of the tests in a second
    // process.
    if (pid == 0) {
      ::close(gate[1]);
      char go;
      // Holds the child until the parent writes two bytes, one for each writer, so both start
      // together. With the write ends closed, a parent that dies ends the read and the child exits
      // with 9.
      if (::read(gate[0], &go, 1) != 1) ::_exit(9);
      RecordingLauncher launcher;
      DiskBackend disk(launcher);
      for (int i = 0; i < kRounds; ++i) mergeEntry(disk, path, who + std::to_string(i));
      ::_exit(0);
    }
    writers.push_back(pid);
  }
  ::close(gate[0]);
  ASSERT_EQ(::write(gate[1], "gg", 2), 2);
  ::close(gate[1]);
  for (pid_t pid : writers) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  Json facts = Json::parse(fileContent(path));
  // The keys a0 to a149 and b0 to b149 are distinct, so an entry overwritten by the other writer
  // would leave fewer than 300.
  EXPECT_EQ(facts.size(), 2u * kRounds);
  EXPECT_EQ(namesIn(dir / "Customers/Bob"), std::vector<std::string>{".designs.json"});
}

TEST(ReplaceIfUnchanged, a_file_changed_since_it_was_read_is_left_as_it_is) {
  TempDir dir;
  RecordingLauncher launcher;
  DiskBackend disk(launcher);
  MemoryBackend memory;
  for (Backend* backend : std::initializer_list<Backend*>{&disk, &memory}) {
    const std::string path = (backend == &disk ? dir.path() : std::string("/Demo Library")) + "/f.json";
    VersionedText none = backend->readTextVersioned(path);
    EXPECT_EQ(none.version, "");
    EXPECT_TRUE(backend->replaceTextIf(path, "first", none.version));
    // The file now holds "first", whose version starts with "5-", so the version of a missing file
    // no longer matches.
    EXPECT_FALSE(backend->replaceTextIf(path, "stale", none.version));
    VersionedText read = backend->readTextVersioned(path);
    EXPECT_EQ(read.text, "first");
    // As long as "first", so the sizes in the two versions agree and only the hash tells them
    // apart.
    backend->writeText(path, "other", WriteMode::Replace);
    EXPECT_FALSE(backend->replaceTextIf(path, "mine", read.version));
    EXPECT_EQ(backend->readText(path), "other");
  }
}

TEST(ReplaceIfUnchanged, a_lock_left_by_a_writer_that_is_gone_is_taken_away_and_a_live_one_waited_for) {
  TempDir dir;
  RecordingLauncher launcher;
  DiskBackend disk(launcher);
  const std::string path = dir / ".designs.json";
  const std::string lock = dir / ".designs.json.lock";
  putFile(lock, "4242-1");
  // Staleness is judged from the modification time, the second entry; five seconds beyond the
  // limit make up for the whole seconds used here.
  struct timespec old[2] = {{::time(nullptr) - kStaleLockMs / 1000 - 5, 0},
                            {::time(nullptr) - kStaleLockMs / 1000 - 5, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, lock.c_str(), old, 0), 0);
  EXPECT_TRUE(disk.replaceTextIf(path, "{}", ""));
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{".designs.json"});

  // Just written, this lock is not stale, so the call below has to keep retrying until the thread
  // removes it.
  putFile(lock, "another computer, busy");
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::filesystem::remove(lock);
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(disk.replaceTextIf(path, "{\"a\":1}", disk.readTextVersioned(path).version));
  // The clock starts after the thread does, so part of its 300 ms may already have passed; 250
  // leaves room for that.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  release.join();
  EXPECT_EQ(fileContent(path), "{\"a\":1}");
}

}  // namespace
}  // namespace ruvex
