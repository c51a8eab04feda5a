// Header facts read from the chunks before the image data.
#include "library/png_header.h"

#include <gtest/gtest.h>

#include "engine/gang_error.h"
#include "engine/png_test_util.h"

namespace ruvex {
namespace {

using testing::ExtraChunk;

// The pixels' values do not matter to these tests; only the size and the extra chunks do.
std::vector<uint8_t> png(uint32_t w, uint32_t h, std::vector<ExtraChunk> extra = {}) {
  return testing::rgbaPng(
      w, h,
      [](uint32_t, uint32_t) {
        return std::array<uint8_t, 4>{1, 2, 3, 255};
      },
      extra);
}

// An empty string means nothing was thrown, which matches none of the expected texts.
std::string failure(const std::vector<uint8_t>& bytes) {
  try {
    pngHeader(bytes);
  } catch (const GangError& e) {
    return e.what();
  }
  return "";
}

TEST(PngHeader, reads_size_depth_type_dpi_and_tags) {
  auto icc = testing::iccpPayload("ICC Profile", "RGB ", "Display P3");
  // 11811 pixels per metre * 0.0254 is 299.9994, which rounds to 300.0.
  auto bytes = png(7, 3, {{"pHYs", testing::phys(11811)}, {"iCCP", icc}, {"sRGB", {0}}});
  HeaderFacts h = pngHeader(bytes);
  EXPECT_EQ(h.w, 7u);
  EXPECT_EQ(h.h, 3u);
  EXPECT_EQ(h.depth, 8);
  EXPECT_EQ(h.ct, 6);
  ASSERT_TRUE(h.dpi);
  EXPECT_EQ(*h.dpi, 300);
  ASSERT_TRUE(h.icc);
  // The payload is kept as stored, keyword and compressed profile together, without unpacking it.
  EXPECT_EQ(*h.icc, icc);
  EXPECT_TRUE(h.srgb);
  EXPECT_TRUE(h.color);
}

TEST(PngHeader, dpi_rounds_to_one_decimal_and_needs_the_metre) {
  struct Case {
    // 5906 and 5905 per metre are 150.012 and 149.987 dpi, and both round to 150.0. The last case
    // has unit 0, so its number cannot be turned into dpi.
    uint32_t ppm;
    uint8_t unit;
    std::optional<double> dpi;
  } cases[] = {{11811, 1, 300}, {5906, 1, 150}, {5905, 1, 150},
               {2835, 1, 72},   {3780, 1, 96},  {11811, 0, std::nullopt}};
  for (const Case& c : cases) {
    HeaderFacts h = pngHeader(png(1, 1, {{"pHYs", testing::phys(c.ppm, c.unit)}}));
    EXPECT_EQ(h.dpi, c.dpi) << c.ppm;
  }
}

TEST(PngHeader, a_grey_image_has_no_profile_and_no_colour) {
  auto bytes = png(2, 2, {{"iCCP", testing::iccpPayload("k", "CMYK", "x")}});
  bytes[8 + 8 + 9] = 4;  // colour type in IHDR: grey with alpha (the CRC is never checked)
  HeaderFacts h = pngHeader(bytes);
  EXPECT_FALSE(h.color);
  EXPECT_FALSE(h.icc);
}

TEST(PngHeader, stops_at_the_image_data) {
  auto bytes = png(2, 2);
  // A pHYs after the image data is not part of the header.
  std::vector<uint8_t> late(bytes.begin(), bytes.end() - 12);
  // The 12 bytes left off above are the empty IEND: length, type and CRC. The new pHYs therefore
  // directly follows the IDAT, and reading on past the image data would give 300 dpi.
  appendChunk(late, "pHYs", testing::phys(11811));
  appendChunk(late, "IEND", {});
  EXPECT_FALSE(pngHeader(late).dpi);
}

TEST(PngHeader, refuses_what_is_not_a_png_header) {
  auto good = png(4, 4);
  // After the signature, length and type, nine bytes of IHDR data remain, one fewer than the ten
  // pngHeader needs; the colour type is what is lost.
  std::vector<uint8_t> cutInIhdr(good.begin(), good.begin() + 8 + 8 + 9);  // width and height, no depth byte
  // The signature followed directly by IEND: the walk ends without having met an IHDR.
  std::vector<uint8_t> noIhdr(good.begin(), good.begin() + 8);
  appendChunk(noIhdr, "IEND", {});
  auto zeroWidth = good;
  // Bytes 16 to 19 are the width, behind the 8-byte signature and the chunk's length and type.
  zeroWidth[16] = zeroWidth[17] = zeroWidth[18] = zeroWidth[19] = 0;
  struct Case {
    std::vector<uint8_t> bytes;
    const char* text;
  } cases[] = {
      {{}, "not a PNG file"},
      {{137, 80, 78, 71}, "not a PNG file"},
      {std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, "not a PNG file"},
      {noIhdr, "no image header"},
      {std::vector<uint8_t>(good.begin(), good.begin() + 8), "no image header"},
      {zeroWidth, "no image header"},
      {cutInIhdr, "the image header is cut short"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(c.bytes), c.text);
}

TEST(PngHeader, an_icc_profile_cut_by_the_head_is_kept_as_far_as_read) {
  std::vector<uint8_t> icc(70000, 7);
  auto bytes = png(1, 1, {{"iCCP", icc}});
  // The cut falls inside the iCCP, whose length field still promises 70000 bytes.
  std::vector<uint8_t> head(bytes.begin(), bytes.begin() + kPngHeadBytes);
  HeaderFacts h = pngHeader(head);
  ASSERT_TRUE(h.icc);
  // 33 bytes are the signature and the IHDR chunk, 8 the iCCP's length and type, which leaves
  // 65536 - 41 = 65495 bytes of payload.
  EXPECT_EQ(h.icc->size(), kPngHeadBytes - 33 - 8);
}

TEST(PngHeader, answers_json_with_the_profile_in_base64) {
  // Four payload bytes cover both paths of base64: 'a', 0, 0 is a full group, "YQAA", and 'x' is a
  // remainder with padding, "eA==".
  Json j = pngHeaderJson(pngHeader(png(3, 5, {{"iCCP", {'a', 0, 0, 'x'}}})));
  EXPECT_EQ(
      j,
      Json::parse(R"({"w":3,"h":5,"depth":8,"ct":6,"dpi":null,"icc":"YQAAeA==","srgb":false,"color":true})"));
}

}  // namespace
}  // namespace ruvex
