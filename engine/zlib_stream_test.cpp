// One-shot and streaming zlib-format compression and decompression.
#include "engine/zlib_stream.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/gang_error.h"

namespace ruvex {
namespace {

// The fixed seed gives the same bytes on every run. Each seventh byte is random and the rest form
// slow runs, so the data is neither trivial nor incompressible: index 250 holds 250 / 100 = 2,
// while index 252 is random.
std::vector<uint8_t> sampleBytes(size_t n) {
  std::vector<uint8_t> v(n);
  std::mt19937 rng(3);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i % 7 == 0 ? rng() : i / 100);
  return v;
}

// Turns the outcome into one comparable string: the GangError's message, or "(inflated)" when
// nothing was thrown. Other exception types pass through and fail the test.
std::string failureOf(std::span<const uint8_t> in, size_t cap = kNoOutputCap) {
  try {
    (void)gangStream_("in", "deflate", in, cap);
  } catch (const GangError& e) {
    return e.what();
  }
  return "(inflated)";
}

TEST(ZlibStream, round_trips_in_one_call) {
  for (const size_t n : {size_t{0}, size_t{1}, size_t{100000}, size_t{3} << 20}) {
    const auto raw = sampleBytes(n);
    const auto z = gangStream_("out", "deflate", raw);
    EXPECT_EQ(z[0], 0x78);  // a zlib header
    EXPECT_EQ(gangStream_("in", "deflate", z), raw) << n;
  }
}

TEST(ZlibStream, refuses_damaged_cut_off_and_oversized_data) {
  const auto raw = sampleBytes(50000);
  const auto z = gangStream_("out", "deflate", raw);
  auto damaged = z;
  damaged[damaged.size() / 2] ^= 0xFF;
  EXPECT_EQ(failureOf(damaged), "compressed data is damaged");
  // The zlib trailer is a four-byte checksum, so dropping five bytes also cuts into the deflate
  // data.
  EXPECT_EQ(failureOf(std::span(z).first(z.size() - 5)), "compressed data is damaged");
  EXPECT_EQ(failureOf({}), "compressed data is damaged");
  EXPECT_EQ(failureOf(z, raw.size() - 1), "compressed data is too large");
  EXPECT_EQ(gangStream_("in", "deflate", z, raw.size()), raw);  // exactly the cap is fine
  EXPECT_THROW(gangStream_("in", "gzip", z), GangError);
  // Bytes after the end of the stream are ignored.
  auto trailing = z;
  trailing.insert(trailing.end(), {1, 2, 3});
  EXPECT_EQ(gangStream_("in", "deflate", trailing), raw);
}

TEST(ZlibStream, streams_block_by_block) {
  const auto raw = sampleBytes(1 << 20);
  std::vector<uint8_t> z;
  ZlibDeflater deflater(1);
  for (size_t i = 0; i < raw.size(); i += 65537) {
    // The last piece is shorter: 15 pieces of 65537 bytes leave 65521 of the 1048576.
    deflater.write(std::span(raw).subspan(i, std::min<size_t>(65537, raw.size() - i)), z);
  }
  deflater.finish(z);
  EXPECT_EQ(gangStream_("in", "deflate", z), raw);

  // Inflate in small pieces of input and output.
  ZlibInflater inflater;
  std::vector<uint8_t> back;
  std::vector<uint8_t> buf(1000);
  std::span<const uint8_t> in(z);
  while (!inflater.done()) {
    // Once the input runs out the piece is empty, yet output that did not fit the 1000-byte buffer
    // may still be due.
    const auto piece = in.first(std::min<size_t>(777, in.size()));
    const size_t n = inflater.inflate(piece, buf);
    back.insert(back.end(), buf.begin(), buf.begin() + long(n));
    in = in.subspan(inflater.consumed());
    // A pass without progress would otherwise repeat forever.
    ASSERT_TRUE(n > 0 || inflater.consumed() > 0 || inflater.done());
  }
  EXPECT_EQ(back, raw);
}

}  // namespace
}  // namespace ruvex
