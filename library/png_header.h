// A PNG's header facts, read from the chunks before the image data without decoding anything.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/json.h"

namespace ruvex {

struct HeaderFacts {
  uint32_t w = 0;
  uint32_t h = 0;
  uint8_t depth = 0;                        // bit depth per sample
  uint8_t ct = 0;                           // PNG colour type
  std::optional<double> dpi;                // from a pHYs in metres, one decimal
  std::optional<std::vector<uint8_t>> icc;  // the whole iCCP payload; never for grey images
  bool srgb = false;
  bool color = true;  // false for colour types 0 and 4
};

// How many bytes of a file the header is read from.
inline constexpr uint32_t kPngHeadBytes = 65536;

// Walks the chunks of bytes (a file's head or the whole file) up to the first IDAT or IEND.
// Fails with "not a PNG file" without the signature, "no image header" without an IHDR giving a
// width, and "the image header is cut short" when the IHDR's fields run past the bytes given.
// Never reads past the bytes; an iCCP payload is cut at their end.
HeaderFacts pngHeader(std::span<const uint8_t> bytes);

// The facts as the png_header command answers them: w, h, depth, ct, dpi (or null), icc (the
// payload in base64, or null), srgb, color.
Json pngHeaderJson(const HeaderFacts& header);

std::string base64(std::span<const uint8_t> bytes);

}  // namespace ruvex
