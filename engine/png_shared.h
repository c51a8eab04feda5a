// What every PNG reader and the sheet writer share: the signature, big-endian fields, the chunk
// walk, the pHYs resolution, the chunk CRC and the chunk layout.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace ruvex {

inline constexpr std::array<uint8_t, 8> kPngSignature = {137, 80, 78, 71, 13, 10, 26, 10};

inline uint32_t readU32be(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

inline void writeU32be(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Whether the bytes begin with the PNG signature.
inline bool hasPngSignature(std::span<const uint8_t> bytes) {
  return bytes.size() >= kPngSignature.size() &&
         std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin());
}

// One chunk met on the walk: its four type letters and its data, cut short where the bytes end
// before the length the chunk gives.
struct ChunkView {
  std::string_view type;
  std::span<const uint8_t> data;
};

// Walks the chunks after the signature (the caller has checked it), in file order, handing each
// to visit until visit returns false or the bytes end: a chunk whose head does not fit is never
// visited, and a chunk cut short ends the walk after its visit. Never reads past the bytes and
// does not test CRCs.
template <typename Visit>
void walkChunks(std::span<const uint8_t> bytes, Visit&& visit) {
  const uint64_t size = bytes.size();
  uint64_t pos = kPngSignature.size();
  while (pos <= size && size - pos >= 8) {
    const uint32_t length = readU32be(bytes.data() + pos);
    const uint64_t start = pos + 8;
    const ChunkView chunk{std::string_view(reinterpret_cast<const char*>(bytes.data() + pos + 4), 4),
                          bytes.subspan(start, std::min<uint64_t>(length, size - start))};
    if (!visit(chunk)) return;
    pos = start + uint64_t{length} + 4;
  }
}

// The DPI a pHYs chunk's data gives, to one decimal (halves up): none unless its unit is the
// metre or when the data is cut short.
// The fields of an IHDR chunk's data as far as the data reaches: the size from 8 bytes, the bit
// depth and colour type from 10, the interlace method from all 13.
struct IhdrFields {
  uint32_t w = 0;
  uint32_t h = 0;
  int bitDepth = 0;
  int colorType = 0;
  int interlace = 0;
  size_t bytes = 0;  // the chunk data's length
};

inline IhdrFields readIhdrFields(std::span<const uint8_t> data) {
  IhdrFields f;
  f.bytes = data.size();
  if (data.size() >= 8) {
    f.w = readU32be(data.data());
    f.h = readU32be(data.data() + 4);
  }
  if (data.size() >= 10) {
    f.bitDepth = data[8];
    f.colorType = data[9];
  }
  if (data.size() >= 13) f.interlace = data[12];
  return f;
}

inline std::optional<double> physDpi(std::span<const uint8_t> data) {
  if (data.size() < 9 || data[8] != 1) return std::nullopt;
  const double perMetre = readU32be(data.data());
  return std::floor(perMetre * 0.0254 * 10 + 0.5) / 10;
}

// The 256-entry table of the PNG CRC-32 (reflected polynomial 0xEDB88320), built once on first use.
const std::array<uint32_t, 256>& gangCrcTable_();

// CRC-32 over the byte ranges in parts, taken one after the other as if joined.
uint32_t gangCrc_(std::initializer_list<std::span<const uint8_t>> parts);

// Continues a CRC-32: start with crc 0; the result of one call feeds the next.
uint32_t crcUpdate(uint32_t crc, std::span<const uint8_t> bytes);

// One PNG chunk as its three byte strings: the 8-byte head (data length, big-endian, and the
// four type letters), the data, and the 4-byte tail (CRC-32 over type and data, big-endian).
struct Chunk {
  std::array<uint8_t, 8> head{};
  std::vector<uint8_t> data;
  std::array<uint8_t, 4> tail{};
};

Chunk gangChunk_(std::string_view type, std::span<const uint8_t> data);

// Appends a whole chunk (head, data, tail) to out.
void appendChunk(std::vector<uint8_t>& out, std::string_view type, std::span<const uint8_t> data);

}  // namespace ruvex
