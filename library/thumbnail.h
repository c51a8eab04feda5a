// Design thumbnails: the whole design scaled to at most 400 pixels on its longer side, with an
// estimate of the art box, made with the engine's own reader, area resampler and sheet writer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/box.h"
#include "engine/decoded_image.h"

namespace ruvex {

inline constexpr uint32_t kThumbSide = 400;
// Designs up to this many pixels are decoded whole; larger ones are read row by row.
inline constexpr uint64_t kFullDecodePixels = 40'000'000;

struct Thumb {
  std::vector<uint8_t> png;  // an 8-bit RGBA PNG
  uint32_t w = 0;            // its size in pixels
  uint32_t h = 0;
  // The smallest box around every thumbnail pixel that is not fully clear, in design pixels; none
  // when the thumbnail has no such pixel. An estimate: the sheet is trimmed exactly.
  std::optional<Box> trim;
  double scale = 1;  // from design to thumbnail pixels: min(1, 400 / longer side)
};

// The thumbnail of a PNG file. A design above kFullDecodePixels is decoded one row at a time into
// the downscaler, so its whole picture is never held. Fails with "The image could not be shown"
// when the file cannot be decoded or has no pixels.
Thumb makeThumb(std::span<const uint8_t> bytes);

// The thumbnail made one decoded row at a time, whatever the design's size: what makeThumb does
// for designs above kFullDecodePixels.
Thumb makeThumbByRows(std::span<const uint8_t> bytes);

// The thumbnail of a picture already decoded (the design facts pass decodes once for both).
Thumb makeThumb(const DecodedImage& img);

// The thumbnail's size for a W × H design: each side × s rounded half up, at least 1.
struct ThumbSize {
  uint32_t w = 1;
  uint32_t h = 1;
  double scale = 1;
};
ThumbSize thumbSize(uint32_t w, uint32_t h);

}  // namespace ruvex
