// The commands only the desktop window answers, run on the window's thread: the folder and PNG
// pickers, the page's alert and confirm as message dialogs, and the diagnostic log.
//
//   pick_folder {title, start} → the chosen folder, or null when cancelled
//   pick_pngs {}               → the chosen PNG files (empty when cancelled)
//   alert {text}               → null, once the user pressed OK
//   confirm {text}             → true for OK, false for Cancel or a closed dialog
//   log_line {text}            → null, after appending the line to ruvex.log
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <string_view>

#include "command/command_table.h"
#include "disk/scoped_backend.h"

namespace ruvex {

class HostCommands {
 public:
  using Done = std::function<void(CommandAnswer)>;

  HostCommands(GtkWindow* owner, std::string logPath);

  bool has(std::string_view name) const;
  // Runs a host command; `done` is called on the window's thread, at once or when the dialog the
  // command shows is closed.
  void run(std::string_view name, const CommandCall& call, Done done);

  const std::string& logPath() const { return logPath_; }

  // What the pickers hand to the page is recorded in `scope`, so that the commands may reach it.
  void grantInto(ScopedBackend& scope) { scope_ = &scope; }

 private:
  void pickFolder(const CommandCall& call, Done done);
  void pickPngs(Done done);
  void message(const CommandCall& call, bool question, Done done);
  CommandAnswer logLine(const CommandCall& call);

  GtkWindow* owner_;
  std::string logPath_;
  ScopedBackend* scope_ = nullptr;
};

}  // namespace ruvex
