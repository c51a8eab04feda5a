// Deleting for good, and only a customer folder, a design or a design's thumbnail inside the
// library's Customers folder, or (taking back a save that failed) one sheet or record file directly
// inside its Order Sheets folder. Folder trees are walked through descriptors without ever following
// a link, so a link inside a deleted folder, or one swapped in while it is deleted, is removed as
// a link and what it points to is left alone.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "disk/disk_backend.h"
#include "disk/disk_text.h"
#include "disk/posix_io.h"
#include "engine/ascii_text.h"

namespace ruvex {

namespace {

// How deep a deleted folder tree may go; each level holds one open descriptor while it is walked.
constexpr int kMaxTreeDepth = 256;
// Returned instead of an error number when a tree goes deeper than that.
constexpr int kTooDeep = -1;

std::optional<std::string> canonical(const std::string& path) {
  if (!usablePath(path)) return std::nullopt;
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

std::vector<std::string> componentsOf(const std::string& path) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at < path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    if (slash > at) parts.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  return parts;
}

// Whether the components below the Customers folder name something that may be deleted. `st`
// describes the entry itself: a link stands where its name stands and is removed as a link.
bool deletableShape(const std::vector<std::string>& below, const struct stat& st) {
  if (below.empty() || below[0].starts_with('.')) return false;
  bool link = S_ISLNK(st.st_mode);
  switch (below.size()) {
    case 1:
      return S_ISDIR(st.st_mode) || link;  // a customer
    case 2:
      return (S_ISREG(st.st_mode) || link) && hasPngSuffix(below[1]);  // a design
    case 3:
      return (S_ISREG(st.st_mode) || link) && below[1] == ".thumbs";  // a thumbnail
    default:
      return false;
  }
}

// The path with every folder above its last component resolved, the last left as it is, so that a
// link is named by its own place and never by what it points to.
std::optional<std::string> resolvedAbove(const std::string& path) {
  std::string last = lastComponent(path);
  // "name/" means the folder a link points to, as the system reads it.
  if (last.empty() || last == "." || last == ".." || path.back() == '/') return canonical(path);
  std::string parent = parentOf(path);
  std::optional<std::string> folder = canonical(parent.empty() ? "." : parent);
  if (!folder) return std::nullopt;
  return joinPath(*folder, last);
}

int removeTree(int parent, const char* name, int depth);

// Removes every entry of the open folder. Returns the first error number, else 0.
int emptyFolder(int folder, int depth) {
  int fd = ::dup(folder);
  if (fd < 0) return errno;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    int error = errno;
    ::close(fd);
    return error;
  }
  // Read the names first: removing entries while the listing runs may skip some.
  std::vector<std::string> names;
  errno = 0;
  while (struct dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  }
  int readError = errno;
  ::closedir(dir);
  if (readError) return readError;
  for (const std::string& name : names) {
    struct stat st;
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return errno;
    }
    int error = S_ISDIR(st.st_mode)
                    ? removeTree(folder, name.c_str(), depth + 1)
                    : (::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT ? 0 : errno);
    if (error) return error;
  }
  return 0;
}

// Removes the folder `name` inside `parent` with everything in it, never following a link.
int removeTree(int parent, const char* name, int depth) {
  if (depth > kMaxTreeDepth) return kTooDeep;
  int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // No longer a folder (a link or a file swapped in): remove the entry itself.
    if (errno == ELOOP || errno == ENOTDIR) return ::unlinkat(parent, name, 0) == 0 ? 0 : errno;
    return errno == ENOENT ? 0 : errno;
  }
  UniqueFd folder(fd);
  if (int error = emptyFolder(folder.get(), depth)) return error;
  folder.close();
  return ::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT ? 0 : errno;
}

// Deletes the entry reached from the Customers folder through `below`, walking each level without
// following links. Returns the error number on failure, else 0.
int removeBelow(const std::string& root, const struct stat& rootStat, const std::vector<std::string>& below,
                bool folder) {
  int fd = openPath(root, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return errno;
  UniqueFd current(fd);
  struct stat st;
  if (::fstat(current.get(), &st) != 0) return errno;
  if (st.st_dev != rootStat.st_dev || st.st_ino != rootStat.st_ino) return ENOENT;  // moved meanwhile
  for (size_t i = 0; i + 1 < below.size(); ++i) {
    int next = ::openat(current.get(), below[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return errno;
    current = UniqueFd(next);
  }
  const char* name = below.back().c_str();
  if (folder) return removeTree(current.get(), name, 1);
  return ::unlinkat(current.get(), name, 0) == 0 ? 0 : errno;
}

}  // namespace

void DiskBackend::deletePath(const std::string& wirePath, const std::string& wireLibrary) {
  const std::string path = systemPath(wirePath), library = systemPath(wireLibrary);
  std::optional<std::string> root = canonical(joinPath(library, "Customers"));
  struct stat rootStat;
  if (!root || statPath(*root, rootStat) != 0 || !S_ISDIR(rootStat.st_mode)) {
    throw GangError("The library folder isn't there (" + library + ")");
  }
  std::optional<std::string> resolved = resolvedAbove(path);
  struct stat st;
  if (!resolved || lstatPath(*resolved, st) != 0) throw GangError(path + " isn't there");

  std::vector<std::string> rootParts = componentsOf(*root);
  std::vector<std::string> parts = componentsOf(*resolved);
  bool inside =
      parts.size() >= rootParts.size() && std::equal(rootParts.begin(), rootParts.end(), parts.begin());
  if (!inside)
    throw GangError("Refusing to delete " + path + ": it isn't inside the library's Customers folder");

  std::vector<std::string> below(parts.begin() + static_cast<std::ptrdiff_t>(rootParts.size()), parts.end());
  if (!deletableShape(below, st)) {
    throw GangError("Refusing to delete " + path + ": only a customer folder or a design can be deleted");
  }
  if (int error = removeBelow(*root, rootStat, below, S_ISDIR(st.st_mode))) {
    std::string reason = error == kTooDeep
                             ? "its folders are nested more than " + std::to_string(kMaxTreeDepth) + " deep"
                             : osErrorText(error);
    throw GangError("Can't delete " + *resolved + ": " + reason);
  }
}

void DiskBackend::discardOrderSheetFile(const std::string& wirePath, const std::string& wireLibrary) {
  const std::string path = systemPath(wirePath), library = systemPath(wireLibrary);
  const std::string name = lastComponent(path);
  std::optional<std::string> root = canonical(joinPath(library, "Order Sheets"));
  std::optional<std::string> folder = canonical(parentOf(path));
  if (!root || !folder || *folder != *root || !(isOrderSheetFileName(name) || isPartFileName(name))) {
    throw GangError("Refusing to remove " + path +
                    ": only a sheet or record in the library's Order Sheets folder can be");
  }
  UniqueFd dir(::open(root->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() < 0) throw GangError("Can't remove " + path + ": " + osErrorText(errno));
  struct stat st;
  if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    throw GangError(path + " isn't there");
  if (!S_ISREG(st.st_mode)) throw GangError("Refusing to remove " + path + ": it is not a file");
  if (::unlinkat(dir.get(), name.c_str(), 0) != 0)
    throw GangError("Can't remove " + path + ": " + osErrorText(errno));
}

}  // namespace ruvex
