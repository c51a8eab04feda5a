// Profile classification from tiny made-up ICC profiles, and the texts of the colour and DPI rules.
#include "engine/colour_rules.h"

#include <gtest/gtest.h>

#include <limits>

#include "engine/gang_engine.h"
#include "engine/gang_error.h"
#include "engine/png_reader.h"
#include "engine/png_test_util.h"

namespace ruvex {
namespace {

using testing::u32be;

// Overwrites in place, so p must already reach at + 4.
void put32(std::vector<uint8_t>& p, size_t at, uint32_t v) {
  const auto b = u32be(v);
  std::copy(b.begin(), b.end(), p.begin() + long(at));
}

// A profile of the given colour space with one "desc" tag, its type "desc" (text) or "mluc".
std::vector<uint8_t> profile(std::string_view space, std::string_view descType, const std::u16string& text) {
  // 128 bytes of header, 4 for the tag count and 12 for one table entry, so the tag data begins at
  // byte 144. Bytes not set below stay zero, and readProfile looks at none of them.
  std::vector<uint8_t> p(132 + 12, 0);
  std::copy(space.begin(), space.end(), p.begin() + 16);
  put32(p, 128, 1);
  std::copy_n("desc", 4, p.begin() + 132);
  const uint32_t offset = uint32_t(p.size());
  // The offset counts from the start of the profile. The size, written to byte 140 further down,
  // is not used by readProfile.
  put32(p, 136, offset);
  std::vector<uint8_t> tag(descType.begin(), descType.end());
  // The type and four zero bytes put the next number at byte 8 of the tag, where readDescription
  // looks for the count.
  tag.resize(8, 0);
  if (descType == "desc") {
    const auto n = u32be(uint32_t(text.size() + 1));
    tag.insert(tag.end(), n.begin(), n.end());
    // One byte per character, so a "desc" text has to stay within Latin-1.
    for (char16_t c : text) tag.push_back(uint8_t(c));
    tag.push_back(0);
  } else {
    // One record, of which readDescription uses the last two numbers: the text's length in bytes
    // and its distance from the tag's start, 28 = the 8 bytes so far + 5 numbers of 4.
    for (uint32_t v : {1u, 12u, 0x656E5553u, uint32_t(text.size() * 2), 28u}) {
      const auto b = u32be(v);
      tag.insert(tag.end(), b.begin(), b.end());
    }
    for (char16_t c : text) {
      tag.push_back(uint8_t(c >> 8));
      tag.push_back(uint8_t(c));
    }
  }
  put32(p, 140, uint32_t(tag.size()));
  p.insert(p.end(), tag.begin(), tag.end());
  return p;
}

// iCCP chunk data: keyword, zero, method 0, the compressed profile.
std::vector<uint8_t> iccp(std::string_view keyword, const std::vector<uint8_t>& prof) {
  std::vector<uint8_t> d(keyword.begin(), keyword.end());
  d.push_back(0);
  d.push_back(0);
  const auto z = testing::compressed(prof);
  d.insert(d.end(), z.begin(), z.end());
  return d;
}

// A colour picture without an sRGB chunk, so the facts come from the given chunk data alone.
ProfileFacts classify(const std::vector<uint8_t>& icc) {
  return gangProfile_(true, std::span<const uint8_t>(icc), false);
}

TEST(ColourRules, pictures_without_embedded_profiles) {
  EXPECT_EQ(gangProfile_(false, std::nullopt, false),
            (ProfileFacts{"none", "GRAY", "no profile", true, "srgb"}));
  EXPECT_EQ(gangProfile_(true, std::nullopt, false),
            (ProfileFacts{"none", "RGB ", "no profile", true, "srgb"}));
  EXPECT_EQ(gangProfile_(true, std::nullopt, true), (ProfileFacts{"srgb", "RGB ", "sRGB", true, "srgb"}));
  // A grey picture with an embedded profile: the reader has already dropped the profile.
  DecodedImage grey;
  grey.color = false;
  EXPECT_EQ(gangProfile_(grey).space, "GRAY");
}

TEST(ColourRules, reads_space_and_description_of_embedded_profiles) {
  struct Case {
    std::vector<uint8_t> icc;
    ProfileFacts facts;
  };
  // The "s RGB" case shows that blanks inside the word are allowed. The zero-padded description is
  // built with an explicit length of 12, ten characters and two zeros, since a plain literal would
  // end at the first zero.
  const Case cases[] = {
      {iccp("whatever", profile("RGB ", "desc", u"sRGB IEC61966-2.1")),
       {"icc", "RGB ", "sRGB IEC61966-2.1", true, "srgb"}},
      {iccp("ICC Profile", profile("RGB ", "desc", u"Adobe RGB (1998)")),
       {"icc", "RGB ", "Adobe RGB (1998)", false, "RGB |adobe rgb (1998)"}},
      {iccp("Display", profile("RGB ", "mluc", u"Display P3")),
       {"icc", "RGB ", "Display P3", false, "RGB |display p3"}},
      {iccp("k", profile("RGB ", "mluc", u"Ünïcödé s RGB")), {"icc", "RGB ", "Ünïcödé s RGB", true, "srgb"}},
      {iccp("k", profile("CMYK", "desc", u"U.S. Web Coated (SWOP) v2")),
       {"icc", "CMYK", "U.S. Web Coated (SWOP) v2", false, "CMYK|u.s. web coated (swop) v2"}},
      // Blank and zero-padded descriptions fall back to the keyword, then to "unnamed profile".
      {iccp("sRGB built-in", profile("RGB ", "desc", u"  ")), {"icc", "RGB ", "sRGB built-in", true, "srgb"}},
      {iccp("", profile("GRAY", "desc", u"")),
       {"icc", "GRAY", "unnamed profile", false, "GRAY|unnamed profile"}},
      {iccp("Mine", profile("RGB ", "desc", std::u16string(u"Wide Gamut\0\0", 12))),
       {"icc", "RGB ", "Wide Gamut", false, "RGB |wide gamut"}},
  };
  for (const auto& c : cases) EXPECT_EQ(classify(c.icc), c.facts) << c.facts.name;
}

TEST(ColourRules, profiles_of_decoded_files) {
  const auto cmyk = iccp("Press", profile("CMYK", "desc", u"Coated FOGRA39"));
  testing::TestPng colour;
  colour.colorType = 2;
  colour.chunks = {{"iCCP", cmyk}};
  // The leading 0 is the row's PNG filter type; 1, 2, 3 are the samples of one RGB pixel, where
  // the grey copy below has the single sample 9.
  colour.filtered = {0, 1, 2, 3};
  EXPECT_EQ(gangProfile_(gangDecode_(testing::buildPng(colour), "c")),
            (ProfileFacts{"icc", "CMYK", "Coated FOGRA39", false, "CMYK|coated fogra39"}));
  // A grey file with a CMYK profile counts as untagged grey and shares a sheet with sRGB art.
  testing::TestPng grey = colour;
  // The copy still carries the CMYK chunk; only the colour type and the row differ, so the change
  // in the facts comes from the greyness alone.
  grey.colorType = 0;
  grey.filtered = {0, 9};
  const ProfileFacts greyFacts = gangProfile_(gangDecode_(testing::buildPng(grey), "g"));
  EXPECT_EQ(greyFacts, (ProfileFacts{"none", "GRAY", "no profile", true, "srgb"}));
  // The kind "none" keeps the space "GRAY" out of the non-RGB check, and the common key "srgb"
  // makes one group.
  EXPECT_TRUE(
      gangProfileProblems_({{"G", greyFacts}, {"S", ProfileFacts{"srgb", "RGB ", "sRGB", true, "srgb"}}})
          .empty());
}

TEST(ColourRules, unreadable_profiles_are_judged_by_their_keyword) {
  auto damaged = iccp("Camera RGB", profile("RGB ", "desc", u"sRGB"));
  // The last four bytes of a zlib stream are its checksum, so the flipped bits lie in the
  // compressed data before it. The description inside says "sRGB", yet the facts must show that
  // nothing was taken from the stream.
  damaged[damaged.size() - 6] ^= 0x55;
  EXPECT_EQ(classify(damaged), (ProfileFacts{"icc", "????", "Camera RGB", false, "????|camera rgb"}));
  // Cut short before the tag table: the space stands, the name stays the keyword.
  auto shortProfile = profile("RGB ", "desc", u"Adobe RGB (1998)");
  // 60 bytes hold the colour space at byte 16 but not the tag count at 128.
  shortProfile.resize(60);
  EXPECT_EQ(classify(iccp("sRGB", shortProfile)), (ProfileFacts{"icc", "RGB ", "sRGB", true, "srgb"}));
  // A description running past the end is cut there.
  auto cut = profile("RGB ", "desc", u"Adobe RGB (1998)");
  // Takes away the closing zero and the seven characters of " (1998)", while the stored count
  // still says 17.
  cut.resize(cut.size() - 8);
  EXPECT_EQ(classify(iccp("k", cut)).name, "Adobe RGB");
  // No zero byte after the keyword: nothing to inflate.
  const std::vector<uint8_t> bare = {'P', 'r', 'o'};
  EXPECT_EQ(classify(bare), (ProfileFacts{"icc", "????", "Pro", false, "????|pro"}));
  // A profile that inflates past the limit counts as unreadable.
  std::vector<uint8_t> huge = profile("RGB ", "desc", u"sRGB");
  huge.resize(kMaxProfileBytes + 1, 0);
  EXPECT_EQ(classify(iccp("Big", huge)).space, "????");
}

TEST(ColourRules, problems_of_one_sheet) {
  const ProfileFacts srgb{"srgb", "RGB ", "sRGB", true, "srgb"};
  const ProfileFacts adobe{"icc", "RGB ", "Adobe RGB (1998)", false, "RGB |adobe rgb (1998)"};
  const ProfileFacts cmyk{"icc", "CMYK", "SWOP", false, "CMYK|swop"};
  const ProfileFacts lab{"icc", "Lab ", "L", false, "Lab |l"};
  const ProfileFacts grey{"icc", "GRAY", "Dot Gain 20%", false, "GRAY|dot gain 20%"};
  const ProfileFacts odd{"icc", "????", "Broken", false, "????|broken"};
  struct Case {
    std::vector<NamedProfile> list;
    std::vector<std::string> problems;
  };
  // The third case also lists an Adobe RGB design, which goes unmentioned: non-RGB problems end
  // the check before any grouping. In the fourth, B joins A's group although C stands between
  // them.
  const Case cases[] = {
      {{{"A", srgb}, {"B", std::nullopt}}, {}},
      {{{"A", cmyk}, {"B", srgb}},
       {"A is tagged with a CMYK colour profile (SWOP). Re-save it as RGB with the sRGB profile, then add it "
        "again."}},
      {{{"L", lab}, {"G", grey}, {"X", odd}, {"Z", adobe}},
       {"L is tagged with a Lab colour profile (L). Re-save it as RGB with the sRGB profile, then add it "
        "again.",
        "G is tagged with a greyscale colour profile (Dot Gain 20%). Re-save it as RGB with the sRGB "
        "profile, then add "
        "it again.",
        "X is tagged with a non-RGB colour profile (Broken). Re-save it as RGB with the sRGB profile, then "
        "add it "
        "again."}},
      {{{"A", adobe}, {"C", std::nullopt}, {"B", adobe}},
       {"The colour profiles don't match, so some colours would print wrong: A, B are Adobe RGB (1998); C is "
        "sRGB or "
        "no profile. Save them all as sRGB (or all with the same profile)."}},
      {{{"A", adobe}, {"B", adobe}}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(gangProfileProblems_(c.list), c.problems);
}

TEST(ColourRules, dpi_and_grid_advice) {
  struct Case {
    std::optional<double> dpi;
    double minDpi;
    std::string text;
  };
  // With a minimum of 150, 149.5 is still fine and 135 = 0.9 * 150 still gets the milder text.
  // With 110.5 that limit is 99.45, so 99.5 gets it too, shown as 100 while the minimum keeps its
  // decimal.
  const Case cases[] = {
      {149.6, 150, ""},
      {149.5, 150, ""},
      {140, 150,
       "A is 140 DPI at this size, just under 150. It may print a little soft. Ruvex does not add detail."},
      {135, 150,
       "A is 135 DPI at this size, just under 150. It may print a little soft. Ruvex does not add detail."},
      {134.4, 150, "A is 134 DPI at this size, under 150. It may print blurry. Ruvex does not add detail."},
      {120, 150, "A is 120 DPI at this size, under 150. It may print blurry. Ruvex does not add detail."},
      {99.5, 110.5,
       "A is 100 DPI at this size, just under 110.5. It may print a little soft. Ruvex does not add detail."},
      {0, 150, "A has no DPI saved in it. Set its print width. Ruvex does not guess or add detail."},
      {std::nullopt, 150,
       "A has no DPI saved in it. Set its print width. Ruvex does not guess or add detail."},
      {-300, 150, "A has no DPI saved in it. Set its print width. Ruvex does not guess or add detail."},
      {std::numeric_limits<double>::infinity(), 150,
       "A has no DPI saved in it. Set its print width. Ruvex does not guess or add detail."},
      {std::numeric_limits<double>::quiet_NaN(), 150,
       "A has no DPI saved in it. Set its print width. Ruvex does not guess or add detail."},
  };
  for (const auto& c : cases) EXPECT_EQ(gangDpiProblem_("A", c.dpi, c.minDpi), c.text) << c.dpi.value_or(-1);

  EXPECT_EQ(gangMixProblem_("A", 300, 300), "");
  EXPECT_EQ(gangMixProblem_("A", 150, 300), "");
  // 300 / 100.2 = 2.994 lies within 0.01 of 3.
  EXPECT_EQ(gangMixProblem_("A", 100.2, 300), "");
  // 300 / 600 = 0.5: an art pixel would cover half a grid pixel.
  EXPECT_EQ(
      gangMixProblem_("A", 600, 300),
      "A is 600 DPI and the sheet file uses a 300 DPI grid. They share a sheet only when one is a whole "
      "fraction of the other (such as 150 with 300). Re-save the file. Ruvex does not add detail.");
  // Comparing the start is enough to see that the advice is given and that 199.6 is shown as 200.
  EXPECT_EQ(gangMixProblem_("A", 199.6, 300).substr(0, 15), "A is 200 DPI an");
}

TEST(ColourRules, table_entries) {
  // Calls the rules by name with a JSON array of arguments, which checks the table's names and its
  // conversion from and to JSON.
  const auto& t = GangEngine::table();
  EXPECT_EQ(t.call("FAINT", nullptr), 0.03);
  EXPECT_EQ(t.call("HALO_PCT", nullptr), 1);
  EXPECT_EQ(t.call("exportDpi", nullptr), 300);
  // Going from 150 to 300 DPI doubles each side: 600 x 400 becomes 1200 x 800.
  EXPECT_EQ(t.call("pxSize", Json::parse(R"([{"x":0,"y":0,"w":600,"h":400},150,300])")),
            Json::parse(R"({"w":1200,"h":800})"));
  EXPECT_EQ(t.call("dpiProblem", Json::parse(R"(["A", null, 150])")),
            "A has no DPI saved in it. Set its print width. Ruvex does not guess or add detail.");
  EXPECT_EQ(t.call("mixProblem", Json::parse(R"(["A", 150, 300])")), "");
  // The outer brackets are the argument list, whose one argument is the list of designs. B's null
  // profile counts as untagged sRGB, so A's CMYK one is the single problem.
  const Json list = Json::parse(R"([[
    {"name":"A","profile":{"kind":"icc","space":"CMYK","name":"SWOP","srgbLike":false,"key":"CMYK|swop"}},
    {"name":"B","profile":null}]])");
  EXPECT_EQ(t.call("profileProblems", list).size(), 1u);
  // Missing fields, here of the box and below of the profile, are errors and are not filled with
  // defaults.
  EXPECT_THROW(t.call("pxSize", Json::parse(R"([{"x":0}, 150, 300])")), GangError);
  EXPECT_THROW(t.call("profileProblems", Json::parse(R"([[{"name":"A","profile":{"kind":"icc"}}]])")),
               GangError);
}

}  // namespace
}  // namespace ruvex
