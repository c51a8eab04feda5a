// Test support: reads a written sheet back with libpng (the reference decoder) and walks its
// chunks, so tests can compare the composed pixels and the exact chunk bytes.
#pragma once

#include <png.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/libpng_reference.h"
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
  const LibpngPicture picture = decodeWithLibpng(blob);
  return Readback{picture.w, picture.h, picture.depth, picture.colorType, picture.samples()};
}

struct ChunkBytes {
  std::string type;
  std::vector<uint8_t> whole;  // length, type, data and CRC as in the file
  std::vector<uint8_t> data;
};

// The file's whole chunks in order, after the signature.
inline std::vector<ChunkBytes> chunksOf(const std::vector<uint8_t>& blob) {
  std::vector<ChunkBytes> out;
  walkChunks(blob, [&](const ChunkView& c) {
    const size_t at = static_cast<size_t>(c.data.data() - blob.data()) - 8;
    if (at + 12 + c.data.size() > blob.size()) return false;  // no room for the CRC
    ChunkBytes chunk;
    chunk.type = c.type;
    chunk.data.assign(c.data.begin(), c.data.end());
    chunk.whole.assign(blob.begin() + long(at), blob.begin() + long(at + 12 + c.data.size()));
    out.push_back(std::move(chunk));
    return true;
  });
  return out;
}

// Runs pngcheck on the file; returns its exit status, or -1 when pngcheck is not installed.
inline int runPngcheck(const std::vector<uint8_t>& blob, std::string* output = nullptr) {
#ifdef _WIN32
  (void)blob;
  (void)output;
  return -1;  // pngcheck is a Linux tool; the Windows build's tests go without it
#else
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
#endif
}

}  // namespace ruvex::testing
