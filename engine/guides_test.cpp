// Cut guides and band labels: the dash pattern, drawing values, label sizes, folding and glyphs.
#include "engine/guides.h"

#include <gtest/gtest.h>

#include <set>

#include "engine/gang_engine.h"
#include "engine/gang_error.h"

namespace ruvex {
namespace {

std::vector<uint8_t> fileRow(uint32_t W, int B) {
  return std::vector<uint8_t>(1 + size_t{W} * B, 0);
}

const uint8_t* pixel(const std::vector<uint8_t>& row, uint32_t x, int B) {
  return &row[1 + size_t{x} * B];
}

// Whether a mark was drawn at x: the high byte of its alpha is set.
bool isInk(const std::vector<uint8_t>& row, uint32_t x, int B) {
  return pixel(row, x, B)[B == 8 ? 6 : 3] != 0;
}

TEST(CutLine, dashes_six_on_six_off_across_the_whole_row) {
  auto row = fileRow(6600, 4);
  gangPaintCut_(row, 6600, 4, 100, {});
  EXPECT_EQ(row[0], 0);  // the filter byte is left alone
  for (uint32_t x = 0; x < 6600; ++x) {
    const uint8_t* p = pixel(row, x, 4);
    if ((x / 6) % 2 == 0) {
      EXPECT_EQ((std::vector<uint8_t>(p, p + 4)), (std::vector<uint8_t>{30, 30, 30, 210})) << x;
    } else {
      EXPECT_EQ((std::vector<uint8_t>(p, p + 4)), (std::vector<uint8_t>{0, 0, 0, 0})) << x;
    }
  }
}

TEST(CutLine, writes_the_sixteen_bit_value_with_alpha_in_the_high_byte) {
  auto row = fileRow(12, 8);
  gangPaintCut_(row, 12, 8, 0, {});
  EXPECT_EQ((std::vector<uint8_t>(pixel(row, 0, 8), pixel(row, 0, 8) + 8)),
            (std::vector<uint8_t>{0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0xD2, 0x00}));
  EXPECT_FALSE(isInk(row, 6, 8));
}

TEST(CutLine, leaves_every_art_rectangle_that_crosses_the_row_untouched) {
  const std::vector<Box> art = {{3, 90, 20, 20}, {40, 101, 10, 5}, {60, 80, 10, 20}};
  auto row = fileRow(72, 4);
  gangPaintCut_(row, 72, 4, 100, art);
  for (uint32_t x = 0; x < 72; ++x) {
    const bool drawn = (x / 6) % 2 == 0 && !(x >= 3 && x < 23);  // the second and third miss row 100
    EXPECT_EQ(isInk(row, x, 4), drawn) << x;
  }
  EXPECT_TRUE(gangOnArt_(art, 3, 90));
  EXPECT_FALSE(gangOnArt_(art, 23, 90));
  EXPECT_FALSE(gangOnArt_(art, 3, 110));
  EXPECT_TRUE(gangOnArt_(art, 69.5, 99.9));
}

TEST(LabelSize, is_a_multiple_of_seven_at_least_a_sixth_of_an_inch) {
  const std::pair<double, int> cases[] = {{300, 49}, {150, 28}, {100, 21}, {72, 14},
                                          {600, 91}, {0, 49},   {1, 7}};
  for (auto [dpi, px] : cases) EXPECT_EQ(gangLabelPx_(dpi), px) << dpi;
  EXPECT_THROW(gangLabelPx_(std::numeric_limits<double>::infinity()), GangError);
  EXPECT_THROW(gangLabelPx_(1e300), GangError);
}

TEST(FoldLabel, turns_accents_ligatures_and_quotes_into_plain_letters) {
  const std::pair<const char*, const char*> cases[] = {
      {"Zoë & Co’s", "Zoe & Co's"},
      {"Straße", "Strasse"},
      {"Ærø", "AEro"},
      {"Œuvre œuf Øre", "OEuvre oeuf Ore"},
      {"‘quoted’ “twice” Hawaiʼi", "'quoted' \"twice\" Hawai'i"},
      {"Crème Brûlée", "Creme Brulee"},
      {"", ""},
      {"東京", "東京"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(gangFoldLabel_(in), out) << in;
}

// The glyph rows drawn for a text at scale 1, one string of '#' and '.' per glyph row.
std::vector<std::string> drawn(const std::string& text, uint32_t W = 200, std::span<const Box> art = {}) {
  std::vector<std::string> rows;
  for (int y = 0; y < 7; ++y) {
    auto row = fileRow(W, 4);
    gangPaintLabel_(row, W, 4, text, y, 7, y, art);
    std::string line;
    for (uint32_t x = 0; x < W; ++x) line += isInk(row, x, 4) ? '#' : '.';
    rows.push_back(line);
  }
  return rows;
}

TEST(LabelRow, draws_folded_capitals_from_four_pixels_in) {
  const auto rows = drawn("zoë & co’s", 64);
  // Z starts at x 4; each cell is 6 pixels; the apostrophe is character 8.
  EXPECT_EQ(rows[0].substr(0, 16), "....#####..###..");
  EXPECT_EQ(rows[0][4 + 6 * 8 + 1], '.');  // the apostrophe's top row is 06: columns 2 and 3
  EXPECT_EQ(rows[0].substr(4 + 6 * 8 + 2, 2), "##");
  EXPECT_EQ(drawn("ZOE & CO'S", 64), rows);
  // A colour value is written over the pixel, not blended.
  auto row = fileRow(10, 4);
  gangPaintLabel_(row, 10, 4, "I", 0, 7, 0, {});
  EXPECT_EQ((std::vector<uint8_t>(pixel(row, 5, 4), pixel(row, 5, 4) + 4)),
            (std::vector<uint8_t>{20, 20, 20, 230}));
  auto wide = fileRow(10, 8);
  gangPaintLabel_(wide, 10, 8, "I", 0, 7, 0, {});
  EXPECT_EQ((std::vector<uint8_t>(pixel(wide, 5, 8), pixel(wide, 5, 8) + 8)),
            (std::vector<uint8_t>{0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0xE6, 0x00}));
}

TEST(LabelRow, prints_letters_without_glyphs_as_blank_cells_of_the_same_width) {
  const auto blank = drawn("東京X");
  const auto spaced = drawn("  X");
  EXPECT_EQ(blank, spaced);
  EXPECT_NE(blank, drawn("X"));
}

TEST(LabelRow, scales_each_glyph_pixel_into_a_square_block) {
  // At 49 rows the scale is 7: glyph row 3 of E is 1E, drawn from x 4 over 4 x 7 pixels.
  const uint32_t W = 100;
  for (int yOff : {21, 27}) {
    auto row = fileRow(W, 4);
    gangPaintLabel_(row, W, 4, "E", yOff, 49, 0, {});
    for (uint32_t x = 0; x < W; ++x) EXPECT_EQ(isInk(row, x, 4), x >= 4 && x < 4 + 28) << yOff << " " << x;
  }
  auto past = fileRow(W, 4);
  gangPaintLabel_(past, W, 4, "E", 56, 56, 0, {});  // glyph row 7 of a taller label stays clear
  EXPECT_EQ(past, fileRow(W, 4));
}

TEST(LabelRow, stops_after_the_last_cell_that_starts_inside_the_sheet) {
  // 6600 pixels at scale 7: the 158th character (n = 157) starts at 6598 and is cut at the edge.
  const std::string name(400, 'I');  // I's top row is ink in columns 1 to 3
  auto row = fileRow(6600, 4);
  gangPaintLabel_(row, 6600, 4, name, 0, 49, 0, {});
  uint32_t last = 0;
  for (uint32_t x = 0; x < 6600; ++x) {
    if (isInk(row, x, 4)) last = x;
  }
  EXPECT_EQ(last, 4u + 42 * 156 + 7 * 4 - 1);  // character 157's ink (from 6605) lies past the edge
  auto shorter = fileRow(6600, 4);
  gangPaintLabel_(shorter, 6600, 4, std::string(158, 'I'), 0, 49, 0, {});
  EXPECT_EQ(shorter, row);
  // With a full glyph row (E's top row) character 157 draws its first pixels 6598 and 6599.
  auto e = fileRow(6600, 4);
  gangPaintLabel_(e, 6600, 4, std::string(400, 'E'), 0, 49, 0, {});
  EXPECT_TRUE(isInk(e, 6599, 4));
}

TEST(LabelTextBox, runs_from_the_left_edge_to_the_last_cell_drawn) {
  const Box acme = labelTextBox(labelGlyphs("Acme"), 49, 6600, 301);
  EXPECT_EQ((std::array{acme.x, acme.y, acme.w, acme.h}), (std::array{0.0, 301.0, 4.0 + 4 * 42, 49.0}));
  EXPECT_EQ(labelTextBox(labelGlyphs(std::string(400, 'I')), 49, 6600, 0).w, 6600);  // cut at the edge
  EXPECT_EQ(labelTextBox(labelGlyphs("AB"), 14, 100, 0).w, 4 + 2 * 12);
  EXPECT_EQ(labelTextBox(labelGlyphs(""), 49, 6600, 0).w, 0);
}

TEST(LabelRow, leaves_out_glyph_pixels_that_fall_on_art) {
  const std::vector<Box> art = {{4, 0, 3, 10}};
  const auto rows = drawn("E", 20, art);
  EXPECT_EQ(rows[0].substr(0, 10), ".......##.");
}

TEST(Font, has_forty_one_glyphs_and_a_b_with_a_straight_stem) {
  std::set<char32_t> chars;
  for (const Glyph& g : GANG_FONT_) chars.insert(g.ch);
  EXPECT_EQ(chars.size(), 41u);
  const auto& b = glyphFor(U'B');
  for (uint8_t r : b) EXPECT_TRUE(r & 0x10);  // the stem, as in D, P and R
  EXPECT_EQ(b[0], glyphFor(U'D')[0]);
  EXPECT_EQ(b[3], glyphFor(U'P')[3]);
  EXPECT_NE(b, glyphFor(U'8'));
  EXPECT_EQ(glyphFor(U'a'), glyphFor(U' '));  // no lower-case glyphs
  EXPECT_EQ(glyphFor(U'é'), glyphFor(U' '));
}

TEST(GuideEntries, answer_through_the_engine_table) {
  const GangEngine& t = GangEngine::table();
  EXPECT_EQ(t.call("labelPx", Json::array({150})), 28);
  EXPECT_EQ(t.call("labelPx", Json::array()), 49);
  EXPECT_EQ(t.call("foldLabel", Json::array({"Ærø"})), "AEro");
  EXPECT_EQ(t.call("foldLabel", Json::array()), "");
  EXPECT_EQ(t.call("onArt", Json::parse(R"([[{"x":1,"y":1,"w":2,"h":2}], 2, 2])")), true);
  EXPECT_THROW(t.call("foldLabel", Json::array({5})), GangError);
  EXPECT_THROW(t.call("labelPx", Json::array({"x"})), GangError);
}

}  // namespace
}  // namespace ruvex
