// Table entries of the picture-side operations that take no file bytes: the faint and halo
// constants, the sheet grid, sizes on the grid, and the colour and DPI rules.
//
// Operations on decoded pictures (trim box, dust, soft-edge facts, resampling) and on file bytes
// (decoding, profiles read from iCCP data) are not entries: pictures and file bytes stay in C++.
#include "engine/colour_rules.h"
#include "engine/gang_engine.h"
#include "engine/gang_error.h"
#include "engine/resample.h"
#include "engine/trim.h"

namespace ruvex {

namespace {

double numberAt(const Json& args, size_t n, std::string_view what) {
  const Json& v = argAt(args, n, what);
  if (!v.is_number()) throw GangError(std::string(what) + " must be a number");
  return v.get<double>();
}

std::string textAt(const Json& args, size_t n, std::string_view what) {
  const Json& v = argAt(args, n, what);
  if (!v.is_string()) throw GangError(std::string(what) + " must be a text");
  return v.get<std::string>();
}

Box boxAt(const Json& args, size_t n) {
  const Json& v = argAt(args, n, "box");
  if (!v.is_object()) throw GangError("box must be an object with x, y, w and h");
  Box b;
  for (auto [field, target] : {std::pair{"x", &b.x}, {"y", &b.y}, {"w", &b.w}, {"h", &b.h}}) {
    if (!v.contains(field) || !v[field].is_number())
      throw GangError(std::string("box needs a number ") + field);
    *target = v[field].get<double>();
  }
  return b;
}

// A DPI argument that may be missing or null (no DPI).
std::optional<double> optionalDpiAt(const Json& args, size_t n) {
  if (n >= args.size() || args[n].is_null()) return std::nullopt;
  if (!args[n].is_number()) throw GangError("dpi must be a number or null");
  return args[n].get<double>();
}

Json profileProblems(const Json& args) {
  const Json& list = argAt(args, 0, "list");
  if (!list.is_array()) throw GangError("list must be a list of {name, profile}");
  std::vector<NamedProfile> entries;
  for (const Json& e : list) {
    if (!e.is_object() || !e.contains("name") || !e["name"].is_string()) {
      throw GangError("each entry needs a text name");
    }
    NamedProfile p{e["name"].get<std::string>(), std::nullopt};
    if (e.contains("profile") && !e["profile"].is_null()) p.profile = profileFactsFromJson(e["profile"]);
    entries.push_back(std::move(p));
  }
  return gangProfileProblems_(entries);
}

}  // namespace

void addPictureEntries(GangEngine& table) {
  table.add("FAINT", [](const Json&) { return Json(GANG_FAINT_); });
  table.add("HALO_PCT", [](const Json&) { return Json(GANG_HALO_PCT_); });
  table.add("exportDpi", [](const Json&) { return Json(gangExportDpi_()); });
  table.add("pxSize", [](const Json& args) {
    const PxSize s = gangPxSize_(boxAt(args, 0), numberAt(args, 1, "srcDpi"), numberAt(args, 2, "dpi"));
    return Json{{"w", s.w}, {"h", s.h}};
  });
  table.add("profileProblems", profileProblems);
  table.add("dpiProblem", [](const Json& args) {
    return Json(
        gangDpiProblem_(textAt(args, 0, "name"), optionalDpiAt(args, 1), numberAt(args, 2, "minDpi")));
  });
  table.add("mixProblem", [](const Json& args) {
    return Json(
        gangMixProblem_(textAt(args, 0, "name"), numberAt(args, 1, "dpi"), numberAt(args, 2, "sheetDpi")));
  });
}

}  // namespace ruvex
