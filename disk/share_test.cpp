// The disk service's promises on real network shares: each share named in RUVEX_SHARES
// ("name=folder;…", set by ./test once it has mounted them) gets the new-only races, the killed
// writer, two computers merging into one file, the renames and deletes. Each promise holds there,
// or the operation is refused with its text; never a silent fallback. Without RUVEX_SHARES the
// tests say so and pass.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <random>
#include <thread>

#include "disk/disk_backend.h"
#include "disk/disk_test_support.h"
#include "disk/disk_text.h"
#include "disk/posix_io.h"
#include "disk/safe_write.h"
#include "engine/json.h"

namespace ruvex {
namespace {

using testing::failureOf;
using testing::fileContent;
using testing::putFile;

// What onEveryShare hands to a test body: a label for messages and a folder that no other test
// writes to.
struct Share {
  std::string name;
  std::string folder;  // a fresh folder on the share for this test
};

// "one=/mnt/a;two=/mnt/b" gives the pairs (one, /mnt/a) and (two, /mnt/b). An item without "=" is
// skipped, and only the first "=" splits, so a folder may contain one but never a ";".
std::vector<std::pair<std::string, std::string>> sharesNamed() {
  std::vector<std::pair<std::string, std::string>> shares;
  const char* listed = std::getenv("RUVEX_SHARES");
  std::string text = listed ? listed : "";
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(';', at);
    // The last item needs no ";" after it: its end is the end of the text, and at then moves past
    // the size and stops the loop.
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(at, end - at);
    size_t eq = item.find('=');
    if (eq != std::string::npos) shares.emplace_back(item.substr(0, eq), item.substr(eq + 1));
    at = end + 1;
  }
  return shares;
}

// Runs `check` on a fresh folder of every share, removed afterwards.
template <class F>
void onEveryShare(F&& check) {
  // The skip and the ASSERT here return from this function alone. An ASSERT that fails inside a
  // check likewise leaves only that check, so the folder is still removed and the next share still
  // gets its turn.
  auto shares = sharesNamed();
  if (shares.empty()) GTEST_SKIP() << "no network share mounted (RUVEX_SHARES is not set)";
  for (const auto& [name, root] : shares) {
    // The process id and the clock keep apart two runs, or two tests of one run, that use the same
    // share.
    Share share{name, root + "/t-" + std::to_string(::getpid()) + "-" + std::to_string(wallClockNanos())};
    ASSERT_EQ(makeDirs(share.folder), 0) << name;
    SCOPED_TRACE(name);
    check(share);
    // A failed cleanup is ignored, so it neither throws nor fails a test whose promises held.
    std::error_code ignored;
    std::filesystem::remove_all(share.folder, ignored);
  }
}

void write(const std::string& path, const std::string& text, WriteMode mode) {
  writeAtomic(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), mode);
}

