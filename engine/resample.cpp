// Resampling onto the sheet grid. Colour is premultiplied by alpha while filtering and divided out
// at the end, so clear pixels never darken or tint their neighbours.
#include "engine/resample.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "engine/gang_error.h"
#include "engine/parallel.h"
#include "engine/png_reader.h"
#include "engine/resample_steps.h"

namespace ruvex {

namespace {

// shellOf writes this into each result whatever the source's DPI was, because the samples then lie
// on the sheet grid.
constexpr double kExportDpi = 300;

template <class T>
constexpr double fullScaleOf() {
  return sizeof(T) == 2 ? 65535.0 : 255.0;
}

// sample / full scale for every sample value: the same double the division gives, without dividing.
template <class T>
const std::vector<double>& unitTable() {
  // A function-local static is built once per sample type, on first use, and its initialisation is
  // thread-safe, so bands running in parallel can share it. It has 256 or 65536 entries, one for
  // each value of T, which is why callers index it with a sample and no range check.
  static const std::vector<double> table = [] {
    const size_t n = size_t(std::numeric_limits<T>::max()) + 1;
    std::vector<double> t(n);
    for (size_t v = 0; v < n; ++v) t[v] = double(v) / fullScaleOf<T>();
    return t;
  }();
  return table;
}

// Floor sends halves upward for negative values too: 4.5 gives 5 and -0.5 gives 0.
inline double roundHalfUp(double v) {
  return std::floor(v + 0.5);
}

// The same rounding for a value already limited to 0 ... full scale: truncation is floor there,
// and far cheaper than floor on processors without a rounding instruction.
template <class T>
inline T roundSample(double v) {
  return static_cast<T>(static_cast<int32_t>(v + 0.5));
}

// Turns filtered premultiplied values back into straight samples.
template <class T>
inline void storePixel(T* out, double r, double g, double b, double a) {
  constexpr double fs = fullScaleOf<T>();
  // The cubic filter can overshoot, so alpha is limited before it is used as the divisor.
  // Otherwise the colours would be divided by a value that differs from the alpha being stored.
  a = gangClamp_(a, 0, 1);
  auto colour = [&](double c) {
    // A clear pixel has no colour to recover, and 0 / 0 would give NaN, so it is stored as 0.
    // Example at 8 bits: red 0.25 with alpha 0.25 gives 1, stored as 255, while alpha becomes
    // 63.75 and rounds to 64.
    const double v = a == 0 ? 0 : gangClamp_(c / a, 0, 1);
    return roundSample<T>(v * fs);
  };
  out[0] = colour(r);
  out[1] = colour(g);
  out[2] = colour(b);
  out[3] = roundSample<T>(a * fs);
}

// One source row as premultiplied doubles: R*a, G*a, B*a, a for every pixel.
template <class T>
void premultiplyRow(const T* src, uint32_t sw, double* out) {
  const auto& unit = unitTable<T>();
  for (uint32_t x = 0; x < sw; ++x, src += 4, out += 4) {
    const double a = unit[src[3]];
    out[0] = unit[src[0]] * a;
    out[1] = unit[src[1]] * a;
    out[2] = unit[src[2]] * a;
    out[3] = a;
  }
}

// Called before the output is allocated. The limit is divided by the bytes per pixel (four samples
// of one or two bytes) instead of multiplying the pixel count, since the product of two 32-bit
// sides fits 64 bits but eight times that might not.
void checkResultSize(uint32_t dw, uint32_t dh, int depth) {
  const uint64_t perPixel = depth == 16 ? 8 : 4;
  if (uint64_t{dw} * uint64_t{dh} > kMaxSampleBytes / perPixel) {
    throw GangError("the picture is too large to bring onto the sheet (" + std::to_string(dw) + " × " +
                    std::to_string(dh) + " pixels)");
  }
}

// A box in whole pixels that checkedBox has found to lie inside the picture. extract relies on
// this and does no bounds checks of its own.
struct IntBox {
  uint32_t x, y, w, h;
};

IntBox checkedBox(const DecodedImage& img, const Box& box) {
  // All conditions must hold, so a NaN coordinate fails the comparisons and ends in the exception.
  // The range is settled before the conversion to unsigned integers below. A box at x = 5 with
  // width 5 is refused in a picture 9 wide, because 10 > 9.
  const bool whole = box.x >= 0 && box.y >= 0 && box.w >= 1 && box.h >= 1 && box.x + box.w <= img.w &&
                     box.y + box.h <= img.h && box.x == std::floor(box.x) && box.y == std::floor(box.y) &&
                     box.w == std::floor(box.w) && box.h == std::floor(box.h);
  if (!whole) throw GangError("the box does not lie inside the picture");
  return {uint32_t(box.x), uint32_t(box.y), uint32_t(box.w), uint32_t(box.h)};
}

template <class T>
std::vector<T> extract(const std::vector<T>& px, uint32_t imgW, const IntBox& b) {
  std::vector<T> out(size_t(b.w) * b.h * 4);
  for (uint32_t y = 0; y < b.h; ++y) {
    // Widening to size_t comes before the multiplication, so the offset is not computed in 32
    // bits. The factor 4 turns pixels into samples.
    const T* from = px.data() + (size_t(b.y + y) * imgW + b.x) * 4;
    std::memcpy(out.data() + size_t(y) * b.w * 4, from, size_t(b.w) * 4 * sizeof(T));
  }
  return out;
}

enum class Method { Copy, Repeat, Area, Cubic };

// The order of the tests matters: equal sizes must be caught before Area, which would accept them
// too. k is written only when the answer is Repeat. Examples: 6x4 to 12x8 is Repeat with k = 2,
// 10x10 to 7x10 is Area, 8x6 to 12x9 is Cubic, and 9x12 to 14x5 is Cubic because one side grows.
Method methodFor(uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh, uint32_t& k) {
  if (dw == sw && dh == sh) return Method::Copy;
  const double ratio = double(dw) / double(sw);
  const double whole = roundHalfUp(ratio);
  // The ratio only proposes a factor; the 64-bit integer products decide. A target one pixel off a
  // multiple is therefore not repeated, even on a picture so wide that the ratio falls within the
  // tolerance.
  if (ratio >= 2 && std::abs(ratio - whole) <= 0.000001 && uint64_t{dw} == uint64_t{sw} * uint64_t(whole) &&
      uint64_t{dh} == uint64_t{sh} * uint64_t(whole)) {
    k = uint32_t(whole);
    return Method::Repeat;
  }
  if (dw <= sw && dh <= sh) return Method::Area;
  return Method::Cubic;
}

template <class T>
std::vector<T> resampleSamples(std::span<const T> src, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh) {
  uint32_t k = 1;
  switch (methodFor(sw, sh, dw, dh, k)) {
    case Method::Copy:
      return {src.begin(), src.end()};
    case Method::Repeat:
      return gangRepeat_(src, sw, sh, k);
    case Method::Area:
      return gangArea_(src, sw, sh, dw, dh);
    case Method::Cubic:
      break;
  }
  return gangCubic_(src, sw, sh, dw, dh);
}

// Carries over depth and colour tagging but leaves both sample arrays empty. The caller must fill
// the one that matches depth, with dw * dh * 4 samples.
DecodedImage shellOf(const DecodedImage& img, uint32_t dw, uint32_t dh) {
  DecodedImage out;
  out.w = dw;
  out.h = dh;
  out.depth = img.depth;
  out.dpi = kExportDpi;
  out.icc = img.icc;
  out.srgb = img.srgb;
  out.color = img.color;
  return out;
}

template <class T>
std::vector<T> resampleBox(const std::vector<T>& px, uint32_t imgW, const IntBox& b, uint32_t dw,
                           uint32_t dh) {
  if (b.x == 0 && b.y == 0 && b.w == imgW) {
    // The box holds whole rows from the top: those rows are already packed.
    return resampleSamples(std::span<const T>(px.data(), size_t(b.w) * b.h * 4), b.w, b.h, dw, dh);
  }
  // Any other box has rows that are not adjacent in memory or do not start at the top, so it is
  // packed first; the filters then see a picture of exactly the box's size. Edge pixels are thus
  // repeated from inside the box, and art outside it never bleeds in.
  const auto cut = extract(px, imgW, b);
  uint32_t k = 1;
  // At equal size the cut-out is already the result, and resampleSamples would only copy it again.
  if (methodFor(b.w, b.h, dw, dh, k) == Method::Copy) return cut;
  return resampleSamples(std::span<const T>(cut), b.w, b.h, dw, dh);
}

}  // namespace

double gangExportDpi_() {
  return kExportDpi;
}

PxSize gangPxSize_(const Box& box, double srcDpi, double dpi) {
  // Written as a negated comparison so that NaN is refused along with zero and negative values.
  if (!(srcDpi > 0) || !std::isfinite(srcDpi)) throw GangError("a DPI must be a number above 0");
  auto side = [&](double n) {
    // The minimum of 1 keeps tiny art from vanishing: 1 pixel at 1000 DPI is 0.3 on a 300 grid and
    // becomes 1. A side of 3 at 200 DPI is 4.5 and rounds to 5.
    const double v = roundHalfUp(std::max(1.0, n / srcDpi * dpi));
    // Converting a double beyond the range of uint32_t is undefined, so such a side is held at the
    // largest value instead.
    if (!(v < 4294967295.0)) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(v);
  };
  return {side(box.w), side(box.h)};
}

std::vector<uint8_t> gangExtract_(const DecodedImage& img, const Box& box) {
  return extract(img.px, img.w, checkedBox(img, box));
}

std::vector<uint16_t> extract16(const DecodedImage& img, const Box& box) {
  return extract(img.px16, img.w, checkedBox(img, box));
}

template <class T>
std::vector<T> gangRepeat_(std::span<const T> src, uint32_t sw, uint32_t sh, uint32_t k) {
  // Lengths here are in samples, not pixels: sw = 6 and k = 2 give 48. Each source row is widened
  // once into the first of its k output rows, and that finished row is then copied downward.
  const size_t outRow = size_t(sw) * k * 4;
  std::vector<T> out(outRow * sh * k);
  for (uint32_t y = 0; y < sh; ++y) {
    T* first = out.data() + size_t(y) * k * outRow;
    const T* from = src.data() + size_t(y) * sw * 4;
    T* to = first;
    for (uint32_t x = 0; x < sw; ++x, from += 4) {
      for (uint32_t r = 0; r < k; ++r, to += 4) std::memcpy(to, from, 4 * sizeof(T));
    }
    // Starts at 1 because row 0 of the block is the one being copied from.
    for (uint32_t r = 1; r < k; ++r) std::memcpy(first + r * outRow, first, outRow * sizeof(T));
  }
  return out;
}

namespace {

// Runs rows(begin, end) over bands of the output rows on several threads. Every output row is
// computed exactly as on one thread, so the result does not depend on the number of threads.
void forRowBands(uint32_t rows, uint64_t workPerRow, const std::function<void(uint32_t, uint32_t)>& run) {
  constexpr uint64_t kWorkPerThread = uint64_t{1} << 20;  // below this a thread costs more than it saves
  // The caller's estimate of work per row sets the number of bands. For example, 700 rows of 3600
  // units are 2,520,000 units, which allows two bands.
  const uint64_t byWork = std::max<uint64_t>(1, uint64_t{rows} * workPerRow / kWorkPerThread);
  // Limiting by rows keeps every band from being empty.
  const auto bands = uint32_t(std::min<uint64_t>({byWork, rows, usableCores(), 16}));
  if (bands <= 1) return run(0, rows);
  parallelFor(bands, bands, [&](size_t band, unsigned) {
    // A band ends where the next begins, so the bands cover each row exactly once and write to
    // separate parts of the output. Two bands over 700 rows are 0 to 350 and 350 to 700. The
    // products need 64 bits.
    run(uint32_t(uint64_t{rows} * band / bands), uint32_t(uint64_t{rows} * (band + 1) / bands));
  });
}

// Output rows [begin, end) of the cubic filter. Source rows filtered across are computed once each
// and kept while the four output rows that use them are made.
template <class T>
void cubicRows(std::span<const T> src, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh,
               const std::vector<std::array<uint32_t, 4>>& cols, const std::vector<double>& tx,
               uint32_t begin, uint32_t end, T* out) {
  // Filters across first, then down. The index is signed because the rows wanted near the top
  // start below 0; clamping repeats the edge row.
  auto clampIndex = [](int64_t i, uint32_t n) { return uint32_t(std::clamp<int64_t>(i, 0, int64_t(n) - 1)); };
  struct Slot {
    // No source row has this number, so an unfilled slot never matches.
    int64_t row = -1;
    uint64_t usedAt = 0;  // the output row that last asked for it, plus one
    std::vector<double> values;
  };
  // The slots belong to this call, so bands share no mutable state. A source row needed on both
  // sides of a band boundary is computed once in each band.
  std::array<Slot, 4> slots;
  // Sized once and never resized, which keeps the pointers returned by across valid while slots
  // are refilled.
  for (auto& s : slots) s.values.resize(size_t(dw) * 4);
  std::vector<double> prem(size_t(sw) * 4);
  uint64_t now = 0;
  auto across = [&](uint32_t row) -> const double* {
    for (auto& s : slots) {
      if (s.row == row) {
        s.usedAt = now;
        return s.values.data();
      }
    }
    // The least recently used slot: never one that the current output row already holds, since an
    // output row needs at most four rows.
    Slot& s = *std::min_element(slots.begin(), slots.end(),
                                [](const Slot& l, const Slot& r) { return l.usedAt < r.usedAt; });
    s.row = row;
    s.usedAt = now;
    premultiplyRow(src.data() + size_t(row) * sw * 4, sw, prem.data());
    double* o = s.values.data();
    for (uint32_t x = 0; x < dw; ++x, o += 4) {
      const double* p0 = &prem[size_t(cols[x][0]) * 4];
      const double* p1 = &prem[size_t(cols[x][1]) * 4];
      const double* p2 = &prem[size_t(cols[x][2]) * 4];
      const double* p3 = &prem[size_t(cols[x][3]) * 4];
      // Alpha goes through the same weights as the premultiplied colours, which is what makes the
      // later division by alpha give back a colour.
      for (int c = 0; c < 4; ++c) o[c] = gangCr_(p0[c], p1[c], p2[c], p3[c], tx[x]);
    }
    return s.values.data();
  };
  for (uint32_t y = begin; y < end; ++y) {
    // Pixel centres are aligned, hence the two halves. With sh = 6 and dh = 9, row 0 falls at
    // -0.167, so y0 is -1 and ty 0.833; the rows -2, -1, 0, 1 are clamped to 0, 0, 0, 1.
    const double sy = (y + 0.5) * sh / dh - 0.5;
    const double y0 = std::floor(sy);
    const double ty = sy - y0;
    std::array<const double*, 4> rows{};
    // Must be set before the four calls to across, because it marks their slots as newest and so
    // protects them from eviction within this output row.
    now = uint64_t{y} + 1;
    for (int j = 0; j < 4; ++j) rows[j] = across(clampIndex(int64_t(y0) - 1 + j, sh));
    // out points at the start of the whole picture and y is an absolute row, not one counted from
    // begin.
    T* o = out + size_t(y) * dw * 4;
    for (uint32_t x = 0; x < dw; ++x, o += 4) {
      const size_t i = size_t(x) * 4;
      double v[4];
      for (int c = 0; c < 4; ++c)
        v[c] = gangCr_(rows[0][i + c], rows[1][i + c], rows[2][i + c], rows[3][i + c], ty);
      storePixel(o, v[0], v[1], v[2], v[3]);
    }
  }
}

// One source column or row and the length of it that is covered, more than 0 and at most 1 source
// pixel.
struct Tap {
  uint32_t index;
  double weight;
};

// The source pixels each output column (or row) covers, with the covered length of each.
std::vector<std::vector<Tap>> areaTaps(uint32_t s, uint32_t d) {
  // Going from 7 to 3, output 0 covers 0 to 2.333 and takes pixels 0 and 1 whole and 0.333 of
  // pixel 2. Output 1 then starts with the remaining 0.667 of pixel 2.
  std::vector<std::vector<Tap>> all(d);
  for (uint32_t o = 0; o < d; ++o) {
    const double lo = double(o) * s / d;
    const double hi = double(o + 1) * s / d;
    // The small margin keeps a rounding error in hi from adding a sliver of the next pixel, and i
    // < s keeps the index inside the source.
    for (double i = std::floor(lo); i < hi - 0.000000001 && i < s; i += 1) {
      all[o].push_back({uint32_t(i), std::min(i + 1, hi) - std::max(i, lo)});
    }
  }
  return all;
}

template <class T>
void areaRows(std::span<const T> src, uint32_t sw, uint32_t dw, const std::vector<std::vector<Tap>>& colTaps,
              const std::vector<std::vector<Tap>>& rowTaps, uint32_t begin, uint32_t end, T* out) {
  const auto& unit = unitTable<T>();
  for (uint32_t y = begin; y < end; ++y) {
    T* o = out + size_t(y) * dw * 4;
    for (uint32_t x = 0; x < dw; ++x, o += 4) {
      double r = 0, g = 0, b = 0, a = 0, weights = 0;
      for (const Tap& ty : rowTaps[y]) {
        const T* row = src.data() + size_t(ty.index) * sw * 4;
        for (const Tap& tx : colTaps[x]) {
          // The product of the two covered lengths is the covered area of this source pixel.
          const double w = tx.weight * ty.weight;
          const T* p = row + size_t(tx.index) * 4;
          const double pa = unit[p[3]];
          r += unit[p[0]] * pa * w;
          g += unit[p[1]] * pa * w;
          b += unit[p[2]] * pa * w;
          a += pa * w;
          weights += w;
        }
      }
      // Guards the divisions below; with nothing covered the pixel comes out clear.
      if (weights == 0) {
        storePixel<T>(o, 0, 0, 0, 0);
        continue;
      }
      storePixel(o, r / weights, g / weights, b / weights, a / weights);
    }
  }
}

}  // namespace

template <class T>
std::vector<T> gangCubic_(std::span<const T> src, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh) {
  dw = std::max(dw, 1u);
  dh = std::max(dh, 1u);
  // Where each output column falls: the four source columns (edges repeat) and the fraction.
  std::vector<std::array<uint32_t, 4>> cols(dw);
  std::vector<double> tx(dw);
  // Column positions are the same for every output row, so they are worked out once and only read
  // by the bands. With sw = 8 and dw = 12, column 4 falls at 2.5 and uses source columns 1 to 4
  // with a fraction of 0.5.
  for (uint32_t x = 0; x < dw; ++x) {
    const double sx = (x + 0.5) * sw / dw - 0.5;
    const double x0 = std::floor(sx);
    tx[x] = sx - x0;
    for (int j = 0; j < 4; ++j)
      cols[x][j] = uint32_t(std::clamp<int64_t>(int64_t(x0) - 1 + j, 0, int64_t(sw) - 1));
  }
  std::vector<T> out(size_t(dw) * dh * 4);
  forRowBands(dh, uint64_t{dw} * 4, [&](uint32_t begin, uint32_t end) {
    cubicRows(src, sw, sh, dw, dh, cols, tx, begin, end, out.data());
  });
  return out;
}

template <class T>
std::vector<T> gangArea_(std::span<const T> src, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh) {
  dw = std::max(dw, 1u);
  dh = std::max(dh, 1u);
  const auto colTaps = areaTaps(sw, dw);
  const auto rowTaps = areaTaps(sh, dh);
  std::vector<T> out(size_t(dw) * dh * 4);
  // Estimates the source pixels read for one output row. For 1800x1400 to 900x700 that is 1800 * 3
  // = 5400, enough over 700 rows for three bands.
  const uint64_t perRow = uint64_t{sw} * (uint64_t{sh} / dh + 1);
  forRowBands(dh, perRow, [&](uint32_t begin, uint32_t end) {
    areaRows(src, sw, dw, colTaps, rowTaps, begin, end, out.data());
  });
  return out;
}

// The header only declares these templates and their bodies are in this source file, so other
// source files can link only to the sample types instantiated here. A new sample type needs its
// own lines, placed after the definitions.
template std::vector<uint8_t> gangRepeat_(std::span<const uint8_t>, uint32_t, uint32_t, uint32_t);
template std::vector<uint16_t> gangRepeat_(std::span<const uint16_t>, uint32_t, uint32_t, uint32_t);
template std::vector<uint8_t> gangCubic_(std::span<const uint8_t>, uint32_t, uint32_t, uint32_t, uint32_t);
template std::vector<uint16_t> gangCubic_(std::span<const uint16_t>, uint32_t, uint32_t, uint32_t, uint32_t);
template std::vector<uint8_t> gangArea_(std::span<const uint8_t>, uint32_t, uint32_t, uint32_t, uint32_t);
template std::vector<uint16_t> gangArea_(std::span<const uint16_t>, uint32_t, uint32_t, uint32_t, uint32_t);

DecodedImage gangResample_(const DecodedImage& img, const Box& box, uint32_t dw, uint32_t dh) {
  // Raised to 1 first, so that the size check, the shell and the filters all work with the same
  // size.
  dw = std::max(dw, 1u);
  dh = std::max(dh, 1u);
  const IntBox b = checkedBox(img, box);
  // Stays ahead of the resampling, which allocates the output.
  checkResultSize(dw, dh, img.depth);
  DecodedImage out = shellOf(img, dw, dh);
  if (img.depth == 16)
    out.px16 = resampleBox(img.px16, img.w, b, dw, dh);
  else
    out.px = resampleBox(img.px, img.w, b, dw, dh);
  return out;
}

DecodedImage gangResample_(DecodedImage&& img, const Box& box, uint32_t dw, uint32_t dh) {
  // The box is checked before anything is moved, so a refused box leaves the caller's picture
  // intact.
  const IntBox b = checkedBox(img, box);
  if (b.x == 0 && b.y == 0 && b.w == img.w && b.h == img.h && std::max(dw, 1u) == img.w &&
      std::max(dh, 1u) == img.h) {
    // Taken while img is still whole; afterwards its sample arrays are handed over and the caller
    // must not count on them.
    DecodedImage out = shellOf(img, img.w, img.h);
    out.px = std::move(img.px);
    out.px16 = std::move(img.px16);
    return out;
  }
  // A named rvalue reference is itself an lvalue, so this reaches the copying overload and does
  // not call itself; the cast spells that out.
  return gangResample_(static_cast<const DecodedImage&>(img), box, dw, dh);
}

}  // namespace ruvex
