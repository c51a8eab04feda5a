// Reading and writing the geometry records as JSON.
#include "engine/geometry_json.h"

#include <cmath>

#include "engine/gang_error.h"
#include "engine/number_text.h"

namespace ruvex {

namespace {

// Converts JSON arguments into geometry records and geometry results back into JSON. Every reader
// takes the name of the value it reads and extends it on the way down, as in pieces[2].w, so a
// GangError points at the exact field. The first broken rule throws, so a caller gets a complete
// list or none. The writers are toJson overloads that nest in one another, with coordinates and
// sizes passing through numberJson so that whole values come out as integers.
std::string rangeText(const NumberRule& rule) {
  return std::string(rule.whole ? "a whole number" : "a number") + " from " + shortestNumber(rule.min) +
         " to " + shortestNumber(rule.max);
}

std::string itemName(const std::string& what, size_t i) {
  return what + "[" + std::to_string(i) + "]";
}

// The length is checked before callers reserve memory for it, so an oversized list is refused
// first. A list of exactly `limit` entries passes. Handing back `v` lets the check sit inside the
// reserve call.
const Json& listOf(const Json& v, const std::string& what, size_t limit) {
  if (!v.is_array()) throw GangError(what + " must be a list");
  if (v.size() > limit) throw GangError(what + " holds more than " + std::to_string(limit) + " entries");
  return v;
}

// A missing member and an explicit null both give an empty text; any other value that is not a
// text fails.
std::string optionalText(const Json& record, const char* key, const std::string& what) {
  const Json& v = memberOf(record, key, what, true);
  return v.is_null() ? std::string() : readText(v, what + "." + key);
}

}  // namespace

double readNumber(const Json& v, const std::string& what, const NumberRule& rule) {
  // The type is tested first because get<double>() on a non-number throws the JSON library's own
  // error instead of a GangError. The finite test is needed because NaN compares false with both
  // limits and would slip through the range check.
  const bool ok = v.is_number() && std::isfinite(v.get<double>());
  const double d = ok ? v.get<double>() : 0;
  // Both limits are inclusive. With `whole` set, 5.0 passes and 5.5 fails.
  if (!ok || d < rule.min || d > rule.max || (rule.whole && d != std::floor(d))) {
    throw GangError(what + " must be " + rangeText(rule));
  }
  return d;
}

bool readBool(const Json& v, const std::string& what) {
  if (!v.is_boolean()) throw GangError(what + " must be true or false");
  return v.get<bool>();
}

std::string readText(const Json& v, const std::string& what) {
  if (!v.is_string()) throw GangError(what + " must be a text");
  return v.get<std::string>();
}

// The result refers into `record`, or to one shared null for an absent optional member, so it must
// not outlive the record. A member that is present but null is returned as it is even when
// required; the reader that follows then reports the wrong type rather than a missing field. The
// record must be an object even for an optional member.
const Json& memberOf(const Json& record, const char* key, const std::string& what, bool optional) {
  static const Json null;
  if (!record.is_object()) throw GangError(what + " must be a record");
  const auto it = record.find(key);
  if (it != record.end()) return *it;
  if (!optional) throw GangError(what + "." + key + " is missing");
  return null;
}

std::vector<Piece> piecesFromJson(const Json& v, const std::string& what, bool whole) {
  const NumberRule size{1, kMaxSidePx, whole};
  std::vector<Piece> pieces;
  // This reserve is also the list check: the loop below relies on `v` being an array.
  pieces.reserve(listOf(v, what, kMaxPieces).size());
  for (size_t i = 0; i < v.size(); ++i) {
    const std::string name = itemName(what, i);
    Piece p;
    p.w = readNumber(memberOf(v[i], "w", name), name + ".w", size);
    p.h = readNumber(memberOf(v[i], "h", name), name + ".h", size);
    p.customer = optionalText(v[i], "customer", name);
    pieces.push_back(std::move(p));
  }
  return pieces;
}

std::vector<FillerSpec> fillersFromJson(const Json& v, const std::string& what, bool whole) {
  std::vector<FillerSpec> fillers;
  // Null means no fillers are offered, unlike the piece list, where null is an error.
  if (v.is_null()) return fillers;
  // The placement itself ignores a filler design under 1 pixel; the command line refuses one.
  const NumberRule size{whole ? 1.0 : -kMaxSidePx, kMaxSidePx, whole};
  fillers.reserve(listOf(v, what, kMaxFillerSpecs).size());
  for (size_t i = 0; i < v.size(); ++i) {
    const std::string name = itemName(what, i);
    FillerSpec f;
    f.id = readText(memberOf(v[i], "id", name), name + ".id");
    f.w = readNumber(memberOf(v[i], "w", name), name + ".w", size);
    f.h = readNumber(memberOf(v[i], "h", name), name + ".h", size);
    f.customer = optionalText(v[i], "customer", name);
    const Json& shop = memberOf(v[i], "shop", name, true);
    // Missing or null counts as false, while a value such as 1 or "yes" fails instead of being
    // converted.
    f.shop = !shop.is_null() && readBool(shop, name + ".shop");
    fillers.push_back(std::move(f));
  }
  return fillers;
}

std::vector<PackSize> sizesFromJson(const Json& v, const std::string& what) {
  const NumberRule size{1, kMaxSidePx, false};
  std::vector<PackSize> sizes;
  sizes.reserve(listOf(v, what, kMaxPieces).size());
  for (size_t i = 0; i < v.size(); ++i) {
    const std::string name = itemName(what, i);
    const Json& s = v[i];
    // Only an array of exactly two entries is read as a width and height pair. Everything else
    // takes the record path, so a list of three fails with "must be a record".
    if (s.is_array() && s.size() == 2) {
      sizes.push_back({readNumber(s[0], name + "[0]", size), readNumber(s[1], name + "[1]", size)});
    } else {
      sizes.push_back({readNumber(memberOf(s, "w", name), name + ".w", size),
                       readNumber(memberOf(s, "h", name), name + ".h", size)});
    }
  }
  return sizes;
}

Box boxFromJson(const Json& v, const std::string& what) {
  const NumberRule coord{-kMaxLengthPx, kMaxLengthPx, false};
  const NumberRule extent{0, kMaxLengthPx, false};
  // Braced initialisers run from left to right, so with several bad members the first of x, y, w,
  // h is the one reported. Positions may be negative; extents may be 0 but not less.
  return Box{readNumber(memberOf(v, "x", what), what + ".x", coord),
             readNumber(memberOf(v, "y", what), what + ".y", coord),
             readNumber(memberOf(v, "w", what), what + ".w", extent),
             readNumber(memberOf(v, "h", what), what + ".h", extent)};
}

std::vector<Box> boxesFromJson(const Json& v, const std::string& what) {
  std::vector<Box> boxes;
  boxes.reserve(listOf(v, what, kMaxPieces).size());
  for (size_t i = 0; i < v.size(); ++i) boxes.push_back(boxFromJson(v[i], itemName(what, i)));
  return boxes;
}

std::vector<FreeRect> freeRectsFromJson(const Json& v, const std::string& what) {
  std::vector<FreeRect> free;
  free.reserve(listOf(v, what, kMaxFreeRects).size());
  for (size_t i = 0; i < v.size(); ++i) {
    const std::string name = itemName(what, i);
    FreeRect r;
    // Assigns only the Box part of the record; the ownership fields and the clip are filled in
    // below.
    static_cast<Box&>(r) = boxFromJson(v[i], name);
    const Json& owned = memberOf(v[i], "owned", name, true);
    r.owned = !owned.is_null() && readBool(owned, name + ".owned");
    // The customer is read only for owned space, matching the writer, which leaves it out
    // otherwise. On unowned space a customer member is ignored, whatever its type.
    if (r.owned) r.customer = optionalText(v[i], "customer", name);
    const Json& clip = memberOf(v[i], "clip", name, true);
    if (!clip.is_null()) r.clip = boxFromJson(clip, name + ".clip");
    free.push_back(std::move(r));
  }
  return free;
}

FillOptions fillOptionsFromJson(const Json& v, const std::string& what) {
  // Starts from the record's own defaults; a member that is missing or null leaves its default in
  // place.
  FillOptions opt;
  if (v.is_null()) return opt;
  const Json& max = memberOf(v, "max", what, true);
  if (!max.is_null()) opt.max = readNumber(max, what + ".max", {-kMaxFillerCopies, kMaxFillerCopies, false});
  const Json& width = memberOf(v, "width", what, true);
  if (!width.is_null()) opt.width = readNumber(width, what + ".width", {0, kMaxSidePx, false});
  return opt;
}

Json numberJson(double v) {
  // 9007199254740992 is 2^53. Below it every whole double converts to int64_t exactly, and the
  // limit also keeps huge values from overflowing the cast. So 975.0 is written as 975, while
  // 437.5 stays a decimal.
  if (std::isfinite(v) && v == std::floor(v) && std::abs(v) < 9007199254740992.0) {
    return Json(static_cast<int64_t>(v));
  }
  return Json(v);
}

Json toJson(const PackResult& r) {
  Json place = Json::array();
  for (const PackPlace& p : r.place) {
    place.push_back(Json{{"x", numberJson(p.x)}, {"y", numberJson(p.y)}, {"turned", p.turned}});
  }
  return Json{{"height", numberJson(r.height)}, {"place", std::move(place)}};
}

Json toJson(const Box& b) {
  return Json{{"x", numberJson(b.x)}, {"y", numberJson(b.y)}, {"w", numberJson(b.w)}, {"h", numberJson(b.h)}};
}

Json toJson(const FreeRect& r) {
  // The cast selects the Box overload; without it this function would call itself without end.
  Json j = toJson(static_cast<const Box&>(r));
  j["owned"] = r.owned;
  if (r.owned) j["customer"] = r.customer;
  if (r.clip) j["clip"] = toJson(*r.clip);
  return j;
}

Json toJson(const std::vector<FreeRect>& free) {
  Json out = Json::array();
  for (const FreeRect& r : free) out.push_back(toJson(r));
  return out;
}

Json toJson(const Placement& p) {
  return Json{{"i", p.i},
              {"x", numberJson(p.x)},
              {"y", numberJson(p.y)},
              {"w", numberJson(p.w)},
              {"h", numberJson(p.h)},
              {"turned", p.turned},
              {"customer", p.customer}};
}

Json toJson(const Band& b) {
  return Json{{"name", b.name}, {"y", numberJson(b.y)}, {"h", numberJson(b.h)}, {"customer", b.customer}};
}

namespace {

// The element type picks the toJson overload. An empty vector gives an empty list, never null.
template <typename T>
Json listJson(const std::vector<T>& items) {
  Json out = Json::array();
  for (const T& item : items) out.push_back(toJson(item));
  return out;
}

Json cutsJson(const std::vector<double>& cuts) {
  Json out = Json::array();
  for (double c : cuts) out.push_back(numberJson(c));
  return out;
}

}  // namespace

Json toJson(const Region& r) {
  Json j{{"x", numberJson(r.x)},
         {"y", numberJson(r.y)},
         {"w", numberJson(r.w)},
         {"h", numberJson(r.h)},
         {"owned", r.owned}};
  // An owned region with an empty customer still carries the member, so readers can tell it from a
  // region that nobody owns.
  if (r.owned) j["customer"] = r.customer;
  j["items"] = listJson(r.items);
  return j;
}

Json toJson(const SheetLayout& lay) {
  return Json{{"placed", listJson(lay.placed)},   {"height", numberJson(lay.height)},
              {"cuts", cutsJson(lay.cuts)},       {"bands", listJson(lay.bands)},
              {"regions", listJson(lay.regions)}, {"free", toJson(lay.free)}};
}

Json toJson(const FillerPlacement& f) {
  return Json{{"id", f.id},           {"x", numberJson(f.x)}, {"y", numberJson(f.y)},
              {"w", numberJson(f.w)}, {"h", numberJson(f.h)}, {"turned", f.turned}};
}

Json toJson(const std::vector<FillerPlacement>& fillers) {
  return listJson(fillers);
}

Json toJson(const ArrangedSheet& s) {
  return Json{{"height", numberJson(s.height)},
              {"placed", listJson(s.placed)},
              {"cuts", cutsJson(s.cuts)},
              {"bands", listJson(s.bands)},
              {"fillers", listJson(s.fillers)}};
}

Json toJson(const std::optional<std::vector<ArrangedSheet>>& sheets) {
  // Null says that no arrangement was possible, which callers must keep apart from an empty list
  // of sheets.
  if (!sheets) return nullptr;
  return listJson(*sheets);
}

Json toJson(const FilmStats& s) {
  // These values skip numberJson and keep their own types, so a double that happens to be whole is
  // written as 1.0 and not as 1.
  return Json{{"cost", s.cost},           {"saved", s.saved},       {"util", s.util},
              {"utilMains", s.utilMains}, {"packedIn", s.packedIn}, {"paddedIn", s.paddedIn}};
}

}  // namespace ruvex
