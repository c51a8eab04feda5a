// A design facts pass (header, profile, full decode, trim, soft edges, thumbnail written) for each
// design of a workload folder, beside libpng only decoding the same file.
//   facts_bench WORKLOAD_DIR [benchmark flags]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "disk/memory_backend.h"
#include "engine/libpng_reference.h"
#include "library/design_facts.h"

namespace {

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
      for (auto _ : state) benchmark::DoNotOptimize(ruvex::testing::decodeWithLibpng(*bytes).rows.data());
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
