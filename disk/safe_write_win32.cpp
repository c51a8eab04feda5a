// The safe write on Windows: part file, FlushFileBuffers, a move that never replaces for new-only
// writes, written through, then the folder flushed.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#include "disk/disk_text.h"
#include "disk/safe_write.h"
#include "disk/win32_io.h"

namespace ruvex {

std::string partFileFor(const std::string& target) {
  // The clock here counts in steps of 100 ns, so two threads of this process could read the same
  // moment; each part file takes a later one than the last.
  static std::atomic<uint64_t> last{0};
  uint64_t nanos = wallClockNanos();
  uint64_t seen = last.load();
  while (!last.compare_exchange_weak(seen, std::max(nanos, seen + 1))) {
  }
  nanos = std::max(nanos, seen + 1);
  std::string name = "." + lastComponent(target) + "." + std::to_string(GetCurrentProcessId()) + "-" +
                     std::to_string(nanos) + ".part";
  return joinPath(parentOf(target), name);
}

void hideDotted(const std::string& path) {
  const std::string name = lastComponent(path);
  if (!name.starts_with('.')) return;
  const std::wstring w = widePath(path);
  const DWORD a = GetFileAttributesW(w.c_str());
  if (a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_HIDDEN))
    SetFileAttributesW(w.c_str(), a | FILE_ATTRIBUTE_HIDDEN);
}

namespace {

void removeQuietly(const std::string& path) {
  DeleteFileW(widePath(path).c_str());
}

// Flushes the folder's entries so a name just committed survives a power cut. Best effort: the
// move was already written through, and network shares may refuse to flush a folder.
void flushFolder(const std::string& file) {
  const std::string folder = parentOf(file);
  if (folder.empty()) return;
  UniqueHandle dir(CreateFileW(widePath(folder).c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (dir.valid()) FlushFileBuffers(dir.get());
}

[[noreturn]] void failExists(const std::string& part, const std::string& target) {
  removeQuietly(part);
  throw ExistsError(target + " is already there");
}

// The reason a target's name cannot be used, as a failure of `what` ("Can't write"), or nothing.
void refuseUnusableName(const std::string& what, const std::string& path) {
  if (path.find('\0') != std::string::npos)
    throw GangError(what + " " + path + ": " + osErrorText(ERROR_INVALID_NAME));
  if (auto reason = unusableNameReason(path)) throw GangError(what + " " + path + ": " + *reason);
}

}  // namespace

void commitPartFile(const std::string& part, const std::string& target, WriteMode mode) {
  if (target.find('\0') != std::string::npos || unusableNameReason(target)) {
    removeQuietly(part);
    refuseUnusableName("Can't save", target);
  }
  std::string lastError;
  for (int attempt = 0; attempt < kCommitAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(kCommitWaitMs));
    // A new-only move fails when the name is taken, by this computer or another one on the share;
    // it never replaces. A sharing violation (a virus scanner holding the part file) is tried again.
    const DWORD error = movePath(part, target, mode == WriteMode::Replace);
    if (error == 0) {
      flushFolder(target);
      hideDotted(target);
      return;
    }
    if (error == ERROR_ALREADY_EXISTS && mode == WriteMode::NewOnly) failExists(part, target);
    lastError = osErrorText(static_cast<int>(error));
  }
  removeQuietly(part);
  throw GangError("Can't save " + target + ": " + lastError);
}

PendingWrite::PendingWrite(std::string target, std::span<const uint8_t> bytes, WriteMode mode)
    : target_(std::move(target)), mode_(mode) {
  const std::string& path = target_;
  refuseUnusableName("Can't write", path);
  const std::string parent = parentOf(path);
  if (!parent.empty()) {
    if (DWORD error = makeDirs(parent))
      throw GangError("Can't make the folder " + parent + ": " + osErrorText(static_cast<int>(error)));
    hideDotted(parent);
  }
  if (mode == WriteMode::NewOnly && canExamine(path)) throw ExistsError(path + " is already there");
  if (lastComponent(path).empty())
    throw GangError("Can't write " + path + ": " +
                    osErrorText(path.empty() ? ERROR_PATH_NOT_FOUND : kIsAFolder));

  std::string part = partFileFor(path);
  // CREATE_NEW: a part file of the same name (never expected) is not reused.
  UniqueHandle file(CreateFileW(widePath(part).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid())
    throw GangError("Can't write " + path + ": " + osErrorText(static_cast<int>(GetLastError())));
  DWORD error = writeAll(file.get(), bytes);
  // The bytes must be on the disk before the name points at them, or a power cut could leave a
  // committed but empty file.
  if (!error && !FlushFileBuffers(file.get())) error = GetLastError();
  if (DWORD closeError = file.close(); !error) error = closeError;
  if (error) {
    removeQuietly(part);
    throw GangError("Can't write " + path + ": " + osErrorText(static_cast<int>(error)));
  }
  part_ = std::move(part);
}

PendingWrite::PendingWrite(PendingWrite&& other) noexcept
    : target_(std::move(other.target_)), part_(std::exchange(other.part_, {})), mode_(other.mode_) {}

PendingWrite::~PendingWrite() {
  if (!part_.empty()) removeQuietly(part_);
}

void PendingWrite::commit() {
  if (part_.empty()) return;
  commitPartFile(std::exchange(part_, {}), target_, mode_);
}

void writeAtomic(const std::string& path, std::span<const uint8_t> bytes, WriteMode mode) {
  PendingWrite(path, bytes, mode).commit();
}

}  // namespace ruvex
