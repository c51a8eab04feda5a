// Small POSIX helpers of the disk service.
#include "disk/posix_io.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "disk/disk_text.h"

namespace ruvex {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  close();
}

int UniqueFd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

int UniqueFd::close() {
  if (fd_ < 0) return 0;
  int fd = release();
  // A close interrupted by a signal has released the descriptor on Linux; it must not be retried.
  if (::close(fd) != 0 && errno != EINTR) return errno;
  return 0;
}

bool usablePath(const std::string& path) {
  return path.find('\0') == std::string::npos;
}

int statPath(const std::string& path, struct stat& st) {
  if (!usablePath(path)) return EINVAL;
  return ::stat(path.c_str(), &st) == 0 ? 0 : errno;
}

int lstatPath(const std::string& path, struct stat& st) {
  if (!usablePath(path)) return EINVAL;
  return ::lstat(path.c_str(), &st) == 0 ? 0 : errno;
}

bool canExamine(const std::string& path) {
  struct stat st;
  return statPath(path, st) == 0;
}

int openPath(const std::string& path, int flags, mode_t mode) {
  if (!usablePath(path)) {
    errno = EINVAL;
    return -1;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int openPlainFile(const std::string& path, struct stat& st, UniqueFd& file) {
  // Opening a pipe or a device may itself wait or act, so those are refused from the path alone.
  if (int error = statPath(path, st)) return error;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return kNotPlainFile;
  int fd = openPath(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno;
  file = UniqueFd(fd);
  if (::fstat(file.get(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return kNotPlainFile;
  int flags = ::fcntl(file.get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
  return 0;
}

int readPlainFile(const std::string& path, uint64_t limit, std::vector<uint8_t>& out) {
  struct stat st;
  UniqueFd file;
  if (int error = openPlainFile(path, st, file)) return error;
  if (static_cast<uint64_t>(st.st_size) > limit) return EFBIG;
  // The buffer is exactly the size the file had when opened; a file that shrank meanwhile comes out
  // shorter, and only one that grew is read on (and may then take more room).
  out.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::read(file.get(), out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  if (got < static_cast<size_t>(st.st_size)) return 0;
  uint8_t more = 0;
  ssize_t n;
  do {
    n = ::read(file.get(), &more, 1);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return errno;
  if (n == 0) return 0;
  // One byte past the limit tells a file that grew beyond it while being read.
  out.push_back(more);
  if (int error = readUpTo(file.get(), limit + 1, out)) return error;
  return out.size() > limit ? EFBIG : 0;
}

int readPlainFileHead(const std::string& path, uint64_t limit, std::vector<uint8_t>& out) {
  struct stat st;
  UniqueFd file;
  if (int error = openPlainFile(path, st, file)) return error;
  return readUpTo(file.get(), limit, out);
}

std::string diskFailureText(int error) {
  if (error == kNotPlainFile) return "it is not a plain file";
  if (error == kNoExclusiveName)
    return "this drive cannot give a file a new name without the risk of replacing another one, so "
           "nothing was changed";
  return osErrorText(error);
}

int readUpTo(int fd, uint64_t limit, std::vector<uint8_t>& out) {
  constexpr size_t kChunk = size_t{1} << 20;
  while (out.size() < limit) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(kChunk, limit - out.size()));
    size_t at = out.size();
    out.resize(at + want);
    ssize_t got = ::read(fd, out.data() + at, want);
    if (got < 0) {
      out.resize(at);
      if (errno == EINTR) continue;
      return errno;
    }
    out.resize(at + static_cast<size_t>(got));
    if (got == 0) break;
  }
  return 0;
}

int writeAll(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes = bytes.subspan(static_cast<size_t>(put));
  }
  return 0;
}

namespace {

int systemRenameExclusive(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

bool refusesTheCall(int error) {
  return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP || error == EPERM;
}

int systemCreateExclusive(const char* path) {
  int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  ::close(fd);
  return 0;
}

// A file moved onto an empty file made exclusively under the new name: the claim fails where the
// name is taken, and the rename then replaces only this claim.
int renameFileOntoClaim(const std::string& from, const std::string& to, const NewOnlyCalls& calls) {
  if (calls.createExclusive(to.c_str()) != 0) {
    int error = errno;
    if (error == EEXIST) return EEXIST;
    return refusesTheCall(error) ? kNoExclusiveName : error;
  }
  struct stat claim;
  bool claimed = lstatPath(to, claim) == 0;
  if (::rename(from.c_str(), to.c_str()) == 0) return 0;
  int error = errno;
  // Take the claim back only while it is still the empty file this call made.
  struct stat now;
  if (claimed && lstatPath(to, now) == 0 && now.st_ino == claim.st_ino && now.st_size == 0)
    ::unlink(to.c_str());
  return error;
}

// A file's new name made as a hard link, then the old name removed: the link fails where the name
// is taken.
int renameFileByLink(const std::string& from, const std::string& to, const NewOnlyCalls& calls) {
  if (calls.link(from.c_str(), to.c_str()) != 0) {
    int error = errno;
    if (error == EEXIST) return EEXIST;
    if (refusesTheCall(error) || error == EMLINK) return renameFileOntoClaim(from, to, calls);
    return error;
  }
  if (::unlink(from.c_str()) != 0) {
    int error = errno;
    // Leave one name only: the file keeps its old one.
    ::unlink(to.c_str());
    return error;
  }
  return 0;
}

// A folder moved onto an empty folder made for it: making it fails where the name is taken, and a
// rename onto an empty folder replaces only that.
int renameFolderOntoClaim(const std::string& from, const std::string& to) {
  if (::mkdir(to.c_str(), 0700) != 0) return errno;
  if (::rename(from.c_str(), to.c_str()) == 0) return 0;
  int error = errno;
  // Still empty: the claim was ours and the drive refused the move; otherwise another computer has
  // filled it meanwhile and it is theirs.
  if (::rmdir(to.c_str()) != 0) return EEXIST;
  if (error == EINVAL || error == ENOENT || error == EACCES || error == EROFS) return error;
  return kNoExclusiveName;
}

}  // namespace

const NewOnlyCalls& systemNewOnlyCalls() {
  static const NewOnlyCalls calls{systemRenameExclusive, ::link, systemCreateExclusive};
  return calls;
}

int renameNoReplace(const std::string& from, const std::string& to, const NewOnlyCalls& calls) {
  if (!usablePath(from) || !usablePath(to)) return EINVAL;
  if (calls.renameExclusive(from.c_str(), to.c_str()) == 0) return 0;
  int error = errno;
  if (error != EINVAL && error != ENOSYS && error != ENOTSUP && error != EOPNOTSUPP) return error;
  struct stat st;
  if (int statError = lstatPath(from, st)) return statError;
  if (S_ISDIR(st.st_mode)) return renameFolderOntoClaim(from, to);
  return renameFileByLink(from, to, calls);
}

std::string parentOf(const std::string& path) {
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return "";  // "" or only separators: no parent
  size_t slash = path.rfind('/', end);
  if (slash == std::string::npos) return "";
  size_t keep = path.find_last_not_of('/', slash);
  return keep == std::string::npos ? "/" : path.substr(0, keep + 1);
}

std::string lastComponent(const std::string& path) {
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return "";
  size_t slash = path.rfind('/', end);
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(start, end + 1 - start);
}

std::string joinPath(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  if (folder.back() == '/') return folder + std::string(name);
  return folder + "/" + std::string(name);
}

int makeDirs(const std::string& path) {
  if (!usablePath(path)) return EINVAL;
  if (path.empty()) return ENOENT;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : EEXIST;
  // Create each missing folder from the top down; one that appears meanwhile is fine.
  for (size_t at = path.find_first_not_of('/'); at != std::string::npos;) {
    size_t slash = path.find('/', at);
    std::string prefix = path.substr(0, slash);
    if (::mkdir(prefix.c_str(), 0777) != 0) {
      int error = errno;
      if (error != EEXIST) {
        // A folder above that cannot be made but already exists (a read-only mount, say) is fine.
        if (::stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return error;
      } else if (::stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return slash == std::string::npos ? EEXIST : ENOTDIR;
      }
    }
    if (slash == std::string::npos) break;
    at = path.find_first_not_of('/', slash);
  }
  return 0;
}

uint64_t wallClockNanos() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec < 0) return 0;
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

uint64_t millisSince1970(const struct timespec& t) {
  if (t.tv_sec < 0) return 0;
  return static_cast<uint64_t>(t.tv_sec) * 1000u + static_cast<uint64_t>(t.tv_nsec) / 1000000u;
}

}  // namespace ruvex
