// Trim box, dust stripping and soft-edge facts on small made-up pictures.
#include "engine/trim.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace ruvex {
namespace {

// A clear picture of w x h at the given depth; set() puts one pixel's alpha (colour 100).
struct Picture {
  DecodedImage img;
  Picture(uint32_t w, uint32_t h, int depth = 8) {
    img.w = w;
    img.h = h;
    img.depth = depth;
    if (depth == 16)
      img.px16.assign(size_t(w) * h * 4, 0);
    else
      img.px.assign(size_t(w) * h * 4, 0);
  }
  Picture& set(uint32_t x, uint32_t y, uint32_t a) {
    const size_t i = (size_t(y) * img.w + x) * 4;
    for (int c = 0; c < 4; ++c) {
      const uint32_t v = c == 3 ? a : 100;
      if (img.depth == 16)
        img.px16[i + c] = uint16_t(v);
      else
        img.px[i + c] = uint8_t(v);
    }
    return *this;
  }
  Picture& fill(uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, uint32_t a) {
    for (uint32_t y = y0; y < y0 + h; ++y)
      for (uint32_t x = x0; x < x0 + w; ++x) set(x, y, a);
    return *this;
  }
};

TEST(Trim, faint_thresholds_follow_the_depth) {
  EXPECT_EQ(gangFaintThreshold(8, GANG_FAINT_), 7u);
  EXPECT_EQ(gangFaintThreshold(16, GANG_FAINT_), 1966u);
  EXPECT_EQ(gangFaintThreshold(8, 0), 0u);
  EXPECT_EQ(kSoftLo16, 2056u);
  EXPECT_EQ(kSoftHi16, 59110u);
}

TEST(Trim, box_ignores_faint_pixels) {
  struct Case {
    int depth;
    uint32_t alpha;
    double faint;
    bool boxed;
  };
  const Case cases[] = {{8, 0, GANG_FAINT_, false},    {8, 7, GANG_FAINT_, false},
                        {8, 8, GANG_FAINT_, true},     {16, 1966, GANG_FAINT_, false},
                        {16, 1967, GANG_FAINT_, true}, {8, 1, 0, true}};
  for (const auto& c : cases) {
    Picture p(5, 4, c.depth);
    p.set(3, 2, c.alpha);
    const auto box = gangTrimBox_(p.img, c.faint);
    EXPECT_EQ(box.has_value(), c.boxed) << c.depth << " " << c.alpha;
    if (box) {
      EXPECT_EQ(*box, (Box{3, 2, 1, 1}));
    }
  }
}

TEST(Trim, box_spans_every_art_pixel) {
  struct Pixel {
    uint32_t x, y, a;
  };
  struct Case {
    uint32_t w, h;
    std::vector<Pixel> pixels;
    std::optional<Box> box;
  };
  // The large pictures are searched in bands of rows on several cores: art at the far ends of
  // different bands, a row whose art lies only left of the rest, and art in one middle band.
  const Case cases[] = {
      {10, 8, {{2, 5, 255}, {7, 1, 9}, {4, 6, 200}, {9, 7, 3}}, Box{2, 1, 6, 6}},  // the last is faint
      {10, 8, {{9, 0, 255}, {0, 7, 255}}, Box{0, 0, 10, 8}},
      {2048, 2100, {{2047, 3, 255}, {700, 900, 255}, {5, 2099, 8}, {1000, 1000, 7}}, Box{5, 3, 2043, 2097}},
      {2048, 2100, {{600, 1100, 255}, {601, 1101, 255}}, Box{600, 1100, 2, 2}},
      {2048, 2100, {{1000, 1000, 7}}, std::nullopt},
  };
  for (const Case& c : cases) {
    Picture p(c.w, c.h);
    for (const Pixel& px : c.pixels) p.set(px.x, px.y, px.a);
    EXPECT_EQ(gangTrimBox_(p.img), c.box) << c.w << " x " << c.h << ", " << c.pixels.size() << " pixels";
  }
}

TEST(Trim, dust_stripping_clears_only_faint_pixels_and_keeps_the_box) {
  Picture p(6, 6);
  p.fill(2, 2, 2, 2, 255).set(0, 5, 5).set(5, 0, 7).set(5, 5, 8);
  const auto before = gangTrimBox_(p.img);
  EXPECT_EQ(gangStripDust_(p.img), 2u);
  EXPECT_EQ(gangTrimBox_(p.img), before);
  EXPECT_EQ(p.img.px[(5 * 6 + 0) * 4], 0);      // colour cleared too
  EXPECT_EQ(p.img.px[(5 * 6 + 5) * 4 + 3], 8);  // art stays

  Picture deep(3, 1, 16);
  deep.set(0, 0, 1).set(1, 0, 1966).set(2, 0, 1967);
  EXPECT_EQ(gangStripDust_(deep.img), 2u);
  EXPECT_EQ(deep.img.px16[2 * 4 + 3], 1967);

  Picture none(2, 1);
  none.set(0, 0, 3);
  EXPECT_EQ(gangStripDust_(none.img, 0), 0u);
}

TEST(Trim, an_anti_aliased_ring_is_not_soft) {
  Picture p(12, 12);
  p.fill(2, 2, 8, 8, 128).fill(3, 3, 6, 6, 255);
  const AlphaStats s = gangAlphaStats_(p.img);
  EXPECT_EQ(s.visible, 64u);
  EXPECT_EQ(s.semi, 28u);
  EXPECT_EQ(s.soft, 0u);
  EXPECT_FALSE(s.haloRisk);
}

TEST(Trim, a_wide_glow_is_soft_except_along_its_rim) {
  Picture p(40, 40);
  for (uint32_t y = 0; y < 40; ++y)
    for (uint32_t x = 0; x < 40; ++x)
      if ((x - 19.5) * (x - 19.5) + (y - 19.5) * (y - 19.5) < 18 * 18) p.set(x, y, 100);
  const AlphaStats s = gangAlphaStats_(p.img);
  EXPECT_EQ(s.visible, s.semi);
  EXPECT_GT(s.soft, 0u);
  EXPECT_LT(s.soft, s.semi);
  EXPECT_GT(s.softPct, 50);
  EXPECT_TRUE(s.haloRisk);
}

TEST(Trim, soft_share_rounds_to_one_decimal_at_the_halo_limit) {
  // Exactly 1000 visible pixels of which 10 (then 9) are soft.
  for (const auto& [softWanted, pct, risk] : {std::tuple{10u, 1.0, true}, {9u, 0.9, false}}) {
    // Soft pixels: a 3-row band of alpha 100 whose middle row's inner pixels are soft.
    Picture p(1000, 5);
    p.fill(1, 1, softWanted + 2, 3, 100);
    const uint64_t semi = (softWanted + 2) * 3;
    // Opaque pixels make up the rest of exactly 1000 visible ones.
    uint64_t left = 1000 - semi;
    for (uint32_t x = 0; x < 1000 && left; ++x, --left) p.set(x, 4, 255);
    for (uint32_t x = softWanted + 4; left; ++x, --left) p.set(x, 0, 255);
    const AlphaStats s = gangAlphaStats_(p.img);
    ASSERT_EQ(s.visible, 1000u);
    EXPECT_EQ(s.soft, softWanted);
    EXPECT_DOUBLE_EQ(s.softPct, pct);
    EXPECT_EQ(s.haloRisk, risk);
  }
}

TEST(Trim, soft_bounds_and_empty_pictures) {
  Picture p(3, 3);
  p.fill(0, 0, 3, 3, 230);
  EXPECT_EQ(gangAlphaStats_(p.img).soft, 1u);  // 230 is still semi-transparent
  p.set(1, 0, 231);
  EXPECT_EQ(gangAlphaStats_(p.img).soft, 0u);

  // A header may claim billions of rows of no pixels: nothing to scan.
  const Picture empty(0, 4000000000u);
  EXPECT_FALSE(gangTrimBox_(empty.img).has_value());
  EXPECT_EQ(gangAlphaStats_(empty.img).visible, 0u);

  const AlphaStats clear = gangAlphaStats_(Picture(4, 4).img);
  EXPECT_EQ(clear.visible, 0u);
  EXPECT_EQ(clear.softPct, 0);
  EXPECT_FALSE(clear.haloRisk);

  Picture deep(3, 3, 16);
  deep.fill(0, 0, 3, 3, 2056);
  EXPECT_EQ(gangAlphaStats_(deep.img).soft, 1u);
  deep.set(1, 1, 2055);
  EXPECT_EQ(gangAlphaStats_(deep.img).visible, 8u);
}

}  // namespace
}  // namespace ruvex
