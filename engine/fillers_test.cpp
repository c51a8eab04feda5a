/*
 * Checks which filler copies are placed and where, first on small hand-made free spaces and then
 * through whole arrangements. Most tests pass free rectangles straight to gangFillGaps_ and
 * compare the number, position or id of the copies that come back. One goes through
 * gangPlaceFillers_ with a layout that has no free list, so the space must be worked out from its
 * regions. The band and gutter tests call gangArrange_, because customer bands and row gutters
 * come from the arrangement itself. The hint is checked separately with a table of cases.
 */
#include "engine/fillers.h"

#include <gtest/gtest.h>

#include "engine/arrange.h"

namespace ruvex {
namespace {

// With the defaults a design has an empty customer and is not shop-wide, so it may use unowned
// space but not a named customer's band.
FillerSpec fillerDesign(const char* id, double w, double h, const char* customer = "", bool shop = false) {
  return FillerSpec{id, w, h, customer, shop};
}

// One upright piece at the top-left of a sheet of the given size, as a tight sheet lays it out.
SheetLayout sheetWithPiece(double usable, double height, Box piece) {
  // lay.free stays empty on purpose of the path under test: gangPlaceFillers_ then derives the
  // free space itself.
  SheetLayout lay;
  lay.height = height;
  lay.placed.push_back(Placement{0, piece.x, piece.y, piece.w, piece.h, false, ""});
  Region r;
  r.w = usable, r.h = height;
  // The region needs its own copy of the pieces, since lay.placed is read only when a layout has
  // no regions.
  r.items = lay.placed;
  lay.regions.push_back(r);
  return lay;
}

// With a gap of 10 the free box starts at 410 and is 590 wide. The first copy goes upright, as its
// bottom of 200 beats 300 when turned. The next starts at 410 + 300 + 10 = 720, where 280 remain:
// too narrow for 300 upright, wide enough for 200 turned. The 190 left below the first copy and
// the 70 left at the right hold no third.
TEST(Fillers, two_copies_go_beside_a_piece_upright_then_turned) {
  const SheetLayout lay = sheetWithPiece(1000, 400, {0, 0, 400, 400});
  const auto free = gangFreeAround_(1000, 400, {{0, 0, 400, 400}}, 10);
  ASSERT_EQ(free.size(), 1u);
  EXPECT_EQ(static_cast<const Box&>(free[0]), (Box{410, 0, 590, 400}));
  const auto placed = gangPlaceFillers_(lay, 1000, 10, {fillerDesign("star", 300, 200)}, true, 20);
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[0], (FillerPlacement{"star", 410, 0, 300, 200, false}));
  EXPECT_EQ(placed[1], (FillerPlacement{"star", 720, 0, 200, 300, true}));
}

// A 1000 x 1000 box without gaps holds exactly 100 copies of the 100 x 100 design, so a limit of
// 150 still gives 100. A negative limit acts as 0.
TEST(Fillers, the_limit_counts_copies_of_every_design_together) {
  const std::vector<FreeRect> free = gangFreeAround_(1000, 1000, {}, 0);
  const std::vector<FillerSpec> fillers{fillerDesign("a", 100, 100), fillerDesign("b", 50, 50)};
  struct Case {
    std::optional<double> max;
    size_t copies;
  };
  for (const Case& c : {Case{0, 0}, Case{-3, 0}, Case{5, 5}, Case{150, 100}, Case{std::nullopt, 100}}) {
    EXPECT_EQ(gangFillGaps_(free, fillers, true, 1000, 0, {c.max, 1000}).size(), c.copies);
  }
  // With no limit the larger design fills the whole box first, so the smaller one finds no room.
  for (const auto& f : gangFillGaps_(free, fillers, true, 1000, 0, {std::nullopt, 1000}))
    EXPECT_EQ(f.id, "a");
}

// Both areas are 3600, so the id decides. The designs are listed in the opposite order to show
// that sorting, not list position, picks the winner.
TEST(Fillers, equal_areas_go_by_id_and_square_ones_never_turn) {
  const std::vector<FreeRect> free = gangFreeAround_(100, 100, {}, 0);
  const auto placed = gangFillGaps_(free, {fillerDesign("zeta", 60, 60), fillerDesign("Alpha", 60, 60)}, true,
                                    100, 0, {1, 100});
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0].id, "Alpha");
  EXPECT_FALSE(placed[0].turned);
}

// The box and maxY are both 300 high. A height of 300 passes and 301 exceeds the tolerance of
// 0.01, but turned it is only 100 high and 301 wide, which fits the 500.
TEST(Fillers, a_copy_may_end_exactly_at_the_bottom_but_not_a_pixel_past) {
  const std::vector<FreeRect> free = gangFreeAround_(500, 300, {}, 0);
  EXPECT_EQ(gangFillGaps_(free, {fillerDesign("f", 100, 300)}, false, 300, 0, {1, 500}).size(), 1u);
  EXPECT_EQ(gangFillGaps_(free, {fillerDesign("f", 100, 301)}, false, 300, 0, {1, 500}).size(), 0u);
  // Turned, the taller copy lies across and fits.
  const auto turned = gangFillGaps_(free, {fillerDesign("f", 100, 301)}, true, 300, 0, {1, 500});
  ASSERT_EQ(turned.size(), 1u);
  EXPECT_TRUE(turned[0].turned);
}

