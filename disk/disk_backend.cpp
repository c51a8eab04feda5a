// The disk-backed Backend: listing, reading, writing, copying and renaming on the real file system.
#include "disk/disk_backend.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "disk/disk_text.h"
#include "disk/posix_io.h"
#include "disk/safe_write.h"
#include "engine/ascii_text.h"

namespace ruvex {

namespace {

constexpr int kRenameAttempts = 15;
constexpr int kRenameWaitMs = 200;
constexpr size_t kCopyChunk = size_t{1} << 20;

[[noreturn]] void cantRead(const std::string& path, int error) {
  throw GangError("Can't read " + path + ": " + diskFailureText(error));
}

UniqueFd openForReading(const std::string& path, struct stat& st) {
  UniqueFd file;
  if (int error = openPlainFile(path, st, file)) cantRead(path, error);
  return file;
}

std::vector<uint8_t> readWhole(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (int error = readPlainFile(path, kReadWholeLimit, bytes)) cantRead(path, error);
  return bytes;
}

// Copies the whole of `in` into `out`, in the kernel where it can.
int copyContent(int in, int out) {
  for (;;) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kCopyChunk, 0);
    if (n > 0) continue;
    if (n == 0) return 0;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EPERM) break;
    return errno;
  }
  // The kernel cannot copy between these files: go on through memory from where it stopped.
  std::vector<uint8_t> buffer(kCopyChunk);
  for (;;) {
    ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    if (int error = writeAll(out, std::span(buffer.data(), static_cast<size_t>(got)))) return error;
  }
}

// Copies `from` into the part file; returns the error number on failure, else 0.
int copyIntoPart(const std::string& from, const std::string& part) {
  struct stat st;
  UniqueFd source;
  if (int error = openPlainFile(from, st, source)) return error;
  int out = openPath(part, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, st.st_mode & 0777);
  if (out < 0) return errno;
  UniqueFd target(out);
  int error = copyContent(source.get(), target.get());
  if (!error && ::fsync(target.get()) != 0) error = errno;
  if (int closeError = target.close(); !error) error = closeError;
  return error;
}

int renameReplacing(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

std::vector<DirEntry> DiskBackend::listDir(const std::string& wirePath) {
  const std::string path = systemPath(wirePath);
  if (!canExamine(path)) return {};
  int fd = openPath(path, O_RDONLY | O_DIRECTORY);
  if (fd < 0) cantRead(path, errno);
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    int error = errno;
    ::close(fd);
    cantRead(path, error);
  }
  std::vector<DirEntry> entries;
  while (struct dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    // The entry's own facts, taken without opening it and without following a link.
    struct stat st;
    if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    DirEntry e;
    e.name = nameOnWire(name);
    e.isDir = S_ISDIR(st.st_mode);
    e.size = e.isDir ? 0 : static_cast<uint64_t>(st.st_size);
    e.modified = millisSince1970(st.st_mtim);
    entries.push_back(std::move(e));
  }
  ::closedir(dir);
  return entries;
}

void DiskBackend::makeDir(const std::string& wirePath) {
  const std::string path = systemPath(wirePath);
  if (int error = makeDirs(path))
    throw GangError("Can't make the folder " + path + ": " + osErrorText(error));
  hideDotted(path);
}

bool DiskBackend::exists(const std::string& path) {
  return canExamine(systemPath(path));
}

std::vector<uint8_t> DiskBackend::readBytes(const std::string& path) {
  return readWhole(systemPath(path));
}

std::vector<uint8_t> DiskBackend::readHead(const std::string& wirePath, uint64_t len) {
  const std::string path = systemPath(wirePath);
  struct stat st;
  UniqueFd file = openForReading(path, st);
  std::vector<uint8_t> bytes;
  if (int error = readUpTo(file.get(), std::min(len, kReadHeadLimit), bytes)) cantRead(path, error);
  return bytes;
}

std::optional<std::string> DiskBackend::readText(const std::string& wirePath) {
  const std::string path = systemPath(wirePath);
  if (!canExamine(path)) return std::nullopt;
  std::vector<uint8_t> bytes = readWhole(path);
  std::string text(bytes.begin(), bytes.end());
  if (!isValidUtf8(text)) throw GangError("Can't read " + path + ": stream did not contain valid UTF-8");
  return text;
}

