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

// Reads a deflate stream's bits, least significant first, through a 64-bit buffer that holds at
// least 56 bits after each refill. Reading past the end yields zero bits and is noticed by the
// position, so a stream cut short is found without reading out of bounds.
class BitReader {
 public:
  explicit BitReader(std::span<const uint8_t> bytes) : data_(bytes.data()), size_(bytes.size()) {}

  size_t position() const { return next_ * 8 - bits_; }
  bool isPastEnd() const { return position() > size_ * 8; }

  void refill() {
    if (next_ + 8 <= size_) {
      uint64_t word;
      std::memcpy(&word, data_ + next_, 8);  // little-endian machines only, as below
      buffer_ |= word << bits_;
      const unsigned bytes = (63 - bits_) / 8;
      next_ += bytes;
      bits_ += 8 * bytes;
      return;
    }
    while (bits_ < 56) {
      buffer_ |= uint64_t{next_ < size_ ? data_[next_] : uint8_t{0}} << bits_;
      ++next_;
      bits_ += 8;
    }
  }
  // The next count bits (count at most 32); call refill first when fewer may be left.
  uint32_t peek(unsigned count) const {
    return static_cast<uint32_t>(buffer_ & ((uint64_t{1} << count) - 1));
  }
  void skip(unsigned count) {
    buffer_ >>= count;
    bits_ -= count;
  }
  uint32_t take(unsigned count) {
    if (bits_ < count) refill();
    const uint32_t v = peek(count);
    skip(count);
    return v;
  }
  // Moves to a bit position at or after the current one, dropping the buffer.
  void seek(size_t bit) {
    const size_t whole = bit / 8;
    next_ = whole;
    buffer_ = 0;
    bits_ = 0;
    refill();
    skip(static_cast<unsigned>(bit % 8));
  }
  void alignToByte() { seek((position() + 7) / 8 * 8); }
  unsigned bitsLeft() const { return bits_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t next_ = 0;  // the next byte to load
  uint64_t buffer_ = 0;
  unsigned bits_ = 0;  // valid bits in buffer_
};

static_assert(std::endian::native == std::endian::little, "the bit reader loads little-endian words");

constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// The extra bits that follow a symbol of a code: a length's for the literal/length code, a
// distance's for the distance code. The code-length code's repeat counts are read on their own.
enum class Alphabet { LiteralLength, Distance, CodeLength };

unsigned extraBits(Alphabet alphabet, int sym) {
  switch (alphabet) {
    case Alphabet::LiteralLength:
      return sym > 256 && sym <= 285 ? kLengthExtra[sym - 257] : 0;
    case Alphabet::Distance:
      return sym < 4 || sym > 29 ? 0 : static_cast<unsigned>(sym / 2 - 1);
    case Alphabet::CodeLength:
      break;
  }
  return 0;
}

// A canonical Huffman code. Codes of up to kTableBits bits are found with one lookup in a table
// indexed by the next kTableBits bits, whose entry also holds the extra bits that follow the
// symbol, so one skip passes both; longer codes, rare by their nature, are read bit by bit.
class Huffman {
 public:
  static constexpr unsigned kTableBits = 10;

  // False when the lengths do not make a usable code.
  bool build(const uint8_t* lengths, int count, Alphabet alphabet) {
    std::array<uint16_t, 16> perLength{};
    for (int s = 0; s < count; ++s) ++perLength[lengths[s]];
    perLength[0] = 0;
    int left = 1;
    for (int len = 1; len <= 15; ++len) {
      left = (left << 1) - perLength[len];
      if (left < 0) return false;  // over-subscribed
    }
    perLength_ = perLength;
    std::array<uint16_t, 16> offset{};
    for (int len = 1; len < 15; ++len) offset[len + 1] = static_cast<uint16_t>(offset[len] + perLength[len]);
    std::array<uint32_t, 16> next{};
    uint32_t code = 0;
    for (int len = 1; len <= 15; ++len) {
      code = (code + perLength[len - 1]) << 1;
      next[len] = code;
    }
    table_.fill(0);
    for (int s = 0; s < count; ++s) {
      const unsigned len = lengths[s];
      if (len == 0) continue;
      sorted_[offset[len]++] = static_cast<uint16_t>(s);
      const uint32_t c = next[len]++;
      if (len > kTableBits) continue;
      uint32_t reversed = 0;
      for (unsigned b = 0; b < len; ++b) reversed |= ((c >> b) & 1u) << (len - 1 - b);
      const uint32_t entry = static_cast<uint32_t>(s) << 10 | (len + extraBits(alphabet, s)) << 4 | len;
      for (uint32_t i = reversed; i < table_.size(); i += 1u << len) table_[i] = entry;
    }
    alphabet_ = alphabet;
    return true;
  }

