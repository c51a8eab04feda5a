// The PNG reader: walks the chunks, inflates the joined image data in one call, unfilters row by
// row and converts every colour type and bit depth to straight RGBA at 8 or 16 bits.
#include "engine/png_reader.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "engine/gang_error.h"
#include "engine/png_filters.h"
#include "engine/png_shared.h"
#include "engine/zlib_stream.h"

namespace ruvex {

namespace {

constexpr std::string_view kNotPng = "not a PNG file";
constexpr std::string_view kNoHeader = "no image header";
constexpr std::string_view kUnsupported = "unsupported PNG type";
constexpr std::string_view kNoPalette = "palette missing";
constexpr std::string_view kCutShort = "image data is cut short";
constexpr std::string_view kBadFilter = "bad filter";
constexpr std::string_view kNoData = "no image data";
constexpr std::string_view kDamaged = "image data is damaged";

// Deflate cannot expand one input byte into more than 1032 output bytes (a 258-byte match coded
// in two bits); the inflate buffer never needs to be larger than this bound of the input.
constexpr uint64_t kMaxInflateRatio = 1032;

[[noreturn]] void fail(std::string_view name, std::string_view reason) {
  std::string text;
  text.reserve(name.size() + 2 + reason.size());
  text.append(name).append(": ").append(reason);
  throw GangError(text);
}

// ---- Walking the chunks ----------------------------------------------------------------------

struct Ihdr {
  uint32_t w = 0;
  uint32_t h = 0;
  int bitDepth = 0;
  int colorType = 0;
  int interlace = 0;
  bool complete = false;  // long enough to hold every byte read from it
};

struct ChunkFacts {
  std::optional<Ihdr> ihdr;
  std::optional<std::span<const uint8_t>> plte;
  std::optional<std::span<const uint8_t>> trns;
  std::optional<std::span<const uint8_t>> iccp;
  std::optional<double> dpi;
  bool srgb = false;
  std::vector<std::span<const uint8_t>> idat;
  uint64_t idatBytes = 0;
};

void readIhdr(std::span<const uint8_t> d, ChunkFacts& f) {
  const IhdrFields fields = readIhdrFields(d);
  Ihdr h;
  h.complete = fields.bytes >= 13;
  h.w = fields.w;
  h.h = fields.h;
  if (h.complete) {
    h.bitDepth = fields.bitDepth;
    h.colorType = fields.colorType;
    h.interlace = fields.interlace;
  }
  f.ihdr = h;
}

void readPhys(std::span<const uint8_t> d, ChunkFacts& f) {
  if (auto dpi = physDpi(d)) f.dpi = dpi;
}

void readIdat(std::span<const uint8_t> d, ChunkFacts& f) {
  if (d.empty()) return;
  f.idat.push_back(d);
  f.idatBytes += d.size();
}

ChunkFacts factsOf(std::span<const uint8_t> bytes, std::string_view name) {
  if (!hasPngSignature(bytes)) fail(name, kNotPng);
  ChunkFacts f;
  walkChunks(bytes, [&f](const ChunkView& c) {
    if (c.type == "IHDR")
      readIhdr(c.data, f);
    else if (c.type == "PLTE")
      f.plte = c.data;
    else if (c.type == "tRNS")
      f.trns = c.data;
    else if (c.type == "iCCP")
      f.iccp = c.data;
    else if (c.type == "sRGB")
      f.srgb = true;
    else if (c.type == "pHYs")
      readPhys(c.data, f);
    else if (c.type == "IDAT")
      readIdat(c.data, f);
    return c.type != "IEND";
  });
  return f;
}

bool isSupported(const Ihdr& h) {
  if (!h.complete) return false;
  const bool typeOk =
      h.colorType == 0 || h.colorType == 2 || h.colorType == 3 || h.colorType == 4 || h.colorType == 6;
  const bool depthOk =
      h.bitDepth == 1 || h.bitDepth == 2 || h.bitDepth == 4 || h.bitDepth == 8 || h.bitDepth == 16;
  return typeOk && depthOk;
}

const Ihdr& checkHeader(const ChunkFacts& f, std::string_view name) {
  if (!f.ihdr) fail(name, kNoHeader);
  if (!isSupported(*f.ihdr)) fail(name, kUnsupported);
  if (f.ihdr->colorType == 3 && !f.plte) fail(name, kNoPalette);
  return *f.ihdr;
}

int channelsOf(int colorType) {
  switch (colorType) {
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return 1;
  }
}

bool isColour(int colorType) {
  return colorType == 2 || colorType == 3 || colorType == 6;
}

PngHeader headerOf(const ChunkFacts& f, const Ihdr& h) {
  PngHeader out;
  out.w = h.w;
  out.h = h.h;
  out.bitDepth = h.bitDepth;
  out.colorType = h.colorType;
  out.interlaced = h.interlace == 1;
  out.dpi = f.dpi;
  out.srgb = f.srgb;
  out.color = isColour(h.colorType);
  if (out.color && f.iccp) out.icc.emplace(f.iccp->begin(), f.iccp->end());
  return out;
}

// ---- Passes and sizes --------------------------------------------------------------------------

struct Pass {
  uint32_t x0, y0, dx, dy;
  uint64_t pw = 0;      // pixels per row
  uint64_t ph = 0;      // rows
  uint64_t stride = 0;  // bytes per row, without the filter byte
};

constexpr std::array<std::array<uint32_t, 4>, 7> kAdam7 = {
    {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}};

struct Layout {
  int channels = 1;
  size_t bpp = 1;  // filter distance in bytes
  std::vector<Pass> passes;
  uint64_t filteredBytes = 0;  // what the rows of every pass take, filter bytes included
  uint64_t maxStride = 0;
};

void checkSize(const Ihdr& h, std::string_view name) {
  requireOpenableSize(h.w, h.h, h.bitDepth, name);
}

// Called once checkSize has passed, or (by the row reader) for widths under 2^28: every size below
// then stays far from overflowing 64 bits.
Layout layoutOf(const Ihdr& h) {
  Layout l;
  l.channels = channelsOf(h.colorType);
  const uint64_t bitsPerPixel = uint64_t(l.channels) * uint64_t(h.bitDepth);
  l.bpp = std::max<size_t>(1, bitsPerPixel / 8);
  auto add = [&](uint32_t x0, uint32_t y0, uint32_t dx, uint32_t dy) {
    Pass p{x0, y0, dx, dy};
    p.pw = h.w > x0 ? (uint64_t{h.w} - x0 + dx - 1) / dx : 0;
    p.ph = h.h > y0 ? (uint64_t{h.h} - y0 + dy - 1) / dy : 0;
    if (p.pw == 0 || p.ph == 0) return;  // an empty pass takes no bytes
    p.stride = (p.pw * bitsPerPixel + 7) / 8;
    l.filteredBytes += p.ph * (1 + p.stride);
    l.maxStride = std::max(l.maxStride, p.stride);
    l.passes.push_back(p);
  };
  if (h.interlace == 1) {
    for (const auto& a : kAdam7) add(a[0], a[1], a[2], a[3]);
  } else {
    add(0, 0, 1, 1);
  }
  return l;
}

// ---- Inflating ---------------------------------------------------------------------------------

struct DeflateDecompressor {
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  DeflateDecompressor() {
    if (!d) throw std::bad_alloc();
  }
  ~DeflateDecompressor() { libdeflate_free_decompressor(d); }
  DeflateDecompressor(const DeflateDecompressor&) = delete;
  DeflateDecompressor& operator=(const DeflateDecompressor&) = delete;
};

// The IDAT pieces as one buffer; a single piece is used where it lies.
std::span<const uint8_t> joinIdat(const ChunkFacts& f, std::vector<uint8_t>& joined) {
  if (f.idat.size() == 1) return f.idat.front();
  joined.reserve(f.idatBytes);
  for (auto piece : f.idat) joined.insert(joined.end(), piece.begin(), piece.end());
  return joined;
}

// Inflates the whole stream; at most `want` bytes are kept, the rest is read only to prove that
// the stream is whole. Used when the stream holds more than the rows need.
size_t inflateKeeping(std::span<const uint8_t> in, uint8_t* out, size_t want, std::string_view name) {
  ZlibInflater z;
  std::vector<uint8_t> scratch(64 * 1024);
  size_t kept = 0;
  try {
    while (!z.done()) {
      const bool keeping = kept < want;
      auto target = keeping ? std::span<uint8_t>(out + kept, want - kept) : std::span<uint8_t>(scratch);
      const size_t n = z.inflate(in, target);
      const size_t used = z.consumed();
      in = in.subspan(used);
      if (keeping) kept += n;
      if (!z.done() && n == 0 && used == 0) fail(name, kDamaged);  // cut off
    }
  } catch (const GangError&) {
    fail(name, kDamaged);
  }
  return kept;
}

// Inflates the image data into out, sized to hold exactly the rows' bytes (less when the data
// cannot hold that much). Returns how many bytes the stream gave, at most the rows' size.
template <class T>
size_t inflateRows(std::span<const uint8_t> in, std::vector<T>& out, uint64_t want, std::string_view name) {
  if (in.empty()) fail(name, kNoData);
  const uint64_t bound = uint64_t(in.size()) * kMaxInflateRatio + 1024;
  const size_t cap = static_cast<size_t>(std::min(want, bound));
  out.resize((cap + sizeof(T) - 1) / sizeof(T));
  auto* bytes = reinterpret_cast<uint8_t*>(out.data());
  DeflateDecompressor d;
  size_t got = 0;
  const auto rc = libdeflate_zlib_decompress(d.d, in.data(), in.size(), bytes, cap, &got);
  if (rc == LIBDEFLATE_SUCCESS) return got;
  if (rc == LIBDEFLATE_INSUFFICIENT_SPACE) return inflateKeeping(in, bytes, cap, name);
  fail(name, kDamaged);
}

// ---- Converting samples ------------------------------------------------------------------------

// Converts unfiltered rows of one colour type and bit depth to RGBA samples of type T.
template <class T>
class RowConverter {
 public:
  RowConverter(const Ihdr& h, const ChunkFacts& f) : colorType_(h.colorType), bitDepth_(h.bitDepth) {
    top_ = sizeof(T) == 2 ? 65535 : 255;
    maxv_ = bitDepth_ == 16 ? 65535u : (1u << bitDepth_) - 1;
    if (colorType_ == 3) {
      // Index past the palette: black; alpha from tRNS when it reaches that far, else 255.
      const auto plte = *f.plte;
      const size_t entries = plte.size() / 3;
      const size_t alphas = f.trns ? f.trns->size() : 0;
      paletteSize_ = bitDepth_ == 16 ? 65536 : 256;
      palette_.assign(paletteSize_ * 4, 0);
      for (size_t k = 0; k < paletteSize_; ++k) {
        if (k < entries) {
          palette_[k * 4] = plte[k * 3];
          palette_[k * 4 + 1] = plte[k * 3 + 1];
          palette_[k * 4 + 2] = plte[k * 3 + 2];
        }
        palette_[k * 4 + 3] = k < alphas ? (*f.trns)[k] : 255;
      }
    }
    if (f.trns && colorType_ == 0 && f.trns->size() >= 2) {
      hasKey_ = true;
      key_[0] = (uint32_t{(*f.trns)[0]} << 8) | (*f.trns)[1];
    }
    if (f.trns && colorType_ == 2 && f.trns->size() >= 6) {
      hasKey_ = true;
      for (int i = 0; i < 3; ++i) key_[i] = (uint32_t{(*f.trns)[2 * i]} << 8) | (*f.trns)[2 * i + 1];
    }
  }

