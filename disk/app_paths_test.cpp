// The application's paths on an XDG desktop, and the one-time carry-over of earlier settings.
// Every case points HOME and the XDG variables at a temporary folder.
#include <stdlib.h>

#include "disk/disk_backend.h"
#include "disk/disk_test_support.h"

namespace ruvex {
namespace {

using testing::fileContent;
using testing::putFile;
using testing::TempDir;

// Runs DiskBackend::paths() against a temporary home and configuration folder and checks both the
// paths it returns and the files it copies. SetUp() points the environment at folders that are
// named but not created, and TearDown() puts the earlier values back. paths() reads the
// environment and user-dirs.dirs afresh on each call, so a test can change either and simply call
// it again. The same call performs the carry-over of settings, so it must come before any check of
// the copied files.
class AppPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
      // The value is copied into a string before setenv changes it. A variable that was not set is
      // not recorded, so it ends up unset again after the test.
      if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
    }
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    for (auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }

  RecordingLauncher launcher;
  DiskBackend disk{launcher};
  TempDir dir;
  // Built from `dir`, so it must stay declared after it: members are initialised in declaration
  // order.
  std::string home = dir / "home";
  std::string config = dir / "xdg-config";

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

// With no user-dirs.dirs to read, the documents folder falls back to the home folder, which is why
// the library is proposed directly under it.
TEST_F(AppPathsTest, a_first_start_names_folders_without_making_them) {
  AppPaths paths = disk.paths();
  EXPECT_EQ(paths, (AppPaths{config + "/com.ruvex.gangsheet", home + "/RUV Evor Odazed", "/"}));
  EXPECT_FALSE(std::filesystem::exists(config));
  EXPECT_FALSE(std::filesystem::exists(home));
}

TEST_F(AppPathsTest, the_configuration_home_defaults_to_dot_config_and_ignores_relative_values) {
  ::unsetenv("XDG_CONFIG_HOME");
  // Now that the variable is unset, the path comes from HOME plus ".config".
  EXPECT_EQ(disk.paths().config, home + "/.config/com.ruvex.gangsheet");
  ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
  EXPECT_EQ(disk.paths().config, home + "/.config/com.ruvex.gangsheet");
  ::setenv("XDG_CONFIG_HOME", (config + "/").c_str(), 1);
  // The trailing slash is stripped before joining, so the path has no doubled separator.
  EXPECT_EQ(disk.paths().config, config + "/com.ruvex.gangsheet");
}

// The cases cover $HOME expansion, spaces around the equals sign, escaped quotes and lines that
// must be ignored. "$HOME/" expands to the home folder plus a slash, which is then stripped.
// XDG_DOCUMENTS_DIRS matches the key as a prefix but is followed by "S" instead of "=", so it is
// skipped and the home folder is used.
TEST_F(AppPathsTest, the_library_goes_into_the_documents_folder_the_user_dirs_file_names) {
  struct Case {
    std::string line;
    std::string library;
  } cases[] = {
      {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"", home + "/Dokumente/RUV Evor Odazed"},
      {"  XDG_DOCUMENTS_DIR = \"/srv/shop docs/\"", "/srv/shop docs/RUV Evor Odazed"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/Say \\\"hi\\\"\"", home + "/Say \"hi\"/RUV Evor Odazed"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/\"", home + "/RUV Evor Odazed"},
      {"XDG_DOCUMENTS_DIR=\"relative/docs\"", home + "/RUV Evor Odazed"},
      {"# XDG_DOCUMENTS_DIR=\"/commented\"", home + "/RUV Evor Odazed"},
      {"XDG_DOCUMENTS_DIRS=\"/other\"", home + "/RUV Evor Odazed"},
  };
  for (const Case& c : cases) {
    // The desktop line comes first to show that other keys are passed over.
    putFile(config + "/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n" + c.line + "\n");
    EXPECT_EQ(disk.paths().defaultLibrary, c.library) << c.line;
  }
}

TEST_F(AppPathsTest, earlier_settings_are_carried_over_once_and_never_replace_anything) {
  const std::string now = config + "/com.ruvex.gangsheet";
  const std::string earlier = config + "/com.fernstone.rerarovozuze";
  struct Case {
    const char* what;
    // The first four flags say which files exist before the call, the next two which ones must be
    // copied.
    bool earlierSettings, earlierSheet, nowSettings, nowSheet;
    bool copiesSettings, copiesSheet;
  } cases[] = {
      {"nothing earlier", false, false, false, false, false, false},
      {"after an update", true, true, false, false, true, true},
      {"only the earlier sheet", false, true, false, false, false, false},
      {"settings already here", true, true, true, false, false, false},
      {"sheet already here", true, true, false, true, true, false},
  };
  // The closing 0xFF byte is not valid UTF-8, so the comparison holds only if the file is copied
  // as raw bytes.
  const std::string settingsBytes = "{\n  \"widthIn\": 22\n}\xFF";
  for (const Case& c : cases) {
    // The earlier and the present folder both lie under `config`, so this clears every file of the
    // previous case.
    std::filesystem::remove_all(config);
    if (c.earlierSettings) putFile(earlier + "/settings.json", settingsBytes);
    if (c.earlierSheet) putFile(earlier + "/current-sheet.json", "[old sheet]");
    if (c.nowSettings) putFile(now + "/settings.json", "mine");
    if (c.nowSheet) putFile(now + "/current-sheet.json", "[my sheet]");

    // This call does the copying that the checks below look at.
    EXPECT_EQ(disk.paths().config, now);

    // The expected content is the copied bytes, else the file already there, else "" for no file.
    // With only an earlier sheet nothing is copied, because a missing earlier settings.json ends
    // the carry-over at once.
    EXPECT_EQ(fileContent(now + "/settings.json"),
              c.copiesSettings ? settingsBytes : (c.nowSettings ? "mine" : ""))
        << c.what;
    EXPECT_EQ(fileContent(now + "/current-sheet.json"),
              c.copiesSheet ? "[old sheet]" : (c.nowSheet ? "[my sheet]" : ""))
        << c.what;
    // When nothing was copied or placed there, paths() must not have created the configuration
    // folder either.
    if (!c.copiesSettings && !c.nowSettings && !c.nowSheet) {
      EXPECT_FALSE(std::filesystem::exists(now)) << c.what;
    }
    // The earlier folder is left as it was.
    EXPECT_EQ(std::filesystem::exists(earlier + "/settings.json"), c.earlierSettings) << c.what;
    EXPECT_EQ(std::filesystem::exists(earlier + "/current-sheet.json"), c.earlierSheet) << c.what;
  }
}

TEST_F(AppPathsTest, an_unreadable_earlier_file_is_skipped_without_failing) {
  const std::string earlier = config + "/com.fernstone.rerarovozuze";
  putFile(earlier + "/settings.json", "{}");
  std::filesystem::create_directories(earlier + "/current-sheet.json");  // a folder cannot be read
  // The failed read is caught for that one file inside the copying loop, so paths() still returns
  // and the settings copied before it stay.
  EXPECT_EQ(disk.paths().config, config + "/com.ruvex.gangsheet");
  EXPECT_EQ(fileContent(config + "/com.ruvex.gangsheet/settings.json"), "{}");
  // Reading fails before the write begins, so nothing appears at the target.
  EXPECT_FALSE(std::filesystem::exists(config + "/com.ruvex.gangsheet/current-sheet.json"));
}

}  // namespace
}  // namespace ruvex
