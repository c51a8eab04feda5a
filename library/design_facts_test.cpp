// Design facts worked out anew, on the real disk and in memory.
#include "library/design_facts.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "engine/png_reader.h"
#include "engine/png_test_util.h"
#include "library/backend_fixture.h"
#include "library/design_rules.h"

namespace ruvex {
namespace {

using Px = std::array<uint8_t, 4>;
using fixture::OnBothBackends;

// 40 × 20 at 300 DPI with opaque art from (5, 4) to (24, 13).
std::vector<uint8_t> logoPng(std::vector<testing::ExtraChunk> extra = {{"pHYs", testing::phys(11811)}}) {
  // A caller that passes its own extra chunks replaces the default list, pHYs included, and must
  // repeat pHYs to keep a DPI. 11811 pixels per metre × 0.0254 gives the 300 DPI the tests expect.
  return testing::rgbaPng(
      40, 20,
      [](uint32_t x, uint32_t y) {
        // x runs from 5 to 24 and y from 4 to 13, so the exact trim is 20 × 10 at (5, 4). Alpha is
        // 255 or 0 and nothing between, which keeps the soft share at 0.
        return Px{10, 20, 30, static_cast<uint8_t>(x >= 5 && x < 25 && y >= 4 && y < 14 ? 255 : 0)};
      },
      extra);
}

// Each test runs once per store, on disk and in memory. The class shares its name with the facts
// struct and hides it here, so the tests must write ruvex::DesignFacts for the struct.
class DesignFacts : public OnBothBackends {
 protected:
  // 1234 and 5678 stand for the folder listing's values and need not match the stored file:
  // designFacts copies them into the facts, and uses the size only for its first memory estimate.
  Json factsOf(const std::string& file, Json old = nullptr) {
    return designFacts(backend(), FactsRequest{library(), "Acme", file, 1234, 5678, std::move(old)});
  }
};

// Compares the whole object, so a key that appears or goes missing fails the test too. Of the old
// facts only dpiSet and a true filler survive: the old version, the old error and the false
// shopFiller must all be gone.
TEST_P(DesignFacts, reads_header_profile_exact_trim_and_writes_the_thumbnail) {
  put("Customers/Acme/logo.png", logoPng());
  put("Customers/Acme/.thumbs/logo.png", {1, 2, 3});  // a stale thumbnail is replaced
  Json old = Json{{"v", 2}, {"dpiSet", 150}, {"filler", true}, {"shopFiller", false}, {"error", "old"}};
  Json f = factsOf("logo.png", old);
  EXPECT_EQ(f, Json::parse(R"({"v":3,"size":1234,"modified":5678,"dpiSet":150,"filler":true,
    "w":40,"h":20,"dpi":300.0,"depth":8,
    "profile":{"kind":"none","space":"RGB ","name":"no profile","srgbLike":true,"key":"srgb"},
    "trim":{"x":5,"y":4,"w":20,"h":10},"halo":false,"softPct":0.0,"exact":true,"tscale":1.0})"));
  // The three stale bytes are no PNG, so a successful decode at 40 × 20 shows that the thumbnail
  // was really replaced.
  DecodedImage thumb = gangDecode_(backend().readBytes(at("Customers/Acme/.thumbs/logo.png")), "thumb");
  EXPECT_EQ(thumb.w, 40u);
  EXPECT_EQ(thumb.h, 20u);
  EXPECT_EQ(designProblem(ruvex::DesignFacts::from(f)), "");
}

// With the unusable dpiSet dropped, dpiOf falls back to the 300 from the file's pHYs chunk.
TEST_P(DesignFacts, a_set_dpi_of_zero_or_below_is_not_carried_over) {
  put("Customers/Acme/logo.png", logoPng());
  for (double set : {0.0, -150.0}) {
    Json f = factsOf("logo.png", Json{{"dpiSet", set}});
    EXPECT_FALSE(f.contains("dpiSet")) << set;
    EXPECT_EQ(dpiOf(ruvex::DesignFacts::from(f)), 300) << set;
  }
}

// 0xFFFFFFFF pixels per metre is about 109 million DPI, above kMaxUsableDpi. The facts then hold
// null, and the user is asked for a print width as if the file had no DPI at all.
TEST_P(DesignFacts, a_dpi_past_any_printers_is_no_dpi_with_its_problem) {
  put("Customers/Acme/speck.png", logoPng({{"pHYs", testing::phys(0xFFFFFFFF)}}));
  Json f = factsOf("speck.png");
  EXPECT_EQ(f["dpi"], nullptr);
  EXPECT_EQ(designProblem(ruvex::DesignFacts::from(f)), "No DPI saved in the file — set its print width");
}

// The art is 24 × 24 pixels, all at alpha 100, so no visible pixel is opaque. The picture has no
// pHYs chunk, which is why the design's problem is the missing DPI: a halo is a warning and does
// not keep a design off the sheet.
TEST_P(DesignFacts, soft_art_is_flagged_as_a_halo_risk) {
  put("Customers/Acme/glow.png", testing::rgbaPng(30, 30, [](uint32_t x, uint32_t y) {
        return Px{255, 255, 255, static_cast<uint8_t>(x > 2 && x < 27 && y > 2 && y < 27 ? 100 : 0)};
      }));
  Json f = factsOf("glow.png");
  EXPECT_EQ(f["halo"], true);
  EXPECT_GT(f["softPct"].get<double>(), 50);
  EXPECT_EQ(f["dpi"], nullptr);
  EXPECT_EQ(designProblem(ruvex::DesignFacts::from(f)), "No DPI saved in the file — set its print width");
}

// Each file fails at a different stage, and the facts gathered before that stage must still be
// there.
TEST_P(DesignFacts, keep_every_failure_as_the_design_error) {
  auto corrupt = logoPng();
  // The closing IEND chunk takes the last 12 bytes and the CRC before it 4 more, so the 20th byte
  // from the end still lies in chunk data. The header stays intact.
  corrupt[corrupt.size() - 20] ^= 0xFF;  // inside the image data
  put("Customers/Acme/notes.png", {'h', 'e', 'l', 'l', 'o', 0, 0, 0, 0});
  put("Customers/Acme/broken.png", corrupt);
  put("Customers/Acme/clear.png", testing::rgbaPng(8, 8, [](uint32_t, uint32_t) { return Px{0, 0, 0, 0}; }));

  // The read fails before any header fact is set, but the carried-over flags are filled in earlier
  // and survive.
  Json missing = factsOf("gone.png", Json{{"filler", true}});
  EXPECT_TRUE(std::string(missing["error"]).starts_with("Can't read ")) << missing.dump();
  EXPECT_FALSE(missing.contains("w"));
  EXPECT_EQ(missing["filler"], true);

  // A header failure returns at once, before the thumbnail stage, so noThumb is not set either.
  Json notPng = factsOf("notes.png");
  EXPECT_EQ(notPng["error"], "not a PNG file");
  EXPECT_FALSE(notPng.contains("noThumb"));

  // Here the header was read, so the width is kept. The failed decode then rules out a thumbnail,
  // and none may be written.
  Json broken = factsOf("broken.png");
  EXPECT_TRUE(broken.contains("error"));
  EXPECT_EQ(broken["w"], 40);
  EXPECT_EQ(broken["noThumb"], true);
  EXPECT_FALSE(backend().exists(at("Customers/Acme/.thumbs/broken.png")));

  // A clear picture decodes well: it gets an error and a null trim, yet its thumbnail is still
  // written.
  Json clear = factsOf("clear.png");
  EXPECT_EQ(clear["error"], "It is completely transparent — there is nothing to print");
  EXPECT_EQ(clear["trim"], nullptr);
  EXPECT_TRUE(backend().exists(at("Customers/Acme/.thumbs/clear.png")));
  EXPECT_EQ(designProblem(ruvex::DesignFacts::from(clear)),
            "It is completely transparent — there is nothing to print");
}

TEST_P(DesignFacts, a_picture_too_large_to_open_is_refused_with_the_decoders_text) {
  struct Case {
    uint32_t w, h;
    int bitDepth;
  };
  // The sides of the second case multiply to a number that still fits 64 bits, but not once it is
  // multiplied by 8 bytes per pixel. 23171 is the smallest square side whose 16-bit RGBA samples
  // pass 2^32 bytes: 23171² × 8 = 4,295,161,928.
  for (const Case c : {Case{65535, 65535, 8}, Case{0xFFFFFFFF, 0xFFFFFFFF, 16}, Case{23171, 23171, 16}}) {
    testing::TestPng huge;
    huge.w = c.w;
    huge.h = c.h;
    huge.bitDepth = c.bitDepth;
    // Far too little data for the stated size, so the refusal has to come from the header's
    // dimensions and not from unpacking rows.
    huge.filtered = std::vector<uint8_t>(100, 0);
    const std::vector<uint8_t> png = testing::buildPng(huge);
    put("Customers/Acme/huge.png", png);
    const std::string text = "huge.png: the picture is too large to open (" + std::to_string(c.w) + " × " +
                             std::to_string(c.h) + " pixels)";
    const Json f = factsOf("huge.png");
    EXPECT_EQ(f["error"], text) << f.dump();
    EXPECT_EQ(designProblem(ruvex::DesignFacts::from(f)), text);
    // The same picture as the sheet would read it.
    try {
      gangDecode_(png, "huge.png");
      ADD_FAILURE() << "decoded " << c.w;
    } catch (const GangError& e) {
      EXPECT_EQ(e.what(), text);
    }
  }
}

// The profile does not stop the decode, so the facts are exact and carry no error. The refusal
// appears only when designProblem judges the profile.
TEST_P(DesignFacts, a_cmyk_design_is_kept_off_the_sheet_with_the_engine_text) {
  // pHYs is repeated because designProblem checks the DPI before the profile: without it the
  // no-DPI text would hide the profile's.
  put("Customers/Acme/print.png",
      logoPng({{"pHYs", testing::phys(11811)},
               {"iCCP", testing::iccpPayload("Coated", "CMYK", "U.S. Web Coated")}}));
  Json f = factsOf("print.png");
  EXPECT_EQ(f["profile"]["kind"], "icc");
  EXPECT_EQ(f["profile"]["space"], "CMYK");
  EXPECT_EQ(f["profile"]["name"], "U.S. Web Coated");
  EXPECT_EQ(f["exact"], true);
  EXPECT_EQ(designProblem(ruvex::DesignFacts::from(f)),
            "It is tagged with a CMYK colour profile (U.S. Web Coated). Re-save it as RGB with the sRGB "
            "profile, then "
            "add it again.");
}

// Bad names throw instead of ending up in the error fact, because designFacts checks both names
// before its try block.
TEST_P(DesignFacts, refuses_names_that_leave_the_customer_folder) {
  put("Customers/Acme/logo.png", logoPng());
  for (const char* bad : {"../logo.png", "..", "", "a/b.png", "a\\b.png"}) {
    EXPECT_THROW(factsOf(bad), GangError) << bad;
    EXPECT_THROW(designFacts(backend(), FactsRequest{library(), bad, "logo.png", 1, 1, nullptr}), GangError)
        << bad;
  }
}

// Eight threads work out the same five designs three times over, so they also replace the same
// thumbnails at the same time. Failing designs are in the mix and must give the same facts as
// well.
TEST_P(DesignFacts, designs_worked_out_at_once_get_the_same_facts_as_one_at_a_time) {
  put("Customers/Acme/logo.png", logoPng());
  put("Customers/Acme/glow.png", testing::rgbaPng(300, 170, [](uint32_t x, uint32_t y) {
        return Px{255, static_cast<uint8_t>(x), 40,
                  static_cast<uint8_t>(x > 20 && y > 9 && y < 160 ? x % 256 : 0)};
      }));
  put("Customers/Acme/clear.png", testing::rgbaPng(8, 8, [](uint32_t, uint32_t) { return Px{0, 0, 0, 0}; }));
  put("Customers/Acme/notes.png", {'h', 'e', 'l', 'l', 'o'});
  const std::vector<std::string> files = {"logo.png", "glow.png", "clear.png", "notes.png", "gone.png"};
  std::map<std::string, Json> alone;
  for (const auto& file : files) alone[file] = factsOf(file);

  std::vector<std::thread> threads;
  // Sized before the threads start: each thread appends only to its own list, so no lock is
  // needed.
  std::vector<std::vector<Json>> seen(8);
  for (size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        for (const auto& file : files) seen[t].push_back(factsOf(file));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& facts : seen) {
    // Each round appends in the order of files, so entry i belongs to files[i % 5]; entry 7, for
    // example, is clear.png from the second round.
    for (size_t i = 0; i < facts.size(); ++i)
      EXPECT_EQ(facts[i], alone[files[i % files.size()]]) << files[i % files.size()];
  }
  // After all the competing writes the stored thumbnail must still be one whole, readable PNG.
  EXPECT_EQ(gangDecode_(backend().readBytes(at("Customers/Acme/.thumbs/glow.png")), "thumb").w, 300u);
}

INSTANTIATE_TEST_SUITE_P(Backends, DesignFacts,
                         ::testing::Values(fixture::Store::Disk, fixture::Store::Memory), fixture::storeName);

}  // namespace
}  // namespace ruvex
