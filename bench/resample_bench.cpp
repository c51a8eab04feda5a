// Resampling's slow paths at the workload's sizes: cubic enlargement of 200- and 72-DPI art and the
// area average of 600-DPI art, on random 8-bit pictures.
#include <benchmark/benchmark.h>

#include <random>

#include "engine/resample.h"

namespace {

ruvex::DecodedImage randomPicture(uint32_t w, uint32_t h) {
  ruvex::DecodedImage img;
  img.w = w;
  img.h = h;
  img.px.resize(size_t(w) * h * 4);
  std::mt19937 rng(7);
  for (auto& v : img.px) v = uint8_t(rng());
  return img;
}

void resample(benchmark::State& state, uint32_t sw, uint32_t sh, double dpi) {
  const auto img = randomPicture(sw, sh);
  const ruvex::Box box{0, 0, double(sw), double(sh)};
  const auto size = ruvex::gangPxSize_(box, dpi, 300);
  for (auto _ : state) {
    auto out = ruvex::gangResample_(img, box, size.w, size.h);
    benchmark::DoNotOptimize(out.px.data());
  }
  state.counters["out_mpx"] = double(size.w) * size.h / 1e6;
}

BENCHMARK_CAPTURE(resample, cubic_200dpi, 1015, 1400, 200.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(resample, cubic_72dpi, 732, 700, 72.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(resample, area_600dpi, 4693, 3300, 600.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(resample, repeat_150dpi, 1100, 1300, 150.0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
