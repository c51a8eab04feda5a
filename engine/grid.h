// The sheet grid: every sheet is laid out and written at this many pixels per inch.
#pragma once

#include <cmath>

namespace ruvex {

inline constexpr double kGrid = 300;

// Inches to grid pixels, halves upward.
inline double px(double inches) {
  return std::floor(inches * kGrid + 0.5);
}

}  // namespace ruvex
