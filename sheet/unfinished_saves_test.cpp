// What a cut-off save leaves in Order Sheets is taken away, and nothing else: not a finished order,
// not a save still running, not another order's files.
#include "sheet/unfinished_saves.h"

#include <gtest/gtest.h>

#include "engine/gang_error.h"
#include "library/backend_fixture.h"

namespace ruvex {
namespace {

// Each test runs once on the disk backend and once on the memory one, so both must list, date and
// discard files alike.
class UnfinishedSaves : public fixture::OnBothBackends {
 protected:
  std::vector<std::string> orderSheets() {
    std::vector<std::string> names;
    for (const DirEntry& e : backend().listDir(at("Order Sheets"))) names.push_back(e.name);
    // Sorted so that the checks do not depend on the order in which a backend lists its files.
    std::sort(names.begin(), names.end());
    return names;
  }
  // The newest file time serves as the present moment. Ages are then measured on the backend's own
  // clock, and the tests need not wait for files to grow old.
  uint64_t written() {
    uint64_t newest = 0;
    for (const DirEntry& e : backend().listDir(at("Order Sheets"))) newest = std::max(newest, e.modified);
    return newest;
  }
  std::string failure(const std::string& name, uint64_t now) {
    try {
      discardUnfinishedSave(backend(), library(), name, now);
    } catch (const GangError& e) {
      return e.what();
    }
    return "";
  }
};

TEST_P(UnfinishedSaves, takes_away_an_old_claim_and_its_sheets_and_refuses_anything_else) {
  backend().writeText(at("Order Sheets/Spring.json"), R"({"name":"Spring","sheets":[]})", WriteMode::NewOnly);
  backend().writeText(at("Order Sheets/Done.json"), R"({"name":"Done","sheets":[{"file":"Done.png"}]})",
                      WriteMode::NewOnly);
  for (const char* file : {"Spring-1of3.png", "Spring-2of3.png", "Spring-x.png", "Spring-2.png", "Done.png"})
    put(std::string("Order Sheets/") + file, {1});
  const uint64_t now = written();

  // The time given is already past the age limit, so only the sheet listed in its record can be
  // what protects this order.
  EXPECT_EQ(failure("Done", now + kUnfinishedAgeMs + 1),
            "Done is a finished order, so it was left as it is.");
  EXPECT_EQ(failure("Spring", now + 1000),
            "Spring is still being saved on a computer of the shop; try again later.");
  EXPECT_EQ(failure("Gone", now), "Gone is no longer in the Order Sheets folder.");
  // Two records and five sheet files: the three refusals above removed nothing.
  EXPECT_EQ(orderSheets().size(), 7u);

  EXPECT_EQ(failure("Spring", now + kUnfinishedAgeMs + 1), "");
  // "Spring-x.png" and "Spring-2.png" begin like the order's sheets but lack the "1of3" form, so
  // they stay.
  EXPECT_EQ(orderSheets(),
            (std::vector<std::string>{"Done.json", "Done.png", "Spring-2.png", "Spring-x.png"}));
}

TEST_P(UnfinishedSaves, part_files_are_removed_only_once_they_are_plainly_stale) {
  put("Order Sheets/.Spring.png.4242-1797413405123000000.part", {1});
  // Ends in .part but is not named the way part files are, so it must outlast even the second
  // call, when it is old enough.
  put("Order Sheets/.notes.part", {1});
  put("Order Sheets/Spring.png", {1});
  const uint64_t now = written();
  removeStaleParts(backend(), library(), now + 1000);
  EXPECT_EQ(orderSheets().size(), 3u) << "a part file being written now is left alone";
  removeStaleParts(backend(), library(), now + kStalePartAgeMs + 1);
  EXPECT_EQ(orderSheets(), (std::vector<std::string>{".notes.part", "Spring.png"}));
}

INSTANTIATE_TEST_SUITE_P(Backends, UnfinishedSaves,
                         ::testing::Values(fixture::Store::Disk, fixture::Store::Memory), fixture::storeName);

}  // namespace
}  // namespace ruvex
