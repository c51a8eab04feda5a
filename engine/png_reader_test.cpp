// The PNG reader against libpng on the PngSuite images, and on small made-up files for every
// failure text and the corner cases of the format.
#include "engine/png_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "engine/gang_error.h"
#include "engine/libpng_reference.h"
#include "engine/png_test_util.h"

namespace ruvex {
namespace {

namespace fs = std::filesystem;
using testing::TestPng;

// The folder comes from a macro the build must define. If it does not exist, the directory walk in
// suiteFiles throws and the suite tests fail.
const fs::path kSuite = fs::path(RUVEX_TESTDATA_DIR) / "pngsuite";

// A file that cannot be opened gives an empty vector, not an error, so the trouble shows up later,
// where the bytes are decoded.
std::vector<uint8_t> readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// 8-bit samples are widened to 16-bit storage without scaling (200 stays 200), so one comparison
// serves both depths.
std::vector<uint16_t> samplesOf(const DecodedImage& img) {
  if (img.depth == 16) return img.px16;
  return {img.px.begin(), img.px.end()};
}

// Corrupt suite images are the ones whose names start with x. One comparison with the flag picks
// either those or all the others.
std::vector<fs::path> suiteFiles(bool corrupt) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(kSuite)) {
    const auto name = e.path().filename().string();
    if (e.path().extension() != ".png") continue;
    if ((name[0] == 'x') == corrupt) out.push_back(e.path());
  }
  // Directory order is unspecified, so sorting keeps the order of the traces the same from run to
  // run.
  std::sort(out.begin(), out.end());
  return out;
}

// Gives the failure text, or the marker "(decoded)", which no reader text equals, so an unexpected
// success shows up in the comparison. Exceptions other than GangError pass through and fail the
// test.
std::string failureOf(const std::vector<uint8_t>& bytes, std::string_view name = "art.png") {
  try {
    (void)gangDecode_(bytes, name);
  } catch (const GangError& e) {
    return e.what();
  }
  return "(decoded)";
}

TEST(PngReader, decodes_every_valid_suite_image_to_libpngs_samples) {
  const auto files = suiteFiles(false);
  // Without this floor an empty or incomplete suite folder would let the loop below pass while
  // checking little or nothing.
  ASSERT_GE(files.size(), 160u);
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    const auto bytes = readFile(path);
    const DecodedImage img = gangDecode_(bytes, path.filename().string());
    // The reader does not test chunk CRCs, so libpng is told to ignore them too and both sides
    // accept the same files.
    const auto ref = testing::decodeWithLibpng(bytes, testing::CrcCheck::Ignore);
    EXPECT_EQ(img.w, ref.w);
    EXPECT_EQ(img.h, ref.h);
    EXPECT_EQ(img.depth, ref.depth);
    EXPECT_TRUE(samplesOf(img) == ref.samples());
  }
}

TEST(PngReader, row_reader_gives_the_same_rows_as_a_whole_decode) {
  for (const auto& path : suiteFiles(false)) {
    SCOPED_TRACE(path.filename().string());
    const auto bytes = readFile(path);
    const DecodedImage img = gangDecode_(bytes, "x");
    PngRowReader reader(bytes, "x");
    // The row buffers below are sized from img.w, so a different width in the reader must stop the
    // test here.
    ASSERT_EQ(reader.header().w, img.w);
    const size_t n = size_t(img.w) * 4;
    std::vector<uint16_t> rows;
    if (img.depth == 16) {
      std::vector<uint16_t> row(n);
      while (reader.nextRow16(row)) rows.insert(rows.end(), row.begin(), row.end());
    } else {
      std::vector<uint8_t> row(n);
      while (reader.nextRow(row)) rows.insert(rows.end(), row.begin(), row.end());
    }
    // Equality also covers the row count: a row dropped or handed out twice changes the length.
    EXPECT_TRUE(rows == samplesOf(img));
  }
}

