// Trim box, dust stripping and soft-edge facts: one pass over the samples each.
#include "engine/trim.h"

#include <algorithm>
#include <cmath>

namespace ruvex {

namespace {

double limitFaint(double faint) {
  if (std::isnan(faint)) return GANG_FAINT_;
  return std::clamp(faint, 0.0, 1.0);
}

template <class T>
std::optional<Box> trimBoxOf(const std::vector<T>& px, uint32_t w, uint32_t h, uint32_t t) {
  if (w == 0 || h == 0) return std::nullopt;  // no pixels, however many empty rows the header claims
  int64_t firstRow = -1, lastRow = -1;
  int64_t firstCol = w, lastCol = -1;
  const T* p = px.data();
  for (uint32_t y = 0; y < h; ++y) {
    const T* row = p + size_t(y) * w * 4;
    bool any = false;
    for (uint32_t x = 0; x < w; ++x) {
      if (row[size_t(x) * 4 + 3] > t) {
        any = true;
        firstCol = std::min<int64_t>(firstCol, x);
        lastCol = std::max<int64_t>(lastCol, x);
      }
    }
    if (any) {
      if (firstRow < 0) firstRow = y;
      lastRow = y;
    }
  }
  if (firstRow < 0) return std::nullopt;
  return Box{double(firstCol), double(firstRow), double(lastCol - firstCol + 1),
             double(lastRow - firstRow + 1)};
}

template <class T>
size_t stripDustOf(std::vector<T>& px, uint32_t t) {
  size_t cleared = 0;
  for (size_t i = 0; i + 3 < px.size(); i += 4) {
    const T a = px[i + 3];
    if (a != 0 && a <= t) {
      px[i] = px[i + 1] = px[i + 2] = px[i + 3] = 0;
      ++cleared;
    }
  }
  return cleared;
}

template <class T>
AlphaStats alphaStatsOf(const std::vector<T>& px, uint32_t w, uint32_t h, uint32_t lo, uint32_t hi) {
  AlphaStats s;
  if (w == 0 || h == 0) return s;
  auto semi = [&](size_t i) {
    const T a = px[i * 4 + 3];
    return a >= lo && a <= hi;
  };
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const size_t i = size_t(y) * w + x;
      const T a = px[i * 4 + 3];
      if (a < lo) continue;
      ++s.visible;
      if (a > hi) continue;
      ++s.semi;
      const bool inside = x >= 1 && x + 2 <= w && y >= 1 && y + 2 <= h;
      if (inside && semi(i - 1) && semi(i + 1) && semi(i - w) && semi(i + w)) ++s.soft;
    }
  }
  if (s.visible > 0) s.softPct = std::floor(double(s.soft) / double(s.visible) * 1000 + 0.5) / 10;
  s.haloRisk = s.softPct >= GANG_HALO_PCT_;
  return s;
}

}  // namespace

uint32_t gangFaintThreshold(int depth, double faint) {
  const double full = depth == 16 ? 65535 : 255;
  return static_cast<uint32_t>(std::floor(limitFaint(faint) * full));
}

std::optional<Box> gangTrimBox_(const DecodedImage& img, double faint) {
  const uint32_t t = gangFaintThreshold(img.depth, faint);
  return img.depth == 16 ? trimBoxOf(img.px16, img.w, img.h, t) : trimBoxOf(img.px, img.w, img.h, t);
}

size_t gangStripDust_(DecodedImage& img, double faint) {
  const uint32_t t = gangFaintThreshold(img.depth, faint);
  return img.depth == 16 ? stripDustOf(img.px16, t) : stripDustOf(img.px, t);
}

AlphaStats gangAlphaStats_(const DecodedImage& img) {
  return img.depth == 16 ? alphaStatsOf(img.px16, img.w, img.h, kSoftLo16, kSoftHi16)
                         : alphaStatsOf(img.px, img.w, img.h, kSoftLo8, kSoftHi8);
}

}  // namespace ruvex
