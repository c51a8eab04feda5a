// Test helpers: small PNG files made up byte by byte, for every test that needs one (the reader,
// trim, design facts, thumbnails, the plan and the command-line tool).
#pragma once

#include <array>
#include <concepts>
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
  std::vector<std::pair<std::string, std::vector<uint8_t>>> chunks;      // written between IHDR and IDAT
  std::vector<std::pair<std::string, std::vector<uint8_t>>> beforeIhdr;  // written before IHDR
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
  for (const auto& [type, data] : t.beforeIhdr) appendChunk(out, type, data);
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
inline std::vector<uint8_t> rgbaPng(uint32_t w, uint32_t h, const std::vector<uint8_t>& rgba,
                                    uint32_t perMetre = 0) {
  TestPng t;
  t.w = w;
  t.h = h;
  if (perMetre) t.chunks.push_back({"pHYs", physData(perMetre, 1)});
  t.filtered = unfilteredRows(rgba, size_t(w) * 4);
  return buildPng(t);
}

// A chunk added to a made-up picture, between IHDR and IDAT unless beforeIhdr.
struct ExtraChunk {
  std::string type;
  std::vector<uint8_t> data;
  bool beforeIhdr = false;
};

// The data of a pHYs chunk: the same count of pixels per unit across and down (unit 1: metres).
inline std::vector<uint8_t> phys(uint32_t perUnit, uint8_t unit = 1) {
  return physData(perUnit, unit);
}

// An 8-bit RGBA PNG of w x h pixels; pixel(x, y) gives {r, g, b, a}.
template <typename Pixel>
requires std::invocable<Pixel, uint32_t, uint32_t> std::vector<uint8_t> rgbaPng(
    uint32_t w, uint32_t h, Pixel pixel, const std::vector<ExtraChunk>& extra = {}) {
  TestPng t;
  t.w = w;
  t.h = h;
  t.filtered.reserve(size_t{h} * (size_t{w} * 4 + 1));
  for (uint32_t y = 0; y < h; ++y) {
    t.filtered.push_back(0);
    for (uint32_t x = 0; x < w; ++x) {
      const std::array<uint8_t, 4> p = pixel(x, y);
      t.filtered.insert(t.filtered.end(), p.begin(), p.end());
    }
  }
  for (const ExtraChunk& c : extra) (c.beforeIhdr ? t.beforeIhdr : t.chunks).push_back({c.type, c.data});
  return buildPng(t);
}

// A 16-bit RGBA PNG of w x h pixels; pixel(x, y) gives {r, g, b, a} at 16 bits.
template <typename Pixel>
requires std::invocable<Pixel, uint32_t, uint32_t> std::vector<uint8_t> rgba16Png(uint32_t w, uint32_t h,
                                                                                  Pixel pixel) {
  TestPng t;
  t.w = w;
  t.h = h;
  t.bitDepth = 16;
  for (uint32_t y = 0; y < h; ++y) {
    t.filtered.push_back(0);
    for (uint32_t x = 0; x < w; ++x) {
      for (uint16_t v : pixel(x, y)) t.filtered.insert(t.filtered.end(), {uint8_t(v >> 8), uint8_t(v)});
    }
  }
  return buildPng(t);
}

// An iCCP payload for a profile of the given colour space ("CMYK", "RGB ") and description.
inline std::vector<uint8_t> iccpPayload(const std::string& keyword, const std::string& space,
                                        const std::string& desc) {
  std::vector<uint8_t> prof(132 + 12, 0);
  for (size_t i = 0; i < 4; ++i) prof[16 + i] = static_cast<uint8_t>(space[i]);
  writeU32be(&prof[128], 1);
  const std::string sig = "desc";
  for (size_t i = 0; i < 4; ++i) prof[132 + i] = static_cast<uint8_t>(sig[i]);
  writeU32be(&prof[136], static_cast<uint32_t>(prof.size()));
  std::vector<uint8_t> tag = {'d', 'e', 's', 'c', 0, 0, 0, 0};
  const auto count = u32be(static_cast<uint32_t>(desc.size() + 1));
  tag.insert(tag.end(), count.begin(), count.end());
  tag.insert(tag.end(), desc.begin(), desc.end());
  tag.push_back(0);
  writeU32be(&prof[140], static_cast<uint32_t>(tag.size()));
  prof.insert(prof.end(), tag.begin(), tag.end());
  writeU32be(&prof[0], static_cast<uint32_t>(prof.size()));
  std::vector<uint8_t> payload(keyword.begin(), keyword.end());
  payload.push_back(0);
  payload.push_back(0);
  const auto z = gangStream_("out", "deflate", prof);
  payload.insert(payload.end(), z.begin(), z.end());
  return payload;
}

}  // namespace ruvex::testing
