// The resampler's steps (internal to it and its tests): cutting the art out, pixel repetition,
// Catmull-Rom cubic enlargement and area averaging.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/box.h"
#include "engine/decoded_image.h"

namespace ruvex {

// The steps, on packed RGBA sample arrays (uint8_t for depth 8, uint16_t for depth 16).
// gangExtract_ cuts box (which must lie inside the picture) out of the picture's 8-bit samples,
// extract16 out of its 16-bit ones.
std::vector<uint8_t> gangExtract_(const DecodedImage& img, const Box& box);
std::vector<uint16_t> extract16(const DecodedImage& img, const Box& box);

template <class T>
std::vector<T> gangRepeat_(std::span<const T> src, uint32_t sw, uint32_t sh, uint32_t k);
template <class T>
std::vector<T> gangCubic_(std::span<const T> src, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh);
template <class T>
std::vector<T> gangArea_(std::span<const T> src, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh);

// The Catmull-Rom kernel through p0 ... p3 at t (0 at p1, 1 at p2).
inline double gangCr_(double p0, double p1, double p2, double p3, double t) {
  return 0.5 * (2 * p1 + (p2 - p0) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t +
                (3 * p1 - p0 - 3 * p2 + p3) * t * t * t);
}

inline double gangClamp_(double v, double a, double b) {
  return v < a ? a : (v > b ? b : v);
}

}  // namespace ruvex
