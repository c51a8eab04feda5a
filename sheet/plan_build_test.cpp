// The live plan is what the build makes: for designs whose facts are exact, every planned sheet's
// size and placements equal the written sheet's, in every mode, with and without a length limit,
// padding and gap fillers.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>

#include "disk/memory_backend.h"
#include "disk/path_parts.h"
#include "engine/gang_error.h"
#include "engine/png_test_util.h"
#include "library/design_facts.h"
#include "sheet/make_sheet.h"
#include "sheet/plan.h"
#include "sheet/sheet_names.h"

namespace ruvex {
namespace {

using Px = std::array<uint8_t, 4>;
const std::string kLibrary = "/Demo Library";

// One copy on a sheet: what it is, where, its size as placed, turned, filler.
using Spot = std::tuple<std::string, double, double, double, double, bool, bool>;

// The recipe for one test design. SetUp turns it into a PNG in the library and into a line or a
// filler with its facts.
struct Design {
  std::string customer;
  std::string file;
  uint32_t w, h;  // pixels
  // DPI is this times 0.0254: 11811 gives 299.9994 and 5906 gives 150.01, so the resolutions are
  // near the round figures, not equal to them.
  uint32_t ppm;   // pHYs pixels per metre
  int qty;
  // A filler goes to fillers_ instead of lines_, and its qty is not used.
  bool filler = false;
  bool shop = false;
};

// Designs of 72 to 600 DPI with transparent margins of their own sizes, a soft corner and a dust
// speck (which neither the facts' trim nor the build's sees).
std::vector<uint8_t> designPng(const Design& d, uint32_t seed) {
  // A fixed seed gives the same margins on every run, so a mismatch can be repeated.
  std::mt19937 gen(seed);
  auto rng = [&] { return static_cast<uint32_t>(gen()); };
  // Side margins are at most a twentieth of the width each, top and bottom at most a quarter of
  // the height, so at least nine tenths of the width and half the height remain as art. For
  // logo.png, 301 wide, left is 0 to 15.
  uint32_t left = rng() % (d.w / 20 + 1), top = rng() % (d.h / 4 + 1);
  uint32_t right = d.w - rng() % (d.w / 20 + 1), bottom = d.h - rng() % (d.h / 4 + 1);
  return testing::rgbaPng(d.w, d.h,
                          [&](uint32_t x, uint32_t y) {
                            // The speck is tested before the art, so this corner pixel is nearly
                            // transparent even where the art would cover it.
                            if (x == 0 && y == d.h - 1) return Px{9, 9, 9, 5};
                            bool art = x >= left && x < right && y >= top && y < bottom;
                            uint8_t a = art ? static_cast<uint8_t>(x == left ? 128 : 255) : 0;
                            return Px{static_cast<uint8_t>(x * 5), static_cast<uint8_t>(y * 3), 90, a};
                          },
                          {{"pHYs", testing::phys(d.ppm)}});
}

// Takes a line or a filler, since both carry customer and file. The path must match the one SetUp
// writes to.
std::string designPath(const Json& l) {
  return kLibrary + "/Customers/" + l["customer"].get<std::string>() + "/" + l["file"].get<std::string>();
}

// Runs one set of designs down two paths: plan() sees only the saved facts, build() reads the PNG
// bytes. plannedSpots and builtSpots then bring both results into the same sorted form, so that
// they can be compared with a plain equality.
class PlanEqualsBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    // Order matters: a later test removes wide.png by its index 2 in lines_. With at most 65
    // pixels trimmed from each side its art is at least 1170 pixels wide, more than the 1140 that
    // a 4 inch sheet leaves between 0.1 inch edges at 300 DPI.
    designs_ = {
        {"Acme", "logo.png", 301, 187, 11811, 8},    // 300 DPI
        {"Acme", "badge.png", 150, 95, 5906, 6},     // 150 DPI: pixel repetition
        {"bravo", "wide.png", 1300, 240, 11811, 1},  // wider than the sheet upright: turns or fails
        {"bravo", "dot.png", 61, 70, 7874, 10},      // 200 DPI: cubic
        {"Cole", "tiny.png", 40, 33, 2835, 2},       // 72 DPI
        {"Cole", "fine.png", 520, 380, 23622, 5},    // 600 DPI: area average
        {"Shop", "star.png", 45, 45, 11811, 0, true, true},
        {"Cole", "moon.png", 30, 60, 11811, 0, true, false},
    };
    uint32_t seed = 1;
    for (const Design& d : designs_) {
      backend_.writeBytes(joinParts({kLibrary, "Customers", d.customer, d.file}), designPng(d, seed++),
                          WriteMode::Replace);
      // The facts are read from the stored file, so the write has to come first.
      Json info = designFacts(backend_, FactsRequest{kLibrary, d.customer, d.file, 1, 1, nullptr});
      ASSERT_FALSE(info.contains("error")) << d.file << ": " << info.dump();
      // Equality of plan and build is only expected for exact facts; a design without them ends
      // the setup here, and the test body does not run.
      ASSERT_EQ(info["exact"], true);
      if (d.filler) {
        info["filler"] = true;
        if (d.shop) info["shopFiller"] = true;
        fillers_.push_back(Json{{"customer", d.customer}, {"file", d.file}, {"info", info}});
      } else {
        lines_.push_back(Json{{"customer", d.customer}, {"file", d.file}, {"qty", d.qty}, {"info", info}});
      }
    }
  }

