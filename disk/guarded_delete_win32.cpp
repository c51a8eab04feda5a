// Deleting for good on Windows, and only a customer folder, a design or a design's thumbnail
// inside the library's Customers folder, or one sheet or record file directly inside its Order
// Sheets folder. Every entry is opened as itself (a junction or symbolic link is never followed)
// and deleted through its handle, so a link inside a deleted folder is removed as a link and what
// it points to is left alone. Each folder on the way is held open without delete sharing while it
// is walked, so it cannot be moved away or swapped for a link meanwhile.
#include <windows.h>

#include <memory>

#include "disk/disk_backend.h"
#include "disk/disk_text.h"
#include "disk/win32_io.h"
#include "engine/ascii_text.h"

namespace ruvex {

namespace {

constexpr int kMaxTreeDepth = 256;
constexpr DWORD kTooDeep = 0xFFFFFFFE;

// The path the system resolves `path` to (links followed), without the "\\?\" prefix.
std::optional<std::string> canonical(const std::string& path) {
  const std::wstring w = widePath(path);
  if (w.empty()) return std::nullopt;
  UniqueHandle h(CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) return std::nullopt;
  std::wstring out(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD n =
        GetFinalPathNameByHandleW(h.get(), out.data(), static_cast<DWORD>(out.size()), FILE_NAME_NORMALIZED);
    if (n == 0) return std::nullopt;
    if (n < out.size()) {
      out.resize(n);
      if (out.starts_with(L"\\\\?\\UNC\\"))
        out = L"\\\\" + out.substr(8);
      else if (out.starts_with(L"\\\\?\\"))
        out = out.substr(4);
      return utf8OfWide(out);
    }
    out.resize(n + 1);
  }
  return std::nullopt;
}

std::vector<std::string> componentsOf(const std::string& path) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at < path.size()) {
    size_t end = at;
    while (end < path.size() && !isSeparator(path[end])) ++end;
    if (end > at) parts.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

// NTFS compares names without regard to case.
bool sameName(const std::string& a, const std::string& b) {
  const std::u16string wa = utf16Of(a), wb = utf16Of(b);
  return CompareStringOrdinal(reinterpret_cast<const wchar_t*>(wa.c_str()), static_cast<int>(wa.size()),
                              reinterpret_cast<const wchar_t*>(wb.c_str()), static_cast<int>(wb.size()),
                              TRUE) == CSTR_EQUAL;
}

// An entry opened as itself, with the right to delete it; folders and links included.
UniqueHandle openItself(const std::string& path, DWORD share) {
  return UniqueHandle(CreateFileW(
      widePath(path).c_str(),
      DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE, share,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

std::optional<DWORD> attributesOfHandle(HANDLE h) {
  FILE_BASIC_INFO info;
  if (!GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info)) return std::nullopt;
  return info.FileAttributes;
}

bool isLink(DWORD a) {
  return (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}
bool isFolder(DWORD a) {
  return (a & FILE_ATTRIBUTE_DIRECTORY) && !isLink(a);
}

// Deletes the opened entry itself (for a folder: it must be empty). A read-only file loses that
// mark first, as a POSIX unlink would not care about it either.
DWORD deleteByHandle(HANDLE h) {
  if (auto a = attributesOfHandle(h); a && (*a & FILE_ATTRIBUTE_READONLY)) {
    FILE_BASIC_INFO info{};
    info.FileAttributes = (*a & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof info);
  }
  FILE_DISPOSITION_INFO disposition{TRUE};
  return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition)
             ? 0
             : GetLastError();
}

DWORD removeEntry(const std::string& path, int depth);

// Removes every entry of the folder `h` holds open (at `folder`), listing it through that handle.
DWORD emptyFolder(HANDLE h, const std::string& folder, int depth) {
  // Read the names first: removing entries while the listing runs may skip some.
  std::vector<std::wstring> names;
  alignas(8) static thread_local unsigned char buffer[64 * 1024];
  FILE_INFO_BY_HANDLE_CLASS kind = FileFullDirectoryRestartInfo;
  for (;;) {
    if (!GetFileInformationByHandleEx(h, kind, buffer, sizeof buffer)) {
      const DWORD error = GetLastError();
      if (error == ERROR_NO_MORE_FILES) break;
      return error;
    }
    kind = FileFullDirectoryInfo;
    for (size_t at = 0;;) {
      const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(buffer + at);
      const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") names.emplace_back(name);
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
  for (const std::wstring& name : names) {
    if (DWORD error = removeEntry(joinPath(folder, utf8OfWide(name)), depth + 1)) return error;
  }
  return 0;
}

// Removes the entry: a link or file as itself, a folder with everything in it.
DWORD removeEntry(const std::string& path, int depth) {
  if (depth > kMaxTreeDepth) return kTooDeep;
  // No delete sharing: while we hold it, nobody can move it away or swap a link in its place.
  UniqueHandle h = openItself(path, FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (!h.valid()) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : error;
  }
  auto a = attributesOfHandle(h.get());
  if (!a) return GetLastError();
  if (isFolder(*a)) {
    if (DWORD error = emptyFolder(h.get(), path, depth)) return error;
  }
  return deleteByHandle(h.get());
}

}  // namespace

void DiskBackend::deletePath(const std::string& path, const std::string& library) {
  std::optional<std::string> root = canonical(joinPath(library, "Customers"));
  auto rootAttributes = root ? attributesOf(*root) : std::nullopt;
  if (!root || !rootAttributes || !(*rootAttributes & FILE_ATTRIBUTE_DIRECTORY))
    throw GangError("The library folder isn't there (" + library + ")");
  std::optional<std::string> resolved = canonical(path);
  if (!resolved) throw GangError(path + " isn't there");

  const std::vector<std::string> rootParts = componentsOf(*root);
  const std::vector<std::string> parts = componentsOf(*resolved);
  bool inside = parts.size() >= rootParts.size();
  for (size_t i = 0; inside && i < rootParts.size(); ++i) inside = sameName(rootParts[i], parts[i]);
  if (!inside)
    throw GangError("Refusing to delete " + path + ": it isn't inside the library's Customers folder");

  const std::vector<std::string> below(parts.begin() + static_cast<std::ptrdiff_t>(rootParts.size()),
                                       parts.end());
  auto a = attributesOf(*resolved);
  if (!a) throw GangError(path + " isn't there");
  const bool folder = isFolder(*a), file = !(*a & FILE_ATTRIBUTE_DIRECTORY) && !isLink(*a);
  bool deletable = !below.empty() && !below[0].starts_with('.');
  if (deletable) {
    switch (below.size()) {
      case 1:
        deletable = folder;  // a customer
        break;
      case 2:
        deletable = file && hasPngSuffix(below[1]);  // a design
        break;
      case 3:
        deletable = file && below[1] == ".thumbs";  // a thumbnail
        break;
      default:
        deletable = false;
    }
  }
  if (!deletable)
    throw GangError("Refusing to delete " + path + ": only a customer folder or a design can be deleted");

  // Hold every folder from Customers down to the entry's parent, each opened as itself, so the
  // path walked cannot change under the delete.
  std::vector<UniqueHandle> held;
  std::string at = *root;
  DWORD error = 0;
  for (size_t i = 0; i + 1 < below.size() && !error; ++i) {
    at = joinPath(at, below[i]);
    UniqueHandle h = openItself(at, FILE_SHARE_READ | FILE_SHARE_WRITE);
    auto ha = h.valid() ? attributesOfHandle(h.get()) : std::nullopt;
    if (!ha)
      error = GetLastError();
    else if (!isFolder(*ha))
      error = ERROR_PATH_NOT_FOUND;  // swapped for a link meanwhile
    held.push_back(std::move(h));
  }
  if (!error) error = removeEntry(joinPath(at, below.back()), 1);
  if (error) {
    const std::string reason =
        error == kTooDeep ? "its folders are nested more than " + std::to_string(kMaxTreeDepth) + " deep"
                          : osErrorText(static_cast<int>(error));
    throw GangError("Can't delete " + *resolved + ": " + reason);
  }
}

void DiskBackend::discardOrderSheetFile(const std::string& path, const std::string& library) {
  const std::string name = lastComponent(path);
  std::optional<std::string> root = canonical(joinPath(library, "Order Sheets"));
  std::optional<std::string> folder = canonical(parentOf(path));
  if (!root || !folder || !sameName(*folder, *root) || !isOrderSheetFileName(name)) {
    throw GangError("Refusing to remove " + path +
                    ": only a sheet or record in the library's Order Sheets folder can be");
  }
  UniqueHandle h = openItself(joinPath(*root, name), FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (!h.valid()) throw GangError(path + " isn't there");
  auto a = attributesOfHandle(h.get());
  if (!a || (*a & FILE_ATTRIBUTE_DIRECTORY) || isLink(*a))
    throw GangError("Refusing to remove " + path + ": it is not a file");
  if (DWORD error = deleteByHandle(h.get()))
    throw GangError("Can't remove " + path + ": " + osErrorText(static_cast<int>(error)));
}

}  // namespace ruvex
