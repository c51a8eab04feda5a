// The commands' reach, on the real disk and in memory: the shop's folders and what was handed over
// pass, everything else is refused before the store is touched, links and ".." included.
#include "disk/scoped_backend.h"

#include <stdlib.h>

#include <functional>

#include "disk/disk_backend.h"
#include "disk/disk_test_support.h"
#include "disk/launcher.h"
#include "disk/memory_backend.h"
#include "engine/json.h"

namespace ruvex {
namespace {

using testing::failureOf;

// Each case runs over one of these inner stores. Disk is a real folder where links and ".." can be
// followed; Memory starts its paths at "/". Cases branch on disk() where the two answer
// differently.
enum class Store { Disk, Memory };

// SetUp prepares the store directly, without any scope: a library, a hot folder, a settings file
// naming both, and a secret beside them. Each test then builds its own ScopedBackend with
// scoped(), so all of this is in place before a scope first looks.
class ScopedBackendTest : public ::testing::TestWithParam<Store> {
 protected:
  void SetUp() override {
    // The environment belongs to the whole process, so the old values are kept for TearDown. A
    // variable that was not set is not recorded and ends up unset again.
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
      if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
    }
    // The variables must change before the backend is built and asked for its paths, so that
    // whatever it derives from them lies in the temporary folder and not in the user's home.
    if (disk()) {
      ::setenv("HOME", (dir / "home").c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (dir / "xdg").c_str(), 1);
      inner_ = std::make_unique<DiskBackend>(launcher_);
      root_ = dir.path();
    } else {
      inner_ = std::make_unique<MemoryBackend>();
      // With an empty root, at("/shop") is plain "/shop"; on disk it is that path below the
      // temporary folder.
      root_ = "";
    }
    const AppPaths paths = inner_->paths();
    config = paths.config;
    defaultLibrary = paths.defaultLibrary;
    library = at("/shop/Library");
    hot = at("/rip/hot");
    inner_->makeDir(library + "/Customers/Bob");
    inner_->makeDir(hot);
    inner_->writeText(at("/secret.txt"), "key", WriteMode::Replace);
    // Must come before the first scope: with no record of chosen folders yet, a FromChooser scope
    // takes its folders from this file.
    writeSettings(library, hot);
  }
  void TearDown() override {
    ::unsetenv("HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    for (auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }

  bool disk() const { return GetParam() == Store::Disk; }
  // A path of the test's own: under its temporary folder on disk, at the top of the memory store.
  std::string at(const std::string& rest) const { return root_ + rest; }
  Backend& inner() { return *inner_; }
  // Every call makes a new scope over the same store, so a second call stands for the next start:
  // it finds the files the first one left, but none of its grants for this run.
  std::unique_ptr<ScopedBackend> scoped(ChosenFolders folders, std::vector<std::string> open = {}) {
    return std::make_unique<ScopedBackend>(*inner_, ScopeRules{folders, std::move(open)});
  }
  // Writes past the scope, which is therefore not told of the change. Tests use this to play
  // another program editing the settings.
  void writeSettings(const std::string& lib, const std::string& hotFolder) {
    inner_->writeText(config + "/settings.json", Json{{"library", lib}, {"hotFolder", hotFolder}}.dump(2),
                      WriteMode::Replace);
  }
  // The refusal names the path as the caller gave it, not as resolved, so the tests can compare
  // the whole text. The adjacent literals join into one sentence.
  static std::string refusal(const std::string& path) {
    return "Refusing to use " + path +
           ": it is outside the library, the settings folder and the hot folder, and it was not chosen in "
           "the "
           "app";
  }

  testing::TempDir dir;
  std::string config, defaultLibrary, library, hot;

 private:
  // Declared before inner_, because members are destroyed in reverse order and the disk backend is
  // built on this launcher.
  RecordingLauncher launcher_;
  std::unique_ptr<Backend> inner_;
  std::string root_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_P(ScopedBackendTest, reaches_the_shops_folders_and_refuses_everything_else_before_touching_it) {
  auto scope = scoped(ChosenFolders::FromSettings, {at("/picked")});
  // The fixture has written none of these files. A path whose last parts are missing must still
  // pass, or no new file could ever be saved.
  std::vector<std::string> inside = {library + "/Customers/Bob/a.png",
                                     library + "/Order Sheets/S.json",
                                     hot + "/S.png",
                                     config + "/current-sheet.json",
                                     defaultLibrary + "/Customers/Ann/b.png",
                                     at("/picked/c.png"),
                                     library + "/"};
  // Bob exists, so the ".." can be resolved and the path becomes Customers/Ann/d.png, still inside
  // the library.
  if (disk()) inside.push_back(library + "/Customers/Bob/../Ann/./d.png");
  for (const std::string& path : inside) {
    EXPECT_EQ(failureOf([&] { scope->check(path); }), "") << path;
  }
  scope->writeText(library + "/Customers/Bob/a.png", "art", WriteMode::Replace);
  EXPECT_EQ(scope->readText(library + "/Customers/Bob/a.png"), "art");

  // Library2 begins with the same characters as Library, so comparing bare prefixes would let it
  // in. The last entry lies inside the reachable configuration folder and must be refused all the
  // same.
  std::vector<std::string> outside = {at("/secret.txt"),
                                      at("/shop/Library2/x.png"),
                                      at("/shop"),
                                      library + "/../secret.txt",
                                      "shop/Library/x.png",
                                      "",
                                      config + "/" + std::string(kChosenFoldersFile)};
  if (disk()) outside.push_back("/etc/shadow");
  if (!disk()) outside.push_back(library + "//Customers");
  for (const std::string& path : outside) {
    EXPECT_EQ(failureOf([&] { scope->check(path); }), refusal(path)) << path;
  }

  // Every operation asks first, whichever of its paths lies outside.
  const std::string in = library + "/Customers/Bob/a.png";
  // This file exists, so an operation that fails on it cannot be failing merely because nothing is
  // there.
  const std::string out = at("/secret.txt");
  // Copy and rename appear twice, with the outside path once as source and once as target, since
  // checking only one of the two would leave the other open.
  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"listDir", [&] { scope->listDir(at("/shop")); }},
      {"makeDir", [&] { scope->makeDir(at("/made")); }},
      {"exists", [&] { scope->exists(out); }},
      {"readBytes", [&] { scope->readBytes(out); }},
      {"readHead", [&] { scope->readHead(out, 3); }},
      {"readText", [&] { scope->readText(out); }},
      {"writeText", [&] { scope->writeText(out, "x", WriteMode::Replace); }},
      {"writeBytes", [&] { scope->writeBytes(out, std::vector<uint8_t>{1}, WriteMode::Replace); }},
      {"copyFile in", [&] { scope->copyFile(out, library + "/Customers/Bob/key.png"); }},
      {"copyFile out", [&] { scope->copyFile(in, at("/copied.png")); }},
      {"renamePath in", [&] { scope->renamePath(out, library + "/Customers/Bob/key.png"); }},
      {"renamePath out", [&] { scope->renamePath(in, at("/moved.png")); }},
      {"open", [&] { scope->open(out); }},
      {"reveal", [&] { scope->reveal(out); }},
  };
  for (const auto& [name, run] : operations) {
    // Only the start is compared, because the refused path differs from one operation to the next.
    EXPECT_TRUE(failureOf(run).starts_with("Refusing to use ")) << name;
  }
  // Read through the inner store, since the scope would refuse the secret. Unchanged contents and
  // absent targets show that the refusal came before any effect.
  EXPECT_EQ(inner().readText(out), "key");
  EXPECT_EQ(inner().readText(in), "art");
  for (const char* gone : {"/made", "/copied.png", "/moved.png"})
    EXPECT_FALSE(inner().exists(at(gone))) << gone;
  EXPECT_FALSE(inner().exists(library + "/Customers/Bob/key.png"));
}

TEST_P(ScopedBackendTest, handed_over_files_are_reached_exactly_and_folders_with_what_is_inside) {
  // The neighbours are near misses: one differs only in case, one only adds a suffix, and /jobs/ab
  // starts with the text /jobs/a.
  inner().writeText(at("/desk/Art.png"), "art", WriteMode::Replace);
  inner().writeText(at("/desk/art.png"), "other", WriteMode::Replace);
  inner().writeText(at("/desk/Art.png.bak"), "old", WriteMode::Replace);
  inner().writeText(at("/jobs/a/one.png"), "1", WriteMode::Replace);
  inner().writeText(at("/jobs/ab/two.png"), "2", WriteMode::Replace);
  auto scope = scoped(ChosenFolders::FromSettings);
  // Refused before the grant, so the later success can come only from the grant.
  EXPECT_TRUE(failureOf([&] { scope->readText(at("/desk/Art.png")); }).starts_with("Refusing"));

  // As a picker may give them: through "..", with a trailing slash.
  scope->grantFile(disk() ? at("/jobs/../desk/Art.png") : at("/desk/Art.png"));
  // The trailing slash must not matter: /jobs/a/one.png is inside, /jobs/ab/two.png is not.
  scope->grantFolder(at("/jobs/a/"), ScopedBackend::Keep::ThisRun);
  EXPECT_EQ(scope->readText(at("/desk/Art.png")), "art");
  EXPECT_EQ(scope->readText(at("/jobs/a/one.png")), "1");
  // The parents /desk and /jobs are here as well, because a grant does not reach upwards.
  for (const char* refused : {"/desk/art.png", "/desk/Art.png.bak", "/desk", "/jobs/ab/two.png", "/jobs"}) {
    EXPECT_EQ(failureOf([&] { scope->check(at(refused)); }), refusal(at(refused))) << refused;
  }
  // A granted file is for reading where it is, not a door to what lies beside it.
  EXPECT_TRUE(failureOf([&] {
                // The name is free, so NewOnly itself has no reason to fail and the error must be
                // the scope's.
                scope->writeText(at("/desk/new.png"), "x", WriteMode::NewOnly);
              }).starts_with("Refusing"));
}

TEST_P(ScopedBackendTest, in_a_browser_the_settings_name_the_folders_and_in_the_window_only_the_chooser) {
  const std::string elsewhere = at("/elsewhere");
  inner().makeDir(elsewhere);

  auto browser = scoped(ChosenFolders::FromSettings);
  // Written through the scope, so the new library counts from the very next check.
  browser->writeText(config + "/settings.json", Json{{"library", elsewhere}}.dump(), WriteMode::Replace);
  EXPECT_EQ(failureOf([&] { browser->check(elsewhere + "/Customers"); }), "");
  // The settings' folders are replaced, not added to: the former library is no longer reachable.
  EXPECT_FALSE(failureOf([&] { browser->check(library + "/Customers"); }).empty());
  if (disk()) {
    // Changed on the disk by something else than the commands, it is followed too.
    writeSettings(library, hot);
    EXPECT_EQ(failureOf([&] { browser->check(library + "/Customers"); }), "");
  }

  // The window's first start takes the folders the shop had set; from then on only the chooser
  // adds one, and a settings file rewritten through the commands moves nothing.
  writeSettings(library, hot);
  // No record exists at this point, so this scope seeds one. The settings had to be put back
  // first, because the browser scope had pointed them elsewhere.
  auto window = scoped(ChosenFolders::FromChooser);
  EXPECT_EQ(failureOf([&] { window->check(library + "/Customers"); }), "");
  EXPECT_EQ(failureOf([&] { window->check(hot + "/S.png"); }), "");
  // The write itself is allowed, since the settings file is within reach; it just does not move
  // the folders.
  window->writeText(config + "/settings.json", Json{{"library", elsewhere}}.dump(), WriteMode::Replace);
  EXPECT_FALSE(failureOf([&] { window->check(elsewhere + "/Customers"); }).empty());
  // A fresh scope reads the existing record and does not seed again, although the settings now
  // name the other folder.
  EXPECT_FALSE(failureOf([&] { scoped(ChosenFolders::FromChooser)->check(elsewhere); }).empty())
      << "nor at the next start";

  window->grantFolder(elsewhere, ScopedBackend::Keep::Always);
  EXPECT_EQ(failureOf([&] { window->check(elsewhere + "/Customers"); }), "");
  EXPECT_EQ(failureOf([&] { scoped(ChosenFolders::FromChooser)->check(elsewhere + "/Customers"); }), "")
      << "kept for the next start";

  // The record of chosen folders is the host's alone.
  const std::string record = config + "/" + std::string(kChosenFoldersFile);
  EXPECT_TRUE(inner().exists(record));
  EXPECT_TRUE(failureOf([&] {
                // Had this been written, the next start would take "/" as a chosen folder and
                // reach the whole disk.
                window->writeText(record, "{\"folders\":[\"/\"]}", WriteMode::Replace);
              }).starts_with("Refusing"));
  EXPECT_TRUE(failureOf([&] {
                // Moving the whole configuration folder into the library would carry the record
                // along to a place where commands can write, so a check on the record's own path
                // is not enough.
                window->renamePath(config, library + "/Customers/Settings");
              }).starts_with("Refusing"));
  EXPECT_TRUE(inner().exists(record));
}

// The memory store has no links.
class ScopedBackendOnDisk : public ScopedBackendTest {};

TEST_P(ScopedBackendOnDisk, a_file_handed_over_through_a_link_is_the_file_it_leads_to) {
  namespace fs = std::filesystem;
  auto scope = scoped(ChosenFolders::FromSettings);
  testing::putFile(at("/desk/Art.png"), "art");
  testing::putFile(at("/desk/Other.png"), "other");
  fs::create_directory_symlink(at("/desk"), at("/shortcut"));
  // The grant is stored resolved, as /desk/Art.png, so the direct path and the path through the
  // link both match it. The link's folder is not granted, and Other.png stays refused.
  scope->grantFile(at("/shortcut/Art.png"));
  EXPECT_EQ(scope->readText(at("/desk/Art.png")), "art");
  EXPECT_EQ(scope->readText(at("/shortcut/./Art.png")), "art");
  EXPECT_TRUE(failureOf([&] { scope->readText(at("/shortcut/Other.png")); }).starts_with("Refusing"));
}

TEST_P(ScopedBackendOnDisk, links_are_judged_where_they_lead) {
  namespace fs = std::filesystem;
  auto scope = scoped(ChosenFolders::FromSettings);
  fs::create_directories(at("/outside"));
  testing::putFile(at("/outside/key.png"), "key");
  // The link sits in the middle of the path. It must be followed even when the last part, such as
  // new.png, does not exist yet.
  fs::create_symlink(at("/outside"), library + "/Customers/Evil");
  fs::create_symlink(at("/secret.txt"), library + "/Customers/Bob/key.png");
  // Writing through a dangling link could create the file at its far end, so a target that cannot
  // be resolved is refused and not taken for a new file in Bob's folder.
  fs::create_symlink(at("/outside/planted.png"), library + "/Customers/Bob/planted.png");  // dangling
  fs::create_symlink(hot, library + "/Customers/Hot");  // leads to another of the shop's folders
  for (const std::string& path :
       {library + "/Customers/Evil/key.png", library + "/Customers/Evil/new.png",
        library + "/Customers/Bob/key.png", library + "/Customers/Bob/planted.png"}) {
    EXPECT_EQ(failureOf([&] { scope->check(path); }), refusal(path)) << path;
  }
  EXPECT_TRUE(failureOf([&] {
                scope->writeText(library + "/Customers/Bob/planted.png", "x", WriteMode::Replace);
              }).starts_with("Refusing"));
  EXPECT_FALSE(fs::exists(at("/outside/planted.png")));
  EXPECT_EQ(failureOf([&] { scope->check(library + "/Customers/Hot/S.png"); }), "");
}

// The result becomes part of the test's name, where GoogleTest accepts only letters, digits and
// underscores.
std::string storeName(const ::testing::TestParamInfo<Store>& store) {
  return store.param == Store::Disk ? "disk" : "memory";
}

INSTANTIATE_TEST_SUITE_P(Stores, ScopedBackendTest, ::testing::Values(Store::Disk, Store::Memory), storeName);
// The derived fixture adds nothing; it exists so that the link tests can be instantiated for the
// disk alone.
INSTANTIATE_TEST_SUITE_P(Stores, ScopedBackendOnDisk, ::testing::Values(Store::Disk), storeName);

}  // namespace
}  // namespace ruvex
