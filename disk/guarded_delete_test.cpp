// Guarded delete: only a customer folder, a design or a thumbnail inside the library's Customers
// folder, never through a link, and a refusal changes nothing.
#include <unistd.h>

#include "disk/disk_backend.h"
#include "disk/disk_test_support.h"

namespace ruvex {
namespace {

using testing::failureOf;
using testing::fileContent;
using testing::putFile;
using testing::TempDir;

// Every file and folder below `top`, links included, as sorted relative paths.
std::vector<std::string> treeOf(const std::string& top) {
  std::vector<std::string> all;
  // By default the iterator lists a link to a folder without entering it, so what lies behind the
  // link is not listed a second time.
  for (auto it = std::filesystem::recursive_directory_iterator(top);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    all.push_back(std::filesystem::relative(it->path(), top).string());
  }
  // Directory order is unspecified; sorting lets two listings be compared directly.
  std::sort(all.begin(), all.end());
  return all;
}

// Lays out a library with one customer, entries that must be refused, and a folder outside that
// links lead to. Each test gets a fresh copy, so it may delete freely.
class GuardedDeleteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The two logos differ only in letter case and content, so a test can tell which one was
    // removed. This needs a file system that distinguishes case.
    putFile(customers + "/Bob/logo.png", "logo");
    putFile(customers + "/Bob/logo.PNG", "LOGO");
    putFile(customers + "/Bob/.designs.json", "{}");
    putFile(customers + "/Bob/notes.txt", "notes");
    putFile(customers + "/Bob/.thumbs/logo.png", "thumb");
    putFile(customers + "/Bob/deep/er.png", "deep");
    putFile(customers + "/.archived/Old/x.png", "old");
    putFile(outside + "/keep.png", "keep");
    // One link stands where a customer folder would and the next where a design would, the places
    // where a link itself may be deleted.
    std::filesystem::create_directory_symlink(outside, customers + "/Elsewhere");
    std::filesystem::create_symlink(outside + "/keep.png", customers + "/Bob/linked.png");
  }

  // Declared before the backend, which is constructed with it.
  RecordingLauncher launcher;
  DiskBackend disk{launcher};
  TempDir dir;
  std::string library = dir / "Library";
  std::string customers = dir / "Library/Customers";
  std::string outside = dir / "Outside";
};

TEST_F(GuardedDeleteTest, refuses_everything_but_the_three_shapes_and_changes_nothing) {
  const std::string notInside = ": it isn't inside the library's Customers folder";
  const std::string wrongShape = ": only a customer folder or a design can be deleted";
  // The first path climbs from Bob through Customers and Library and comes out in Outside.
  // "Elsewhere/keep.png" and "Elsewhere/" resolve through the link and land outside too, while
  // plain "Elsewhere" would name the link itself. "Bob/.." resolves to Customers, which leaves no
  // components below it. "deep/er.png" has two folders' depth like a thumbnail, but its folder is
  // not ".thumbs".
  struct Case {
    std::string path;
    std::string reason;
  } cases[] = {
      {customers + "/Bob/../../../Outside/keep.png", notInside},
      {customers + "/../Customers-not", "missing"},
      {outside + "/keep.png", notInside},
      {customers + "/Elsewhere/keep.png", notInside},
      {customers + "/Elsewhere/", notInside},
      {library, notInside},
      {customers, wrongShape},
      {customers + "/", wrongShape},
      {customers + "/Bob/..", wrongShape},
      {customers + "/.archived", wrongShape},
      {customers + "/.archived/Old", wrongShape},
      {customers + "/.archived/Old/x.png", wrongShape},
      {customers + "/Bob/.designs.json", wrongShape},
      {customers + "/Bob/notes.txt", wrongShape},
      {customers + "/Bob/.thumbs", wrongShape},
      {customers + "/Bob/deep", wrongShape},
      {customers + "/Bob/deep/er.png", wrongShape},
  };
  std::vector<std::string> before = treeOf(dir.path());
  for (const Case& c : cases) {
    // "missing" is a marker, not a text: that path fails the existence check, which comes before
    // the check for being inside.
    std::string expected =
        c.reason == "missing" ? c.path + " isn't there" : "Refusing to delete " + c.path + c.reason;
    EXPECT_EQ(failureOf([&] { disk.deletePath(c.path, library); }), expected);
  }
  // Covers the whole temporary folder, so a loss in Outside would show as well.
  EXPECT_EQ(treeOf(dir.path()), before);
}

