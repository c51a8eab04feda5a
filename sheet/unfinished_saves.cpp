// Taking away what a save cut off left in Order Sheets.
#include "sheet/unfinished_saves.h"

#include "disk/disk_text.h"
#include "disk/path_parts.h"
#include "engine/gang_error.h"
#include "library/design_facts.h"
#include "sheet/hot_folder.h"
#include "sheet/sheet_names.h"

namespace ruvex {

namespace {

// True for "{name}.png" or "{name}-{k}of{n}.png".
bool isSheetOf(const std::string& file, const std::string& name) {
  if (file == name + ".png") return true;
  if (!file.starts_with(name + "-") || !file.ends_with(".png")) return false;
  std::string_view middle(file);
  // The 5 is the dash plus ".png". For "Spring-1of3.png" and the name "Spring" that is 15 - 6 - 5
  // = 4 characters, "1of3".
  middle = middle.substr(name.size() + 1, file.size() - name.size() - 5);
  size_t of = middle.find("of");
  // Both numbers must be there. "Spring-2.png" has no "of" and is refused, as it is the single
  // sheet of an order named "Spring-2".
  if (of == 0 || of == std::string_view::npos || of + 2 == middle.size()) return false;
  for (size_t i = 0; i < middle.size(); ++i) {
    if (i == of || i == of + 1) continue;
    if (middle[i] < '0' || middle[i] > '9') return false;
  }
  return true;
}

}  // namespace

void removeStaleParts(Backend& backend, const std::string& library, uint64_t nowMs) {
  const std::string folder = orderSheetsFolder(library);
  for (const DirEntry& e : backend.listDir(folder)) {
    // The age is added to the file's time, not subtracted from now, so a file dated later than
    // nowMs cannot wrap the unsigned value and look old.
    if (e.isDir || !isPartFileName(e.name) || e.modified + kStalePartAgeMs > nowMs) continue;
    try {
      backend.discardOrderSheetFile(joinParts({folder, e.name}), library);
    } catch (const GangError&) {
    }
  }
}

void discardUnfinishedSave(Backend& backend, const std::string& library, const std::string& name,
                           uint64_t nowMs) {
  requirePlainName(name);
  const std::string folder = orderSheetsFolder(library);
  Json record = loadRecordFile(backend, library, name);
  if (record.is_object() && record.contains("sheets") && record["sheets"].is_array() &&
      !record["sheets"].empty())
    throw GangError(name + " is a finished order, so it was left as it is.");
  std::vector<std::string> sheets;
  uint64_t claimed = 0;
  for (const DirEntry& e : backend.listDir(folder)) {
    if (e.name == name + ".json") claimed = e.modified;
    if (!e.isDir && isSheetOf(e.name, name)) sheets.push_back(e.name);
  }
  // Every refusal comes before the first removal, so a refused call changes nothing.
  if (claimed + kUnfinishedAgeMs > nowMs)
    throw GangError(name + " is still being saved on a computer of the shop; try again later.");
  for (const std::string& file : sheets) backend.discardOrderSheetFile(joinParts({folder, file}), library);
  // The claim goes last: if removing a sheet fails, the record is still there and the call can be
  // repeated.
  backend.discardOrderSheetFile(joinParts({folder, name + ".json"}), library);
}

}  // namespace ruvex
