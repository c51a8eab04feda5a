// Raw deflate pieces that join into one stream: blocks of sheet rows are compressed on their own,
// on any thread, and laid end to end behind one zlib header.
//
// libdeflate compresses faster and smaller than zlib but only makes whole streams: its last block
// is marked final and may end in the middle of a byte. A piece is made joinable by clearing that
// mark and closing the piece with an empty stored block, which ends on a byte boundary exactly as
// zlib's sync flush does. Finding the last block means walking the piece's blocks and symbols; that
// reads compressed bytes only and costs little next to compressing them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct libdeflate_compressor;

namespace ruvex {

// Where the final block of a complete raw deflate stream begins and ends, in bits from the start.
struct FinalBlock {
  size_t headerBit = 0;  // the block's BFINAL bit
  size_t endBit = 0;     // the first bit after its end-of-block code (or its stored bytes)
};

// Walks a complete raw deflate stream. False when it is not one (cut short, bad codes).
bool findFinalBlock(std::span<const uint8_t> stream, FinalBlock& out);

// Turns a complete raw deflate stream into a piece that other pieces may follow: not final, and
// ending on a byte boundary. False, leaving the bytes alone, when the stream cannot be walked.
bool makeJoinable(std::vector<uint8_t>& stream);

// One thread's compressor for joinable pieces.
class PieceCompressor {
 public:
  explicit PieceCompressor(int level);
  ~PieceCompressor();
  PieceCompressor(const PieceCompressor&) = delete;
  PieceCompressor& operator=(const PieceCompressor&) = delete;

  // The joinable piece for data (at least one byte).
  std::vector<uint8_t> compress(const uint8_t* data, size_t n);

 private:
  libdeflate_compressor* compressor_ = nullptr;
  std::unique_ptr<uint8_t[]> scratch_;
  size_t scratchSize_ = 0;
};

// The Adler-32 of data, continuing from adler (1 for a fresh start).
uint32_t adlerOf(uint32_t adler, const uint8_t* data, size_t n);

}  // namespace ruvex
