// The live plan: problems, notes, sizes, fit, fillers, lengths and the modes' costs.
#include "sheet/plan.h"

#include <gtest/gtest.h>

namespace ruvex {
namespace {

// Facts of a design of w × h pixels at dpi, trimmed to the whole picture unless a box is given.
Json facts(double w, double h, double dpi, Json extra = Json::object()) {
  Json f = {
      {"v", 3},
      {"size", 1},
      {"modified", 1},
      {"w", w},
      {"h", h},
      {"dpi", dpi},
      {"depth", 8},
      {"profile",
       {{"kind", "none"}, {"space", "RGB "}, {"name", "no profile"}, {"srgbLike", true}, {"key", "srgb"}}},
      {"trim", {{"x", 0}, {"y", 0}, {"w", w}, {"h", h}}},
      {"exact", true}};
  // An extra replaces a whole top-level value and nothing is merged inside objects, so a test that
  // gives its own trim or profile writes that object out in full.
  for (auto it = extra.begin(); it != extra.end(); ++it) f[it.key()] = it.value();
  return f;
}

// A null info stands for a file that was not found. The quantity is an int here, so a test with a
// larger one builds its line by hand.
Json line(const std::string& customer, const std::string& file, int qty, Json info) {
  return Json{{"customer", customer}, {"file", file}, {"qty", qty}, {"info", std::move(info)}};
}

// The defaults the expected numbers rest on: at 300 DPI the 22 in width is 6600 pixels, and the
// edge and the gap are 75 pixels each. A lengthIn of 0 sets no length, so the sheet ends where its
// content does. Film at 1.20 a foot makes 60 in cost 6.
Json settings(Json extra = Json::object()) {
  Json s = {{"widthIn", 22},           {"lengthIn", 0},  {"padToLength", true},   {"edgeIn", 0.25},
            {"gapIn", 0.25},           {"trim", true},   {"layoutMode", "tight"}, {"fillGaps", false},
            {"filmCostPerFt", "1.20"}, {"fillerMax", 20}};
  for (auto it = extra.begin(); it != extra.end(); ++it) s[it.key()] = it.value();
  return s;
}

// Builds the same four-key object that the plan_sheet command takes and hands it straight to
// planSheet, so these tests need no disk and no command table.
Json plan(Json lines, Json st, Json fillers = Json::array(), Json warnings = Json::array()) {
  return planSheet(Json{{"lines", std::move(lines)},
                        {"settings", std::move(st)},
                        {"fillers", std::move(fillers)},
                        {"fillerWarnings", std::move(warnings)}});
}

TEST(Plan, places_every_copy_on_the_grid_with_the_edges_added) {
  // 600 × 300 at 150 DPI is 1200 × 600 on the grid; trimmed to 500 × 200 it is 1000 × 400.
  Json p = plan(
      Json::array({line("Acme", "logo.png", 3,
                        facts(600, 300, 150, {{"trim", {{"x", 50}, {"y", 50}, {"w", 500}, {"h", 200}}}})),
                   line("Bob", "cat.png", 2, facts(300, 300, 300))}),
      settings());
  EXPECT_EQ(p["problems"], Json::array());
  EXPECT_EQ(p["notes"], Json::array());
  EXPECT_EQ(p["dpi"], 300);
  EXPECT_EQ(p["count"], 5);
  ASSERT_EQ(p["sheets"].size(), 1u);
  const Json& s = p["sheets"][0];
  EXPECT_EQ(s["W"], 6600);
  int logos = 0, cats = 0;
  double bottom = 0;
  for (const Json& c : s["placed"]) {
    // The 0.25 in edge is 75 pixels on the 300 DPI grid, and no copy may reach into it on the
    // left, the top or the right.
    EXPECT_GE(c["x"].get<double>(), 75);
    EXPECT_GE(c["y"].get<double>(), 75);
    EXPECT_LE(c["x"].get<double>() + c["w"].get<double>(), 6600 - 75);
    // The lowest edge of all copies is gathered here because, with no length chosen, the sheet's
    // height is checked against it below.
    bottom = std::max(bottom, c["y"].get<double>() + c["h"].get<double>());
    if (c["line"] == 0) {
      ++logos;
      EXPECT_EQ(c["pw"], 1000);
      EXPECT_EQ(c["ph"], 400);
      // The box stays in the file's own pixels, while pw and ph are grid pixels: 500 × 200 at 150
      // DPI prints as 1000 × 400 at 300.
      EXPECT_EQ(c["box"], Json::parse(R"({"x":50,"y":50,"w":500,"h":200})"));
    } else {
      ++cats;
      EXPECT_EQ(c["pw"], 300);
    }
  }
  EXPECT_EQ(logos, 3);
  EXPECT_EQ(cats, 2);
  // The sheet closes one 75-pixel edge below its lowest copy, and packedIn is that same height
  // divided by 300.
  EXPECT_EQ(s["H"], bottom + 75);
  EXPECT_DOUBLE_EQ(p["packedIn"].get<double>(), (bottom + 75) / 300);
  // Areas are in square inches, 90000 grid pixels each: 1200000 for the logos and 180000 for the
  // cats make 1380000, or about 15.33. Gaps and edges don't count.
  EXPECT_DOUBLE_EQ(p["mainSq"].get<double>(), (3 * 1000 * 400 + 2 * 300 * 300) / 90000.0);
  // With trimming off the whole picture is used.
  Json whole = plan(
      Json::array({line("Acme", "logo.png", 1,
                        facts(600, 300, 150, {{"trim", {{"x", 50}, {"y", 50}, {"w", 500}, {"h", 200}}}}))}),
      settings({{"trim", false}}));
  EXPECT_EQ(whole["sheets"][0]["placed"][0]["pw"], 1200);
}

TEST(Plan, one_unusable_line_keeps_the_whole_sheet_from_being_planned) {
  Json noDpi = facts(100, 100, 0);
  // The helper takes the DPI as a number, so the null of a file that carries none has to be set
  // afterwards.
  noDpi["dpi"] = nullptr;
  Json p = plan(Json::array({line("Acme", "ok.png", 1, facts(300, 300, 300)),
                             line("Acme", "nodpi.png", 2, noDpi), line("Bob", "gone.png", 1, nullptr)}),
                settings());
  // Problems come in the order of the lines, each under its customer and file, and the first bad
  // line does not hide the second.
  EXPECT_EQ(p["problems"], Json::array({"Acme / nodpi.png: No DPI saved in the file — set its print width",
                                        "Bob / gone.png: Not found — was it moved or renamed?"}));
  EXPECT_EQ(p["sheets"], Json::array());
  // A plan with problems still has a sheets key, as an empty array, but no count, so a reader must
  // check the problems before using the totals.
  EXPECT_FALSE(p.contains("count"));

  Json none = plan(Json::array({line("Bob", "gone.png", 1, nullptr)}), settings());
  EXPECT_EQ(none["problems"], Json::array({"Bob / gone.png: Not found — was it moved or renamed?"}));
  // With no facts from any line there is no grid resolution to report, so the key is left out.
  EXPECT_FALSE(none.contains("dpi"));
}

TEST(Plan, a_dpi_of_zero_or_below_or_past_any_printers_is_no_dpi_and_a_problem_of_its_own_line) {
  Json negative = facts(300, 300, -300);
  Json zeroSet = facts(300, 300, 0, Json{{"dpiSet", 0}});
  // The file's own 300 DPI is good and only the set value is bad, so this line must stay off the
  // problem list while the other three are on it.
  Json badSetOwnFine = facts(600, 300, 300, Json{{"dpiSet", -150}});
  // A pHYs of 0xFFFFFFFF per metre: 109 million DPI, which would print as a one-pixel speck.
  Json speck = facts(300, 300, 109095113.6);
  Json p = plan(Json::array({line("Acme", "neg.png", 1, negative), line("Acme", "zero.png", 1, zeroSet),
                             line("Acme", "own.png", 1, badSetOwnFine), line("Acme", "speck.png", 1, speck)}),
                settings());
  EXPECT_EQ(p["problems"], Json::array({"Acme / neg.png: No DPI saved in the file — set its print width",
                                        "Acme / zero.png: No DPI saved in the file — set its print width",
                                        "Acme / speck.png: No DPI saved in the file — set its print width"}));
  EXPECT_EQ(p["sheets"], Json::array());

  // A set DPI that is not usable leaves the file's own: 600 px at 300 DPI is 2 in, 600 px on the grid.
  Json own = plan(Json::array({line("Acme", "own.png", 1, badSetOwnFine)}), settings());
  EXPECT_EQ(own["problems"], Json::array());
  EXPECT_EQ(own["sheets"][0]["placed"][0]["pw"], 600);
}

TEST(Plan, clashing_colour_profiles_give_the_engine_text_and_no_notes) {
  Json adobe = facts(300, 300, 300,
                     {{"profile",
                       {{"kind", "icc"},
                        {"space", "RGB "},
                        {"name", "Adobe RGB (1998)"},
                        {"srgbLike", false},
                        {"key", "RGB |adobe rgb (1998)"}}}});
  // The second design carries the halo flag, which would give a note in a plan that succeeds. The
  // missing notes key below shows that a profile clash ends the plan before notes are written.
  Json p = plan(Json::array({line("A", "a.png", 1, adobe),
                             line("C", "c.png", 1, facts(300, 300, 300, {{"halo", true}}))}),
                settings());
  // A file with no profile counts as sRGB, so it clashes with Adobe RGB just as a tagged sRGB file
  // would.
  EXPECT_EQ(p["problems"],
            Json::array({"The colour profiles don't match, so some colours would print wrong: A / a.png is "
                         "Adobe RGB (1998); C / c.png is sRGB or no profile. Save them all as sRGB (or all "
                         "with the same profile)."}));
  EXPECT_FALSE(p.contains("notes"));
  EXPECT_EQ(p["sheets"], Json::array());

  Json cmyk = facts(300, 300, 300,
                    {{"profile",
                      {{"kind", "icc"},
                       {"space", "CMYK"},
                       {"name", "Coated"},
                       {"srgbLike", false},
                       {"key", "CMYK|coated"}}}});
  // A CMYK file is refused even on its own, with no other profile to clash with, and the message
  // names its line.
  Json q = plan(Json::array({line("A", "print.png", 1, cmyk)}), settings());
  EXPECT_EQ(q["problems"],
            Json::array({"A / print.png: It is tagged with a CMYK colour profile (Coated). Re-save it as RGB "
                         "with the sRGB profile, then add it again."}));
}

TEST(Plan, a_design_wider_than_the_sheet_goes_on_turned_only_where_the_mode_turns) {
  // Unturned, 6900 pixels and two 75-pixel edges need 7050, more than the 6600 of the sheet.
  // Turned, the design is only 1500 wide and fits easily.
  Json wide = facts(6900, 1500, 300);  // 23 × 5 in
  Json upright =
      plan(Json::array({line("Acme", "wide.png", 1, wide)}), settings({{"layoutMode", "upright"}}));
  EXPECT_EQ(upright["problems"], Json::array({"Acme / wide.png (23 × 5 in) does not fit the sheet"}));
  EXPECT_EQ(upright["sheets"], Json::array());

  Json tight = plan(Json::array({line("Acme", "wide.png", 1, wide)}), settings({{"lengthIn", 60}}));
  ASSERT_EQ(tight["problems"], Json::array());
  const Json& c = tight["sheets"][0]["placed"][0];
  EXPECT_EQ(c["turned"], true);
  // The placed w and h are the size as it lies on the sheet, so for a turned copy they are the
  // design's height and width swapped.
  EXPECT_EQ(c["w"], 1500);
  EXPECT_EQ(c["h"], 6900);
  // Upright cannot arrange it, so the comparison shows a cost of 0 for that mode.
  Json costs = tight["modes"];
  ASSERT_EQ(costs.size(), 4u);
  // The cost is for the padded 60 in, 5 ft at 1.20, while lengthIn is the film in use: 6900 + 150
  // = 7050 pixels, or 23.5 in.
  EXPECT_EQ(costs[0],
            Json::parse(R"({"mode":"tight","label":"Tight Pack","cost":6.0,"on":true,"lengthIn":23.5})"));
  EXPECT_EQ(costs[3]["mode"], "upright");
  EXPECT_EQ(costs[3]["cost"], 0);
  EXPECT_EQ(costs[1]["label"], "Rows");
  EXPECT_EQ(costs[2]["label"], "Group by customer");

  // 23 in does not fit a 20 in long sheet either way.
  Json shortSheet = plan(Json::array({line("Acme", "wide.png", 1, wide)}), settings({{"lengthIn", 20}}));
  EXPECT_EQ(shortSheet["problems"], Json::array({"Acme / wide.png (23 × 5 in) does not fit the sheet"}));
}

TEST(Plan, a_chosen_length_is_paid_for_in_full_only_when_sheets_are_padded) {
  // 11850 pixels of content plus two 75-pixel edges is 40 in.
  Json tall = facts(1000, 11850, 300);
  Json padded = plan(Json::array({line("Acme", "tall.png", 1, tall)}), settings({{"lengthIn", 60}}));
  EXPECT_DOUBLE_EQ(padded["packedIn"].get<double>(), 40);
  EXPECT_DOUBLE_EQ(padded["paddedIn"].get<double>(), 60);
  EXPECT_EQ(padded["sheets"][0]["H"], 18000);
  EXPECT_DOUBLE_EQ(padded["film"]["cost"].get<double>(), 6);
  EXPECT_DOUBLE_EQ(padded["modes"][0]["cost"].get<double>(), 6);
  // Every mode pays for the whole 60 in; the film its designs take up tells the modes apart.
  EXPECT_DOUBLE_EQ(padded["modes"][0]["lengthIn"].get<double>(), 40);

  Json unpadded = plan(Json::array({line("Acme", "tall.png", 1, tall)}),
                       settings({{"lengthIn", 60}, {"padToLength", false}}));
  EXPECT_DOUBLE_EQ(unpadded["packedIn"].get<double>(), 40);
  EXPECT_DOUBLE_EQ(unpadded["paddedIn"].get<double>(), 40);
  EXPECT_EQ(unpadded["sheets"][0]["H"], 12000);
  // Without padding only the 40 in in use are paid for: 3⅓ ft at 1.20 is 4.
  EXPECT_DOUBLE_EQ(unpadded["film"]["cost"].get<double>(), 4);

  // Three 10 in wide ones on 60 in sheets: two side by side, the third on a second sheet.
  Json three =
      plan(Json::array({line("Acme", "tall.png", 3, facts(3000, 11850, 300))}), settings({{"lengthIn", 60}}));
  EXPECT_EQ(three["sheets"].size(), 2u);
  EXPECT_DOUBLE_EQ(three["paddedIn"].get<double>(), 120);
}

TEST(Plan, the_halo_note_names_each_file_once_and_filler_warnings_follow) {
  Json soft = facts(300, 300, 300, {{"halo", true}});
  Json lines =
      Json::array({line("Acme", "logo.png", 1, soft), line("Bob", "logo.png", 1, soft),
                   line("Bob", "glow.png", 1, soft), line("Bob", "crisp.png", 1, facts(300, 300, 300))});
  Json warnings =
      Json::array({"Shop / star.png could not be read (not a PNG file), so it was not used as a filler."});
  Json p = plan(lines, settings({{"fillGaps", true}}), Json::array(), warnings);
  // Acme and Bob each have a logo.png, but the note lists bare file names without the customer, so
  // the name appears once.
  EXPECT_EQ(p["notes"], Json::array({"White-ink halo risk (soft, semi-transparent edges): logo.png, glow.png",
                                     warnings[0]}));
  Json off = plan(lines, settings({{"fillGaps", false}}), Json::array(), warnings);
  // With gap filling off, the warning about an unused filler has no meaning and is dropped, which
  // leaves the halo note alone.
  EXPECT_EQ(off["notes"].size(), 1u);
}

TEST(Plan, fillers_fill_the_gaps_and_are_counted_by_design) {
  Json star = facts(150, 150, 300, {{"filler", true}});
  Json moon = facts(100, 200, 300, {{"filler", true}, {"shopFiller", true}});
  // This design lacks the filler flag, so being in the fillers list is not enough for it to be
  // placed.
  Json unmarked = facts(100, 100, 300);
  Json fillers = Json::array({Json{{"customer", "Shop"}, {"file", "star.PNG"}, {"info", star}},
                              Json{{"customer", "Shop"}, {"file", "moon.png"}, {"info", moon}},
                              Json{{"customer", "Shop"}, {"file", "plain.png"}, {"info", unmarked}}});
  Json lines = Json::array({line("Acme", "big.png", 1, facts(3000, 1500, 300))});
  Json p = plan(lines, settings({{"fillGaps", true}, {"fillerMax", 7}}), fillers);
  const Json& placed = p["sheets"][0]["placed"];
  int stars = 0, moons = 0;
  for (const Json& c : placed) {
    // Ordinary copies carry no filler key at all, which is how the two kinds are told apart in the
    // placed list.
    if (!c.contains("filler")) continue;
    if (c["spec"] == "Shop / star.PNG") ++stars;
    if (c["spec"] == "Shop / moon.png") ++moons;
    EXPECT_NE(c["spec"], "Shop / plain.png");
  }
  // The larger design fills every hole first (star 150 × 150 = 22500 px, moon 100 × 200 = 20000 px)
  // and the cap of 7 is reached before the moon is tried; the label loses its ".PNG".
  EXPECT_EQ(stars, 7);
  EXPECT_EQ(moons, 0);
  EXPECT_EQ(p["fillerCount"], 7);
  EXPECT_EQ(p["fillerList"], Json::array({"star × 7"}));
  EXPECT_GT(p["fillSq"].get<double>(), 0);
  EXPECT_GT(p["film"]["saved"].get<double>(), 0);

  Json off = plan(lines, settings({{"fillGaps", false}}), fillers);
  EXPECT_EQ(off["fillerCount"], 0);
  EXPECT_EQ(off["fillerList"], Json::array());
}

// The modes are compared by length, which gap fillers never change: each mode costs the same with
// fillers placed as without, on sheets of any length.
TEST(Plan, the_modes_cost_the_same_whether_gaps_are_filled_or_not) {
  Json fillers =
      Json::array({Json{{"customer", "Shop"},
                        {"file", "star.png"},
                        {"info", facts(150, 150, 300, {{"filler", true}, {"shopFiller", true}})}}});
  // The seven and five copies cover about 48.9 million pixels and a 24 in sheet has 47.5 million,
  // so the second pass needs more than one sheet.
  Json lines = Json::array({line("Acme", "big.png", 7, facts(3000, 1500, 300)),
                            line("Bravo", "tall.png", 5, facts(1200, 2900, 300))});
  for (double length : {0.0, 24.0}) {
    Json on =
        plan(lines, settings({{"fillGaps", true}, {"lengthIn", length}, {"layoutMode", "rows"}}), fillers);
    Json off =
        plan(lines, settings({{"fillGaps", false}, {"lengthIn", length}, {"layoutMode", "rows"}}), fillers);
    // If no filler were placed, the two plans would be alike and the comparison below would prove
    // nothing.
    ASSERT_GT(on["fillerCount"].get<int>(), 0);
    EXPECT_EQ(on["modes"], off["modes"]) << length;
  }
}

TEST(Plan, bands_carry_their_cuts_and_names_down_by_the_edge) {
  // Bravo is listed first on purpose: the bands must come out in order of customer name, not in
  // the order of the lines.
  Json lines = Json::array(
      {line("bravo", "b.png", 1, facts(600, 600, 300)), line("acme", "a.png", 1, facts(600, 600, 300))});
  Json p = plan(lines, settings({{"layoutMode", "bands"}}));
  const Json& s = p["sheets"][0];
  ASSERT_EQ(s["bands"].size(), 2u);
  EXPECT_EQ(s["bands"][0], Json::parse(R"({"name":"acme","y":75.0})"));
  EXPECT_EQ(s["bands"][1]["y"], 75 + 600 + 75);
  // The acme band ends at 675 and bravo starts at 750, so the cut runs through the middle of the
  // 75-pixel gap, at 712.5. Two bands need one cut.
  EXPECT_EQ(s["cuts"], Json::array({75 + 600 + 37.5}));
  EXPECT_EQ(p["modes"][2]["on"], true);
}

TEST(Plan, refuses_more_copies_than_a_build_makes_before_laying_any_out) {
  // Each quantity is under the limit by itself, but together they make 100001, so the check has to
  // be on the sum.
  Json p = plan(Json::array({line("Acme", "a.png", 60000, facts(30, 30, 300)),
                             line("Acme", "b.png", 40001, facts(30, 30, 300))}),
                settings());
  EXPECT_EQ(p["problems"], Json::array({"A build can make at most 100000 copies."}));
  EXPECT_EQ(p["sheets"], Json::array());
  // 1e15 is beyond an int, so the line is written out as JSON with a floating-point quantity. It
  // must give the same refusal and not wrap round to a small count.
  Json huge =
      plan(Json::array(
               {Json{{"customer", "Acme"}, {"file", "a.png"}, {"qty", 1e15}, {"info", facts(30, 30, 300)}}}),
           settings());
  EXPECT_EQ(huge["problems"], Json::array({"A build can make at most 100000 copies."}));
}

TEST(Plan, inch_text_is_hundredths_in_shortest_form) {
  EXPECT_EQ(inchText(22), "22");
  EXPECT_EQ(inchText(11.5), "11.5");
  EXPECT_EQ(inchText(0.254), "0.25");
  // A length a hair under 23 from floating-point arithmetic must be rounded to hundredths, since
  // cutting it off would give 22.99.
  EXPECT_EQ(inchText(23.0 - 1e-12), "23");
}

}  // namespace
}  // namespace ruvex
