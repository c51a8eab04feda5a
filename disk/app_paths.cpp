// Where the application keeps its files, on an XDG desktop: the configuration folder under the
// user's configuration home, the proposed library in the documents folder, and the one-time
// carry-over of settings from the folder an earlier version used.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "disk/disk_backend.h"
#include "disk/disk_text.h"
#include "disk/posix_io.h"
#include "disk/safe_write.h"

namespace ruvex {

namespace {

constexpr const char* kAppId = "com.ruvex.gangsheet";
constexpr const char* kEarlierAppId = "com.fernstone.rerarovozuze";
constexpr const char* kLibraryName = "RUV Evor Odazed";

std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// An environment variable that holds an absolute path; relative values are ignored, as the XDG
// rules ask.
std::optional<std::string> absoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  if (!value || value[0] != '/') return std::nullopt;
  return withoutTrailingSlashes(value);
}

std::optional<std::string> homeFolder() {
  if (auto home = absoluteEnv("HOME")) return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
    return std::nullopt;
  if (!found->pw_dir || found->pw_dir[0] != '/') return std::nullopt;
  return withoutTrailingSlashes(found->pw_dir);
}

std::optional<std::string> configHome(const std::optional<std::string>& home) {
  if (auto config = absoluteEnv("XDG_CONFIG_HOME")) return config;
  if (!home) return std::nullopt;
  return joinPath(*home, ".config");
}

// The documents folder as user-dirs.dirs names it: XDG_DOCUMENTS_DIR="$HOME/yyy" or "/yyy", with
// shell escapes inside the quotes. The file is read on every call so a change is seen at once.
std::optional<std::string> documentsFolder(const std::optional<std::string>& configDir,
                                           const std::optional<std::string>& home) {
  if (!configDir) return std::nullopt;
  std::ifstream in(joinPath(*configDir, "user-dirs.dirs"));
  std::optional<std::string> found;
  std::string line;
  while (std::getline(in, line)) {
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] == '#') continue;
    constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR";
    if (line.compare(at, kKey.size(), kKey) != 0) continue;
    at = line.find_first_not_of(" \t", at + kKey.size());
    if (at == std::string::npos || line[at] != '=') continue;
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line[at] != '"') continue;
    std::string value;
    bool closed = false;
    for (size_t i = at + 1; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        value += line[++i];
      } else if (line[i] == '"') {
        closed = true;
        break;
      } else {
        value += line[i];
      }
    }
    if (!closed) continue;
    if (value.starts_with("$HOME") && (value.size() == 5 || value[5] == '/')) {
      if (!home) continue;
      found = withoutTrailingSlashes(*home + value.substr(5));
    } else if (value.starts_with("/")) {
      found = withoutTrailingSlashes(value);
    }
    // The last assignment wins, as it would when the file is read by a shell.
  }
  return found;
}

// Copies settings.json and current-sheet.json from the earlier folder beside the configuration
// folder, once: as soon as settings.json is in the configuration folder this does nothing. Every
// failure is swallowed, and the earlier files are left where they are.
void carryOverEarlierSettings(Backend& disk, const std::string& config) {
  std::string parent = parentOf(config);
  if (parent.empty()) return;
  std::string earlier = joinPath(parent, kEarlierAppId);
  if (canExamine(joinPath(config, "settings.json"))) return;
  if (!canExamine(joinPath(earlier, "settings.json"))) return;
  for (const char* name : {"settings.json", "current-sheet.json"}) {
    std::string from = joinPath(earlier, name);
    std::string to = joinPath(config, name);
    if (!canExamine(from) || canExamine(to)) continue;
    try {
      std::vector<uint8_t> bytes = disk.readBytes(from);
      // New-only, so a file that appeared meanwhile is never replaced.
      writeAtomic(to, bytes, WriteMode::NewOnly);
    } catch (const GangError&) {
      // The interface starts with whatever settings it finds.
    }
  }
}

}  // namespace

AppPaths DiskBackend::paths() {
  std::optional<std::string> home = homeFolder();
  std::optional<std::string> configDir = configHome(home);
  std::optional<std::string> documents = documentsFolder(configDir, home);
  if (!documents) documents = home;
  if (!documents || !configDir) throw GangError("unknown path");
  std::string config = joinPath(*configDir, kAppId);
  carryOverEarlierSettings(*this, config);
  return AppPaths{nameOnWire(config), nameOnWire(joinPath(*documents, kLibraryName)), "/"};
}

}  // namespace ruvex
