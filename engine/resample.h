// Bringing designs onto the sheet's 300-DPI grid at their real print size: copy, pixel repetition,
// Catmull-Rom cubic enlargement and exact area averaging, all on premultiplied samples.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/box.h"
#include "engine/decoded_image.h"

namespace ruvex {

// The DPI of every sheet.
double gangExportDpi_();

struct PxSize {
  uint32_t w = 1;
  uint32_t h = 1;
  friend bool operator==(const PxSize&, const PxSize&) = default;
};

// The size on a grid of dpi of box at srcDpi: each side max(1, side / srcDpi * dpi), rounded to the
// nearest integer with halves upward. srcDpi must be above 0.
PxSize gangPxSize_(const Box& box, double srcDpi, double dpi);

// The art inside box scaled to dw x dh (0 counts as 1). The result keeps the input's depth, colour
// tagging, and has dpi 300. Same size: the cut-out unchanged; an exact whole multiple K >= 2 in both
// directions: every pixel a K x K block; shrinking (or keeping) in both directions: area average;
// otherwise cubic. The rvalue form hands the sample array over without a copy when box is the
// whole picture and the size does not change.
DecodedImage gangResample_(const DecodedImage& img, const Box& box, uint32_t dw, uint32_t dh);
DecodedImage gangResample_(DecodedImage&& img, const Box& box, uint32_t dw, uint32_t dh);

}  // namespace ruvex
