/*
 * Checks the packer and the free-space helpers against small layouts worked out by hand. The
 * packing tests compare the chosen layout from gangPack_ with the tops that packAttemptTop reports
 * per attempt; those tops include the trailing gap, while the height does not. The later tests
 * follow a piece's claim from gangBlock_, through cutting with gangSubtract_ and tagging with
 * gangTag_, to the free rectangles of a whole region. Numbers are chosen to be exact in a double,
 * so results are compared with plain equality. Each test builds its own input and shares no state
 * with the others.
 */
#include "engine/packer.h"

#include <gtest/gtest.h>

#include "engine/free_space.h"

namespace ruvex {
namespace {

TEST(Packer, three_pieces_take_the_first_of_the_two_lowest_attempts) {
  const std::vector<PackSize> sizes{{100, 50}, {50, 100}, {60, 60}};
  // Attempts 5 and 8 tie at 120, which less the gap of 10 is the height 110 below. The placements
  // tell them apart. Attempt 5 goes tallest first: piece 1 lies turned at the origin, claiming 110
  // by 60, piece 2 goes beside it at x 110, and piece 0 goes below at y 60. Attempt 8 starts with
  // piece 0 instead.
  const double tops[8] = {130, 130, 130, 170, 120, 130, 130, 120};
  for (int a = 1; a <= 8; ++a) {
    ASSERT_EQ(packAttemptTop(sizes, 200, 10, a), tops[a - 1]) << "attempt " << a;
  }
  const auto r = gangPack_(sizes, 200, 10, true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->height, 110);
  EXPECT_EQ(r->place[1], (PackPlace{0, 0, true}));
  EXPECT_EQ(r->place[2], (PackPlace{110, 0, false}));
  EXPECT_EQ(r->place[0], (PackPlace{0, 60, false}));
}

TEST(Packer, two_tall_pieces_stand_side_by_side_rather_than_stack_turned) {
  const auto r = gangPack_({{3000, 6000}, {3000, 6000}}, 6450, 75, true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->height, 6000);
  EXPECT_EQ(r->place[0], (PackPlace{0, 0, false}));
  EXPECT_EQ(r->place[1], (PackPlace{3075, 0, false}));
  // Attempt 5 turns the first piece because a bottom of 3075 beats 6075. That leaves 6525 - 6075 =
  // 450 beside it, too narrow for the second, which lands below and ends at 6150. Standing both
  // upright reaches 6075, so the best single step is not the best pack.
  EXPECT_EQ(packAttemptTop({{3000, 6000}, {3000, 6000}}, 6450, 75, 5), 6075 + 75);
}

TEST(Packer, single_pieces_by_width_and_turns) {
  struct Case {
    const char* what;
    PackSize size;
    double width;
    bool turn;
    bool placed;
    bool turned;
    double height;
  };
  const Case cases[] = {
      {"lies the shorter way along the film", {100, 300}, 400, true, true, true, 100},
      {"stays upright when that is shorter", {300, 100}, 400, true, true, false, 100},
      {"a square is never turned", {200, 200}, 400, true, true, false, 200},
      {"exactly the width fits upright", {400, 100}, 400, false, true, false, 100},
      {"one pixel wider fits only turned", {401, 100}, 400, true, true, true, 401},
      {"one pixel wider without turns fits nowhere", {401, 100}, 400, false, false, false, 0},
      {"too wide both ways fits nowhere", {500, 450}, 400, true, false, false, 0},
  };
  for (const Case& c : cases) {
    // The gap of 20 must not count against the width or the height: 400 wide still fits 400, and a
    // lone piece reports its own extent along the film.
    const auto r = gangPack_({c.size}, c.width, 20, c.turn);
    ASSERT_EQ(r.has_value(), c.placed) << c.what;
    if (!r) continue;
    EXPECT_EQ(r->place[0].turned, c.turned) << c.what;
    EXPECT_EQ(r->height, c.height) << c.what;
    EXPECT_EQ(r->place[0].x, 0) << c.what;
  }
}

TEST(Packer, equal_tops_keep_the_earlier_attempt) {
  // Every attempt reaches the same top here; the first (never turning, tallest first) gives it.
  const std::vector<PackSize> sizes{{100, 40}, {100, 40}};
  // The two claims of 110 fill 210 + 10 exactly. Turning would end at 110 rather than 50, so the
  // attempts that may turn keep both pieces upright too.
  const auto r = gangPack_(sizes, 210, 10, true);
  ASSERT_TRUE(r);
  for (int a = 1; a <= 8; ++a) EXPECT_EQ(packAttemptTop(sizes, 210, 10, a), 50);
  EXPECT_FALSE(r->place[0].turned);
  EXPECT_EQ(r->place[0], (PackPlace{0, 0, false}));
  EXPECT_EQ(r->place[1], (PackPlace{110, 0, false}));
}

TEST(Packer, pieces_keep_their_gap_and_stay_within_the_width) {
  const std::vector<PackSize> sizes{{120, 80}, {60, 60}, {200, 30}, {90, 150}, {30, 30}, {75, 40}};
  const double width = 260, gap = 7;
  const auto r = gangPack_(sizes, width, gap, true);
  ASSERT_TRUE(r);
  std::vector<Box> boxes;
  for (size_t i = 0; i < sizes.size(); ++i) {
    const PackPlace& p = r->place[i];
    // A turned piece swaps its sides, so the box has to be rebuilt from the input size before any
    // distance is checked.
    const Box b{p.x, p.y, p.turned ? sizes[i].h : sizes[i].w, p.turned ? sizes[i].w : sizes[i].h};
    EXPECT_GE(b.x, 0);
    EXPECT_LE(b.x + b.w, width);
    EXPECT_LE(b.y + b.h, r->height);
    for (const Box& o : boxes) {
      // A full gap along one axis in one direction is enough; pieces may overlap in x when they
      // are a gap apart in y.
      const bool apart = b.x >= o.x + o.w + gap || o.x >= b.x + b.w + gap || b.y >= o.y + o.h + gap ||
                         o.y >= b.y + b.h + gap;
      EXPECT_TRUE(apart) << "piece " << i;
    }
    boxes.push_back(b);
  }
}

TEST(Packer, an_empty_list_packs_to_nothing) {
  const auto r = gangPack_({}, 100, 10, true);
  ASSERT_TRUE(r);
  // Height is the running bottom less a gap elsewhere, so the empty list needs 0 here rather than
  // -10.
  EXPECT_EQ(r->height, 0);
  EXPECT_TRUE(r->place.empty());
}

TEST(GapClaim, is_cut_back_to_the_region) {
  const Box band{0, 500, 1000, 300};
  EXPECT_EQ(gangBlock_({0, 500, 100, 50}, band, 10), (Box{0, 500, 110, 60}));  // corner: right and below
  EXPECT_EQ(gangBlock_({200, 500, 100, 300}, band, 10), (Box{190, 500, 120, 300}));  // as tall as the band
  // The claim grows by the gap on all four sides before it is cut: 980 to 1010 across and 780 to
  // 810 along end at the band's edges, 1000 and 800, leaving 20 by 20.
  EXPECT_EQ(gangBlock_({990, 790, 10, 10}, band, 10), (Box{980, 780, 20, 20}));
  EXPECT_FALSE(gangBlock_({1000.5, 500, 10, 10}, band, 0));  // less than a pixel left inside
}

TEST(FreeSpace, a_piece_in_the_corner_leaves_the_rest_of_the_box) {
  const auto free = gangFreeAround_(100, 50, {{0, 0, 30, 50}}, 5);
  ASSERT_EQ(free.size(), 1u);
  // The cast compares the coordinates alone, since FreeRect's own equality also covers owner,
  // customer and clip. The claim is 35 wide and as tall as the box, so one rectangle remains.
  EXPECT_EQ(static_cast<const Box&>(free[0]), (Box{35, 0, 65, 50}));
  EXPECT_FALSE(free[0].owned);
  EXPECT_EQ(free[0].clip, (Box{0, 0, 100, 50}));
}

TEST(FreeSpace, rectangles_of_a_region_never_overlap_and_avoid_every_claim) {
  FreeRect band;
  band.x = 0, band.y = 100, band.w = 500, band.h = 200;
  band.owned = true;
  band.customer = "Acme";
  // The first two claims meet at x 130 without overlapping: the first ends at 120 + 10 and the
  // second starts at 140 - 10. That lets the area sum below subtract each claim once.
  const std::vector<Box> placed{{0, 100, 120, 80}, {140, 100, 60, 200}, {300, 150, 90, 90}};
  const double gap = 10;
  const auto free = gangFreeInBox_(band, placed, gap);
  ASSERT_FALSE(free.empty());
  const auto overlap = [](const Box& a, const Box& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
  };
  double area = 0;
  for (size_t i = 0; i < free.size(); ++i) {
    EXPECT_TRUE(free[i].owned);
    EXPECT_EQ(free[i].customer, "Acme");
    EXPECT_EQ(free[i].clip, (Box{0, 100, 500, 200}));
    // Dereferencing the claim relies on each placed piece lying inside the band, so that
    // gangBlock_ has something to return.
    for (const Box& p : placed) EXPECT_FALSE(overlap(free[i], *gangBlock_(p, band, gap)));
    for (size_t j = 0; j < i; ++j) EXPECT_FALSE(overlap(free[i], free[j]));
    area += free[i].w * free[i].h;
  }
  // What is not claimed is all there: the band less the three claims (which do not overlap here).
  EXPECT_EQ(area, 500 * 200 - (130 * 90) - (80 * 200) - (110 * 110));
}

TEST(FreeSpace, subtract_cuts_left_right_above_below_and_keeps_tags) {
  FreeRect r;
  r.x = 0, r.y = 0, r.w = 100, r.h = 100;
  r.owned = true;
  r.customer = "Bravo";
  r.clip = Box{0, 0, 100, 100};
  // Left and right keep the full height, while above and below get just the cut's own width, so
  // the parts are disjoint: 4000 + 4000 + 600 + 1000 is 10000 less the 400 cut out. No gap is
  // added here; the box is removed as given.
  const auto parts = gangSubtract_({r}, {40, 30, 20, 20});
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(static_cast<const Box&>(parts[0]), (Box{0, 0, 40, 100}));
  EXPECT_EQ(static_cast<const Box&>(parts[1]), (Box{60, 0, 40, 100}));
  EXPECT_EQ(static_cast<const Box&>(parts[2]), (Box{40, 0, 20, 30}));
  EXPECT_EQ(static_cast<const Box&>(parts[3]), (Box{40, 50, 20, 50}));
  for (const FreeRect& p : parts) {
    EXPECT_TRUE(p.owned);
    EXPECT_EQ(p.customer, "Bravo");
    EXPECT_EQ(p.clip, r.clip);
  }
  // A box that only touches the rectangle leaves it whole; a sliver under a pixel is dropped.
  EXPECT_EQ(gangSubtract_({r}, {100, 0, 10, 10}).size(), 1u);
  EXPECT_EQ(gangSubtract_({r}, {0.5, 0, 99.5, 100}).size(), 0u);
}

TEST(FreeSpace, tag_takes_the_customer_only_from_an_owned_parent) {
  FreeRect parent;
  parent.customer = "stray";
  parent.clip = Box{1, 2, 3, 4};
  // The clip is handed on unchanged, even though the new box lies outside it, so tagging neither
  // checks nor trims against it.
  const FreeRect t = gangTag_(parent, 5, 6, 7, 8);
  EXPECT_FALSE(t.owned);
  EXPECT_EQ(t.customer, "");
  EXPECT_EQ(t.clip, parent.clip);
  EXPECT_EQ(static_cast<const Box&>(t), (Box{5, 6, 7, 8}));
}

}  // namespace
}  // namespace ruvex