int exitStatus(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal gives -1, which cannot be confused with the codes 0, 1 and 2 that
  // the children exit with.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What the share offers, as the system calls answer on it; printed for the notes on shares.
TEST(Shares, what_each_share_offers) {
  onEveryShare([](const Share& s) {
    putFile(s.folder + "/a", "a");
    putFile(s.folder + "/b", "b");
    // errno is read directly after the call being judged; any other system call in between could
    // overwrite it.
    auto answer = [](int result) { return result == 0 ? std::string("yes") : osErrorText(errno); };
    // The file already exists, so the right answer is a failure with EEXIST. Success, or any other
    // error, counts as "NO".
    int fd = ::open((s.folder + "/a").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    std::string exclusive = fd < 0 && errno == EEXIST ? "yes" : "NO";
    if (fd >= 0) ::close(fd);
    // The target name is free, so a failure here speaks of the share's support and not of a name
    // already taken.
    std::string noReplace = answer(::renameat2(AT_FDCWD, (s.folder + "/a").c_str(), AT_FDCWD,
                                               (s.folder + "/c").c_str(), RENAME_NOREPLACE));
    if (noReplace == "yes") ::rename((s.folder + "/c").c_str(), (s.folder + "/a").c_str());
    std::string links = answer(::link((s.folder + "/b").c_str(), (s.folder + "/l").c_str()));
    std::string symlinks = answer(::symlink((s.folder + "/b").c_str(), (s.folder + "/s").c_str()));
    fd = ::open((s.folder + "/b").c_str(), O_WRONLY);
    std::string flush = answer(::fsync(fd));
    ::close(fd);
    std::cout << s.name << ": exclusive create " << exclusive << "; no-replace rename " << noReplace
              << "; hard links " << links << "; symbolic links " << symlinks << "; fsync " << flush << "\n";
    // The other answers are only printed. This one is required.
    EXPECT_EQ(exclusive, "yes") << "a share without exclusive create cannot hold any new-only promise";
  });
}

TEST(Shares, of_four_processes_racing_for_a_new_name_exactly_one_wins) {
  onEveryShare([](const Share& s) {
    constexpr int kWriters = 4, kRounds = 15;
    for (int round = 0; round < kRounds; ++round) {
      std::string target = s.folder + "/sheet-" + std::to_string(round) + ".png";
      std::vector<pid_t> writers;
      for (int w = 0; w < kWriters; ++w) {
        pid_t pid = ::fork();
        // The child must leave through _exit on every path; otherwise it would go on running the
        // remaining tests as a second copy of the test program.
        if (pid == 0) {
          try {
            // Length and letter both tell the writers apart: writer 2 writes 5002 times "C". A
            // mixture of two writers or a cut file would match none of them.
            write(target, std::string(5000 + w, static_cast<char>('A' + w)), WriteMode::NewOnly);
            ::_exit(0);
          } catch (const ExistsError&) {
            ::_exit(1);
          } catch (...) {
            ::_exit(2);
          }
        }
        writers.push_back(pid);
      }
      int winners = 0, refused = 0, winner = -1;
      for (int w = 0; w < kWriters; ++w) {
        int status = exitStatus(writers[w]);
        if (status == 0) winners++, winner = w;
        if (status == 1) refused++;
      }
      // Code 2, an unexpected error, counts neither as a win nor as a refusal, so it makes one of
      // these two checks fail.
      ASSERT_EQ(winners, 1) << "round " << round;
      ASSERT_EQ(refused, kWriters - 1) << "round " << round;
      ASSERT_EQ(fileContent(target), std::string(5000 + winner, static_cast<char>('A' + winner)));
    }
  });
}

TEST(Shares, two_designs_renamed_to_one_name_at_once_both_stay) {
  onEveryShare([](const Share& s) {
    RecordingLauncher launcher;
    DiskBackend disk(launcher);
    for (int round = 0; round < 15; ++round) {
      std::string r = std::to_string(round);
      putFile(s.folder + "/a" + r + ".png", "a");
      putFile(s.folder + "/b" + r + ".png", "b");
      std::string failures[2];
      std::atomic<int> ready = 0;
      auto rename = [&](int who, std::string from) {
        // Each thread waits until both have arrived, so that the two renames start as close
        // together as possible.
        ready++;
        while (ready < 2) {
        }
        // Each thread writes only its own slot and both are joined before the slots are read, so
        // no lock is needed.
        failures[who] = failureOf([&] { disk.renamePath(from, s.folder + "/z" + r + ".png"); });
      };
      std::thread one(rename, 0, s.folder + "/a" + r + ".png");
      std::thread two(rename, 1, s.folder + "/b" + r + ".png");
      one.join();
      two.join();
      int renamed = failures[0].empty() + failures[1].empty();
      ASSERT_EQ(renamed, 1) << failures[0] << " | " << failures[1];
      // An empty text means success. If thread 0 wins, the loser is "b": failures[1] holds the
      // refusal, b0.png still contains "b" and z0.png contains "a".
      std::string loser = failures[0].empty() ? "b" : "a";
      ASSERT_EQ(failures[loser == "a" ? 0 : 1], s.folder + "/z" + r + ".png already exists");
      ASSERT_EQ(fileContent(s.folder + "/" + loser + r + ".png"), loser);
      ASSERT_EQ(fileContent(s.folder + "/z" + r + ".png"), loser == "a" ? "b" : "a");
    }
    // Folders too, and a name never taken by a folder moving onto it.
    std::filesystem::create_directories(s.folder + "/Bob");
    // Ann is empty on purpose: a plain POSIX rename replaces an empty folder without an error.
    std::filesystem::create_directories(s.folder + "/Ann");
    disk.renamePath(s.folder + "/Bob", s.folder + "/Cy");
    EXPECT_EQ(failureOf([&] { disk.renamePath(s.folder + "/Cy", s.folder + "/Ann"); }),
              s.folder + "/Ann already exists");
    EXPECT_TRUE(std::filesystem::is_directory(s.folder + "/Cy"));
  });
}

TEST(Shares, a_killed_writer_leaves_the_old_file_or_the_new_one_whole) {
  onEveryShare([](const Share& s) {
    // The fixed seed repeats the same delays in every run, though where each kill lands still
    // depends on the machine and the share.
    std::mt19937 random(7);
    std::string target = s.folder + "/big.png";
    std::string previous;
    for (int round = 0; round < 20; ++round) {
      // Every round differs in size and letter, so old and new cannot be mistaken for each other:
      // round 3 writes 300303 times "d".
      std::string next(300000 + round * 101, static_cast<char>('a' + round % 26));
      pid_t pid = ::fork();
      if (pid == 0) {
        try {
          write(target, next, WriteMode::Replace);
        } catch (...) {
          ::_exit(1);
        }
        ::_exit(0);
      }
      // Waits between 0 and 59999 microseconds, so that kills can fall before, during or after the
      // write.
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 60000));
      ::kill(pid, SIGKILL);
      // Waits for the child to be gone before looking, so the file is not judged while its writer
      // may still be running.
      exitStatus(pid);
      // A missing file reads as empty, which equals previous only until a first write has landed.
      // From then on, a vanished file fails the test.
      std::string now = ::access(target.c_str(), F_OK) == 0 ? fileContent(target) : "";
      ASSERT_TRUE(now == previous || now == next) << "round " << round << ": " << now.size() << " bytes";
      // Whichever version survived is the old file of the next round.
      previous = now;
    }
  });
}

