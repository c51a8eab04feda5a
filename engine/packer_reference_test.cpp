// The packer against a plain, unoptimised statement of its rules, placement for placement.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <optional>
#include <random>
#include <vector>

#include "engine/packer.h"
#include "engine/packing_search.h"

namespace ruvex {
namespace {

// Sides here are claims rather than bare pieces: `free` and `claim` measure in w + gap by h + gap,
// so plain edge-to-edge contact between two claims already leaves the gap between the pieces.
struct RefRect {
  double x, y, w, h;
};

// `place` is indexed by input piece, not by placing order, so attempts with different orders can
// be compared directly. `top` still includes the gap below the lowest piece.
struct RefAttempt {
  double top = 0;
  std::vector<PackPlace> place;
};

// Every rule written out as literally as it reads: full scan, four-way split, pairwise pruning.
std::optional<RefAttempt> referenceAttempt(const std::vector<PackSize>& sizes, double width, double gap,
                                           bool turn, const std::vector<size_t>& order) {
  // The width is widened by one gap because each claim carries a gap on its right, which may hang
  // over the edge for the last piece in a row. With width 400 and gap 20, a 400 wide piece claims
  // 420 and just fits. The height 1e12 stands in for an endless strip.
  std::vector<RefRect> free{{0, 0, width + gap, 1e12}};
  RefAttempt out;
  out.place.resize(sizes.size());
  for (size_t piece : order) {
    const double w = sizes[piece].w, h = sizes[piece].h;
    struct Cand {
      double cw, ch;
      bool turned;
    };
    // Upright goes in first, and the search below replaces a candidate only when strictly better,
    // so upright wins an exact tie within one free rectangle. A square gets no turned candidate at
    // all.
    std::vector<Cand> cands{{w + gap, h + gap, false}};
    if (turn && w != h) cands.push_back({h + gap, w + gap, true});
    bool found = false;
    double bestBottom = 0, bestX = 0;
    RefRect claim{};
    bool turned = false;
    for (const RefRect& f : free) {
      for (const Cand& c : cands) {
        if (!(c.cw <= f.w && c.ch <= f.h)) continue;
        const double bottom = f.y + c.ch;
        // Lowest bottom wins, then smallest x. When both are equal the earlier find stays, so the
        // order of `free` and of `cands` is part of the rule: two free rectangles at the same x
        // can give the same bottom with different orientations.
        if (!found || bottom < bestBottom || (bottom == bestBottom && f.x < bestX)) {
          found = true;
          bestBottom = bottom;
          bestX = f.x;
          claim = {f.x, f.y, c.cw, c.ch};
          turned = c.turned;
        }
      }
    }
    // One piece without a place fails the whole attempt. The full width below the claims so far
    // stays free, so this happens when the piece is too wide in each allowed orientation.
    if (!found) return std::nullopt;
    out.place[piece] = {claim.x, claim.y, turned};
    out.top = std::max(out.top, claim.y + claim.h);

    std::vector<RefRect> next;
    for (const RefRect& f : free) {
      // The comparisons are strict, so a free rectangle that merely touches the claim is kept
      // whole.
      const bool overlap =
          claim.x < f.x + f.w && claim.x + claim.w > f.x && claim.y < f.y + f.h && claim.y + claim.h > f.y;
      if (!overlap) {
        next.push_back(f);
        continue;
      }
      // The strips run the full height or width of the free rectangle and so overlap one another.
      // A 30 by 20 claim in the corner of a 100 by 100 rectangle leaves {30, 0, 70, 100} and {0,
      // 20, 100, 80}; a later piece may use either shape, and the overlap test then cuts both.
      const double lw = claim.x - f.x;
      if (lw > 0) next.push_back({f.x, f.y, lw, f.h});
      const double rw = f.x + f.w - (claim.x + claim.w);
      if (rw > 0) next.push_back({claim.x + claim.w, f.y, rw, f.h});
      const double ah = claim.y - f.y;
      if (ah > 0) next.push_back({f.x, f.y, f.w, ah});
      const double bh = f.y + f.h - (claim.y + claim.h);
      if (bh > 0) next.push_back({f.x, claim.y + claim.h, f.w, bh});
    }
    std::vector<RefRect> pruned;
    for (size_t i = 0; i < next.size(); ++i) {
      const RefRect& a = next[i];
      if (a.w <= 0 || a.h <= 0) continue;
      bool drop = false;
      for (size_t j = 0; j < next.size() && !drop; ++j) {
        if (i == j) continue;
        const RefRect& b = next[j];
        const bool in = a.x >= b.x && a.y >= b.y && a.x + a.w <= b.x + b.w && a.y + a.h <= b.y + b.h;
        if (!in) continue;
        const bool same = a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
        // A strictly larger container drops the rectangle, but of identical copies the first
        // survives. Without the index test, copies would remove each other and their free space
        // would be lost.
        drop = !same || j < i;
      }
      if (!drop) pruned.push_back(a);
    }
    free = pruned;
  }
  return out;
}

std::optional<PackResult> referencePack(const std::vector<PackSize>& sizes, double width, double gap,
                                        bool turn) {
  const auto orderBy = [&](auto key) {
    std::vector<size_t> idx(sizes.size());
    std::iota(idx.begin(), idx.end(), size_t{0});
    // std::sort is not stable, so the index decides equal keys; otherwise identical designs could
    // be placed in a different order and the comparison by index would fail.
    std::sort(idx.begin(), idx.end(), [&](size_t a, size_t b) {
      const double ka = key(sizes[a]), kb = key(sizes[b]);
      return ka != kb ? ka < kb : a < b;
    });
    return idx;
  };
  // Keys are negated to sort descending. The factor 1e6 lets the width decide just between equal
  // heights: 50 by 100 gives 100000050 and 60 by 60 gives 60000060, so the taller goes first. This
  // holds for whole-pixel sides well under 1e6, as the tests use.
  const std::vector<std::vector<size_t>> orders{
      orderBy([](const PackSize& s) { return -(s.h * 1e6 + s.w); }),
      orderBy([](const PackSize& s) { return -(s.w * s.h); }),
      orderBy([](const PackSize& s) { return -std::max(s.w, s.h); }),
      orderBy([](const PackSize& s) { return -(s.w * 1e6 + s.h); }),
  };
  std::optional<RefAttempt> best;
  // The four orders run without turns first, and the strict comparison below keeps the earliest
  // attempt on equal tops. Swapping the loops would change which layout wins a tie.
  for (int t = 0; t < (turn ? 2 : 1); ++t) {
    for (const auto& order : orders) {
      auto a = referenceAttempt(sizes, width, gap, t == 1, order);
      if (a && (!best || a->top < best->top)) best = std::move(a);
    }
  }
  if (!best) return std::nullopt;
  // Taking off the trailing gap presumes at least one placed piece, which both tests provide.
  return PackResult{best->top - gap, best->place};
}

struct RandomCase {
  std::vector<PackSize> sizes;
  double width, gap;
  bool turn;
};

RandomCase randomCase(std::mt19937& rng, int caseNo) {
  RandomCase c;
  const int n = std::uniform_int_distribution<int>(1, caseNo % 10 == 0 ? 90 : 30)(rng);
  // A mix of small-number cases (many ties and identical rectangles) and shop-like pixel sizes.
  const bool small = caseNo % 3 == 0;
  c.width = small ? std::uniform_int_distribution<int>(5, 40)(rng)
                  : std::uniform_int_distribution<int>(600, 7000)(rng);
  c.gap =
      small ? std::uniform_int_distribution<int>(0, 3)(rng) : std::uniform_int_distribution<int>(0, 120)(rng);
  c.turn = rng() % 4 != 0;
  const int maxSide = small ? 25 : 3600;
  const int kinds = std::uniform_int_distribution<int>(1, 6)(rng);
  std::vector<PackSize> designs;
  for (int k = 0; k < kinds; ++k) {
    designs.push_back({double(std::uniform_int_distribution<int>(1, maxSide)(rng)),
                       double(std::uniform_int_distribution<int>(1, maxSide)(rng))});
  }
  // The index splits n pieces into nearly equal runs: 3 designs over 7 pieces give 0, 0, 0, 1, 1,
  // 2, 2. With fewer pieces than designs, some designs go unused.
  for (int i = 0; i < n; ++i) {
    // Copies of one design follow each other, as the arrangement's callers list them.
    c.sizes.push_back(designs[std::min<size_t>(designs.size() - 1, size_t(i) * designs.size() / n)]);
  }
  return c;
}

TEST(PackerReference, fast_packer_gives_the_same_placements_on_random_cases) {
  std::mt19937 rng(20261218);
  int compared = 0, none = 0;
  for (int caseNo = 0; caseNo < 1500; ++caseNo) {
    const RandomCase c = randomCase(rng, caseNo);
    const auto want = referencePack(c.sizes, c.width, c.gap, c.turn);
    const auto got = gangPack_(c.sizes, c.width, c.gap, c.turn);
    // Agreement on failure comes first, because `got` is dereferenced below once `want` has a
    // value.
    ASSERT_EQ(want.has_value(), got.has_value()) << "case " << caseNo;
    // The standard search is the packer's attempts and nothing more.
    uint64_t budget = 1'000'000;
    ASSERT_EQ(gangSearchPack_(c.sizes, c.width, c.gap, c.turn, PackSearch::Standard, budget), got);
    ASSERT_EQ(budget, 1'000'000u);
    if (!want) {
      ++none;
      continue;
    }
    // Exact equality is fair here: sides, gap and width are whole numbers, so the reference's sums
    // are exact in a double.
    ASSERT_EQ(want->height, got->height) << "case " << caseNo;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      ASSERT_EQ(want->place[i], got->place[i]) << "case " << caseNo << " piece " << i;
    }
    ++compared;
  }
  // A generator change that made most cases impossible to pack would leave little compared, so
  // these bounds guard the test itself. Each case counts in one of the two, so 1500 cases need at
  // least 1001 compared.
  EXPECT_GE(compared, 1000);
  EXPECT_LT(none, 500);
}

}  // namespace
}  // namespace ruvex

