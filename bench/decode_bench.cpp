// Decoding one PNG file with the engine's reader and with libpng, side by side.
//   decode_bench FILE.png [benchmark flags]
// Both produce RGBA at the file's depth without gamma handling, from the file's bytes in memory.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "engine/libpng_reference.h"
#include "engine/png_reader.h"

namespace {

std::vector<uint8_t> gFile;

void BM_EngineDecode(benchmark::State& state) {
  for (auto _ : state) {
    auto img = ruvex::gangDecode_(gFile, "bench");
    benchmark::DoNotOptimize(img.px.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(gFile.size()));
}

void BM_Libpng(benchmark::State& state) {
  for (auto _ : state) {
    auto picture = ruvex::testing::decodeWithLibpng(gFile);
    benchmark::DoNotOptimize(picture.rows.data());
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
