// The deeper packing search: never longer than the packer, sound layouts, the same result on any
// number of cores, and the lower bound it stops at.
#include "engine/packing_search.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

#include "engine/arrange.h"
#include "engine/parallel.h"

namespace ruvex {
namespace {

// Each piece once, inside the width, at least the gap apart; the height matches the layout.
void expectSound(const std::vector<PackSize>& sizes, double width, double gap, bool turn,
                 const PackResult& pack) {
  ASSERT_EQ(pack.place.size(), sizes.size());
  double height = 0;
  std::vector<Box> boxes;
  for (size_t i = 0; i < sizes.size(); ++i) {
    const PackPlace& p = pack.place[i];
    ASSERT_TRUE(turn || !p.turned) << "piece " << i << " turned where turns are not allowed";
    const double w = p.turned ? sizes[i].h : sizes[i].w, h = p.turned ? sizes[i].w : sizes[i].h;
    ASSERT_GE(p.x, 0);
    ASSERT_GE(p.y, 0);
    ASSERT_LE(p.x + w, width) << "piece " << i << " past the width";
    boxes.push_back({p.x, p.y, w, h});
    height = std::max(height, p.y + h);
  }
  EXPECT_EQ(pack.height, height);
  for (size_t a = 0; a < boxes.size(); ++a) {
    for (size_t b = a + 1; b < boxes.size(); ++b) {
      const Box &p = boxes[a], &q = boxes[b];
      const bool apart = q.x >= p.x + p.w + gap || p.x >= q.x + q.w + gap || q.y >= p.y + p.h + gap ||
                         p.y >= q.y + q.h + gap;
      ASSERT_TRUE(apart) << "pieces " << a << " and " << b << " closer than the gap";
    }
  }
}

struct Job {
  std::vector<PackSize> sizes;
  double width, gap;
  bool turn;
};

// Shop-like jobs: a few designs in quarter inches, copies next to each other, on 13, 22 or 24 in.
std::vector<Job> shopJobs(int count) {
  std::mt19937_64 rng(7);
  std::vector<Job> jobs;
  for (int k = 0; k < count; ++k) {
    Job j;
    const double films[] = {3750, 6450, 7050};
    j.width = films[rng() % 3];
    j.gap = 75;
    j.turn = k % 3 != 2;
    const int designs = 1 + static_cast<int>(rng() % 6);
    for (int d = 0; d < designs; ++d) {
      const PackSize s{double(8 + rng() % 40) * 75, double(6 + rng() % 44) * 75};
      if (std::min(s.w, s.h) > j.width || (!j.turn && s.w > j.width)) continue;
      const int copies = 1 + static_cast<int>(rng() % 25);
      for (int c = 0; c < copies; ++c) j.sizes.push_back(s);
    }
    if (!j.sizes.empty()) jobs.push_back(std::move(j));
  }
  return jobs;
}

TEST(PackingSearch, deep_is_sound_never_longer_and_never_below_the_bound) {
  int shorter = 0;
  for (const Job& j : shopJobs(40)) {
    uint64_t none = 0, budget = deepSearchBudget(j.sizes.size()) / 8;
    const auto standard = gangSearchPack_(j.sizes, j.width, j.gap, j.turn, PackSearch::Standard, none);
    const auto deep = gangSearchPack_(j.sizes, j.width, j.gap, j.turn, PackSearch::Deep, budget);
    ASSERT_TRUE(standard && deep);
    EXPECT_EQ(*standard, *gangPack_(j.sizes, j.width, j.gap, j.turn));
    expectSound(j.sizes, j.width, j.gap, j.turn, *deep);
    EXPECT_LE(deep->height, standard->height);
    EXPECT_GE(deep->height, packLowerBound(j.sizes, j.width, j.gap, j.turn));
    shorter += deep->height < standard->height;
  }
  EXPECT_GT(shorter, 0);
}

// Fronts 11 in wide cannot sit two abreast upright on 22 in film, but turned (10.35 in) they can;
// the packer keeps the first upright and lays the rest one per row.
TEST(PackingSearch, turns_big_fronts_so_two_share_a_row) {
  const std::vector<PackSize> fronts(37, PackSize{3300, 3105});
  uint64_t budget = deepSearchBudget(fronts.size());
  const auto standard = gangPack_(fronts, 6450, 75, true);
  const auto deep = gangSearchPack_(fronts, 6450, 75, true, PackSearch::Deep, budget);
  ASSERT_TRUE(standard && deep);
  expectSound(fronts, 6450, 75, true, *deep);
  // 19 rows of two turned fronts, each 11 in along the film and a gap.
  EXPECT_LE(deep->height, 19 * (3300 + 75) - 75);
  EXPECT_GT(standard->height, 30 * 3105);
}

TEST(PackingSearch, the_same_request_gives_the_same_layout_on_one_core) {
  const std::vector<Job> jobs = shopJobs(12);
  std::vector<std::optional<PackResult>> allCores, oneCore;
  const auto search = [&](std::vector<std::optional<PackResult>>& out) {
    for (const Job& j : jobs) {
      uint64_t budget = deepSearchBudget(j.sizes.size()) / 8;
      out.push_back(gangSearchPack_(j.sizes, j.width, j.gap, j.turn, PackSearch::Deep, budget));
    }
  };
  search(allCores);
  std::thread pinned([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof one, &one), 0);
    ASSERT_EQ(usableCores(), 1u);
    search(oneCore);
  });
  pinned.join();
  ASSERT_EQ(oneCore.size(), allCores.size());
  for (size_t k = 0; k < jobs.size(); ++k) EXPECT_EQ(oneCore[k], allCores[k]) << "job " << k;
}

