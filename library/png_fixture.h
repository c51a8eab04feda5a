// Test fixtures: small PNG files made on the spot, with the chunks a test needs.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/png_shared.h"

namespace ruvex::fixture {

// beforeIhdr puts the chunk ahead of the IHDR, for files whose chunks are out of the usual order.
struct ExtraChunk {
  std::string type;
  std::vector<uint8_t> data;
  bool beforeIhdr = false;
};

inline std::vector<uint8_t> be32(uint32_t v) {
  std::vector<uint8_t> b(4);
  writeU32be(b.data(), v);
  return b;
}

// Compresses into a buffer of zlib's worst-case size. compress2 then sets size to the length
// really written, and the final resize cuts off the unused tail, which would otherwise end up in
// the chunk.
inline std::vector<uint8_t> zlibOf(const std::vector<uint8_t>& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> out(size);
  if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) {
    throw std::runtime_error("fixture: compress failed");
  }
  out.resize(size);
  return out;
}

// The 13 data bytes of an IHDR: width, height, depth and colour type, then zeros for compression,
// filter and interlace, meaning deflate, the standard filters and no interlacing.
inline std::vector<uint8_t> ihdr(uint32_t w, uint32_t h, uint8_t depth, uint8_t ct) {
  std::vector<uint8_t> d = be32(w);
  auto hb = be32(h);
  d.insert(d.end(), hb.begin(), hb.end());
  d.insert(d.end(), {depth, ct, 0, 0, 0});
  return d;
}

// The same density goes to both axes. Unit 1 means per metre, so 11811 stands for 300 dpi; unit 0
// leaves the unit unknown.
inline std::vector<uint8_t> phys(uint32_t ppm, uint8_t unit = 1) {
  std::vector<uint8_t> d = be32(ppm);
  auto y = be32(ppm);
  d.insert(d.end(), y.begin(), y.end());
  d.push_back(unit);
  return d;
}

// An 8-bit RGBA PNG of w × h pixels; pixel(x, y) gives {r, g, b, a}.
template <typename Pixel>
std::vector<uint8_t> rgbaPng(uint32_t w, uint32_t h, Pixel pixel, std::vector<ExtraChunk> extra = {}) {
  std::vector<uint8_t> raw;
  // Each row is one filter byte and four bytes per pixel, so 3 × 2 pixels take 2 * 13 = 26 bytes.
  // Widening to size_t first keeps the product from wrapping at 32 bits.
  raw.reserve(size_t{h} * (size_t{w} * 4 + 1));
  for (uint32_t y = 0; y < h; ++y) {
    // Filter type 0: the row's samples are stored as they are.
    raw.push_back(0);
    for (uint32_t x = 0; x < w; ++x) {
      auto p = pixel(x, y);
      raw.insert(raw.end(), {p[0], p[1], p[2], p[3]});
    }
  }
  std::vector<uint8_t> out(kPngSignature.begin(), kPngSignature.end());
  // Two passes over extra place chunks on either side of the IHDR, keeping the caller's order
  // within each group. None lands after the IDAT.
  for (const auto& c : extra) {
    if (c.beforeIhdr) appendChunk(out, c.type, c.data);
  }
  appendChunk(out, "IHDR", ihdr(w, h, 8, 6));
  for (const auto& c : extra) {
    if (!c.beforeIhdr) appendChunk(out, c.type, c.data);
  }
  appendChunk(out, "IDAT", zlibOf(raw));
  appendChunk(out, "IEND", {});
  return out;
}

// A 16-bit RGBA PNG of w × h pixels; pixel(x, y) gives {r, g, b, a} at 16 bits.
template <typename Pixel>
std::vector<uint8_t> rgba16Png(uint32_t w, uint32_t h, Pixel pixel) {
  std::vector<uint8_t> raw;
  for (uint32_t y = 0; y < h; ++y) {
    raw.push_back(0);
    for (uint32_t x = 0; x < w; ++x) {
      auto p = pixel(x, y);
      // PNG stores 16-bit samples high byte first, so 0x1234 becomes 0x12, 0x34. Whatever pixel
      // returns is appended whole, so it must hold exactly four samples.
      for (uint16_t v : p) raw.insert(raw.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
    }
  }
  std::vector<uint8_t> out(kPngSignature.begin(), kPngSignature.end());
  appendChunk(out, "IHDR", ihdr(w, h, 16, 6));
  appendChunk(out, "IDAT", zlibOf(raw));
  appendChunk(out, "IEND", {});
  return out;
}

// An iCCP payload for a profile of the given colour space ("CMYK", "RGB ") and description.
inline std::vector<uint8_t> iccpPayload(const std::string& keyword, const std::string& space,
                                        const std::string& desc) {
  // A 128-byte ICC header, a four-byte tag count and one 12-byte tag entry, 144 bytes in all.
  std::vector<uint8_t> prof(132 + 12, 0);
  // The colour space signature sits at offset 16 and is four characters long, so space needs at
  // least four: "RGB " keeps its blank.
  for (size_t i = 0; i < 4; ++i) prof[16 + i] = static_cast<uint8_t>(space[i]);
  writeU32be(&prof[128], 1);
  std::string sig = "desc";
  for (size_t i = 0; i < 4; ++i) prof[132 + i] = static_cast<uint8_t>(sig[i]);
  uint32_t offset = static_cast<uint32_t>(prof.size());
  writeU32be(&prof[136], offset);
  std::vector<uint8_t> tag = {'d', 'e', 's', 'c', 0, 0, 0, 0};
  // The count includes the closing zero: a description "x" is counted as 2 and makes the tag 8 + 4
  // + 2 = 14 bytes.
  auto count = be32(static_cast<uint32_t>(desc.size() + 1));
  tag.insert(tag.end(), count.begin(), count.end());
  tag.insert(tag.end(), desc.begin(), desc.end());
  tag.push_back(0);
  writeU32be(&prof[140], static_cast<uint32_t>(tag.size()));
  prof.insert(prof.end(), tag.begin(), tag.end());
  // The profile's own length can be filled in only once the tag is appended; with the 14-byte tag
  // it is 158.
  writeU32be(&prof[0], static_cast<uint32_t>(prof.size()));
  std::vector<uint8_t> payload(keyword.begin(), keyword.end());
  // The first zero ends the keyword, the second names the compression method, deflate.
  payload.push_back(0);
  payload.push_back(0);
  auto z = zlibOf(prof);
  payload.insert(payload.end(), z.begin(), z.end());
  return payload;
}

}  // namespace ruvex::fixture
