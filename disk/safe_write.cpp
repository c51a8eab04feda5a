// The safe write: part file, flush, commit, flush the folder.
#include "disk/safe_write.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "disk/disk_text.h"
#include "disk/posix_io.h"

namespace ruvex {

std::string partFileFor(const std::string& target) {
  std::string name = "." + lastComponent(target) + "." + std::to_string(::getpid()) + "-" +
                     std::to_string(wallClockNanos()) + ".part";
  return joinPath(parentOf(target), name);
}

void hideDotted(const std::string&) {}

namespace {

void removeQuietly(const std::string& path) {
  ::unlink(path.c_str());
}

// Flushes a folder so that a name just committed in it survives a power cut. Best effort: the
// file is already in place, and some network file systems refuse to flush folders.
void flushFolder(const std::string& file) {
  std::string folder = parentOf(file);
  if (folder.empty()) folder = ".";
  int fd = openPath(folder, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  UniqueFd dir(fd);
  ::fsync(dir.get());
}

[[noreturn]] void failExists(const std::string& part, const std::string& target) {
  removeQuietly(part);
  throw ExistsError(target + " is already there");
}

}  // namespace

void commitPartFile(const std::string& part, const std::string& target, WriteMode mode) {
  commitPartFile(part, target, mode, systemNewOnlyCalls());
}

void commitPartFile(const std::string& part, const std::string& target, WriteMode mode,
                    const NewOnlyCalls& calls) {
  if (!usablePath(target)) {
    removeQuietly(part);
    throw GangError("Can't save " + target + ": " + osErrorText(EINVAL));
  }
  std::string lastError;
  for (int attempt = 0; attempt < kCommitAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(kCommitWaitMs));
    int error = 0;
    if (mode == WriteMode::NewOnly) {
      if (calls.link(part.c_str(), target.c_str()) == 0) {
        removeQuietly(part);
      } else if (errno == EEXIST || canExamine(target)) {
        failExists(part, target);
      } else {
        // No hard links here (some network and foreign file systems): move the part file into
        // place instead, still refusing to replace a file that appeared meanwhile.
        error = renameNoReplace(part, target, calls);
        if (error == EEXIST) failExists(part, target);
      }
    } else if (::rename(part.c_str(), target.c_str()) != 0) {
      error = errno;
    }
    if (error == 0) {
      flushFolder(target);
      hideDotted(target);
      return;
    }
    lastError = diskFailureText(error);
    if (error == kNoExclusiveName) break;  // trying again cannot help
  }
  removeQuietly(part);
  throw GangError("Can't save " + target + ": " + lastError);
}

namespace {

// Makes the target's folder when it is missing and opens a fresh part file beside it, with the
// safe write's failures before any byte is written.
std::string openPartFile(const std::string& path, WriteMode mode, UniqueFd& out) {
  std::string parent = parentOf(path);
  if (!parent.empty()) {
    if (int error = makeDirs(parent))
      throw GangError("Can't make the folder " + parent + ": " + osErrorText(error));
    hideDotted(parent);
  }
  if (mode == WriteMode::NewOnly && canExamine(path)) throw ExistsError(path + " is already there");
  if (!usablePath(path)) throw GangError("Can't write " + path + ": " + osErrorText(EINVAL));
  // A path without a file name ("" or "/") has nowhere to put a part file.
  if (lastComponent(path).empty())
    throw GangError("Can't write " + path + ": " + osErrorText(path.empty() ? ENOENT : EISDIR));

  std::string part = partFileFor(path);
  // Exclusive even for a part file: its name is this process's own, and must stay so on a share.
  int fd = openPath(part, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (fd < 0) throw GangError("Can't write " + path + ": " + osErrorText(errno));
  out = UniqueFd(fd);
  return part;
}

// Flushes and closes the part file; 0 or the first error. The bytes must be on the disk before the
// name points at them, or a power cut could leave a committed but empty file.
int finishPartFile(UniqueFd& file) {
  int error = ::fsync(file.get()) != 0 ? errno : 0;
  if (int closeError = file.close(); !error) error = closeError;
  return error;
}

}  // namespace

PendingWrite::PendingWrite(std::string target, std::span<const uint8_t> bytes, WriteMode mode)
    : target_(std::move(target)), mode_(mode) {
  const std::string& path = target_;
  UniqueFd file;
  std::string part = openPartFile(path, mode, file);
  int error = writeAll(file.get(), bytes);
  if (int finishError = finishPartFile(file); !error) error = finishError;
  if (error) {
    removeQuietly(part);
    throw GangError("Can't write " + path + ": " + osErrorText(error));
  }
  part_ = std::move(part);
}

PartFileWriter::PartFileWriter(std::string target, WriteMode mode)
    : target_(std::move(target)), mode_(mode), part_(openPartFile(target_, mode, file_)) {}

PartFileWriter::~PartFileWriter() {
  if (!part_.empty()) {
    file_.close();
    removeQuietly(part_);
  }
}

void PartFileWriter::write(std::span<const uint8_t> bytes) {
  if (part_.empty() || !file_.valid()) throw GangError("Can't write " + target_ + ": " + osErrorText(EBADF));
  if (int error = writeAll(file_.get(), bytes)) fail(error);
}

void PartFileWriter::commit() {
  if (part_.empty()) return;
  if (int error = finishPartFile(file_)) fail(error);
  // A failed commit removes the part file itself.
  commitPartFile(std::exchange(part_, {}), target_, mode_);
}

void PartFileWriter::fail(int error) {
  file_.close();
  removeQuietly(std::exchange(part_, {}));
  throw GangError("Can't write " + target_ + ": " + osErrorText(error));
}

PendingWrite::PendingWrite(PendingWrite&& other) noexcept
    : target_(std::move(other.target_)), part_(std::exchange(other.part_, {})), mode_(other.mode_) {}

PendingWrite::~PendingWrite() {
  if (!part_.empty()) removeQuietly(part_);
}

void PendingWrite::commit() {
  if (part_.empty()) return;
  // A failed commit removes the part file itself.
  commitPartFile(std::exchange(part_, {}), target_, mode_);
}

void writeAtomic(const std::string& path, std::span<const uint8_t> bytes, WriteMode mode) {
  PendingWrite(path, bytes, mode).commit();
}

}  // namespace ruvex
