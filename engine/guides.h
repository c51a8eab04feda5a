// Cut guides and band labels: dashed cut lines and small-capital customer names drawn into the
// empty film of one file row at a time, never over a placed design or filler.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/box.h"

namespace ruvex {

// The built-in 5 x 7 font: 41 glyphs, each seven rows from top to bottom; bit 4 (0x10) is the
// leftmost column, bit 0 the rightmost, a set bit is ink.
struct Glyph {
  char32_t ch;
  std::array<uint8_t, 7> rows;
};
extern const std::array<Glyph, 41> GANG_FONT_;

// The glyph rows for a character; every character without a glyph draws as the blank glyph.
const std::array<uint8_t, 7>& glyphFor(char32_t ch);

// True when sheet pixel (x, y) lies inside any art rectangle.
bool gangOnArt_(std::span<const Box> boxes, double x, double y);

// Draws the cut-line pattern into the file row of sheet row y: across the whole width, 6 pixels
// drawn and 6 left clear, starting with a dash at the left edge, never on art. row is a file row
// (filter byte, then W pixels of B bytes, B = 4 or 8).
void gangPaintCut_(std::span<uint8_t> row, uint32_t W, int B, double y, std::span<const Box> boxes);

// The label height in pixels for a grid of dpi (0 counts as 300): at least 0.15 in and a whole
// multiple of the font's 7 rows. Fails with a GangError for a dpi that is not a usable number.
int gangLabelPx_(double dpi);

// Folds a text to plain letters: canonical decomposition without the combining accents
// U+0300 ... U+036F, then the ligatures and quotation marks that have no decomposition.
std::string gangFoldLabel_(std::string_view text);

// A label's text as it is drawn: folded, upper-cased, one glyph per character.
std::vector<const std::array<uint8_t, 7>*> labelGlyphs(std::string_view text);

// The film a label's text takes on a sheet W pixels wide: from the left edge to the end of the last
// character cell drawn, over the label's rows from top. Cut lines keep off it as they keep off the
// art, so a name in a narrow gutter is never struck through. Empty for a text without characters.
Box labelTextBox(std::span<const std::array<uint8_t, 7>* const> glyphs, int labelH, uint32_t W, double top);

// Draws row yOff of a label of height labelH into the file row of sheet row yAbs.
void gangPaintLabel_(std::span<uint8_t> row, uint32_t W, int B, std::string_view text, int yOff, int labelH,
                     double yAbs, std::span<const Box> boxes);

// The same with the text already turned into glyphs (labelGlyphs), for a writer that draws the
// label's rows one after another.
void paintLabelGlyphs(std::span<uint8_t> row, uint32_t W, int B,
                      std::span<const std::array<uint8_t, 7>* const> glyphs, int yOff, int labelH,
                      double yAbs, std::span<const Box> boxes);

}  // namespace ruvex
