// Trim box, dust stripping and soft-edge facts: one pass over the samples each.
#include "engine/trim.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/parallel.h"

namespace ruvex {

namespace {

double limitFaint(double faint) {
  if (std::isnan(faint)) return GANG_FAINT_;
  return std::clamp(faint, 0.0, 1.0);
}

// The art's extent within rows y0 ... y1 - 1: the first and last rows and columns holding a pixel
// above the faint level. A row is searched from the left up to its first such pixel and from the
// right only down to the right edge found so far, so a row of art costs its two margins; only
// empty rows are read whole.
struct Extent {
  int64_t firstRow = -1, lastRow = -1;
  int64_t firstCol = std::numeric_limits<int64_t>::max(), lastCol = -1;
};

template <class T>
Extent extentOf(const T* px, uint32_t w, uint32_t y0, uint32_t y1, uint32_t t) {
  Extent e;
  for (uint32_t y = y0; y < y1; ++y) {
    const T* alpha = px + size_t(y) * w * 4 + 3;
    uint32_t x = 0;
    while (x < w && alpha[size_t(x) * 4] <= t) ++x;
    if (x == w) continue;
    if (e.firstRow < 0) e.firstRow = y;
    e.lastRow = y;
    e.firstCol = std::min<int64_t>(e.firstCol, x);
    int64_t r = int64_t{w} - 1;
    while (r > e.lastCol && alpha[size_t(r) * 4] <= t) --r;
    e.lastCol = std::max(e.lastCol, r);
  }
  return e;
}

// Pictures of at least this many pixels are searched in bands of rows on several cores.
constexpr uint64_t kBandedPixels = uint64_t{4} << 20;

template <class T>
std::optional<Box> trimBoxOf(const std::vector<T>& px, uint32_t w, uint32_t h, uint32_t t) {
  if (w == 0 || h == 0) return std::nullopt;  // no pixels, however many empty rows the header claims
  const uint64_t pixels = uint64_t{w} * h;
  const unsigned bands =
      pixels < kBandedPixels ? 1u : std::min<unsigned>(usableCores(), std::min<uint32_t>(h, 16));
  std::vector<Extent> found(bands);
  parallelFor(bands, bands, [&](size_t b, unsigned) {
    const auto y0 = static_cast<uint32_t>(uint64_t{h} * b / bands);
    const auto y1 = static_cast<uint32_t>(uint64_t{h} * (b + 1) / bands);
    found[b] = extentOf(px.data(), w, y0, y1, t);
  });
  Extent e;
  for (const Extent& f : found) {
    if (f.firstRow < 0) continue;
    if (e.firstRow < 0) e.firstRow = f.firstRow;
    e.lastRow = f.lastRow;
    e.firstCol = std::min(e.firstCol, f.firstCol);
    e.lastCol = std::max(e.lastCol, f.lastCol);
  }
  if (e.firstRow < 0) return std::nullopt;
  return Box{double(e.firstCol), double(e.firstRow), double(e.lastCol - e.firstCol + 1),
             double(e.lastRow - e.firstRow + 1)};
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