TEST(PngReader, corrupt_suite_images_fail_with_the_readers_texts) {
  const std::map<std::string, std::string> expected = {
      {"xs1n0g01.png", "not a PNG file"},       {"xs2n0g01.png", "not a PNG file"},
      {"xs4n0g01.png", "not a PNG file"},       {"xs7n0g01.png", "not a PNG file"},
      {"xcrn0g04.png", "not a PNG file"},       {"xlfn0g04.png", "not a PNG file"},
      {"xc1n0g08.png", "unsupported PNG type"}, {"xc9n2c08.png", "unsupported PNG type"},
      {"xd0n2c08.png", "unsupported PNG type"}, {"xd3n2c08.png", "unsupported PNG type"},
      {"xd9n2c08.png", "unsupported PNG type"}, {"xdtn0g01.png", "no image data"},
  };
  // Only their chunk CRCs are wrong: they decode like their intact twins.
  const std::map<std::string, std::string> twins = {{"xhdn0g08.png", "basn0g08.png"},
                                                    {"xcsn0g01.png", "basn0g01.png"}};
  for (const auto& path : suiteFiles(true)) {
    const auto file = path.filename().string();
    SCOPED_TRACE(file);
    const auto bytes = readFile(path);
    // Every x file must be in one of the two maps. One found in neither stops the test at the
    // ASSERT below, so adding a corrupt image means adding its expected outcome.
    if (twins.count(file)) {
      const auto twin = gangDecode_(readFile(kSuite / twins.at(file)), "twin");
      EXPECT_EQ(gangDecode_(bytes, file).px, twin.px);
    } else {
      ASSERT_TRUE(expected.count(file));
      EXPECT_EQ(failureOf(bytes, file), file + ": " + expected.at(file));
    }
  }
}

TEST(PngReader, reads_dpi_from_phys_in_metres_only) {
  // DPI is perMetre * 0.0254 rounded to one decimal: 11811 gives 299.9994, so 300, and both 5905
  // (149.987) and 5906 (150.012) give 150. A density of 0 or 1 rounds to a DPI of 0, which is
  // still a set value.
  const std::vector<std::pair<uint32_t, double>> cases = {
      {11811, 300}, {5906, 150}, {5905, 150}, {3937, 100}, {2835, 72}, {23622, 600}, {0, 0}, {1, 0}};
  for (const auto& [perMetre, dpi] : cases) {
    TestPng t;
    t.chunks = {{"pHYs", testing::physData(perMetre, 1)}};
    // One row holding one RGBA pixel: the filter byte 0, then four samples.
    t.filtered = {0, 1, 2, 3, 4};
    EXPECT_EQ(gangDecode_(testing::buildPng(t), "a").dpi, dpi) << perMetre;
  }
  TestPng unknownUnit;
  unknownUnit.chunks = {{"pHYs", testing::physData(11811, 0)}};
  unknownUnit.filtered = {0, 1, 2, 3, 4};
  EXPECT_FALSE(gangDecode_(testing::buildPng(unknownUnit), "a").dpi.has_value());
  // A later pHYs in unknown units leaves the earlier DPI as it was; the Y density never matters.
  auto metres = testing::physData(5906, 1);
  // Byte 7 is the lowest byte of the Y density. Bytes 0 to 3 hold the X density, the only one
  // physDpi reads, and byte 8 the unit.
  metres[7] = 99;
  // Inserted at the front so that the metre chunk comes before the one with unit 0.
  unknownUnit.chunks.insert(unknownUnit.chunks.begin(), {"pHYs", metres});
  EXPECT_EQ(gangDecode_(testing::buildPng(unknownUnit), "a").dpi, 150);
}

TEST(PngReader, keeps_colour_tagging_only_for_colour_pictures) {
  // Profile name "p", its closing zero, compression method 0 and two bytes of data. That is no
  // complete compressed profile, yet the colour picture below must return these exact bytes: the
  // chunk data is kept as stored, not inflated.
  const std::vector<uint8_t> iccp = {'p', 0, 0, 0x78, 0x9c};
  TestPng grey;
  grey.colorType = 4;
  grey.chunks = {{"iCCP", iccp}};
  // Colour type 4 stores grey and alpha, so 9, 200 becomes 9, 9, 9, 200.
  grey.filtered = {0, 9, 200};
  const auto g = gangDecode_(testing::buildPng(grey), "g");
  EXPECT_FALSE(g.color);
  EXPECT_FALSE(g.icc.has_value());
  EXPECT_EQ(g.px, (std::vector<uint8_t>{9, 9, 9, 200}));

  TestPng rgb;
  rgb.colorType = 2;
  rgb.chunks = {{"iCCP", iccp}, {"sRGB", {0}}};
  rgb.filtered = {0, 1, 2, 3};
  const auto c = gangDecode_(testing::buildPng(rgb), "c");
  EXPECT_TRUE(c.color);
  EXPECT_TRUE(c.srgb);
  EXPECT_EQ(c.icc, iccp);
}

