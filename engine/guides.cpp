// Cut guides and band labels drawn into file rows.
#include "engine/guides.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "engine/gang_error.h"
#include "engine/unicode_text.h"

namespace ruvex {

// Paints dashed cut lines and band labels straight into pixel rows, one row per call, leaving
// pixels covered by art untouched. Label text is folded to plain letters, put in upper case and
// turned into pointers into this font, whose rows are then scaled up as they are painted. Both
// painters build a mask of the art on the current row and skip the pixels it marks. The text box
// and the label painter share the same scale and cell count, so the reported box agrees with what
// is drawn.
const std::array<Glyph, 41> GANG_FONT_ = {{
    {U'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    // B keeps the straight stem of D, P and R; its waist closes the stem, which tells it from 8.
    {U'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {U'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {U'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {U'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {U'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {U'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0E}},
    {U'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {U'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {U'J', {0x01, 0x01, 0x01, 0x01, 0x11, 0x11, 0x0E}},
    {U'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {U'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {U'M', {0x11, 0x1B, 0x15, 0x11, 0x11, 0x11, 0x11}},
    {U'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
    {U'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {U'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {U'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {U'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {U'S', {0x0E, 0x11, 0x10, 0x0E, 0x01, 0x11, 0x0E}},
    {U'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {U'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {U'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {U'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x1B, 0x11}},
    {U'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {U'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}},
    {U'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {U'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {U'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {U'2', {0x0E, 0x11, 0x01, 0x06, 0x08, 0x10, 0x1F}},
    {U'3', {0x0E, 0x11, 0x01, 0x06, 0x01, 0x11, 0x0E}},
    {U'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {U'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {U'6', {0x0E, 0x10, 0x1E, 0x11, 0x11, 0x11, 0x0E}},
    {U'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {U'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {U'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x01, 0x0E}},
    {U' ', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {U'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {U'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {U'&', {0x0E, 0x11, 0x12, 0x0C, 0x12, 0x11, 0x0D}},
    {U'\'', {0x06, 0x06, 0x04, 0x00, 0x00, 0x00, 0x00}},
}};

namespace {

// All values have eight bytes so that both pixel sizes share one type. Only the first B bytes are
// copied into a row, so the zeros that fill up the four-byte values are not used.
constexpr std::array<uint8_t, 8> kCut8 = {30, 30, 30, 210};
constexpr std::array<uint8_t, 8> kCut16 = {0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0xD2, 0x00};
constexpr std::array<uint8_t, 8> kLabel8 = {20, 20, 20, 230};
constexpr std::array<uint8_t, 8> kLabel16 = {0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0xE6, 0x00};

// Which pixels of sheet row y lie on art: one flag per pixel. Only marked rows pay for it, and
// one pass over the boxes replaces a test of every box for every pixel.
std::vector<uint8_t> artMask(uint32_t W, double y, std::span<const Box> boxes) {
  std::vector<uint8_t> mask(W, 0);
  for (const Box& b : boxes) {
    // The lower edge is exclusive: a box at y = 0 with height 10 covers rows 0 to 9, and a box
    // starting at 10 takes over without overlap.
    if (!(y >= b.y && y < b.y + b.h)) continue;
    // Whole pixels x with b.x <= x < b.x + b.w.
    const double lo = std::max(0.0, std::ceil(b.x));
    // Rounding both ends up gives exactly the whole pixels inside. With b.x = 2.5 and b.w = 3 the
    // range is 3 up to but not including 6, so pixels 3, 4 and 5.
    const double hi = std::min(static_cast<double>(W), std::ceil(b.x + b.w));
    // A box wholly beside the sheet ends up here with an empty or reversed range. Without this
    // exit the negative length would turn into a huge size in the memset.
    if (hi <= lo) continue;
    std::memset(mask.data() + static_cast<size_t>(lo), 1, static_cast<size_t>(hi - lo));
  }
  return mask;
}

void putPixel(std::span<uint8_t> row, uint32_t x, int B, const std::array<uint8_t, 8>& value) {
  // Pixels start after one leading byte, so a row must hold at least 1 + W x B bytes.
  std::memcpy(row.data() + 1 + size_t{x} * static_cast<size_t>(B), value.data(), static_cast<size_t>(B));
}

}  // namespace

// The lookup table is filled once, on the first call, and its pointers lead into the font, so they
// stay valid for the whole run. A character without a glyph gives the blank one and still takes up
// a cell. Lower-case letters have no glyph, so callers must convert to upper case first.
const std::array<uint8_t, 7>& glyphFor(char32_t ch) {
  static const std::array<uint8_t, 7>* byAscii[128] = {};
  static const bool filled = [] {
    // The character is used directly as an index, so every font entry must be below 128.
    for (const Glyph& g : GANG_FONT_) byAscii[g.ch] = &g.rows;
    return true;
  }();
  (void)filled;
  const std::array<uint8_t, 7>* blank = byAscii[static_cast<unsigned char>(' ')];
  if (ch >= 128) return *blank;
  return byAscii[ch] ? *byAscii[ch] : *blank;
}

// The left and top edges count as inside, the right and bottom edges do not, the same rule as in
// the row mask.
bool gangOnArt_(std::span<const Box> boxes, double x, double y) {
  return std::any_of(boxes.begin(), boxes.end(),
                     [&](const Box& b) { return x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h; });
}

void gangPaintCut_(std::span<uint8_t> row, uint32_t W, int B, double y, std::span<const Box> boxes) {
  const auto& value = B == 8 ? kCut16 : kCut8;
  const std::vector<uint8_t> onArt = artMask(W, y, boxes);
  for (uint32_t x = 0; x < W; ++x) {
    // Six pixels on, six off: 0 to 5 are painted, 6 to 11 left clear. The pattern counts from the
    // sheet's left edge, so dashes line up from row to row and art in between does not shift them.
    if ((x / 6) % 2 == 0 && !onArt[x]) putPixel(row, x, B, value);
  }
}

int gangLabelPx_(double dpi) {
  if (!std::isfinite(dpi) || dpi > 1e6) throw GangError("the DPI must be a number no larger than 1000000");
  if (dpi == 0) dpi = 300;
  // 0.15 x dpi carries binary noise (0.15 x 300 is a hair above 45); a thousandth of a pixel is
  // far below any real difference.
  const double need = std::ceil(0.15 * dpi - 1e-6);
  // The height is rounded up to a multiple of 7, so each of the seven glyph rows gets the same
  // whole number of pixels. At 300 DPI the need is 45, the scale 7 and the label 49 pixels high.
  const int scale = std::max(1, static_cast<int>(std::ceil(need / 7)));
  return 7 * scale;
}

std::string gangFoldLabel_(std::string_view text) {
  // Without the decomposition the text stays as it came and only the replacements apply.
  const std::optional<std::string> nfd = decomposed(text);
  std::string folded;
  for (const char32_t c : codePointsOf(nfd ? *nfd : text)) {
    // Decomposition splits an accented letter into its base letter and combining marks; dropping
    // the marks leaves the plain letter.
    if (nfd && c >= 0x300 && c <= 0x36F) continue;
    // These letters have no canonical decomposition into a base letter and a mark, so they need
    // replacements of their own.
    switch (c) {
      case 0xC6:
        folded += "AE";
        break;
      case 0xE6:
        folded += "ae";
        break;
      case 0xD8:
        folded += 'O';
        break;
      case 0xF8:
        folded += 'o';
        break;
      case 0x152:
        folded += "OE";
        break;
      case 0x153:
        folded += "oe";
        break;
      case 0xDF:
        folded += "ss";
        break;
      case 0x2018:
      case 0x2019:
      case 0x2BC:
        folded += '\'';
        break;
      case 0x201C:
      case 0x201D:
        folded += '"';
        break;
      default:
        appendUtf8(folded, c);
    }
  }
  return folded;
}

std::vector<const std::array<uint8_t, 7>*> labelGlyphs(std::string_view text) {
  std::vector<const std::array<uint8_t, 7>*> glyphs;
  // Folding comes before the upper-casing, so a sharp s is already two plain letters by then and
  // gets two cells.
  for (const char32_t c : codePointsOf(upperCase(gangFoldLabel_(text)))) glyphs.push_back(&glyphFor(c));
  return glyphs;
}

namespace {

// labelH / 7 rounded to the nearest integer, halves upward (7 when missing).
int labelScale(int labelH) {
  if (labelH <= 0) labelH = 7;
  // Integer form of rounding: a height of 49 gives 105 / 14 = 7, 10 gives 1 and 11 gives 2. Very
  // small heights would give 0, hence the minimum of 1.
  return std::max(1, (2 * labelH + 7) / 14);
}

constexpr int64_t kLabelX0 = 4;  // the first cell's left edge

// How many of a label's cells are drawn on a sheet W pixels wide: drawing stops after the cell
// whose left edge passes W - 8.
size_t drawnCells(size_t glyphs, int scale, uint32_t W) {
  for (size_t n = 0; n < glyphs; ++n) {
    // Each cell is six scaled columns wide. At scale 7 and W = 100 the cells start at 4, 46, 88
    // and 130; 130 is the first beyond 92, so four cells count, and the painter clips the part
    // outside the sheet.
    if (kLabelX0 + 6 * static_cast<int64_t>(n) * scale > int64_t{W} - 8) return n + 1;
  }
  return glyphs;
}

}  // namespace

Box labelTextBox(std::span<const std::array<uint8_t, 7>* const> glyphs, int labelH, uint32_t W, double top) {
  if (glyphs.empty() || W == 0) return Box{0, top, 0, 0};
  const int scale = labelScale(labelH);
  // The box starts at x = 0 and so takes in the left margin, as well as the blank column after the
  // last glyph. Three glyphs at scale 7 on a wide sheet end at 4 + 6 x 3 x 7 = 130.
  const int64_t end = kLabelX0 + 6 * static_cast<int64_t>(drawnCells(glyphs.size(), scale, W)) * scale;
  return Box{0, top, double(std::min<int64_t>(end, W)), double(labelH > 0 ? labelH : 7)};
}

// `yOff` counts rows from the top of the label and picks the glyph row, while `yAbs` is the row on
// the sheet and serves only the art mask. The two must describe the same row.
void paintLabelGlyphs(std::span<uint8_t> row, uint32_t W, int B,
                      std::span<const std::array<uint8_t, 7>* const> glyphs, int yOff, int labelH,
                      double yAbs, std::span<const Box> boxes) {
  const int scale = labelScale(labelH);
  // This must come before the division, which rounds toward zero: -1 / 7 is 0 and would paint the
  // top glyph row above the label.
  if (yOff < 0) return;
  const int glyphRow = yOff / scale;
  if (glyphRow > 6 || glyphs.empty()) return;
  const auto& value = B == 8 ? kLabel16 : kLabel8;
  const std::vector<uint8_t> onArt = artMask(W, yAbs, boxes);
  const int64_t x0 = kLabelX0;
  const int64_t width = W;
  const size_t cells = drawnCells(glyphs.size(), scale, W);
  for (size_t n = 0; n < cells; ++n) {
    const uint8_t bits = (*glyphs[n])[static_cast<size_t>(glyphRow)];
    for (int c = 0; c < 5; ++c) {
      // Bit 0x10 is the leftmost of the five columns. The sixth column of a cell is never painted
      // and separates the letters.
      if (!(bits & (0x10 >> c))) continue;
      const int64_t start = x0 + (6 * static_cast<int64_t>(n) + c) * scale;
      for (int64_t d = 0; d < scale; ++d) {
        const int64_t x = start + d;
        if (x < 0 || x >= width || onArt[static_cast<size_t>(x)]) continue;
        putPixel(row, static_cast<uint32_t>(x), B, value);
      }
    }
  }
}

// Folds the text and looks up the glyphs again on every call. For many rows of one label, the
// result of labelGlyphs can be kept and passed to paintLabelGlyphs.
void gangPaintLabel_(std::span<uint8_t> row, uint32_t W, int B, std::string_view text, int yOff, int labelH,
                     double yAbs, std::span<const Box> boxes) {
  const auto glyphs = labelGlyphs(text);
  paintLabelGlyphs(row, W, B, glyphs, yOff, labelH, yAbs, boxes);
}

}  // namespace ruvex
