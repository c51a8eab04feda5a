// Assembling the application's command table.
#include "host/web/app_commands.h"

#include "disk/backend.h"
#include "disk/disk_backend.h"
#include "disk/disk_commands.h"
#include "disk/launcher.h"
#include "disk/memory_backend.h"
#include "engine/gang_engine.h"
#include "engine/gang_error.h"
#include "library/library_commands.h"
#include "sheet/sheet_commands.h"

namespace ruvex {

// Builds the table of commands the page can call. The constructor picks the disk or in-memory
// library, wraps it in one scope, and registers the disk, library and sheet commands against that
// wrapper, not the bare backend. The engine and host_info commands need no library, so their
// functions take just a table and also work on an otherwise empty one.
void addEngineCommands(CommandTable& table) {
  table.add("gang", Command{Lane::Worker, Input::JsonArgs, [](const CommandCall& call) {
                              const std::string& name = call.named().text("name");
                              return CommandAnswer::ofJson(
                                  GangEngine::table().call(name, call.named().optionalList("args")));
                            }});
}

void addHostInfoCommand(CommandTable& table, HostInfo info) {
  // The handler keeps its own copy of `info`, so the answer is fixed when the command is
  // registered.
  table.add("host_info", Command{Lane::Worker, Input::JsonArgs, [info](const CommandCall&) {
                                   Json out = Json::object();
                                   out["real"] = info.real;
                                   out["pickedFolder"] = info.pickedFolder;
                                   return CommandAnswer::ofJson(std::move(out));
                                 }});
}

AppCommands::AppCommands(Library library, std::string pickedFolder, ChosenFolders folders)
    : real_(library == Library::Disk) {
  if (library == Library::Disk) {
    // The launcher comes first because the disk backend is built from a reference to it; with the
    // memory library it stays null.
    launcher_ = std::make_unique<SystemLauncher>();
    backend_ = std::make_unique<DiskBackend>(*launcher_);
  } else {
    backend_ = std::make_unique<MemoryBackend>();
  }
  ScopeRules rules{folders, {}};
  // Copied, not moved: host_info still needs the string below. An empty folder opens no extra
  // path.
  if (!pickedFolder.empty()) rules.alwaysOpen.push_back(pickedFolder);
  scoped_ = std::make_unique<ScopedBackend>(*backend_, std::move(rules));
  addDiskCommands(table_, *scoped_);
  addEngineCommands(table_);
  addLibraryCommands(table_, *scoped_);
  addSheetCommands(table_, *scoped_);
  addHostInfoCommand(table_, HostInfo{real_, std::move(pickedFolder)});
}

// Defined here because the header only forward-declares Launcher and Backend, and unique_ptr needs
// the complete types to delete them.
AppCommands::~AppCommands() = default;

}  // namespace ruvex
