// gangsheet: Ruvex's command-line tool — the engine and services without a window.
#include <cstring>
#include <iostream>
#include <string>

#include "cli/subcommand.h"
#include "engine/gang_error.h"

namespace ruvex::cli {

namespace {

std::vector<Subcommand>& registry() {
  static std::vector<Subcommand> all;
  return all;
}

void printHelp(std::ostream& out) {
  out << "usage: gangsheet <command> [arguments]\n\n"
         "Lays out and writes DTF gang sheets from PNG designs.\n\ncommands:\n";
  for (const auto& c : subcommands()) {
    out << "  " << c.name << std::string(c.name.size() < 10 ? 10 - c.name.size() : 1, ' ') << c.summary
        << "\n";
  }
  out << "\nRun `gangsheet <command> --help` for a command's own arguments.\n";
}

}  // namespace

bool registerSubcommand(const Subcommand& command) {
  registry().push_back(command);
  return true;
}

const std::vector<Subcommand>& subcommands() {
  return registry();
}

}  // namespace ruvex::cli

int main(int argc, char** argv) {
  using namespace ruvex::cli;
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    printHelp(argc < 2 ? std::cerr : std::cout);
    return argc < 2 ? kExitUsage : kExitOk;
  }
  for (const auto& c : subcommands()) {
    if (c.name != argv[1]) continue;
    try {
      return c.run(argc - 1, argv + 1);
    } catch (const std::exception& e) {
      std::cerr << ruvex::failureText(e, "gangsheet " + std::string(c.name)) << "\n";
      return kExitFailed;
    }
  }
  std::cerr << "gangsheet: unknown command \"" << argv[1] << "\" (see gangsheet --help)\n";
  return kExitUsage;
}
