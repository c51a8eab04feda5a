// The live plan of a big order: 200 lines, 2000 copies, 5 gap-filler designs, every mode compared.
#include <benchmark/benchmark.h>

#include <random>

#include "sheet/plan.h"

namespace {

using ruvex::Json;

Json facts(double w, double h, bool filler) {
  Json f = {
      {"v", 3},
      {"size", 1},
      {"modified", 1},
      {"w", w},
      {"h", h},
      {"dpi", 300},
      {"depth", 8},
      {"profile",
       {{"kind", "none"}, {"space", "RGB "}, {"name", "no profile"}, {"srgbLike", true}, {"key", "srgb"}}},
      {"trim", {{"x", 0}, {"y", 0}, {"w", w}, {"h", h}}},
      {"exact", true}};
  if (filler) f["filler"] = true;
  return f;
}

// Mixed DTF sizes from 1 to 12 in at 300 DPI, 10 copies a line, over 8 customers.
Json bigOrder(const char* mode) {
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> side(300, 3600);
  Json lines = Json::array();
  for (int i = 0; i < 200; ++i) {
    lines.push_back(Json{{"customer", "Customer " + std::to_string(i % 8)},
                         {"file", "design" + std::to_string(i) + ".png"},
                         {"qty", 10},
                         {"info", facts(side(rng), side(rng), false)}});
  }
  Json fillers = Json::array();
  for (int i = 0; i < 5; ++i) {
    fillers.push_back(Json{{"customer", "Shop"},
                           {"file", "star" + std::to_string(i) + ".png"},
                           {"info", facts(150 + 60 * i, 180 + 40 * i, true)}});
  }
  Json settings = {{"widthIn", 22},    {"lengthIn", 0},   {"edgeIn", 0.25},
                   {"gapIn", 0.25},    {"trim", true},    {"layoutMode", mode},
                   {"fillGaps", true}, {"fillerMax", 20}, {"filmCostPerFt", "1.20"}};
  return Json{
      {"lines", lines}, {"settings", settings}, {"fillers", fillers}, {"fillerWarnings", Json::array()}};
}

void BM_PlanSheet(benchmark::State& state, const char* mode, double lengthIn) {
  Json args = bigOrder(mode);
  args["settings"]["lengthIn"] = lengthIn;
  size_t sheets = 0;
  for (auto _ : state) {
    Json plan = ruvex::planSheet(args);
    sheets = plan["sheets"].size();
    benchmark::DoNotOptimize(plan);
  }
  state.counters["sheets"] = static_cast<double>(sheets);
}

BENCHMARK_CAPTURE(BM_PlanSheet, tight, "tight", 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PlanSheet, rows, "rows", 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PlanSheet, bands, "bands", 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PlanSheet, upright, "upright", 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PlanSheet, tight_60in, "tight", 60)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PlanSheet, bands_60in, "bands", 60)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
