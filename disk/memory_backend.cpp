// The in-memory library: files and folders kept in insertion order, answering the disk's
// operations with its own simpler rules.
#include "disk/memory_backend.h"

#include <chrono>

#include "disk/disk_text.h"

namespace ruvex {

namespace {

// Answers the library's operations from two maps, one of files and one of folders, both keyed by
// the full path as plain text. There is no tree: a parent is found by cutting a path at its last
// slash, and what lies below a folder by scanning for keys that start with it. Operations that
// touch the maps take the mutex first, and the private helpers they call rely on it being held.
// Writes and copies meet in one step that checks the capacity, and the running byte count must
// follow each change that adds, replaces or removes a file.
uint64_t nowMillis() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A clock set before 1970 gives a negative count, which the unsigned cast would turn into a huge
  // time.
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

// The text before the last "/" ("" when there is none).
std::string parentText(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The slash test keeps neighbours apart: "/Bobby" starts with "/Bob" but has 'b' where the slash
// must be, so it is not below it.
bool isAtOrBelow(const std::string& path, const std::string& top) {
  return path == top || (path.size() > top.size() && path.starts_with(top) && path[top.size()] == '/');
}

}  // namespace

// The pointer reaches into a list node, so it stays good while other entries come and go, but not
// once its own entry is erased.
template <class Value>
Value* MemoryBackend::OrderedMap<Value>::find(const std::string& key) {
  auto it = index.find(key);
  return it == index.end() ? nullptr : &it->second->second;
}

template <class Value>
void MemoryBackend::OrderedMap<Value>::put(const std::string& key, Value value) {
  if (Value* existing = find(key)) {
    *existing = std::move(value);
    return;
  }
  items.emplace_back(key, std::move(value));
  // List iterators survive changes to other nodes, which is what lets the index keep them.
  index.emplace(key, std::prev(items.end()));
}

template <class Value>
void MemoryBackend::OrderedMap<Value>::erase(const std::string& key) {
  auto it = index.find(key);
  if (it == index.end()) return;
  // `key` may be a reference into this very item, as in deletePath, so it must not be read after
  // this line; the index entry goes by iterator instead.
  items.erase(it->second);
  index.erase(it);
}

MemoryBackend::MemoryBackend(uint64_t capacity) : capacity_(capacity), startTime_(nowMillis()) {
  folders_.put("/Demo Library", Folder{});
}

AppPaths MemoryBackend::paths() {
  return AppPaths{"/Config", "/Demo Library", "/"};
}

std::vector<DirEntry> MemoryBackend::listDir(const std::string& path) {
  std::lock_guard lock(mutex_);
  std::vector<DirEntry> entries;
  std::unordered_map<std::string, bool> listed;
  // A stored path without any "/" sits in the empty path under its whole text.
  auto nameOf = [&](const std::string& p) {
    // Skips the folder and its slash: listing "" turns "/Demo Library" into "Demo Library".
    return p.find('/') == std::string::npos ? p : p.substr(path.size() + 1);
  };
  for (const auto& [p, folder] : folders_.items) {
    if (parentText(p) != path) continue;
    listed.emplace(p, true);
    entries.push_back(DirEntry{nameOf(p), true, 0, startTime_});
  }
  for (const auto& [p, file] : files_.items) {
    // A path stored both as a folder and as a file is listed once, as the folder.
    if (parentText(p) != path || listed.contains(p)) continue;
    entries.push_back(DirEntry{nameOf(p), false, file.bytes.size(), file.modified});
  }
  return entries;
}

// The caller holds the mutex. Stopping early relies on a stored folder having its own parents
// stored too.
void MemoryBackend::makeFolders(const std::string& path) {
  // Only the missing tail is added: the walk stops at the first folder already there.
  for (std::string p = path; !p.empty() && !folders_.find(p); p = parentText(p)) folders_.put(p, Folder{});
}

void MemoryBackend::makeDir(const std::string& path) {
  std::lock_guard lock(mutex_);
  makeFolders(path);
}

bool MemoryBackend::exists(const std::string& path) {
  std::lock_guard lock(mutex_);
  return files_.find(path) || folders_.find(path);
}

// The reference points into the store, so callers hold the mutex until they have copied what they
// need. A folder's path fails like a missing one.
const MemoryBackend::File& MemoryBackend::fileAt(const std::string& path) {
  const File* file = files_.find(path);
  if (!file) throw GangError("Can't read " + path);
  return *file;
}

std::vector<uint8_t> MemoryBackend::readBytes(const std::string& path) {
  std::lock_guard lock(mutex_);
  return fileAt(path).bytes;
}

std::vector<uint8_t> MemoryBackend::readHead(const std::string& path, uint64_t len) {
  std::lock_guard lock(mutex_);
  const std::vector<uint8_t>& bytes = fileAt(path).bytes;
  // The smaller value is taken in 64 bits before the cast, so a huge `len` cannot be cut short on
  // a 32-bit build.
  size_t n = static_cast<size_t>(std::min<uint64_t>(len, bytes.size()));
  return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

std::optional<std::string> MemoryBackend::readText(const std::string& path) {
  std::lock_guard lock(mutex_);
  const File* file = files_.find(path);
  if (!file) return std::nullopt;
  return lossyUtf8(std::string_view(reinterpret_cast<const char*>(file->bytes.data()), file->bytes.size()));
}

void MemoryBackend::store(const std::string& path, std::vector<uint8_t> bytes) {
  // The caller holds the mutex and has already decided whether an existing file may be replaced.
  const File* old = files_.find(path);
  uint64_t freed = old ? old->bytes.size() : 0;
  // Checked before anything changes, so a refused write leaves no new folders either. With a
  // capacity of 10 and one 6-byte file, replacing it with 10 bytes gives 6 - 6 + 10 = 10 and fits,
  // while adding 5 more gives 11 and fails.
  if (used_ - freed + bytes.size() > capacity_) {
    throw GangError("The in-memory library is full (it holds at most " + std::to_string(capacity_) +
                    " bytes); " + path + " was not stored");
  }
  makeFolders(parentText(path));
  // The size must be read before the next line moves the bytes away.
  used_ = used_ - freed + bytes.size();
  files_.put(path, File{std::move(bytes), nowMillis()});
}

void MemoryBackend::writeText(const std::string& path, std::string_view text, WriteMode mode) {
  // No lock here: writeBytes takes the mutex, and locking a std::mutex twice on one thread is not
  // allowed.
  writeBytes(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), mode);
}

void MemoryBackend::writeBytes(const std::string& path, std::span<const uint8_t> bytes, WriteMode mode) {
  std::lock_guard lock(mutex_);
  if (mode == WriteMode::NewOnly && files_.find(path)) throw ExistsError(path + " is already there");
  store(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

void MemoryBackend::copyFile(const std::string& from, const std::string& to) {
  std::lock_guard lock(mutex_);
  if (files_.find(to)) throw ExistsError(to + " already exists");
  const File* source = files_.find(from);
  if (!source) throw GangError("Can't copy " + from + ": there is no such file");
  store(to, source->bytes);
}

void MemoryBackend::renamePath(const std::string& from, const std::string& to) {
  std::lock_guard lock(mutex_);
  // Names that differ only in case pass even when the target is stored; moveAll then lets the
  // moved entries replace those under the new path. A missing source is not an error.
  if ((files_.find(to) || folders_.find(to)) && lowerCase(to) != lowerCase(from)) {
    throw GangError(to + " already exists");
  }
  if (to == from) return;
  // A file replaced by a moved one gives its bytes back to the count; moving itself leaves the
  // count as it was.
  moveAll(files_, from, to, [&](const File& dropped) { used_ -= dropped.bytes.size(); });
  moveAll(folders_, from, to, [](const Folder&) {});
  makeFolders(parentText(to));
}

template <class Value, class OnDrop>
void MemoryBackend::moveAll(OrderedMap<Value>& map, const std::string& from, const std::string& to,
                            OnDrop onDrop) {
  std::vector<typename decltype(map.items)::iterator> moving;
  for (auto it = map.items.begin(); it != map.items.end(); ++it) {
    if (isAtOrBelow(it->first, from)) moving.push_back(it);
  }
  // All old keys leave the index before any new one enters, so a lookup below cannot take an entry
  // still waiting to move for one in the way and erase it.
  for (auto it : moving) map.index.erase(it->first);
  // Each moved entry keeps its place in the order; one already stored under the new path gives
  // way to it.
  for (auto it : moving) {
    // Moving "/Bob" to "/Cy" keeps the text after the first 4 characters: "/Bob/a.png" becomes
    // "/Cy/a.png", and "/Bob" itself becomes "/Cy".
    std::string moved = to + it->first.substr(from.size());
    if (auto taken = map.index.find(moved); taken != map.index.end()) {
      onDrop(taken->second->second);
      map.items.erase(taken->second);
      map.index.erase(taken);
    }
    it->first = moved;
    map.index.emplace(moved, it);
  }
}

void MemoryBackend::deletePath(const std::string& path, const std::string& library) {
  std::lock_guard lock(mutex_);
  // The closing slash makes the Customers folder itself fail the prefix test.
  std::string root = library + "/Customers/";
  bool refused = !path.starts_with(root);
  if (!refused) {
    std::string rest = path.substr(root.size());
    size_t at = 0;
    // Looks at each part between slashes. An empty part comes from a doubled or trailing slash,
    // and ".." is refused because paths are matched as text and not resolved.
    for (;;) {
      size_t slash = rest.find('/', at);
      std::string part = rest.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
      if (part.empty() || part == "..") refused = true;
      if (slash == std::string::npos) break;
      at = slash + 1;
    }
  }
  if (refused) throw GangError("Refusing to delete " + path);
  if (!files_.find(path) && !folders_.find(path)) throw GangError(path + " isn't there");
  for (auto it = files_.items.begin(); it != files_.items.end();) {
    // Taken first, since erasing the entry makes `it` unusable.
    auto next = std::next(it);
    if (isAtOrBelow(it->first, path)) {
      used_ -= it->second.bytes.size();
      files_.erase(it->first);
    }
    it = next;
  }
  for (auto it = folders_.items.begin(); it != folders_.items.end();) {
    auto next = std::next(it);
    if (isAtOrBelow(it->first, path)) folders_.erase(it->first);
    it = next;
  }
}

void MemoryBackend::discardOrderSheetFile(const std::string& path, const std::string& library) {
  std::lock_guard lock(mutex_);
  const std::string folder = library + "/Order Sheets/";
  // Everything after the folder goes to the name checks, so for a file in a subfolder they see
  // "Sub/x.png", slash included.
  const std::string name = path.starts_with(folder) ? path.substr(folder.size()) : "";
  if (!isOrderSheetFileName(name) && !isPartFileName(name)) {
    throw GangError("Refusing to remove " + path +
                    ": only a sheet or record in the library's Order Sheets folder can be");
  }
  File* file = files_.find(path);
  if (!file) throw GangError(path + " isn't there");
  // The size is read while `file` still points at a stored entry.
  used_ -= file->bytes.size();
  files_.erase(path);
}

void MemoryBackend::open(const std::string&) {}

void MemoryBackend::reveal(const std::string&) {}

}  // namespace ruvex
