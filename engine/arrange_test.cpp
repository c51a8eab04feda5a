/*
 * Checks how pieces are laid out over sheets, first on small jobs whose coordinates can be worked
 * out by hand, then on random ones that must keep general rules. The fixed cases build a piece
 * list, send it mostly through one wrapper around the full arrangement, and compare positions,
 * cuts and bands exactly. Some call the one-sheet layouts directly, since these also show regions
 * and free space. A placement is traced back to its piece by its index in the input list, so list
 * order matters in each expectation. The tests share constants and helpers but no changing state.
 */
#include "engine/arrange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

namespace ruvex {
namespace {

// The random test picks its mode by position in this list with `round % 4`, so a change in its
// length must be carried over there.
constexpr LayoutMode kModes[] = {LayoutMode::Tight, LayoutMode::Upright, LayoutMode::Rows, LayoutMode::Bands};

// The pieces all get a `src` of 0, so tests tell them apart by position in the list alone.
std::vector<Piece> piecesOf(std::initializer_list<std::tuple<double, double, const char*>> list) {
  std::vector<Piece> out;
  for (const auto& [w, h, customer] : list) out.push_back(Piece{w, h, customer, 0});
  return out;
}

// Turning is allowed and fillers are capped at 20, so whether a piece turns is left to the mode. A
// missing result is recorded as a failure and becomes an empty list, which keeps the caller from
// dereferencing nothing; callers then assert the sheet count before indexing.
std::vector<ArrangedSheet> arrange(const std::vector<Piece>& pieces, double usable, double gap,
                                   LayoutMode mode, double maxLen,
                                   const std::vector<FillerSpec>& fillers = {}) {
  auto sheets = gangArrange_(pieces, usable, gap, mode, maxLen, fillers, true, 20);
  EXPECT_TRUE(sheets);
  return sheets ? *sheets : std::vector<ArrangedSheet>{};
}

TEST(Arrange, no_pieces_give_no_sheets_in_every_mode) {
  for (LayoutMode mode : kModes) {
    // An empty list of sheets is a success and differs from no value, which means that a piece
    // could not be placed.
    const auto sheets = gangArrange_({}, 6450, 75, mode, 4800, {}, true, 20);
    ASSERT_TRUE(sheets) << layoutModeName(mode);
    EXPECT_TRUE(sheets->empty()) << layoutModeName(mode);
  }
}

TEST(Arrange, without_a_length_limit_one_sheet_holds_every_piece) {
  const auto pieces = piecesOf({{3000, 6000, "A"}, {1200, 900, "B"}, {900, 1200, "A"}, {4000, 300, ""}});
  for (LayoutMode mode : kModes) {
    const auto sheets = arrange(pieces, 6450, 75, mode, 0);
    ASSERT_EQ(sheets.size(), 1u) << layoutModeName(mode);
    EXPECT_EQ(sheets[0].placed.size(), pieces.size()) << layoutModeName(mode);
  }
}

// Upright, the two pieces would fit side by side (3000 + 75 + 3000 = 6075 of 6450) but are 6000
// long, over the limit of 4800. Turned they are 3000 long, and two stacked would need 6075, so
// each sheet takes one.
TEST(Arrange, tight_split_repacks_what_fits_and_moves_the_rest_on) {
  const auto pieces = piecesOf({{3000, 6000, ""}, {3000, 6000, ""}});
  const auto sheets = arrange(pieces, 6450, 75, LayoutMode::Tight, 4800);
  ASSERT_EQ(sheets.size(), 2u);
  for (size_t s = 0; s < 2; ++s) {
    ASSERT_EQ(sheets[s].placed.size(), 1u);
    const Placement& p = sheets[s].placed[0];
    // The index refers to the whole input list even on the second sheet, where only the leftover
    // piece was packed.
    EXPECT_EQ(p.i, s);
    EXPECT_TRUE(p.turned);
    EXPECT_EQ(p.w, 6000);
    EXPECT_EQ(p.h, 3000);
    EXPECT_EQ(sheets[s].height, 3000);
    EXPECT_TRUE(sheets[s].cuts.empty());
  }
}

TEST(Arrange, bands_split_one_customer_over_sheets_with_a_band_on_each) {
  const auto pieces = piecesOf({{3000, 6000, "Acme"}, {3000, 6000, "Acme"}});
  const auto sheets = arrange(pieces, 6450, 75, LayoutMode::Bands, 4800);
  ASSERT_EQ(sheets.size(), 2u);
  for (size_t s = 0; s < 2; ++s) {
    ASSERT_EQ(sheets[s].placed.size(), 1u);
    EXPECT_EQ(sheets[s].placed[0].i, s);
    EXPECT_EQ(sheets[s].height, 3000);
    ASSERT_EQ(sheets[s].bands.size(), 1u);
    EXPECT_EQ(sheets[s].bands[0], (Band{"Acme", 0, 3000, "Acme"}));
    // A cut separates two bands, so a sheet with a single band has none, even when the customer
    // continues on the next sheet.
    EXPECT_TRUE(sheets[s].cuts.empty());
  }
}

// Two pieces fill a row exactly: 100 + 15 + 100 = 215. Sorted heights are 500, 400, 400, 100, and
// the equal ones keep list order, so 0 comes before 3. The second row starts at 500 + 15 = 515 and
// ends at 915; the cut is halfway through the gutter, at 507.5.
TEST(Arrange, rows_shelve_tallest_first_with_cuts_in_the_gutters) {
  const auto pieces = piecesOf({{100, 400, ""}, {100, 100, ""}, {100, 500, ""}, {100, 400, ""}});
  const auto lay = gangLayoutOnce_(pieces, 215, 15, LayoutMode::Rows);
  ASSERT_TRUE(lay);
  ASSERT_EQ(lay->placed.size(), 4u);
  const std::vector<std::tuple<size_t, double, double>> want{
      {2, 0, 0}, {0, 115, 0}, {3, 0, 515}, {1, 115, 515}};
  for (size_t k = 0; k < want.size(); ++k) {
    EXPECT_EQ(lay->placed[k].i, std::get<0>(want[k]));
    EXPECT_EQ(lay->placed[k].x, std::get<1>(want[k]));
    EXPECT_EQ(lay->placed[k].y, std::get<2>(want[k]));
  }
  EXPECT_EQ(lay->height, 915);
  EXPECT_EQ(lay->cuts, (std::vector<double>{507.5}));
  ASSERT_EQ(lay->regions.size(), 2u);
  EXPECT_EQ(lay->regions[1].y, 515);
  EXPECT_EQ(lay->regions[1].h, 400);
  // Without sorting the list order is kept.
  const SheetLayout plain = gangLayoutRows_(pieces, 215, 15, false);
  // Both orders come to a height of 915 here, so the indexes are what show that sorting was
  // skipped.
  EXPECT_EQ(plain.placed[0].i, 0u);
  EXPECT_EQ(plain.placed[1].i, 1u);
  EXPECT_EQ(plain.height, 400 + 15 + 500);
}

// The 300 wide piece exceeds the 250 of film, yet rows mode still places it at x 0 instead of
// failing. It starts at 50 + 10 = 60, and the next row at 60 + 40 + 10 = 110.
TEST(Arrange, rows_too_wide_for_the_film_get_a_row_of_their_own) {
  const auto pieces = piecesOf({{100, 50, ""}, {300, 40, ""}, {100, 30, ""}});
  const SheetLayout lay = gangLayoutRows_(pieces, 250, 10, false);
  ASSERT_EQ(lay.regions.size(), 3u);
  EXPECT_EQ(lay.placed[1].x, 0);
  EXPECT_EQ(lay.placed[1].y, 60);
  EXPECT_EQ(lay.placed[2].y, 110);
}

TEST(Arrange, rows_split_moves_a_row_that_passes_the_limit_to_the_next_sheet) {
  const auto pieces =
      piecesOf({{100, 500, ""}, {100, 400, ""}, {100, 400, ""}, {100, 100, ""}, {100, 300, ""}});
  const auto sheets = arrange(pieces, 215, 15, LayoutMode::Rows, 1000);
  ASSERT_EQ(sheets.size(), 2u);
  // Sheet one: the rows of 500 + 400 and 400 + 300 (ending at 915); the last row would end at 1030.
  EXPECT_EQ(sheets[0].placed.size(), 4u);
  EXPECT_EQ(sheets[0].height, 915);
  EXPECT_EQ(sheets[0].cuts, (std::vector<double>{507.5}));
  ASSERT_EQ(sheets[1].placed.size(), 1u);
  EXPECT_EQ(sheets[1].placed[0].i, 3u);
  EXPECT_EQ(sheets[1].placed[0].y, 0);
  EXPECT_TRUE(sheets[1].cuts.empty());

  // A lower limit moves the second row too; the next sheet shelves what it gets afresh.
  const auto lower = arrange(pieces, 215, 15, LayoutMode::Rows, 900);
  ASSERT_EQ(lower.size(), 2u);
  EXPECT_EQ(lower[0].placed.size(), 2u);
  EXPECT_EQ(lower[0].height, 500);
  EXPECT_TRUE(lower[0].cuts.empty());
  // The second row would end at 915, past 900, so heights 400, 300 and 100 move on. The first two
  // share a row, the last starts at 400 + 15 = 415, and the cut falls at 407.5.
  ASSERT_EQ(lower[1].placed.size(), 3u);
  EXPECT_EQ(lower[1].placed[0].i, 2u);
  EXPECT_EQ(lower[1].placed[0].y, 0);
  EXPECT_EQ(lower[1].placed[2].i, 3u);
  EXPECT_EQ(lower[1].placed[2].y, 415);
  EXPECT_EQ(lower[1].cuts, (std::vector<double>{407.5}));
}

// "acme" and "Acme" sort as equal but remain two customers with a band each, in order of first
// appearance. Each band starts one gap below the last: 500 + 75 = 575, then 575 + 300 + 75 = 950,
// with cuts in the middle of each gap.
TEST(Arrange, bands_run_a_to_z_ignoring_case_and_keep_equal_names_in_order) {
  const auto pieces = piecesOf({{1000, 500, "acme"}, {1000, 400, "Bravo"}, {1000, 300, "Acme"}});
  const auto sheets = arrange(pieces, 6450, 75, LayoutMode::Bands, 0);
  ASSERT_EQ(sheets.size(), 1u);
  const auto& s = sheets[0];
  ASSERT_EQ(s.bands.size(), 3u);
  EXPECT_EQ(s.bands[0], (Band{"acme", 0, 500, "acme"}));
  EXPECT_EQ(s.bands[1], (Band{"Acme", 575, 300, "Acme"}));
  EXPECT_EQ(s.bands[2], (Band{"Bravo", 950, 400, "Bravo"}));
  EXPECT_EQ(s.cuts, (std::vector<double>{537.5, 912.5}));
  EXPECT_EQ(s.height, 1350);
  // Placements follow band order, not list order, so the second piece given comes out last.
  EXPECT_EQ(s.placed[2].i, 1u);
  EXPECT_EQ(s.placed[2].customer, "Bravo");
  // The one-sheet bands layout gives the same.
  const auto lay = gangLayoutBands_(pieces, 6450, 75);
  ASSERT_TRUE(lay);
  EXPECT_EQ(lay->bands, s.bands);
  EXPECT_EQ(lay->cuts, s.cuts);
  EXPECT_EQ(lay->placed, s.placed);
  ASSERT_EQ(lay->regions.size(), 3u);
  EXPECT_TRUE(lay->regions[1].owned);
  EXPECT_EQ(lay->regions[1].customer, "Acme");
}

TEST(Arrange, bands_start_a_new_sheet_when_the_next_band_would_pass_the_limit) {
  const auto pieces = piecesOf({{3000, 3000, "A"}, {2000, 2000, "B"}, {500, 500, "C"}});
  const auto sheets = arrange(pieces, 6450, 75, LayoutMode::Bands, 4000);
  ASSERT_EQ(sheets.size(), 2u);
  // 3000 + 75 + 2000 passes 4000, so B starts the next sheet; C still fits below B.
  ASSERT_EQ(sheets[0].bands.size(), 1u);
  EXPECT_EQ(sheets[0].bands[0], (Band{"A", 0, 3000, "A"}));
  EXPECT_TRUE(sheets[0].cuts.empty());
  ASSERT_EQ(sheets[1].bands.size(), 2u);
  EXPECT_EQ(sheets[1].bands[0], (Band{"B", 0, 2000, "B"}));
  EXPECT_EQ(sheets[1].bands[1], (Band{"C", 2075, 500, "C"}));
  EXPECT_EQ(sheets[1].cuts, (std::vector<double>{2037.5}));
  EXPECT_EQ(sheets[1].height, 2575);
}

TEST(Arrange, the_nameless_customer_comes_first_under_a_generic_name) {
  const auto sheets = arrange(piecesOf({{500, 500, "A"}, {500, 500, ""}}), 6450, 75, LayoutMode::Bands, 0);
  ASSERT_EQ(sheets.size(), 1u);
  ASSERT_EQ(sheets[0].bands.size(), 2u);
  // The label shows the generic name while `customer` stays empty, so the band can still be
  // matched to its pieces.
  EXPECT_EQ(sheets[0].bands[0], (Band{"Customer", 0, 500, ""}));
  EXPECT_EQ(sheets[0].placed[0].i, 1u);
}

// Turning pays here: a 300 x 5000 piece takes 300 of length instead of 5000. The comparison works
// both ways, so a mode that may turn but never does fails as well.
TEST(Arrange, only_tight_and_bands_turn_pieces) {
  const auto pieces = piecesOf({{5000, 300, "A"}, {300, 5000, "A"}, {300, 5000, "B"}});
  for (LayoutMode mode : kModes) {
    bool anyTurned = false;
    for (const auto& s : arrange(pieces, 6450, 75, mode, 0)) {
      for (const auto& p : s.placed) anyTurned |= p.turned;
    }
    EXPECT_EQ(anyTurned, gangModeTurns_(mode)) << layoutModeName(mode);
  }
}

// One piece that cannot be placed rejects the whole request, though the other would fit. Rows is
// left out because it gives a piece that is too wide its own row.
TEST(Arrange, a_piece_too_wide_both_ways_gives_no_arrangement) {
  const auto pieces = piecesOf({{500, 500, "A"}, {7000, 7000, "A"}});
  for (LayoutMode mode : {LayoutMode::Tight, LayoutMode::Upright, LayoutMode::Bands}) {
    EXPECT_FALSE(gangArrange_(pieces, 6450, 75, mode, 0, {}, true, 20)) << layoutModeName(mode);
  }
  // Upright refuses a piece that fits only turned.
  EXPECT_FALSE(gangArrange_(piecesOf({{7000, 500, ""}}), 6450, 75, LayoutMode::Upright, 0, {}, true, 20));
  EXPECT_TRUE(gangArrange_(piecesOf({{7000, 500, ""}}), 6450, 75, LayoutMode::Tight, 0, {}, true, 20));
}

// "Émile" and "emile" compare as equal and keep their first-seen order, 2 sorts before 10 by
// value, and the repeated "Shop 10" is listed once.
TEST(Arrange, customer_names_sort_by_number_value_with_the_empty_name_first) {
  const auto names = gangCustomerNames_(piecesOf({{1, 1, "Shop 10"},
                                                  {1, 1, "shop 2"},
                                                  {1, 1, ""},
                                                  {1, 1, "Émile"},
                                                  {1, 1, "emile"},
                                                  {1, 1, "Shop 10"},
                                                  {1, 1, "Zed"}}));
  EXPECT_EQ(names, (std::vector<std::string>{"", "Émile", "emile", "shop 2", "Shop 10", "Zed"}));
}

TEST(Arrange, layout_once_gives_one_region_with_its_free_space) {
  const auto lay = gangLayoutOnce_(piecesOf({{400, 400, ""}}), 1000, 10, LayoutMode::Upright);
  ASSERT_TRUE(lay);
  ASSERT_EQ(lay->regions.size(), 1u);
  EXPECT_EQ(lay->regions[0].items.size(), 1u);
  ASSERT_EQ(lay->free.size(), 1u);
  // The free space starts one gap right of the piece (400 + 10), runs to the usable width (1000 -
  // 410 = 590) and is as long as the content, 400.
  EXPECT_EQ(static_cast<const Box&>(lay->free[0]), (Box{410, 0, 590, 400}));
}

// --- properties on random requests -------------------------------------------------------------

struct Rng {
  std::mt19937 gen;
  // Both ends are included. The generator's sequence is fixed by the standard but the
  // distribution's is not, so the same seed can give other rounds with another standard library.
  int operator()(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); }
};

// Clearance on one axis is enough, and a distance of exactly the gap counts. With a gap of 10, a
// box ending at 400 allows a neighbour at 410 but not at 409.
bool apart(const Box& a, const Box& b, double gap) {
  return a.x >= b.x + b.w + gap || b.x >= a.x + a.w + gap || a.y >= b.y + b.h + gap || b.y >= a.y + a.h + gap;
}

TEST(ArrangeProperties, random_requests_keep_every_rule) {
  Rng rng{std::mt19937(7)};
  const char* customers[] = {"", "Acme", "acme", "Bravo", "Zulu 2", "Zulu 10"};
  for (int round = 0; round < 300; ++round) {
    const double usable = rng(800, 6450);
    const double gap = rng(0, 80);
    // Since 4 and 3 share no factor, every 12 rounds run each mode once without a length limit and
    // twice with one.
    const LayoutMode mode = kModes[round % 4];
    const bool limited = round % 3 != 0;
    std::vector<Piece> pieces;
    double longest = 0;
    const int designs = rng(1, 6);
    for (int d = 0; d < designs; ++d) {
      // The width never exceeds the usable width at first, so modes that cannot turn pieces always
      // get ones they can place.
      double w = rng(1, int(usable)), h = rng(1, 3000);
      // Now and then a design that fits the film only turned, where the mode may turn it.
      if (gangModeTurns_(mode) && rng(0, 4) == 0) w = usable + rng(1, 500), h = rng(1, int(usable));
      const int copies = rng(1, 12);
      const char* customer = customers[rng(0, 5)];
      for (int c = 0; c < copies; ++c) pieces.push_back(Piece{w, h, customer, 0});
      // Taking both sides makes the limit hold for either orientation: a 900 x 2500 design forces
      // a limit of at least 2500.
      longest = std::max({longest, w, h});
    }
    // The callers refuse pieces longer than the limit in every orientation; keep the limit above
    // the longest side.
    const double maxLen = limited ? std::max(longest, double(rng(500, 6000))) : 0;
    // "star" belongs to one customer, while "dot" is a shop filler that may go in any band; the
    // band check below relies on these two ids.
    const std::vector<FillerSpec> fillers{{"star", double(rng(50, 400)), double(rng(50, 400)), "Acme", false},
                                          {"dot", double(rng(30, 200)), double(rng(30, 200)), "", true}};
    const auto sheets = gangArrange_(pieces, usable, gap, mode, maxLen, fillers, true, 20);
    ASSERT_TRUE(sheets) << "round " << round;
    // A multiset keeps repeats, so a piece placed twice shows up in the final comparison, as does
    // one that was lost.
    std::multiset<size_t> seen;
    for (const ArrangedSheet& s : *sheets) {
      ASSERT_FALSE(s.placed.empty()) << "round " << round;
      if (maxLen > 0) {
        EXPECT_LE(s.height, maxLen) << "round " << round;
      }
      double bottom = 0;
      for (size_t a = 0; a < s.placed.size(); ++a) {
        const Placement& p = s.placed[a];
        seen.insert(p.i);
        bottom = std::max(bottom, p.y + p.h);
        EXPECT_GE(p.x, 0);
        EXPECT_LE(p.x + p.w, usable) << "round " << round;
        EXPECT_EQ(p.turned ? pieces[p.i].h : pieces[p.i].w, p.w);
        for (size_t b = 0; b < a; ++b)
          EXPECT_TRUE(apart(p.box(), s.placed[b].box(), gap)) << "round " << round;
      }
      // Only pieces count towards `bottom`, so a filler must not lengthen the sheet. Sizes and
      // gaps are whole numbers here, which makes exact comparison sound.
      EXPECT_EQ(bottom, s.height);
      EXPECT_LE(s.fillers.size(), 20u);
      for (size_t a = 0; a < s.fillers.size(); ++a) {
        const FillerPlacement& f = s.fillers[a];
        const Box fb{f.x, f.y, f.w, f.h};
        EXPECT_GE(f.x, 0);
        EXPECT_LE(f.x + f.w, usable + 0.01);
        EXPECT_LE(f.y + f.h, s.height + 0.01) << "round " << round;
        for (const Placement& p : s.placed) EXPECT_TRUE(apart(fb, p.box(), gap)) << "round " << round;
        for (size_t b = 0; b < a; ++b) {
          const FillerPlacement& o = s.fillers[b];
          EXPECT_TRUE(apart(fb, {o.x, o.y, o.w, o.h}, gap)) << "round " << round;
        }
        // Inside one band (or row) and allowed there.
        for (const Band& band : s.bands) {
          // A filler must lie wholly inside a band or wholly outside it; one that straddles an
          // edge meets neither condition.
          const bool inBand = f.y >= band.y && f.y + f.h <= band.y + band.h;
          const bool outside = f.y + f.h <= band.y || f.y >= band.y + band.h;
          EXPECT_TRUE(inBand || outside) << "round " << round;
          if (inBand) {
            EXPECT_TRUE(f.id == "dot" || band.customer == "Acme") << "round " << round;
          }
        }
        // Never in the gutter around a cut (between two rows or bands), nor across it.
        for (double cut : s.cuts) {
          // For a cut at 537.5 and a gap of 75 the gutter runs from 500 to 575. A filler may end
          // at 500 or start at 575, since touching is allowed. With a gap of 0 the gutter shrinks
          // to the cut itself.
          const double gutterTop = cut - gap / 2, gutterBottom = cut + gap / 2;
          EXPECT_FALSE(f.y < gutterBottom && f.y + f.h > gutterTop) << "round " << round;
          EXPECT_FALSE(f.y < cut && cut < f.y + f.h) << "round " << round;
        }
      }
    }
    // Every input index must appear exactly once over all the sheets together.
    std::multiset<size_t> all;
    for (size_t i = 0; i < pieces.size(); ++i) all.insert(i);
    EXPECT_EQ(seen, all) << "round " << round;
  }
}

}  // namespace
}  // namespace ruvex
