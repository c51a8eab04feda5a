// Test and benchmark support: pictures decoded by libpng, the reference decoder the engine's reader
// and writer are checked and timed against. Not part of any library.
#pragma once

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace ruvex::testing {

// A picture as libpng gives it: RGBA rows at the file's depth (16-bit samples big-endian), samples
// as stored (no gamma).
struct LibpngPicture {
  uint32_t w = 0;
  uint32_t h = 0;
  int depth = 8;        // 8 or 16
  int colorType = -1;   // the file's own colour type, before expansion
  size_t rowBytes = 0;  // w * 4 * depth / 8
  std::vector<uint8_t> rows;

  // Every sample in order (R, G, B, A per pixel), widened to 16-bit integers without scaling.
  std::vector<uint16_t> samples() const {
    std::vector<uint16_t> out(size_t{w} * h * 4);
    for (size_t i = 0; i < out.size(); ++i) {
      out[i] = depth == 16 ? static_cast<uint16_t>(rows[2 * i] << 8 | rows[2 * i + 1]) : rows[i];
    }
    return out;
  }
};

// Whether libpng checks the chunk CRCs.
enum class CrcCheck { Strict, Ignore };

// Decodes a whole PNG file with libpng, expanded to RGBA: palettes, grey and colour keys expanded,
// an opaque alpha added where the file has none. Throws std::runtime_error when libpng refuses it.
inline LibpngPicture decodeWithLibpng(const std::vector<uint8_t>& file, CrcCheck crc = CrcCheck::Strict) {
  struct Source {
    const std::vector<uint8_t>* bytes;
    size_t at;
  } source{&file, 0};
  LibpngPicture out;
  std::vector<png_bytep> rowPointers;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    throw std::runtime_error("libpng could not read the file");
  }
  if (crc == CrcCheck::Ignore) png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
  png_set_read_fn(png, &source, [](png_structp p, png_bytep data, png_size_t n) {
    auto* s = static_cast<Source*>(png_get_io_ptr(p));
    if (s->at + n > s->bytes->size()) png_error(p, "read past the end");
    std::memcpy(data, s->bytes->data() + s->at, n);
    s->at += n;
  });
  png_read_info(png, info);
  const int bitDepth = png_get_bit_depth(png, info);
  out.colorType = png_get_color_type(png, info);
  png_set_expand(png);
  png_set_gray_to_rgb(png);
  if (!(out.colorType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_set_filler(png, bitDepth == 16 ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  out.w = png_get_image_width(png, info);
  out.h = png_get_image_height(png, info);
  out.depth = bitDepth == 16 ? 16 : 8;
  out.rowBytes = png_get_rowbytes(png, info);
  out.rows.resize(out.rowBytes * out.h);
  for (uint32_t y = 0; y < out.h; ++y) rowPointers.push_back(out.rows.data() + y * out.rowBytes);
  png_read_image(png, rowPointers.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return out;
}

}  // namespace ruvex::testing
