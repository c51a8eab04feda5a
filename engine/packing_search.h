// The deeper packing search: the packer's own attempts first, then further candidates within a
// budget of work, its result taken only when it is strictly shorter.
//
// Everything depends only on what is asked: the budget is counted in work (free rectangles passed,
// see PackAttempt::work), the random choices come from fixed seeds, and what runs side by side is
// split into the same shares on any machine. The same request gives the same layout everywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/packer.h"

namespace ruvex {

// How hard a pack looks for a short sheet: the packer's eight attempts alone, or those and the
// deeper search beside them.
enum class PackSearch { Standard, Deep };

// "standard" or "deep"; none for anything else.
std::optional<PackSearch> packSearchOf(std::string_view name);
std::string_view packSearchName(PackSearch search);

// The work the deeper search may spend over one arrangement of `copies` pieces: the whole budget
// up to a few hundred copies, then less and less as the packs themselves grow dearer.
uint64_t deepSearchBudget(size_t copies);

// The parts of the deeper search, each of which can be left out to measure what it buys.
struct SearchParts {
  bool fixedTurns = true;   // starting layouts with every piece's turn chosen beforehand by a rule
  bool moreOrders = true;   // starting layouts in orders beyond the packer's four
  bool localSearch = true;  // the seeded local search on the order and the turns
};

// The packer's result (gangPack_), or with `Deep` a strictly shorter one found within `budget`,
// from which the work spent is taken. None when some piece fits in no orientation allowed.
std::optional<PackResult> gangSearchPack_(const std::vector<PackSize>& sizes, double width, double gap,
                                          bool turn, PackSearch search, uint64_t& budget,
                                          const SearchParts& parts = {});

// A height no pack of these pieces can go below: the area of the claims over the strip's width, the
// tallest piece in its shortest orientation that fits, and the stack of pieces too wide, in every
// orientation, for any two of them to sit side by side. 0 for no pieces.
double packLowerBound(const std::vector<PackSize>& sizes, double width, double gap, bool turn);

}  // namespace ruvex
