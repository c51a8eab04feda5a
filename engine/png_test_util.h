// Test helpers: small PNG files made up byte by byte, for reader, trim and command-line tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/png_shared.h"
#include "engine/zlib_stream.h"

namespace ruvex::testing {

struct TestPng {
  uint32_t w = 1;
  uint32_t h = 1;
  int bitDepth = 8;
  int colorType = 6;
  int interlace = 0;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> chunks;  // written between IHDR and IDAT
  std::vector<uint8_t> filtered;  // the rows as stored: filter byte, then the row's bytes
  size_t idatPiece = 0;           // split the compressed data into pieces of this size (0: one)
  bool withIdat = true;
};

inline std::vector<uint8_t> u32be(uint32_t v) {
  return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

inline std::vector<uint8_t> ihdrData(uint32_t w, uint32_t h, int bitDepth, int colorType, int interlace) {
  std::vector<uint8_t> d = u32be(w);
  const auto hh = u32be(h);
  d.insert(d.end(), hh.begin(), hh.end());
  d.push_back(uint8_t(bitDepth));
  d.push_back(uint8_t(colorType));
  d.push_back(0);
  d.push_back(0);
  d.push_back(uint8_t(interlace));
  return d;
}

inline std::vector<uint8_t> physData(uint32_t perUnit, uint8_t unit) {
  std::vector<uint8_t> d = u32be(perUnit);
  const auto y = u32be(perUnit);
  d.insert(d.end(), y.begin(), y.end());
  d.push_back(unit);
  return d;
}

inline std::vector<uint8_t> compressed(const std::vector<uint8_t>& raw) {
  return gangStream_("out", "deflate", raw);
}

inline std::vector<uint8_t> buildPng(const TestPng& t) {
  std::vector<uint8_t> out(kPngSignature.begin(), kPngSignature.end());
  appendChunk(out, "IHDR", ihdrData(t.w, t.h, t.bitDepth, t.colorType, t.interlace));
  for (const auto& [type, data] : t.chunks) appendChunk(out, type, data);
  if (t.withIdat) {
    const auto z = compressed(t.filtered);
    const size_t piece = t.idatPiece ? t.idatPiece : (z.empty() ? 1 : z.size());
    for (size_t i = 0; i < z.size(); i += piece) {
      const size_t n = std::min(piece, z.size() - i);
      appendChunk(out, "IDAT", std::vector<uint8_t>(z.begin() + long(i), z.begin() + long(i + n)));
    }
  }
  appendChunk(out, "IEND", {});
  return out;
}

// Rows with filter type 0 from packed row bytes (every row rowBytes long).
inline std::vector<uint8_t> unfilteredRows(const std::vector<uint8_t>& packed, size_t rowBytes) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < packed.size(); i += rowBytes) {
    out.push_back(0);
    out.insert(out.end(), packed.begin() + long(i), packed.begin() + long(i + rowBytes));
  }
  return out;
}

// An 8-bit RGBA PNG of w x h from straight samples, with an optional pHYs in metres.
inline std::vector<uint8_t> rgbaPng(uint32_t w, uint32_t h, const std::vector<uint8_t>& rgba, uint32_t perMetre = 0) {
  TestPng t;
  t.w = w;
  t.h = h;
  if (perMetre) t.chunks.push_back({"pHYs", physData(perMetre, 1)});
  t.filtered = unfilteredRows(rgba, size_t(w) * 4);
  return buildPng(t);
}

}  // namespace ruvex::testing
