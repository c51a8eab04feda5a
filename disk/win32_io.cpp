// Small Win32 helpers of the disk service.
#include "disk/win32_io.h"

#include <algorithm>

#include "disk/disk_text.h"
#include "engine/ascii_text.h"
#include "engine/unicode_text.h"

namespace ruvex {

// Assigning an object to itself is skipped because close() would otherwise shut the very handle
// being kept. The handle held before is closed first, and a failure of that close is not reported.
UniqueHandle& UniqueHandle::operator=(UniqueHandle&& other) noexcept {
  if (this != &other) {
    close();
    h_ = other.release();
  }
  return *this;
}

UniqueHandle::~UniqueHandle() {
  close();
}

// Gives up ownership: the object goes back to the invalid value, so neither close() nor the
// destructor touches the handle again.
HANDLE UniqueHandle::release() {
  HANDLE h = h_;
  h_ = INVALID_HANDLE_VALUE;
  return h;
}

DWORD UniqueHandle::close() {
  if (!valid()) return 0;
  // release() empties the object before CloseHandle runs, so a failed close is not tried a second
  // time by the destructor.
  return CloseHandle(release()) ? 0 : GetLastError();
}

namespace {

std::wstring wideOf(std::string_view text) {
  const std::u16string s = utf16Of(text);
  return std::wstring(s.begin(), s.end());
}

// Where the first component that names a file or folder starts: after "C:\", after "\\server\share\",
// after a leading "\" (the current drive's root); 0 for a relative path.
size_t firstNameAt(const std::string& path) {
  // For "\\server\share\a" the loop steps over "server" and "share" with their separators and
  // returns 15, the index of "a".
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
    size_t at = 2;
    for (int part = 0; part < 2 && at < path.size(); ++part) {
      while (at < path.size() && !isSeparator(path[at])) ++at;
      while (at < path.size() && isSeparator(path[at])) ++at;
    }
    return at;
  }
  // "C:\a" gives 3, "C:a" gives 2 and "a" gives 0.
  size_t at = path.size() >= 2 && path[1] == ':' ? 2 : 0;
  while (at < path.size() && isSeparator(path[at])) ++at;
  return at;
}

}  // namespace

std::wstring widePath(const std::string& path) {
  // A NUL would cut the path short at c_str() and name another entry. attributesOf, openPlainFile
  // and movePath test for the empty result before calling the system.
  if (path.empty() || path.find('\0') != std::string::npos) return L"";
  std::wstring w = wideOf(path);
  std::replace(w.begin(), w.end(), L'/', L'\\');
  // Tested after the slashes are turned, so "//?/C:/a" counts as prefixed too.
  if (w.starts_with(L"\\\\?\\")) return w;
  // The prefix turns off the system's own clean-up of the path, so make it absolute and clean first.
  const DWORD need = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (need == 0) return w;
  // The first call's length includes the closing NUL and the second's does not, so success means
  // got < need. Anything else falls back to the path without the prefix.
  std::wstring full(need, L'\0');
  const DWORD got = GetFullPathNameW(w.c_str(), need, full.data(), nullptr);
  if (got == 0 || got >= need) return w;
  full.resize(got);
  // A network path takes a longer prefix in place of its two backslashes: "\\server\share\a"
  // becomes "\\?\UNC\server\share\a".
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::string utf8OfWide(std::wstring_view text) {
  return utf8Of(std::u16string(text.begin(), text.end()));
}

std::optional<std::string> unusableNameReason(const std::string& path) {
  for (size_t at = firstNameAt(path); at < path.size();) {
    size_t end = at;
    while (end < path.size() && !isSeparator(path[end])) ++end;
    const std::string name = path.substr(at, end - at);
    at = end;
    while (at < path.size() && isSeparator(path[at])) ++at;
    // "." and ".." are steps, not names, and must be passed over before the trailing-dot check
    // below would refuse them.
    if (name.empty() || name == "." || name == "..") continue;
    // Unsigned, so that the bytes of UTF-8 letters from 0x80 up do not compare as negative and
    // pass for control characters.
    for (unsigned char c : name) {
      if (c < 0x20 || std::string_view("<>:\"|?*").find(static_cast<char>(c)) != std::string_view::npos) {
        return c < 0x20 ? std::string("names cannot hold control characters")
                        : "names cannot hold the character " + std::string(1, static_cast<char>(c));
      }
    }
    if (name.back() == '.' || name.back() == ' ')
      return "names cannot end with a dot or a space (" + name + ")";
    // The device names, also with an extension ("nul.txt") and in any case.
    std::string stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    // The lower-case copy is only for comparing; the message shows the stem as typed. "NUL .txt"
    // gives the stem "NUL" and matches "nul".
    const std::string lower = asciiLowerCase(stem);
    bool device = lower == "con" || lower == "prn" || lower == "aux" || lower == "nul" || lower == "conin$" ||
                  lower == "conout$";
    // Matches "com1" to "com9" and "lpt1" to "lpt9"; "com0" and "com10" pass as ordinary names.
    if (lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) && lower[3] >= '1' &&
        lower[3] <= '9')
      device = true;
    if (device) return stem + " is a name Windows keeps for a device";
  }
  return std::nullopt;
}

