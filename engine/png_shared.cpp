// The PNG chunk CRC and chunk layout shared by the reader and the writer.
#include "engine/png_shared.h"

#include <zlib.h>

#include <cassert>
#include <limits>

namespace ruvex {

const std::array<uint32_t, 256>& gangCrcTable_() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}

// zlib computes the same CRC-32 as the table above, several bytes at a time; sheets carry tens of
// megabytes of image data, so the faster loop matters.
uint32_t crcUpdate(uint32_t crc, std::span<const uint8_t> bytes) {
  const uint8_t* p = bytes.data();
  size_t left = bytes.size();
  uLong c = crc;
  while (left > 0) {
    const auto n = static_cast<uInt>(std::min<size_t>(left, std::numeric_limits<uInt>::max()));
    c = crc32(c, p, n);
    p += n;
    left -= n;
  }
  return static_cast<uint32_t>(c);
}

uint32_t gangCrc_(std::initializer_list<std::span<const uint8_t>> parts) {
  uint32_t crc = 0;
  for (auto part : parts) crc = crcUpdate(crc, part);
  return crc;
}

Chunk gangChunk_(std::string_view type, std::span<const uint8_t> data) {
  assert(type.size() == 4);
  assert(data.size() <= 0x7FFFFFFFu);
  Chunk c;
  writeU32be(c.head.data(), static_cast<uint32_t>(data.size()));
  for (size_t i = 0; i < 4; ++i) c.head[4 + i] = static_cast<uint8_t>(type[i]);
  c.data.assign(data.begin(), data.end());
  const uint32_t crc = gangCrc_({std::span<const uint8_t>(c.head).subspan(4), data});
  writeU32be(c.tail.data(), crc);
  return c;
}

void appendChunk(std::vector<uint8_t>& out, std::string_view type, std::span<const uint8_t> data) {
  assert(type.size() == 4);
  assert(data.size() <= 0x7FFFFFFFu);
  uint8_t head[8];
  writeU32be(head, static_cast<uint32_t>(data.size()));
  for (size_t i = 0; i < 4; ++i) head[4 + i] = static_cast<uint8_t>(type[i]);
  const uint32_t crc = gangCrc_({std::span<const uint8_t>(head + 4, 4), data});
  out.insert(out.end(), head, head + 8);
  out.insert(out.end(), data.begin(), data.end());
  uint8_t tail[4];
  writeU32be(tail, crc);
  out.insert(out.end(), tail, tail + 4);
}

}  // namespace ruvex
