// The in-memory library: its store, its order, its own rules and texts.
#include "disk/memory_backend.h"

#include "disk/disk_test_support.h"

namespace ruvex {
namespace {

using testing::bytesOf;
using testing::failureOf;
using testing::textOf;

// Drives the store through its public operations and compares listings, contents and exact failure
// texts. Expected listings depend on the order of the calls before them, so moving a write within
// a test can change its result. Failures are compared as text, where an "exists:" prefix marks the
// error thrown for a target that is already there, apart from other failures. The capacity test
// uses a small store of its own, since the fixture's has the large default limit.
std::vector<std::string> namesOf(const std::vector<DirEntry>& entries) {
  std::vector<std::string> names;
  for (const DirEntry& e : entries) names.push_back(e.name);
  return names;
}

// The test framework builds a new fixture for each test, so no stored file carries over from one
// to the next.
class MemoryBackendTest : public ::testing::Test {
 protected:
  void put(const std::string& path, const std::string& text) {
    memory.writeText(path, text, WriteMode::Replace);
  }
  MemoryBackend memory;
  const std::string customers = "/Demo Library/Customers";
};

TEST_F(MemoryBackendTest, a_fresh_store_holds_only_the_demo_library) {
  EXPECT_FALSE(memory.real());
  EXPECT_EQ(memory.paths(), (AppPaths{"/Config", "/Demo Library", "/"}));
  // The parent of "/Demo Library" is the empty path, so that is where the first folder is listed.
  EXPECT_EQ(memory.listDir(""), (std::vector<DirEntry>{{"Demo Library", true, 0, memory.startTime()}}));
  EXPECT_TRUE(memory.listDir("/Demo Library").empty());
  // Listing a folder that isn't stored gives an empty list and no error.
  EXPECT_TRUE(memory.listDir("/nowhere").empty());
}

TEST_F(MemoryBackendTest, storing_a_file_makes_its_folders_and_lists_folders_first_in_stored_order) {
  memory.writeBytes(customers + "/Bob/a.png", bytesOf("12345"), WriteMode::Replace);
  EXPECT_EQ(memory.listDir(customers), (std::vector<DirEntry>{{"Bob", true, 0, memory.startTime()}}));
  put(customers + "/Bob/c.png", "c");
  // Made after two of the files, yet expected first below, because folders are listed ahead of
  // files.
  memory.makeDir(customers + "/Bob/.thumbs");
  put(customers + "/Bob/b.png", "b");
  put(customers + "/Bob/a.png", "replaced keeps its place");
  EXPECT_EQ(namesOf(memory.listDir(customers + "/Bob")),
            (std::vector<std::string>{".thumbs", "a.png", "c.png", "b.png"}));
  // Entry 0 is the .thumbs folder, so entry 1 is a.png; its new text has 24 characters, which
  // shows that the size follows the replacement.
  EXPECT_EQ(memory.listDir(customers + "/Bob")[1].size, 24u);

  memory.deletePath(customers + "/Bob/a.png", "/Demo Library");
  // Deleting gave up the old place, so this write counts as a first one and goes to the end,
  // unlike the replacement above.
  put(customers + "/Bob/a.png", "stored again comes last");
  EXPECT_EQ(namesOf(memory.listDir(customers + "/Bob")),
            (std::vector<std::string>{".thumbs", "c.png", "b.png", "a.png"}));
}

TEST_F(MemoryBackendTest, reads_and_writes_with_its_own_texts) {
  const std::string path = customers + "/Bob/.designs.json";
  memory.writeText(path, "first", WriteMode::NewOnly);
  EXPECT_EQ(failureOf([&] { memory.writeText(path, "second", WriteMode::NewOnly); }),
            "exists:" + path + " is already there");
  EXPECT_EQ(memory.readText(path), "first");
  EXPECT_EQ(textOf(memory.readHead(path, 3)), "fir");
  // Asking for more than the file holds returns all 5 bytes.
  EXPECT_EQ(textOf(memory.readHead(path, 5'000'000)), "first");
  EXPECT_EQ(memory.readText(customers + "/missing.json"), std::nullopt);
  EXPECT_EQ(memory.readText(customers), std::nullopt);  // a folder
  EXPECT_EQ(failureOf([&] { memory.readBytes(customers + "/missing.png"); }),
            "Can't read " + customers + "/missing.png");
  // The folder exists by now, but reads look among the files alone; readText answers with nothing
  // where readHead throws.
  EXPECT_EQ(failureOf([&] { memory.readHead(customers, 10); }), "Can't read " + customers);
  put("/x.json", "bad \xFF byte");
  // The invalid byte comes back as the three bytes of U+FFFD, the replacement character.
  EXPECT_EQ(memory.readText("/x.json"), "bad \xEF\xBF\xBD byte");
}

TEST_F(MemoryBackendTest, copy_never_replaces) {
  put("/Picked/a.png", "a");
  put("/hot/b.png", "b");
  // The folder /hot/new isn't there yet; the copy makes it.
  memory.copyFile("/Picked/a.png", "/hot/new/a.png");
  EXPECT_EQ(textOf(memory.readBytes("/hot/new/a.png")), "a");
  EXPECT_EQ(failureOf([&] { memory.copyFile("/Picked/a.png", "/hot/b.png"); }),
            "exists:/hot/b.png already exists");
  // The refused copy must leave the old content in place.
  EXPECT_EQ(textOf(memory.readBytes("/hot/b.png")), "b");
  EXPECT_EQ(failureOf([&] { memory.copyFile("/Picked/none.png", "/hot/c.png"); }),
            "Can't copy /Picked/none.png: there is no such file");
}

TEST_F(MemoryBackendTest, rename_moves_everything_below_and_allows_a_change_of_case) {
  put(customers + "/Bob/a.png", "a");
  put(customers + "/Bob/.thumbs/a.png", "t");
  // Shares its first letters with Bob, so it would move too if the rename compared prefixes
  // without the slash.
  put(customers + "/Bobby/z.png", "not Bob's");
  put(customers + "/Ann/x.png", "x");
  memory.renamePath(customers + "/Bob", customers + "/Cy");
  EXPECT_EQ(textOf(memory.readBytes(customers + "/Cy/.thumbs/a.png")), "t");
  EXPECT_FALSE(memory.exists(customers + "/Bob"));
  EXPECT_FALSE(memory.exists(customers + "/Bob/a.png"));
  EXPECT_TRUE(memory.exists(customers + "/Bobby/z.png"));
  // Cy stands first because the renamed folder keeps the place Bob had.
  EXPECT_EQ(namesOf(memory.listDir(customers)), (std::vector<std::string>{"Cy", "Bobby", "Ann"}));

  memory.renamePath(customers + "/Cy", customers + "/cy");
  EXPECT_EQ(namesOf(memory.listDir(customers + "/cy")), (std::vector<std::string>{".thumbs", "a.png"}));
  // The target exists, being the source itself; equal names pass the case-blind comparison and the
  // call returns without moving anything.
  memory.renamePath(customers + "/Ann", customers + "/Ann");
  EXPECT_TRUE(memory.exists(customers + "/Ann/x.png"));
  // Here the names differ by more than case, so the existing folder blocks the rename.
  EXPECT_EQ(failureOf([&] { memory.renamePath(customers + "/cy", customers + "/Ann"); }),
            customers + "/Ann already exists");
  memory.renamePath("/nothing", "/Demo Library/Moved/nothing");  // holds nothing: only the folders appear
  EXPECT_TRUE(memory.exists("/Demo Library/Moved"));
}

TEST_F(MemoryBackendTest, remove_stays_inside_customers_and_takes_everything_below) {
  put(customers + "/Bob/a.png", "a");
  put(customers + "/Bob/.thumbs/a.png", "t");
  put(customers + "/Bobby/b.png", "b");
  put("/Demo Library/Order Sheets/x.json", "{}");
  // The first two lack the "Customers/" prefix, the next three contain an empty part, and the last
  // two contain "..". Some would name real entries if resolved, but the text alone decides.
  for (const std::string& path : std::vector<std::string>{
           "/Demo Library/Order Sheets/x.json", customers, customers + "/", customers + "/Bob/",
           customers + "//Bob", customers + "/../Order Sheets/x.json", customers + "/Bob/../Bobby"}) {
    EXPECT_EQ(failureOf([&] { memory.deletePath(path, "/Demo Library"); }), "Refusing to delete " + path);
  }
  // A well-formed path passes the refusal check first and is then reported as missing, with a
  // different text.
  EXPECT_EQ(failureOf([&] { memory.deletePath(customers + "/Nobody", "/Demo Library"); }),
            customers + "/Nobody isn't there");
  memory.deletePath(customers + "/Bob/.thumbs", "/Demo Library");  // dotted names are allowed here
  EXPECT_FALSE(memory.exists(customers + "/Bob/.thumbs/a.png"));
  memory.deletePath(customers + "/Bob", "/Demo Library");
  // Bobby must survive the removal of Bob, the same prefix trap as in renaming.
  EXPECT_EQ(namesOf(memory.listDir(customers)), (std::vector<std::string>{"Bobby"}));
  EXPECT_TRUE(memory.exists("/Demo Library/Order Sheets/x.json"));
}

TEST_F(MemoryBackendTest, discarding_takes_only_a_plain_sheet_or_record_inside_order_sheets) {
  const std::string orders = "/Demo Library/Order Sheets";
  put(orders + "/Spring.png", "sheet");
  put(orders + "/Spring.json", "record");
  put(orders + "/notes.txt", "notes");
  put(orders + "/Sub/x.png", "below");
  put(customers + "/Bob/a.png", "design");
  // The path through ".." does start with the Order Sheets folder, so it is the name check on the
  // remainder that has to stop it.
  for (const std::string& path :
       std::vector<std::string>{orders + "/notes.txt", orders + "/.Spring.png", orders + "/Sub/x.png",
                                orders + "/../Customers/Bob/a.png", customers + "/Bob/a.png", orders + "/"}) {
    EXPECT_EQ(failureOf([&] { memory.discardOrderSheetFile(path, "/Demo Library"); }),
              "Refusing to remove " + path +
                  ": only a sheet or record in the library's Order Sheets folder can be");
  }
  // The folder Sub is stored, but it is refused for its name before the store is searched.
  EXPECT_EQ(failureOf([&] { memory.discardOrderSheetFile(orders + "/Sub", "/Demo Library"); }),
            "Refusing to remove " + orders +
                "/Sub: only a sheet or record in the library's Order Sheets folder can be");
  memory.discardOrderSheetFile(orders + "/Spring.png", "/Demo Library");
  memory.discardOrderSheetFile(orders + "/Spring.json", "/Demo Library");
  EXPECT_EQ(namesOf(memory.listDir(orders)), (std::vector<std::string>{"Sub", "notes.txt"}));
  // The name is acceptable, so this second attempt gets as far as the lookup and reports the
  // missing file.
  EXPECT_EQ(failureOf([&] { memory.discardOrderSheetFile(orders + "/Spring.png", "/Demo Library"); }),
            orders + "/Spring.png isn't there");
}

TEST_F(MemoryBackendTest, a_write_past_the_capacity_fails_and_stores_nothing) {
  MemoryBackend small(10);
  small.writeBytes("/a", bytesOf("123456"), WriteMode::Replace);
  // 6 bytes are in use, and 5 more would make 11 against a limit of 10.
  EXPECT_EQ(failureOf([&] { small.writeBytes("/new/b", bytesOf("12345"), WriteMode::Replace); }),
            "The in-memory library is full (it holds at most 10 bytes); /new/b was not stored");
  // The capacity is checked before parent folders are made, so not even /new may appear.
  EXPECT_FALSE(small.exists("/new"));
  // The result is exactly 10 bytes, so this also shows that a full store is allowed.
  small.writeBytes("/a", bytesOf("1234567890"), WriteMode::Replace);  // replacing frees the old bytes
  small.renamePath("/a", "/Demo Library/Customers/Bob/a");
  small.deletePath("/Demo Library/Customers/Bob", "/Demo Library");  // removing frees them too
  // The rename kept the count at 10 and the delete brought it to 0; had either got it wrong
  // upwards, these 10 bytes would not fit.
  small.writeBytes("/c", bytesOf("0123456789"), WriteMode::Replace);
}

}  // namespace
}  // namespace ruvex
