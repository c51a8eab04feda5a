// Small POSIX helpers of the disk service: an owned file descriptor, whole reads and writes that
// survive interruptions, path pieces, and folder creation.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ruvex {

// A file descriptor closed when the object goes; close() reports a failed close.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();
  // Closes now; returns 0 or the error number of a failed close.
  int close();

 private:
  int fd_ = -1;
};

// A path as the system takes it. A path holding a NUL byte would name something else once handed
// to the system, so it is refused with EINVAL instead.
bool usablePath(const std::string& path);

// stat()/lstat() of a path: the error number on failure (EINVAL for an unusable path), else 0.
int statPath(const std::string& path, struct stat& st);
int lstatPath(const std::string& path, struct stat& st);
// True when the path names anything the system can report on (links followed).
bool canExamine(const std::string& path);

// open() that retries interruptions; -1 with errno set on failure.
int openPath(const std::string& path, int flags, mode_t mode = 0);

// Stands for "not a plain file" where an error number is expected.
inline constexpr int kNotPlainFile = -1;
// Stands for "this drive cannot take a new name without risking to replace one" where an error
// number is expected: the file system refuses both the exclusive rename and the hard link.
inline constexpr int kNoExclusiveName = -2;

// Opens a plain file for reading. A folder is refused with EISDIR, and anything else that is not
// a plain file (a pipe that would hold the reader forever, a device without end) with
// kNotPlainFile, judged from the path before it is opened (and again from the open file, should it
// have been swapped meanwhile). Returns the error number on failure, else 0.
int openPlainFile(const std::string& path, struct stat& st, UniqueFd& file);

// Reads the whole plain file at `path` into `out`. Returns kNotPlainFile or an error number on
// failure (EFBIG for a file of more than `limit` bytes, also one that grows past it while being
// read), else 0.
int readPlainFile(const std::string& path, uint64_t limit, std::vector<uint8_t>& out);

// Reads at most `limit` bytes from the start of the plain file at `path`, with openPlainFile's
// refusals. Returns the error number on failure, else 0.
int readPlainFileHead(const std::string& path, uint64_t limit, std::vector<uint8_t>& out);

// The reason for a failure of the helpers here in the user's words: "it is not a plain file", the
// drive's lack of exclusive names, or the system's "{message} (os error N)".
std::string diskFailureText(int error);

// Reads up to `limit` bytes from the descriptor's position until the end of the file. Returns the
// error number on failure, else 0.
int readUpTo(int fd, uint64_t limit, std::vector<uint8_t>& out);
// Writes every byte; returns the error number on failure, else 0.
int writeAll(int fd, std::span<const uint8_t> bytes);

// The system calls the new-only steps rest on, replaceable so that tests can stand in for a file
// system that lacks one (network shares and many FUSE file systems refuse the exclusive rename,
// some refuse hard links). Each returns 0, or -1 with errno set.
struct NewOnlyCalls {
  int (*renameExclusive)(const char* from, const char* to);  // fails with EEXIST, never replaces
  int (*link)(const char* existing, const char* created);
  int (*createExclusive)(const char* path);  // makes an empty file, failing with EEXIST
};
const NewOnlyCalls& systemNewOnlyCalls();

// A rename that fails with EEXIST instead of replacing an existing target. Where the file system
// refuses the exclusive rename, a file gets its new name as a hard link before the old one is
// removed or, without hard links, moves onto an empty file it has just made exclusively under the
// new name (a claim no other computer can make at the same time); a folder moves onto an empty
// folder made for it. Where none of that works it fails with kNoExclusiveName and nothing is
// renamed. Never a rename that could replace another's file. Returns the error number on failure,
// else 0.
int renameNoReplace(const std::string& from, const std::string& to,
                    const NewOnlyCalls& calls = systemNewOnlyCalls());

// The folder part of a path ("" when there is none; "/" for an entry of the root folder).
std::string parentOf(const std::string& path);
// The last component of a path, trailing separators ignored.
std::string lastComponent(const std::string& path);
// Joins a folder and a name with one "/".
std::string joinPath(const std::string& folder, std::string_view name);

// Makes the folder and every missing folder above it. Returns the error number on failure, else 0.
int makeDirs(const std::string& path);

// Nanoseconds since 1970 by the wall clock, 0 before 1970.
uint64_t wallClockNanos();

// Milliseconds since 1970 of a file time, rounded down; 0 before 1970.
uint64_t millisSince1970(const struct timespec& t);

}  // namespace ruvex
