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

// Opens a plain file for reading. A folder is refused with EISDIR, and anything else that is not
// a plain file (a pipe that would hold the reader forever, a device without end) with
// kNotPlainFile, before anything is read. Returns the error number on failure, else 0.
int openPlainFile(const std::string& path, struct stat& st, UniqueFd& file);

// Reads the whole plain file at `path` into `out`. Returns kNotPlainFile or an error number on
// failure (EFBIG for a file of more than `limit` bytes, also one that grows past it while being
// read), else 0.
int readPlainFile(const std::string& path, uint64_t limit, std::vector<uint8_t>& out);

// The reason for a failure of those in the user's words: "it is not a plain file", or the
// system's "{message} (os error N)".
std::string readFailureText(int error);

// Reads up to `limit` bytes from the descriptor's position until the end of the file. Returns the
// error number on failure, else 0.
int readUpTo(int fd, uint64_t limit, std::vector<uint8_t>& out);
// Writes every byte; returns the error number on failure, else 0.
int writeAll(int fd, std::span<const uint8_t> bytes);

// A rename that fails with EEXIST instead of replacing an existing target. Where the file system
// cannot promise that, a plain rename (callers have just seen that the target is not there).
// Returns the error number on failure, else 0.
int renameNoReplace(const std::string& from, const std::string& to);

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
