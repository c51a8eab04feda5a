// The order-sheet record: members, their order and the exact text.
#include "sheet/order_record.h"

#include <gtest/gtest.h>

namespace ruvex {
namespace {

// The cases sit on both sides of the points where the text changes form: about 1.2e20 still comes
// out as plain digits while 1e21 takes an exponent, and 0.000001 stays plain while 1e-7 does not.
// Small exponents carry no padding zero.
TEST(JsonText, writes_numbers_like_the_page) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {{22, "22"},
               {0.25, "0.25"},
               {60.0, "60"},
               {-3, "-3"},
               {0.1 + 0.2, "0.30000000000000004"},
               {1e21, "1e+21"},
               {1e-7, "1e-7"},
               {0.000001, "0.000001"},
               {123456789012345680000.0, "123456789012345680000"},
               {2.5e-8, "2.5e-8"},
               {1.5, "1.5"}};
  // Each value goes in as a double, 22 and -3 too, so the whole numbers show that a stored double
  // loses its decimal point.
  for (const Case& c : cases) EXPECT_EQ(jsonText(Json(c.v), 1), c.text) << c.v;
}

TEST(JsonText, indents_one_space_per_level_and_keeps_member_order) {
  Json j = Json::object();
  // The keys go in as z, a, m, so an object that sorted its members would fail both comparisons
  // below.
  j["z"] = 1;
  j["a"] = Json::array({Json::object(), Json::array(), "x\"y"});
  j["m"] = Json{{"k", true}};
  EXPECT_EQ(jsonText(j, 1),
            "{\n \"z\": 1,\n \"a\": [\n  {},\n  [],\n  \"x\\\"y\"\n ],\n \"m\": {\n  \"k\": true\n }\n}");
  // With indentation 0 the space after each colon goes as well as the line breaks.
  EXPECT_EQ(jsonText(j, 0), "{\"z\":1,\"a\":[{},[],\"x\\\"y\"],\"m\":{\"k\":true}}");
}

// The sheets stay with the test: the record only looks at them.
RecordInputs twoSheetInputs(std::vector<WrittenSheet>& sheets) {
  RecordInputs in;
  in.created = "2026-12-16T14:30:05.123Z";
  in.depth = 8;
  in.layoutMode = LayoutMode::Bands;
  in.fillGaps = true;
  // The byte-for-byte test expects other settings than these: no library, turn as true although
  // false is given here, and fillGaps added at the end.
  in.settings = Json{{"library", "/x"},    {"widthIn", 22},        {"lengthIn", 60}, {"padToLength", true},
                     {"edgeIn", 0.25},     {"gapIn", 0.25},        {"trim", true},   {"turn", false},
                     {"stripDust", false}, {"layoutMode", "bands"}};
  in.items = {{"Acme", "logo.png", 3}};
  WrittenSheet a;
  a.widthIn = 22;
  a.lengthIn = 60;
  a.widthPx = 6600;
  a.heightPx = 18000;
  a.blob.resize(160000);  // 0.153 MB: one decimal, rounded half up
  // The last two flags are turned and filler. Ordered copies and fillers alternate, so the record
  // has to sort them apart by the flag and not by position.
  a.pieces = {{"Acme / logo.png", 75, 75, 3000, 1500, false, false},
              {"Shop / star.png", 3150, 75, 300, 300, false, true},
              {"Acme / logo.png", 75, 1650, 1500, 3000, true, false},
              {"Shop / star.png", 3150, 450, 300, 300, true, true},
              {"Acme / sun.png", 3500, 75, 200, 100, false, true}};
  sheets = {a};
  // The span takes the vector's address and length at this moment, so the vector must be filled
  // first and must outlive every use of the inputs.
  in.sheets = sheets;
  return in;
}

TEST(OrderRecord, holds_the_members_in_order_with_counts_fill_and_mb) {
  std::vector<WrittenSheet> sheets;
  Json r = orderRecord(twoSheetInputs(sheets));
  setRecordName(r, "Spring");
  std::vector<std::string> keys;
  for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "created", "dpi", "depth", "layoutMode", "fillGaps",
                                            "fillerCount", "settings", "items", "sheets"}));
  EXPECT_EQ(r["fillerCount"], 3);
  const Json& s = r["sheets"][0];
  EXPECT_EQ(s["file"], "Spring.png");
  // Only the two logo.png copies count as transfers; the three fillers are counted apart.
  EXPECT_EQ(s["transfers"], 2);
  EXPECT_EQ(s["fillers"],
            Json::parse(R"([{"name":"Shop / star.png","count":2},{"name":"Acme / sun.png","count":1}])"));
  // (4.5M + 4.5M + 0.27M) / 118.8M = 7.8 %
  EXPECT_EQ(s["fill"], 8);
  EXPECT_EQ(s["mb"], 0.2);
  EXPECT_EQ(s["pieces"].size(), 2u);
  EXPECT_EQ(s["pieces"][1],
            Json::parse(
                R"({"customer":"Acme","file":"logo.png","x":75,"y":1650,"w":1500,"h":3000,"turned":true})"));
}