  // Writes pw pixels (4 samples each) to out from the unfiltered row raw.
  void convert(const uint8_t* raw, size_t pw, T* out) const {
    if constexpr (sizeof(T) == 1) {
      if (bitDepth_ == 8 && colorType_ == 6) {
        std::memcpy(out, raw, pw * 4);
        return;
      }
      if (bitDepth_ == 8 && colorType_ == 2) return rgb8(raw, pw, out);
    } else {
      if (colorType_ == 6) {
        for (size_t i = 0; i < pw * 4; ++i) out[i] = static_cast<T>((raw[2 * i] << 8) | raw[2 * i + 1]);
        return;
      }
    }
    generic(raw, pw, out);
  }

 private:
  uint32_t sample(const uint8_t* raw, size_t i) const {
    switch (bitDepth_) {
      case 16:
        return (uint32_t{raw[2 * i]} << 8) | raw[2 * i + 1];
      case 8:
        return raw[i];
      default: {
        const size_t bit = i * size_t(bitDepth_);
        return (raw[bit >> 3] >> (8 - bitDepth_ - (bit & 7))) & maxv_;
      }
    }
  }

  uint32_t widenGrey(uint32_t g) const {
    if (bitDepth_ >= 8) return g;
    return (g * 255 + maxv_ / 2) / maxv_;  // 1 bit: 0, 255; 2 bits: steps of 85; 4 bits: steps of 17
  }

