// Composing a sheet's rows: a block's rows drawn into its buffer, and one piece's row copied in at
// the sheet's depth.
#include "engine/sheet_rows.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cassert>
#include <cstring>

#include "engine/guides.h"

namespace ruvex {

namespace {

// n 8-bit samples as 16-bit big-endian ones: each byte twice, which is v x 257.
void widenSamples(const uint8_t* src, uint8_t* dst, size_t n) {
  // The vector loop takes 16 samples a pass and the plain loop at the end finishes the remainder,
  // or does all the work in a build without SSE2. With n = 20, one pass covers samples 0 to 15 and
  // the tail covers 16 to 19.
  size_t k = 0;
#ifdef __SSE2__
  for (; k + 16 <= n; k += 16) {
    // Unaligned loads and stores are needed because pixels start one byte into a row, after the
    // filter byte. Interleaving v with itself doubles each byte: the low half gives the first 16
    // output bytes, the high half the next 16.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * k), _mm_unpacklo_epi8(v, v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * k + 16), _mm_unpackhi_epi8(v, v));
  }
#endif
  for (; k < n; ++k) dst[2 * k] = dst[2 * k + 1] = src[k];
}

// n 16-bit samples stored big-endian.
void storeBigEndian(const uint16_t* src, uint8_t* dst, size_t n) {
  size_t k = 0;
#ifdef __SSE2__
  for (; k + 8 <= n; k += 8) {
    // SSE2 hosts are little-endian, so swapping the two bytes of each 16-bit lane gives big-endian
    // order.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * k),
                     _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)));
  }
#endif
  for (; k < n; ++k) {
    // Shifts make the result independent of the host's byte order: 0x1234 is stored as 0x12, 0x34.
    dst[2 * k] = static_cast<uint8_t>(src[k] >> 8);
    dst[2 * k + 1] = static_cast<uint8_t>(src[k]);
  }
}

}  // namespace

void RowBuffer::compose(const SheetRows& sheet, const RowBlock& block) {
  for (uint32_t y = block.y0; y < block.y1; ++y) {
    const size_t i = y - block.y0;
    uint8_t* row = bytes_.data() + i * rowBytes_;
    auto& [lo, hi] = dirty_[i];
    // This must run before the span is reset below, or pixels of the previous block would show
    // through. In a new buffer the span is 0, 0 and the bytes are already zero, so nothing is
    // cleared.
    if (hi > lo) std::memset(row + lo, 0, hi - lo);
    // An empty span, written so that the min and max below can grow it from the first piece
    // onward.
    lo = rowBytes_;
    hi = 0;
    const std::span<uint8_t> rowSpan(row, rowBytes_);
    for (uint32_t index : block.active) {
      const PlacedPiece& p = sheet.placed[index];
      // An active piece crosses the block but not necessarily this row. Testing y < p.top first
      // keeps the unsigned subtraction from wrapping.
      if (y < p.top || y - p.top >= p.h) continue;
      gangCopyRow_(p, y - p.top, rowSpan, sheet.B);
      // The 1 skips the filter byte. A piece at left 10, 5 wide, with B = 4 covers bytes 41 up to
      // but not including 61.
      lo = std::min(lo, 1 + size_t{p.left} * sheet.B);
      hi = std::max(hi, 1 + (size_t{p.left} + p.w) * sheet.B);
    }
    bool marked = false;
    if (std::binary_search(sheet.cutRows.begin(), sheet.cutRows.end(), y)) {
      gangPaintCut_(rowSpan, sheet.W, sheet.B, y, sheet.cutStops);
      marked = true;
    }
    for (const LabelRows& label : sheet.labels) {
      // Compared as signed numbers because a label's top may be negative: with top -3, sheet row 2
      // is label row 5.
      if (int64_t{y} < label.top || int64_t{y} >= label.top + label.height) continue;
      paintLabelGlyphs(rowSpan, sheet.W, sheet.B, label.glyphs, static_cast<int>(y - label.top), label.height,
                       y, sheet.art);
      marked = true;
    }
    if (marked) {
      // Marks can fall anywhere across the width, so the whole row after the filter byte is
      // cleared next time.
      lo = 1;
      hi = rowBytes_;
    }
  }
}

std::vector<uint8_t> gangJoin_(std::span<const std::span<const uint8_t>> rows, size_t n) {
  std::vector<uint8_t> out(n, 0);
  size_t at = 0;
  for (const auto& row : rows) {
    if (at >= n) break;
    // With n = 10 and two rows of 6 bytes, the second gives only its first 4.
    const size_t take = std::min(row.size(), n - at);
    std::memcpy(out.data() + at, row.data(), take);
    at += take;
  }
  return out;
}

void gangCopyRow_(const PlacedPiece& p, uint32_t py, std::span<uint8_t> row, int B) {
  const DecodedImage& s = *p.src;
  assert(size_t{p.left + p.w} * B + 1 <= row.size());
  uint8_t* dst = row.data() + 1 + size_t{p.left} * B;
  const size_t count = size_t{p.w} * 4;  // samples written
  // sampleAt(k): sample k of the piece's row py, in source order R, G, B, A per pixel.
  if (!p.turned) {
    // An unturned piece must be as wide as its source, since count samples are read from one
    // source row.
    const size_t base = size_t{py} * s.w * 4;
    if (s.depth == 8 && B == 4) {
      std::memcpy(dst, s.px.data() + base, count);
    } else if (s.depth == 8) {
      widenSamples(s.px.data() + base, dst, count);
    } else if (B == 8) {
      storeBigEndian(s.px16.data() + base, dst, count);
    } else {
      const uint16_t* src = s.px16.data() + base;
      // Scales 0..65535 to 0..255, rounding to nearest: 128 gives 0 and 129 gives 1. The largest
      // sum, 65535 x 255 + 32767, still fits in 32 bits.
      for (size_t k = 0; k < count; ++k) dst[k] = static_cast<uint8_t>((src[k] * 255u + 32767u) / 65535u);
    }
    return;
  }
  // Turned a quarter turn to the left: piece column c is source row c, read at column sw - 1 - py.
  const size_t col = size_t{s.w} - 1 - py;
  // One step moves down one source row in the same column. For a source 3 wide and 2 high, py = 0
  // reads column 2, rows 0 and 1, as the piece's two pixels.
  const size_t stride = size_t{s.w} * 4;
  if (s.depth == 8) {
    const uint8_t* src = s.px.data() + col * 4;
    for (uint32_t c = 0; c < p.w; ++c, src += stride) {
      uint8_t* d = dst + size_t{c} * B;
      if (B == 4) {
        std::memcpy(d, src, 4);
      } else {
        for (int k = 0; k < 4; ++k) d[2 * k] = d[2 * k + 1] = src[k];
      }
    }
  } else {
    const uint16_t* src = s.px16.data() + col * 4;
    for (uint32_t c = 0; c < p.w; ++c, src += stride) {
      uint8_t* d = dst + size_t{c} * B;
      for (int k = 0; k < 4; ++k) {
        if (B == 8) {
          d[2 * k] = static_cast<uint8_t>(src[k] >> 8);
          d[2 * k + 1] = static_cast<uint8_t>(src[k]);
        } else {
          d[k] = static_cast<uint8_t>((src[k] * 255u + 32767u) / 65535u);
        }
      }
    }
  }
}

}  // namespace ruvex