TEST(Shares, two_computers_merging_into_one_file_lose_nothing) {
  onEveryShare([](const Share& s) {
    const std::string path = s.folder + "/.designs.json";
    constexpr int kEach = 25;
    std::vector<pid_t> writers;
    for (const char* who : {"a", "b"}) {
      pid_t pid = ::fork();
      if (pid == 0) {
        // Each process builds its own backend after the fork, so the two share nothing but the
        // file, as two computers would.
        RecordingLauncher launcher;
        DiskBackend disk(launcher);
        try {
          for (int i = 0; i < kEach; ++i) {
            for (;;) {
              // Text and version come from one read. Before the first write there is no text, and
              // the merge starts from an empty object.
              VersionedText read = disk.readTextVersioned(path);
              Json facts = read.text ? Json::parse(*read.text) : Json::object();
              // The keys a0 to a24 and b0 to b24 never collide, so any missing key is a lost
              // update.
              facts[who + std::to_string(i)] = i;
              // False means the file changed after the read. The loop then reads and merges again,
              // because writing the old facts would drop what the other process had added.
              if (disk.replaceTextIf(path, facts.dump(1), read.version)) break;
            }
          }
        } catch (const std::exception& e) {
          std::cerr << who << ": " << e.what() << "\n";
          ::_exit(1);
        }
        ::_exit(0);
      }
      writers.push_back(pid);
    }
    for (pid_t pid : writers) ASSERT_EQ(exitStatus(pid), 0);
    // 25 keys from each of the two writers make 50.
    EXPECT_EQ(Json::parse(fileContent(path)).size(), 2u * kEach);
  });
}

TEST(Shares, a_link_is_deleted_as_itself_and_odd_names_are_reached_as_listed) {
  onEveryShare([](const Share& s) {
    RecordingLauncher launcher;
    DiskBackend disk(launcher);
    const std::string customers = s.folder + "/Customers";
    putFile(customers + "/Ann/logo.png", "ann");
    if (::symlink((customers + "/Ann/logo.png").c_str(), (customers + "/Ann/link.png").c_str()) == 0) {
      // The link must go and the logo it points to must stay, which the next line checks by
      // content.
      disk.deletePath(customers + "/Ann/link.png", s.folder);
      EXPECT_EQ(fileContent(customers + "/Ann/logo.png"), "ann");
    } else {
      std::cout << s.name << ": no symbolic links, so there are none to delete\n";
    }
    // A copy never replaces, and a folder missing on the share is never made by a send.
    EXPECT_THROW(disk.copyFile(customers + "/Ann/logo.png", customers + "/Ann/logo.png"), ExistsError);
    // Last, since SMB carries names as UTF-16 and its FUSE client may fail the folder once asked
    // for a name that is not UTF-8.
    int fd = ::open((customers + "/Ann/caf\xE9.png").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    // The byte E9 followed by "." is not valid UTF-8. A share may refuse such a name, and that is
    // reported, not failed.
    if (fd >= 0) {
      ::close(fd);
      // The listing gives such a name in an escaped form, so the file is found by that mark and
      // not by its raw bytes.
      std::string listed;
      for (const DirEntry& e : disk.listDir(customers + "/Ann"))
        if (isWireEscaped(e.name)) listed = customers + "/Ann/" + e.name;
      ASSERT_FALSE(listed.empty());
      // The escaped name is passed back just as it was listed and must lead to the real file.
      disk.renamePath(listed, customers + "/Ann/cafe.png");
      EXPECT_TRUE(disk.exists(customers + "/Ann/cafe.png"));
    } else {
      std::cout << s.name << ": a name that is not UTF-8 is refused (" << osErrorText(errno) << ")\n";
    }
  });
}

}  // namespace
}  // namespace ruvex
