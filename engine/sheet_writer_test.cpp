// The sheet writer: written sheets read back pixel for pixel, their chunk bytes, turns, depths,
// heights, cut rows and labels.
#include "engine/sheet_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <future>
#include <optional>
#include <random>
#include <thread>

#include "engine/gang_error.h"
#include "engine/guides.h"
#include "engine/png_reader.h"
#include "engine/sheet_readback.h"
#include "engine/sheet_rows.h"

namespace ruvex {
namespace {

using testing::chunksOf;
using testing::Readback;
using testing::readWithLibpng;
using testing::runPngcheck;

// A made-up picture with every sample different from its neighbours, clear pixels included.
DecodedImage picture(uint32_t w, uint32_t h, int depth, uint32_t seed) {
  DecodedImage img;
  img.w = w;
  img.h = h;
  img.depth = depth;
  std::mt19937 rng(seed);
  const size_t n = size_t{w} * h * 4;
  if (depth == 8) {
    img.px.resize(n);
    for (auto& v : img.px) v = static_cast<uint8_t>(rng());
  } else {
    img.px16.resize(n);
    for (auto& v : img.px16) v = static_cast<uint16_t>(rng());
  }
  return img;
}

uint16_t sampleOnSheet(const DecodedImage& s, size_t i, int depth) {
  if (s.depth == 16) return s.px16[i];
  return depth == 16 ? static_cast<uint16_t>(s.px[i] * 257) : s.px[i];
}

// The sheet composed naively, pixel by pixel, for comparison.
std::vector<uint16_t> composeNaively(std::span<const SheetPlacement> take, std::span<const SheetSource> src,
                                     const SheetSettings& g, uint32_t H) {
  std::vector<uint16_t> out(size_t{g.sheetW} * H * 4, 0);
  for (const SheetPlacement& t : take) {
    const SheetSource& s = src[t.source];
    const uint32_t w = t.turned ? s.ph : s.pw;
    const uint32_t h = t.turned ? s.pw : s.ph;
    for (uint32_t r = 0; r < h; ++r) {
      for (uint32_t c = 0; c < w; ++c) {
        const uint32_t sx = t.turned ? s.pw - 1 - r : c;
        const uint32_t sy = t.turned ? c : r;
        for (int k = 0; k < 4; ++k) {
          const size_t to = ((size_t(g.edge + t.y + r)) * g.sheetW + g.edge + t.x + c) * 4 + k;
          out[to] = sampleOnSheet(*s.picture, (size_t{sy} * s.pw + sx) * 4 + k, g.depth);
        }
      }
    }
  }
  return out;
}

SheetSource sourceOf(const DecodedImage& img, std::string item) {
  return {&img, img.w, img.h, std::move(item)};
}

void expectReadsBack(const WrittenSheet& sheet, std::span<const SheetPlacement> take,
                     std::span<const SheetSource> src, const SheetSettings& g) {
  const Readback back = readWithLibpng(sheet.blob);
  ASSERT_EQ(back.w, sheet.widthPx);
  ASSERT_EQ(back.h, sheet.heightPx);
  EXPECT_EQ(back.depth, g.depth);
  EXPECT_EQ(back.colorType, 6);
  const std::vector<uint16_t> expected = composeNaively(take, src, g, sheet.heightPx);
  EXPECT_EQ(back.px, expected);
  // Our own reader gives the same samples, 300 DPI and the sRGB tag.
  const DecodedImage ours = gangDecode_(sheet.blob, "sheet");
  EXPECT_EQ(ours.depth, g.depth);
  EXPECT_EQ(ours.dpi, 300.0);
  EXPECT_EQ(ours.srgb, !g.icc);
  if (g.depth == 8) {
    EXPECT_EQ(std::vector<uint16_t>(ours.px.begin(), ours.px.end()), expected);
  } else {
    EXPECT_EQ(ours.px16, expected);
  }
  std::string log;
  const int rc = runPngcheck(sheet.blob, &log);
  if (rc == -1) {
    GTEST_SKIP() << "pngcheck is not installed; the pixels were checked with libpng only";
  }
  EXPECT_EQ(rc, 0) << log;
}

const std::vector<uint8_t> kPhys300 = {0x00, 0x00, 0x00, 0x09, 0x70, 0x48, 0x59, 0x73, 0x00, 0x00, 0x2E,
                                       0x23, 0x00, 0x00, 0x2E, 0x23, 0x01, 0x78, 0xA5, 0x3F, 0x76};
const std::vector<uint8_t> kSrgb = {0x00, 0x00, 0x00, 0x01, 0x73, 0x52, 0x47,
                                    0x42, 0x00, 0xAE, 0xCE, 0x1C, 0xE9};
const std::vector<uint8_t> kIend = {0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

struct RoundTrip {
  const char* name;
  int sheetDepth;
  int pieceDepth;
  uint32_t edge;
  uint32_t padTo;
};

class WriterRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(WriterRoundTrip, reads_back_the_composed_pixels_with_the_exact_chunks) {
  const RoundTrip c = GetParam();
  const DecodedImage a = picture(7, 5, c.pieceDepth, 1);
  const DecodedImage b = picture(3, 11, 8, 2);
  const DecodedImage d = picture(13, 2, c.pieceDepth, 3);
  const std::vector<SheetSource> src = {sourceOf(a, "a"), sourceOf(b, "b"), sourceOf(d, "d")};
  const std::vector<SheetPlacement> take = {
      {0, 0, 0, false, false}, {1, 9, 0, true, false},  {2, 1, 7, false, false},
      {0, 22, 3, true, false}, {1, 5, 10, false, true},
  };
  SheetSettings g;
  g.sheetW = 31 + 2 * c.edge;
  g.edge = c.edge;
  g.depth = c.sheetDepth;
  g.padTo = c.padTo;
  const WrittenSheet sheet = gangWrite_(take, src, g);

  const uint32_t contentH = 21;  // the last piece ends at y 10 + 11
  EXPECT_EQ(sheet.heightPx, std::max(contentH + 2 * c.edge, c.padTo));
  EXPECT_EQ(sheet.widthPx, g.sheetW);
  EXPECT_DOUBLE_EQ(sheet.widthIn, g.sheetW / 300.0);
  EXPECT_DOUBLE_EQ(sheet.lengthIn, sheet.heightPx / 300.0);
  expectReadsBack(sheet, take, src, g);

  const auto chunks = chunksOf(sheet.blob);
  ASSERT_GE(chunks.size(), 5u);
  EXPECT_TRUE(std::equal(kPngSignature.begin(), kPngSignature.end(), sheet.blob.begin()));
  EXPECT_EQ(chunks[0].type, "IHDR");
  const std::vector<uint8_t> ihdr = chunks[0].data;
  ASSERT_EQ(ihdr.size(), 13u);
  EXPECT_EQ(readU32be(&ihdr[0]), sheet.widthPx);
  EXPECT_EQ(readU32be(&ihdr[4]), sheet.heightPx);
  EXPECT_EQ((std::vector<uint8_t>(ihdr.begin() + 8, ihdr.end())),
            (std::vector<uint8_t>{static_cast<uint8_t>(c.sheetDepth), 6, 0, 0, 0}));
  EXPECT_EQ(chunks[1].whole, kPhys300);
  EXPECT_EQ(chunks[2].whole, kSrgb);
  for (size_t i = 3; i + 1 < chunks.size(); ++i) EXPECT_EQ(chunks[i].type, "IDAT");
  EXPECT_EQ(chunks.back().whole, kIend);
  EXPECT_TRUE(std::equal(kIend.begin(), kIend.end(), sheet.blob.end() - 12));
}

INSTANTIATE_TEST_SUITE_P(Depths, WriterRoundTrip,
                         ::testing::Values(RoundTrip{"eight_bit", 8, 8, 0, 0},
                                           RoundTrip{"sixteen_bit", 16, 16, 3, 0},
                                           RoundTrip{"eight_bit_art_on_sixteen", 16, 8, 5, 0},
                                           RoundTrip{"padded", 8, 8, 2, 40}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(SheetWriter, turns_a_piece_a_quarter_turn_to_the_left) {
  // Source 3 x 2: top-left pixel 1, top-right pixel 3.
  DecodedImage s;
  s.w = 3;
  s.h = 2;
  for (uint8_t v = 1; v <= 6; ++v) s.px.insert(s.px.end(), {v, v, v, 255});
  const std::vector<SheetSource> src = {sourceOf(s, "x")};
  const std::vector<SheetPlacement> take = {{0, 0, 0, true, false}};
  SheetSettings g;
  g.sheetW = 2;
  const WrittenSheet sheet = gangWrite_(take, src, g);
  ASSERT_EQ(sheet.widthPx, 2u);
  ASSERT_EQ(sheet.heightPx, 3u);
  ASSERT_EQ(sheet.pieces.size(), 1u);
  EXPECT_EQ(sheet.pieces[0].w, 2u);
  EXPECT_EQ(sheet.pieces[0].h, 3u);
  const Readback back = readWithLibpng(sheet.blob);
  EXPECT_EQ(back.at(0, 2)[0], 1);  // source top-left at the piece's bottom-left
  EXPECT_EQ(back.at(0, 0)[0], 3);  // source top-right at the piece's top-left
  EXPECT_EQ(back.at(1, 0)[0], 6);
}

TEST(SheetWriter, widens_eight_bit_samples_by_257) {
  DecodedImage s;
  s.w = s.h = 1;
  s.px = {200, 0, 255, 1};
  const std::vector<SheetSource> src = {sourceOf(s, "x")};
  for (bool turned : {false, true}) {
    const std::vector<SheetPlacement> take = {{0, 0, 0, turned, false}};
    SheetSettings g;
    g.sheetW = 1;
    g.depth = 16;
    const Readback back = readWithLibpng(gangWrite_(take, src, g).blob);
    EXPECT_EQ(std::vector<uint16_t>(back.px.begin(), back.px.end()),
              (std::vector<uint16_t>{51400, 0, 65535, 257}));
  }
}

TEST(SheetWriter, tags_the_sheet_with_the_given_profile_instead_of_srgb) {
  const DecodedImage a = picture(2, 2, 8, 4);
  const std::vector<SheetSource> src = {sourceOf(a, "a")};
  const std::vector<SheetPlacement> take = {{0, 0, 0, false, false}};
  SheetSettings g;
  g.sheetW = 4;
  g.icc = std::vector<uint8_t>{'D', 'i', 's', 'p', 'l', 'a', 'y', 0, 0, 0x78, 0x9C, 3, 0, 0, 0, 0, 1};
  const auto chunks = chunksOf(gangWrite_(take, src, g).blob);
  int iccp = 0, srgb = 0, gama = 0;
  for (const auto& c : chunks) {
    if (c.type == "iCCP") {
      ++iccp;
      EXPECT_EQ(c.data, *g.icc);
    }
    srgb += c.type == "sRGB";
    gama += c.type == "gAMA" || c.type == "cHRM";
  }
  EXPECT_EQ(iccp, 1);
  EXPECT_EQ(srgb, 0);
  EXPECT_EQ(gama, 0);
  EXPECT_EQ(chunks[2].type, "iCCP");  // right after pHYs
}

TEST(SheetWriter, sheet_height_follows_the_last_piece_or_the_fixed_length) {
  DecodedImage tall = picture(1, 3000, 8, 5);
  const std::vector<SheetSource> src = {sourceOf(tall, "tall")};
  const std::vector<SheetPlacement> take = {{0, 0, 0, false, false}};
  SheetSettings g;
  g.sheetW = 151;
  g.edge = 75;
  EXPECT_EQ(gangWrite_(take, src, g).heightPx, 3150u);
  g.padTo = 18000;
  const WrittenSheet held = gangWrite_(take, src, g);
  EXPECT_EQ(held.heightPx, 18000u);
  EXPECT_DOUBLE_EQ(held.lengthIn, 60.0);
  const Readback back = readWithLibpng(held.blob);
  EXPECT_EQ(back.px, composeNaively(take, src, g, 18000));  // every row after the piece clear
}

TEST(SheetWriter, lists_pieces_by_row_keeping_the_arrangement_order_on_ties) {
  const DecodedImage a = picture(2, 2, 8, 6);
  const std::vector<SheetSource> src = {sourceOf(a, "first"), sourceOf(a, "second"), sourceOf(a, "third"),
                                        sourceOf(a, "filler")};
  const std::vector<SheetPlacement> take = {
      {0, 0, 5, false, false}, {1, 3, 0, false, false}, {2, 6, 0, false, false}, {3, 9, 0, true, true}};
  SheetSettings g;
  g.sheetW = 16;
  g.edge = 1;
  const WrittenSheet sheet = gangWrite_(take, src, g);
  std::vector<std::string> order;
  for (const auto& p : sheet.pieces) order.push_back(p.itemNumber);
  EXPECT_EQ(order, (std::vector<std::string>{"second", "third", "filler", "first"}));
  EXPECT_EQ(sheet.pieces[0].x, 4);
  EXPECT_EQ(sheet.pieces[0].y, 1);
  EXPECT_TRUE(sheet.pieces[2].filler);
  EXPECT_TRUE(sheet.pieces[2].turned);
  EXPECT_EQ(toJson(sheet.pieces[3]).dump(),
            R"({"itemNumber":"first","x":1,"y":6,"w":2,"h":2,"turned":false,"filler":false})");
}

// Rows that hold the cut colour in their first pixel; each row's pattern itself is the guides' test.
std::vector<uint32_t> cutRowsOf(const Readback& back) {
  std::vector<uint32_t> rows;
  for (uint32_t y = 0; y < back.h; ++y) {
    if (back.at(0, y)[3] == 210) rows.push_back(y);
  }
  return rows;
}

TEST(SheetWriter, draws_cut_rows_only_with_a_wide_enough_gap) {
  const DecodedImage a = picture(4, 4, 8, 7);
  const std::vector<SheetSource> src = {sourceOf(a, "a")};
  const std::vector<SheetPlacement> take = {{0, 8, 1236, false, false}};
  SheetSettings g;
  g.sheetW = 20;
  g.cuts = {1237.5, 3.2, 99999};
  g.gap = 29;
  EXPECT_TRUE(cutRowsOf(readWithLibpng(gangWrite_(take, src, g).blob)).empty());
  g.gap = 30;
  const WrittenSheet sheet = gangWrite_(take, src, g);
  const Readback back = readWithLibpng(sheet.blob);
  EXPECT_EQ(cutRowsOf(back), (std::vector<uint32_t>{3, 4, 1238, 1239}));
  // The piece interrupts the line across its own rectangle (columns 8 ... 11, rows 1236 ... 1239).
  EXPECT_EQ(back.at(7, 1238)[3], 0);  // a clear step of the dash pattern
  EXPECT_EQ(back.at(5, 1238)[3], 210);
  for (uint32_t x = 8; x < 12; ++x) {
    const auto expected = a.px[((1238 - 1236) * 4 + (x - 8)) * 4 + 3];
    EXPECT_EQ(back.at(x, 1238)[3], expected);
  }
  EXPECT_EQ(back.at(12, 1238)[3], 210);
}

TEST(SheetWriter, draws_labels_above_their_band_at_their_rows) {
  SheetSettings g;
  g.sheetW = 300;
  g.edge = 75;
  g.padTo = 200;
  g.labels = {{75.0 + 0 - 49, 0, "E"}};  // the band's label sits just above the band's first row
  const WrittenSheet sheet = gangWrite_({}, {}, g);
  const Readback back = readWithLibpng(sheet.blob);
  std::vector<uint32_t> inked;
  for (uint32_t y = 0; y < back.h; ++y) {
    if (back.at(4, y)[3] == 230) inked.push_back(y);
  }
  // E's stem is ink in every glyph row: rows 26 ... 74 at a scale of 7.
  ASSERT_EQ(inked.size(), 49u);
  EXPECT_EQ(inked.front(), 26u);
  EXPECT_EQ(inked.back(), 74u);
  EXPECT_EQ(back.at(4 + 35, 26)[3], 0);  // past the 5 x 7 pixels of the first cell's columns
}

// A 49-pixel label in a 75-pixel gutter holds the middle of the gutter, where the cut runs: the
// line breaks off across the label's text and goes on after it.
TEST(SheetWriter, keeps_cut_lines_off_a_labels_text) {
  SheetSettings g;
  g.sheetW = 600;
  g.edge = 75;
  g.gap = 75;
  g.padTo = 400;
  const double bandTop = 75 + 200 + 75;    // a band below a 200-pixel one and its gutter
  g.cuts = {bandTop - 75.0 / 2};           // the middle of the gutter: rows 313 and 314
  g.labels = {{bandTop - 49, 0, "ACME"}};  // rows 301 ... 349
  const Readback back = readWithLibpng(gangWrite_({}, {}, g).blob);
  const uint32_t textEnd = 4 + 4 * 42;  // four cells of 42 pixels from x = 4
  for (uint32_t y : {313u, 314u}) {
    for (uint32_t x = 0; x < textEnd; ++x) {
      EXPECT_NE(back.at(x, y)[3], 210) << x << "," << y;  // ink or clear film, never the cut
    }
    for (uint32_t x = textEnd; x < g.sheetW; ++x) {
      EXPECT_EQ(back.at(x, y)[3], (x / 6) % 2 == 0 ? 210 : 0) << x << "," << y;
    }
  }
  EXPECT_EQ(back.at(4, 313)[3], 230);  // the A's stem is still whole
}

TEST(SheetWriter, a_long_sheet_in_many_blocks_is_one_valid_stream) {
  // Big enough for several blocks and threads; pieces cross block borders and a run of empty rows
  // sits between them.
  const DecodedImage a = picture(333, 701, 16, 8);
  const DecodedImage b = picture(120, 90, 8, 9);
  const std::vector<SheetSource> src = {sourceOf(a, "a"), sourceOf(b, "b")};
  std::vector<SheetPlacement> take;
  for (int64_t y = 0; y < 6000; y += 1500) {
    take.push_back({0, 0, y, false, false});
    take.push_back({0, 800, y + 100, true, false});
    take.push_back({1, 1600, y + 40, (y / 1500) % 2 == 1, false});
  }
  SheetSettings g;
  g.sheetW = 1800;
  g.edge = 10;
  g.gap = 40;
  g.depth = 16;
  g.cuts = {2960};
  const WrittenSheet sheet = gangWrite_(take, src, g);
  const Readback back = readWithLibpng(sheet.blob);
  std::vector<uint16_t> expected = composeNaively(take, src, g, sheet.heightPx);
  // The cut rows 2960 and 2961 are empty film except the pattern.
  for (uint32_t y : {2960u, 2961u}) {
    for (uint32_t x = 0; x < g.sheetW; ++x) {
      if ((x / 6) % 2) continue;
      uint16_t* p = &expected[(size_t{y} * g.sheetW + x) * 4];
      bool onArt = false;
      for (const auto& piece : sheet.pieces) {
        onArt |= x >= piece.x && x < piece.x + piece.w && y >= piece.y && y < piece.y + piece.h;
      }
      if (!onArt) p[0] = p[1] = p[2] = 0x1E1E, p[3] = 0xD200;
    }
  }
  EXPECT_EQ(back.px, expected);
  std::string log;
  const int rc = runPngcheck(sheet.blob, &log);
  if (rc != -1) {
    EXPECT_EQ(rc, 0) << log;
  }
}

// Pictures still being made when the writing starts: the writer waits for each before its first
// rows, checks it then, and fails with the failure of the task that made it.
TEST(SheetWriter, waits_for_pictures_still_being_made) {
  const DecodedImage a = picture(333, 701, 16, 8);
  const DecodedImage b = picture(120, 90, 8, 9);
  auto later = [](DecodedImage& into, const DecodedImage& from, std::optional<std::string> failure) {
    return std::async(std::launch::async,
                      [&into, &from, failure] {
                        std::this_thread::sleep_for(std::chrono::milliseconds(30));
                        if (failure) throw GangError(*failure);
                        into = from;
                      })
        .share();
  };
  std::vector<SheetPlacement> take;
  for (int64_t y = 0; y < 6000; y += 1500) {
    take.push_back({0, 0, y, false, false});
    take.push_back({1, 800, y + 100, true, false});
  }
  SheetSettings g;
  g.sheetW = 1800;
  g.depth = 16;
  DecodedImage madeA, madeB;
  const auto readyA = later(madeA, a, std::nullopt);
  const auto readyB = later(madeB, b, std::nullopt);
  const std::vector<SheetSource> pending = {{&madeA, a.w, a.h, "a", &readyA},
                                            {&madeB, b.w, b.h, "b", &readyB}};
  const WrittenSheet sheet = gangWrite_(take, pending, g);
  const std::vector<SheetSource> made = {sourceOf(a, "a"), sourceOf(b, "b")};
  EXPECT_EQ(readWithLibpng(sheet.blob).px, composeNaively(take, made, g, sheet.heightPx));

  struct Case {
    const char* why;
    uint32_t pw;
    std::optional<std::string> failure;
    const char* message;
  } cases[] = {
      {"a failed task", b.w, "The picture could not be made.", "The picture could not be made."},
      {"a picture of another size", b.w + 1, std::nullopt,
       "The sheet could not be written: a picture does not match its size on the sheet."},
  };
  for (const Case& c : cases) {
    DecodedImage into;
    const auto ready = later(into, b, c.failure);
    const std::vector<SheetSource> src = {{&into, c.pw, b.h, "b", &ready}};
    const std::vector<SheetPlacement> one = {{0, 0, 3000, false, false}};
    try {
      gangWrite_(one, src, g);
      ADD_FAILURE() << c.why << ": written";
    } catch (const GangError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.why;
    }
  }
}

// Inflates the sheet's image data in one piece.
std::vector<uint8_t> imageData(const std::vector<uint8_t>& blob, size_t rawSize) {
  std::vector<uint8_t> z;
  for (const auto& c : chunksOf(blob)) {
    if (c.type == "IDAT") z.insert(z.end(), c.data.begin(), c.data.end());
  }
  std::vector<uint8_t> raw(rawSize);
  uLongf n = static_cast<uLongf>(raw.size());
  EXPECT_EQ(uncompress(raw.data(), &n, z.data(), static_cast<uLong>(z.size())), Z_OK);
  EXPECT_EQ(n, raw.size());
  return raw;
}

TEST(SheetWriter, stays_within_a_tenth_of_one_default_zlib_stream) {
  const DecodedImage a = picture(400, 400, 8, 10);
  DecodedImage smooth;  // compressible art, the kind most designs are
  smooth.w = 900;
  smooth.h = 1200;
  for (uint32_t y = 0; y < smooth.h; ++y) {
    for (uint32_t x = 0; x < smooth.w; ++x) {
      smooth.px.insert(smooth.px.end(),
                       {uint8_t(x / 7), uint8_t(y / 5), uint8_t((x + y) / 9), uint8_t(x < 40 ? 0 : 255)});
    }
  }
  const std::vector<SheetSource> src = {sourceOf(a, "a"), sourceOf(smooth, "s")};
  const std::vector<SheetPlacement> take = {{0, 0, 0, false, false},
                                            {1, 500, 0, false, false},
                                            {1, 0, 1300, true, false},
                                            {0, 1500, 2000, false, false}};
  SheetSettings g;
  g.sheetW = 2400;
  g.edge = 75;
  const WrittenSheet sheet = gangWrite_(take, src, g);
  const size_t rawSize = size_t{sheet.heightPx} * (1 + size_t{sheet.widthPx} * 4);
  const std::vector<uint8_t> raw = imageData(sheet.blob, rawSize);
  for (uint32_t y = 0; y < sheet.heightPx; ++y) EXPECT_EQ(raw[y * (1 + size_t{sheet.widthPx} * 4)], 0) << y;
  std::vector<uint8_t> single(compressBound(static_cast<uLong>(raw.size())));
  uLongf singleSize = static_cast<uLongf>(single.size());
  ASSERT_EQ(compress2(single.data(), &singleSize, raw.data(), static_cast<uLong>(raw.size()),
                      Z_DEFAULT_COMPRESSION),
            Z_OK);
  size_t idat = 0;
  for (const auto& c : chunksOf(sheet.blob)) idat += c.type == "IDAT" ? c.data.size() : 0;
  EXPECT_LE(double(idat), 1.10 * double(singleSize));
}

TEST(SheetWriter, a_wide_sheet_has_the_rows_of_its_width) {
  // 22 in at 300 DPI: 6600 pixels, file rows of 26,401 and 52,801 bytes.
  const DecodedImage a = picture(3, 3, 8, 11);
  const std::vector<SheetSource> src = {sourceOf(a, "a")};
  const std::vector<SheetPlacement> take = {{0, 6000, 0, false, false}};
  for (int depth : {8, 16}) {
    SheetSettings g;
    g.sheetW = 6600;
    g.edge = 75;
    g.depth = depth;
    const WrittenSheet sheet = gangWrite_(take, src, g);
    const size_t rowBytes = depth == 8 ? 26401 : 52801;
    const std::vector<uint8_t> raw = imageData(sheet.blob, size_t{sheet.heightPx} * rowBytes);
    for (uint32_t y = 0; y < sheet.heightPx; ++y) EXPECT_EQ(raw[y * rowBytes], 0);
    EXPECT_EQ(sheet.pieces[0].x, 6075);
  }
}

TEST(SheetWriter, refuses_placements_it_cannot_write) {
  const DecodedImage a = picture(4, 3, 8, 12);
  DecodedImage shortOne = picture(4, 3, 8, 12);
  shortOne.px.resize(10);
  const DecodedImage deep = picture(2, 2, 16, 13);
  struct Case {
    const char* why;
    std::vector<SheetSource> src;
    SheetPlacement take;
    const char* message;
  } cases[] = {
      {"past the right edge",
       {sourceOf(a, "a")},
       {0, 8, 0, false, false},
       "The sheet could not be written: a piece lies outside the sheet."},
      {"turned past the right edge",
       {sourceOf(a, "a")},
       {0, 9, 0, true, false},
       "The sheet could not be written: a piece lies outside the sheet."},
      {"left of the usable area",
       {sourceOf(a, "a")},
       {0, -1, 0, false, false},
       "The sheet could not be written: a piece lies outside the sheet."},
      {"no such source",
       {sourceOf(a, "a")},
       {1, 0, 0, false, false},
       "The sheet could not be written: a piece has no picture."},
      {"fewer samples than its size",
       {sourceOf(shortOne, "s")},
       {0, 0, 0, false, false},
       "The sheet could not be written: a picture does not match its size on the sheet."},
      {"sizes that are not the picture's",
       {SheetSource{&a, 3, 3, "a"}},
       {0, 0, 0, false, false},
       "The sheet could not be written: a picture does not match its size on the sheet."},
      {"16-bit art on an 8-bit sheet",
       {sourceOf(deep, "d")},
       {0, 0, 0, false, false},
       "The sheet could not be written: a 16-bit picture cannot go on an 8-bit sheet."},
  };
  for (const Case& c : cases) {
    SheetSettings g;
    g.sheetW = 11;
    const std::vector<SheetPlacement> take = {c.take};
    try {
      gangWrite_(take, c.src, g);
      ADD_FAILURE() << c.why << ": written";
    } catch (const GangError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.why;
    }
  }
  SheetSettings g;
  g.sheetW = 11;
  g.padTo = kMaxSheetHeightPx + 1;
  try {
    gangWrite_({}, {}, g);
    ADD_FAILURE() << "a sheet longer than the limit was written";
  } catch (const GangError& e) {
    EXPECT_STREQ(e.what(), "The sheet could not be written: it is longer than 10000 in.");
  }
  const std::vector<SheetSource> one = {sourceOf(a, "a")};
  const std::vector<SheetPlacement> far = {{0, 0, kMaxSheetHeightPx, false, false}};
  g.padTo = 0;
  EXPECT_THROW(gangWrite_(far, one, g), GangError);
  g.sheetW = 0;
  EXPECT_THROW(gangWrite_({}, {}, g), GangError);
  g.sheetW = kMaxSheetWidthPx + 1;
  EXPECT_THROW(gangWrite_({}, {}, g), GangError);
  g.sheetW = 10;
  g.depth = 12;
  EXPECT_THROW(gangWrite_({}, {}, g), GangError);
}

TEST(SheetWriter, joins_rows_into_a_string_of_the_given_length) {
  const std::vector<uint8_t> a = {1, 2, 3}, b = {4, 5};
  const std::vector<std::span<const uint8_t>> rows = {a, b};
  EXPECT_EQ(gangJoin_(rows, 5), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(gangJoin_(rows, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(gangJoin_(rows, 7), (std::vector<uint8_t>{1, 2, 3, 4, 5, 0, 0}));
}

}  // namespace
}  // namespace ruvex
