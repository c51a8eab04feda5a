// Joinable raw deflate pieces: libdeflate's whole streams with their final mark cleared.
#include "engine/deflate_pieces.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>
#include <string>

#include "engine/gang_error.h"

namespace ruvex {

namespace {

// Reads a deflate stream's bits, least significant first. Reading past the end yields zero bits
// and sets a flag, so a stream cut short is noticed without reading out of bounds.
class BitReader {
 public:
  explicit BitReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  size_t position() const { return pos_; }
  bool isPastEnd() const { return pos_ > bytes_.size() * 8; }

  uint32_t peek(int count) const {
    const size_t byte = pos_ >> 3;
    uint64_t word = 0;
    if (byte + 8 <= bytes_.size()) {
      std::memcpy(&word, bytes_.data() + byte, 8);  // little-endian machines only, as below
    } else {
      for (size_t i = 0; byte + i < bytes_.size() && i < 8; ++i)
        word |= uint64_t{bytes_[byte + i]} << (8 * i);
    }
    return static_cast<uint32_t>((word >> (pos_ & 7)) & ((uint64_t{1} << count) - 1));
  }
  void skip(size_t count) { pos_ += count; }
  uint32_t take(int count) {
    const uint32_t v = peek(count);
    pos_ += static_cast<size_t>(count);
    return v;
  }
  void alignToByte() { pos_ = (pos_ + 7) & ~size_t{7}; }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

static_assert(std::endian::native == std::endian::little, "the bit reader loads little-endian words");

// A canonical Huffman code as one lookup table indexed by the next maxLen bits.
class Huffman {
 public:
  // False when the lengths do not make a usable code.
  bool build(const uint8_t* lengths, int count) {
    std::array<int, 16> perLength{};
    maxLen_ = 0;
    for (int s = 0; s < count; ++s) {
      ++perLength[lengths[s]];
      maxLen_ = std::max<int>(maxLen_, lengths[s]);
    }
    if (maxLen_ == 0) {  // an empty code: a block of literals only has no distances
      table_.assign(1, 0);
      return true;
    }
    perLength[0] = 0;
    std::array<uint32_t, 16> next{};
    uint32_t code = 0;
    for (int len = 1; len <= 15; ++len) {
      code = (code + static_cast<uint32_t>(perLength[len - 1])) << 1;
      next[len] = code;
    }
    table_.assign(size_t{1} << maxLen_, 0);
    for (int s = 0; s < count; ++s) {
      const int len = lengths[s];
      if (len == 0) continue;
      const uint32_t c = next[len]++;
      if (c >= (1u << len)) return false;  // over-subscribed
      uint32_t reversed = 0;
      for (int b = 0; b < len; ++b) reversed |= ((c >> b) & 1u) << (len - 1 - b);
      for (uint32_t i = reversed; i < table_.size(); i += 1u << len) {
        table_[i] = static_cast<uint16_t>(s << 4 | len);
      }
    }
    return true;
  }

  // The next symbol, or -1 for bits that are no code.
  int decode(BitReader& in) const {
    const uint16_t e = table_[in.peek(maxLen_)];
    if ((e & 15) == 0) return -1;
    in.skip(e & 15);
    return e >> 4;
  }