  // The build of the same lines and fillers, with the options the sheet is made with.
  BuildResult build(const Json& settings) {
    BuildOptions options = buildOptionsOf(ShopSettings::from(settings));
    std::vector<DesignFile> designs;
    for (const Json& l : lines_) {
      DesignFile d;
      // The key serves as the item number because the written pieces carry it back, and builtSpots
      // compares it with the keys of the plan.
      d.itemNumber = keyOf(l["customer"], l["file"]);
      d.name = d.itemNumber;
      d.customer = l["customer"];
      d.qty = l["qty"];
      d.bytes = backend_.readBytes(designPath(l));
      designs.push_back(std::move(d));
    }
    // The settings must hold fillGaps, since a const JSON object may not be asked for a missing
    // member by index. Without gap filling the optional stays empty and the build is offered no
    // fillers.
    if (settings["fillGaps"] == true) {
      options.fillers.emplace();
      for (const Json& f : fillers_) {
        FillerFile in;
        in.id = keyOf(f["customer"], f["file"]);
        in.name = f["file"];
        in.customer = f["customer"];
        in.dpi = f["info"]["dpi"].get<double>();
        // Only shop fillers had this member set in SetUp; for the others it is absent and reads as
        // false.
        in.shop = f["info"].value("shopFiller", false);
        in.bytes = backend_.readBytes(designPath(f));
        options.fillers->push_back(std::move(in));
      }
    }
    return gangBuild_(designs, options);
  }

  Json plan(const Json& settings) {
    return planSheet(Json{
        {"lines", lines_}, {"settings", settings}, {"fillers", fillers_}, {"fillerWarnings", Json::array()}});
  }

  // An ordered copy is named by its index into lines_, so lines_ must not change between plan()
  // and this call. A filler with a null spec would throw here, so an unknown filler cannot pass
  // unnoticed.
  std::vector<Spot> plannedSpots(const Json& sheet) {
    std::vector<Spot> out;
    for (const Json& c : sheet["placed"]) {
      bool filler = c.contains("filler");
      std::string key = filler ? c["spec"].get<std::string>()
                               : keyOf(lines_[c["line"].get<size_t>()]["customer"],
                                       lines_[c["line"].get<size_t>()]["file"]);
      out.emplace_back(key, c["x"], c["y"], c["w"], c["h"], c["turned"], filler);
    }
    // Sorting leaves the order of placement out of the comparison, while repeated copies still
    // count.
    std::sort(out.begin(), out.end());
    return out;
  }

