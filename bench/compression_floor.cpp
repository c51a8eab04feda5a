// The compression floor of a written sheet: the time the sheet writer's compressor alone takes on
// the sheet's own rows. The file's image data is inflated into memory, cut into the writer's blocks
// of whole rows, and each block is compressed with libdeflate at the writer's level on as many
// threads as the writer would use, doing nothing else: no composing, no checksums, no joining.
//   compression_floor SHEET.png [RUNS] [LEVEL]   (LEVEL: the writer's own by default)
// Prints one line per run: seconds, the compressed bytes, the rows' bytes, the threads.
#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/idat_writer.h"
#include "engine/parallel.h"
#include "engine/png_shared.h"

namespace {

struct Rows {
  std::vector<uint8_t> bytes;  // every filtered row, filter bytes included
  size_t rowBytes = 0;
};

uint32_t readU32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

Rows inflateSheet(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < 33 || std::memcmp(file.data(), ruvex::kPngSignature.data(), 8) != 0)
    throw std::runtime_error(path + " is not a PNG file");
  std::vector<uint8_t> zdata;
  uint32_t w = 0, h = 0;
  int bytesPerPixel = 0;
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t n = readU32(&file[at]);
    const char* type = reinterpret_cast<const char*>(&file[at + 4]);
    const uint8_t* data = &file[at + 8];
    if (at + 12 + size_t{n} > file.size()) throw std::runtime_error(path + " is cut short");
    if (std::memcmp(type, "IHDR", 4) == 0) {
      w = readU32(data);
      h = readU32(data + 4);
      bytesPerPixel = data[8] == 16 ? 8 : 4;
      if (data[9] != 6) throw std::runtime_error(path + " is not RGBA");
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      zdata.insert(zdata.end(), data, data + n);
    }
    at += 12 + size_t{n};
  }
  Rows rows;
  rows.rowBytes = 1 + size_t{w} * bytesPerPixel;
  rows.bytes.resize(rows.rowBytes * h);
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  const libdeflate_result rc = libdeflate_zlib_decompress(d, zdata.data(), zdata.size(), rows.bytes.data(),
                                                          rows.bytes.size(), nullptr);
  libdeflate_free_decompressor(d);
  if (rc != LIBDEFLATE_SUCCESS) throw std::runtime_error(path + ": its image data does not inflate");
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: compression_floor SHEET.png [RUNS] [LEVEL]\n");
    return 2;
  }
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
  const int level = argc > 3 ? std::clamp(std::atoi(argv[3]), 0, 12) : ruvex::kSheetLevel;
  try {
    const Rows rows = inflateSheet(argv[1]);
    const size_t blockRows = ruvex::rowsPerBlock(rows.rowBytes);
    const size_t blockBytes = blockRows * rows.rowBytes;
    const size_t blocks = (rows.bytes.size() + blockBytes - 1) / blockBytes;
    const unsigned threads = std::min<unsigned>({ruvex::usableCores(), 16u, static_cast<unsigned>(blocks)});
    std::vector<libdeflate_compressor*> compressors(threads);
    std::vector<std::vector<uint8_t>> out(threads);
    for (unsigned t = 0; t < threads; ++t) {
      compressors[t] = libdeflate_alloc_compressor(level);
      out[t].resize(libdeflate_deflate_compress_bound(compressors[t], blockBytes));
    }
    for (int r = 0; r < runs; ++r) {
      std::atomic<size_t> total{0};
      const auto start = std::chrono::steady_clock::now();
      ruvex::parallelFor(blocks, threads, [&](size_t b, unsigned t) {
        const size_t at = b * blockBytes;
        const size_t n = std::min(blockBytes, rows.bytes.size() - at);
        total += libdeflate_deflate_compress(compressors[t], rows.bytes.data() + at, n, out[t].data(),
                                             out[t].size());
      });
      const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::printf("%.3f %zu %zu %u\n", secs, total.load(), rows.bytes.size(), threads);
    }
    for (libdeflate_compressor* c : compressors) libdeflate_free_compressor(c);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "compression_floor: %s\n", e.what());
    return 1;
  }
  return 0;
}