 private:
  std::vector<uint16_t> table_;
  int maxLen_ = 0;
};

constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

bool readDynamicCodes(BitReader& in, Huffman& lit, Huffman& dist) {
  const int hlit = static_cast<int>(in.take(5)) + 257;
  const int hdist = static_cast<int>(in.take(5)) + 1;
  const int hclen = static_cast<int>(in.take(4)) + 4;
  if (hlit > 286 || hdist > 30) return false;
  static constexpr std::array<uint8_t, 19> kOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                     11, 4,  12, 3, 13, 2, 14, 1, 15};
  std::array<uint8_t, 19> clLengths{};
  for (int i = 0; i < hclen; ++i) clLengths[kOrder[i]] = static_cast<uint8_t>(in.take(3));
  Huffman cl;
  if (!cl.build(clLengths.data(), 19)) return false;
  std::array<uint8_t, 286 + 30> lengths{};
  int n = 0;
  while (n < hlit + hdist) {
    const int sym = cl.decode(in);
    if (sym < 0 || in.isPastEnd()) return false;
    if (sym < 16) {
      lengths[n++] = static_cast<uint8_t>(sym);
      continue;
    }
    int repeat = 0;
    uint8_t value = 0;
    if (sym == 16) {
      if (n == 0) return false;
      value = lengths[n - 1];
      repeat = 3 + static_cast<int>(in.take(2));
    } else if (sym == 17) {
      repeat = 3 + static_cast<int>(in.take(3));
    } else {
      repeat = 11 + static_cast<int>(in.take(7));
    }
    if (n + repeat > hlit + hdist) return false;
    while (repeat--) lengths[n++] = value;
  }
  return lit.build(lengths.data(), hlit) && dist.build(lengths.data() + hlit, hdist);
}

void fixedCodes(Huffman& lit, Huffman& dist) {
  std::array<uint8_t, 288> l{};
  for (int s = 0; s < 288; ++s) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  lit.build(l.data(), 288);
  std::array<uint8_t, 30> d{};
  d.fill(5);
  dist.build(d.data(), 30);
}

// Walks the symbols of one Huffman-coded block up to and including its end-of-block code.
bool skipSymbols(BitReader& in, const Huffman& lit, const Huffman& dist) {
  for (;;) {
    const int sym = lit.decode(in);
    if (sym < 0 || in.isPastEnd()) return false;
    if (sym < 256) continue;
    if (sym == 256) return true;
    if (sym > 285) return false;
    in.skip(kLengthExtra[sym - 257]);
    const int d = dist.decode(in);
    if (d < 0 || d > 29) return false;
    in.skip(d < 4 ? 0 : static_cast<size_t>(d / 2 - 1));
  }
}

}  // namespace

bool findFinalBlock(std::span<const uint8_t> stream, FinalBlock& out) {
  BitReader in(stream);
  Huffman lit, dist;
  for (;;) {
    const size_t header = in.position();
    const bool isFinal = in.take(1) != 0;
    const uint32_t type = in.take(2);
    if (type == 0) {
      in.alignToByte();
      const uint32_t len = in.take(16);
      const uint32_t nlen = in.take(16);
      if ((len ^ 0xFFFFu) != nlen) return false;
      in.skip(size_t{len} * 8);
    } else if (type == 1 || type == 2) {
      if (type == 1) {
        fixedCodes(lit, dist);
      } else if (!readDynamicCodes(in, lit, dist)) {
        return false;
      }
      if (!skipSymbols(in, lit, dist)) return false;
    } else {
      return false;
    }
    if (in.isPastEnd()) return false;
    if (isFinal) {
      out.headerBit = header;
      out.endBit = in.position();
      return true;
    }
  }
}

bool makeJoinable(std::vector<uint8_t>& stream) {
  FinalBlock last;
  if (!findFinalBlock(stream, last)) return false;
  stream[last.headerBit / 8] &= static_cast<uint8_t>(~(1u << (last.headerBit % 8)));
  // Past the end-of-block code: an empty stored block (three zero bits, zeros up to the byte
  // boundary, then LEN 0 and NLEN 0xFFFF).
  const size_t endBytes = (last.endBit + 3 + 7) / 8;
  stream.resize(endBytes, 0);
  if (last.endBit % 8 != 0) {
    stream[last.endBit / 8] &= static_cast<uint8_t>((1u << (last.endBit % 8)) - 1);
  }
  for (size_t i = last.endBit / 8 + (last.endBit % 8 != 0 ? 1 : 0); i < endBytes; ++i) stream[i] = 0;
  stream.insert(stream.end(), {0x00, 0x00, 0xFF, 0xFF});
  return true;
}

PieceCompressor::PieceCompressor(int level) {
  compressor_ = libdeflate_alloc_compressor(level);
  if (compressor_ == nullptr) throw std::bad_alloc();
}

PieceCompressor::~PieceCompressor() {
  libdeflate_free_compressor(compressor_);
}

std::vector<uint8_t> PieceCompressor::compress(const uint8_t* data, size_t n) {
  std::vector<uint8_t> out(libdeflate_deflate_compress_bound(compressor_, n));
  const size_t size = libdeflate_deflate_compress(compressor_, data, n, out.data(), out.size());
  if (size != 0) {
    out.resize(size);
    if (makeJoinable(out)) {
      out.shrink_to_fit();
      return out;
    }
  }
  // Not expected: fall back on zlib, whose sync flush makes a joinable piece by itself.
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw GangError("The compressor could not be started.");
  }
  out.assign(deflateBound(&z, static_cast<uLong>(n)) + 16, 0);
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(n);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_SYNC_FLUSH);
  const bool isDone = (rc == Z_OK || rc == Z_BUF_ERROR) && z.avail_in == 0 && z.avail_out > 0;
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  if (!isDone) throw GangError("The compressor failed.");
  return out;
}

uint32_t adlerOf(uint32_t adler, const uint8_t* data, size_t n) {
  return libdeflate_adler32(adler, data, n);
}

}  // namespace ruvex
