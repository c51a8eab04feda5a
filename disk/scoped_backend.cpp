// The commands' reach over either library: on the disk every link is resolved before a path is
// judged; in memory, where there are no links, a path is judged as written.
#include "disk/scoped_backend.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "engine/gang_error.h"
#include "engine/json.h"

namespace ruvex {

namespace {

std::string joinedPath(const std::string& folder, std::string_view name) {
  std::string out = folder;
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out + "/" + std::string(name);
}

std::vector<std::string> componentsOf(const std::string& path) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    out.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

std::optional<std::string> realPath(const std::string& path) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) == nullptr) return std::nullopt;
  return std::string(buffer);
}

// On the disk: the deepest part of the path that is there, resolved by the system (links, "." and
// ".." as the file system has them), then the rest, which must be plain names of things not there
// yet (a file about to be written, folders about to be made).
std::optional<std::string> resolvedOnDisk(const std::string& path) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
  if (auto whole = realPath(path)) return whole;
  std::vector<std::string> parts = componentsOf(path.substr(1));
  std::vector<std::string> rest;
  while (!parts.empty()) {
    rest.insert(rest.begin(), parts.back());
    parts.pop_back();
    std::string prefix = "/";
    for (const std::string& p : parts) prefix = joinedPath(prefix, p);
    const std::optional<std::string> base = realPath(prefix);
    if (!base) continue;
    std::string out = *base;
    for (size_t i = 0; i < rest.size(); ++i) {
      const std::string& name = rest[i];
      if (name.empty() || name == ".") continue;
      if (name == "..") return std::nullopt;
      out = joinedPath(out, name);
      // Only the first missing name can exist at all: a link whose target is not there.
      struct stat st {};
      if (i == 0 && ::lstat(out.c_str(), &st) == 0) return std::nullopt;
    }
    return out;
  }
  return std::nullopt;
}

// In memory: paths are plain texts, so one that is not written plainly ("//", ".", "..") is not
// judged at all.
std::optional<std::string> resolvedInMemory(const std::string& path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  std::string out = path;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  if (out == "/") return out;
  for (const std::string& part : componentsOf(out.substr(1))) {
    if (part.empty() || part == "." || part == "..") return std::nullopt;
  }
  return out;
}

std::string refusal(const std::string& path) {
  return "Refusing to use " + path +
         ": it is outside the library, the settings folder and the hot folder, and it was not chosen in "
         "the app";
}

// The library and hot folder a settings text names.
std::vector<std::string> foldersOfSettings(const std::optional<std::string>& text) {
  std::vector<std::string> out;
  if (!text || !isJsonNestingWithin(*text)) return out;
  const Json settings = Json::parse(*text, nullptr, false);
  if (!settings.is_object()) return out;
  for (const char* key : {"library", "hotFolder"}) {
    auto it = settings.find(key);
    if (it != settings.end() && it->is_string() && !it->get<std::string>().empty()) out.push_back(*it);
  }
  return out;
}

}  // namespace

