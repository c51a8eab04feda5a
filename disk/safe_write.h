// Writing a file whole or not at all: the bytes go to a part file beside the target, are flushed
// to the disk, and the part file then becomes the target in one step (a hard link for new-only
// writes, so two computers can never both take a name; a rename otherwise). On Windows the step is
// a move that never replaces for new-only writes (MoveFileExW without MOVEFILE_REPLACE_EXISTING),
// written through to the disk.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "disk/backend.h"
#ifndef _WIN32
#include "disk/posix_io.h"
#endif

namespace ruvex {

// How often a commit tries, and how long it waits before each try after the first.
inline constexpr int kCommitAttempts = 10;
inline constexpr int kCommitWaitMs = 100;

// The part file for `target` written by this process now: ".{name}.{pid}-{nanoseconds}.part"
// beside the target.
std::string partFileFor(const std::string& target);

// Writes the bytes to `path` whole or not at all. Fails with "Can't make the folder {parent}:
// {error}", "exists:{path} is already there" (an ExistsError), "Can't write {path}: {error}" or
// the commit's texts.
void writeAtomic(const std::string& path, std::span<const uint8_t> bytes, WriteMode mode);

// A write prepared but not yet committed: the bytes are in a part file beside the target, flushed
// to the disk. Several can be prepared before the first is committed, so that a set of files
// appears whole or fails before any of them does. A part file never committed is removed when the
// object goes.
class PendingWrite {
 public:
  // Makes the target's folder when it is missing and writes the part file; the same failures as
  // writeAtomic before its commit.
  PendingWrite(std::string target, std::span<const uint8_t> bytes, WriteMode mode);
  PendingWrite(PendingWrite&& other) noexcept;
  PendingWrite& operator=(PendingWrite&&) = delete;
  PendingWrite(const PendingWrite&) = delete;
  PendingWrite& operator=(const PendingWrite&) = delete;
  ~PendingWrite();

  // Makes the part file the target, with commitPartFile's failures. Only the first call commits.
  void commit();

  const std::string& target() const { return target_; }

 private:
  std::string target_;
  std::string part_;  // empty once committed or handed on
  WriteMode mode_;
};

// writeAtomic for bytes that come a piece at a time: the folder is made and the part file opened
// at once (failing as writeAtomic would before writing), each piece goes straight into it, and
// commit() flushes it and makes it the target. Dropped before commit(), it removes the part file.
class PartFileWriter : public PartWriter {
 public:
  PartFileWriter(std::string target, WriteMode mode);
  ~PartFileWriter() override;
  PartFileWriter(const PartFileWriter&) = delete;
  PartFileWriter& operator=(const PartFileWriter&) = delete;

  void write(std::span<const uint8_t> bytes) override;
  void commit() override;

 private:
  [[noreturn]] void fail(int error);

  std::string target_;
  WriteMode mode_;
  UniqueFd file_;
  std::string part_;  // empty once committed or given up
};

// Makes the (already flushed) part file the target. Fails with "exists:{target} is already
// there" (an ExistsError) or, after every attempt failed, "Can't save {target}: {error}"; a failed commit
// removes the part file.
void commitPartFile(const std::string& part, const std::string& target, WriteMode mode);

#ifndef _WIN32
// The same with the system's new-only calls replaced, so tests can stand in for a file system that
// lacks hard links or the exclusive rename. Where it has neither, a new-only commit fails at once
// with "Can't save {target}: this drive cannot …" and never replaces.
void commitPartFile(const std::string& part, const std::string& target, WriteMode mode,
                    const NewOnlyCalls& calls);
#endif

// Marks a dot-named entry hidden for file managers. Names beginning with "." are hidden by
// convention on POSIX systems, so there is nothing to do there; Windows gets the hidden attribute.
void hideDotted(const std::string& path);

}  // namespace ruvex
