// The seam through which the disk service asks the desktop to open or show something, so tests
// can see what would be launched without starting a program.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ruvex {

class Launcher {
 public:
  virtual ~Launcher() = default;
  // Opens the file or folder in the user's default application. Returns nothing once the system
  // has been asked, or the reason it could not be.
  virtual std::optional<std::string> openWithSystem(const std::string& path) = 0;
  // Shows the item selected in a file manager window. Returns nothing or the reason it failed.
  virtual std::optional<std::string> revealInFileManager(const std::string& path) = 0;
};

// The desktop's own means: GIO's default application for the item's URI, and the file manager's
// org.freedesktop.FileManager1.ShowItems over the session bus, falling back to opening the parent
// folder when no file manager answers. No shell and no command line is ever built from a path.
class GioLauncher : public Launcher {
 public:
  std::optional<std::string> openWithSystem(const std::string& path) override;
  std::optional<std::string> revealInFileManager(const std::string& path) override;
};

// Windows's own means: the shell's default program for the item (ShellExecuteW), and an Explorer
// window with the item selected (SHOpenFolderAndSelectItems), or its folder when that fails. No
// command line is ever built from a path.
class ShellLauncher : public Launcher {
 public:
  std::optional<std::string> openWithSystem(const std::string& path) override;
  std::optional<std::string> revealInFileManager(const std::string& path) override;
};

// The system's launcher: GioLauncher, or ShellLauncher on Windows.
#ifdef _WIN32
using SystemLauncher = ShellLauncher;
#else
using SystemLauncher = GioLauncher;
#endif

// Records what would have been launched; answers with `failure` when it is set.
class RecordingLauncher : public Launcher {
 public:
  enum class Kind { Open, Reveal };
  struct Launch {
    Kind kind;
    std::string path;
    bool operator==(const Launch&) const = default;
  };

  std::optional<std::string> openWithSystem(const std::string& path) override {
    launches.push_back({Kind::Open, path});
    return failure;
  }
  std::optional<std::string> revealInFileManager(const std::string& path) override {
    launches.push_back({Kind::Reveal, path});
    return failure;
  }

  std::vector<Launch> launches;
  std::optional<std::string> failure;
};

}  // namespace ruvex