TEST(OrderRecord, is_written_byte_for_byte) {
  std::vector<WrittenSheet> sheets;
  RecordInputs in = twoSheetInputs(sheets);
  // Only the first logo.png copy is left: 3000 × 1500 = 4.5M of 118.8M pixels is 3.8 %, written as
  // fill 4. The span still sees the change, since the outer vector is not moved.
  sheets[0].pieces.resize(1);
  Json r = orderRecord(in);
  setRecordName(r, "Spring");
  EXPECT_EQ(jsonText(r, 1), R"({
 "name": "Spring",
 "created": "2026-12-16T14:30:05.123Z",
 "dpi": 300,
 "depth": 8,
 "layoutMode": "bands",
 "fillGaps": true,
 "fillerCount": 0,
 "settings": {
  "widthIn": 22,
  "lengthIn": 60,
  "padToLength": true,
  "edgeIn": 0.25,
  "gapIn": 0.25,
  "trim": true,
  "turn": true,
  "stripDust": false,
  "layoutMode": "bands",
  "fillGaps": true
 },
 "items": [
  {
   "customer": "Acme",
   "file": "logo.png",
   "qty": 3
  }
 ],
 "sheets": [
  {
   "file": "Spring.png",
   "widthIn": 22,
   "lengthIn": 60,
   "transfers": 1,
   "fillerCount": 0,
   "fillers": [],
   "fill": 4,
   "mb": 0.2,
   "pieces": [
    {
     "customer": "Acme",
     "file": "logo.png",
     "x": 75,
     "y": 75,
     "w": 3000,
     "h": 1500,
     "turned": false
    }
   ]
  }
 ]
})");
}

TEST(OrderRecord, names_several_sheets_by_count) {
  std::vector<WrittenSheet> sheets;
  RecordInputs in = twoSheetInputs(sheets);
  sheets.push_back(sheets[0]);
  // The added sheet may have moved the vector's storage, and the old span would still have length
  // one, so it is taken again.
  in.sheets = sheets;
  Json r = orderRecord(in);
  setRecordName(r, "Spring-2");
  EXPECT_EQ(r["sheets"][0]["file"], "Spring-2-1of2.png");
  EXPECT_EQ(r["sheets"][1]["file"], "Spring-2-2of2.png");
}

TEST(SplitKey, splits_at_the_first_separator) {
  // The later separator stays in the file name.
  EXPECT_EQ(splitKey("Acme / a / b.png"), (std::pair<std::string, std::string>{"Acme", "a / b.png"}));
  EXPECT_EQ(splitKey("plain.png"), (std::pair<std::string, std::string>{"", "plain.png"}));
}

}  // namespace
}  // namespace ruvex
