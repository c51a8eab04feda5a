// Test support: reads a written sheet back with libpng (the reference decoder) and walks its
// chunks, so tests can compare the composed pixels and the exact chunk bytes.
#pragma once

#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/png_shared.h"

namespace ruvex::testing {

// A picture as libpng decodes it: samples widened to 16 bits, RGBA, row by row.
struct Readback {
  uint32_t w = 0;
  uint32_t h = 0;
  int depth = 0;
  int colorType = -1;
  std::vector<uint16_t> px;  // w * h * 4

  const uint16_t* at(uint32_t x, uint32_t y) const { return &px[(size_t{y} * w + x) * 4]; }
};

inline Readback readWithLibpng(const std::vector<uint8_t>& blob) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  struct Source {
    const std::vector<uint8_t>* bytes;
    size_t at;
  } source{&blob, 0};
  Readback out;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    throw std::runtime_error("libpng could not read the sheet");
  }
  png_set_read_fn(png, &source, [](png_structp p, png_bytep data, png_size_t n) {
    auto* s = static_cast<Source*>(png_get_io_ptr(p));
    if (s->at + n > s->bytes->size()) png_error(p, "read past the end");
    std::memcpy(data, s->bytes->data() + s->at, n);
    s->at += n;
  });
  png_read_info(png, info);
  out.w = png_get_image_width(png, info);
  out.h = png_get_image_height(png, info);
  out.depth = png_get_bit_depth(png, info);
  out.colorType = png_get_color_type(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  std::vector<uint8_t> row(rowBytes);
  out.px.resize(size_t{out.w} * out.h * 4);
  for (uint32_t y = 0; y < out.h; ++y) {
    png_read_row(png, row.data(), nullptr);
    for (size_t k = 0; k < size_t{out.w} * 4; ++k) {
      out.px[size_t{y} * out.w * 4 + k] =
          out.depth == 16 ? static_cast<uint16_t>(row[2 * k] << 8 | row[2 * k + 1]) : row[k];
    }
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return out;
}

struct ChunkBytes {
  std::string type;
  std::vector<uint8_t> whole;  // length, type, data and CRC as in the file
  std::vector<uint8_t> data;
};

// The file's chunks in order, after the signature.
inline std::vector<ChunkBytes> chunksOf(const std::vector<uint8_t>& blob) {
  std::vector<ChunkBytes> out;
  size_t at = 8;
  while (at + 12 <= blob.size()) {
    const uint32_t n = readU32be(&blob[at]);
    ChunkBytes c;
    c.type.assign(reinterpret_cast<const char*>(&blob[at + 4]), 4);
    c.data.assign(blob.begin() + at + 8, blob.begin() + at + 8 + n);
    c.whole.assign(blob.begin() + at, blob.begin() + at + 12 + n);
    out.push_back(std::move(c));
    at += 12 + size_t{n};
  }
  return out;
}

// Runs pngcheck on the file; returns its exit status, or -1 when pngcheck is not installed.
inline int runPngcheck(const std::vector<uint8_t>& blob, std::string* output = nullptr) {
  if (std::system("command -v pngcheck >/dev/null 2>&1") != 0) return -1;
  const auto dir = std::filesystem::temp_directory_path();
  const auto file =
      dir / ("ruvex-pngcheck-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()) + ".png");
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(blob.data()), std::streamsize(blob.size()));
  const std::string log = file.string() + ".txt";
  const int rc = std::system(("pngcheck -q '" + file.string() + "' >'" + log + "' 2>&1").c_str());
  if (output) {
    std::ifstream in(log);
    output->assign(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::remove(file);
  std::filesystem::remove(log);
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : 128;
}

}  // namespace ruvex::testing