TEST_F(GuardedDeleteTest, a_missing_library_or_path_is_named) {
  EXPECT_EQ(failureOf([&] { disk.deletePath(customers + "/Bob", dir / "Nowhere"); }),
            "The library folder isn't there (" + dir / "Nowhere" + ")");
  // Outside exists but holds no Customers folder, and that alone makes it no library.
  EXPECT_EQ(failureOf([&] { disk.deletePath(customers + "/Bob", outside); }),
            "The library folder isn't there (" + outside + ")");
  EXPECT_EQ(failureOf([&] { disk.deletePath(customers + "/Nobody", library); }),
            customers + "/Nobody isn't there");
}

TEST_F(GuardedDeleteTest, deletes_a_design_in_any_letter_case_and_a_thumbnail) {
  disk.deletePath(customers + "/Bob/logo.PNG", library);
  disk.deletePath(customers + "/Bob/.thumbs/logo.png", library);
  EXPECT_FALSE(std::filesystem::exists(customers + "/Bob/logo.PNG"));
  EXPECT_FALSE(std::filesystem::exists(customers + "/Bob/.thumbs/logo.png"));
  EXPECT_EQ(fileContent(customers + "/Bob/logo.png"), "logo");
  // Removing the only thumbnail leaves its folder behind; deletion does not tidy up empty parents.
  EXPECT_TRUE(std::filesystem::is_directory(customers + "/Bob/.thumbs"));
}

TEST_F(GuardedDeleteTest, deletes_a_link_itself_and_never_what_it_points_to) {
  putFile(customers + "/Ann/logo.png", "ann's logo");
  std::filesystem::create_symlink(customers + "/Ann/logo.png", customers + "/Bob/ann.png");
  std::filesystem::create_symlink(customers + "/Ann/logo.png", customers + "/Bob/.thumbs/ann.png");
  std::filesystem::create_directory_symlink(customers + "/Ann", customers + "/AnnToo");
  // Covers a link in each of the three allowed places: design, thumbnail and customer folder.
  for (const char* link :
       {"/Bob/ann.png", "/Bob/.thumbs/ann.png", "/Bob/linked.png", "/AnnToo", "/Elsewhere"}) {
    disk.deletePath(customers + link, library);
    EXPECT_FALSE(std::filesystem::is_symlink(customers + link)) << link;
  }
  // Both targets keep their content, including Outside, which two of the links led to.
  EXPECT_EQ(fileContent(customers + "/Ann/logo.png"), "ann's logo");
  EXPECT_EQ(treeOf(outside), std::vector<std::string>{"keep.png"});
}

// Library and path are both resolved before they are compared, so the link in front drops out of
// each and the design still counts as inside.
TEST_F(GuardedDeleteTest, a_library_reached_through_a_link_still_works) {
  std::filesystem::create_directory_symlink(library, dir / "LibraryLink");
  disk.deletePath(dir / "LibraryLink/Customers/Bob/logo.png", dir / "LibraryLink");
  EXPECT_FALSE(std::filesystem::exists(customers + "/Bob/logo.png"));
}

