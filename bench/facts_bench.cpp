// A design facts pass (header, profile, full decode, trim, soft edges, thumbnail written) for each
// design of a workload folder, beside libpng only decoding the same file; then the facts of 60
// designs like the folder's largest, worked out one at a time and several at once on as many
// threads, as the page asks the host's worker threads for them.
//   facts_bench WORKLOAD_DIR [benchmark flags]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>
#include <vector>

#include "disk/memory_backend.h"
#include "engine/libpng_reference.h"
#include "library/design_facts.h"

namespace {

constexpr int kPassDesigns = 60;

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
  // The pass over 60 designs: each one's facts worked out anew, `inFlight` at a time.
  const auto largest = std::max_element(files.begin(), files.end(), [](const auto& a, const auto& b) {
    return std::filesystem::file_size(a) < std::filesystem::file_size(b);
  });
  if (largest != files.end()) {
    const std::string name = largest->filename().string();
    const uint64_t size = std::filesystem::file_size(*largest);
    for (const unsigned inFlight : {1u, 2u, 4u, 8u, 12u}) {
      benchmark::RegisterBenchmark(
          ("pass60/" + name + "/in_flight:" + std::to_string(inFlight)).c_str(),
          [name, size, inFlight](benchmark::State& state) {
            for (auto _ : state) {
              std::atomic<int> next{0};
              std::vector<std::thread> threads;
              for (unsigned t = 0; t < inFlight; ++t) {
                threads.emplace_back([&] {
                  while (next++ < kPassDesigns) {
                    benchmark::DoNotOptimize(
                        ruvex::designFacts(backend, {"/Demo Library", "Bench", name, size, 1, nullptr}));
                  }
                });
              }
              for (auto& t : threads) t.join();
            }
          })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->Iterations(1);
    }
  }
  argv[1] = argv[0];
  --argc;
  ++argv;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
