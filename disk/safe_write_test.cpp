// The safe write: whole or not at all, never replacing with new-only, also across processes and
// when a writer is killed half-way.
#include "disk/safe_write.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <regex>

#include "disk/disk_test_support.h"

namespace ruvex {
namespace {

using testing::failureOf;
using testing::fileContent;
using testing::namesIn;
using testing::putFile;
using testing::TempDir;

void write(const std::string& path, const std::string& text, WriteMode mode) {
  writeAtomic(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), mode);
}

TEST(SafeWrite, part_file_is_dotted_beside_the_target_with_pid_and_nanoseconds) {
  std::string part = partFileFor("/lib/Order Sheets/sheet.png");
  std::regex shape("/lib/Order Sheets/\\.sheet\\.png\\." + std::to_string(::getpid()) + "-[0-9]{19,}\\.part");
  EXPECT_TRUE(std::regex_match(part, shape)) << part;
}

TEST(SafeWrite, creates_missing_folders_replaces_whole_and_leaves_no_part_file) {
  TempDir dir;
  std::string path = dir / "a/b/.thumbs/x.png";
  write(path, "first", WriteMode::Replace);
  write(path, "second, longer", WriteMode::Replace);
  EXPECT_EQ(fileContent(path), "second, longer");
  EXPECT_EQ(namesIn(dir / "a/b/.thumbs"), std::vector<std::string>{"x.png"});
}

TEST(SafeWrite, new_only_never_replaces_an_existing_file) {
  TempDir dir;
  std::string path = dir / "s.json";
  write(path, "mine", WriteMode::NewOnly);
  EXPECT_THROW(write(path, "theirs", WriteMode::NewOnly), ExistsError);
  std::string failure = failureOf([&] { write(path, "theirs", WriteMode::NewOnly); });
  EXPECT_EQ(failure, "exists:" + path + " is already there");
  EXPECT_EQ(fileContent(path), "mine");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"s.json"});
}

TEST(SafeWrite, failures_name_the_folder_or_file_and_leave_nothing_behind) {
  TempDir dir;
  putFile(dir / "file", "x");
  std::string longName(250, 'n');  // fits the system's limit, its part file does not
  struct Case {
    std::string path;
    std::string text;
  } cases[] = {
      {dir / "file/sub/x.png",
       "Can't make the folder " + dir / "file/sub" + ": Not a directory (os error 20)"},
      {dir / longName, "Can't write " + dir / longName + ": File name too long (os error 36)"},
      // A NUL would cut the path short once handed to the system; the text stops at it too.
      {dir / std::string("nul\0.png", 8), "Can't write " + dir / "nul"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failureOf([&] { write(c.path, "bytes", WriteMode::Replace); }), c.text);
  }
  EXPECT_EQ(failureOf([&] { write("", "bytes", WriteMode::Replace); }),
            "Can't write : No such file or directory (os error 2)");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"file"});
}

TEST(SafeWrite, a_commit_that_keeps_failing_gives_up_after_ten_tries_and_removes_the_part_file) {
  TempDir dir;
  std::filesystem::create_directory(dir / "taken.png");  // a folder cannot be replaced by a file
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(failureOf([&] { write(dir / "taken.png", "bytes", WriteMode::Replace); }),
            "Can't save " + dir / "taken.png" + ": Is a directory (os error 21)");
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(9 * kCommitWaitMs));
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"taken.png"});
}

int refuseLinks(const char*, const char*) {
  errno = EPERM;
  return -1;
}

int refuseTheFlag(const char*, const char*) {
  errno = EINVAL;
  return -1;
}

int refuseToCreate(const char*) {
  errno = ENOSYS;
  return -1;
}

TEST(SafeWrite, without_hard_links_a_new_only_commit_moves_the_part_file_and_still_never_replaces) {
  TempDir dir;
  std::string target = dir / "sheet.png";
  std::string part = partFileFor(target);
  putFile(part, "new sheet");
  const NewOnlyCalls noLinks{systemNewOnlyCalls().renameExclusive, refuseLinks,
                             systemNewOnlyCalls().createExclusive};
  commitPartFile(part, target, WriteMode::NewOnly, noLinks);
  EXPECT_EQ(fileContent(target), "new sheet");

  std::string second = partFileFor(target);
  putFile(second, "other computer");
  EXPECT_EQ(failureOf([&] { commitPartFile(second, target, WriteMode::NewOnly, noLinks); }),
            "exists:" + target + " is already there");
  EXPECT_EQ(fileContent(target), "new sheet");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"sheet.png"});
}

TEST(SafeWrite, a_new_only_commit_on_a_drive_without_links_or_exclusive_rename_is_refused_at_once) {
  TempDir dir;
  std::string target = dir / "sheet.png";
  std::string part = partFileFor(target);
  putFile(part, "new sheet");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(failureOf([&] {
              commitPartFile(part, target, WriteMode::NewOnly, {refuseTheFlag, refuseLinks, refuseToCreate});
            }),
            "Can't save " + target + ": " + diskFailureText(kNoExclusiveName));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kCommitWaitMs));
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{});
}