  static std::vector<Spot> builtSpots(const WrittenSheet& s) {
    std::vector<Spot> out;
    for (const WrittenPiece& p : s.pieces)
      out.emplace_back(p.itemNumber, p.x, p.y, p.w, p.h, p.turned, p.filler);
    std::sort(out.begin(), out.end());
    return out;
  }

  MemoryBackend backend_;
  std::vector<Design> designs_;
  Json lines_ = Json::array();
  Json fillers_ = Json::array();
};

TEST_F(PlanEqualsBuild, in_every_mode_with_and_without_limits_padding_and_fillers) {
  // A length of 0 means no limit, so padding is only varied together with the 5 inch limit.
  struct Variant {
    double lengthIn;
    bool pad;
    bool fill;
  } variants[] = {{0, false, false}, {0, false, true}, {5, false, false}, {5, true, false}, {5, true, true}};
  // Counts the sheets really compared, so that the test cannot pass with loops that compared
  // nothing.
  int compared = 0;
  size_t mostSheets = 0;
  for (const char* mode : {"tight", "rows", "bands", "upright"}) {
    for (const Variant& v : variants) {
      for (const bool deep : {false, true}) {
        Json settings = {{"widthIn", 4},       {"lengthIn", v.lengthIn}, {"padToLength", v.pad},
                         {"edgeIn", 0.1},      {"gapIn", 0.1},           {"trim", true},
                         {"layoutMode", mode}, {"fillGaps", v.fill},     {"fillerMax", 6},
                         {"stripDust", true},  {"minDpi", 150},          {"searchShorter", deep}};
        std::string what = std::string(mode) + " length " + std::to_string(v.lengthIn) +
                           (v.pad ? " padded" : "") + (v.fill ? " with fillers" : "") +
                           (deep ? " searching deeper" : "");
        Json p = plan(settings);
        // Must agree with the modes in which the planner lets a piece turn. Turned, wide.png is at
        // most 240 pixels across and 1300 long, which fits both the 1140 width and the 1440 pixels
        // usable within a 5 inch limit.
        bool turns = std::string(mode) == "tight" || std::string(mode) == "bands";
        if (!turns) {
          // The wide design only fits turned: the plan refuses it, and so does the build.
          EXPECT_EQ(p["sheets"], Json::array()) << what;
          // One problem, because wide.png is the only line too wide upright.
          EXPECT_EQ(p["problems"].size(), 1u) << what;
          EXPECT_THROW(build(settings), GangError) << what;
          continue;
        }
        ASSERT_EQ(p["problems"], Json::array()) << what;
        BuildResult b = build(settings);
        // The loop below indexes both lists by the same k, so unequal counts have to stop the test
        // first.
        ASSERT_EQ(p["sheets"].size(), b.sheets.size()) << what;
        mostSheets = std::max(mostSheets, b.sheets.size());
        for (size_t k = 0; k < b.sheets.size(); ++k) {
          const Json& ps = p["sheets"][k];
          EXPECT_EQ(ps["W"].get<double>(), b.sheets[k].widthPx) << what << " sheet " << k;
          EXPECT_EQ(ps["H"].get<double>(), b.sheets[k].heightPx) << what << " sheet " << k;
          EXPECT_EQ(plannedSpots(ps), builtSpots(b.sheets[k])) << what << " sheet " << k;
          ++compared;
        }
        // The deeper search can leave no gap a filler fits, on so small a sheet.
        if (v.fill && !deep) {
          // Without this check the filler variants could match simply because neither side placed
          // one.
          EXPECT_GT(p["fillerCount"].get<int>(), 0) << what;
        }
      }
    }
  }
  EXPECT_GE(compared, 10);
  EXPECT_GE(mostSheets, 2u);  // the length limit spreads the order over several sheets
}

