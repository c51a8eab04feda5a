// The live plan of a big order: 200 lines, 2000 copies, 5 gap-filler designs, every mode compared;
// and the busy shop's sheet (testdata/plan/busy_shop.json: 200 distinct designs of 1–12 × 1–14 in
// at 150–300 DPI, 1–19 copies each, 2000 in all), as the whole command with its text and as each
// mode's arrangement on its own.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "engine/arrange.h"
#include "engine/resample.h"
#include "sheet/plan.h"

namespace {

using ruvex::Json;

// The trim box covers the whole picture, so trimming leaves the size at w by h pixels. The filler
// key is added just for gap fillers and is absent, not false, on ordinary designs.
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
  // The fixed seed gives every call the same order, so the modes are timed on equal work. The
  // distribution's results, and the order in which the two side(rng) arguments are evaluated,
  // depend on the toolchain; compare timings from one toolchain.
  std::mt19937 rng(42);
  // Both ends are included: 300 px is 1 in and 3600 px is 12 in at the 300 DPI that facts()
  // states.
  std::uniform_int_distribution<int> side(300, 3600);
  Json lines = Json::array();
  for (int i = 0; i < 200; ++i) {
    // With 200 lines and i % 8, each customer gets 25 lines, scattered through the order instead
    // of standing together.
    lines.push_back(Json{{"customer", "Customer " + std::to_string(i % 8)},
                         {"file", "design" + std::to_string(i) + ".png"},
                         {"qty", 10},
                         {"info", facts(side(rng), side(rng), false)}});
  }
  Json fillers = Json::array();
  for (int i = 0; i < 5; ++i) {
    // The fillers grow from 150 × 180 px (0.5 × 0.6 in) at i = 0 to 390 × 340 px at i = 4, so gaps
    // of different sizes have something to take.
    fillers.push_back(Json{{"customer", "Shop"},
                           {"file", "star" + std::to_string(i) + ".png"},
                           {"info", facts(150 + 60 * i, 180 + 40 * i, true)}});
  }
  // The lengthIn given here is a placeholder that BM_PlanSheet overwrites. No searchShorter is
  // set, so plans of this order use planSheet's own default unless a caller adds the key.
  Json settings = {{"widthIn", 22},    {"lengthIn", 0},   {"edgeIn", 0.25},
                   {"gapIn", 0.25},    {"trim", true},    {"layoutMode", mode},
                   {"fillGaps", true}, {"fillerMax", 20}, {"filmCostPerFt", "1.20"}};
  return Json{
      {"lines", lines}, {"settings", settings}, {"fillers", fillers}, {"fillerWarnings", Json::array()}};
}

// A shop's everyday sheet for the deeper search's full budget: 30 lines of 1 to 12 in designs, 10
// copies each (300 copies), over 4 customers, with the same fillers.
Json everydayOrder(const char* mode, bool searchShorter) {
  Json args = bigOrder(mode);
  // Cutting the big order down keeps its first 30 designs with their sizes, so both orders draw on
  // the same random sequence.
  args["lines"].erase(args["lines"].begin() + 30, args["lines"].end());
  // The customers must be renumbered, since bigOrder spread them over 8. Of the 30 lines,
  // customers 0 and 1 get 8 each and customers 2 and 3 get 7 each.
  for (size_t i = 0; i < args["lines"].size(); ++i)
    args["lines"][i]["customer"] = "Customer " + std::to_string(i % 4);
  args["settings"]["searchShorter"] = searchShorter;
  return args;
}

// The busy shop's plan_sheet arguments, read once.
const Json& busyShop() {
  // The file is read on the first call, not at program start, so runs filtered to the generated
  // orders never need it. Callers share this one object and must copy it before changing a
  // setting.
  static const Json loaded = [] {
    // Two steps up from this source file lead to the project's root. The path is the one the
    // compiler was given, so a relative one resolves against the directory the benchmark is run
    // from.
    std::ifstream in(std::filesystem::path(__FILE__).parent_path().parent_path() / "testdata" / "plan" /
                     "busy_shop.json");
    std::stringstream text;
    text << in.rdbuf();
    // If the file can't be opened, the text stays empty and the parse throws, so no benchmark runs
    // on an empty order.
    return Json::parse(text.str());
  }();
  return loaded;
}

