// Joinable deflate pieces: pieces laid end to end inflate to the data, whatever the content.
#include "engine/deflate_pieces.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>

namespace ruvex {
namespace {

std::vector<uint8_t> inflateAll(const std::vector<uint8_t>& raw, size_t expected) {
  std::vector<uint8_t> out(expected + 1);
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  z.next_in = const_cast<Bytef*>(raw.data());
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(out.size() - z.avail_out);
  inflateEnd(&z);
  return out;
}

// Content of every kind libdeflate may code differently: zeros (long matches), noise (stored or
// literal blocks), short repeats, a single byte.
std::vector<std::vector<uint8_t>> samples() {
  std::mt19937 rng(7);
  std::vector<std::vector<uint8_t>> out;
  out.push_back(std::vector<uint8_t>(1 << 20, 0));
  std::vector<uint8_t> noise(300000);
  for (auto& v : noise) v = static_cast<uint8_t>(rng());
  out.push_back(noise);
  std::vector<uint8_t> mixed;
  for (int i = 0; i < 200000; ++i)
    mixed.push_back(static_cast<uint8_t>(i % 97 < 50 ? 0 : (i / 13) % 7 + rng() % 2));
  out.push_back(mixed);
  // Skewed literals: rare bytes get codes longer than the walker's lookup table.
  std::geometric_distribution<int> skew(0.3);
  std::vector<uint8_t> skewed(200000);
  for (auto& v : skewed) v = static_cast<uint8_t>(std::min(skew(rng), 255));
  out.push_back(skewed);
  out.push_back({42});
  out.push_back(std::vector<uint8_t>(100, 3));
  return out;
}

TEST(DeflatePieces, pieces_of_every_kind_join_into_one_stream) {
  for (int level : {1, 6, 12}) {
    PieceCompressor pieces(level);
    std::vector<uint8_t> joined, expected;
    for (const auto& s : samples()) {
      const auto piece = pieces.compress(s.data(), s.size());
      // Every piece ends like a sync flush: an empty stored block on a byte boundary.
      ASSERT_GE(piece.size(), 4u);
      EXPECT_EQ((std::vector<uint8_t>(piece.end() - 4, piece.end())),
                (std::vector<uint8_t>{0, 0, 0xFF, 0xFF}));
      joined.insert(joined.end(), piece.begin(), piece.end());
      expected.insert(expected.end(), s.begin(), s.end());
    }
    joined.insert(joined.end(), {0x03, 0x00});  // an empty final block
    EXPECT_EQ(inflateAll(joined, expected.size()), expected) << "level " << level;
  }
}

TEST(DeflatePieces, refuses_what_is_not_a_whole_stream) {
  FinalBlock last;
  const std::vector<uint8_t> reserved = {0x07};                          // block type 3
  const std::vector<uint8_t> notFinal = {0x00, 0x00, 0x00, 0xFF, 0xFF};  // a stored block, never final
  const std::vector<uint8_t> badStored = {0x01, 0x05, 0x00, 0x00, 0x00};
  EXPECT_FALSE(findFinalBlock(reserved, last));
  EXPECT_FALSE(findFinalBlock(notFinal, last));
  EXPECT_FALSE(findFinalBlock(badStored, last));
  EXPECT_FALSE(findFinalBlock({}, last));
  std::vector<uint8_t> cut = PieceCompressor(6).compress(samples()[2].data(), samples()[2].size());
  cut.resize(cut.size() / 2);
  std::vector<uint8_t> keep = cut;
  EXPECT_FALSE(makeJoinable(cut));
  EXPECT_EQ(cut, keep);
  const std::vector<uint8_t> empty = {0x03, 0x00};
  ASSERT_TRUE(findFinalBlock(empty, last));
  EXPECT_EQ(last.headerBit, 0u);
  EXPECT_EQ(last.endBit, 10u);
}

TEST(DeflatePieces, combines_adler_checksums_like_one_pass) {
  const auto s = samples()[2];
  const uint32_t whole = adlerOf(1, s.data(), s.size());
  const uint32_t a = adlerOf(1, s.data(), 1000);
  const uint32_t b = adlerOf(1, s.data() + 1000, s.size() - 1000);
  EXPECT_EQ(static_cast<uint32_t>(adler32_combine(a, b, static_cast<z_off_t>(s.size() - 1000))), whole);
  EXPECT_EQ(whole, static_cast<uint32_t>(adler32(1, s.data(), static_cast<uInt>(s.size()))));
}

}  // namespace
}  // namespace ruvex
