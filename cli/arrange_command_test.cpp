// gangsheet arrange as a program: standard input, output, error and exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "cli/program_run.h"
#include "engine/json.h"

namespace ruvex {
namespace {

using testing::ProgramRun;
using testing::slurp;

// Takes the arguments as one command-line string and the text for standard input; the result holds
// the exit status and both output streams.
ProgramRun gangsheet(const std::string& args, const std::string& input) {
  return testing::runGangsheet(args, input);
}

TEST(ArrangeCommand, lays_out_the_sample_with_whole_numbers_and_fillers) {
  const ProgramRun r = gangsheet("arrange", slurp(std::string(RUVEX_SOURCE_DIR) + "/samples/arrange.json"));
  // An ASSERT, so that a failed run stops here with its error text instead of going on to parse an
  // empty output.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.err.empty());
  const Json out = Json::parse(r.out);
  ASSERT_EQ(out["sheets"].size(), 1u);
  const Json& sheet = out["sheets"][0];
  // Compares the keys in the order written, not just their presence; sorted keys would put "bands"
  // first and fail.
  EXPECT_EQ(std::vector<std::string>({"height", "placed", "cuts", "bands", "fillers"}), [&] {
    std::vector<std::string> keys;
    for (const auto& [k, v] : sheet.items()) keys.push_back(k);
    return keys;
  }());
  EXPECT_EQ(sheet["placed"].size(), 4u);
  EXPECT_TRUE(sheet["height"].is_number_integer());
  // The text is compared, not the values, because 3000 and 3000.0 are equal as numbers but must be
  // written without the fraction.
  EXPECT_EQ(sheet["placed"][0].dump(),
            R"({"i":0,"x":0,"y":0,"w":3000,"h":1500,"turned":false,"customer":"Acme"})");
  EXPECT_FALSE(sheet["fillers"].empty());
  EXPECT_EQ(sheet["fillers"][0]["id"], "Shop / star.png");
  EXPECT_EQ(r.out.find(".0,"), std::string::npos);
}

TEST(ArrangeCommand, splits_over_sheets_and_writes_half_pixel_cuts_as_decimals) {
  // At 6000 px high the pieces exceed the 4800 px sheet, so they must turn to 6000 × 3000, which
  // fits the 6450 px width. Two of them need 3000 + 75 + 3000 = 6075 px, so the second goes on a
  // sheet of its own.
  const ProgramRun tight =
      gangsheet("arrange", R"({"pieces": [{"w": 3000, "h": 6000}, {"w": 3000, "h": 6000}],
      "usable": 6450, "gap": 75, "mode": "tight", "maxLen": 4800})");
  ASSERT_EQ(tight.status, 0) << tight.err;
  const Json sheets = Json::parse(tight.out)["sheets"];
  ASSERT_EQ(sheets.size(), 2u);
  EXPECT_EQ(sheets[1]["placed"][0]["i"], 1);
  EXPECT_EQ(sheets[1]["placed"][0]["turned"], true);

  // Two pieces fill a row exactly: 100 + 15 + 100 = 215. The first row is 500 px high and the cut
  // runs through the middle of the 15 px gap, at 500 + 7.5 = 507.5.
  const ProgramRun rows = gangsheet("arrange", R"({"pieces": [{"w": 100, "h": 500}, {"w": 100, "h": 400},
      {"w": 100, "h": 400}, {"w": 100, "h": 100}], "usable": 215, "gap": 15, "mode": "rows", "maxLen": 0})");
  ASSERT_EQ(rows.status, 0) << rows.err;
  EXPECT_NE(rows.out.find(R"("cuts":[507.5])"), std::string::npos) << rows.out;
}

TEST(ArrangeCommand, an_unknown_mode_is_tight_and_an_impossible_piece_gives_null) {
  const std::string pieces = R"("pieces": [{"w": 5000, "h": 300}, {"w": 300, "h": 5000, "customer": "B"}],
      "usable": 6450, "gap": 75, "maxLen": 0)";
  // The outputs are compared whole, so the fallback has to give the very layout that "tight"
  // gives.
  const ProgramRun odd = gangsheet("arrange", "{" + pieces + R"(, "mode": "zigzag"})");
  const ProgramRun tight = gangsheet("arrange", "{" + pieces + R"(, "mode": "tight"})");
  ASSERT_EQ(odd.status, 0) << odd.err;
  EXPECT_EQ(odd.out, tight.out);
  // At 7000 px both ways, turning can't bring the piece within 6450 px. That is an answer, not a
  // failure, hence status 0.
  const ProgramRun none =
      gangsheet("arrange", R"({"pieces": [{"w": 7000, "h": 7000}], "usable": 6450, "gap": 75,
      "mode": "tight", "maxLen": 0})");
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "{\"sheets\":null}\n");
  // No pieces is a different result from an impossible piece: an empty list, not null.
  const ProgramRun empty =
      gangsheet("arrange", R"({"pieces": [], "usable": 6450, "gap": 75, "mode": "bands", "maxLen": 0})");
  EXPECT_EQ(empty.out, "{\"sheets\":[]}\n");
}