TEST(PngReader, palette_transparency_and_colour_keys) {
  // Palette of 3 entries, tRNS for the first only; index 3 lies past the palette's end.
  TestPng pal;
  pal.w = 4;
  pal.colorType = 3;
  pal.chunks = {{"PLTE", {10, 20, 30, 40, 50, 60, 70, 80, 90}}, {"tRNS", {128}}};
  pal.filtered = {0, 0, 1, 2, 3};
  // Entries the tRNS chunk does not reach get alpha 255, and an index past the palette decodes to
  // opaque black instead of failing.
  EXPECT_EQ(gangDecode_(testing::buildPng(pal), "p").px,
            (std::vector<uint8_t>{10, 20, 30, 128, 40, 50, 60, 255, 70, 80, 90, 255, 0, 0, 0, 255}));

  // 16-bit RGB with a key: exactly the matching pixel is clear and keeps its colour.
  TestPng key;
  key.w = 2;
  key.colorType = 2;
  key.bitDepth = 16;
  key.chunks = {{"tRNS", {0x12, 0x34, 0x00, 0x01, 0xFF, 0xFF}}};
  // The second pixel differs from the key only in its last byte, so a match on the high bytes
  // alone would wrongly clear it as well.
  key.filtered = {0, 0x12, 0x34, 0x00, 0x01, 0xFF, 0xFF, 0x12, 0x34, 0x00, 0x01, 0xFF, 0xFE};
  EXPECT_EQ(gangDecode_(testing::buildPng(key), "k").px16,
            (std::vector<uint16_t>{0x1234, 1, 0xFFFF, 0, 0x1234, 1, 0xFFFE, 0xFFFF}));

  // Low-bit grey widens: 4-bit 7 is 119; a grey key compares the raw value.
  TestPng grey4;
  grey4.w = 2;
  grey4.colorType = 0;
  grey4.bitDepth = 4;
  grey4.chunks = {{"tRNS", {0, 15}}};
  // The byte holds two pixels, 7 and 15. They widen by 17 to 119 and 255, and the key 15 matches
  // only if it is compared before widening.
  grey4.filtered = {0, 0x7F};
  EXPECT_EQ(gangDecode_(testing::buildPng(grey4), "g").px,
            (std::vector<uint8_t>{119, 119, 119, 255, 255, 255, 255, 0}));
}

TEST(PngReader, interlaced_and_split_data_decode_like_the_plain_file) {
  // Every Adam7 layout of small sizes, including those with empty passes.
  for (const auto& [w, h] : std::vector<std::pair<uint32_t, uint32_t>>{{1, 1}, {2, 3}, {5, 1}, {9, 9}}) {
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    // Because 37 is odd, the values repeat only after 256 samples, so nearly every misplaced pixel
    // or swapped channel changes the result.
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 37 + 11);
    const auto plain = gangDecode_(testing::rgbaPng(w, h, rgba), "p");
    EXPECT_EQ(plain.px, rgba);
    // Interlaced: each pass's rows, pixel by pixel.
    TestPng t;
    t.w = w;
    t.h = h;
    t.interlace = 1;
    // Each pass is given as first x, first y, x step and y step.
    const std::array<std::array<uint32_t, 4>, 7> passes = {
        {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}};
    for (const auto& p : passes) {
      for (uint32_t y = p[1]; y < h; y += p[3]) {
        // A pass without columns stores nothing, not even filter bytes. At 1x1 the second pass
        // starts at x = 4 and must add no byte, or every later pass would be read out of step.
        if (p[0] >= w) break;
        t.filtered.push_back(0);
        for (uint32_t x = p[0]; x < w; x += p[2]) {
          for (int c = 0; c < 4; ++c) t.filtered.push_back(rgba[(size_t(y) * w + x) * 4 + c]);
        }
      }
    }
    t.idatPiece = 3;  // many IDAT chunks
    auto file = testing::buildPng(t);
    EXPECT_EQ(gangDecode_(file, "i").px, rgba) << w << "x" << h;
  }
}

