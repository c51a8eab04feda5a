// The free space of a region against the plain statement of its rule: every claim taken out of the
// list in turn.
#include "engine/free_space.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/packer.h"

namespace ruvex {
namespace {

// The rule as it reads: start from the region and cut every piece's claim out of the whole list.
std::vector<FreeRect> plainFreeInBox(const FreeRect& bounds, const std::vector<Box>& placed, double gap) {
  const Box region{bounds.x, bounds.y, bounds.w, bounds.h};
  FreeRect whole = bounds;
  whole.clip = region;
  if (!whole.owned) whole.customer.clear();
  std::vector<FreeRect> free{whole};
  for (const Box& p : placed) {
    if (const auto claim = gangBlock_(p, region, gap)) free = gangSubtract_(free, *claim);
  }
  std::vector<FreeRect> out;
  for (const FreeRect& r : free) {
    if (r.w >= 1 && r.h >= 1) out.push_back(r);
  }
  return out;
}

TEST(FreeSpaceReference, gives_the_same_rectangles_in_the_same_order_as_cutting_every_claim_in_turn) {
  std::mt19937 rng(20261219);
  const auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  };
  for (int caseNo = 0; caseNo < 600; ++caseNo) {
    FreeRect bounds;
    bounds.x = std::floor(uniform(-50, 50));
    bounds.y = std::floor(uniform(-50, 500));
    bounds.w = std::floor(uniform(0, caseNo % 5 == 0 ? 8000 : 900));
    bounds.h = std::floor(uniform(0, caseNo % 7 == 0 ? 60000 : 900));
    bounds.owned = caseNo % 2 == 0;
    bounds.customer = "Acme";
    const double gap = std::floor(uniform(0, 80)) + (caseNo % 9 == 0 ? 0.5 : 0);
    std::vector<Box> placed;
    const int n = std::uniform_int_distribution<int>(0, caseNo % 10 == 0 ? 400 : 40)(rng);
    for (int i = 0; i < n; ++i) {
      // Pieces inside, across the edge and outside the region; overlapping claims too; some sizes
      // in half pixels.
      const double half = i % 11 == 0 ? 0.5 : 0;
      placed.push_back({std::floor(uniform(bounds.x - 100, bounds.x + bounds.w + 50)) + half,
                        std::floor(uniform(bounds.y - 100, bounds.y + bounds.h + 50)),
                        std::floor(uniform(1, 600)) + half, std::floor(uniform(1, 600))});
    }
    ASSERT_EQ(gangFreeInBox_(bounds, placed, gap), plainFreeInBox(bounds, placed, gap)) << "case " << caseNo;
  }
}

TEST(FreeSpaceReference, a_packed_sheet_of_two_thousand_copies_gives_the_same_free_list) {
  std::mt19937 rng(7);
  std::vector<PackSize> sizes;
  for (int design = 0; design < 200; ++design) {
    const PackSize s{double(std::uniform_int_distribution<int>(300, 3600)(rng)),
                     double(std::uniform_int_distribution<int>(300, 4200)(rng))};
    const int copies = std::uniform_int_distribution<int>(1, 19)(rng);
    for (int c = 0; c < copies; ++c) sizes.push_back(s);
  }
  const double usable = 6450, gap = 75;
  const auto pack = gangPack_(sizes, usable, gap, true);
  ASSERT_TRUE(pack);
  std::vector<Box> placed;
  for (size_t i = 0; i < sizes.size(); ++i) {
    const PackPlace& at = pack->place[i];
    placed.push_back({at.x, at.y, at.turned ? sizes[i].h : sizes[i].w, at.turned ? sizes[i].w : sizes[i].h});
  }
  FreeRect bounds;
  bounds.w = usable, bounds.h = pack->height;
  const auto free = gangFreeInBox_(bounds, placed, gap);
  EXPECT_GT(free.size(), 100u);
  EXPECT_EQ(free, plainFreeInBox(bounds, placed, gap));
}

}  // namespace
}  // namespace ruvex