// Runs `body` in a child process; the child's exit status is what `body` returns.
template <class F>
pid_t spawn(F&& body) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  return pid;
}

int exitStatus(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SafeWrite, of_eight_processes_racing_for_a_new_name_exactly_one_wins_each_round) {
  TempDir dir;
  constexpr int kWriters = 8;
  constexpr int kRounds = 200;
  for (int round = 0; round < kRounds; ++round) {
    std::string target = dir / ("sheet-" + std::to_string(round) + ".png");
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w) {
      writers.push_back(spawn([&, w] {
        ::close(gate[1]);
        char go;
        if (::read(gate[0], &go, 1) != 1) return 9;  // all start together
        std::string content(20000 + w, static_cast<char>('A' + w));
        try {
          write(target, content, WriteMode::NewOnly);
          return 0;
        } catch (const GangError& e) {
          return std::string(e.what()) == "exists:" + target + " is already there" ? 1 : 2;
        }
      }));
    }
    ::close(gate[0]);
    ASSERT_EQ(::write(gate[1], std::string(kWriters, 'g').data(), kWriters), kWriters);
    ::close(gate[1]);
    int winners = 0, refused = 0, winner = -1;
    for (int w = 0; w < kWriters; ++w) {
      int status = exitStatus(writers[w]);
      if (status == 0) winners++, winner = w;
      if (status == 1) refused++;
    }
    ASSERT_EQ(winners, 1) << "round " << round;
    ASSERT_EQ(refused, kWriters - 1) << "round " << round;
    ASSERT_EQ(fileContent(target), std::string(20000 + winner, static_cast<char>('A' + winner)))
        << "round " << round;
  }
  // Every loser removed its part file.
  EXPECT_EQ(namesIn(dir.path()).size(), static_cast<size_t>(kRounds));
}

// Content of round `round`: a slice of a random pattern, so a mix of two writes or a short file
// shows.
std::string patterned(size_t size, int round) {
  static const std::string pattern = [] {
    std::mt19937_64 random(7);
    std::string bytes(8 << 20, '\0');
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      uint64_t word = random();
      std::memcpy(&bytes[i], &word, 8);
    }
    return bytes;
  }();
  return pattern.substr(static_cast<size_t>(round) * 4099 % (pattern.size() - size), size);
}

TEST(SafeWrite, a_writer_killed_at_any_moment_leaves_the_old_file_or_the_new_one_whole) {
  TempDir dir;
  constexpr int kRounds = 200;
  std::mt19937 random(20261218);
  std::string target = dir / "big.png";
  std::string previous;  // what the target holds now ("" for absent)
  int absent = 0, kept = 0, replaced = 0;
  // The moments of the kills are spread over about twice as long as a whole write takes here, so
  // that both sides of the commit are caught however slow the machine is (a loaded machine or a
  // sanitizer build writes much slower than 12 ms).
  const std::string first = patterned(2'000'000, -1);
  const auto started = std::chrono::steady_clock::now();
  write(target, first, WriteMode::Replace);
  const auto whole =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  const uint64_t window = std::max<uint64_t>(12'000, 2 * static_cast<uint64_t>(whole.count()));
  std::filesystem::remove(target);
  // Should every writer of the rounds still have been killed before its commit, more rounds follow
  // with the moments spread over ever longer, up to a few seconds.
  for (int round = 0; round < kRounds || (replaced == 0 && round < kRounds + 40); ++round) {
    const uint64_t spread = round < kRounds ? window : window << std::min(round - kRounds + 1, 8);
    std::string next = patterned(2'000'000 + static_cast<size_t>(round) * 7919, round);
    WriteMode mode = round % 4 == 0 ? WriteMode::NewOnly : WriteMode::Replace;
    if (mode == WriteMode::NewOnly && !previous.empty()) {
      std::filesystem::remove(target);
      previous.clear();
    }
    pid_t writer = spawn([&] {
      write(target, next, mode);
      return 0;
    });
    std::this_thread::sleep_for(std::chrono::microseconds(random() % spread));
    ::kill(writer, SIGKILL);
    exitStatus(writer);

    std::string now = ::access(target.c_str(), F_OK) == 0 ? fileContent(target) : "";
    if (now.empty()) {
      ASSERT_TRUE(previous.empty()) << "round " << round << ": the previous file is gone";
      absent++;
    } else if (now == previous) {
      kept++;
    } else {
      ASSERT_EQ(now.size(), next.size()) << "round " << round;
      ASSERT_TRUE(now == next) << "round " << round << ": the file holds a mix";
      replaced++;
    }
    previous = now;
    // A killed writer may leave its part file; it is dotted, so no listing takes it for a design.
    for (const std::string& name : namesIn(dir.path())) {
      if (name == "big.png") continue;
      ASSERT_TRUE(name.starts_with(".big.png.") && name.ends_with(".part")) << name;
      std::filesystem::remove(dir / name);
    }
  }
  // The random moments must have caught writers both before and after their commit.
  EXPECT_GT(absent + kept, 0);
  EXPECT_GT(replaced, 0);
  std::cout << "killed writers: " << absent << " absent, " << kept << " kept, " << replaced << " replaced\n";
}

}  // namespace
}  // namespace ruvex
