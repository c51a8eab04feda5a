// The film the deeper packing search saves on realistic shop jobs, and what it costs.
//
//   packing_search_bench jobs OUT.json            writes the seeded jobs for the peers
//   packing_search_bench compare [PEERS.json...]  film per job: standard, deep, peers, area bound
//   packing_search_bench [--benchmark_...]        the time of the deep search on a few jobs
//
// Every layout compared is checked first: each piece once, inside the film, gaps kept.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <numeric>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/json.h"
#include "engine/packing_search.h"

namespace {

using ruvex::Json;
using ruvex::PackResult;
using ruvex::PackSearch;
using ruvex::PackSize;

constexpr double kPx = 300;
constexpr double kGapIn = 0.25, kEdgeIn = 0.25;
constexpr int kJobs = 64;
constexpr int kSmallJobs = 8;

struct Job {
  std::string name;
  double widthIn = 22;
  bool turn = true;
  std::vector<PackSize> sizes;  // one per copy, copies of a design next to each other
};

double usableOf(const Job& j) {
  return std::floor((j.widthIn - 2 * kEdgeIn) * kPx + 0.5);
}
double gapPx() {
  return std::floor(kGapIn * kPx + 0.5);
}

// The generator's own draws, so that every standard library gives the same jobs.
class Draw {
 public:
  explicit Draw(uint64_t seed) : rng_(seed) {}
  double real(double lo, double hi) { return lo + (hi - lo) * static_cast<double>(rng_() >> 11) * 0x1.0p-53; }
  int whole(int lo, int hi) { return lo + static_cast<int>(rng_() % static_cast<uint64_t>(hi - lo + 1)); }
  bool chance(double p) { return real(0, 1) < p; }

