// A design facts pass (header, profile, full decode, trim, soft edges, thumbnail written) for each
// design of a workload folder, beside libpng only decoding the same file.
//   facts_bench WORKLOAD_DIR [benchmark flags]
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "disk/memory_backend.h"
#include "library/design_facts.h"

namespace {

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

// libpng into one RGBA buffer at the file's depth, from the bytes in memory.
size_t decodeWithLibpng(const std::vector<uint8_t>& file) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Source src{&file, 0};
  std::vector<uint8_t> buffer;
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

std::vector<uint8_t> readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') {
    std::cerr << "usage: facts_bench WORKLOAD_DIR [benchmark flags]\n";
    return 2;
  }
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(argv[1])) {
    if (e.path().extension() == ".png") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  static ruvex::MemoryBackend backend;
  for (const auto& path : files) {
    const std::string name = path.filename().string();
    backend.writeBytes("/Demo Library/Customers/Bench/" + name, readFile(path), ruvex::WriteMode::Replace);
    benchmark::RegisterBenchmark(("facts/" + name).c_str(), [name](benchmark::State& state) {
      for (auto _ : state) {
        ruvex::Json f = ruvex::designFacts(backend, {"/Demo Library", "Bench", name, 1, 1, nullptr});
        if (f.contains("error")) state.SkipWithError(f["error"].get<std::string>().c_str());
        benchmark::DoNotOptimize(f);
      }
    })->Unit(benchmark::kMillisecond);
    auto bytes = std::make_shared<std::vector<uint8_t>>(readFile(path));
    benchmark::RegisterBenchmark(("libpng/" + name).c_str(), [bytes](benchmark::State& state) {
      for (auto _ : state) benchmark::DoNotOptimize(decodeWithLibpng(*bytes));
    })->Unit(benchmark::kMillisecond);
  }
  argv[1] = argv[0];
  --argc;
  ++argv;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