namespace {

// The folders of the store; none when they cannot be told, so that only what was handed over is
// reached.
AppPaths pathsOf(Backend& backend) {
  try {
    return backend.paths();
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

ScopedBackend::ScopedBackend(Backend& inner, ScopeRules rules)
    : inner_(inner),
      rules_(std::move(rules)),
      paths_(pathsOf(inner)),
      settingsFile_(joinedPath(paths_.config, "settings.json")),
      chosenFile_(joinedPath(paths_.config, kChosenFoldersFile)) {
  if (rules_.folders == ChosenFolders::FromSettings) {
    loadSettingsFolders();
  } else {
    loadChosenFolders();
  }
}

std::optional<std::string> ScopedBackend::resolved(const std::string& path) const {
  return inner_.real() ? resolvedOnDisk(path) : resolvedInMemory(path);
}

bool ScopedBackend::isInside(const std::string& path, const std::string& root) const {
  if (root == "/") return true;
  return path == root ||
         (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

std::vector<std::string> ScopedBackend::roots() {
  refreshSettingsFolders();
  std::vector<std::string> out = {paths_.config, paths_.defaultLibrary};
  out.insert(out.end(), rules_.alwaysOpen.begin(), rules_.alwaysOpen.end());
  std::lock_guard lock(mutex_);
  out.insert(out.end(), folders_.begin(), folders_.end());
  out.insert(out.end(), grantedFolders_.begin(), grantedFolders_.end());
  return out;
}

void ScopedBackend::check(const std::string& path) {
  const std::optional<std::string> at = resolved(path);
  if (!at) throw GangError(refusal(path));
  // The file that keeps the chosen folders is the host's alone.
  if (const auto chosen = resolved(chosenFile_); chosen && *chosen == *at) throw GangError(refusal(path));
  {
    std::lock_guard lock(mutex_);
    if (std::find(grantedFiles_.begin(), grantedFiles_.end(), *at) != grantedFiles_.end()) return;
  }
  for (const std::string& root : roots()) {
    const std::optional<std::string> r = resolved(root);
    if (r && isInside(*at, *r)) return;
  }
  throw GangError(refusal(path));
}

void ScopedBackend::grantFile(const std::string& path) {
  const std::optional<std::string> at = resolved(path);
  if (!at) return;
  std::lock_guard lock(mutex_);
  grantedFiles_.push_back(*at);
}

void ScopedBackend::grantFolder(const std::string& path, Keep keep) {
  if (!resolved(path)) return;
  {
    std::lock_guard lock(mutex_);
    if (keep == Keep::ThisRun || rules_.folders == ChosenFolders::FromSettings) {
      grantedFolders_.push_back(path);
      return;
    }
    if (std::find(folders_.begin(), folders_.end(), path) != folders_.end()) return;
    folders_.push_back(path);
  }
  saveChosenFolders();
}

namespace {

// What tells one state of a file on the disk from another without reading it.
std::string stampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "none";
  return std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ":" +
         std::to_string(st.st_ctim.tv_nsec);
}

}  // namespace

void ScopedBackend::refreshSettingsFolders() {
  if (rules_.folders != ChosenFolders::FromSettings || !inner_.real()) return;
  const std::string stamp = stampOf(settingsFile_);
  {
    std::lock_guard lock(mutex_);
    if (stamp == settingsStamp_) return;
  }
  loadSettingsFolders();
}

void ScopedBackend::loadSettingsFolders() {
  const std::string stamp = inner_.real() ? stampOf(settingsFile_) : std::string();
  std::optional<std::string> text;
  try {
    text = inner_.readText(settingsFile_);
  } catch (const std::exception&) {
  }
  std::lock_guard lock(mutex_);
  folders_ = foldersOfSettings(text);
  settingsStamp_ = stamp;
}

void ScopedBackend::loadChosenFolders() {
  std::optional<std::string> text;
  try {
    text = inner_.readText(chosenFile_);
  } catch (const std::exception&) {
  }
  std::vector<std::string> folders;
  if (text && isJsonNestingWithin(*text)) {
    const Json kept = Json::parse(*text, nullptr, false);
    if (kept.is_object() && kept.contains("folders") && kept["folders"].is_array()) {
      for (const Json& f : kept["folders"]) {
        if (f.is_string()) folders.push_back(f);
      }
    }
  }
  if (!text) {
    // The first start of this version: the folders the shop had chosen before are its own.
    std::optional<std::string> settings;
    try {
      settings = inner_.readText(settingsFile_);
    } catch (const std::exception&) {
    }
    folders = foldersOfSettings(settings);
  }
  {
    std::lock_guard lock(mutex_);
    folders_ = std::move(folders);
  }
  if (!text && !folders_.empty()) saveChosenFolders();
}

void ScopedBackend::saveChosenFolders() {
  Json kept = Json::object();
  {
    std::lock_guard lock(mutex_);
    kept["folders"] = folders_;
  }
  try {
    inner_.writeText(chosenFile_, kept.dump(1), WriteMode::Replace);
  } catch (const std::exception&) {
    // Kept for this run only; the next start asks the chooser again.
  }
}

void ScopedBackend::noteChanged(const std::string& path) {
  if (rules_.folders != ChosenFolders::FromSettings) return;
  const auto at = resolved(path);
  const auto settings = resolved(settingsFile_);
  if (at && settings && (*at == *settings || isInside(*settings, *at))) loadSettingsFolders();
}

std::vector<DirEntry> ScopedBackend::listDir(const std::string& path) {
  check(path);
  return inner_.listDir(path);
}

void ScopedBackend::makeDir(const std::string& path) {
  check(path);
  inner_.makeDir(path);
}

bool ScopedBackend::exists(const std::string& path) {
  check(path);
  return inner_.exists(path);
}

std::vector<uint8_t> ScopedBackend::readBytes(const std::string& path) {
  check(path);
  return inner_.readBytes(path);
}

std::vector<uint8_t> ScopedBackend::readHead(const std::string& path, uint64_t len) {
  check(path);
  return inner_.readHead(path, len);
}

std::optional<std::string> ScopedBackend::readText(const std::string& path) {
  check(path);
  return inner_.readText(path);
}

void ScopedBackend::writeText(const std::string& path, std::string_view text, WriteMode mode) {
  check(path);
  inner_.writeText(path, text, mode);
  noteChanged(path);
}

VersionedText ScopedBackend::readTextVersioned(const std::string& path) {
  check(path);
  return inner_.readTextVersioned(path);
}

// Passed on whole, so that the inner backend's replace holds against every computer.
bool ScopedBackend::replaceTextIf(const std::string& path, std::string_view text,
                                  const std::string& version) {
  check(path);
  bool replaced = inner_.replaceTextIf(path, text, version);
  if (replaced) noteChanged(path);
  return replaced;
}

void ScopedBackend::writeBytes(const std::string& path, std::span<const uint8_t> bytes, WriteMode mode) {
  check(path);
  inner_.writeBytes(path, bytes, mode);
  noteChanged(path);
}

namespace {

// The inner store's writer, with the settings' folders learnt again once it has committed.
class NotingWriter : public PartWriter {
 public:
  NotingWriter(std::unique_ptr<PartWriter> inner, std::function<void()> committed)
      : inner_(std::move(inner)), committed_(std::move(committed)) {}
  void write(std::span<const uint8_t> bytes) override { inner_->write(bytes); }
  void commit() override {
    inner_->commit();
    committed_();
  }

 private:
  std::unique_ptr<PartWriter> inner_;
  std::function<void()> committed_;
};

}  // namespace

std::unique_ptr<PartWriter> ScopedBackend::beginWrite(const std::string& path, WriteMode mode) {
  check(path);
  return std::make_unique<NotingWriter>(inner_.beginWrite(path, mode), [this, path] { noteChanged(path); });
}

void ScopedBackend::copyFile(const std::string& from, const std::string& to) {
  check(from);
  check(to);
  inner_.copyFile(from, to);
  noteChanged(to);
}

void ScopedBackend::renamePath(const std::string& from, const std::string& to) {
  check(from);
  check(to);
  // Nor is it moved away with a folder that holds it.
  const auto at = resolved(from);
  if (const auto chosen = resolved(chosenFile_); at && chosen && isInside(*chosen, *at)) {
    throw GangError(refusal(from));
  }
  inner_.renamePath(from, to);
  noteChanged(from);
  noteChanged(to);
}

void ScopedBackend::deletePath(const std::string& path, const std::string& library) {
  check(path);
  inner_.deletePath(path, library);
}

void ScopedBackend::discardOrderSheetFile(const std::string& path, const std::string& library) {
  check(path);
  inner_.discardOrderSheetFile(path, library);
}

void ScopedBackend::open(const std::string& path) {
  check(path);
  inner_.open(path);
}

void ScopedBackend::reveal(const std::string& path) {
  check(path);
  inner_.reveal(path);
}

}  // namespace ruvex
