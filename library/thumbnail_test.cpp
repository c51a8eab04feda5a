// Thumbnails: sizes, the art-box estimate, the PNG they are saved as, and the row-by-row path.
#include "library/thumbnail.h"

#include <gtest/gtest.h>

#include "engine/gang_error.h"
#include "engine/png_reader.h"
#include "engine/png_test_util.h"

namespace ruvex {
namespace {

using Px = std::array<uint8_t, 4>;

TEST(Thumbnail, scales_the_longer_side_to_400_and_never_enlarges) {
  struct Case {
    uint32_t w, h, tw, th;
  } cases[] = {{1, 1, 1, 1},     {10000, 100, 400, 4}, {100, 10000, 4, 400}, {300, 200, 300, 200},
               {401, 1, 400, 1}, {1000, 1, 400, 1},    {999, 333, 400, 133}, {400, 400, 400, 400}};
  for (const Case& c : cases) {
    ThumbSize s = thumbSize(c.w, c.h);
    EXPECT_EQ(s.w, c.tw) << c.w << "x" << c.h;
    EXPECT_EQ(s.h, c.th) << c.w << "x" << c.h;
  }
  // At one million pixels this design is under kFullDecodePixels, so makeThumb decodes it whole.
  // One flat opaque colour must come through the averaging unchanged.
  auto bytes = testing::rgbaPng(10000, 100, [](uint32_t, uint32_t) { return Px{9, 9, 9, 255}; });
  Thumb t = makeThumb(bytes);
  EXPECT_EQ(t.w, 400u);
  EXPECT_EQ(t.h, 4u);
  EXPECT_DOUBLE_EQ(t.scale, 0.04);
  DecodedImage back = gangDecode_(t.png, "thumb");
  EXPECT_EQ(back.w, 400u);
  EXPECT_EQ(back.h, 4u);
  EXPECT_EQ(back.px[0], 9);
  EXPECT_EQ(back.px[3], 255);

  // Alpha 4 is the hard case for colour: premultiplied and rounded to 8 bits, a red of 1 would
  // become 0 and could not be recovered.
  Thumb one = makeThumb(testing::rgbaPng(1, 1, [](uint32_t, uint32_t) { return Px{1, 2, 3, 4}; }));
  EXPECT_EQ(one.w, 1u);
  EXPECT_EQ(one.h, 1u);
  EXPECT_EQ(gangDecode_(one.png, "thumb").px, (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(Thumbnail, estimates_the_art_box_in_design_pixels) {
  // 1000 × 500 with art from (100, 50) to (299, 149): the thumbnail is 400 × 200 at scale 0.4.
  auto bytes = testing::rgbaPng(1000, 500, [](uint32_t x, uint32_t y) {
    // The colour is 200 inside and outside the art, so only alpha can mark the box. The art's
    // edges land on whole thumbnail pixels (100 × 0.4 = 40, 300 × 0.4 = 120), which makes the
    // estimate exact here.
    bool art = x >= 100 && x < 300 && y >= 50 && y < 150;
    return Px{200, 0, 0, static_cast<uint8_t>(art ? 255 : 0)};
  });
  Thumb t = makeThumb(bytes);
  ASSERT_TRUE(t.trim);
  // The box holds a corner and a size, not two corners: 80 thumbnail pixels across / 0.4 = 200
  // design pixels.
  EXPECT_EQ(*t.trim, (Box{100, 50, 200, 100}));
}

TEST(Thumbnail, a_design_with_no_visible_pixel_has_no_box) {
  // White under zero alpha still counts as clear.
  Thumb t = makeThumb(testing::rgbaPng(50, 20, [](uint32_t, uint32_t) { return Px{255, 255, 255, 0}; }));
  EXPECT_FALSE(t.trim);
  EXPECT_EQ(t.w, 50u);
}

TEST(Thumbnail, a_16_bit_design_gets_an_8_bit_thumbnail_on_both_paths) {
  // 800 × 10: each thumbnail pixel averages two design pixels of alpha 65535 and 0 and colour 51400.
  auto bytes = testing::rgba16Png(800, 10, [](uint32_t x, uint32_t) {
    // 51400 is 200 × 257, so it becomes 200 in 8 bits. Alpha averages to 32767.5, or 127.5 in 8
    // bits, and rounds up to 128. Leaving out the division by alpha would give a red of 100.
    return std::array<uint16_t, 4>{51400, 0, 65535, static_cast<uint16_t>(x % 2 ? 0 : 65535)};
  });
  for (const Thumb& t : {makeThumb(bytes), makeThumbByRows(bytes)}) {
    ASSERT_EQ(t.w, 400u);
    ASSERT_EQ(t.h, 5u);
    DecodedImage back = gangDecode_(t.png, "thumb");
    EXPECT_EQ(back.depth, 8);
    EXPECT_EQ(back.px[0], 200);  // clear pixels do not darken the colour
    EXPECT_EQ(back.px[1], 0);
    EXPECT_EQ(back.px[2], 255);
    EXPECT_EQ(back.px[3], 128);
  }
}

TEST(Thumbnail, fails_plainly_for_what_cannot_be_shown) {
  auto good = testing::rgbaPng(4, 4, [](uint32_t, uint32_t) { return Px{1, 1, 1, 255}; });
  // A PNG ends with a 12-byte IEND chunk, so this cut also takes 8 bytes from what precedes it.
  std::vector<uint8_t> cut(good.begin(), good.end() - 20);
  auto zeroSize = good;
  // Bytes 16 to 19 are the width in the IHDR chunk.
  zeroSize[16] = zeroSize[17] = zeroSize[18] = zeroSize[19] = 0;
  for (const auto& bytes : {std::vector<uint8_t>{1, 2, 3}, cut, zeroSize}) {
    try {
      makeThumb(bytes);
      ADD_FAILURE() << "no failure";
    } catch (const GangError& e) {
      EXPECT_STREQ(e.what(), "The image could not be shown");
    }
    EXPECT_THROW(makeThumbByRows(bytes), GangError);
  }
}

TEST(Thumbnail, row_by_row_matches_the_whole_picture_path) {
  // Odd sizes make output pixels straddle source rows and columns; soft alpha checks the
  // premultiplied average.
  struct Case {
    uint32_t w, h;
  } cases[] = {{1237, 611}, {613, 1999}, {401, 3}, {37, 29}};
  for (const Case& c : cases) {
    auto bytes = testing::rgbaPng(c.w, c.h, [](uint32_t x, uint32_t y) {
      return Px{static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 3), static_cast<uint8_t>(x ^ y),
                static_cast<uint8_t>((x + 2 * y) % 256)};
    });
    // Decoding first selects the DecodedImage overload, which keeps this side on the whole-picture
    // path whatever kFullDecodePixels is.
    Thumb whole = makeThumb(gangDecode_(bytes, "d"));
    Thumb rows = makeThumbByRows(bytes);
    ASSERT_EQ(rows.w, whole.w);
    ASSERT_EQ(rows.h, whole.h);
    EXPECT_EQ(rows.trim, whole.trim);
    DecodedImage a = gangDecode_(whole.png, "a"), b = gangDecode_(rows.png, "b");
    int worst = 0;
    for (size_t i = 0; i < a.px.size(); ++i) worst = std::max(worst, std::abs(int{a.px[i]} - int{b.px[i]}));
    // One level of difference is allowed for rounding, while the size and the box must match
    // exactly.
    EXPECT_LE(worst, 1) << c.w << "x" << c.h;
  }
}

}  // namespace
}  // namespace ruvex
