// The reach of the page's disk commands: a Backend that lets through only paths inside the shop's
// own folders (the library with its Customers and Order Sheets, the configuration folder, the RIP
// hot folder) and the exact files and folders the host itself handed to the page (a picker, a
// drop, a folder chosen in the settings), each judged after every link in it is resolved.
// Everything else is refused with one text, whoever asks: a script that found its way into the
// page, or a program that learned the browser mode's token, reaches no other file of the user's.
//
// Every operation of Backend is forwarded here with its check; one added to Backend must be too.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "disk/backend.h"

namespace ruvex {

// Where the library and hot folder that the commands may reach come from.
enum class ChosenFolders {
  // Only folders the host's own folder chooser handed over (the window). They are kept in a file
  // of the configuration folder that no command reaches, so a settings file rewritten through the
  // commands cannot move the library elsewhere; the first start seeds it from the settings.
  FromChooser,
  // Whatever the settings file names (a browser, where the page itself asks for a folder path).
  FromSettings,
};

struct ScopeRules {
  ChosenFolders folders = ChosenFolders::FromChooser;
  // Folders the commands may always reach besides the configuration folder and the default
  // library (the browser mode's folder for picked files).
  std::vector<std::string> alwaysOpen;
};

// The name of the file, in the configuration folder, that keeps the chosen folders.
inline constexpr std::string_view kChosenFoldersFile = ".chosen-folders.json";

class ScopedBackend : public Backend {
 public:
  // `inner` answers every operation that passes; it must outlive this object.
  ScopedBackend(Backend& inner, ScopeRules rules);

  // The host handed the page this file (a picker, a drop) or folder (the folder chooser, a drop):
  // from now on the commands reach it, and a folder with everything inside it. A folder the shop
  // chose as its library or hot folder is kept for later starts too (with the chooser's folders).
  // Safe to call from any thread.
  enum class Keep { ThisRun, Always };
  void grantFile(const std::string& path);
  void grantFolder(const std::string& path, Keep keep);

  // Throws the refusal unless the commands may reach `path`.
  void check(const std::string& path);

  bool real() const override { return inner_.real(); }
  AppPaths paths() override { return inner_.paths(); }
  std::vector<DirEntry> listDir(const std::string& path) override;
  void makeDir(const std::string& path) override;
  bool exists(const std::string& path) override;
  std::vector<uint8_t> readBytes(const std::string& path) override;
  std::vector<uint8_t> readHead(const std::string& path, uint64_t len) override;
  std::optional<std::string> readText(const std::string& path) override;
  void writeText(const std::string& path, std::string_view text, WriteMode mode) override;
  VersionedText readTextVersioned(const std::string& path) override;
  bool replaceTextIf(const std::string& path, std::string_view text, const std::string& version) override;
  void writeBytes(const std::string& path, std::span<const uint8_t> bytes, WriteMode mode) override;
  std::unique_ptr<PartWriter> beginWrite(const std::string& path, WriteMode mode) override;
  void copyFile(const std::string& from, const std::string& to) override;
  void renamePath(const std::string& from, const std::string& to) override;
  void deletePath(const std::string& path, const std::string& library) override;
  void discardOrderSheetFile(const std::string& path, const std::string& library) override;
  void open(const std::string& path) override;
  void reveal(const std::string& path) override;

 private:
  // The path with every link and "." resolved, judged component by component; nothing when it
  // cannot be told (not absolute, a ".." past what exists, a dangling link).
  std::optional<std::string> resolved(const std::string& path) const;
  bool isInside(const std::string& path, const std::string& root) const;
  std::vector<std::string> roots();
  // After a write that may have changed the settings file, learns its folders again.
  void noteChanged(const std::string& path);
  // On the disk the settings file may also change under the commands (edited by hand, or by
  // another program of the user's): its folders are learnt again whenever it has.
  void refreshSettingsFolders();
  void loadSettingsFolders();
  void loadChosenFolders();
  void saveChosenFolders();

  Backend& inner_;
  const ScopeRules rules_;
  const AppPaths paths_;
  const std::string settingsFile_;
  const std::string chosenFile_;
  std::mutex mutex_;
  std::vector<std::string> folders_;         // resolved: the chosen or the settings' folders
  std::vector<std::string> grantedFolders_;  // resolved: handed over in this run
  std::vector<std::string> grantedFiles_;    // resolved: handed over in this run
  std::string settingsStamp_;                // the settings file's size and times when last read
};

}  // namespace ruvex