  void rgb8(const uint8_t* raw, size_t pw, T* out) const {
    for (size_t x = 0; x < pw; ++x, raw += 3, out += 4) {
      out[0] = raw[0];
      out[1] = raw[1];
      out[2] = raw[2];
      const bool keyed = hasKey_ && raw[0] == key_[0] && raw[1] == key_[1] && raw[2] == key_[2];
      out[3] = keyed ? 0 : 255;
    }
  }

  void generic(const uint8_t* raw, size_t pw, T* out) const {
    for (size_t x = 0; x < pw; ++x, out += 4) {
      switch (colorType_) {
        case 3: {
          const uint32_t k = sample(raw, x);
          const uint8_t* e = &palette_[size_t(k) * 4];
          out[0] = e[0];
          out[1] = e[1];
          out[2] = e[2];
          out[3] = e[3];
          break;
        }
        case 0: {
          const uint32_t g = sample(raw, x);
          out[0] = out[1] = out[2] = static_cast<T>(widenGrey(g));
          out[3] = static_cast<T>(hasKey_ && g == key_[0] ? 0 : top_);
          break;
        }
        case 4: {
          const uint32_t g = sample(raw, x * 2);
          out[0] = out[1] = out[2] = static_cast<T>(widenGrey(g));
          out[3] = static_cast<T>(sample(raw, x * 2 + 1));
          break;
        }
        case 2: {
          const uint32_t r = sample(raw, x * 3), g = sample(raw, x * 3 + 1), b = sample(raw, x * 3 + 2);
          out[0] = static_cast<T>(r);
          out[1] = static_cast<T>(g);
          out[2] = static_cast<T>(b);
          out[3] = static_cast<T>(hasKey_ && r == key_[0] && g == key_[1] && b == key_[2] ? 0 : top_);
          break;
        }
        default: {  // 6
          for (int c = 0; c < 4; ++c) out[c] = static_cast<T>(sample(raw, x * 4 + c));
          break;
        }
      }
    }
  }

