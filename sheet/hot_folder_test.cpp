// Sheet paths from records and copies into the hot folder that never replace a file.
#include "sheet/hot_folder.h"

#include <gtest/gtest.h>

#include "command/command_table.h"
#include "engine/gang_error.h"
#include "library/backend_fixture.h"
#include "sheet/sheet_commands.h"

namespace ruvex {
namespace {

// Runs f and returns the text of what it threw, or "" when it threw nothing. Catching
// std::exception takes in disk errors as well as GangError.
std::string failure(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Each refused name fails on its last component: "../.png" comes down to ".png", which begins with
// a dot, and "x.png.txt" has the wrong ending.
TEST(SheetPath, takes_only_a_plain_png_name_inside_order_sheets) {
  const std::string refused = "This record names a file that is not a gang sheet PNG.";
  for (const char* bad : {"notes.txt", ".hidden.png", "", "folder/", "x.png.txt", "../.png"}) {
    EXPECT_EQ(failure([&] { sheetPath("/lib", bad); }), refused) << bad;
  }
  // A backslash separates folders too, so a path written on Windows comes down to its file name.
  EXPECT_EQ(sheetPath("/lib", "..\\x.png"), "/lib/Order Sheets/x.png");
  // The library's trailing slash is not doubled, and the capitals in the ending are kept.
  EXPECT_EQ(sheetPath("/lib/", "../../etc/Sheet.PNG"), "/lib/Order Sheets/Sheet.PNG");
  EXPECT_EQ(sheetPath("/lib", "Spring-1of2.png"), "/lib/Order Sheets/Spring-1of2.png");
}

// Every TEST_P on this fixture runs once for each store named at the end, so disk and memory have
// to behave alike.
class HotFolder : public fixture::OnBothBackends {
 protected:
  // Beside the library, not inside it. It is not created here, so a test that needs the folder
  // makes it first.
  std::string hot() { return at("../Hot"); }
  // sendToHotFolder reads only "sheets" and each entry's "file"; the name is there to give the
  // record its usual shape.
  Json recordOf(std::initializer_list<const char*> files) {
    Json sheets = Json::array();
    for (const char* f : files) sheets.push_back(Json{{"file", f}});
    return Json{{"name", "Spring"}, {"sheets", sheets}};
  }
};

TEST_P(HotFolder, numbers_a_copy_whose_name_is_taken_and_never_replaces_one) {
  put("Order Sheets/Spring.png", {1, 2, 3});
  backend().makeDir(hot());
  // The content differs from the source's {1, 2, 3}, so an overwrite would show in the bytes read
  // back below.
  backend().writeBytes(hot() + "/Spring.png", std::vector<uint8_t>{9},
                       WriteMode::NewOnly);  // the RIP is printing it
  EXPECT_EQ(sendToHotFolder(backend(), library(), hot(), recordOf({"Spring.png"})),
            std::vector<std::string>{"Spring (2).png"});
  // The second send is refused for "Spring.png" and "Spring (2).png" before "Spring (3).png" is
  // free; the numbering starts at 2 on each send.
  EXPECT_EQ(sendToHotFolder(backend(), library(), hot(), recordOf({"Spring.png"})),
            std::vector<std::string>{"Spring (3).png"});
  EXPECT_EQ(backend().readBytes(hot() + "/Spring.png"), std::vector<uint8_t>{9});
  EXPECT_EQ(backend().readBytes(hot() + "/Spring (3).png"), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_P(HotFolder, sends_every_sheet_in_order_or_nothing_for_a_bad_record) {
  put("Order Sheets/S-1of2.png", {1});
  put("Order Sheets/S-2of2.png", {2});
  backend().makeDir(hot());
  EXPECT_EQ(sendToHotFolder(backend(), library(), hot(), recordOf({"S-1of2.png", "S-2of2.png"})),
            (std::vector<std::string>{"S-1of2.png", "S-2of2.png"}));
  // The first entry is valid, but all names are checked before any copy. Copying while checking
  // would have left "S-1of2 (2).png" behind, and the count below would be 3.
  EXPECT_EQ(failure([&] {
              sendToHotFolder(backend(), library(), hot(), recordOf({"S-1of2.png", "notes.txt"}));
            }),
            "This record names a file that is not a gang sheet PNG.");
  EXPECT_EQ(backend().listDir(hot()).size(), 2u);
  EXPECT_EQ(failure([&] { sendToHotFolder(backend(), library(), "", recordOf({"S-1of2.png"})); }),
            "Set the RIP hot folder in Settings first.");
  // A sheet file that is gone ends the send with the disk's own text.
  EXPECT_FALSE(
      failure([&] { sendToHotFolder(backend(), library(), hot(), recordOf({"gone.png"})); }).empty());
}

TEST_P(HotFolder, a_hot_folder_that_is_not_there_is_never_made_and_nothing_is_sent) {
  put("Order Sheets/S.png", {1});
  // Neither this folder nor its parent exists. Checking the parent afterwards catches a copy that
  // creates missing folders on its way.
  std::string unplugged = hot() + "/Share";
  EXPECT_EQ(failure([&] { sendToHotFolder(backend(), library(), unplugged, recordOf({"S.png"})); }),
            "The RIP hot folder " + unplugged + " is not there — is its drive connected? Nothing was sent.");
  EXPECT_FALSE(backend().exists(hot()));
}

TEST_P(HotFolder, the_command_loads_the_record_by_name) {
  CommandTable table;
  // The builder is a stub with an empty result, as this test makes no sheet.
  addSheetCommands(table, backend(),
                   [](std::vector<DesignFile>&, const BuildOptions&) { return BuildResult{}; });
  put("Order Sheets/Spring.png", {7});
  backend().makeDir(hot());
  backend().writeText(at("Order Sheets/Spring.json"), R"({"name":"Spring","sheets":[{"file":"Spring.png"}]})",
                      WriteMode::NewOnly);
  CommandCall call;
  // The record name is cut to its last component, so "../Spring" still loads Spring.json from
  // Order Sheets.
  call.args = Json{{"library", library()}, {"hotFolder", hot()}, {"record", "../Spring"}};
  CommandAnswer a = table.call("send_to_hot_folder", call);
  ASSERT_FALSE(a.isError()) << a.error;
  EXPECT_EQ(a.json, Json::parse(R"({"copied":["Spring.png"]})"));
  // A record nested past all reason is unreadable, not a crash.
  backend().writeText(
      at("Order Sheets/Deep.json"),
      R"({"name":"Deep","sheets":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}",
      WriteMode::NewOnly);
  // The nesting depth is checked before the text is parsed, and text that is too deep gets the
  // same message as text that is not JSON.
  call.args["record"] = "Deep";
  EXPECT_EQ(table.call("send_to_hot_folder", call).error, "Deep is not a readable order-sheet record.");
  // No Autumn.json was written, so this takes the other branch: a record that is gone, not one
  // that is unreadable.
  call.args["record"] = "Autumn";
  EXPECT_EQ(table.call("send_to_hot_folder", call).error, "Autumn is no longer in the Order Sheets folder.");
  EXPECT_EQ(table.find("send_to_hot_folder")->lane, Lane::Worker);
}

// The never-replace rule rests on each store raising ExistsError for a taken name, so both are
// tested.
INSTANTIATE_TEST_SUITE_P(Backends, HotFolder, ::testing::Values(fixture::Store::Disk, fixture::Store::Memory),
                         fixture::storeName);

}  // namespace
}  // namespace ruvex
