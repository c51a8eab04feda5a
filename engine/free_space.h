// The steps of the free-space operations (internal to the packer and the fillers): a piece's
// claim, a tagged free rectangle, and cutting a box out of a free list.
#pragma once

#include <optional>
#include <vector>

#include "engine/box.h"
#include "engine/packer.h"

namespace ruvex {

// The area a placed piece claims, its gap all round, cut back to `bounds`; none when what is left
// is less than one pixel wide or high.
std::optional<Box> gangBlock_(const Box& p, const Box& bounds, double gap);

// A free rectangle at (x, y, w, h) carrying the tags of `parent`.
FreeRect gangTag_(const FreeRect& parent, double x, double y, double w, double h);

// The free list with `box` cut out: every rectangle the box overlaps is replaced by up to four
// parts (left, right, above, below) that do not overlap each other; nothing is merged.
std::vector<FreeRect> gangSubtract_(const std::vector<FreeRect>& free, const Box& box);

}  // namespace ruvex
