// Table entries of the cut-guide and band-label operations.
#include <cmath>

#include "engine/gang_engine.h"
#include "engine/gang_error.h"
#include "engine/guides.h"

namespace ruvex {

namespace {

double numberArg(const Json& args, size_t n, std::string_view what, double fallback) {
  if (!args.is_array() || n >= args.size() || args[n].is_null()) return fallback;
  if (!args[n].is_number()) throw GangError(std::string(what) + " must be a number");
  return args[n].get<double>();
}

Box boxArg(const Json& b) {
  if (!b.is_object()) throw GangError("a box must be an object with x, y, w and h");
  auto field = [&](const char* k) {
    if (!b.contains(k) || !b[k].is_number()) throw GangError(std::string("a box needs a number ") + k);
    return b[k].get<double>();
  };
  return Box{field("x"), field("y"), field("w"), field("h")};
}

}  // namespace

void addGuideEntries(GangEngine& table) {
  // labelPx(dpi): the label height in pixels; a missing dpi counts as 300.
  table.add("labelPx", [](const Json& args) { return Json(gangLabelPx_(numberArg(args, 0, "dpi", 0))); });
  // foldLabel(text): the text folded to plain letters; a missing text is empty.
  table.add("foldLabel", [](const Json& args) {
    if (args.empty() || args[0].is_null()) return Json("");
    if (!args[0].is_string()) throw GangError("text must be a string");
    return Json(gangFoldLabel_(args[0].get<std::string>()));
  });
  // onArt(boxes, x, y): whether the sheet pixel lies inside any of the boxes.
  table.add("onArt", [](const Json& args) {
    const Json& list = argAt(args, 0, "boxes");
    if (!list.is_array()) throw GangError("boxes must be a list");
    std::vector<Box> boxes;
    boxes.reserve(list.size());
    for (const Json& b : list) boxes.push_back(boxArg(b));
    const double x = numberArg(args, 1, "x", NAN);
    const double y = numberArg(args, 2, "y", NAN);
    if (std::isnan(x) || std::isnan(y)) throw GangError("x and y must be numbers");
    return Json(gangOnArt_(boxes, x, y));
  });
}

}  // namespace ruvex