TEST_F(PlanEqualsBuild, also_without_the_design_that_needs_turning) {
  // The later lines move up by one, which is harmless because plan(), build() and plannedSpots all
  // read the same shortened lines_. Each test has its own fixture, so the others keep the design.
  lines_.erase(2);  // wide.png
  int compared = 0;
  for (const char* mode : {"rows", "upright"}) {
    // Padding is on in both rounds but has no effect at length 0; at 5 inches it brings a shorter
    // sheet up to 1500 pixels.
    for (double lengthIn : {0.0, 5.0}) {
      Json settings = {{"widthIn", 4},   {"lengthIn", lengthIn}, {"padToLength", true}, {"edgeIn", 0.1},
                       {"gapIn", 0.1},   {"trim", true},         {"layoutMode", mode},  {"fillGaps", true},
                       {"fillerMax", 6}, {"minDpi", 150}};
      Json p = plan(settings);
      ASSERT_EQ(p["problems"], Json::array()) << mode;
      BuildResult b = build(settings);
      ASSERT_EQ(p["sheets"].size(), b.sheets.size()) << mode << " " << lengthIn;
      for (size_t k = 0; k < b.sheets.size(); ++k) {
        EXPECT_EQ(p["sheets"][k]["H"].get<double>(), b.sheets[k].heightPx) << mode << " " << lengthIn;
        EXPECT_EQ(plannedSpots(p["sheets"][k]), builtSpots(b.sheets[k])) << mode << " " << lengthIn;
        ++compared;
      }
    }
  }
  EXPECT_GE(compared, 4);
}

TEST_F(PlanEqualsBuild, a_made_sheet_records_the_planned_designs) {
  Json settings = {{"widthIn", 4}, {"lengthIn", 5},         {"padToLength", true}, {"edgeIn", 0.1},
                   {"gapIn", 0.1}, {"layoutMode", "bands"}, {"fillGaps", true},    {"fillerMax", 3}};
  Json p = plan(settings);
  // The maker works on the backend SetUp filled, so it finds the designs there, and the PNG it
  // writes can be read back below.
  SheetMaker maker(backend_);
  Json out = maker.make(Json{{"library", kLibrary},
                             {"lines", lines_},
                             {"fillers", fillers_},
                             {"settings", settings},
                             {"name", "Proof"}});
  const Json& r = out["record"];
  ASSERT_EQ(r["sheets"].size(), p["sheets"].size());
  EXPECT_EQ(r["depth"], 8);
  // The record's pieces hold no fillers, so here they are compared by their total only.
  EXPECT_EQ(r["fillerCount"], p["fillerCount"]);
  for (size_t k = 0; k < r["sheets"].size(); ++k) {
    const Json& sheet = r["sheets"][k];
    // The record gives inches and the plan pixels at 300 per inch: a padded sheet of 1500 pixels
    // is 5 inches long.
    EXPECT_DOUBLE_EQ(sheet["lengthIn"].get<double>(), p["sheets"][k]["H"].get<double>() / 300);
    std::vector<Spot> recorded, planned;
    for (const Json& c : sheet["pieces"]) {
      recorded.emplace_back(keyOf(c["customer"], c["file"]), c["x"], c["y"], c["w"], c["h"], c["turned"],
                            false);
    }
    for (const Spot& s : plannedSpots(p["sheets"][k])) {
      // Element 6 is the filler flag. Dropping the fillers keeps the sorted order, so only the
      // recorded list needs sorting afterwards.
      if (!std::get<6>(s)) planned.push_back(s);
    }
    std::sort(recorded.begin(), recorded.end());
    EXPECT_EQ(recorded, planned) << "sheet " << k;
    std::vector<uint8_t> png =
        backend_.readBytes(kLibrary + "/Order Sheets/" + sheet["file"].get<std::string>());
    // A megabyte is 1048576 bytes here, rounded half up to one decimal: 160000 bytes would be
    // 0.153 and recorded as 0.2. Reading the file by its recorded name also shows that the name
    // leads to the written PNG.
    EXPECT_EQ(sheet["mb"], std::floor(static_cast<double>(png.size()) / 1048576 * 10 + 0.5) / 10);
  }
}

}  // namespace
}  // namespace ruvex
