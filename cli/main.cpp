// gangsheet: Ruvex's command-line tool — the engine and services without a window.
#ifdef _WIN32
#include <windows.h>
// The console's stream modes and the wide command line.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#endif

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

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

#ifdef _WIN32
// The arguments as UTF-8, from the wide command line (the narrow one is in the code page of the
// system's language, where a customer's "Zoë" or "東京" would be lost).
std::vector<std::string> utf8Arguments() {
  std::vector<std::string> out;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 0; wide && i < count; ++i) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string arg(n > 0 ? static_cast<size_t>(n - 1) : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), n, nullptr, nullptr);
    out.push_back(std::move(arg));
  }
  LocalFree(wide);
  return out;
}

// Output is UTF-8 bytes with plain line ends, as on every other system, so a program reading it
// (or a console set to UTF-8) gets exactly what was written.
void useUtf8Bytes() {
  SetConsoleOutputCP(CP_UTF8);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
}
#endif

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
#ifdef _WIN32
  useUtf8Bytes();
  std::vector<std::string> arguments = utf8Arguments();
  std::vector<char*> pointers;
  for (std::string& a : arguments) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  if (!arguments.empty()) {
    argc = static_cast<int>(arguments.size());
    argv = pointers.data();
  }
#endif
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
