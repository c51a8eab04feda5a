// An axis-aligned rectangle: trim boxes in picture pixels, everything else in sheet pixels.
#pragma once

namespace ruvex {

// x, y is the top-left corner. Values are whole pixels in practice; they are carried as doubles
// because the arrangement works in the same number space as its cut positions (which may be halves).
struct Box {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;

  friend bool operator==(const Box&, const Box&) = default;
};

}  // namespace ruvex
