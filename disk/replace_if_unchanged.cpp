// Replacing a shared file only while it still holds what was read: the versions, the in-process
// form, and the disk's form under a lock file every computer on the library respects.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>

#include "disk/disk_backend.h"
#include "disk/disk_text.h"
#include "disk/posix_io.h"
#include "disk/safe_write.h"

namespace ruvex {

std::string textVersion(const std::optional<std::string>& bytes) {
  if (!bytes) return "";
  // FNV-1a over the bytes, with the size beside it.
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : *bytes) hash = (hash ^ c) * 1099511628211ull;
  char text[64];
  std::snprintf(text, sizeof text, "%zu-%016llx", bytes->size(), static_cast<unsigned long long>(hash));
  return text;
}

VersionedText Backend::readTextVersioned(const std::string& path) {
  VersionedText read;
  read.text = readText(path);
  read.version = textVersion(read.text);
  return read;
}

bool Backend::replaceTextIf(const std::string& path, std::string_view text, const std::string& version) {
  static std::mutex swapping;
  std::lock_guard hold(swapping);
  if (textVersion(readText(path)) != version) return false;
  writeText(path, text, WriteMode::Replace);
  return true;
}

namespace {

// The lock file beside a shared file: dotted, so no listing takes it for a design or a record.
std::string lockFileFor(const std::string& path) {
  std::string name = lastComponent(path);
  return joinPath(parentOf(path), (name.starts_with('.') ? name : "." + name) + ".lock");
}

// What a lock file holds: who took it, so that only its taker removes it.
std::string lockOwner() {
  return std::to_string(::getpid()) + "-" + std::to_string(wallClockNanos());
}

std::optional<std::string> lockContent(const std::string& lock) {
  std::vector<uint8_t> bytes;
  if (readPlainFile(lock, 4096, bytes) != 0) return std::nullopt;
  return std::string(bytes.begin(), bytes.end());
}

bool isStale(const std::string& lock) {
  struct stat st;
  if (lstatPath(lock, st) != 0) return false;
  int64_t age =
      static_cast<int64_t>(wallClockNanos() / 1000000) - static_cast<int64_t>(millisSince1970(st.st_mtim));
  return age > kStaleLockMs;
}

// Takes a lock left by a writer that is gone out of the way. Moving it to a name of its own first
// means that of several computers finding it at once only one removes it, never a fresh lock taken
// meanwhile.
void breakStaleLock(const std::string& lock) {
  std::string aside = lock + "." + lockOwner() + ".stale";
  if (renameNoReplace(lock, aside) == 0) ::unlink(aside.c_str());
}

// Holds the lock file of a shared file while it exists.
class SharedFileLock {
 public:
  explicit SharedFileLock(const std::string& path)
      : lock_(lockFileFor(path)), owner_(lockOwner()), taken_(std::chrono::steady_clock::now()) {
    std::mt19937 random(static_cast<unsigned>(wallClockNanos()));
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockWaitMs);
    for (;;) {
      try {
        writeAtomic(lock_, std::span(reinterpret_cast<const uint8_t*>(owner_.data()), owner_.size()),
                    WriteMode::NewOnly);
        taken_ = std::chrono::steady_clock::now();
        return;
      } catch (const ExistsError&) {
      }
      if (isStale(lock_)) {
        breakStaleLock(lock_);
        continue;
      }
      if (std::chrono::steady_clock::now() > until) {
        throw GangError(path + " is being changed on another computer and stayed so for " +
                        std::to_string(kLockWaitMs / 1000) + " s; try again. (" + lock_ +
                        " is removed by itself after " + std::to_string(kStaleLockMs / 1000) + " s.)");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 20));
    }
  }
  // Held for less than the stale age, the lock is certainly still this one's: nobody takes a lock
  // away before that. Only one held longer is checked for its owner first, from its content (which
  // a share may show late, so it is not read in the common case).
  ~SharedFileLock() {
    auto held = std::chrono::steady_clock::now() - taken_;
    if (held < std::chrono::milliseconds(kStaleLockMs / 2) || lockContent(lock_) == owner_)
      ::unlink(lock_.c_str());
  }
  SharedFileLock(const SharedFileLock&) = delete;
  SharedFileLock& operator=(const SharedFileLock&) = delete;

 private:
  std::string lock_;
  std::string owner_;
  std::chrono::steady_clock::time_point taken_;
};

}  // namespace

bool DiskBackend::replaceTextIf(const std::string& wirePath, std::string_view text,
                                const std::string& version) {
  const std::string path = systemPath(wirePath);
  SharedFileLock hold(path);
  std::optional<std::string> now;
  if (canExamine(path)) {
    std::vector<uint8_t> bytes;
    if (int error = readPlainFile(path, kReadWholeLimit, bytes))
      throw GangError("Can't read " + path + ": " + diskFailureText(error));
    now = std::string(bytes.begin(), bytes.end());
  }
  if (textVersion(now) != version) return false;
  writeAtomic(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
              WriteMode::Replace);
  return true;
}

}  // namespace ruvex