void DiskBackend::writeText(const std::string& path, std::string_view text, WriteMode mode) {
  writeAtomic(systemPath(path), std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), mode);
}

void DiskBackend::writeBytes(const std::string& path, std::span<const uint8_t> bytes, WriteMode mode) {
  writeAtomic(systemPath(path), bytes, mode);
}

std::unique_ptr<PartWriter> DiskBackend::beginWrite(const std::string& path, WriteMode mode) {
  return std::make_unique<PartFileWriter>(systemPath(path), mode);
}

void DiskBackend::copyFile(const std::string& wireFrom, const std::string& wireTo) {
  const std::string from = systemPath(wireFrom), to = systemPath(wireTo);
  if (canExamine(to)) throw ExistsError(to + " already exists");
  std::string parent = parentOf(to);
  if (!parent.empty()) {
    if (int error = makeDirs(parent))
      throw GangError("Can't make the folder " + parent + ": " + osErrorText(error));
  }
  if (!usablePath(to)) throw GangError("Can't copy " + from + ": " + osErrorText(EINVAL));
  if (lastComponent(to).empty())
    throw GangError("Can't copy " + from + ": " + osErrorText(to.empty() ? ENOENT : EISDIR));
  std::string part = partFileFor(to);
  if (int error = copyIntoPart(from, part)) {
    ::unlink(part.c_str());
    throw GangError("Can't copy " + from + ": " + diskFailureText(error));
  }
  commitPartFile(part, to, WriteMode::NewOnly);
}

void DiskBackend::renamePath(const std::string& wireFrom, const std::string& wireTo) {
  const std::string from = systemPath(wireFrom), to = systemPath(wireTo);
  struct stat target;
  bool targetThere = statPath(to, target) == 0;
  if (targetThere) {
    // Only a change of letter case may name an existing entry, and only when that entry is the
    // source itself (a file system that ignores case). On one that keeps case, "bob" beside
    // "Bob" is another file and replacing it would lose it.
    struct stat source;
    bool caseOnly = lowerCase(from) == lowerCase(to);
    if (!caseOnly || statPath(from, source) != 0 || !sameFile(source, target)) {
      throw GangError(to + " already exists");
    }
  }
  if (!usablePath(from) || !usablePath(to)) {
    throw GangError("Can't rename " + from + ": " + osErrorText(EINVAL) +
                    ". Close any window showing that folder and try again.");
  }
  std::string lastError;
  for (int attempt = 0; attempt < kRenameAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(kRenameWaitMs));
    // A target that appears meanwhile (another computer on a shared library) is not replaced.
    int error = targetThere ? renameReplacing(from, to) : renameNoReplace(from, to);
    if (error == 0) return;
    if (error == EEXIST && !targetThere) throw GangError(to + " already exists");
    // A drive that cannot rename safely is said at once: waiting cannot change it.
    if (error == kNoExclusiveName) throw GangError("Can't rename " + from + ": " + diskFailureText(error));
    lastError = osErrorText(error);
  }
  throw GangError("Can't rename " + from + ": " + lastError +
                  ". Close any window showing that folder and try again.");
}

namespace {

// The extension of a file name: the part after its last ".", none for a name whose only "." is
// its first character.
std::string extensionOf(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  return name.substr(dot + 1);
}

}  // namespace

void DiskBackend::open(const std::string& wirePath) {
  const std::string path = systemPath(wirePath);
  struct stat st;
  if (statPath(path, st) != 0) throw GangError(path + " isn't there");
  std::string extension = extensionOf(lastComponent(path));
  bool png = S_ISREG(st.st_mode) && equalsIgnoringAsciiCase(extension, "png");
  bool folder = S_ISDIR(st.st_mode) && !equalsIgnoringAsciiCase(extension, "app");
  if (!png && !folder) throw GangError("Only folders and PNG files can be opened from here (" + path + ")");
  if (auto failure = launcher_.openWithSystem(path)) throw GangError("Can't open " + path + ": " + *failure);
}

void DiskBackend::reveal(const std::string& wirePath) {
  const std::string path = systemPath(wirePath);
  if (!canExamine(path)) throw GangError(path + " isn't there");
  if (auto failure = launcher_.revealInFileManager(path))
    throw GangError("Can't show " + path + ": " + *failure);
}

}  // namespace ruvex
