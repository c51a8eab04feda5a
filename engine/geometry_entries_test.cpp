// The geometry operations as the page and the command line reach them: by name, with JSON.
#include <gtest/gtest.h>

#include "engine/gang_engine.h"
#include "engine/gang_error.h"

namespace ruvex {
namespace {

// Exercises the geometry operations through the engine's name table, with positional JSON
// arguments in and JSON out, so the argument readers and result writers are tested along with the
// geometry itself. Successful calls go through call() and are compared as values, or as dumped
// text where the number format matters. Malformed calls go through failure(), which turns the
// thrown error into its message. One test feeds the free space of a layout on to the filler
// placement, which checks that the written form can be read back.
Json call(const char* name, Json args) {
  return GangEngine::table().call(name, args);
}

// A call that succeeds gives the marker text, so a missing error shows up as a plain text
// mismatch. Only GangError is caught; an exception of another type escapes to the test runner.
std::string failure(const char* name, Json args) {
  try {
    call(name, std::move(args));
  } catch (const GangError& e) {
    return e.what();
  }
  return "(no failure)";
}

TEST(GeometryEntries, every_operation_is_listed) {
  for (const char* name :
       {"pack", "freeAround", "arrange", "layout", "layoutRows", "fillGaps", "fillerBandHint", "filmStats",
        "savingsCaption", "migrateSettings", "defaultFillGaps"}) {
    EXPECT_TRUE(GangEngine::table().has(name)) << name;
  }
}

TEST(GeometryEntries, pack_takes_pairs_or_records_and_answers_null_when_nothing_fits) {
  const Json r =
      call("pack", Json::array({Json::array({{100, 50}, {{"w", 50}, {"h", 100}}, {60, 60}}), 200, 10, true}));
  // Turned, the 50 x 100 piece lies as 100 x 50. Two such pieces side by side need 100 + 10 + 100
  // = 210 of the 200 available, so they stack: 50 + 10 + 50 = 110.
  EXPECT_EQ(r["height"], 110);
  EXPECT_EQ(r["place"][1], (Json{{"x", 0}, {"y", 0}, {"turned", true}}));
  EXPECT_TRUE(call("pack", Json::array({Json::array({{300, 300}}), 200, 10, true})).is_null());
}

TEST(GeometryEntries, arrange_gives_sheets_with_whole_numbers_and_half_pixel_cuts) {
  const Json pieces = Json::array({{{"w", 1000}, {"h", 500}, {"customer", "A"}}, {{"w", 1000}, {"h", 400}}});
  const Json sheets = call("arrange", Json::array({pieces, 6450, 75, "bands", 0, Json::array(), true, 20}));
  ASSERT_EQ(sheets.size(), 1u);
  // The dumped text is compared because JSON numbers compare by value, so 975 and 975.0 would pass
  // as equal. The cut lies halfway through the gap of 75 below the 400 high band: 400 + 37.5.
  EXPECT_EQ(sheets[0]["cuts"].dump(), "[437.5]");
  EXPECT_EQ(sheets[0]["height"].dump(), "975");
  // The piece without a customer forms the first band, under an empty customer, so customer A's
  // piece comes second in the placed list.
  EXPECT_EQ(sheets[0]["bands"][0], (Json{{"name", "Customer"}, {"y", 0}, {"h", 400}, {"customer", ""}}));
  EXPECT_EQ(sheets[0]["placed"][1]["customer"], "A");
  // A mode the callers did not normalise is tight; a piece too wide gives null.
  EXPECT_TRUE(call("arrange", Json::array({pieces, 6450, 75, "sideways", 0}))[0]["bands"].empty());
  EXPECT_TRUE(call("arrange", Json::array({Json::array({{{"w", 9000}, {"h", 9000}}}), 6450, 75, "tight", 0}))
                  .is_null());
}

TEST(GeometryEntries, layout_and_free_space_carry_their_tags) {
  const Json lay = call(
      "layout", Json::array({Json::array({{{"w", 400}, {"h", 400}, {"customer", "A"}}}), 1000, 10, "bands"}));
  EXPECT_EQ(lay["regions"][0]["owned"], true);
  // The gap is taken off beside the piece: x = 400 + 10 and w = 1000 - 410. The clip is still the
  // whole band, from edge to edge.
  EXPECT_EQ(lay["free"][0], (Json{{"x", 410},
                                  {"y", 0},
                                  {"w", 590},
                                  {"h", 400},
                                  {"owned", true},
                                  {"customer", "A"},
                                  {"clip", {{"x", 0}, {"y", 0}, {"w", 1000}, {"h", 400}}}}));
  const Json free = call(
      "freeAround", Json::array({100, 50, Json::array({{{"x", 0}, {"y", 0}, {"w", 30}, {"h", 50}}}), 5}));
  EXPECT_EQ(free[0]["x"], 35);
  EXPECT_FALSE(free[0].contains("customer"));
  const Json fillers =
      Json::array({{{"id", "star"}, {"w", 300}, {"h", 200}, {"extra", "kept by the caller"}}});
  // The 300 x 200 filler would fit the 590 x 400 space, so the empty answer comes from ownership
  // and not from size.
  const Json placed = call("fillGaps", Json::array({lay["free"], fillers, true, 400, 10, {{"max", 20}}}));
  EXPECT_TRUE(placed.empty());  // another customer's filler, not marked for any band
  const Json anywhere = call("fillGaps", Json::array({free, fillers, true, 50, 0, Json::object()}));
  EXPECT_TRUE(anywhere.empty());  // 300 x 200 does not fit 65 x 50
}

TEST(GeometryEntries, film_rules_and_hint_by_name) {
  // 12.5 shows as 13, so the half goes upward; the next case shows that a left-out area counts as
  // 0.
  EXPECT_EQ(call("savingsCaption", Json::array({3, 12.5})), "3 extra pieces \u00b7 13 sq in");
  EXPECT_EQ(call("savingsCaption", Json::array({3})), "3 extra pieces \u00b7 0 sq in");
  EXPECT_EQ(call("filmStats", Json::array({{{"packedIn", 12}, {"rate", 1}}}))["cost"], 1.0);
  EXPECT_EQ(call("migrateSettings", Json::array())["layoutMode"], "tight");
  EXPECT_EQ(call("defaultFillGaps", Json::array({{{"fillGaps", false}}})), false);
  EXPECT_EQ(
      call("fillerBandHint", Json::array({"bands", true, Json::array({{{"customer", "B"}, {"shop", false}}}),
                                          Json::array({"A"})})),
      "Fillers from other customers need \"Fill gaps anywhere\" in this mode");
}

TEST(GeometryEntries, malformed_arguments_fail_with_a_clear_text) {
  // Each expected text names the exact field and its limits, so rewording a reader's message or
  // changing a limit breaks these cases.
  EXPECT_EQ(failure("arrange", Json::array({Json::array({{{"w", 0}, {"h", 5}}}), 100, 0, "tight", 0})),
            "pieces[0].w must be a number from 1 to 1000000");
  EXPECT_EQ(failure("arrange", Json::array({Json::array({{{"h", 5}}}), 100, 0, "tight", 0})),
            "pieces[0].w is missing");
  EXPECT_EQ(failure("arrange", Json::array({Json::array(), 100, -1, "tight", 0})),
            "gap must be a number from 0 to 1000000");
  EXPECT_EQ(failure("pack", Json::array({"sizes", 100, 0, true})), "sizes must be a list");
  // Arguments are counted from 1 in the message: the three given leave number 4 missing.
  EXPECT_EQ(failure("pack", Json::array({Json::array({{1, 1}}), 100, 0})), "missing argument 4 (turn)");
  EXPECT_EQ(failure("fillGaps", Json::array({Json::array(), Json::array(), true, 10, 0, {{"max", "all"}}})),
            "opt.max must be a number from -100000 to 100000");
}

}  // namespace
}  // namespace ruvex
