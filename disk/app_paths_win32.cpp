// Where the application keeps its files on Windows: the configuration folder in the roaming
// application data, the proposed library in Documents, and the one-time carry-over of settings
// from the folder an earlier version used.
#include <windows.h>
// The known-folder functions need the full Windows headers' types.
#include <objbase.h>
#include <shlobj.h>

#include <cstdlib>

#include "disk/disk_backend.h"
#include "disk/disk_text.h"
#include "disk/safe_write.h"
#include "disk/win32_io.h"

namespace ruvex {

namespace {

constexpr const char* kAppId = "com.ruvex.gangsheet";
constexpr const char* kEarlierAppId = "com.fernstone.rerarovozuze";
constexpr const char* kLibraryName = "RUV Evor Odazed";

std::optional<std::string> knownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::optional<std::string> found;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path) found = utf8OfWide(path);
  CoTaskMemFree(path);
  return found;
}

// %APPDATA% when it holds an absolute path (how tests and redirected profiles move it), else the
// roaming application data folder the system knows.
std::optional<std::string> roamingAppData() {
  if (const char* value = std::getenv("APPDATA"); value && value[0] != '\0' && value[1] == ':')
    return std::string(value);
  return knownFolder(FOLDERID_RoamingAppData);
}

// Copies settings.json and current-sheet.json from the earlier folder beside the configuration
// folder, once; every failure is swallowed and the earlier files are left where they are.
void carryOverEarlierSettings(Backend& disk, const std::string& config) {
  const std::string parent = parentOf(config);
  if (parent.empty()) return;
  const std::string earlier = joinPath(parent, kEarlierAppId);
  if (canExamine(joinPath(config, "settings.json"))) return;
  if (!canExamine(joinPath(earlier, "settings.json"))) return;
  for (const char* name : {"settings.json", "current-sheet.json"}) {
    const std::string from = joinPath(earlier, name), to = joinPath(config, name);
    if (!canExamine(from) || canExamine(to)) continue;
    try {
      writeAtomic(to, disk.readBytes(from), WriteMode::NewOnly);
    } catch (const GangError&) {
      // The interface starts with whatever settings it finds.
    }
  }
}

}  // namespace

AppPaths DiskBackend::paths() {
  std::optional<std::string> appData = roamingAppData();
  std::optional<std::string> documents = knownFolder(FOLDERID_Documents);
  if (!documents) documents = knownFolder(FOLDERID_Profile);
  if (!appData || !documents) throw GangError("unknown path");
  const std::string config = joinPath(*appData, kAppId);
  carryOverEarlierSettings(*this, config);
  return AppPaths{config, joinPath(*documents, kLibraryName), "\\"};
}

}  // namespace ruvex