TEST(PackingSearch, takes_its_work_from_the_budget_and_without_one_is_the_packer) {
  const std::vector<PackSize> fronts(37, PackSize{3300, 3105});
  uint64_t none = 0;
  EXPECT_EQ(gangSearchPack_(fronts, 6450, 75, true, PackSearch::Deep, none),
            gangPack_(fronts, 6450, 75, true));
  const uint64_t given = 2'000'000;
  uint64_t left = given;
  ASSERT_TRUE(gangSearchPack_(fronts, 6450, 75, true, PackSearch::Deep, left));
  EXPECT_LT(left, given);
  // A budget too small for one attempt over the pieces is not touched.
  uint64_t little = 100;
  EXPECT_EQ(gangSearchPack_(fronts, 6450, 75, true, PackSearch::Deep, little),
            gangPack_(fronts, 6450, 75, true));
  EXPECT_EQ(little, 100u);
  // A piece too wide in every orientation is none, as with the packer.
  uint64_t budget = given;
  EXPECT_FALSE(gangSearchPack_({{7000, 7000}}, 6450, 75, true, PackSearch::Deep, budget));
}

TEST(PackingSearch, lower_bound_cases) {
  struct Case {
    const char* what;
    std::vector<PackSize> sizes;
    double width, gap;
    bool turn;
    double bound;
  };
  const std::vector<Case> cases{
      {"area of the claims over the strip", {{45, 10}, {45, 10}, {45, 10}, {45, 10}}, 95, 5, false, 25},
      {"the tallest piece in its shortest orientation", {{10, 80}}, 100, 5, true, 10},
      {"pieces past half the width stack", {{60, 10}, {60, 10}, {60, 10}}, 100, 0, false, 30},
      {"pieces a little wider than a third count as halves",
       {{34, 10}, {34, 10}, {34, 10}},
       100,
       0,
       false,
       15},
      {"no pieces", {}, 100, 5, true, 0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(packLowerBound(c.sizes, c.width, c.gap, c.turn), c.bound) << c.what;
  }
}

TEST(PackingSearch, names) {
  EXPECT_EQ(packSearchOf("standard"), PackSearch::Standard);
  EXPECT_EQ(packSearchOf("deep"), PackSearch::Deep);
  EXPECT_EQ(packSearchOf("Deep"), std::nullopt);
  EXPECT_EQ(packSearchName(PackSearch::Deep), "deep");
}

// Over a whole arrangement: with a length limit no sheet passes it and every copy goes on once, in
// every mode that packs; without one, the deeper search's sheet is never the longer.
TEST(PackingSearch, arrangements_keep_every_copy_within_the_limit) {
  std::vector<Piece> pieces;
  for (int c = 0; c < 30; ++c) pieces.push_back(Piece{3300, 3105, c % 2 ? "Acme" : "Bravo", 0});
  for (int c = 0; c < 40; ++c) pieces.push_back(Piece{1200, 900, "Acme", 1});
  for (LayoutMode mode : {LayoutMode::Tight, LayoutMode::Upright, LayoutMode::Bands}) {
    for (double maxLen : {0.0, 18000.0}) {
      const auto standard = gangArrange_(pieces, 6450, 75, mode, maxLen, {}, true, 20, PackSearch::Standard);
      const auto deep = gangArrange_(pieces, 6450, 75, mode, maxLen, {}, true, 20, PackSearch::Deep);
      ASSERT_TRUE(standard && deep);
      std::vector<size_t> seen;
      double total = 0, totalStandard = 0;
      for (const ArrangedSheet& s : *deep) {
        if (maxLen > 0) {
          EXPECT_LE(s.height, maxLen);
        }
        for (const Placement& p : s.placed) seen.push_back(p.i);
        total += s.height;
      }
      for (const ArrangedSheet& s : *standard) totalStandard += s.height;
      std::sort(seen.begin(), seen.end());
      ASSERT_EQ(seen.size(), pieces.size()) << layoutModeName(mode);
      for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], i) << layoutModeName(mode);
      if (maxLen == 0) {
        EXPECT_LE(total, totalStandard) << layoutModeName(mode);
      }
    }
  }
}

}  // namespace
}  // namespace ruvex