// Taking the order by value leaves the shared busyShop() object as loaded, and the benchmarks that
// keep the file's own search setting are unaffected.
Json standardSearch(Json args) {
  args["settings"]["searchShorter"] = false;
  return args;
}

void BM_PlanSheet(benchmark::State& state, Json args, double lengthIn) {
  // The length is set before the timed loop, on this run's own copy; 0 asks for one sheet of any
  // length.
  args["settings"]["lengthIn"] = lengthIn;
  size_t sheets = 0;
  for (auto _ : state) {
    Json plan = ruvex::planSheet(args);
    sheets = plan["sheets"].size();
    // Keeps the compiler from dropping a plan that nothing else reads in full.
    benchmark::DoNotOptimize(plan);
  }
  // The count comes from the last iteration. A change in it between two builds means that the
  // layout changed, not just the speed.
  state.counters["sheets"] = static_cast<double>(sheets);
}

// Inches to whole pixels at 300 DPI, rounded half up: 0.25 in gives 75 and 22 in gives 6600.
double px(double inches) {
  return std::floor(inches * 300 + 0.5);
}

// The pieces and fillers the plan hands the arrangement (trimming on, every design at its own DPI).
struct Job {
  // One entry per copy, not per line: a line with a qty of 19 adds 19 equal pieces.
  std::vector<ruvex::Piece> pieces;
  std::vector<ruvex::FillerSpec> fillers;
};

// Does the plan's conversion ahead of time, so that BM_ArrangeBusyShop can time the arrangement
// without it.
Job job() {
  Job j;
  const Json& w = busyShop();
  for (const Json& line : w["lines"]) {
    const Json& info = line["info"];
    const Json& t = info["trim"];
    ruvex::Box box{t["x"].get<double>(), t["y"].get<double>(), t["w"].get<double>(), t["h"].get<double>()};
    // The box is in the design's own pixels, so its DPI is needed to find the size at the sheet's
    // 300 DPI.
    ruvex::PxSize size = ruvex::gangPxSize_(box, info["dpi"].get<double>(), 300);
    for (int c = 0; c < line["qty"].get<int>(); ++c)
      j.pieces.push_back(ruvex::Piece{static_cast<double>(size.w), static_cast<double>(size.h),
                                      line["customer"].get<std::string>(), 0});
  }
  for (const Json& f : w["fillers"]) {
    const Json& t = f["info"]["trim"];
    double dpi = f["info"]["dpi"].get<double>();
    // A filler side is at least 1 px. One source pixel at 1200 DPI would be 0.25 px on the sheet
    // and round to 0 without the lower bound.
    j.fillers.push_back(ruvex::FillerSpec{
        f["customer"].get<std::string>() + " / " + f["file"].get<std::string>(),
        std::max(1.0, px(t["w"].get<double>() / dpi)), std::max(1.0, px(t["h"].get<double>() / dpi)),
        f["customer"].get<std::string>(), true});
  }
  return j;
}

// The whole command as a transport runs it: the request's text read, the plan made, the answer
// written as text.
void BM_PlanSheetText(benchmark::State& state, double lengthIn) {
  Json args = busyShop();
  args["settings"]["lengthIn"] = lengthIn;
  // The request is written once, outside the loop; parsing it is part of the measured time, making
  // it is not.
  const std::string request = args.dump();
  size_t bytes = 0;
  for (auto _ : state) {
    // The answer is compact, on one line. The replace handler swaps invalid UTF-8 for a
    // replacement character, where the default would throw.
    const std::string answer =
        ruvex::planSheet(Json::parse(request)).dump(-1, ' ', false, Json::error_handler_t::replace);
    bytes = answer.size();
    benchmark::DoNotOptimize(answer);
  }
  state.counters["answerBytes"] = static_cast<double>(bytes);
}

