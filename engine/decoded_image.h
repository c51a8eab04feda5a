// The engine's decoded picture: straight-alpha RGBA samples with the file's resolution and colour tagging.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace ruvex {

struct DecodedImage {
  uint32_t w = 0;
  uint32_t h = 0;
  int depth = 8;  // 8 or 16: the width of every sample
  // Pixels row by row from the top-left, R, G, B, A each; alpha is straight (not premultiplied).
  // Exactly one of the two arrays holds the w * h * 4 samples: px at depth 8, px16 at depth 16.
  std::vector<uint8_t> px;
  std::vector<uint16_t> px16;
  std::optional<double> dpi;                // pixels per inch, one decimal place
  std::optional<std::vector<uint8_t>> icc;  // whole iCCP chunk data; never set for a grey picture
  bool srgb = false;                        // the file has an sRGB chunk
  bool color = true;                        // false for grey pictures (colour types 0 and 4)

  uint32_t fullScale() const { return depth == 16 ? 65535u : 255u; }
  // Alpha of pixel i (0 ... fullScale()).
  uint32_t alpha(size_t i) const { return depth == 16 ? px16[i * 4 + 3] : px[i * 4 + 3]; }
};

}  // namespace ruvex