// 37 fronts 11 in wide: the packer lays them one per row on 22 in film, the deeper search turns
// them two abreast; the standard search gives the packer's layout.
TEST(ArrangeCommand, search_standard_or_deep) {
  Json pieces = Json::array();
  for (int c = 0; c < 37; ++c) pieces.push_back(Json{{"w", 3300}, {"h", 3105}});
  // Two upright need 3300 + 75 + 3300 = 6675 px, more than the 6450 available; two turned need
  // 3105 + 75 + 3105 = 6285 and fit.
  const std::string request =
      Json{{"pieces", pieces}, {"usable", 6450}, {"gap", 75}, {"mode", "tight"}, {"maxLen", 0}}.dump();
  const ProgramRun byDefault = gangsheet("arrange", request);
  const ProgramRun deep = gangsheet("arrange --search deep", request);
  const ProgramRun standard = gangsheet("arrange --search standard", request);
  ASSERT_EQ(deep.status, 0) << deep.err;
  ASSERT_EQ(standard.status, 0) << standard.err;
  // Shows that deep is the default and also that two separate runs of the search agree.
  EXPECT_EQ(byDefault.out, deep.out);
  const double deepH = Json::parse(deep.out)["sheets"][0]["height"].get<double>();
  const double standardH = Json::parse(standard.out)["sheets"][0]["height"].get<double>();
  // 37 rows of 3105 px plus the 75 px gap, less the gap after the last row: 117,585 px.
  EXPECT_EQ(standardH, 37 * 3180 - 75);
  // Turned pairs take 19 rows, the last with a single piece, each 3300 + 75 px: at most 64,050 px.
  // An upper bound leaves room for a still shorter layout.
  EXPECT_LE(deepH, 19 * 3375 - 75);

  // The first command lacks the value and the second has an unknown one; both must give the same
  // message.
  for (const char* bad : {"arrange --search", "arrange --search quick"}) {
    const ProgramRun r = gangsheet(bad, request);
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_EQ(r.err, "gangsheet arrange: --search takes \"standard\" or \"deep\"\n") << bad;
  }
}

TEST(ArrangeCommand, malformed_requests_exit_2_with_one_line) {
  // The members that are in order, shared by the cases so that each has one mistake to report.
  const std::string ok = R"("usable": 6450, "gap": 75, "mode": "tight", "maxLen": 0)";
  struct Case {
    std::string input;
    std::string message;
  };
  // Messages are matched as parts of the error line, so some give just its beginning. The indexed
  // names, such as pieces[0].w, check that the error points at the exact member.
  const Case cases[] = {
      {"not json", "the request is not valid JSON"},
      {"[1, 2]", "the request must be a JSON object"},
      {"{" + ok + "}", "request.pieces is missing"},
      {R"({"pieces": [{"w": 10, "h": 10}], "gap": 75, "mode": "tight", "maxLen": 0})",
       "request.usable is missing"},
      {R"({"pieces": [{"w": "10", "h": 10}], )" + ok + "}",
       "pieces[0].w must be a whole number from 1 to 1000000"},
      {R"({"pieces": [{"w": 10, "h": 0}], )" + ok + "}",
       "pieces[0].h must be a whole number from 1 to 1000000"},
      {R"({"pieces": [{"w": 10.5, "h": 10}], )" + ok + "}", "pieces[0].w must be a whole number"},
      {R"({"pieces": [{"w": 10, "h": 10, "customer": 7}], )" + ok + "}", "pieces[0].customer must be a text"},
      {R"({"pieces": [], "usable": 6450, "gap": -1, "mode": "tight", "maxLen": 0})",
       "gap must be a whole number"},
      {R"({"pieces": [], "usable": 6450, "gap": 5, "mode": 3, "maxLen": 0})", "mode must be a text"},
      {R"({"pieces": [], )" + ok + R"(, "fillers": [{"id": "a", "w": 0, "h": 5}]})", "fillers[0].w must be"},
      {R"({"pieces": [], )" + ok + R"(, "allowRot": "yes"})", "allowRot must be true or false"},
      {R"({"pieces": [], )" + ok + R"(, "maxFill": 100000})", "maxFill must be a whole number from 0 to 500"},
  };
  for (const Case& c : cases) {
    const ProgramRun r = gangsheet("arrange", c.input);
    EXPECT_EQ(r.status, 2) << c.input;
    EXPECT_TRUE(r.out.empty()) << c.input;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.input << " -> " << r.err;
    // The first line break must be the last character, which means exactly one line. This relies
    // on the check above to rule out an empty error text.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
}

TEST(ArrangeCommand, help_describes_the_request) {
  // The top-level help names arrange only if the command registered itself at start-up.
  const ProgramRun top = gangsheet("--help", "");
  EXPECT_EQ(top.status, 0);
  EXPECT_NE(top.out.find("arrange"), std::string::npos);
  const ProgramRun own = gangsheet("arrange --help", "");
  EXPECT_EQ(own.status, 0);
  EXPECT_NE(own.out.find("maxLen"), std::string::npos);
  // An unknown argument is refused without a request having been given.
  EXPECT_EQ(gangsheet("arrange --bogus", "").status, 2);
}

}  // namespace
}  // namespace ruvex
