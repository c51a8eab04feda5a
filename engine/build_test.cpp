// The build pipeline: stages, problems and warnings in order, sizes on the grid, sheets read back.
#include "engine/build.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "engine/gang_error.h"
#include "engine/locale_test_util.h"
#include "engine/png_reader.h"
#include "engine/png_test_util.h"
#include "engine/resample.h"
#include "engine/sheet_readback.h"
#include "engine/trim.h"

namespace ruvex {
namespace {

using testing::buildPng;
using testing::physData;
using testing::TestPng;
using testing::unfilteredRows;

// Adding 0.5 before the cast rounds to the nearest whole pixel per metre, the unit pHYs stores:
// 300 DPI gives 11811.02, so 11811. Very low values lose precision: 0.1 DPI gives 3.94, so 4,
// which reads as 0.1016 DPI.
uint32_t perMetre(double dpi) {
  return static_cast<uint32_t>(dpi / 0.0254 + 0.5);
}

// Built positionally in many tests, so the order of the fields matters. The rectangle is
// half-open, x0 to x1 and y0 to y1, and its default is empty, which makes a wholly clear picture.
struct Art {
  uint32_t w = 10;
  uint32_t h = 10;
  double dpi = 300;  // 0: no pHYs
  // Bits per sample, a whole number of bytes: png() divides this by 8 to learn how often to write
  // each sample.
  int depth = 8;
  // The opaque rectangle; everything else is clear.
  uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> chunks;
  uint8_t alpha = 255;
  std::vector<std::pair<uint32_t, uint32_t>> dust;  // faint specks (alpha 5) outside the rectangle
};

// A PNG with an opaque rectangle whose pixels differ (R = x, G = y), so placements can be checked.
std::vector<uint8_t> png(const Art& a) {
  // Builds the picture as raw RGBA samples, row by row, and leaves the chunk layout and
  // compression to buildPng().
  TestPng t;
  t.w = a.w;
  t.h = a.h;
  t.bitDepth = a.depth;
  // A dpi of 0 leaves the chunk out, which is how tests get a file without a saved size. The unit
  // byte 1 means metres.
  if (a.dpi > 0) t.chunks.push_back({"pHYs", physData(perMetre(a.dpi), 1)});
  for (const auto& c : a.chunks) t.chunks.push_back(c);
  const int bytes = a.depth / 8;
  std::vector<uint8_t> packed;
  for (uint32_t y = 0; y < a.h; ++y) {
    for (uint32_t x = 0; x < a.w; ++x) {
      const bool in = x >= a.x0 && x < a.x1 && y >= a.y0 && y < a.y1;
      const bool speck = std::find(a.dust.begin(), a.dust.end(), std::pair{x, y}) != a.dust.end();
      // The rectangle wins over a speck at the same place. The casts keep only the low 8 bits, so
      // R and G repeat every 256 pixels: x = 300 is written as 44.
      const uint8_t v[4] = {uint8_t(in ? x : 0), uint8_t(in ? y : 0),
                            uint8_t(in      ? 99
                                    : speck ? 10
                                            : 0),
                            uint8_t(in      ? a.alpha
                                    : speck ? 5
                                            : 0)};
      // For 16-bit pictures each byte is written twice, which scales the value exactly: alpha 5
      // becomes 0x0505, or 5 × 257 = 1285, the same share of full opacity.
      for (uint8_t s : v) packed.insert(packed.end(), bytes, s);
    }
  }
  // The second argument is the length of a row in bytes: 10 pixels at 16 bits make 10 × 4 × 2 =
  // 80.
  t.filtered = unfilteredRows(packed, size_t{a.w} * 4 * bytes);
  return buildPng(t);
}

// Opaque from corner to corner, so trimming removes nothing. Tests set x1 to 0 afterwards to make
// it completely clear.
Art square(uint32_t side, double dpi = 300) {
  return Art{side, side, dpi, 8, 0, 0, side, side, {}, 255, {}};
}

DesignFile design(std::string item, std::vector<uint8_t> bytes, int64_t qty = 1) {
  DesignFile d;
  d.itemNumber = std::move(item);
  d.bytes = std::move(bytes);
  d.qty = qty;
  return d;
}

// Takes the designs by value, so a build that changes its list, for instance by releasing bytes,
// leaves the caller's list ready for another call. Only a GangError becomes text; another
// exception escapes and fails the test.
std::string failureOf(std::vector<DesignFile> designs, const BuildOptions& opts) {
  try {
    gangBuild_(designs, opts);
  } catch (const GangError& e) {
    return e.what();
  }
  return "(built)";
}

// An ICC profile header of the given colour space with a one-line text description.
std::vector<uint8_t> iccpOf(std::string_view space, std::string_view description) {
  // Room for the 128-byte header, a 4-byte tag count and one 12-byte tag entry, 144 bytes in all.
  // The colour space goes at byte 16 of the header.
  std::vector<uint8_t> p(132 + 12, 0);
  std::copy(space.begin(), space.end(), p.begin() + 16);
  // Writes a 32-bit number big-endian, as ICC profiles store them, over bytes that are already
  // there; it doesn't lengthen the profile.
  const auto put = [&](size_t at, uint32_t v) {
    const auto b = testing::u32be(v);
    std::copy(b.begin(), b.end(), p.begin() + long(at));
  };
  put(128, 1);
  std::copy_n("desc", 4, p.begin() + 132);
  // The offset of the tag's data. It is taken while p is still 144 bytes long, so it points just
  // past the entry, where the tag is appended below.
  put(136, uint32_t(p.size()));
  std::vector<uint8_t> tag = {'d', 'e', 's', 'c', 0, 0, 0, 0};
  // The stored length counts the closing zero byte as well, hence the + 1 here and the push_back
  // after the text.
  const auto n = testing::u32be(uint32_t(description.size() + 1));
  tag.insert(tag.end(), n.begin(), n.end());
  tag.insert(tag.end(), description.begin(), description.end());
  tag.push_back(0);
  put(140, uint32_t(tag.size()));
  p.insert(p.end(), tag.begin(), tag.end());
  // The total size can only be filled in once the tag has been appended.
  put(0, uint32_t(p.size()));
  // An iCCP chunk starts with a keyword, its closing zero and the compression method 0; the
  // deflated profile follows.
  std::vector<uint8_t> data = {'I', 'C', 'C', 0, 0};
  const auto z = testing::compressed(p);
  data.insert(data.end(), z.begin(), z.end());
  return data;
}

// One bad file doesn't stop the reading: all four are reported as read, and the problems come back
// joined by line breaks in list order. No fitting step appears, so the build ends before
// placement.
TEST(Build, reports_every_design_problem_of_the_first_stage_in_order) {
  std::vector<std::string> steps;
  BuildOptions opts;
  opts.onStep = [&](std::string_view s) { steps.emplace_back(s); };
  Art transparent = square(8);
  transparent.x1 = 0;
  std::vector<DesignFile> designs = {
      design("Acme / junk.png", {'n', 'o', 'p', 'e'}), design("Acme / nodpi.png", png(square(8, 0))),
      design("Acme / ok.png", png(square(8))), design("Acme / clear.png", png(transparent))};
  // A name replaces the item number in the problem text, while the progress step still shows the
  // item number.
  designs[1].name = "No DPI";
  EXPECT_EQ(failureOf(designs, opts),
            "Acme / junk.png: not a PNG file\n"
            "No DPI has no DPI saved in it. Set its print width. Ruvex does not guess or add detail.\n"
            "Acme / clear.png is completely transparent");
  EXPECT_EQ(steps, (std::vector<std::string>{"Reading Acme / junk.png…", "Reading Acme / nodpi.png…",
                                             "Reading Acme / ok.png…", "Reading Acme / clear.png…"}));
  EXPECT_EQ(failureOf({}, opts), "Nothing to put on the sheet.");
}

// Follows one build from progress steps to pixels. The quantity of 0 counts as 1, so 3 + 1 = 4
// transfers are fitted, and 2 in of film at 300 DPI makes a sheet 600 px wide.
TEST(Build, places_trimmed_designs_at_their_size_with_progress_and_summary) {
  std::vector<std::string> steps;
  BuildOptions opts;
  opts.onStep = [&](std::string_view s) { steps.emplace_back(s); };
  opts.widthIn = 2;
  opts.edgeIn = 0.1;
  opts.gapIn = 0.05;
  Art logo = square(40);
  logo.x0 = 5, logo.y0 = 7, logo.x1 = 25, logo.y1 = 19;  // trims to 20 x 12
  Art low = square(30, 120);                             // 120 DPI: 75 x 75 on the grid
  std::vector<DesignFile> designs = {design("Acme / logo.png", png(logo), 3),
                                     design("Acme / low.png", png(low), 0)};
  const BuildResult r = gangBuild_(designs, opts);
  EXPECT_EQ(steps, (std::vector<std::string>{"Reading Acme / logo.png…", "Reading Acme / low.png…",
                                             "Fitting 4 transfers…", "Writing sheet 1 of 1…"}));
  EXPECT_EQ(r.warnings, (std::vector<std::string>{"Acme / low.png is 120 DPI at this size, under 150. It may "
                                                  "print blurry. Ruvex does not add detail."}));
  ASSERT_EQ(r.designs.size(), 2u);
  EXPECT_EQ(r.designs[0].w, 20u);
  EXPECT_EQ(r.designs[0].h, 12u);
  EXPECT_EQ(r.designs[0].qty, 3);
  EXPECT_EQ(r.designs[1].w, 75u);
  EXPECT_EQ(r.designs[1].qty, 1);
  EXPECT_DOUBLE_EQ(r.designs[1].dpi, 120);
  EXPECT_EQ(r.depth, 8);
  ASSERT_EQ(r.sheets.size(), 1u);
  const WrittenSheet& sheet = r.sheets[0];
  EXPECT_EQ(sheet.widthPx, 600u);
  ASSERT_EQ(sheet.pieces.size(), 4u);

  // Read back by our reader and by libpng, each copy of the logo holds the trimmed art.
  const DecodedImage ours = gangDecode_(sheet.blob, "sheet");
  const auto theirs = testing::readWithLibpng(sheet.blob);
  ASSERT_EQ(ours.w, theirs.w);
  ASSERT_EQ(ours.h, theirs.h);
  EXPECT_DOUBLE_EQ(*ours.dpi, 300);
  EXPECT_TRUE(ours.srgb);
  // Both readers must agree on every sample of the sheet, so the placement checks below can use
  // either picture.
  for (size_t i = 0; i < ours.px.size(); ++i) ASSERT_EQ(ours.px[i], theirs.px[i]) << i;
  int logos = 0;
  for (const WrittenPiece& p : sheet.pieces) {
    if (p.itemNumber != "Acme / logo.png") continue;
    ++logos;
    for (uint32_t row = 0; row < p.h; ++row) {
      for (uint32_t col = 0; col < p.w; ++col) {
        // The trimmed art starts at (5, 7) of the file; a turned copy's column is the source's row.
        const uint32_t sx = p.turned ? 5 + (19 - row) : 5 + col;
        const uint32_t sy = p.turned ? 7 + col : 7 + row;
        const uint16_t* px = theirs.at(uint32_t(p.x) + col, uint32_t(p.y) + row);
        // Red holds the source column and green the source row, so these two values tell exactly
        // which source pixel landed here.
        ASSERT_EQ(px[0], sx);
        ASSERT_EQ(px[1], sy);
        ASSERT_EQ(px[3], 255);
      }
    }
  }
  EXPECT_EQ(logos, 3);
  // A whole number of inches is written to JSON as 2, without a decimal part.
  EXPECT_EQ(toJson(r)["sheets"][0]["widthIn"].dump(), "2");
}

// Trimmed art brought onto the grid by each method lands on the sheet exactly as the resampler
// makes it from the decoded picture and its trim box.
TEST(Build, trimmed_art_goes_on_the_sheet_as_the_resampler_makes_it) {
  // The cases enlarge by a whole factor (150), shrink by one (600), scale by a fraction (200 and
  // 72) and copy unchanged (300), with 16-bit samples in two of them.
  struct Case {
    double dpi;
    int depth;
  } cases[] = {{150, 8}, {600, 8}, {200, 8}, {72, 16}, {600, 16}, {300, 8}};
  for (const Case& c : cases) {
    // The art covers columns 11 to 79 and rows 6 to 60, so its box is 69 x 55 px and lies off the
    // picture's corner; an ignored box offset would show in the pixels.
    Art art{90, 70, c.dpi, c.depth, 11, 6, 80, 61, {}, 255, {}};
    const std::vector<uint8_t> bytes = png(art);
    const DecodedImage decoded = gangDecode_(bytes, "art");
    const Box box = *gangTrimBox_(decoded, GANG_FAINT_);
    const PxSize size = gangPxSize_(box, c.dpi, 300);
    const DecodedImage expected = gangResample_(decoded, box, size.w, size.h);
    std::vector<DesignFile> designs = {design("art.png", bytes)};
    BuildOptions opts;
    // Without turning, piece and expected picture share the same rows and columns and can be
    // compared directly.
    opts.layout = LayoutMode::Upright;
    const BuildResult r = gangBuild_(designs, opts);
    ASSERT_EQ(r.sheets.size(), 1u);
    const WrittenPiece& p = r.sheets[0].pieces.at(0);
    ASSERT_EQ(p.w, expected.w) << c.dpi;
    ASSERT_EQ(p.h, expected.h) << c.dpi;
    const auto back = testing::readWithLibpng(r.sheets[0].blob);
    for (uint32_t y = 0; y < p.h; ++y) {
      for (uint32_t x = 0; x < p.w; ++x) {
        for (int k = 0; k < 4; ++k) {
          const size_t i = (size_t{y} * expected.w + x) * 4 + k;
          // A 16-bit picture keeps its samples in px16 and an 8-bit one in px, so the expected
          // value must come from the matching array.
          const uint16_t want = c.depth == 16 ? expected.px16[i] : expected.px[i];
          ASSERT_EQ(back.at(uint32_t(p.x) + x, uint32_t(p.y) + y)[k], want)
              << c.dpi << " at " << x << ", " << y;
        }
      }
    }
  }
}

// At the file's own 96 DPI the square would take about 94 px and be warned about as under 150.
// With 300 chosen it stays at 30 px and no warning is given.
TEST(Build, a_chosen_dpi_replaces_the_files) {
  std::vector<DesignFile> designs = {design("a.png", png(square(30, 96)))};
  designs[0].dpi = 300;
  const BuildResult r = gangBuild_(designs, {});
  EXPECT_DOUBLE_EQ(r.designs[0].dpi, 300);
  EXPECT_EQ(r.designs[0].w, 30u);
  EXPECT_TRUE(r.warnings.empty());
}

// Infinity is turned down along with zero and negative values; in each case the 150 saved in the
// file is used.
TEST(Build, a_chosen_dpi_of_zero_or_below_leaves_the_files_own) {
  for (double chosen : {0.0, -300.0, std::numeric_limits<double>::infinity()}) {
    std::vector<DesignFile> designs = {design("a.png", png(square(30, 150)))};
    designs[0].dpi = chosen;
    const BuildResult r = gangBuild_(designs, {});
    EXPECT_DOUBLE_EQ(r.designs[0].dpi, 150) << chosen;
  }
}

// Turned, the design needs only 1.00 in of the 1.70 in and is built. Either the Upright layout or
// turn = false forbids that, and both then give the same problem text.
TEST(Build, checks_widths_against_the_usable_film_and_the_mode) {
  // A 2.2 in film with 0.25 in edges leaves 1.70 in; the design is 2.30 x 1.00 in.
  Art wide{230, 100, 100, 8, 0, 0, 230, 100, {}, 255, {}};
  BuildOptions opts;
  opts.widthIn = 2.2;
  std::vector<DesignFile> designs = {design("Acme / wide.png", png(wide))};
  designs[0].name = "Wide";
  const BuildResult turned = gangBuild_(designs, opts);
  ASSERT_EQ(turned.sheets.size(), 1u);
  EXPECT_TRUE(turned.sheets[0].pieces[0].turned);
  opts.layout = LayoutMode::Upright;
  EXPECT_EQ(failureOf(designs, opts), "Wide is 2.30 in wide — more than the 1.70 in a sheet can take");
  // Clears the chosen layout so that turn = false alone has to keep the design upright.
  opts.layout.reset();
  opts.turn = false;
  EXPECT_EQ(failureOf(designs, opts), "Wide is 2.30 in wide — more than the 1.70 in a sheet can take");
}

// Both texts are made under the decimal-comma locale and compared after the switch back. The first
// hits the width limit; the second has 3.5 in of usable width but only 0.5 in of length for art
// 1.00 in high.
TEST(Build, writes_sizes_with_a_full_stop_whatever_the_process_locale) {
  if (!testing::useCommaDecimals()) GTEST_SKIP() << "no locale with a decimal comma can be made here";
  Art wide{230, 100, 100, 8, 0, 0, 230, 100, {}, 255, {}};  // 2.30 x 1.00 in
  BuildOptions opts;
  opts.widthIn = 2.2;
  opts.layout = LayoutMode::Upright;
  std::vector<DesignFile> designs = {design("wide.png", png(wide))};
  const std::string tooWide = failureOf(designs, opts);
  opts.widthIn = 4;
  opts.maxLengthIn = 0.5;
  const std::string tooLong = failureOf(designs, opts);
  testing::useFullStopDecimals();
  EXPECT_EQ(tooWide, "wide.png is 2.30 in wide — more than the 1.70 in a sheet can take");
  EXPECT_EQ(tooLong, "wide.png is 2.30 × 1.00 in — it does not fit on a 0.5 in long sheet");
}

// Upright, 3.60 in exceeds the 3.5 in of usable width. Turned, it is 2.00 in wide but 3.60 in long
// on a 2 in sheet. One orientation passes the width check, so the problem is about fit, repeated
// once per copy.
TEST(Build, gives_each_copy_that_fits_no_sheet_its_own_line) {
  Art big{360, 200, 100, 8, 0, 0, 360, 200, {}, 255, {}};  // 3.60 x 2.00 in
  BuildOptions opts;
  opts.widthIn = 4;
  opts.maxLengthIn = 2;
  std::vector<DesignFile> designs = {design("big.png", png(big), 3)};
  const std::string line = "big.png is 3.60 × 2.00 in — it does not fit on a 2 in long sheet";
  EXPECT_EQ(failureOf(designs, opts), line + "\n" + line + "\n" + line);
  // At 60.5 in the design fits when turned, and padding makes every sheet 60.5 × 300 = 18150 px
  // high.
  opts.maxLengthIn = 60.5;
  opts.padToLength = true;
  const BuildResult r = gangBuild_(designs, opts);
  for (const auto& s : r.sheets) EXPECT_EQ(s.heightPx, 18150u);
}

// A sheet is 300 px square and a second 200 px copy fits neither beside nor below the first, so
// three copies need three sheets. Unpadded, a sheet ends with its art at 200 px.
TEST(Build, pads_every_sheet_to_the_fixed_length) {
  BuildOptions opts;
  opts.widthIn = 1;
  opts.edgeIn = 0;
  opts.gapIn = 0;
  opts.maxLengthIn = 1;
  opts.padToLength = true;
  std::vector<DesignFile> designs = {design("a.png", png(square(200)), 3)};
  const BuildResult r = gangBuild_(designs, opts);
  ASSERT_EQ(r.sheets.size(), 3u);
  for (const auto& s : r.sheets) {
    EXPECT_EQ(s.heightPx, 300u);
    EXPECT_DOUBLE_EQ(s.lengthIn, 1);
  }
  opts.padToLength = false;
  EXPECT_EQ(gangBuild_(designs, opts).sheets.back().heightPx, 200u);
}

TEST(Build, fillers_that_cannot_be_used_only_warn) {
  Art clear = square(10);
  clear.x1 = 0;
  BuildOptions opts;
  opts.fillGaps = true;
  // The first filler has no bytes at all, the third has neither item number nor name and is called
  // "filler", and the last is refused for its width only after its low DPI has been warned about.
  opts.fillers = std::vector<FillerFile>{
      FillerFile{"Acme / gone.png", "", std::nullopt, std::nullopt, "", false},
      FillerFile{"Acme / clear.png", "Clear", png(clear), std::nullopt, "", false},
      FillerFile{"", "", std::vector<uint8_t>{1, 2, 3}, std::nullopt, "", false},
      FillerFile{"Acme / huge.png", "", png(square(100, 10)), std::nullopt, "", false},  // 10 in square
  };
  opts.widthIn = 4;
  std::vector<DesignFile> designs = {design("Acme / a.png", png(square(30)))};
  const BuildResult r = gangBuild_(designs, opts);
  EXPECT_EQ(r.warnings,
            (std::vector<std::string>{
                "Acme / gone.png could not be read, so it was not used as a filler.",
                "Clear is completely transparent, so it was not used as a filler.",
                "filler could not be read (filler: not a PNG file), so it was not used as a filler.",
                "Acme / huge.png is 10 DPI at this size, under 150. It may print blurry. Ruvex does not add "
                "detail.",
                "Acme / huge.png is wider than the sheet, so it was not used as a filler.",
            }));
  EXPECT_EQ(r.sheets[0].fillerCount, 0);
}

// Unlike a filler that can't be read or is clear, these two are problems that end the build, as
// they would be for a wanted design.
TEST(Build, a_filler_without_a_dpi_or_with_a_print_profile_stops_the_build) {
  BuildOptions opts;
  opts.fillGaps = true;
  opts.fillers =
      std::vector<FillerFile>{FillerFile{"Acme / f.png", "F", png(square(10, 0)), std::nullopt, "", false}};
  std::vector<DesignFile> designs = {design("Acme / a.png", png(square(30)))};
  EXPECT_EQ(failureOf(designs, opts),
            "F has no DPI saved in it. Set its print width. Ruvex does not guess or add detail.");
  Art cmyk = square(10);
  cmyk.chunks.push_back({"iCCP", iccpOf("CMYK", "Coated press")});
  opts.fillers = std::vector<FillerFile>{FillerFile{"Acme / f.png", "F", png(cmyk), std::nullopt, "", false}};
  const std::string problem = failureOf(designs, opts);
  EXPECT_NE(problem.find("F"), std::string::npos) << problem;
  EXPECT_NE(problem, "(built)");
  opts.fillGaps = false;  // fillers are only read when they are wanted
  EXPECT_EQ(gangBuild_(designs, opts).sheets.size(), 1u);
}

// 500 px at 300 DPI is 1.67 in, so the filler is never placed, yet its depth still decides the
// depth of the sheets.
TEST(Build, one_sixteen_bit_filler_makes_every_sheet_sixteen_bit) {
  Art deep = square(500, 300);  // never fits: wider than the 1.5 in of film both ways
  deep.depth = 16;
  BuildOptions opts;
  opts.widthIn = 2;
  opts.fillGaps = true;
  opts.fillers =
      std::vector<FillerFile>{FillerFile{"Acme / deep.png", "", png(deep), std::nullopt, "", false}};
  std::vector<DesignFile> designs = {design("Acme / a.png", png(square(30)))};
  const BuildResult r = gangBuild_(designs, opts);
  EXPECT_EQ(r.depth, 16);
  EXPECT_EQ(testing::readWithLibpng(r.sheets[0].blob).depth, 16);
}

// The sheet must carry the first design's chunk unchanged, keyword included, and no sRGB chunk
// beside it.
TEST(Build, tags_the_sheet_with_the_first_profile_that_is_not_srgb_like) {
  // Same profile under two keywords, so the two iCCP chunks differ byte for byte.
  Art first = square(10), second = square(10);
  first.chunks.push_back({"iCCP", iccpOf("RGB ", "Wide Gamut RGB")});
  second.chunks.push_back({"iCCP", iccpOf("RGB ", "Wide Gamut RGB")});
  // Byte 0 is the first letter of the keyword, so "ICC" becomes "XCC" and the check below can tell
  // which file the profile came from.
  second.chunks[0].second[0] = 'X';
  std::vector<DesignFile> designs = {design("a.png", png(first)), design("b.png", png(second))};
  const BuildResult r = gangBuild_(designs, {});
  bool hasIccp = false, hasSrgb = false;
  for (const auto& c : testing::chunksOf(r.sheets[0].blob)) {
    if (c.type == "iCCP") {
      hasIccp = true;
      EXPECT_EQ(c.data, first.chunks[0].second);
    }
    hasSrgb |= c.type == "sRGB";
  }
  EXPECT_TRUE(hasIccp);
  EXPECT_FALSE(hasSrgb);
}

// The free 600 x 300 px would hold 30 × 15 = 450 dots of 20 px, so the counts come from the limit
// and not from lack of room. A negative maximum counts as 0, 2.9 as 2, and none given means 20.
TEST(Build, limits_fillers_per_sheet_by_the_whole_part_of_the_maximum) {
  BuildOptions opts;
  opts.widthIn = 3;
  opts.edgeIn = 0;
  opts.gapIn = 0;
  opts.fillGaps = true;
  opts.fillers =
      std::vector<FillerFile>{FillerFile{"Acme / dot.png", "", png(square(20)), std::nullopt, "", true}};
  std::vector<DesignFile> designs = {
      design("Acme / a.png", png(square(300)))};  // 1 in, leaves 2 in beside it
  const std::pair<std::optional<double>, int> cases[] = {{-5, 0}, {2.9, 2}, {0, 0}, {std::nullopt, 20}};
  for (const auto& [max, count] : cases) {
    opts.fillerMax = max;
    const BuildResult r = gangBuild_(designs, opts);
    EXPECT_EQ(r.sheets[0].fillerCount, count);
    int fillers = 0;
    for (const auto& p : r.sheets[0].pieces) fillers += p.filler;
    EXPECT_EQ(fillers, count);
  }
}

// Rows whose first pixel holds the cut colour.
int cutRows(const WrittenSheet& sheet) {
  // Looks at the alpha sample of column 0 only. Art starts after the edge margin, so just a line
  // drawn out to the sheet's left side is counted.
  const auto back = testing::readWithLibpng(sheet.blob);
  int rows = 0;
  for (uint32_t y = 0; y < back.h; ++y) rows += back.at(0, y)[3] == 210;
  return rows;
}

// The 0.25 in edges leave 150 px of a 1 in film, so the two 120 px copies can't share a row and
// there is one gap to cut. At 0.05 in that gap gets no line even with drawCuts on.
TEST(Build, draws_cut_lines_only_with_a_gap_of_a_tenth_of_an_inch) {
  BuildOptions opts;
  opts.widthIn = 1;
  opts.layout = LayoutMode::Rows;
  opts.drawCuts = true;
  std::vector<DesignFile> designs = {design("a.png", png(square(120)), 2)};
  opts.gapIn = 0.05;
  EXPECT_EQ(cutRows(gangBuild_(designs, opts).sheets[0]), 0);
  opts.gapIn = 0.1;
  EXPECT_EQ(cutRows(gangBuild_(designs, opts).sheets[0]), 2);  // one cut between the two rows, 2 px thick
  opts.drawCuts = false;
  EXPECT_EQ(cutRows(gangBuild_(designs, opts).sheets[0]), 0);
}

TEST(Build, labels_each_band_with_its_customer_from_the_design_key) {
  BuildOptions opts;
  opts.widthIn = 2;
  opts.layout = LayoutMode::Bands;
  opts.drawLabels = true;
  std::vector<DesignFile> designs = {design("Acme / logo.png", png(square(60)))};
  const BuildResult r = gangBuild_(designs, opts);
  const auto back = testing::readWithLibpng(r.sheets[0].blob);
  // The label sits in rows 26 to 74, just above the band; A's top row lights columns 1 to 3.
  EXPECT_EQ(back.at(4, 26)[3], 0);
  EXPECT_EQ(back.at(4 + 7, 26)[3], 230);
  EXPECT_EQ(back.at(4 + 7, 25)[3], 0);
  EXPECT_EQ(back.at(4, 26 + 7 * 3)[3], 230);  // A's crossbar
}

// Clearing dust leaves the all-faint design with nothing, so the build throws, but only after the
// solid design before it has been accepted and its bytes released.
TEST(Build, counts_cleared_dust_of_designs_and_releases_their_bytes) {
  Art dusty = square(20);
  dusty.x0 = 2, dusty.y0 = 2, dusty.x1 = 10, dusty.y1 = 10;
  dusty.alpha = 5;  // faint: cleared and trimmed away
  Art solid = square(20);
  BuildOptions opts;
  opts.stripDust = true;
  opts.dropBytes = true;
  opts.fillGaps = true;
  opts.fillers = std::vector<FillerFile>{FillerFile{"f.png", "", png(dusty), std::nullopt, "", true}};
  std::vector<DesignFile> designs = {design("solid.png", png(solid)), design("dusty.png", png(dusty))};
  EXPECT_THROW(gangBuild_(designs, opts), GangError);
  EXPECT_TRUE(designs[0].bytes.empty());  // accepted, so released
  EXPECT_FALSE(designs[1].bytes.empty());
  Art specked = square(20);
  specked.x0 = 5, specked.y0 = 5, specked.x1 = 15, specked.y1 = 15;
  // Two specks sit in opposite corners, so if they counted as art the box would grow from 10 x 10
  // to the full 20 x 20.
  specked.dust = {{0, 0}, {19, 19}, {3, 17}};
  opts.fillers = std::vector<FillerFile>{FillerFile{"f.png", "", png(specked), std::nullopt, "", true}};
  // Fresh designs are needed for each build, because dropBytes empties the ones that were
  // accepted.
  std::vector<DesignFile> again = {design("solid.png", png(solid)), design("specked.png", png(specked))};
  const BuildResult r = gangBuild_(again, opts);
  EXPECT_EQ(r.dustCleared, 3u);  // the filler's specks are cleared but not counted
  EXPECT_EQ(r.designs[1].w, 10u);
  opts.stripDust = false;
  opts.faint = 0;  // nothing is faint: the specks widen the art box
  std::vector<DesignFile> third = {design("specked.png", png(specked))};
  EXPECT_EQ(gangBuild_(third, opts).designs[0].w, 20u);
}

TEST(Build, turns_away_designs_too_large_for_any_sheet_before_bringing_them_onto_the_grid) {
  // At 0.1 DPI a 100 px square is 1000 in: 300,000 px a side, far more than memory holds.
  std::vector<DesignFile> designs = {design("huge.png", png(square(100, 0.1)))};
  // Set by hand because pHYs can't hold 0.1 DPI exactly; the file would give about 984 in instead
  // of 1000.
  designs[0].dpi = 0.1;
  EXPECT_EQ(failureOf(designs, {}), "huge.png is 1000.00 in wide — more than the 21.50 in a sheet can take");
  // 10 x 20,000 in fits the width but no sheet can be that long.
  Art tall{10, 20000, 1, 8, 0, 0, 10, 20000, {}, 255, {}};
  std::vector<DesignFile> longOne = {design("tall.png", png(tall))};
  longOne[0].dpi = 1;
  EXPECT_EQ(failureOf(longOne, {}), "tall.png is 10.00 × 20000.00 in — too large to put on a sheet");
}

// What a design takes on the grid, judged before the build: exactly what the build holds for it
// (the trimmed art), bounded from the header alone by the whole picture.
TEST(Build, tells_what_a_design_takes_on_the_grid_before_the_build) {
  Art logo = square(40);
  logo.x0 = 5, logo.y0 = 7, logo.x1 = 25, logo.y1 = 19;  // trims to 20 x 12
  std::vector<DesignFile> designs = {design("logo.png", png(logo))};
  const BuildResult built = gangBuild_(designs, {});
  ASSERT_EQ(built.designs.size(), 1u);
  const DesignFile d = design("logo.png", png(logo));
  EXPECT_EQ(gangHeldBytes_(d, {}), uint64_t{built.designs[0].w} * built.designs[0].h * 4);
  BuildOptions untrimmed;
  untrimmed.trim = false;
  EXPECT_EQ(gangHeldBytes_(d, untrimmed), 40u * 40 * 4);
  DesignFile head = d;
  // The signature, IHDR and pHYs take 8 + 25 + 21 = 54 bytes in a PNG, so size and DPI fit well
  // within 100 bytes while the pixels are cut off.
  head.bytes.resize(100);  // the header alone
  EXPECT_EQ(gangHeldAtMost_(head), 40u * 40 * 4);
  // Halving the DPI doubles each side on the 300 DPI grid, from 40 to 80 px. The bound follows the
  // chosen DPI, not the one in the header.
  head.dpi = 150;
  EXPECT_EQ(gangHeldAtMost_(head), 80u * 80 * 4);
  // Nothing is held for a design the build turns away or refuses.
  DesignFile huge = design("huge.png", png(square(100, 0.1)));
  huge.dpi = 0.1;
  DesignFile clear = design("clear.png", png(Art{10, 10, 300, 8, 0, 0, 0, 0, {}, 255, {}}));
  // A design that is too wide, one that is clear and one that is no PNG give 0 rather than an
  // exception.
  for (const DesignFile& none : {huge, clear, design("junk.png", {1, 2, 3})}) {
    EXPECT_EQ(gangHeldBytes_(none, {}), 0u) << none.itemNumber;
  }
  EXPECT_EQ(gangHeldAtMost_(design("junk.png", {1, 2, 3})), 0u);
}

// Different designs whose art together takes more on the grid than a build holds are refused
// before the first is held (nothing is even reported as read); pictures as large whose art trims
// small are built.
TEST(Build, refuses_designs_too_large_to_hold_together_before_holding_any) {
  // At 1 DPI a 20 x 300 px picture is 6000 x 90,000 px on the grid, 2.16 GB; five take 10 GB.
  auto strips = [](uint32_t artW, uint32_t artH) {
    std::vector<DesignFile> designs;
    for (int k = 0; k < 5; ++k) {
      Art strip{20, 300, 1, 8, 0, 0, artW, artH, {}, 255, {}};
      // Shifting the art down by k makes the five files differ, so they can't pass as copies of
      // one design. Moving y1 along keeps the height; the lowest row end is 290 + 4 = 294, still
      // inside the 300 px picture.
      strip.y0 = static_cast<uint32_t>(k);  // each picture its own
      strip.y1 += strip.y0;
      designs.push_back(design("strip-" + std::to_string(k) + ".png", png(strip)));
    }
    return designs;
  };
  std::vector<std::string> steps;
  BuildOptions opts;
  opts.onStep = [&](std::string_view s) { steps.emplace_back(s); };
  EXPECT_EQ(failureOf(strips(20, 290), opts), gangTooLargeText_());
  // steps.front() is evaluated only when the check fails, that is, when there is a first step to
  // show.
  EXPECT_TRUE(steps.empty()) << steps.front();

  // The pictures are as large as before, but 2 x 3 px of art at 1 DPI is 600 x 900 px on the grid,
  // about 2 MB each, so the total must be judged by the trimmed art.
  std::vector<DesignFile> small = strips(2, 3);
  const BuildResult built = gangBuild_(small, opts);
  ASSERT_EQ(built.designs.size(), 5u);
  EXPECT_EQ(built.designs[4].w, 600u);
  EXPECT_EQ(built.designs[4].h, 900u);
  EXPECT_EQ(built.sheets.size(), 1u);
}

// One copy over the limit is enough to be refused, however small the design.
TEST(Build, refuses_quantities_that_would_exhaust_the_machine) {
  std::vector<DesignFile> designs = {design("a.png", png(square(10)), kMaxBuildCopies + 1)};
  EXPECT_EQ(failureOf(designs, {}), "A build can make at most 100000 copies.");
}

}  // namespace
}  // namespace ruvex