  int colorType_;
  int bitDepth_;
  uint32_t top_ = 255;
  uint32_t maxv_ = 255;
  std::vector<uint8_t> palette_;
  size_t paletteSize_ = 0;
  bool hasKey_ = false;
  std::array<uint32_t, 3> key_{};
};

// ---- Unfiltering -------------------------------------------------------------------------------

// When the rows need more data than the stream gave, finds the failure the first incomplete or
// badly filtered row gives, without unfiltering anything.
[[noreturn]] void failShortData(const Layout& l, std::span<const uint8_t> data, std::string_view name) {
  uint64_t pos = 0;
  for (const Pass& p : l.passes) {
    for (uint64_t y = 0; y < p.ph; ++y) {
      if (pos >= data.size()) fail(name, kCutShort);
      if (data[pos] > 4) fail(name, kBadFilter);
      if (data.size() - pos - 1 < p.stride) fail(name, kCutShort);
      pos += 1 + p.stride;
    }
  }
  fail(name, kCutShort);
}

template <class T>
void unfilterInto(const Ihdr& h, const ChunkFacts& f, const Layout& l, std::span<uint8_t> data, T* px,
                  std::string_view name) {
  const RowConverter<T> conv(h, f);
  const std::vector<uint8_t> zeroRow(l.maxStride, 0);
  std::vector<T> passRow;
  const bool interlaced = h.interlace == 1;
  if (interlaced) passRow.resize(size_t(l.passes.empty() ? 0 : (uint64_t{h.w} + 1) * 4));
  uint8_t* pos = data.data();
  for (const Pass& p : l.passes) {
    const uint8_t* prev = zeroRow.data();
    const size_t stride = static_cast<size_t>(p.stride);
    for (uint64_t y = 0; y < p.ph; ++y) {
      const uint8_t type = *pos;
      uint8_t* row = pos + 1;
      if (!unfilterRow(type, row, prev, stride, l.bpp)) fail(name, kBadFilter);
      const uint64_t iy = p.y0 + y * p.dy;
      T* dst = px + iy * uint64_t{h.w} * 4;
      if (!interlaced) {
        conv.convert(row, static_cast<size_t>(p.pw), dst);
      } else {
        conv.convert(row, static_cast<size_t>(p.pw), passRow.data());
        for (uint64_t x = 0; x < p.pw; ++x) {
          std::memcpy(dst + (p.x0 + x * p.dx) * 4, passRow.data() + x * 4, 4 * sizeof(T));
        }
      }
      prev = row;
      pos = row + stride;
    }
  }
}

// RGBA rows at 8 or 16 bits, not interlaced: stored exactly as the samples are held, apart from
// the filter bytes (and the byte order at 16 bits).
inline uint16_t fromBigEndian(uint16_t v) {
  uint8_t b[2];
  std::memcpy(b, &v, 2);
  return static_cast<uint16_t>((b[0] << 8) | b[1]);
}

bool isPlainRgba(const Ihdr& h) {
  return h.colorType == 6 && (h.bitDepth == 8 || h.bitDepth == 16) && h.interlace != 1;
}

// Unfilters the rows where they were inflated and moves each row down over the filter bytes before
// it: row y's samples end up at y * stride, which never reaches a row not yet unfiltered.
void unfilterInPlace(const Ihdr& h, const Layout& l, uint8_t* base, std::string_view name) {
  if (l.passes.empty()) return;
  const size_t stride = static_cast<size_t>(l.passes.front().stride);
  const std::vector<uint8_t> zeroRow(stride, 0);
  const uint8_t* prev = zeroRow.data();
  for (size_t y = 0; y < h.h; ++y) {
    uint8_t* filtered = base + y * (stride + 1);
    const uint8_t type = filtered[0];
    uint8_t* row = base + y * stride;
    std::memmove(row, filtered + 1, stride);
    if (!unfilterRow(type, row, prev, stride, l.bpp)) fail(name, kBadFilter);
    prev = row;
  }
}

}  // namespace

// ---- Public entry points -----------------------------------------------------------------------

PngHeader readPngHeader(std::span<const uint8_t> bytes, std::string_view name) {
  const ChunkFacts f = factsOf(bytes, name);
  return headerOf(f, checkHeader(f, name));
}

namespace {

DecodedImage decodeWhole(std::span<const uint8_t> bytes, std::string_view name) {
  const ChunkFacts f = factsOf(bytes, name);
  const Ihdr& h = checkHeader(f, name);
  checkSize(h, name);
  const Layout l = layoutOf(h);

  std::vector<uint8_t> joined;
  const auto stream = joinIdat(f, joined);
  DecodedImage img;
  const PngHeader head = headerOf(f, h);
  img.w = h.w;
  img.h = h.h;
  img.depth = head.depth();
  img.dpi = head.dpi;
  img.icc = head.icc;
  img.srgb = head.srgb;
  img.color = head.color;
  const size_t samples = size_t(h.w) * size_t(h.h) * 4;

  if (isPlainRgba(h)) {
    // The rows are inflated straight into the sample buffer and unfiltered there: one large
    // allocation instead of two.
    auto inPlace = [&](auto& px) {
      const size_t got = inflateRows(stream, px, l.filteredBytes, name);
      joined = {};
      auto* raw = reinterpret_cast<uint8_t*>(px.data());
      if (got < l.filteredBytes) failShortData(l, std::span(raw, got), name);
      unfilterInPlace(h, l, raw, name);
      px.resize(samples);
    };
    if (img.depth == 16) {
      inPlace(img.px16);
      for (auto& v : img.px16) v = fromBigEndian(v);
    } else {
      inPlace(img.px);
    }
    return img;
  }

  std::vector<uint8_t> rows;
  const size_t got = inflateRows(stream, rows, l.filteredBytes, name);
  joined = {};
  if (got < l.filteredBytes) failShortData(l, std::span(rows.data(), got), name);
  if (img.depth == 16) {
    img.px16.resize(samples);
    unfilterInto(h, f, l, std::span(rows), img.px16.data(), name);
  } else {
    img.px.resize(samples);
    unfilterInto(h, f, l, std::span(rows), img.px.data(), name);
  }
  return img;
}

}  // namespace

// The sample buffer's size is checked against kMaxSampleBytes step by step: width and height are
// below 2^32, so their product fits in 64 bits.
bool isOpenableSize(uint32_t w, uint32_t h, int bitDepth) {
  const uint64_t pixels = uint64_t{w} * uint64_t{h};
  const uint64_t perPixel = bitDepth == 16 ? 8 : 4;
  return pixels <= kMaxSampleBytes / perPixel;
}

void requireOpenableSize(uint32_t w, uint32_t h, int bitDepth, std::string_view name) {
  if (!isOpenableSize(w, h, bitDepth)) {
    fail(name,
         "the picture is too large to open (" + std::to_string(w) + " × " + std::to_string(h) + " pixels)");
  }
}

DecodedImage gangDecode_(std::span<const uint8_t> bytes, std::string_view name) {
  try {
    return decodeWhole(bytes, name);
  } catch (const std::bad_alloc&) {
    fail(name, "not enough memory to open the picture");
  }
}

// ---- Row by row --------------------------------------------------------------------------------

struct PngRowReader::State {
  std::string name;
  ChunkFacts facts;
  Ihdr ihdr;
  PngHeader header;
  Layout layout;
  uint64_t row = 0;  // next row to hand out
  // Streaming, for a non-interlaced file.
  ZlibInflater inflater;
  size_t piece = 0;
  size_t pieceOffset = 0;
  std::vector<uint8_t> cur;   // filter byte, then the row
  std::vector<uint8_t> prev;  // the previous unfiltered row
  std::optional<RowConverter<uint8_t>> conv8;
  std::optional<RowConverter<uint16_t>> conv16;
  // Decoded whole, for an interlaced file.
  std::optional<DecodedImage> whole;