// Works from the end towards the root and never cuts into it. "C:\a\b\" loses its last separator,
// then "b", then the separator before it, leaving "C:\a".
std::string parentOf(const std::string& path) {
  const size_t root = firstNameAt(path);
  size_t end = path.size();
  while (end > root && isSeparator(path[end - 1])) --end;
  if (end <= root) return "";  // a root, or nothing: no parent
  size_t slash = end;
  while (slash > root && !isSeparator(path[slash - 1])) --slash;
  // Only a relative path of one component, such as "a", gets here with 0. For "C:\a" slash stops
  // at the root, 3, and the next line returns "C:\".
  if (slash == 0) return "";
  if (slash <= root) return path.substr(0, root);  // an entry of a root: the root with its separator
  size_t keep = slash;
  while (keep > root && isSeparator(path[keep - 1])) --keep;
  return path.substr(0, keep);
}

std::string lastComponent(const std::string& path) {
  const size_t root = firstNameAt(path);
  size_t end = path.size();
  while (end > root && isSeparator(path[end - 1])) --end;
  if (end <= root) return "";
  size_t start = end;
  while (start > root && !isSeparator(path[start - 1])) --start;
  return path.substr(start, end - start);
}

std::string joinPath(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  if (isSeparator(folder.back())) return folder + std::string(name);
  return folder + "\\" + std::string(name);
}

std::optional<DWORD> attributesOf(const std::string& path) {
  const std::wstring w = widePath(path);
  if (w.empty()) return std::nullopt;
  const DWORD a = GetFileAttributesW(w.c_str());
  // Every failure counts as absent, including an entry the system refuses to report on.
  if (a == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return a;
}

bool canExamine(const std::string& path) {
  return attributesOf(path).has_value();
}

DWORD makeDirs(const std::string& path) {
  if (path.empty()) return ERROR_PATH_NOT_FOUND;
  if (path.find('\0') != std::string::npos) return ERROR_INVALID_NAME;
  if (auto a = attributesOf(path)) return (*a & FILE_ATTRIBUTE_DIRECTORY) ? 0 : ERROR_ALREADY_EXISTS;
  const std::string parent = parentOf(path);
  // Recursion climbs until a parent exists or none is left, then the folders are made from the top
  // down.
  if (!parent.empty() && parent != path && !canExamine(parent)) {
    if (DWORD error = makeDirs(parent)) return error;
  }
  if (CreateDirectoryW(widePath(path).c_str(), nullptr)) return 0;
  // Saved at once, since the attributesOf call below can overwrite the thread's last error.
  const DWORD error = GetLastError();
  // One that appears meanwhile is fine.
  if (auto a = attributesOf(path); a && (*a & FILE_ATTRIBUTE_DIRECTORY)) return 0;
  return error;
}

DWORD openPlainFile(const std::string& path, UniqueHandle& file, uint64_t& size) {
  const std::wstring w = widePath(path);
  if (w.empty()) return ERROR_INVALID_NAME;
  // The backup flag lets CreateFileW open a folder as well, so that it can be told apart below and
  // refused with kIsAFolder. On a refusal after the open, `file` still holds the handle.
  file = UniqueHandle(CreateFileW(w.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return GetLastError();
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file.get(), &info)) return GetLastError();
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return kIsAFolder;
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return kNotPlainFile;
  size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  return 0;
}

DWORD readUpTo(HANDLE file, uint64_t limit, std::vector<uint8_t>& out) {
  constexpr size_t kChunk = size_t{1} << 20;
  // The limit is compared with the size of `out`, so bytes already in it count; readPlainFile
  // clears it first. With 2.5 MiB allowed, full reads take 1, 1 and 0.5 MiB.
  while (out.size() < limit) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kChunk, limit - out.size()));
    const size_t at = out.size();
    out.resize(at + want);
    DWORD got = 0;
    if (!ReadFile(file, out.data() + at, static_cast<DWORD>(want), &got, nullptr)) {
      out.resize(at);
      return GetLastError();
    }
    // A read may bring less than asked, so the buffer is cut to what came; a read of 0 bytes is
    // the end of the file.
    out.resize(at + got);
    if (got == 0) break;
  }
  return 0;
}

