// Reading the sheet asked for: quantities, the design facts of each line, and what a make refuses.
#include "sheet/sheet_request.h"

#include <gtest/gtest.h>

#include "engine/gang_error.h"

namespace ruvex {
namespace {

// Builds one line whose design has no facts. A discarded value stands for a request with no qty
// key at all, which is a different case from a qty sent as null.
Json lineWith(Json qty) {
  Json l = {{"customer", "Acme"}, {"file", "logo.png"}, {"info", nullptr}};
  if (!qty.is_discarded()) l["qty"] = std::move(qty);
  return l;
}

TEST(SheetRequest, a_quantity_is_whole_at_least_one_and_at_most_a_billion) {
  const struct {
    Json qty;
    int64_t expected;
  } cases[] = {
      {Json(Json::value_t::discarded), 1},
      {Json(nullptr), 1},
      {Json("5"), 1},
      {Json(0), 1},
      {Json(-3), 1},
      {Json(2.7), 2},
      {Json(40), 40},
      {Json(1e12), 1000000000},
  };
  // Each quantity is read for both uses, since the rounding and limits must not depend on whether
  // the sheet is planned or made. The library is there only because a make insists on one.
  for (const auto& c : cases) {
    for (RequestUse use : {RequestUse::Plan, RequestUse::Make}) {
      Json args = {{"library", "/lib"}, {"lines", Json::array({lineWith(c.qty)})}};
      EXPECT_EQ(SheetRequest::from(args, use).lines.at(0).qty, c.expected) << c.qty.dump();
    }
  }
}

// The same text must come out by two routes: stored in sizesProblem for a plan, thrown as a
// GangError for a make. In the edge case, two edges of 0.5 use up the whole width of 1, so
// equality is already refused.
TEST(SheetRequest, sizes_a_build_refuses_are_the_plans_problem_and_the_makes_refusal_alike) {
  const std::string sizes = "The sheet's width, edge and gap must be sizes from 0 to 1000 in.";
  const std::string length = "The sheet length must be a size from 0 to 10000 in.";
  const struct {
    Json settings;
    std::string problem;
  } cases[] = {
      {{{"gapIn", -1}}, sizes},
      {{{"widthIn", 1e9}}, sizes},
      {{{"edgeIn", -0.5}}, sizes},
      {{{"widthIn", 1}, {"edgeIn", 0.5}}, "The sheet is no wider than its two edges."},
      {{{"lengthIn", 1e9}}, length},
      {{{"lengthIn", -2}}, length},
      {{{"widthIn", 22}, {"gapIn", 0}, {"lengthIn", 60}}, ""},
  };
  for (const auto& c : cases) {
    Json args = {{"library", "/lib"}, {"lines", Json::array({lineWith(1)})}, {"settings", c.settings}};
    EXPECT_EQ(SheetRequest::from(args, RequestUse::Plan).sizesProblem, c.problem) << c.settings.dump();
    // Stays as it is when the make goes through, so the last case also proves that good sizes are
    // accepted.
    std::string refusal;
    try {
      SheetRequest::from(args, RequestUse::Make);
    } catch (const GangError& e) {
      refusal = e.what();
    }
    EXPECT_EQ(refusal, c.problem) << c.settings.dump();
  }
}

// The first four cases break one rule each, in the order a make checks them, and get past the
// checks before it. The request with an empty list, for example, has a library, so the refusal it
// meets is the one about having nothing to put on the sheet.
TEST(SheetRequest, a_plan_takes_what_it_is_given_where_a_make_refuses_it) {
  const struct {
    Json args;
    const char* refusal;
  } cases[] = {
      {Json::array(), "the arguments of make_sheet must be an object"},
      {Json{{"lines", Json::array({lineWith(1)})}}, "missing argument: library"},
      {Json{{"library", "/lib"}, {"lines", "logo.png"}}, "argument lines must be a list"},
      {Json{{"library", "/lib"}, {"lines", Json::array()}}, "Nothing to put on the sheet."},
      {Json{{"library", "/lib"}, {"lines", Json::array({{{"customer", "../Acme"}, {"file", "logo.png"}}})}},
       nullptr},
  };
  for (const auto& c : cases) {
    // The plan has to cope with the same arguments, even a list in place of the object or a text
    // in place of the lines.
    EXPECT_NO_THROW(SheetRequest::from(c.args, RequestUse::Plan)) << c.args.dump();
    try {
      SheetRequest::from(c.args, RequestUse::Make);
      // Reached only when the make did not throw, which is a failure in every case of this table.
      ADD_FAILURE() << "made " << c.args.dump();
    } catch (const GangError& e) {
      // A null refusal means that any GangError will do: the text for a name such as "../Acme"
      // comes from requirePlainName and is not pinned down here.
      if (c.refusal) {
        EXPECT_EQ(std::string(e.what()), c.refusal);
      }
    }
  }
}

// Odd values in a design's facts are settled once, while the request is read, so later code can
// use the facts without looking at the JSON again. The second line sends null facts and must come
// out as not known.
TEST(SheetRequest, reads_each_design_s_facts_once_with_the_page_s_truth) {
  Json args = {
      {"lines", Json::array({{{"customer", "Acme"},
                              {"file", "logo.png"},
                              {"info",
                               {{"w", 600},
                                {"h", 300},
                                {"dpi", 300},
                                {"dpiSet", 0},
                                {"trim", {{"x", 1}, {"y", 2}, {"w", 3}}},
                                {"profile", {{"kind", "srgb"}}},
                                {"halo", 1},
                                {"filler", ""}}}},
                             {{"customer", "Acme"}, {"file", "gone.png"}, {"info", nullptr}}})},
      {"fillers",
       Json::array({{{"customer", "Shop"}, {"file", "star.png"}, {"info", {{"shopFiller", true}}}}})},
      {"fillerWarnings", Json::array({"one", 2, "two"})}};
  SheetRequest r = SheetRequest::from(args, RequestUse::Plan);
  const DesignFacts& f = r.lines.at(0).facts;
  EXPECT_TRUE(f.known);
  EXPECT_EQ(dpiOf(f), 300);  // a set DPI of 0 is not usable
  EXPECT_FALSE(f.trim);      // a box without all four sides is no box
  // The trim box has no h, so even with trimming asked for the design's full width of 600 is used
  // and not the box's 3.
  EXPECT_EQ(designBox(f, true).w, 600);
  EXPECT_FALSE(f.profile);  // unreadable counts as untagged
  EXPECT_TRUE(f.halo);
  EXPECT_FALSE(f.filler);
  EXPECT_FALSE(r.lines.at(1).facts.known);
  // Missing facts do not fail the request; they turn up as a problem of that one design.
  EXPECT_EQ(designProblem(r.lines.at(1).facts), "Not read yet");
  EXPECT_TRUE(r.fillers.at(0).facts.shopFiller);
  EXPECT_EQ(r.fillerWarnings, (std::vector<std::string>{"one", "two"}));
}

}  // namespace
}  // namespace ruvex