TEST(PngReader, chunks_between_image_data_pieces_are_passed_over) {
  std::vector<uint8_t> rgba(3 * 2 * 4, 77);
  auto file = testing::rgbaPng(3, 2, rgba);
  // Split the one IDAT in two with a tEXt chunk between them.
  const size_t idat = 8 + 25;
  // The offset skips the 8 signature bytes and the 25 of IHDR (length 4, type 4, data 13, CRC 4).
  // It holds only while the built file has IDAT directly after IHDR.
  const uint32_t len = readU32be(file.data() + idat);
  std::vector<uint8_t> data(file.begin() + long(idat + 8), file.begin() + long(idat + 8 + len));
  std::vector<uint8_t> out(file.begin(), file.begin() + long(idat));
  // The cut falls inside the compressed stream, so neither piece inflates alone and the reader
  // must carry its state across the tEXt chunk.
  appendChunk(out, "IDAT", std::vector<uint8_t>(data.begin(), data.begin() + 5));
  appendChunk(out, "tEXt", std::vector<uint8_t>{'a', 0, 'b'});
  appendChunk(out, "IDAT", std::vector<uint8_t>(data.begin() + 5, data.end()));
  appendChunk(out, "IEND", {});
  EXPECT_EQ(gangDecode_(out, "s").px, rgba);
}

