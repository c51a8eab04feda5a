// Trim box, dust stripping and soft-edge facts of a decoded picture, all driven by one faint level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/box.h"
#include "engine/decoded_image.h"

namespace ruvex {

inline constexpr double GANG_FAINT_ = 0.03;  // the faint level, a fraction of full opacity
inline constexpr int GANG_SEMI_MAX_ = 230;   // highest 8-bit alpha that is still semi-transparent
inline constexpr double GANG_HALO_PCT_ = 1;  // soft share of visible art (%) from which halos are a risk

// Bounds of the soft-edge count: visible from lo, semi-transparent from lo to hi inclusive.
inline constexpr uint32_t kSoftLo8 = 8;                // floor(0.03 * 255) + 1
inline constexpr uint32_t kSoftHi8 = GANG_SEMI_MAX_;   // 230
inline constexpr uint32_t kSoftLo16 = kSoftLo8 * 257;  // 2056
inline constexpr uint32_t kSoftHi16 = kSoftHi8 * 257;  // 59110

// The faint threshold t = floor(faint * full scale): 7 at 8 bits and 1966 at 16 bits for 0.03.
// An alpha of t or less is faint. faint is limited to 0 ... 1.
uint32_t gangFaintThreshold(int depth, double faint);

// The smallest box around every pixel whose alpha is above the faint threshold, in picture pixels;
// none when no pixel is (a fully transparent picture, or one holding only faint specks).
std::optional<Box> gangTrimBox_(const DecodedImage& img, double faint = GANG_FAINT_);

// Clears (R = G = B = A = 0) every pixel whose alpha is not 0 and at most the faint threshold, and
// returns how many were cleared. Never changes the trim box for the same faint level.
size_t gangStripDust_(DecodedImage& img, double faint = GANG_FAINT_);

struct AlphaStats {
  uint64_t visible = 0;   // alpha at least lo
  uint64_t semi = 0;      // visible and alpha at most hi
  uint64_t soft = 0;      // semi-transparent, off the border, with four semi-transparent edge neighbours
  double softPct = 0;     // soft / visible as a percentage with one decimal; 0 when nothing is visible
  bool haloRisk = false;  // softPct >= GANG_HALO_PCT_
};

AlphaStats gangAlphaStats_(const DecodedImage& img);

}  // namespace ruvex
