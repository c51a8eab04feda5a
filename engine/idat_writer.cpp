// Framing the sheet's image data: the zlib header, the blocks in IDAT chunks, the closing block
// and the combined Adler-32.
#include "engine/idat_writer.h"

#include <zlib.h>

#include "engine/png_shared.h"

namespace ruvex {

namespace {

// IDAT chunks are cut at about this size; any split of the stream is valid.
constexpr size_t kIdatBytes = size_t{1} << 20;

uint8_t zlibFlags() {
  // FLEVEL names the level family; FCHECK makes the two header bytes a multiple of 31.
  const uint8_t flevel = kSheetLevel < 2 ? 0 : kSheetLevel < 6 ? 1 : kSheetLevel == 6 ? 2 : 3;
  const unsigned head = 0x7800u | (unsigned{flevel} << 6);
  return static_cast<uint8_t>((head | (31 - head % 31)) & 0xFF);
}

}  // namespace

Block BlockCompressor::compress(const uint8_t* data, size_t n) {
  Block out;
  out.length = n;
  out.adler = adlerOf(1, data, n);
  out.bytes = pieces_.compress(data, n);
  return out;
}

IdatWriter::IdatWriter(std::vector<uint8_t>& file) : file_(file), pending_{0x78, zlibFlags()} {}

void IdatWriter::add(const Block& block) {
  pending_.insert(pending_.end(), block.bytes.begin(), block.bytes.end());
  adler_ = static_cast<uint32_t>(adler32_combine(adler_, block.adler, static_cast<z_off_t>(block.length)));
  if (pending_.size() >= kIdatBytes) flush();
}

void IdatWriter::finish() {
  pending_.push_back(0x03);
  pending_.push_back(0x00);
  uint8_t tail[4];
  writeU32be(tail, adler_);
  pending_.insert(pending_.end(), tail, tail + 4);
  flush();
}

void IdatWriter::flush() {
  if (pending_.empty()) return;
  appendChunk(file_, "IDAT", pending_);
  pending_.clear();
}

}  // namespace ruvex
