// The sheet's image data as the writer frames it (internal to the sheet writer): blocks of rows
// compressed as joinable deflate pieces, laid end to end in IDAT chunks behind one zlib header and
// closed with the Adler-32 of every row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/deflate_pieces.h"

namespace ruvex {

// libdeflate's level. At 6 a sheet comes out as small as one zlib stream at zlib's default level
// (within a percent or two) at about twice its speed; the faster levels come out several times
// larger on smooth gradients, whose best matches lie a row above.
inline constexpr int kSheetLevel = 6;

// Rows are handed to the compressor in blocks of about this many bytes. Each block loses only the
// first 32 KiB of history of a single stream, which costs well under a percent at this size.
inline constexpr size_t kSheetBlockBytes = size_t{2} << 20;

// The whole rows of rowBytes bytes each in one block (at least one).
inline size_t rowsPerBlock(size_t rowBytes) {
  return rowBytes >= kSheetBlockBytes ? 1 : kSheetBlockBytes / rowBytes;
}

struct Block {
  std::vector<uint8_t> bytes;  // raw deflate, ending on a byte boundary after a sync flush
  uint32_t adler = 1;          // Adler-32 of the block's uncompressed bytes
  size_t length = 0;           // uncompressed length
};

// One thread's compressor: a block of rows in, its joinable piece and checksum out.
class BlockCompressor {
 public:
  BlockCompressor() : pieces_(kSheetLevel) {}
  Block compress(const uint8_t* data, size_t n);

 private:
  PieceCompressor pieces_;
};

// The file as it grows: the blocks, in row order, gathered into IDAT chunks of about 1 MiB.
class IdatWriter {
 public:
  explicit IdatWriter(std::vector<uint8_t>& file);
  void add(const Block& block);
  // Closes the stream: an empty final block, then the Adler-32 of every row.
  void finish();

 private:
  void flush();

  std::vector<uint8_t>& file_;
  std::vector<uint8_t> pending_;
  uint32_t adler_ = 1;
};

}  // namespace ruvex
