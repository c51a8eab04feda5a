// The live plan of a busy shop's sheet (testdata/plan/busy_shop.json: 200 distinct designs, 2000
// copies, 5 gap fillers, tight, 22 in film): the whole plan_sheet call, and each mode's arrangement
// on its own, without a length limit and with a 60 in limit.
//
//   busy_plan_bench [--benchmark flags] [WORKLOAD.json]
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/arrange.h"
#include "engine/resample.h"
#include "sheet/plan.h"

namespace {

using ruvex::Json;

// Built from the source path as it stood at compile time, two levels up from this file, so the
// default works only while that tree is still in place. Giving a path on the command line replaces
// it.
std::string gWorkloadPath =
    (std::filesystem::path(__FILE__).parent_path().parent_path() / "testdata" / "plan" / "busy_shop.json")
        .string();

// Reads and parses the file on the first call and then returns the same object, so the path must
// be set before any benchmark body runs. A file that cannot be opened leaves the text empty, and
// the parse throws.
const Json& workload() {
  static const Json loaded = [] {
    std::ifstream in(gWorkloadPath);
    std::stringstream text;
    text << in.rdbuf();
    return Json::parse(text.str());
  }();
  return loaded;
}

// Inches to whole pixels at 300 px/in, halves rounded up: 0.25 in gives floor(75.5) = 75.
double px(double inches) {
  return std::floor(inches * 300 + 0.5);
}

// The pieces and fillers the plan hands the arrangement (trimming on, every design at its own DPI).
struct Job {
  // One entry per printed copy, with the copies of an order line next to each other.
  std::vector<ruvex::Piece> pieces;
  std::vector<ruvex::FillerSpec> fillers;
};

Job job() {
  Job j;
  const Json& w = workload();
  for (const Json& line : w["lines"]) {
    const Json& info = line["info"];
    const Json& t = info["trim"];
    ruvex::Box box{t["x"].get<double>(), t["y"].get<double>(), t["w"].get<double>(), t["h"].get<double>()};
    ruvex::PxSize size = ruvex::gangPxSize_(box, info["dpi"].get<double>(), 300);
    for (int c = 0; c < line["qty"].get<int>(); ++c)
      j.pieces.push_back(ruvex::Piece{static_cast<double>(size.w), static_cast<double>(size.h),
                                      line["customer"].get<std::string>(), 0});
  }
  for (const Json& f : w["fillers"]) {
    const Json& t = f["info"]["trim"];
    double dpi = f["info"]["dpi"].get<double>();
    // The trim divided by the design's DPI gives inches, which px turns into film pixels. The
    // floor of 1 keeps a tiny trim from vanishing: 1 px at 1200 DPI is 0.25 film pixels, which
    // rounds to 0.
    j.fillers.push_back(ruvex::FillerSpec{
        f["customer"].get<std::string>() + " / " + f["file"].get<std::string>(),
        std::max(1.0, px(t["w"].get<double>() / dpi)), std::max(1.0, px(t["h"].get<double>() / dpi)),
        f["customer"].get<std::string>(), true});
  }
  return j;
}

void BM_PlanSheet(benchmark::State& state, double lengthIn) {
  // A copy, because the loaded workload is shared by all the benchmarks and the length is
  // overwritten here.
  Json args = workload();
  args["settings"]["lengthIn"] = lengthIn;
  size_t sheets = 0;
  for (auto _ : state) {
    Json plan = ruvex::planSheet(args);
    sheets = plan["sheets"].size();
    benchmark::DoNotOptimize(plan);
  }
  state.counters["sheets"] = static_cast<double>(sheets);
}

// The whole command as a transport runs it: the request's text read, the plan made, the answer
// written as text.
void BM_PlanSheetText(benchmark::State& state, double lengthIn) {
  Json args = workload();
  args["settings"]["lengthIn"] = lengthIn;
  const std::string request = args.dump();
  size_t bytes = 0;
  for (auto _ : state) {
    // The parse and the dump are inside the timed loop on purpose, while the request text is made
    // before it. Invalid UTF-8 in the answer is replaced, where the default handler would throw.
    const std::string answer =
        ruvex::planSheet(Json::parse(request)).dump(-1, ' ', false, Json::error_handler_t::replace);
    bytes = answer.size();
    benchmark::DoNotOptimize(answer);
  }
  state.counters["answerBytes"] = static_cast<double>(bytes);
}

// The pieces are built before the loop, so only the arrangement is timed.
void BM_Arrange(benchmark::State& state, ruvex::LayoutMode mode, double lengthIn) {
  const Job j = job();
  const double edge = px(0.25);
  const double usable = px(22) - 2 * edge;
  // Both edges come off the length as they do off the width: 22 in leaves 6600 - 150 = 6450 px,
  // and 60 in leaves 18000 - 150 = 17850 px. Zero stays zero and means no limit.
  const double maxLen = lengthIn ? px(lengthIn) - 2 * edge : 0;
  size_t sheets = 0;
  for (auto _ : state) {
    auto out = ruvex::gangArrange_(j.pieces, usable, px(0.25), mode, maxLen, j.fillers, true, 20);
    // A sheets counter of 0 shows that no arrangement came back.
    sheets = out ? out->size() : 0;
    benchmark::DoNotOptimize(out);
  }
  state.counters["sheets"] = static_cast<double>(sheets);
}

using ruvex::LayoutMode;
// Real time is measured so that work done on other threads would count too.
BENCHMARK_CAPTURE(BM_PlanSheet, no_limit, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PlanSheet, limit_60in, 60)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PlanSheetText, no_limit, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_PlanSheetText, limit_60in, 60)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Arrange, tight, LayoutMode::Tight, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Arrange, rows, LayoutMode::Rows, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Arrange, bands, LayoutMode::Bands, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Arrange, upright, LayoutMode::Upright, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Arrange, tight_60in, LayoutMode::Tight, 60)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Arrange, rows_60in, LayoutMode::Rows, 60)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Arrange, bands_60in, LayoutMode::Bands, 60)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Arrange, upright_60in, LayoutMode::Upright, 60)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has already taken its own flags out of argv, so what is left first is the workload
  // path. It has to be stored before the benchmarks run, since the first one loads the file.
  if (argc > 1) gWorkloadPath = argv[1];
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
