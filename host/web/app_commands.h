// The application's command table: the disk commands, the engine's pure entries (`gang`) and
// `host_info`, over either library — the real disk or the in-memory one.
#pragma once

#include <memory>
#include <string>

#include "command/command_table.h"
#include "disk/scoped_backend.h"

namespace ruvex {

class Backend;
class Launcher;

// What the page asks `host_info` for: which library it has, and where files that the browser's
// own file chooser or drops hand over are stored.
struct HostInfo {
  bool real = false;
  std::string pickedFolder;
};

// Adds `gang` {name, args} (worker lane) and `host_info` {} (worker lane) to the table.
void addEngineCommands(CommandTable& table);
void addHostInfoCommand(CommandTable& table, HostInfo info);

// Owns one library and the full command table over it. Every command reaches the library only
// within the shop's folders and what the host handed over (see ScopedBackend).
class AppCommands {
 public:
  enum class Library { Disk, Memory };
  // The disk library opens files and folders with the system; `pickedFolder` is where the
  // browser's picked and dropped files go ("/Picked" for the in-memory library), which the
  // commands may reach. `folders` says where the library and hot folder come from: the window's
  // folder chooser, or (a browser) the settings.
  AppCommands(Library library, std::string pickedFolder, ChosenFolders folders = ChosenFolders::FromSettings);
  ~AppCommands();
  AppCommands(const AppCommands&) = delete;
  AppCommands& operator=(const AppCommands&) = delete;

  const CommandTable& table() const { return table_; }
  CommandTable& table() { return table_; }
  bool real() const { return real_; }
  // Where the host records what it handed to the page.
  ScopedBackend& scope() { return *scoped_; }

 private:
  std::unique_ptr<Launcher> launcher_;
  std::unique_ptr<Backend> backend_;
  std::unique_ptr<ScopedBackend> scoped_;
  CommandTable table_;
  bool real_ = false;
};

}  // namespace ruvex
