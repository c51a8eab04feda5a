// Resampling onto the grid: method choice, exact samples of each method, 8 and 16 bits.
#include "engine/resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/gang_error.h"
#include "engine/resample_steps.h"

namespace ruvex {
namespace {

// The same seed gives the same samples on each run. The DPI of 150 differs from the sheet's 300,
// so a result that merely kept the source's DPI would be noticed.
DecodedImage picture(uint32_t w, uint32_t h, int depth, uint32_t seed) {
  DecodedImage img;
  img.w = w;
  img.h = h;
  img.depth = depth;
  img.dpi = 150;
  img.srgb = true;
  std::mt19937 rng(seed);
  const size_t n = size_t(w) * h * 4;
  if (depth == 16) {
    img.px16.resize(n);
    for (auto& v : img.px16) v = uint16_t(rng() % 65536);
  } else {
    img.px.resize(n);
    for (auto& v : img.px) v = uint8_t(rng() % 256);
  }
  // Some fully clear and fully opaque pixels, where premultiplying matters most.
  for (size_t i = 0; i < size_t(w) * h; i += 3) {
    // Only every third pixel is touched, and its parity decides: pixels 0 and 6 become opaque, 3
    // and 9 clear. The colours stay random, so a clear pixel still holds a colour that must not
    // leak.
    const uint32_t a = (i % 2) ? 0 : (depth == 16 ? 65535 : 255);
    if (depth == 16)
      img.px16[i * 4 + 3] = uint16_t(a);
    else
      img.px[i * 4 + 3] = uint8_t(a);
  }
  return img;
}

// i counts samples, not pixels. Both sample types convert to double exactly, so the tests can
// compare with plain equality.
double sampleAt(const DecodedImage& img, size_t i) {
  return img.depth == 16 ? img.px16[i] : img.px[i];
}

// The cubic filter pixel by pixel, sixteen source reads per channel, as the method is defined.
std::vector<double> referenceCubic(const DecodedImage& img, uint32_t dw, uint32_t dh) {
  // Uses no row cache, tables or bands, but filters across and then down in the same order as the
  // engine, so the rounded samples can be expected to match exactly.
  const double fs = img.fullScale();
  const int64_t sw = img.w, sh = img.h;
  const double swd = double(sw), shd = double(sh);
  // Clamps the coordinates so edges repeat, and returns colours already multiplied by alpha;
  // channel 3 is alpha itself.
  auto value = [&](int64_t x, int64_t y, int c) {
    x = std::clamp<int64_t>(x, 0, sw - 1);
    y = std::clamp<int64_t>(y, 0, sh - 1);
    const size_t i = (size_t(y) * sw + x) * 4;
    const double a = sampleAt(img, i + 3) / fs;
    return c == 3 ? a : (sampleAt(img, i + c) / fs) * a;
  };
  std::vector<double> out;
  for (uint32_t y = 0; y < dh; ++y) {
    const double sy = (y + 0.5) * shd / dh - 0.5;
    const double y0 = std::floor(sy), ty = sy - y0;
    for (uint32_t x = 0; x < dw; ++x) {
      const double sx = (x + 0.5) * swd / dw - 0.5;
      const double x0 = std::floor(sx), tx = sx - x0;
      double v[4];
      for (int c = 0; c < 4; ++c) {
        double r[4];
        for (int j = 0; j < 4; ++j) {
          const int64_t yy = int64_t(y0) - 1 + j;
          r[j] = gangCr_(value(int64_t(x0) - 1, yy, c), value(int64_t(x0), yy, c),
                         value(int64_t(x0) + 1, yy, c), value(int64_t(x0) + 2, yy, c), tx);
        }
        v[c] = gangCr_(r[0], r[1], r[2], r[3], ty);
      }
      // Alpha is limited before the division, as storePixel does. An overshooting alpha would
      // otherwise give different colours.
      const double a = gangClamp_(v[3], 0, 1);
      for (int c = 0; c < 3; ++c)
        out.push_back(std::floor((a == 0 ? 0 : gangClamp_(v[c] / a, 0, 1)) * fs + 0.5));
      out.push_back(std::floor(a * fs + 0.5));
    }
  }
  return out;
}

// The area average pixel by pixel over exact coverage.
std::vector<double> referenceArea(const DecodedImage& img, uint32_t dw, uint32_t dh) {
  // Recomputes the coverage for each output pixel, where the engine prepares lists of columns and
  // rows beforehand.
  const double fs = img.fullScale();
  const double sw = img.w, sh = img.h;
  std::vector<double> out;
  for (uint32_t y = 0; y < dh; ++y) {
    const double top = y * sh / dh, bottom = (y + 1) * sh / dh;
    for (uint32_t x = 0; x < dw; ++x) {
      const double left = x * sw / dw, right = (x + 1) * sw / dw;
      double s[4] = {0, 0, 0, 0}, weights = 0;
      // Without the margin, a rounding error in bottom could draw in one more row, which for the
      // last output row would lie beyond the picture.
      for (double iy = std::floor(top); iy < bottom - 0.000000001; ++iy) {
        for (double ix = std::floor(left); ix < right - 0.000000001; ++ix) {
          const double w =
              (std::min(ix + 1, right) - std::max(ix, left)) * (std::min(iy + 1, bottom) - std::max(iy, top));
          const size_t i = (size_t(iy) * img.w + size_t(ix)) * 4;
          const double a = sampleAt(img, i + 3) / fs;
          for (int c = 0; c < 3; ++c) s[c] += (sampleAt(img, i + c) / fs) * a * w;
          s[3] += a * w;
          weights += w;
        }
      }
      // The sums are divided by the covered area first and the colours by the averaged alpha after
      // that.
      const double aa = weights == 0 ? 0 : gangClamp_(s[3] / weights, 0, 1);
      for (int c = 0; c < 3; ++c) {
        out.push_back(std::floor((aa == 0 ? 0 : gangClamp_((s[c] / weights) / aa, 0, 1)) * fs + 0.5));
      }
      out.push_back(std::floor(aa * fs + 0.5));
    }
  }
  return out;
}

std::vector<double> samplesOf(const DecodedImage& img) {
  std::vector<double> out;
  // The count comes from w and h, not from the array's length, so the array that matches depth
  // must hold at least that many samples.
  const size_t n = size_t(img.w) * img.h * 4;
  for (size_t i = 0; i < n; ++i) out.push_back(sampleAt(img, i));
  return out;
}

Box whole(const DecodedImage& img) {
  return {0, 0, double(img.w), double(img.h)};
}

TEST(Resample, sizes_on_the_grid) {
  struct Case {
    Box box;
    double dpi;
    PxSize size;
  };
  // 1000 pixels at 299.7 DPI come to 1001.001 and give 1001, while 10 come to 10.01 and stay 10.
  // One pixel at 1000 DPI would be 0.3 and is raised to 1.
  const Case cases[] = {
      {{0, 0, 600, 400}, 150, {1200, 800}}, {{0, 0, 1000, 10}, 299.7, {1001, 10}},
      {{0, 0, 7, 3}, 300, {7, 3}},          {{0, 0, 1, 1}, 1000, {1, 1}},
      {{0, 0, 72, 144}, 72, {300, 600}},    {{0, 0, 3, 5}, 200, {5, 8}},  // 4.5 and 7.5 round up
  };
  for (const auto& c : cases) EXPECT_EQ(gangPxSize_(c.box, c.dpi, gangExportDpi_()), c.size) << c.box.w;
  EXPECT_THROW(gangPxSize_({0, 0, 1, 1}, 0, 300), GangError);
}

TEST(Resample, whole_picture_at_the_grid_size_is_handed_over_without_a_copy) {
  DecodedImage img = picture(5, 4, 8, 1);
  // The expected samples and the address are taken before the move below, which empties img. The
  // call with an lvalue has to come first for the same reason.
  const auto samples = img.px;
  const uint8_t* data = img.px.data();
  const DecodedImage copy = gangResample_(img, whole(img), 5, 4);
  EXPECT_EQ(copy.px, samples);
  const DecodedImage moved = gangResample_(std::move(img), Box{0, 0, 5, 4}, 5, 4);
  // An equal address shows that the vector's storage itself changed hands; equal samples alone
  // would also pass with a copy.
  EXPECT_EQ(moved.px.data(), data);
  EXPECT_EQ(moved.dpi, 300);
  EXPECT_TRUE(moved.srgb);
}

TEST(Resample, whole_multiples_repeat_each_pixel_exactly) {
  for (const uint32_t k : {2u, 3u, 4u}) {
    for (const int depth : {8, 16}) {
      const DecodedImage img = picture(6, 4, depth, k);
      const DecodedImage out = gangResample_(img, whole(img), 6 * k, 4 * k);
      // Stops here on a mismatch, because sampleAt picks the array by depth and would otherwise
      // read from the wrong one.
      ASSERT_EQ(out.depth, depth);
      // Integer division maps an output pixel to its source: with k = 3, columns 3 to 5 all come
      // from column 1.
      for (uint32_t y = 0; y < 4 * k; ++y)
        for (uint32_t x = 0; x < 6 * k; ++x)
          for (int c = 0; c < 4; ++c)
            ASSERT_EQ(sampleAt(out, (size_t(y) * 6 * k + x) * 4 + c),
                      sampleAt(img, (size_t(y / k) * 6 + x / k) * 4 + c));
    }
  }
}

TEST(Resample, cubic_matches_the_pixel_by_pixel_filter) {
  struct Case {
    uint32_t sw, sh, dw, dh;
  };
  // 1.5 times; 72 to 300 DPI; width growing while height shrinks; a near multiple that is not exact.
  // The last is large enough to be made in bands on several threads.
  const Case cases[] = {{8, 6, 12, 9}, {7, 5, 29, 21}, {9, 12, 14, 5},
                        {4, 4, 9, 8},  {1, 6, 5, 9},   {250, 200, 900, 700}};
  // In 4x4 to 9x8 the height is an exact double but the width is not, so the cubic filter must
  // still be chosen. In 1x6 to 5x9 all four source columns are the same one.
  for (const auto& c : cases) {
    for (const int depth : {8, 16}) {
      const DecodedImage img = picture(c.sw, c.sh, depth, c.dw);
      const DecodedImage out = gangResample_(img, whole(img), c.dw, c.dh);
      EXPECT_EQ(out.depth, depth);
      EXPECT_EQ(samplesOf(out), referenceCubic(img, c.dw, c.dh))
          << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
    }
  }
}

TEST(Resample, area_matches_exact_coverage) {
  struct Case {
    uint32_t sw, sh, dw, dh;
  };
  // 10x10 to 7x10 keeps the height, so each output row covers one source row. 5x9 to 1x1 averages
  // the whole picture, and the last case has enough work to be split into bands.
  const Case cases[] = {{8, 6, 4, 3}, {7, 5, 3, 2},   {10, 10, 7, 10},
                        {5, 9, 1, 1}, {13, 11, 6, 5}, {1800, 1400, 900, 700}};
  for (const auto& c : cases) {
    for (const int depth : {8, 16}) {
      const DecodedImage img = picture(c.sw, c.sh, depth, c.dh);
      EXPECT_EQ(samplesOf(gangResample_(img, whole(img), c.dw, c.dh)), referenceArea(img, c.dw, c.dh))
          << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
    }
  }
}

TEST(Resample, clear_pixels_do_not_darken_colour) {
  DecodedImage img = picture(2, 2, 8, 0);
  img.px = {255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // One opaque red pixel among three clear ones: alpha averages 0.25, which is 63.75 and rounds to
  // 64. Red is 0.25 / 0.25 = 1, so it stays 255 instead of fading.
  EXPECT_EQ(gangResample_(img, whole(img), 1, 1).px, (std::vector<uint8_t>{255, 0, 0, 64}));

  // A clear area comes out at colour 0 and alpha 0 from the filtering methods, whatever colour
  // its clear pixels held; copying and repetition keep the samples as they are.
  for (const auto& [dw, dh] : std::vector<std::pair<uint32_t, uint32_t>>{{3, 3}, {1, 1}, {5, 7}, {6, 2}}) {
    // From 4x4, the targets 3x3 and 1x1 take the area average and 5x7 and 6x2 the cubic filter.
    // Only alpha is cleared, so the random colours are still there to leak.
    DecodedImage clear = picture(4, 4, 16, 3);
    for (size_t i = 0; i < clear.px16.size(); i += 4) clear.px16[i + 3] = 0;
    const auto out = gangResample_(clear, whole(clear), dw, dh);
    EXPECT_TRUE(std::all_of(out.px16.begin(), out.px16.end(), [](uint16_t v) { return v == 0; })) << dw;
  }
}

TEST(Resample, cubic_overshoot_stays_in_range_and_edges_repeat) {
  // A hard opaque black and white edge overshoots on both sides; samples stay 0 ... 255.
  DecodedImage edge = picture(4, 1, 8, 0);
  edge.px = {0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255};
  const auto out = gangResample_(edge, whole(edge), 11, 1);
  EXPECT_EQ(samplesOf(out), referenceCubic(edge, 11, 1));
  // The kernel's weights add up to 1, so a fully opaque picture keeps full alpha even where the
  // colours overshoot.
  EXPECT_EQ(out.px[3], 255);

  // One pixel wide: every column of the enlargement is the same.
  const DecodedImage narrow = picture(1, 5, 8, 9);
  // The width grows fourfold but the height from 5 to 8, so this is cubic and not repetition.
  const auto wide = gangResample_(narrow, whole(narrow), 4, 8);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 1; x < 4; ++x)
      for (int c = 0; c < 4; ++c) EXPECT_EQ(wide.px[(y * 4 + x) * 4 + c], wide.px[(y * 4) * 4 + c]);
}

TEST(Resample, boxes_sizes_and_limits) {
  const DecodedImage img = picture(9, 7, 8, 4);
  const Box box{2, 3, 4, 2};
  // The cut-out: the box's own rows, unchanged at its own size.
  const auto cut = gangResample_(img, box, 4, 2);
  // The offsets 3 and 2 are the box's corner, and 9 is the width of the full picture against 4 for
  // the cut-out.
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 4; ++x)
      for (int c = 0; c < 4; ++c)
        EXPECT_EQ(cut.px[(y * 4 + x) * 4 + c], img.px[((y + 3) * 9 + x + 2) * 4 + c]);
  EXPECT_EQ(gangExtract_(img, box), cut.px);
  // A requested size of 0 counts as 1.
  const auto one = gangResample_(img, box, 0, 0);
  EXPECT_EQ(one.w, 1u);
  EXPECT_EQ(one.h, 1u);
  // The box would end at column 10 in a picture 9 wide.
  EXPECT_THROW(gangResample_(img, Box{5, 0, 5, 7}, 5, 7), GangError);
  // This size would need 40,000,000,000 bytes of samples. It is refused before the output is
  // allocated, so the test itself needs little memory.
  EXPECT_THROW(gangResample_(img, box, 100000, 100000), GangError);
}

}  // namespace
}  // namespace ruvex
