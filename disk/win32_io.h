// Small Win32 helpers of the disk service: UTF-16 long paths, an owned handle, the names Windows
// keeps for itself, path pieces with either separator, and folder creation.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ruvex {

// A handle closed when the object goes.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE h) : h_(h) {}
  UniqueHandle(UniqueHandle&& other) noexcept : h_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept;
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle();

  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE release();
  // Closes now; returns 0 or the error code of a failed close.
  DWORD close();

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

// The path as the system's wide functions take it: UTF-16, "\" between components, absolute, and
// with the "\\?\" prefix so paths past 260 characters work. Empty for a path holding a NUL.
std::wstring widePath(const std::string& path);
// A wide name or path back to UTF-8 (unpaired surrogates become U+FFFD).
std::string utf8OfWide(std::wstring_view text);

// Why a path cannot be a file's name on Windows, in the user's words ("CON is a name Windows
// keeps for a device", "names cannot end with a dot or a space", "names cannot hold the
// character :"), or nothing when it can. Only the components after a drive or share are checked.
std::optional<std::string> unusableNameReason(const std::string& path);

// True for "\" and "/".
inline bool isSeparator(char c) {
  return c == '\\' || c == '/';
}
// The folder part of a path ("" when there is none; "C:\" for an entry of a drive's root).
std::string parentOf(const std::string& path);
// The last component of a path, trailing separators ignored.
std::string lastComponent(const std::string& path);
// Joins a folder and a name with one "\".
std::string joinPath(const std::string& folder, std::string_view name);

// The attributes of the entry itself (a link is not followed); nothing when it is not there.
std::optional<DWORD> attributesOf(const std::string& path);
// True when the path names anything the system can report on.
bool canExamine(const std::string& path);

// Makes the folder and every missing folder above it. Returns the error code on failure, else 0.
DWORD makeDirs(const std::string& path);

// The system's "An operation is not supported on a directory." (ERROR_DIRECTORY_NOT_SUPPORTED).
inline constexpr DWORD kIsAFolder = 336;

// Opens a plain file for reading (shared with writers and deleters, so nothing waits on us). A
// folder is refused with kIsAFolder and anything else that is not a disk file
// with kNotPlainFile. Returns the error code on failure, else 0.
inline constexpr DWORD kNotPlainFile = 0xFFFFFFFF;
DWORD openPlainFile(const std::string& path, UniqueHandle& file, uint64_t& size);
// Reads the whole plain file; ERROR_FILE_TOO_LARGE for one above `limit`, also one that grows
// past it while read.
DWORD readPlainFile(const std::string& path, uint64_t limit, std::vector<uint8_t>& out);
// Reads up to `limit` bytes from the handle's position until the end of the file.
DWORD readUpTo(HANDLE file, uint64_t limit, std::vector<uint8_t>& out);
// Writes every byte.
DWORD writeAll(HANDLE file, std::span<const uint8_t> bytes);
// "it is not a plain file", or the system's "{message} (os error N)".
std::string readFailureText(DWORD error);

// Moves a file or folder, failing with ERROR_ALREADY_EXISTS instead of replacing an existing
// target; `replace` allows replacing (a case-only rename of the same entry). Written through to
// the disk before it returns.
DWORD movePath(const std::string& from, const std::string& to, bool replace);

// Milliseconds since 1970 of a file time, rounded down; 0 before 1970.
uint64_t millisSince1970(const FILETIME& t);
// Nanoseconds since 1970 by the wall clock.
uint64_t wallClockNanos();

}  // namespace ruvex
