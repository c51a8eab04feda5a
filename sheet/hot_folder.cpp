// Sheet paths and the hot-folder copy.
#include "sheet/hot_folder.h"

#include "disk/path_parts.h"
#include "engine/ascii_text.h"
#include "engine/gang_error.h"
#include "sheet/sheet_names.h"

namespace ruvex {

namespace {

// The most " (n)" names tried for one sheet before giving up: a hot folder never holds that many
// copies of one sheet, and the bound keeps a folder that refuses everything from spinning forever.
constexpr int kMaxCopyNames = 10000;

std::string textOf(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  return v.dump();
}

}  // namespace

std::string orderSheetsFolder(const std::string& library) {
  return joinParts({library, "Order Sheets"});
}

std::string sheetPath(const std::string& library, const std::string& file) {
  std::string name = baseName(file);
  if (!hasPngSuffix(name) || name.starts_with(".")) {
    throw GangError("This record names a file that is not a gang sheet PNG.");
  }
  return joinParts({orderSheetsFolder(library), name});
}

std::string copyNeverReplacing(Backend& backend, const std::string& source, const std::string& folder,
                               const std::string& name) {
  std::string stem = withoutPngSuffix(name);
  std::string target = name;
  for (int n = 2;; ++n) {
    try {
      backend.copyFile(source, joinParts({folder, target}));
      return target;
    } catch (const ExistsError&) {
      if (n > kMaxCopyNames) throw;
    }
    target = stem + " (" + std::to_string(n) + ").png";
  }
}

std::vector<std::string> sendToHotFolder(Backend& backend, const std::string& library,
                                         const std::string& hotFolder, const Json& record) {
  if (hotFolder.empty()) throw GangError("Set the RIP hot folder in Settings first.");
  // A hot folder on a drive that is not connected must not be made afresh on this computer, where
  // no RIP would ever see the sheets.
  if (!backend.exists(hotFolder)) {
    throw GangError("The RIP hot folder " + hotFolder +
                    " is not there — is its drive connected? Nothing was sent.");
  }
  std::vector<std::string> copied;
  const Json* sheets = record.is_object() && record.contains("sheets") ? &record["sheets"] : nullptr;
  if (!sheets || !sheets->is_array()) return copied;
  // Every file name is checked before the first copy, so a record with one bad entry sends nothing.
  std::vector<std::string> sources;
  for (const Json& sheet : *sheets) {
    std::string file = sheet.is_object() && sheet.contains("file") ? textOf(sheet["file"]) : "";
    sources.push_back(sheetPath(library, file));
  }
  for (const std::string& source : sources) {
    copied.push_back(copyNeverReplacing(backend, source, hotFolder, baseName(source)));
  }
  return copied;
}

Json loadRecordFile(Backend& backend, const std::string& library, const std::string& name) {
  std::optional<std::string> text =
      backend.readText(joinParts({orderSheetsFolder(library), baseName(name) + ".json"}));
  if (!text) throw GangError(name + " is no longer in the Order Sheets folder.");
  Json record =
      isJsonNestingWithin(*text) ? Json::parse(*text, nullptr, false) : Json(Json::value_t::discarded);
  if (record.is_discarded()) throw GangError(name + " is not a readable order-sheet record.");
  return record;
}

}  // namespace ruvex
