// Composing a sheet's rows (internal to the sheet writer): the pieces in row order with the cut
// lines and labels, blocks of rows, the row buffer a block is drawn into, and one piece's row.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <future>
#include <span>
#include <utility>
#include <vector>

#include "engine/box.h"
#include "engine/decoded_image.h"

namespace ruvex {

// One placement on the sheet, as the rows are composed: its rectangle in sheet pixels and its
// source picture.
struct PlacedPiece {
  const DecodedImage* src = nullptr;
  uint32_t left = 0;
  uint32_t top = 0;
  uint32_t w = 0;  // on the sheet, after turning
  uint32_t h = 0;
  bool turned = false;
  const std::shared_future<void>* ready = nullptr;  // the source is still being made
};

// A band label's rows: its top row, height and glyphs.
struct LabelRows {
  int64_t top = 0;
  int height = 0;
  std::vector<const std::array<uint8_t, 7>*> glyphs;
};

// What every block of one sheet reads: the pieces in row order, the marks and the row layout.
struct SheetRows {
  uint32_t W = 0;
  uint32_t H = 0;
  int B = 4;
  size_t rowBytes = 0;
  std::vector<PlacedPiece> placed;  // sorted by top
  std::vector<Box> art;             // every placed piece's rectangle
  std::vector<Box> cutStops;        // where cut lines break off: the art and the labels' text
  std::vector<uint32_t> cutRows;    // sorted, unique
  std::vector<LabelRows> labels;

  // Whether a cut line or label crosses rows y0 ... y1 - 1.
  bool hasMarks(uint32_t y0, uint32_t y1) const {
    auto it = std::lower_bound(cutRows.begin(), cutRows.end(), y0);
    if (it != cutRows.end() && *it < y1) return true;
    return std::any_of(labels.begin(), labels.end(), [&](const LabelRows& l) {
      return l.top < int64_t{y1} && l.top + l.height > int64_t{y0};
    });
  }
};

// Rows y0 ... y1 - 1 and the pieces that cross them, in the order they became active.
struct RowBlock {
  uint32_t y0 = 0;
  uint32_t y1 = 0;
  std::vector<uint32_t> active;
};

// A block's row buffer. Rows keep what was drawn into them last time; only that span is cleared
// before the next use, so transparent film costs nothing to compose.
class RowBuffer {
 public:
  RowBuffer(size_t rows, size_t rowBytes) : bytes_(rows * rowBytes, 0), dirty_(rows), rowBytes_(rowBytes) {}

  const uint8_t* data() const { return bytes_.data(); }

  // Composes the block's rows: its active pieces, cut lines and labels on transparent film.
  void compose(const SheetRows& sheet, const RowBlock& block);

 private:
  std::vector<uint8_t> bytes_;
  std::vector<std::pair<size_t, size_t>> dirty_;  // per row: the byte span drawn into last time
  size_t rowBytes_;
};

// Writes row py of a placed piece into a file row (filter byte, then pixels of B bytes: 4 on an
// 8-bit sheet, 8 on a 16-bit one, samples big-endian). A turned piece's column c takes the source
// pixel at column sw - 1 - py, row c. An 8-bit sample on a 16-bit sheet is multiplied by 257.
void gangCopyRow_(const PlacedPiece& p, uint32_t py, std::span<uint8_t> row, int B);

// One byte string of length n holding rows one after the other (the last may be cut short, and
// the rest is zero when the rows are shorter).
std::vector<uint8_t> gangJoin_(std::span<const std::span<const uint8_t>> rows, size_t n);

}  // namespace ruvex
