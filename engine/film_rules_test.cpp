/*
 * Pins down the film cost, caption, settings migration and gap-fill default rules, plus how
 * shortestNumber writes a double. Each test hands a literal JSON record or plain numbers to one
 * function and compares the answer with values worked out by hand. No state is shared, so the
 * tests can run in any order. Much of the weight lies on odd input: missing members, wrong types,
 * null and zero.
 */
#include "engine/film_rules.h"

#include <gtest/gtest.h>

#include "engine/number_text.h"

namespace ruvex {
namespace {

TEST(FilmStats, cost_saving_and_use_of_a_padded_sheet) {
  // Padded length sets the price: 60 in is 5 ft, times 1.2 gives 6. Coverage uses the packed
  // sheet, 22 x 40 = 880 sq in: 440 / 880 = 0.5 for the designs, 484 / 880 = 0.55 with fillers. At
  // density 0.5 the fillers' 44 sq in would need 4 in more film, a third of a foot, so 0.4 is
  // saved.
  const FilmStats s = gangFilmStats_(Json{{"widthIn", 22},
                                          {"packedIn", 40},
                                          {"paddedIn", 60},
                                          {"mainSqIn", 440},
                                          {"fillerSqIn", 44},
                                          {"rate", 1.2}});
  EXPECT_DOUBLE_EQ(s.cost, 6);
  EXPECT_NEAR(s.saved, 0.4, 1e-12);
  EXPECT_DOUBLE_EQ(s.util, 0.55);
  EXPECT_DOUBLE_EQ(s.utilMains, 0.5);
  EXPECT_EQ(s.packedIn, 40);
  EXPECT_EQ(s.paddedIn, 60);
}

TEST(FilmStats, missing_and_zero_inputs) {
  struct Case {
    const char* what;
    Json in;
    double cost, saved, util, utilMains, paddedIn;
  };
  // Coverage and saving divide by the packed area, so a packed length of 0 must give 0 rather than
  // NaN, while the 12 padded inches still cost 1. The text "22" is not converted to a number, and
  // a null paddedIn falls back to packedIn.
  const Case cases[] = {
      {"no padded length: priced by the packed one",
       {{"widthIn", 22}, {"packedIn", 24}, {"mainSqIn", 264}, {"rate", 1.5}},
       3,
       0,
       0.5,
       0.5,
       24},
      {"no rate: nothing costs or saves",
       {{"widthIn", 10}, {"packedIn", 10}, {"mainSqIn", 50}, {"fillerSqIn", 10}},
       0,
       0,
       0.6,
       0.5,
       10},
      {"rate 0", {{"widthIn", 10}, {"packedIn", 10}, {"mainSqIn", 50}, {"rate", 0}}, 0, 0, 0.5, 0.5, 10},
      {"no fillers", {{"widthIn", 10}, {"packedIn", 12}, {"mainSqIn", 60}, {"rate", 2}}, 2, 0, 0.5, 0.5, 12},
      {"nothing packed",
       {{"widthIn", 22}, {"packedIn", 0}, {"paddedIn", 12}, {"mainSqIn", 5}, {"fillerSqIn", 1}, {"rate", 1}},
       1,
       0,
       0,
       0,
       12},
      {"values that are not numbers count as missing",
       {{"widthIn", "22"}, {"packedIn", 12}, {"paddedIn", nullptr}, {"rate", true}},
       0,
       0,
       0,
       0,
       12},
      {"not a record", Json::array(), 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const FilmStats s = gangFilmStats_(c.in);
    EXPECT_DOUBLE_EQ(s.cost, c.cost) << c.what;
    EXPECT_DOUBLE_EQ(s.saved, c.saved) << c.what;
    EXPECT_DOUBLE_EQ(s.util, c.util) << c.what;
    EXPECT_DOUBLE_EQ(s.utilMains, c.utilMains) << c.what;
    EXPECT_DOUBLE_EQ(s.paddedIn, c.paddedIn) << c.what;
  }
}

TEST(SavingsCaption, rounds_square_inches_halves_up_and_keeps_the_plural) {
  // The exact half 12.5 tells the rounding apart: half-to-even would give 12.
  EXPECT_EQ(gangSavingsCaption_(3, 12.5), "3 extra pieces \u00b7 13 sq in");
  EXPECT_EQ(gangSavingsCaption_(1, 12), "1 extra pieces \u00b7 12 sq in");
  EXPECT_EQ(gangSavingsCaption_(2, 12.49), "2 extra pieces \u00b7 12 sq in");
  EXPECT_EQ(gangSavingsCaption_(0, 0), "0 extra pieces \u00b7 0 sq in");
  // A large area must come out in plain digits, without an exponent.
  EXPECT_EQ(gangSavingsCaption_(40, 123456789.5), "40 extra pieces \u00b7 123456790 sq in");
}

TEST(MigrateSettings, fills_what_older_files_lacked_and_keeps_the_rest) {
  const Json upright = gangMigrateSettings_(Json{{"turn", false}});
  EXPECT_EQ(upright, (Json{{"turn", false},
                           {"layoutMode", "upright"},
                           {"filmCostPerFt", "1.20"},
                           {"drawCuts", false},
                           {"fillerMax", 20}}));
  // A saved layoutMode wins over the old switch. Without one, only a turn of exactly false gives
  // upright; the number 0 gives tight.
  EXPECT_EQ(gangMigrateSettings_(Json{{"layoutMode", "rows"}, {"turn", false}})["layoutMode"], "rows");
  EXPECT_EQ(gangMigrateSettings_(Json{{"turn", true}})["layoutMode"], "tight");
  EXPECT_EQ(gangMigrateSettings_(Json{{"turn", 0}})["layoutMode"], "tight");
  // Empty text and null both count as no price, but a fillerMax of 0 is a real choice and must not
  // be replaced by 20.
  EXPECT_EQ(gangMigrateSettings_(Json{{"filmCostPerFt", ""}})["filmCostPerFt"], "1.20");
  EXPECT_EQ(gangMigrateSettings_(Json{{"filmCostPerFt", nullptr}})["filmCostPerFt"], "1.20");
  EXPECT_EQ(gangMigrateSettings_(Json{{"filmCostPerFt", "2.5"}})["filmCostPerFt"], "2.5");
  EXPECT_EQ(gangMigrateSettings_(Json{{"drawCuts", true}, {"fillerMax", 0}})["fillerMax"], 0);
  const Json fresh = gangMigrateSettings_(nullptr);
  EXPECT_EQ(
      fresh,
      (Json{{"layoutMode", "tight"}, {"filmCostPerFt", "1.20"}, {"drawCuts", false}, {"fillerMax", 20}}));
  // Unknown members survive in their place, and the saved record itself is left alone.
  const Json saved{{"widthIn", 22}, {"someday", {{"a", 1}}}};
  const Json out = gangMigrateSettings_(saved);
  // Holds only if members keep insertion order and defaults are appended; sorted by key, drawCuts
  // would come first.
  EXPECT_EQ(out.begin().key(), "widthIn");
  EXPECT_EQ(out["someday"], saved["someday"]);
  EXPECT_EQ(saved.size(), 2u);
}

TEST(DefaultFillGaps, follows_a_saved_choice_else_starts_on) {
  EXPECT_TRUE(gangDefaultFillGaps_(Json::object()));
  EXPECT_TRUE(gangDefaultFillGaps_(nullptr));
  // A fillGaps member that is present but null means off, whereas a record without the member
  // means on.
  for (const Json& off : {Json(false), Json(0), Json(""), Json(nullptr)}) {
    EXPECT_FALSE(gangDefaultFillGaps_(Json{{"fillGaps", off}})) << off.dump();
  }
  // Any non-empty text counts as on, even "no", and so does an empty list.
  for (const Json& on : {Json(true), Json(1), Json("no"), Json::array()}) {
    EXPECT_TRUE(gangDefaultFillGaps_(Json{{"fillGaps", on}})) << on.dump();
  }
}

TEST(ShortestNumber, writes_numbers_as_people_do) {
  EXPECT_EQ(shortestNumber(1e9), "1000000000");
  EXPECT_EQ(shortestNumber(-0.0), "0");
  EXPECT_EQ(shortestNumber(0.1), "0.1");
  EXPECT_EQ(shortestNumber(2.5), "2.5");
}

}  // namespace
}  // namespace ruvex