namespace ruvex {
namespace {

// Large packs take another road (their attempts run side by side); they must agree just the same.
TEST(PackerReference, large_packs_give_the_same_placements) {
  std::mt19937 rng(99);
  for (int caseNo = 0; caseNo < 10; ++caseNo) {
    std::vector<PackSize> sizes;
    const int designs = 8 + caseNo * 3;
    const int copies = 20 + caseNo * 5;
    for (int d = 0; d < designs; ++d) {
      // Sides are multiples of 75 from 300 to 3600, matching the gap of 75, so edges line up and
      // ties are frequent. The piece count grows from 8 * 20 = 160 to 35 * 65 = 2275.
      const PackSize s{double(std::uniform_int_distribution<int>(4, 48)(rng) * 75),
                       double(std::uniform_int_distribution<int>(4, 48)(rng) * 75)};
      for (int c = 0; c < copies; ++c) sizes.push_back(s);
    }
    const bool turn = caseNo % 3 != 1;
    const auto want = referencePack(sizes, 6450, 75, turn);
    const auto got = gangPack_(sizes, 6450, 75, turn);
    // The widest side, 3600, is under the strip width of 6450, so both packers must find a layout
    // even when turns are off.
    ASSERT_TRUE(want && got);
    ASSERT_EQ(want->height, got->height) << "case " << caseNo;
    for (size_t i = 0; i < sizes.size(); ++i) ASSERT_EQ(want->place[i], got->place[i]) << "case " << caseNo;
  }
}

}  // namespace
}  // namespace ruvex
