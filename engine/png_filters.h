// Undoing PNG's per-row filters (None, Sub, Up, Average, Paeth).
#pragma once

#include <cstddef>
#include <cstdint>

namespace ruvex {

// Unfilters one row of stride bytes in place; prev is the previous unfiltered row of the same
// pass (all zero for the first row), bpp the filter distance in bytes. False for a filter type
// above 4, in which case the row is left as it was.
bool unfilterRow(uint8_t type, uint8_t* row, const uint8_t* prev, size_t stride, size_t bpp);

}  // namespace ruvex
