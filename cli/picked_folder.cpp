// The picked-files folder of `gangsheet serve --disk` and the clean-up of those left behind.
#include "cli/picked_folder.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "engine/gang_error.h"

namespace ruvex::cli {

namespace {

// The mark inside a folder: a file this server keeps locked while it runs. A lock goes with its
// process, however the process ends, so a free lock means the folder's server is gone.
constexpr const char* kOwnerMark = ".owner";

// A folder without a mark is left alone this long after its last change: it may be one whose
// server is about to put its mark in.
constexpr auto kUnmarkedGrace = std::chrono::minutes(1);

int openMark(const std::string& folder, int flags) {
  return ::open((folder + "/" + kOwnerMark).c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// Whether the folder's mark is free (its server is gone); nothing when it has no mark.
std::optional<bool> isMarkFree(const std::string& folder) {
  const int fd = openMark(folder, O_RDONLY);
  if (fd < 0) return std::nullopt;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

bool isOldEnough(const struct stat& st) {
  const auto changed = std::chrono::system_clock::from_time_t(st.st_mtime);
  return std::chrono::system_clock::now() - changed > kUnmarkedGrace;
}

}  // namespace

PickedFolder::PickedFolder(const std::filesystem::path& base) {
  std::string pattern = (base / (std::string(kPickedPrefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw GangError("can't make a folder for picked files: " + std::string(std::strerror(errno)));
  }
  path_ = pattern;
  lock_ = openMark(path_, O_RDWR | O_CREAT | O_EXCL);
  if (lock_ < 0 || ::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    std::string ignored;
    remove(ignored);
    throw GangError("can't make a folder for picked files: " + std::string(std::strerror(error)));
  }
}

PickedFolder::~PickedFolder() {
  if (lock_ >= 0) ::close(lock_);
}

bool PickedFolder::remove(std::string& error) {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
  if (ec) {
    error = ec.message();
    return false;
  }
  return true;
}

int removeAbandonedPickedFolders(const std::filesystem::path& base) {
  std::error_code ec;
  std::filesystem::directory_iterator it(base, ec), end;
  int removed = 0;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(kPickedPrefix)) continue;
    const std::string folder = it->path().string();
    // Only a real folder of this user's: the temporary folder is shared, and a link or another
    // user's folder is never followed or touched.
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    const std::optional<bool> free = isMarkFree(folder);
    if (free ? !*free : !isOldEnough(st)) continue;
    std::error_code removeError;
    std::filesystem::remove_all(folder, removeError);
    if (!removeError) ++removed;
  }
  return removed;
}

}  // namespace ruvex::cli
