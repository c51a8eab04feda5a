// Reading PNG files into the engine's decoded picture: every colour type, bit depths 1 to 16,
// palettes and colour keys with transparency, Adam7 interlacing, pHYs resolution and the colour
// tagging chunks (iCCP, sRGB).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/decoded_image.h"

namespace ruvex {

// The largest sample buffer the reader creates: 2 GiB, that is 536,870,912 pixels at 8 bits or
// 268,435,456 pixels at 16 bits (a 77 in square at 300 DPI, or 38 in at 600 DPI). A larger picture
// fails with "{name}: the picture is too large to open ({w} × {h} pixels)" before anything is allocated.
inline constexpr uint64_t kMaxSampleBytes = uint64_t{1} << 31;

// Whether a picture of this size and bit depth stays within kMaxSampleBytes once decoded; the one
// rule for every reader of a design (the decoder, the design facts, the command-line inspect).
bool isOpenableSize(uint32_t w, uint32_t h, int bitDepth);
// Throws the too-large text above unless isOpenableSize.
void requireOpenableSize(uint32_t w, uint32_t h, int bitDepth, std::string_view name);

// Decodes a whole PNG file into straight-alpha RGBA samples (8-bit for bit depths 1 to 8, 16-bit
// for 16). Samples come out as stored: no gamma or colour management. Chunk CRCs are not tested.
// Every failure is a GangError "{name}: {reason}", with the reasons "not a PNG file",
// "no image header", "unsupported PNG type", "palette missing", "image data is cut short",
// "bad filter", "no image data", "image data is damaged", the too-large text above and "not enough
// memory to open the picture".
// A header with a width or height of 0 gives a picture with no pixels.
DecodedImage gangDecode_(std::span<const uint8_t> bytes, std::string_view name);

// What the header chunks say, without decoding any pixels. Fails like gangDecode_ for a file that
// is not a PNG, has no header or an unsupported type; it does not look at the image data.
struct PngHeader {
  uint32_t w = 0;
  uint32_t h = 0;
  int bitDepth = 8;
  int colorType = 6;
  bool interlaced = false;
  std::optional<double> dpi;
  std::optional<std::vector<uint8_t>> icc;  // never set for grey pictures
  bool srgb = false;
  bool color = true;
  int depth() const { return bitDepth == 16 ? 16 : 8; }  // the depth of the decoded samples
};
PngHeader readPngHeader(std::span<const uint8_t> bytes, std::string_view name);

// Decodes a PNG one row at a time, for callers that must not hold a huge picture whole (thumbnails).
// The file's bytes must outlive the reader. Rows are RGBA at header().depth() bits, converted exactly
// as gangDecode_ converts them. Non-interlaced files are inflated as a stream, so only a row or two
// is ever held, and the image data is read to its end (and must be whole) when the last row is
// taken. An interlaced file is decoded whole when the reader is made (within gangDecode_'s size
// limit) and then handed out row by row. Failures are gangDecode_'s.
class PngRowReader {
 public:
  PngRowReader(std::span<const uint8_t> bytes, std::string_view name);
  ~PngRowReader();
  PngRowReader(const PngRowReader&) = delete;
  PngRowReader& operator=(const PngRowReader&) = delete;

  const PngHeader& header() const;
  // The next row's w * 4 samples, or false after the last row (at once for a picture without
  // pixels, whatever height it claims). At depth 16 use nextRow16.
  bool nextRow(std::span<uint8_t> out);
  bool nextRow16(std::span<uint16_t> out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace ruvex