// The default options set no limit, so an empty result can come only from the size check and not
// from a limit of 0.
TEST(Fillers, specs_under_a_pixel_are_ignored) {
  const std::vector<FreeRect> free = gangFreeAround_(500, 300, {}, 0);
  EXPECT_TRUE(
      gangFillGaps_(free, {fillerDesign("thin", 0.5, 100), fillerDesign("none", 0, 0)}, true, 300, 0, {})
          .empty());
}

// The same Bravo filler is refused on Acme's band but accepted in the tight mode, so ownership and
// not lack of room is what keeps it out.
TEST(Fillers, a_customer_band_takes_only_its_own_and_shop_wide_fillers) {
  const std::vector<Piece> pieces{{1000, 1000, "Acme", 0}};
  const std::vector<FillerSpec> other{fillerDesign("Bravo / dot.png", 100, 100, "Bravo")};
  const auto bands = gangArrange_(pieces, 6450, 75, LayoutMode::Bands, 0, other, true, 20);
  ASSERT_TRUE(bands);
  EXPECT_TRUE((*bands)[0].fillers.empty());
  const auto tight = gangArrange_(pieces, 6450, 75, LayoutMode::Tight, 0, other, true, 20);
  EXPECT_FALSE((*tight)[0].fillers.empty());
  // The Acme design is listed second, so its winning again depends on the id order.
  const std::vector<FillerSpec> allowed{fillerDesign("Bravo / dot.png", 100, 100, "Bravo", true),
                                        fillerDesign("Acme / dot.png", 100, 100, "Acme")};
  const auto mixed = gangArrange_(pieces, 6450, 75, LayoutMode::Bands, 0, allowed, true, 4);
  ASSERT_EQ((*mixed)[0].fillers.size(), 4u);
  // Equal areas: "Acme / dot.png" sorts first and takes every hole before the other is tried.
  for (const auto& f : (*mixed)[0].fillers) EXPECT_EQ(f.id, "Acme / dot.png");
}

TEST(Fillers, none_sit_in_the_gutter_between_rows) {
  // Two rows of one narrow piece each, with a gutter of 300 that a 100 x 100 filler would fit in.
  const std::vector<Piece> pieces{{200, 500, "", 0}, {6000, 400, "", 0}};
  const auto sheets =
      gangArrange_(pieces, 6450, 300, LayoutMode::Rows, 0, {fillerDesign("dot", 100, 100)}, true, 500);
  ASSERT_TRUE(sheets);
  const ArrangedSheet& s = (*sheets)[0];
  // The first row ends at 500 and the second begins at 800, which puts the cut halfway, at 650.
  ASSERT_EQ(s.cuts, (std::vector<double>{650}));
  // Without this check the loop below would pass on an empty list and prove nothing.
  ASSERT_FALSE(s.fillers.empty());
  for (const auto& f : s.fillers) {
    EXPECT_TRUE(f.y + f.h <= 500 || f.y >= 800) << f.x << "," << f.y;
    EXPECT_LE(f.y + f.h, s.height);
  }
}

// The bounds come from the width of 250 and maxY of 100. The first copy with its gap uses 120, the
// second fits in the remaining 130, and the 10 left after its gap hold no third.
TEST(Fillers, a_free_rectangle_without_a_clip_claims_within_the_usable_width) {
  FreeRect r;
  r.x = 0, r.y = 0, r.w = 250, r.h = 100;
  const auto placed = gangFillGaps_({r}, {fillerDesign("f", 100, 100)}, false, 100, 20, {std::nullopt, 250});
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[1].x, 120);
}

// The first case shows the hint, and each later one changes a single condition that must hide it.
// The designs are 1 x 1 because the hint does not look at sizes.
TEST(Fillers, band_hint_appears_only_when_no_filler_may_go_on_the_bands) {
  const std::string hint = "Fillers from other customers need \"Fill gaps anywhere\" in this mode";
  const std::vector<std::string> onSheet{"Acme"};
  struct Case {
    const char* what;
    const char* mode;
    bool fillOn;
    std::vector<FillerSpec> fillers;
    std::vector<std::string> customers;
    bool shown;
  };
  const Case cases[] = {
      {"another customer's filler in bands",
       "bands",
       true,
       {fillerDesign("x", 1, 1, "Bravo")},
       onSheet,
       true},
      {"marked for any customer", "bands", true, {fillerDesign("x", 1, 1, "Bravo", true)}, onSheet, false},
      {"the customer's own filler", "bands", true, {fillerDesign("x", 1, 1, "Acme")}, onSheet, false},
      {"a design of that customer added",
       "bands",
       true,
       {fillerDesign("x", 1, 1, "Bravo")},
       {"Acme", "Bravo"},
       false},
      {"another mode", "tight", true, {fillerDesign("x", 1, 1, "Bravo")}, onSheet, false},
      {"filling off", "bands", false, {fillerDesign("x", 1, 1, "Bravo")}, onSheet, false},
      {"no fillers", "bands", true, {}, onSheet, false},
      {"no customers on the sheet", "bands", true, {fillerDesign("x", 1, 1, "Bravo")}, {}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gangFillerBandHint_(c.mode, c.fillOn, c.fillers, c.customers), c.shown ? hint : "") << c.what;
  }
}

}  // namespace
}  // namespace ruvex