  // Inflates into buf until it is full or the stream ends; returns how much was filled.
  size_t read(std::span<uint8_t> buf) {
    size_t filled = 0;
    while (filled < buf.size() && !inflater.done()) {
      std::span<const uint8_t> in;
      if (piece < facts.idat.size()) in = facts.idat[piece].subspan(pieceOffset);
      size_t n = 0;
      try {
        n = inflater.inflate(in, buf.subspan(filled));
      } catch (const GangError&) {
        fail(name, kDamaged);
      }
      filled += n;
      pieceOffset += inflater.consumed();
      if (piece < facts.idat.size() && pieceOffset == facts.idat[piece].size()) {
        ++piece;
        pieceOffset = 0;
      } else if (n == 0 && inflater.consumed() == 0 && !inflater.done()) {
        fail(name, kDamaged);  // no input left: the stream was cut off
      }
    }
    return filled;
  }

  // After the last row the rest of the stream is read, so that damage there fails as it does
  // for a whole decode.
  void drain() {
    std::vector<uint8_t> scratch(64 * 1024);
    while (!inflater.done()) read(scratch);
  }

  template <class T>
  bool next(std::span<T> out) {
    assert(out.size() >= size_t(header.w) * 4 && "the row buffer holds a whole row");
    if (row >= header.h || header.w == 0) return false;  // a picture without pixels has no rows
    if (whole) {
      const auto& px = [&]() -> const auto& {
        if constexpr (sizeof(T) == 2)
          return whole->px16;
        else
          return whole->px;
      }
      ();
      const size_t n = size_t(header.w) * 4;
      std::copy_n(px.begin() + static_cast<std::ptrdiff_t>(row * n), n, out.begin());
      ++row;
      return true;
    }
    const Pass& p = layout.passes.front();
    const size_t stride = static_cast<size_t>(p.stride);
    const size_t want = std::min(stride + 1, cur.size());
    const size_t got = read(std::span(cur.data(), want));
    if (got < stride + 1) {
      if (got >= 1 && cur[0] > 4) fail(name, kBadFilter);
      if (got == 0 && !inflater.done()) fail(name, kDamaged);
      fail(name, kCutShort);
    }
    if (!unfilterRow(cur[0], cur.data() + 1, prev.data(), stride, layout.bpp)) fail(name, kBadFilter);
    if constexpr (sizeof(T) == 2)
      conv16->convert(cur.data() + 1, size_t(p.pw), out.data());
    else
      conv8->convert(cur.data() + 1, size_t(p.pw), out.data());
    std::memcpy(prev.data(), cur.data() + 1, stride);
    ++row;
    if (row == header.h) drain();
    return true;
  }
};

PngRowReader::PngRowReader(std::span<const uint8_t> bytes, std::string_view name)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.name = std::string(name);
  s.facts = factsOf(bytes, name);
  s.ihdr = checkHeader(s.facts, name);
  s.header = headerOf(s.facts, s.ihdr);
  if (s.header.interlaced) {
    s.whole = gangDecode_(bytes, name);
    return;
  }
  // Only a row or two are held, so any height will do; a single row must still be sane.
  if (uint64_t{s.ihdr.w} > kMaxSampleBytes / 8) checkSize(s.ihdr, name);
  s.layout = layoutOf(s.ihdr);
  if (s.facts.idat.empty()) fail(name, kNoData);
  if (s.layout.passes.empty()) return;  // no pixels at all
  // A row longer than the image data could ever inflate to is cut short for sure; its buffer is
  // only as large as that data could fill, so a forged width allocates nothing large.
  const uint64_t bound = s.facts.idatBytes * kMaxInflateRatio + 1024;
  s.cur.resize(size_t(std::min(s.layout.maxStride + 1, bound + 1)));
  if (s.cur.size() == s.layout.maxStride + 1) s.prev.assign(size_t(s.layout.maxStride), 0);
  if (s.header.depth() == 16)
    s.conv16.emplace(s.ihdr, s.facts);
  else
    s.conv8.emplace(s.ihdr, s.facts);
}

PngRowReader::~PngRowReader() = default;

const PngHeader& PngRowReader::header() const {
  return state_->header;
}

bool PngRowReader::nextRow(std::span<uint8_t> out) {
  assert(state_->header.depth() == 8 && "a 16-bit picture is read with nextRow16");
  return state_->next(out);
}

bool PngRowReader::nextRow16(std::span<uint16_t> out) {
  assert(state_->header.depth() == 16 && "an 8-bit picture is read with nextRow");
  return state_->next(out);
}

}  // namespace ruvex