DWORD readPlainFile(const std::string& path, uint64_t limit, std::vector<uint8_t>& out) {
  UniqueHandle file;
  uint64_t size = 0;
  if (DWORD error = openPlainFile(path, file, size)) return error;
  // Checked before reserve, so an oversized file costs no memory.
  if (size > limit) return ERROR_FILE_TOO_LARGE;
  out.clear();
  out.reserve(static_cast<size_t>(size));
  // One byte past the limit tells a file that grew beyond it while being read.
  if (DWORD error = readUpTo(file.get(), limit + 1, out)) return error;
  return out.size() > limit ? ERROR_FILE_TOO_LARGE : 0;
}

DWORD writeAll(HANDLE file, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    // WriteFile counts in a DWORD, so a larger span goes out in pieces of at most 1 GiB. The span
    // then advances by what was really written.
    const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size(), size_t{1} << 30));
    DWORD put = 0;
    if (!WriteFile(file, bytes.data(), want, &put, nullptr)) return GetLastError();
    bytes = bytes.subspan(put);
  }
  return 0;
}

std::string readFailureText(DWORD error) {
  // kNotPlainFile is this code's own marker, not a system error, so osErrorText is not asked about
  // it.
  return error == kNotPlainFile ? "it is not a plain file" : osErrorText(static_cast<int>(error));
}

DWORD movePath(const std::string& from, const std::string& to, bool replace) {
  const std::wstring f = widePath(from), t = widePath(to);
  if (f.empty() || t.empty()) return ERROR_INVALID_NAME;
  // MOVEFILE_COPY_ALLOWED is not given, so a move to another volume fails instead of turning into
  // a copy.
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (MoveFileExW(f.c_str(), t.c_str(), flags)) return 0;
  const DWORD error = GetLastError();
  // Both system codes for an occupied target become one, so callers have a single value to test.
  return error == ERROR_FILE_EXISTS ? ERROR_ALREADY_EXISTS : error;
}

uint64_t millisSince1970(const FILETIME& t) {
  constexpr uint64_t kTicksTo1970 = 116444736000000000ULL;  // 100-ns ticks from 1601 to 1970
  const uint64_t ticks = (uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime;
  // A millisecond is 10000 ticks, so 25000 ticks after 1970 give 2. The comparison comes first
  // because the unsigned subtraction would wrap for earlier times.
  return ticks < kTicksTo1970 ? 0 : (ticks - kTicksTo1970) / 10000;
}

uint64_t wallClockNanos() {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  constexpr uint64_t kTicksTo1970 = 116444736000000000ULL;
  const uint64_t ticks = (uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
  // Each tick is 100 ns, so the result moves in steps of 100.
  return ticks < kTicksTo1970 ? 0 : (ticks - kTicksTo1970) * 100;
}

}  // namespace ruvex
