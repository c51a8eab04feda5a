// The disk-backed Backend on Windows: listing, reading, writing, copying and renaming through the
// system's wide functions, with long paths and the names Windows refuses told in plain words.
#include <windows.h>

#include <chrono>
#include <thread>

#include "disk/disk_backend.h"
#include "disk/disk_text.h"
#include "disk/safe_write.h"
#include "disk/win32_io.h"
#include "engine/ascii_text.h"

namespace ruvex {

namespace {

constexpr int kRenameAttempts = 15;
constexpr int kRenameWaitMs = 200;

std::string errorText(DWORD error) {
  return osErrorText(static_cast<int>(error));
}

[[noreturn]] void cantRead(const std::string& path, DWORD error) {
  throw GangError("Can't read " + path + ": " + readFailureText(error));
}

std::vector<uint8_t> readWhole(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (DWORD error = readPlainFile(path, kReadWholeLimit, bytes)) cantRead(path, error);
  return bytes;
}

// The identity of the entry a path names (links followed), to tell whether two names are one.
std::optional<std::pair<DWORD, uint64_t>> identityOf(const std::string& path) {
  UniqueHandle h(CreateFileW(widePath(path).c_str(), 0,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!h.valid() || !GetFileInformationByHandle(h.get(), &info)) return std::nullopt;
  return std::make_pair(info.dwVolumeSerialNumber,
                        (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow);
}

// Copies `from` into the new part file, flushed; returns the error code on failure, else 0.
DWORD copyIntoPart(const std::string& from, const std::string& part) {
  UniqueHandle source;
  uint64_t size = 0;
  if (DWORD error = openPlainFile(from, source, size)) return error;
  UniqueHandle target(CreateFileW(widePath(part).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!target.valid()) return GetLastError();
  std::vector<uint8_t> buffer;
  DWORD error = 0;
  for (;;) {
    buffer.clear();
    if ((error = readUpTo(source.get(), size_t{1} << 20, buffer)) != 0 || buffer.empty()) break;
    if ((error = writeAll(target.get(), buffer)) != 0) break;
  }
  if (!error && !FlushFileBuffers(target.get())) error = GetLastError();
  if (DWORD closeError = target.close(); !error) error = closeError;
  return error;
}

std::string extensionOf(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  return name.substr(dot + 1);
}

// The name the entry at `path` is stored under (its letter case as the folder keeps it).
std::optional<std::string> storedName(const std::string& path) {
  WIN32_FIND_DATAW found;
  HANDLE find =
      FindFirstFileExW(widePath(path).c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return std::nullopt;
  FindClose(find);
  return utf8OfWide(found.cFileName);
}

// A rename that changes only the letter case. The system does it in one step where it can; where
// the move leaves the old spelling (some file systems take it for a move onto itself), the entry
// goes through a hidden name beside it and back, and is put back under its old name if the second
// step fails.
DWORD renameCase(const std::string& from, const std::string& to) {
  if (DWORD error = movePath(from, to, false); error != 0 && error != ERROR_ALREADY_EXISTS) return error;
  if (storedName(to) == lastComponent(to)) return 0;
  const std::string aside =
      joinPath(parentOf(from), "." + lastComponent(from) + "." + std::to_string(GetCurrentProcessId()) + "-" +
                                   std::to_string(wallClockNanos()) + ".rename");
  if (DWORD error = movePath(from, aside, false)) return error;
  const DWORD error = movePath(aside, to, false);
  if (error) movePath(aside, from, false);
  return error;
}

}  // namespace

std::vector<DirEntry> DiskBackend::listDir(const std::string& path) {
  if (!canExamine(path)) return {};
  WIN32_FIND_DATAW found;
  const std::wstring pattern = widePath(joinPath(path, "*"));
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                 FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return {};  // an empty drive root
    cantRead(path, error);
  }
  std::vector<DirEntry> entries;
  do {
    const std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    DirEntry e;
    e.name = utf8OfWide(name);
    // A junction or symbolic link is never a folder here, whatever it points to.
    e.isDir = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
              !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    e.size = e.isDir ? 0 : (uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow;
    e.modified = millisSince1970(found.ftLastWriteTime);
    entries.push_back(std::move(e));
  } while (FindNextFileW(find, &found));
  const DWORD error = GetLastError();
  FindClose(find);
  if (error != ERROR_NO_MORE_FILES) cantRead(path, error);
  return entries;
}

void DiskBackend::makeDir(const std::string& path) {
  if (auto reason = unusableNameReason(path))
    throw GangError("Can't make the folder " + path + ": " + *reason);
  if (DWORD error = makeDirs(path))
    throw GangError("Can't make the folder " + path + ": " + errorText(error));
  hideDotted(path);
}

bool DiskBackend::exists(const std::string& path) {
  return canExamine(path);
}

std::vector<uint8_t> DiskBackend::readBytes(const std::string& path) {
  return readWhole(path);
}

std::vector<uint8_t> DiskBackend::readHead(const std::string& path, uint64_t len) {
  UniqueHandle file;
  uint64_t size = 0;
  if (DWORD error = openPlainFile(path, file, size)) cantRead(path, error);
  std::vector<uint8_t> bytes;
  if (DWORD error = readUpTo(file.get(), std::min(len, kReadHeadLimit), bytes)) cantRead(path, error);
  return bytes;
}

std::optional<std::string> DiskBackend::readText(const std::string& path) {
  if (!canExamine(path)) return std::nullopt;
  std::vector<uint8_t> bytes = readWhole(path);
  std::string text(bytes.begin(), bytes.end());
  if (!isValidUtf8(text)) throw GangError("Can't read " + path + ": stream did not contain valid UTF-8");
  return text;
}

void DiskBackend::writeText(const std::string& path, std::string_view text, WriteMode mode) {
  writeAtomic(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), mode);
}

void DiskBackend::writeBytes(const std::string& path, std::span<const uint8_t> bytes, WriteMode mode) {
  writeAtomic(path, bytes, mode);
}

void DiskBackend::copyFile(const std::string& from, const std::string& to) {
  if (canExamine(to)) throw ExistsError(to + " already exists");
  if (auto reason = unusableNameReason(to)) throw GangError("Can't copy " + from + ": " + *reason);
  const std::string parent = parentOf(to);
  if (!parent.empty()) {
    if (DWORD error = makeDirs(parent))
      throw GangError("Can't make the folder " + parent + ": " + errorText(error));
  }
  if (to.find('\0') != std::string::npos)
    throw GangError("Can't copy " + from + ": " + errorText(ERROR_INVALID_NAME));
  if (lastComponent(to).empty())
    throw GangError("Can't copy " + from + ": " + errorText(to.empty() ? ERROR_PATH_NOT_FOUND : kIsAFolder));
  const std::string part = partFileFor(to);
  if (DWORD error = copyIntoPart(from, part)) {
    DeleteFileW(widePath(part).c_str());
    throw GangError("Can't copy " + from + ": " + readFailureText(error));
  }
  commitPartFile(part, to, WriteMode::NewOnly);
}

void DiskBackend::renamePath(const std::string& from, const std::string& to) {
  if (auto reason = unusableNameReason(to)) throw GangError("Can't rename " + from + ": " + *reason);
  const bool targetThere = canExamine(to);
  if (targetThere) {
    // Only a change of letter case may name an existing entry, and only when that entry is the
    // source itself: NTFS ignores case, so "bob" and "Bob" are one folder there.
    const bool caseOnly = lowerCase(from) == lowerCase(to);
    auto source = identityOf(from);
    if (!caseOnly || !source || source != identityOf(to)) throw GangError(to + " already exists");
  }
  if (from.find('\0') != std::string::npos || to.find('\0') != std::string::npos) {
    throw GangError("Can't rename " + from + ": " + errorText(ERROR_INVALID_NAME) +
                    ". Close any window showing that folder and try again.");
  }
  std::string lastError;
  for (int attempt = 0; attempt < kRenameAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(kRenameWaitMs));
    // A target that appears meanwhile (another computer on a shared library) is never replaced.
    const DWORD error = targetThere ? renameCase(from, to) : movePath(from, to, false);
    if (error == 0) return;
    if (error == ERROR_ALREADY_EXISTS && !targetThere) throw GangError(to + " already exists");
    lastError = errorText(error);
  }
  throw GangError("Can't rename " + from + ": " + lastError +
                  ". Close any window showing that folder and try again.");
}

void DiskBackend::open(const std::string& path) {
  auto a = attributesOf(path);
  if (!a) throw GangError(path + " isn't there");
  const std::string extension = extensionOf(lastComponent(path));
  const bool folder = (*a & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const bool png = !folder && equalsIgnoringAsciiCase(extension, "png");
  if (!png && !folder) throw GangError("Only folders and PNG files can be opened from here (" + path + ")");
  if (auto failure = launcher_.openWithSystem(path)) throw GangError("Can't open " + path + ": " + *failure);
}

void DiskBackend::reveal(const std::string& path) {
  if (!canExamine(path)) throw GangError(path + " isn't there");
  if (auto failure = launcher_.revealInFileManager(path))
    throw GangError("Can't show " + path + ": " + *failure);
}

}  // namespace ruvex