 private:
  std::mt19937_64 rng_;
};

// One design's printed size in inches, of a kind a DTF shop prints.
std::pair<double, double> designSize(Draw& d, int kind) {
  switch (kind) {
    case 0: {  // left chest
      const double w = d.real(3.5, 4.5);
      return {w, w * d.real(0.55, 1.15)};
    }
    case 1:  // adult front
      return {d.real(10, 12), d.real(8, 13)};
    case 2:  // youth front
      return {d.real(8, 9), d.real(7, 10)};
    case 3:  // sleeve
      return d.chance(0.5) ? std::pair{d.real(2.5, 3.5), d.real(10, 12)}
                           : std::pair{d.real(10, 12), d.real(2.5, 3.5)};
    case 4:  // hat
      return {d.real(2.5, 4.5), d.real(1.5, 2.5)};
    case 5:  // back or tote
      return {d.real(11, 15), d.real(11, 15)};
    default:  // odd aspect ratio
      return d.chance(0.5) ? std::pair{d.real(1, 5), d.real(6, 14)} : std::pair{d.real(6, 14), d.real(1, 5)};
  }
}

void addDesign(Job& j, double wIn, double hIn, int qty) {
  const double usable = usableOf(j);
  PackSize s{std::floor(wIn * kPx + 0.5), std::floor(hIn * kPx + 0.5)};
  // A design too wide for this film (only ever an odd one on the widest) is printed at the width
  // that fits.
  if (std::min(s.w, s.h) > usable || (!j.turn && s.w > usable)) {
    const double scale = usable / (j.turn ? std::min(s.w, s.h) : s.w);
    s = {std::floor(s.w * scale), std::floor(s.h * scale)};
  }
  for (int c = 0; c < qty; ++c) j.sizes.push_back(s);
}

// Quantities scaled so that the job holds between 20 and 800 copies.
std::vector<int> quantities(Draw& d, int designs, int lo, int hi) {
  std::vector<int> q(designs);
  int total = 0;
  for (int& x : q) total += (x = d.whole(lo, hi));
  const int target = std::clamp(total, 20, 800);
  for (int& x : q) x = std::max(1, static_cast<int>(std::lround(x * static_cast<double>(target) / total)));
  return q;
}

// A film the job's designs fit: 13 in only for jobs whose every design fits its 12.5 in.
double filmFor(Draw& d, const std::vector<std::pair<double, double>>& designs, bool turn) {
  bool narrowFits = true;
  for (const auto& [w, h] : designs) narrowFits = narrowFits && (turn ? std::min(w, h) : w) <= 12.5;
  return narrowFits && d.chance(0.4) ? 13 : d.chance(0.5) ? 22 : 24;
}

// Adds the designs with their quantities on a film they fit.
void addDesigns(Draw& d, Job& j, const std::vector<std::pair<double, double>>& designs,
                const std::vector<int>& q) {
  j.widthIn = filmFor(d, designs, j.turn);
  for (size_t k = 0; k < designs.size(); ++k) addDesign(j, designs[k].first, designs[k].second, q[k]);
}

Job makeJob(int index) {
  Draw d(0x6a0b5ULL * 1000 + static_cast<uint64_t>(index));
  Job j;
  std::vector<std::pair<double, double>> designs;
  const int shape = index % 5;
  j.turn = !(shape == 3 || (shape == 0 && d.chance(0.3)));
  if (shape == 0 || shape == 3) {  // mixed orders (and upright ones)
    const int count = d.whole(3, 40);
    const std::vector<int> q = quantities(d, count, 1, d.chance(0.5) ? 30 : 100);
    for (int k = 0; k < count; ++k) designs.push_back(designSize(d, d.whole(0, 6)));
    addDesigns(d, j, designs, q);
    j.name = shape == 0 ? "mixed" : "upright mixed";
  } else if (shape == 1) {  // one team's sizes
    const int sizes = d.whole(3, 7);
    const double base = d.real(8, 12), aspect = d.real(0.7, 1.2);
    const std::vector<int> q = quantities(d, sizes, 10, 60);
    for (int k = 0; k < sizes; ++k) {
      const double w = std::max(6.0, base - 0.5 * k);
      designs.push_back({w, w * aspect});
    }
    addDesigns(d, j, designs, q);
    j.name = "team sizes";
  } else if (shape == 2) {  // a few big designs
    const int count = d.whole(1, 4);
    const std::vector<int> q = quantities(d, count, 10, 100);
    for (int k = 0; k < count; ++k) designs.push_back(designSize(d, d.chance(0.6) ? 1 : 5));
    addDesigns(d, j, designs, q);
    j.name = "big designs";
  } else {  // left chests and sleeves, as a uniform order
    j.turn = d.chance(0.5);
    const int count = d.whole(1, 5);
    const std::vector<int> q = quantities(d, count, 20, 150);
    for (int k = 0; k < count; ++k) designs.push_back(designSize(d, d.chance(0.7) ? 0 : 3));
    addDesigns(d, j, designs, q);
    j.name = j.turn ? "left chests" : "upright left chests";
  }
  return j;
}

// A few copies, small enough for the constraint solver's optimum.
Job makeSmallJob(int index) {
  Draw d(0x5aa11ULL * 1000 + static_cast<uint64_t>(index));
  Job j;
  j.widthIn = index % 2 ? 13 : 22;
  j.turn = index % 4 != 3;
  j.name = "small";
  const int designs = d.whole(2, 4);
  for (int k = 0; k < designs && j.sizes.size() < 6; ++k) {
    const auto [w, h] = designSize(d, d.whole(0, 6));
    addDesign(j, w, h, std::min<int>(d.whole(1, 3), 6 - static_cast<int>(j.sizes.size())));
  }
  j.name = "small";
  return j;
}

std::vector<Job> allJobs() {
  std::vector<Job> jobs;
  for (int i = 0; i < kJobs; ++i) jobs.push_back(makeJob(i));
  for (int i = 0; i < kSmallJobs; ++i) jobs.push_back(makeSmallJob(i));
  return jobs;
}

// Each piece once, inside the film, at least the gap apart; the height the layout reaches.
// Throws on a broken layout.
double checkedHeight(const Job& j, const std::vector<std::array<double, 3>>& at, const char* who) {
  const double usable = usableOf(j), gap = gapPx();
  if (at.size() != j.sizes.size()) throw std::runtime_error(std::string(who) + ": pieces missing");
  struct R {
    double x, y, w, h;
  };
  std::vector<R> r;
  double height = 0;
  for (size_t i = 0; i < at.size(); ++i) {
    const bool turned = at[i][2] != 0;
    if (turned && !j.turn) throw std::runtime_error(std::string(who) + ": turned in an upright job");
    const double w = turned ? j.sizes[i].h : j.sizes[i].w, h = turned ? j.sizes[i].w : j.sizes[i].h;
    r.push_back({at[i][0], at[i][1], w, h});
    if (at[i][0] < 0 || at[i][1] < 0 || at[i][0] + w > usable)
      throw std::runtime_error(std::string(who) + ": a piece off the film in " + j.name);
    height = std::max(height, at[i][1] + h);
  }
  std::vector<size_t> byY(r.size());
  std::iota(byY.begin(), byY.end(), size_t{0});
  std::sort(byY.begin(), byY.end(), [&](size_t a, size_t b) { return r[a].y < r[b].y; });
  for (size_t a = 0; a < byY.size(); ++a) {
    const R& p = r[byY[a]];
    for (size_t b = a + 1; b < byY.size() && r[byY[b]].y < p.y + p.h + gap; ++b) {
      const R& q = r[byY[b]];
      const bool apart = q.x >= p.x + p.w + gap || p.x >= q.x + q.w + gap || q.y >= p.y + p.h + gap;
      if (!apart)
        throw std::runtime_error(std::string(who) + ": two pieces closer than the gap in " + j.name);
    }
  }
  return height;
}

double checkedHeight(const Job& j, const PackResult& pack, const char* who) {
  std::vector<std::array<double, 3>> at;
  for (const auto& p : pack.place) at.push_back({p.x, p.y, p.turned ? 1.0 : 0.0});
  const double h = checkedHeight(j, at, who);
  if (h != pack.height) throw std::runtime_error(std::string(who) + ": height does not match its layout");
  return h;
}

Json jobsJson(const std::vector<Job>& jobs) {
  Json out = Json::array();
  for (const Job& j : jobs) {
    Json sizes = Json::array();
    for (const PackSize& s : j.sizes) sizes.push_back(Json::array({s.w, s.h}));
    out.push_back(Json{{"name", j.name},
                       {"widthIn", j.widthIn},
                       {"usable", usableOf(j)},
                       {"gap", gapPx()},
                       {"turn", j.turn},
                       {"sizes", sizes}});
  }
  return out;
}

double inches(double px) {
  return px / kPx;
}

int compare(int argc, char** argv) {
  const std::vector<Job> jobs = allJobs();
  // Peers: for each file, {"peer": name, "results": [{"job": k, "place": [[x, y, turned]...]}]}
  struct Peer {
    std::string name;
    std::vector<std::optional<double>> height;
  };
  std::vector<Peer> peers;
  for (int a = 2; a < argc; ++a) {
    std::ifstream in(argv[a]);
    std::stringstream text;
    text << in.rdbuf();
    const Json file = Json::parse(text.str());
    Peer peer{file["peer"].get<std::string>(), std::vector<std::optional<double>>(jobs.size())};
    for (const Json& r : file["results"]) {
      const size_t k = r["job"].get<size_t>();
      if (r.contains("height") && !r.contains("place")) {
        peer.height[k] = r["height"].get<double>();  // an optimum proven by the solver
        continue;
      }
      std::vector<std::array<double, 3>> at;
      for (const Json& p : r["place"])
        at.push_back({p[0].get<double>(), p[1].get<double>(), p[2].get<double>()});
      peer.height[k] = checkedHeight(jobs[k], at, peer.name.c_str());
    }
    peers.push_back(std::move(peer));
  }
  std::printf("%-3s %-20s %5s %4s %5s | %9s %9s %7s %8s", "job", "kind", "width", "turn", "copies",
              "standard", "deep", "saved", "bound");
  for (const Peer& p : peers) std::printf(" %12s", p.name.c_str());
  std::printf(" %8s\n", "deep ms");
  double totalStd = 0, totalDeep = 0, totalBound = 0;
  int shorter = 0, longerThanPeer = 0;
  std::vector<double> savedPct;
  for (size_t k = 0; k < jobs.size(); ++k) {
    const Job& j = jobs[k];
    const double usable = usableOf(j), gap = gapPx();
    uint64_t none = 0, budget = ruvex::deepSearchBudget(j.sizes.size());
    const auto std_ = ruvex::gangSearchPack_(j.sizes, usable, gap, j.turn, PackSearch::Standard, none);
    const auto t0 = std::chrono::steady_clock::now();
    const auto deep = ruvex::gangSearchPack_(j.sizes, usable, gap, j.turn, PackSearch::Deep, budget);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const double hs = checkedHeight(j, *std_, "standard"), hd = checkedHeight(j, *deep, "deep");
    if (hd > hs) throw std::runtime_error("the deep search made a sheet longer");
    const double bound = ruvex::packLowerBound(j.sizes, usable, gap, j.turn);
    const bool counted = static_cast<int>(k) < kJobs;
    if (counted) {
      totalStd += hs, totalDeep += hd, totalBound += bound;
      shorter += hd < hs;
      savedPct.push_back(100 * (hs - hd) / hs);
    }
    std::printf("%-3zu %-20s %5.0f %4s %5zu | %9.2f %9.2f %6.1f%% %8.2f", k, j.name.c_str(), j.widthIn,
                j.turn ? "yes" : "no", j.sizes.size(), inches(hs), inches(hd), 100 * (hs - hd) / hs,
                inches(bound));
    for (const Peer& p : peers) {
      if (!p.height[k]) {
        std::printf(" %12s", "-");
        continue;
      }
      const double h = *p.height[k];
      if (counted && hd > h + 1e-9 && p.name != "optimum") ++longerThanPeer;
      std::printf(" %9.2f%s", inches(h), hd > h + 1e-9 ? " <<" : "   ");
    }
    std::printf(" %8.1f\n", ms);
  }
  // What each part of the deeper search buys, over the same jobs and budgets.
  struct Variant {
    const char* what;
    ruvex::SearchParts parts;
  };
  const Variant variants[] = {
      {"fixed turns only", {true, false, false}},
      {"more orders only", {false, true, false}},
      {"fixed turns and more orders", {true, true, false}},
      {"local search only", {false, false, true}},
  };
  for (const Variant& v : variants) {
    double total = 0;
    for (int k = 0; k < kJobs; ++k) {
      const Job& j = jobs[static_cast<size_t>(k)];
      uint64_t budget = ruvex::deepSearchBudget(j.sizes.size());
      total +=
          ruvex::gangSearchPack_(j.sizes, usableOf(j), gapPx(), j.turn, PackSearch::Deep, budget, v.parts)
              ->height;
    }
    std::printf("%-30s %9.1f in (%.2f%% less than standard)\n", v.what, inches(total),
                100 * (totalStd - total) / totalStd);
  }
  std::sort(savedPct.begin(), savedPct.end());
  std::printf(
      "\n%d jobs: standard %.1f in, deep %.1f in (%.2f%% less), area bound %.1f in (deep %.2f%% above it)\n",
      kJobs, inches(totalStd), inches(totalDeep), 100 * (totalStd - totalDeep) / totalStd, inches(totalBound),
      100 * (totalDeep - totalBound) / totalBound);
  std::printf("shorter on %d jobs; median saving %.2f%%, largest %.2f%%; longer than a peer on %d jobs\n",
              shorter, savedPct[savedPct.size() / 2], savedPct.back(), longerThanPeer);
  return 0;
}

// The deep search's time on the jobs of one size class (the whole pack call, budget included).
void BM_DeepSearch(benchmark::State& state) {
  const Job j = makeJob(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    uint64_t budget = ruvex::deepSearchBudget(j.sizes.size());
    auto pack = ruvex::gangSearchPack_(j.sizes, usableOf(j), gapPx(), j.turn, PackSearch::Deep, budget);
    benchmark::DoNotOptimize(pack);
  }
  state.counters["copies"] = static_cast<double>(j.sizes.size());
}
BENCHMARK(BM_DeepSearch)->DenseRange(0, 9)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc >= 3 && std::string(argv[1]) == "jobs") {
      std::ofstream(argv[2]) << jobsJson(allJobs()).dump() << "\n";
      return 0;
    }
    if (argc >= 2 && std::string(argv[1]) == "compare") return compare(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
