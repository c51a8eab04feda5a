// The arrangement on shop-sized jobs: mixed DTF designs of 1 to 12 in at 300 px/in on a 22 in film.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

#include "engine/arrange.h"

// Heap use while arranging: every allocation of the process is counted, so a benchmark can report the
// peak number of bytes held above what was held when it started.
namespace {
std::atomic<size_t> gHeld{0};
std::atomic<size_t> gPeak{0};

void noteAlloc(void* p) {
  if (!p) return;
  const size_t now = gHeld.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  size_t peak = gPeak.load();
  while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
  }
}
}  // namespace

// The replaced operators allocate with malloc, so free is their matching release.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  noteAlloc(p);
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  gHeld.fetch_sub(malloc_usable_size(p));
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  operator delete(p);
}

namespace {

using namespace ruvex;

constexpr double kUsable = 6450;  // 22 in less two 0.25 in edges, at 300 px/in
constexpr double kGap = 75;
constexpr double kSixtyInches = 60 * 300;

// `copies` copies of about copies / 20 designs (at least 5), each 1 to 12 in on a side, for a
// handful of customers; copies of one design follow each other.
std::vector<Piece> shopJob(size_t copies) {
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> side(4, 48);  // quarter inches
  const char* customers[] = {"Acme Tees", "bravo print", "Club 7", "Club 12", "Delta"};
  const size_t designs = std::max<size_t>(5, copies / 20);
  std::vector<Piece> pieces;
  pieces.reserve(copies);
  for (size_t d = 0; d < designs; ++d) {
    const double w = side(rng) * 75.0, h = side(rng) * 75.0;
    const size_t from = d * copies / designs, to = (d + 1) * copies / designs;
    for (size_t c = from; c < to; ++c) pieces.push_back(Piece{w, h, customers[d % 5], d});
  }
  return pieces;
}

const std::vector<FillerSpec> kFillers{{"Shop / star.png", 300, 300, "Shop", true},
                                       {"Shop / heart.png", 450, 375, "Shop", true},
                                       {"Acme Tees / logo.png", 600, 225, "Acme Tees", false}};

void arrangeJob(benchmark::State& state, LayoutMode mode, double maxLen, double maxFill = 20) {
  const std::vector<Piece> pieces = shopJob(static_cast<size_t>(state.range(0)));
  size_t sheets = 0, fillers = 0, peak = 0;
  for (auto _ : state) {
    const size_t before = gHeld.load();
    gPeak.store(before);
    auto result = gangArrange_(pieces, kUsable, kGap, mode, maxLen, kFillers, true, maxFill);
    peak = gPeak.load() - before;
    if (!result) {
      state.SkipWithError("no arrangement");
      return;
    }
    sheets = result->size();
    fillers = 0;
    for (const auto& s : *result) fillers += s.fillers.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["sheets"] = static_cast<double>(sheets);
  state.counters["fillers"] = static_cast<double>(fillers);
  state.counters["peakKiB"] = static_cast<double>(peak) / 1024;
  state.counters["bytesPerCopy"] = static_cast<double>(peak) / static_cast<double>(pieces.size());
}

void BM_ArrangeTight(benchmark::State& s) {
  arrangeJob(s, LayoutMode::Tight, 0);
}
void BM_ArrangeUpright(benchmark::State& s) {
  arrangeJob(s, LayoutMode::Upright, 0);
}
void BM_ArrangeRows(benchmark::State& s) {
  arrangeJob(s, LayoutMode::Rows, 0);
}
void BM_ArrangeBands(benchmark::State& s) {
  arrangeJob(s, LayoutMode::Bands, 0);
}
void BM_ArrangeTight60in(benchmark::State& s) {
  arrangeJob(s, LayoutMode::Tight, kSixtyInches);
}
void BM_ArrangeUpright60in(benchmark::State& s) {
  arrangeJob(s, LayoutMode::Upright, kSixtyInches);
}
void BM_ArrangeRows60in(benchmark::State& s) {
  arrangeJob(s, LayoutMode::Rows, kSixtyInches);
}
void BM_ArrangeBands60in(benchmark::State& s) {
  arrangeJob(s, LayoutMode::Bands, kSixtyInches);
}

// The most fillers a shop may allow on a sheet, on a sheet with room for them.
void BM_ArrangeRows500Fillers(benchmark::State& s) {
  arrangeJob(s, LayoutMode::Rows, 0, 500);
}
void BM_ArrangeBands500Fillers(benchmark::State& s) {
  arrangeJob(s, LayoutMode::Bands, 0, 500);
}

#define COPIES Arg(500)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_ArrangeTight)->COPIES;
BENCHMARK(BM_ArrangeUpright)->COPIES;
BENCHMARK(BM_ArrangeRows)->COPIES;
BENCHMARK(BM_ArrangeBands)->COPIES;
BENCHMARK(BM_ArrangeTight60in)->COPIES;
BENCHMARK(BM_ArrangeUpright60in)->COPIES;
BENCHMARK(BM_ArrangeRows60in)->COPIES;
BENCHMARK(BM_ArrangeBands60in)->COPIES;
BENCHMARK(BM_ArrangeRows500Fillers)->COPIES;
BENCHMARK(BM_ArrangeBands500Fillers)->COPIES;

}  // namespace

BENCHMARK_MAIN();