TEST_F(GuardedDeleteTest, deletes_a_customer_folder_removing_links_inside_as_links) {
  // This link sits two levels down, so it is met during the walk through the tree and not by the
  // checks on the requested path.
  std::filesystem::create_directory_symlink(outside, customers + "/Bob/deep/out-folder");
  std::filesystem::create_symlink(outside + "/keep.png", customers + "/Bob/.thumbs/out-file.png");
  // Enough entries to make the listing matter: the names are read in full before the first
  // removal, since removing during the listing could skip some, and the folder would then not be
  // empty.
  for (int i = 0; i < 40; ++i) putFile(customers + "/Bob/many/" + std::to_string(i) + ".png", "x");
  disk.deletePath(customers + "/Bob", library);
  EXPECT_FALSE(std::filesystem::exists(customers + "/Bob"));
  EXPECT_EQ(fileContent(outside + "/keep.png"), "keep");
  EXPECT_EQ(treeOf(outside), std::vector<std::string>{"keep.png"});
  // Other entries in Customers stay when one customer goes.
  EXPECT_TRUE(std::filesystem::exists(customers + "/.archived/Old/x.png"));
}

TEST_F(GuardedDeleteTest, a_folder_nested_past_the_depth_limit_fails_with_a_text) {
  std::string deep = customers + "/Deep";
  // "Deep" counts as level 1 and each "d" adds one, so the walk stops at the 256th "d", level 257.
  // Folders are removed only after their contents, so in this single chain nothing has gone by
  // then.
  for (int i = 0; i < 300; ++i) deep += "/d";
  std::filesystem::create_directories(deep);
  std::string failure = failureOf([&] { disk.deletePath(customers + "/Deep", library); });
  // The message holds the resolved path, so this comparison needs a temporary folder whose own
  // path contains no links.
  EXPECT_EQ(failure, "Can't delete " + customers + "/Deep: its folders are nested more than 256 deep");
}

TEST_F(GuardedDeleteTest, discarding_takes_only_a_plain_sheet_or_record_inside_order_sheets) {
  const std::string orders = library + "/Order Sheets";
  putFile(orders + "/Spring.png", "sheet");
  putFile(orders + "/Spring.JSON", "record");
  putFile(orders + "/notes.txt", "notes");
  putFile(orders + "/.hidden.png", "hidden");
  putFile(orders + "/Sub/x.png", "below");
  // A folder and a link with sheet names pass the check on the name and are stopped only by the
  // check on the kind of entry.
  std::filesystem::create_directory(orders + "/Folder.png");
  std::filesystem::create_symlink(outside + "/keep.png", orders + "/linked.png");
  const std::vector<std::string> before = treeOf(dir.path());
  const std::string notHere = ": only a sheet or record in the library's Order Sheets folder can be";
  // Two checks share the first text. "notes.txt" and ".hidden.png" lie in the right folder but
  // fail by name; "Sub/x.png" and the logo reached through ".." have a parent that resolves to
  // another folder. Subfolders do not count as inside.
  struct Case {
    std::string path;
    std::string reason;
  } cases[] = {
      {outside + "/keep.png", notHere},
      {orders + "/notes.txt", notHere},
      {orders + "/.hidden.png", notHere},
      {orders + "/Sub/x.png", notHere},
      {orders + "/../Customers/Bob/logo.png", notHere},
      {customers + "/Bob/logo.png", notHere},
      {orders + "/Folder.png", ": it is not a file"},
      {orders + "/linked.png", ": it is not a file"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failureOf([&] { disk.discardOrderSheetFile(c.path, library); }),
              "Refusing to remove " + c.path + c.reason);
  }
  // The name and folder are acceptable here, so the failure comes from looking up the entry
  // itself.
  EXPECT_EQ(failureOf([&] { disk.discardOrderSheetFile(orders + "/Gone.png", library); }),
            orders + "/Gone.png isn't there");
  // Compared before the two successful removals below, so it covers all the refusals above at
  // once.
  EXPECT_EQ(treeOf(dir.path()), before);
  disk.discardOrderSheetFile(orders + "/Spring.png", library);
  // The record's ending is accepted in capitals too.
  disk.discardOrderSheetFile(orders + "/Spring.JSON", library);
  EXPECT_FALSE(std::filesystem::exists(orders + "/Spring.png"));
  EXPECT_FALSE(std::filesystem::exists(orders + "/Spring.JSON"));
  EXPECT_EQ(fileContent(outside + "/keep.png"), "keep");
}

}  // namespace
}  // namespace ruvex
