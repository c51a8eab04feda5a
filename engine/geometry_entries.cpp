// Table entries of the packing, arrangement, filler and film-rule operations.
#include <algorithm>

#include "engine/arrange.h"
#include "engine/fillers.h"
#include "engine/film_rules.h"
#include "engine/gang_engine.h"
#include "engine/gang_error.h"
#include "engine/geometry_json.h"
#include "engine/packer.h"
#include "engine/shop_rules.h"

namespace ruvex {

// Messages name an argument by its parameter name, as the operation's contract does.
namespace {

// Sheet height and length limits get their own, separate upper bound; widths and gaps share the
// side limit.
const NumberRule kWidth{0, kMaxSidePx, false};
const NumberRule kGap{0, kMaxSidePx, false};
const NumberRule kLength{0, kMaxLengthPx, false};

// A missing argument fails in argAt, before readNumber checks the value against the rule.
double numberArg(const Json& args, size_t n, const char* what, const NumberRule& rule) {
  return readNumber(argAt(args, n, what), what, rule);
}

bool boolArg(const Json& args, size_t n, const char* what) {
  return readBool(argAt(args, n, what), what);
}

// A trailing argument the callers may leave out: null when it is missing.
const Json& optionalArg(const Json& args, size_t n) {
  // Static, so the returned reference stays valid after the call. The size check must come first,
  // since indexing a const JSON array past its end is undefined.
  static const Json null;
  return n < args.size() ? args[n] : null;
}

// An explicit null counts as left out, which lets a caller skip this argument and still pass a
// later one. Any other value goes through readBool.
bool optionalBool(const Json& args, size_t n, const char* what, bool fallback) {
  const Json& v = optionalArg(args, n);
  return v.is_null() ? fallback : readBool(v, what);
}

// The callers normalise the mode; a value that is not one of the four is tight here too.
LayoutMode modeArg(const Json& args, size_t n) {
  const Json& v = optionalArg(args, n);
  return layoutModeOf(v.is_string() ? v.get_ref<const std::string&>() : std::string());
}

std::vector<std::string> textsArg(const Json& args, size_t n, const char* what) {
  const Json& v = argAt(args, n, what);
  const std::string name = what;
  if (!v.is_array()) throw GangError(name + " must be a list");
  std::vector<std::string> out;
  // The index in the name starts at 0, so a bad third customer is reported as customersOnSheet[2].
  for (size_t i = 0; i < v.size(); ++i) out.push_back(readText(v[i], name + "[" + std::to_string(i) + "]"));
  return out;
}

// Fillers as the hint reads them: only their customer and mark matter.
std::vector<FillerSpec> hintFillersArg(const Json& args, size_t n) {
  const Json& v = argAt(args, n, "fillers");
  if (!v.is_array()) throw GangError("fillers must be a list");
  std::vector<FillerSpec> out;
  // An element that is not an object, or whose members have the wrong type, still adds a filler
  // with default values instead of failing, so the result has as many fillers as the list.
  for (const Json& f : v) {
    FillerSpec s;
    if (f.is_object()) {
      if (auto c = f.find("customer"); c != f.end() && c->is_string()) s.customer = c->get<std::string>();
      if (auto shop = f.find("shop"); shop != f.end() && shop->is_boolean()) s.shop = shop->get<bool>();
    }
    out.push_back(std::move(s));
  }
  return out;
}

// Left out or null means 20, the same number gangMigrateSettings_ fills in for fillerMax. The
// result always holds a value, so "no limit" cannot be asked for through this argument. Negative
// numbers within the range are passed on as they are.
std::optional<double> maxFillArg(const Json& args, size_t n) {
  const Json& v = optionalArg(args, n);
  if (v.is_null()) return 20.0;
  return readNumber(v, "maxFill", {-kMaxFillersPerSheet, kMaxFillersPerSheet, false});
}

}  // namespace

// Each entry reads its arguments by position, turns them into engine types, runs one operation and
// turns the result back into JSON. Positions are part of the contract with callers, so a new
// argument belongs at the end and should be optional. The lambdas capture nothing and can live as
// long as the table.
void addGeometryEntries(GangEngine& table) {
  table.add("pack", [](const Json& args) -> Json {
    const auto sizes = sizesFromJson(argAt(args, 0, "sizes"), "sizes");
    // Sizes are read first in a statement of their own. The order in which C++ evaluates the
    // arguments of one call is unspecified, so with both a bad width and a bad gap either may be
    // the one reported.
    const auto result = gangPack_(sizes, numberArg(args, 1, "width", kWidth), numberArg(args, 2, "gap", kGap),
                                  boolArg(args, 3, "turn"));
    // An empty result becomes JSON null rather than an error, so callers must check for it.
    return result ? toJson(*result) : Json(nullptr);
  });
  table.add("freeAround", [](const Json& args) -> Json {
    const double usable = numberArg(args, 0, "usable", kWidth);
    const double height = numberArg(args, 1, "height", kLength);
    const auto placed = boxesFromJson(argAt(args, 2, "placed"), "placed");
    return toJson(gangFreeAround_(usable, height, placed, numberArg(args, 3, "gap", kGap)));
  });
  table.add("arrange", [](const Json& args) -> Json {
    const auto pieces = piecesFromJson(argAt(args, 0, "pieces"), "pieces", false);
    const double usable = numberArg(args, 1, "usable", kWidth);
    const double gap = numberArg(args, 2, "gap", kGap);
    // The mode may be left out only by passing null in its place, because maxLen after it is
    // required. The shortest valid list therefore has five elements: pieces, usable, gap, mode or
    // null, and maxLen.
    const LayoutMode mode = modeArg(args, 3);
    const double maxLen = numberArg(args, 4, "maxLen", kLength);
    const auto fillers = fillersFromJson(optionalArg(args, 5), "fillers", false);
    const bool allowRot = optionalBool(args, 6, "allowRot", true);
    return toJson(gangArrange_(pieces, usable, gap, mode, maxLen, fillers, allowRot, maxFillArg(args, 7)));
  });
  table.add("layout", [](const Json& args) -> Json {
    const auto pieces = piecesFromJson(argAt(args, 0, "pieces"), "pieces", false);
    const auto lay = gangLayoutOnce_(pieces, numberArg(args, 1, "usable", kWidth),
                                     numberArg(args, 2, "gap", kGap), modeArg(args, 3));
    // As with pack, no layout is answered as null.
    return lay ? toJson(*lay) : Json(nullptr);
  });
  table.add("layoutRows", [](const Json& args) -> Json {
    const auto pieces = piecesFromJson(argAt(args, 0, "pieces"), "pieces", false);
    // Rows are sorted unless the caller passes false as the fourth argument.
    return toJson(gangLayoutRows_(pieces, numberArg(args, 1, "usable", kWidth),
                                  numberArg(args, 2, "gap", kGap), optionalBool(args, 3, "sort", true)));
  });
  table.add("fillGaps", [](const Json& args) -> Json {
    const auto free = freeRectsFromJson(argAt(args, 0, "free"), "free");
    const auto fillers = fillersFromJson(argAt(args, 1, "fillers"), "fillers", false);
    const bool allowRot = optionalBool(args, 2, "allowRot", true);
    const double maxY = numberArg(args, 3, "maxY", kLength);
    const double gap = numberArg(args, 4, "gap", kGap);
    FillOptions opt = fillOptionsFromJson(optionalArg(args, 5), "opt");
    // "No limit" still stops at a number of copies no sheet could use, so a tiny filler in a vast
    // free area cannot run the machine out of memory.
    if (!opt.max) opt.max = kMaxFillerCopies;
    return toJson(gangFillGaps_(free, fillers, allowRot, maxY, gap, opt));
  });
  table.add("fillerBandHint", [](const Json& args) -> Json {
    // The mode must be present but need not be text. Unlike modeArg, this passes the text on as
    // written instead of turning it into a LayoutMode.
    const Json& mode = argAt(args, 0, "mode");
    return gangFillerBandHint_(mode.is_string() ? mode.get_ref<const std::string&>() : std::string(),
                               boolArg(args, 1, "fillOn"), hintFillersArg(args, 2),
                               textsArg(args, 3, "customersOnSheet"));
  });
  // Called without arguments this passes null on, and gangFilmStats_ has to cope with a value that
  // is not a record.
  table.add("filmStats",
            [](const Json& args) -> Json { return toJson(gangFilmStats_(optionalArg(args, 0))); });
  table.add("savingsCaption", [](const Json& args) -> Json {
    const Json& count = argAt(args, 0, "count");
    // The count is required and checked, while an area that is missing or not a number counts as
    // 0. The limit of 1e15 lies below 2^53, so whole counts stay exact in a double.
    const Json& sqIn = optionalArg(args, 1);
    return gangSavingsCaption_(readNumber(count, "count", {-1e15, 1e15, false}),
                               sqIn.is_number() ? sqIn.get<double>() : 0);
  });
  // Without an argument the answer is the record of defaults, as for a first start with nothing
  // saved.
  table.add("migrateSettings",
            [](const Json& args) -> Json { return gangMigrateSettings_(optionalArg(args, 0)); });
  // A missing record gives true, so filling starts on.
  table.add("defaultFillGaps",
            [](const Json& args) -> Json { return gangDefaultFillGaps_(optionalArg(args, 0)); });
  // Takes no arguments and ignores any that are passed.
  table.add("shopRules", [](const Json&) -> Json { return gangShopRules_(); });
}

}  // namespace ruvex