TEST(PngReader, fails_with_the_texts_for_broken_files) {
  TestPng ok;
  ok.w = 2;
  ok.h = 2;
  // Two rows of a filter byte and eight samples each. Index 9 is the second row's filter byte,
  // here 1.
  ok.filtered = {0, 1, 2, 3, 4, 5, 6, 7, 8, 1, 1, 2, 3, 4, 5, 6, 7, 8};

  TestPng badFilter = ok;
  // PNG defines filters 0 to 4, so 5 is the first invalid value.
  badFilter.filtered[9] = 5;
  TestPng shortData = ok;
  shortData.filtered.pop_back();
  TestPng noPalette = ok;
  noPalette.colorType = 3;
  TestPng noIdat = ok;
  noIdat.withIdat = false;

  auto noHeader = testing::buildPng(ok);
  // The chunk type starts at byte 12, after the signature and the length, so this turns IHDR into
  // IHDX.
  noHeader[12 + 3] = 'X';  // IHDR becomes an unknown chunk
  auto shortHeader = std::vector<uint8_t>(kPngSignature.begin(), kPngSignature.end());
  // Ten data bytes reach the size, depth and colour type but not the last three fields. The header
  // counts as present but unsupported, not as missing.
  appendChunk(shortHeader, "IHDR", std::vector<uint8_t>{0, 0, 0, 1, 0, 0, 0, 1, 8, 6});
  auto damaged = testing::buildPng(ok);
  // This is the fifth byte of the IDAT data, beyond the two-byte zlib header, so the damage lies
  // in the compressed data itself.
  damaged[8 + 25 + 8 + 4] ^= 0xFF;

  const std::vector<std::pair<std::vector<uint8_t>, std::string>> cases = {
      {{137, 80, 78, 71}, "art.png: not a PNG file"},
      {noHeader, "art.png: no image header"},
      {shortHeader, "art.png: unsupported PNG type"},
      {testing::buildPng(noPalette), "art.png: palette missing"},
      {testing::buildPng(badFilter), "art.png: bad filter"},
      {testing::buildPng(shortData), "art.png: image data is cut short"},
      {testing::buildPng(noIdat), "art.png: no image data"},
      {damaged, "art.png: image data is damaged"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(failureOf(bytes), text);
    // Stays empty when nothing is thrown, so a missing failure is caught by the comparison below.
    std::string rowText;
    try {
      // Construction and reading share one try block because header faults and image data faults
      // may surface at different steps.
      PngRowReader r(bytes, "art.png");
      std::vector<uint8_t> row(size_t(r.header().w) * 4);
      while (r.nextRow(row)) {
      }
    } catch (const GangError& e) {
      rowText = e.what();
    }
    EXPECT_EQ(rowText, text);
  }
}

TEST(PngReader, data_beyond_the_last_row_is_ignored) {
  TestPng t;
  // A 1x1 RGBA picture needs five bytes; the nine after them are surplus.
  t.filtered = {0, 1, 2, 3, 4, 0, 9, 9, 9, 9, 9, 9, 9, 9};
  EXPECT_EQ(gangDecode_(testing::buildPng(t), "a").px, (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(PngReader, an_empty_picture_has_no_pixels) {
  TestPng t;
  t.w = 0;
  t.h = 5;
  const auto img = gangDecode_(testing::buildPng(t), "a");
  EXPECT_EQ(img.w, 0u);
  EXPECT_TRUE(img.px.empty());
  // Neither reader walks the rows of nothing, however many the header claims.
  for (const int interlace : {0, 1}) {
    // A loop over a billion empty rows would make this test visibly hang.
    t.h = 1000000000;
    t.interlace = interlace;
    const auto file = testing::buildPng(t);
    EXPECT_TRUE(gangDecode_(file, "a").px.empty());
    PngRowReader reader(file, "a");
    // A row of width 0 has no samples, so an empty buffer is the right size.
    std::vector<uint8_t> row;
    EXPECT_FALSE(reader.nextRow(row));
  }
}

TEST(PngReader, huge_headers_fail_before_anything_is_allocated) {
  // A header claiming more than the sample limit, whatever the data.
  TestPng huge;
  // 100000 × 100000 pixels at 4 bytes are 40 billion bytes, far above the limit of 2,147,483,648.
  huge.w = 100000;
  huge.h = 100000;
  huge.filtered = {0};
  EXPECT_EQ(failureOf(testing::buildPng(huge)),
            "art.png: the picture is too large to open (100000 × 100000 pixels)");
  TestPng widest;
  // With both sides at the 32-bit maximum and 8 bytes per pixel, the byte count no longer fits in
  // 64 bits, and the size must still be refused.
  widest.w = 0xFFFFFFFF;
  widest.h = 0xFFFFFFFF;
  widest.bitDepth = 16;
  EXPECT_EQ(failureOf(testing::buildPng(widest)),
            "art.png: the picture is too large to open (4294967295 × 4294967295 pixels)");
  // Within the limit but with a few bytes of data: a short inflate, no large buffer.
  TestPng bomb;
  // 20000 × 20000 × 4 is 1.6 billion bytes, within the limit, but one row alone needs 80001 bytes
  // and the data gives 1000.
  bomb.w = 20000;
  bomb.h = 20000;
  bomb.filtered.assign(1000, 0);
  EXPECT_EQ(failureOf(testing::buildPng(bomb)), "art.png: image data is cut short");
  // The row reader holds a row or two, but no more than the data could fill: opening a forged
  // 2^28-pixel-wide file allocates nothing large, and reading the forged tall one fails at once.
  TestPng wide = bomb;
  // At 8 bytes per pixel this is 2^31 - 8 bytes, the widest single row the limit admits at 16
  // bits.
  wide.w = (1u << 28) - 1;
  wide.h = 1;
  wide.bitDepth = 16;
  EXPECT_EQ(failureOf(testing::buildPng(wide)), "art.png: image data is cut short");
  const auto wideFile = testing::buildPng(wide);
  // Making a reader for a non-interlaced file must not fail on short image data; that failure
  // belongs to the first row read.
  EXPECT_NO_THROW(PngRowReader(wideFile, "art.png"));
  const auto tallFile = testing::buildPng(bomb);
  PngRowReader reader(tallFile, "art.png");
  std::vector<uint8_t> row(size_t(reader.header().w) * 4);
  try {
    reader.nextRow(row);
    ADD_FAILURE() << "a row was read";
  } catch (const GangError& e) {
    EXPECT_STREQ(e.what(), "art.png: image data is cut short");
  }
}

TEST(PngReader, header_facts_without_decoding) {
  TestPng t;
  t.w = 7;
  t.h = 3;
  t.bitDepth = 16;
  t.interlace = 1;
  t.chunks = {{"pHYs", testing::physData(11811, 1)}, {"sRGB", {0}}};
  // With no IDAT a full decode would fail with "no image data", so success here shows that only
  // the header chunks are needed.
  t.withIdat = false;
  const PngHeader h = readPngHeader(testing::buildPng(t), "h");
  EXPECT_EQ(h.w, 7u);
  EXPECT_EQ(h.h, 3u);
  EXPECT_EQ(h.depth(), 16);
  EXPECT_TRUE(h.interlaced);
  EXPECT_EQ(h.dpi, 300);
  EXPECT_TRUE(h.srgb);
}

}  // namespace
}  // namespace ruvex
