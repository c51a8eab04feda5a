// gangsheet's subcommands: each source file registers one at start-up.
#pragma once

#include <iostream>
#include <string_view>
#include <vector>

namespace ruvex::cli {

struct Subcommand {
  std::string_view name;
  std::string_view summary;           // one line for `gangsheet --help`
  int (*run)(int argc, char** argv);  // argv[0] is the subcommand's name
};

// Adds a subcommand; returns true so it can initialise a static.
bool registerSubcommand(const Subcommand& command);
const std::vector<Subcommand>& subcommands();

// Exit codes shared by the subcommands.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed =
    1;  // the work could not be done (a build that fails, a file that cannot be read)
inline constexpr int kExitUsage = 2;  // the request itself is malformed

// A malformed request: its one-line reason and where the help is, on standard error.
inline int usageError(std::string_view command, std::string_view reason) {
  std::cerr << "gangsheet " << command << ": " << reason << "\nRun `gangsheet " << command
            << " --help` for the usage.\n";
  return kExitUsage;
}

}  // namespace ruvex::cli