  // The next symbol with its extra bits passed, or -1 for bits that are no code. Needs at least
  // 15 + 13 bits in the reader.
  int decode(BitReader& in) const {
    const uint32_t e = table_[in.peek(kTableBits)];
    if (e != 0) {
      in.skip((e >> 4) & 63);
      return static_cast<int>(e >> 10);
    }
    return decodeLong(in);
  }

 private:
  // Bit by bit, the canonical way: codes of each length are consecutive numbers.
  int decodeLong(BitReader& in) const {
    uint32_t code = 0;
    uint32_t first = 0;
    uint32_t index = 0;
    const uint32_t bits = in.peek(15);
    for (unsigned len = 1; len <= 15; ++len) {
      code |= (bits >> (len - 1)) & 1u;
      const uint32_t n = perLength_[len];
      if (code - first < n) {
        const int sym = sorted_[index + code - first];
        in.skip(len + extraBits(alphabet_, sym));
        return sym;
      }
      index += n;
      first = (first + n) << 1;
      code <<= 1;
    }
    return -1;
  }

  std::array<uint32_t, size_t{1} << kTableBits> table_{};  // 0: a longer code, or none
  std::array<uint16_t, 16> perLength_{};
  std::array<uint16_t, 288> sorted_{};  // the symbols by code length, then by value
  Alphabet alphabet_ = Alphabet::LiteralLength;
};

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
  if (!cl.build(clLengths.data(), 19, Alphabet::CodeLength)) return false;
  std::array<uint8_t, 286 + 30> lengths{};
  int n = 0;
  while (n < hlit + hdist) {
    in.refill();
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
  return lit.build(lengths.data(), hlit, Alphabet::LiteralLength) &&
         dist.build(lengths.data() + hlit, hdist, Alphabet::Distance);
}

void fixedCodes(Huffman& lit, Huffman& dist) {
  std::array<uint8_t, 288> l{};
  for (int s = 0; s < 288; ++s) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  lit.build(l.data(), 288, Alphabet::LiteralLength);
  std::array<uint8_t, 30> d{};
  d.fill(5);
  dist.build(d.data(), 30, Alphabet::Distance);
}

// Walks the symbols of one Huffman-coded block up to and including its end-of-block code.
bool skipSymbols(BitReader& in, const Huffman& lit, const Huffman& dist) {
  for (;;) {
    // One refill holds a length with its extra bits and a distance with its own (at most 48).
    if (in.bitsLeft() < 48) {
      in.refill();
      if (in.isPastEnd()) return false;
    }
    const int sym = lit.decode(in);
    if (sym < 256) {
      if (sym < 0) return false;
      continue;
    }
    if (sym == 256) return !in.isPastEnd();
    if (sym > 285) return false;
    const int d = dist.decode(in);
    if (d < 0 || d > 29) return false;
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
      in.seek(in.position() + size_t{len} * 8);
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

namespace {

// The joinable piece of a whole raw deflate stream whose final block is `last`: the stream up to
// that block's end with its final mark cleared, then an empty stored block (three zero bits, zeros
// up to the byte boundary, then LEN 0 and NLEN 0xFFFF).
std::vector<uint8_t> joinablePiece(std::span<const uint8_t> stream, const FinalBlock& last) {
  const size_t endBytes = (last.endBit + 3 + 7) / 8;
  std::vector<uint8_t> piece(endBytes + 4, 0);
  const size_t whole = std::min(endBytes, (last.endBit + 7) / 8);
  std::memcpy(piece.data(), stream.data(), whole);
  piece[last.headerBit / 8] &= static_cast<uint8_t>(~(1u << (last.headerBit % 8)));
  if (last.endBit % 8 != 0) piece[last.endBit / 8] &= static_cast<uint8_t>((1u << (last.endBit % 8)) - 1);
  piece[endBytes + 2] = 0xFF;
  piece[endBytes + 3] = 0xFF;
  return piece;
}

}  // namespace

bool makeJoinable(std::vector<uint8_t>& stream) {
  FinalBlock last;
  if (!findFinalBlock(stream, last)) return false;
  stream = joinablePiece(stream, last);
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
  // The stream is made in a buffer kept for the next piece, not zeroed, and only the piece is
  // copied out: a fresh buffer of the compressor's bound cost as much as compressing empty film.
  const size_t bound = libdeflate_deflate_compress_bound(compressor_, n);
  if (scratchSize_ < bound) {
    scratch_.reset();
    scratch_.reset(new uint8_t[bound]);
    scratchSize_ = bound;
  }
  const size_t size = libdeflate_deflate_compress(compressor_, data, n, scratch_.get(), bound);
  FinalBlock last;
  if (size != 0 && findFinalBlock(std::span<const uint8_t>(scratch_.get(), size), last)) {
    return joinablePiece(std::span<const uint8_t>(scratch_.get(), size), last);
  }
  std::vector<uint8_t> out;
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
