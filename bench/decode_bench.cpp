// Decoding one PNG file with the engine's reader and with libpng, side by side.
//   decode_bench FILE.png [benchmark flags]
// Both produce RGBA at the file's depth without gamma handling, from the file's bytes in memory.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "engine/png_reader.h"

namespace {

std::vector<uint8_t> gFile;

struct Source {
  const std::vector<uint8_t>* bytes;
  size_t pos;
};

void readCallback(png_structp p, png_bytep out, size_t n) {
  auto* s = static_cast<Source*>(png_get_io_ptr(p));
  if (s->pos + n > s->bytes->size()) png_error(p, "short");
  std::memcpy(out, s->bytes->data() + s->pos, n);
  s->pos += n;
}

// libpng into one RGBA buffer, the way an application using it would read a design.
size_t decodeWithLibpng(const std::vector<uint8_t>& file, std::vector<uint8_t>& buffer) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Source src{&file, 0};
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return 0;
  }
  png_set_read_fn(png, &src, readCallback);
  png_read_info(png, info);
  const int bitDepth = png_get_bit_depth(png, info);
  const int colorType = png_get_color_type(png, info);
  png_set_expand(png);
  png_set_gray_to_rgb(png);
  if (!(colorType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_set_filler(png, bitDepth == 16 ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  const uint32_t h = png_get_image_height(png, info);
  buffer.resize(rowBytes * h);
  for (uint32_t y = 0; y < h; ++y) rows.push_back(buffer.data() + y * rowBytes);
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return buffer.size();
}

void BM_EngineDecode(benchmark::State& state) {
  for (auto _ : state) {
    auto img = ruvex::gangDecode_(gFile, "bench");
    benchmark::DoNotOptimize(img.px.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(gFile.size()));
}

void BM_Libpng(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<uint8_t> buffer;
    benchmark::DoNotOptimize(decodeWithLibpng(gFile, buffer));
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(gFile.size()));
}

BENCHMARK(BM_EngineDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Libpng)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') {
    std::cerr << "usage: decode_bench FILE.png [benchmark flags]\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  gFile.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (gFile.empty()) {
    std::cerr << "decode_bench: cannot read " << argv[1] << "\n";
    return 1;
  }
  argv[1] = argv[0];
  --argc;
  ++argv;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
