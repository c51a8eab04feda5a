// JSON forms of the geometry records (pieces, placements, sheets, free space, fillers), shared by
// the engine table, `gangsheet arrange` and the live plan.
//
// Readers check every value before it is used and fail with a GangError naming the field, such as
// "pieces[2].w must be a whole number from 1 to 1000000". Writers give whole values as JSON
// integers and anything else (half-pixel cuts) as decimals.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/arrange.h"
#include "engine/fillers.h"
#include "engine/film_rules.h"
#include "engine/json.h"
#include "engine/packer.h"

namespace ruvex {

// Limits on what a request may ask for, so that no request can exhaust the machine.
inline constexpr double kMaxSidePx = 1e6;           // any size, width or gap: far beyond any film
inline constexpr double kMaxLengthPx = 1e9;         // a sheet length limit
inline constexpr size_t kMaxPieces = 100000;        // copies in one arrangement
inline constexpr size_t kMaxFillerSpecs = 10000;    // filler designs offered
inline constexpr size_t kMaxFreeRects = 1000000;    // free rectangles handed in
inline constexpr double kMaxFillersPerSheet = 500;  // as the shop's setting allows
inline constexpr double kMaxFillerCopies = 100000;  // the most copies one unlimited placement makes

// How a number must look.
struct NumberRule {
  double min = 0;
  double max = kMaxSidePx;
  bool whole = false;  // a whole number (a JSON integer or a decimal with nothing after the point)
};

// The number in `v`, named `what` in the message when it breaks the rule.
double readNumber(const Json& v, const std::string& what, const NumberRule& rule);
bool readBool(const Json& v, const std::string& what);
std::string readText(const Json& v, const std::string& what);
// A member of a record: fails with "{what}.{key} is missing" unless `optional`, then gives null.
const Json& memberOf(const Json& record, const char* key, const std::string& what, bool optional = false);

// `whole` asks every size to be a whole number (the command line's contract); the table takes any
// number in range, as the page's numbers are.
std::vector<Piece> piecesFromJson(const Json& v, const std::string& what, bool whole);
std::vector<FillerSpec> fillersFromJson(const Json& v, const std::string& what, bool whole);
std::vector<PackSize> sizesFromJson(const Json& v, const std::string& what);
std::vector<Box> boxesFromJson(const Json& v, const std::string& what);
Box boxFromJson(const Json& v, const std::string& what);
std::vector<FreeRect> freeRectsFromJson(const Json& v, const std::string& what);
FillOptions fillOptionsFromJson(const Json& v, const std::string& what);

Json numberJson(double v);
Json toJson(const PackResult& r);
Json toJson(const Box& b);
Json toJson(const FreeRect& r);
Json toJson(const std::vector<FreeRect>& free);
Json toJson(const Placement& p);
Json toJson(const Band& b);
Json toJson(const Region& r);
Json toJson(const SheetLayout& lay);
Json toJson(const FillerPlacement& f);
Json toJson(const std::vector<FillerPlacement>& fillers);
Json toJson(const ArrangedSheet& s);
// A list of sheets, or null when the arrangement gave none.
Json toJson(const std::optional<std::vector<ArrangedSheet>>& sheets);
Json toJson(const FilmStats& s);

}  // namespace ruvex
