/*
 * Checks the checksum, chunk and header-field helpers for PNG data against fixed byte values. The
 * checksum is worked out a second time here, one table step per byte, so the engine's own routine
 * is compared with an independent loop as well as with a constant. Chunks are built both as a
 * value and by appending to a byte vector, and both must give the same bytes. Header fields are
 * read from ever longer prefixes of one header.
 */
#include "engine/png_shared.h"

#include <gtest/gtest.h>

#include <string>

namespace ruvex {
namespace {

// The register starts with all bits set and is inverted at the end. Only the table is shared with
// gangCrc_, so a mistake in that function's own loop shows up as a difference.
uint32_t crcByTable(std::span<const uint8_t> bytes) {
  const auto& t = gangCrcTable_();
  uint32_t c = 0xFFFFFFFFu;
  for (uint8_t b : bytes) c = t[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// The span borrows the string's storage, so the string must outlive it. A temporary such as a + b
// lasts until the end of the full expression, which is long enough for the call that reads it.
std::span<const uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(PngShared, table_and_fast_crc_agree_on_the_check_value) {
  const std::string check = "123456789";
  EXPECT_EQ(crcByTable(bytesOf(check)), 0xCBF43926u);
  EXPECT_EQ(gangCrc_({bytesOf(check)}), 0xCBF43926u);
  // Entry 1 depends on the polynomial and on the bit order, so it pins both.
  EXPECT_EQ(gangCrcTable_()[1], 0x77073096u);
}

TEST(PngShared, crc_over_parts_equals_crc_over_the_joined_bytes) {
  const std::string a = "IEND", b = "some data";
  EXPECT_EQ(gangCrc_({bytesOf(a), bytesOf(b)}), gangCrc_({bytesOf(a + b)}));
}

TEST(PngShared, iend_chunk_has_its_well_known_bytes) {
  const Chunk c = gangChunk_("IEND", {});
  const std::array<uint8_t, 8> head = {0, 0, 0, 0, 'I', 'E', 'N', 'D'};
  const std::array<uint8_t, 4> tail = {0xAE, 0x42, 0x60, 0x82};
  EXPECT_EQ(c.head, head);
  EXPECT_TRUE(c.data.empty());
  EXPECT_EQ(c.tail, tail);
  std::vector<uint8_t> out;
  appendChunk(out, "IEND", {});
  std::vector<uint8_t> joined(head.begin(), head.end());
  joined.insert(joined.end(), tail.begin(), tail.end());
  EXPECT_EQ(out, joined);
}

TEST(IhdrFields, reads_each_field_only_as_far_as_the_header_data_reaches) {
  // Width is 1 * 256 + 44 = 300 and height 150; then come depth 16, colour type 6, two zero bytes
  // and interlace 1 in the thirteenth byte.
  const std::vector<uint8_t> ihdr = {0, 0, 1, 44, 0, 0, 0, 150, 16, 6, 0, 0, 1};
  const struct {
    size_t bytes;
    uint32_t w, h;
    int bitDepth, colorType, interlace;
  } cases[] = {
      {0, 0, 0, 0, 0, 0},     {7, 0, 0, 0, 0, 0},       {8, 300, 150, 0, 0, 0},
      {9, 300, 150, 0, 0, 0}, {10, 300, 150, 16, 6, 0}, {13, 300, 150, 16, 6, 1},
  };
  // With 7 bytes the width is complete but still reads 0, because width and height are taken
  // together at 8. With 9 bytes the depth is present but waits for the colour type at 10.
  for (const auto& c : cases) {
    const IhdrFields f = readIhdrFields(std::span(ihdr).first(c.bytes));
    EXPECT_EQ(f.bytes, c.bytes);
    EXPECT_EQ(f.w, c.w) << c.bytes;
    EXPECT_EQ(f.h, c.h) << c.bytes;
    EXPECT_EQ(f.bitDepth, c.bitDepth) << c.bytes;
    EXPECT_EQ(f.colorType, c.colorType) << c.bytes;
    EXPECT_EQ(f.interlace, c.interlace) << c.bytes;
  }
}

}  // namespace
}  // namespace ruvex
