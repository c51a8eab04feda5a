// Test support: runs the built gangsheet program and collects what it printed and its exit status.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace ruvex::testing {

struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs `gangsheet ARGS` (ARGS as a shell would split it) with `input` on standard input, in the
// folder `dir` when one is given. `command`, when given, is run in its place (a wrapper such as a
// pseudo-terminal around gangsheet).
inline ProgramRun runGangsheet(const std::string& args, const std::string& input = "",
                               const std::filesystem::path& dir = {}, const std::string& command = "") {
  static int serial = 0;
  const std::string base =
      ::testing::TempDir() + "gangsheet_" + std::to_string(getpid()) + "_" + std::to_string(++serial);
  std::ofstream(base + ".in", std::ios::binary) << input;
  const std::string program = command.empty() ? std::string("'") + GANGSHEET_EXE + "' " + args : command;
  std::string cmd = program + " < '" + base + ".in' > '" + base + ".out' 2> '" + base + ".err'";
  if (!dir.empty()) cmd = "cd '" + dir.string() + "' && " + cmd;
  const int raw = std::system(cmd.c_str());
  ProgramRun r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = slurp(base + ".out");
  r.err = slurp(base + ".err");
  for (const char* ext : {".in", ".out", ".err"}) std::remove((base + ext).c_str());
  return r;
}

}  // namespace ruvex::testing