void BM_ArrangeBusyShop(benchmark::State& state, ruvex::LayoutMode mode, double lengthIn,
                        ruvex::PackSearch search = ruvex::PackSearch::Standard) {
  const Job j = job();
  const double edge = px(0.25);
  // The film less both edges: 6600 - 2 × 75 = 6450 px.
  const double usable = px(22) - 2 * edge;
  // A length of 0 must stay 0, meaning no limit; taking the edges off it would give -150. For 60
  // in the content length is 18000 - 150 = 17850 px.
  const double maxLen = lengthIn ? px(lengthIn) - 2 * edge : 0;
  size_t sheets = 0;
  for (auto _ : state) {
    auto out = ruvex::gangArrange_(j.pieces, usable, px(0.25), mode, maxLen, j.fillers, true, 20, search);
    // An empty result means that a piece is too wide for the film, and it is counted as 0 sheets.
    sheets = out ? out->size() : 0;
    benchmark::DoNotOptimize(out);
  }
  state.counters["sheets"] = static_cast<double>(sheets);
}

// The macro evaluates these arguments inside the registered function, before the timed loop, so
// building the order is not measured. UseRealTime goes by wall-clock time instead of the main
// thread's CPU time.
BENCHMARK_CAPTURE(BM_PlanSheet, tight, bigOrder("tight"), 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PlanSheet, rows, bigOrder("rows"), 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PlanSheet, bands, bigOrder("bands"), 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PlanSheet, upright, bigOrder("upright"), 0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PlanSheet, tight_60in, bigOrder("tight"), 60)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PlanSheet, bands_60in, bigOrder("bands"), 60)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The everyday sheet with and without the deeper search.
BENCHMARK_CAPTURE(BM_PlanSheet, everyday_tight_deep, everydayOrder("tight", true), 0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Same order as the deep run above, so the difference between the two times is the cost of the
// search.
BENCHMARK_CAPTURE(BM_PlanSheet, everyday_tight_standard, everydayOrder("tight", false), 0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PlanSheet, everyday_bands_deep, everydayOrder("bands", true), 0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PlanSheet, everyday_tight_60in_deep, everydayOrder("tight", true), 60)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The busy shop's sheet, as the shop plans it (the deeper search on) and with the standard search.
using ruvex::LayoutMode;
BENCHMARK_CAPTURE(BM_PlanSheet, busy_shop_standard, standardSearch(busyShop()), 0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PlanSheet, busy_shop_60in_standard, standardSearch(busyShop()), 60)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_PlanSheet, busy_shop, busyShop(), 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PlanSheet, busy_shop_60in, busyShop(), 60)->Unit(benchmark::kMillisecond)->UseRealTime();
// Set against BM_PlanSheet/busy_shop, this shows what reading and writing the JSON text adds.
BENCHMARK_CAPTURE(BM_PlanSheetText, busy_shop, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PlanSheetText, busy_shop_60in, 60)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ArrangeBusyShop, tight, LayoutMode::Tight, 0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ArrangeBusyShop, rows, LayoutMode::Rows, 0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ArrangeBusyShop, bands, LayoutMode::Bands, 0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ArrangeBusyShop, upright, LayoutMode::Upright, 0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ArrangeBusyShop, tight_60in, LayoutMode::Tight, 60)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ArrangeBusyShop, rows_60in, LayoutMode::Rows, 60)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ArrangeBusyShop, bands_60in, LayoutMode::Bands, 60)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ArrangeBusyShop, upright_60in, LayoutMode::Upright, 60)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same with the deeper search, as the shop's default plans them.
using ruvex::PackSearch;
BENCHMARK_CAPTURE(BM_ArrangeBusyShop, tight_deep, LayoutMode::Tight, 0, PackSearch::Deep)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ArrangeBusyShop, bands_deep, LayoutMode::Bands, 0, PackSearch::Deep)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ArrangeBusyShop, upright_deep, LayoutMode::Upright, 0, PackSearch::Deep)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ArrangeBusyShop, tight_60in_deep, LayoutMode::Tight, 60, PackSearch::Deep)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ArrangeBusyShop, bands_60in_deep, LayoutMode::Bands, 60, PackSearch::Deep)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ArrangeBusyShop, upright_60in_deep, LayoutMode::Upright, 60, PackSearch::Deep)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

// Single runs can be picked by name, as in --benchmark_filter=BM_ArrangeBusyShop/tight_60in.
BENCHMARK_MAIN();
