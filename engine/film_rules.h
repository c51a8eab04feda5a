// Film cost, the saving gap fillers bring, and the engine's rules for saved settings.
#pragma once

#include <string>

#include "engine/json.h"

namespace ruvex {

// All in dollars, fractions and inches, unrounded; callers format them.
struct FilmStats {
  double cost = 0;       // the padded length's price
  double saved = 0;      // what the fillers' area would have cost at the ordered designs' density
  double util = 0;       // fraction of the packed sheet covered by designs and fillers
  double utilMains = 0;  // fraction covered by the ordered designs alone
  double packedIn = 0;
  double paddedIn = 0;
};

// `o` may hold widthIn, packedIn, paddedIn, mainSqIn, fillerSqIn and rate; a member that is missing
// or not a number counts as 0 (paddedIn as packedIn).
FilmStats gangFilmStats_(const Json& o);

// "{count} extra pieces · {square inches, rounded} sq in".
std::string gangSavingsCaption_(double count, double sqIn);

// A settings record saved by an older version, brought up to date (layoutMode from the old turn
// switch, and the film price, cut and filler-limit defaults). Members it does not know survive.
Json gangMigrateSettings_(const Json& saved);

// Whether gap filling starts on: the saved fillGaps choice when there is one, else true.
bool gangDefaultFillGaps_(const Json& saved);

}  // namespace ruvex
