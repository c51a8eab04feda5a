// Test support: runs the built gangsheet program and collects what it printed and its exit status.
#pragma once

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#ifdef _WIN32
#include <process.h>
#endif
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace ruvex::testing {

// A path written with "/" as the system writes it ("\\" between components on Windows).
inline std::string nativePath(std::string path) {
#ifdef _WIN32
  for (char& c : path) c = c == '/' ? '\\' : c;
#endif
  return path;
}

// Skips the rest of a test on Windows, where what it checks is a POSIX system's own (its error
// texts, its devices, its shell).
#ifdef _WIN32
#define RUVEX_POSIX_ONLY(why) GTEST_SKIP() << (why)
#else
#define RUVEX_POSIX_ONLY(why) static_cast<void>(0)
#endif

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
#ifdef _WIN32
  // cmd.exe runs it: double quotes, and "cd /d" to change drives too.
  const std::string base =
      ::testing::TempDir() + "gangsheet_" + std::to_string(::_getpid()) + "_" + std::to_string(++serial);
  const std::string q = "\"";
  std::ofstream(base + ".in", std::ios::binary) << input;
  const std::string program = command.empty() ? q + GANGSHEET_EXE + q + " " + args : command;
  std::string cmd =
      program + " < " + q + base + ".in" + q + " > " + q + base + ".out" + q + " 2> " + q + base + ".err" + q;
  if (!dir.empty()) cmd = "cd /d " + q + dir.string() + q + " && " + cmd;
  // cmd.exe takes a whole line in quotes as one command.
  const int raw = std::system((q + cmd + q).c_str());
  ProgramRun r;
  r.status = raw;
#else
  const std::string base =
      ::testing::TempDir() + "gangsheet_" + std::to_string(getpid()) + "_" + std::to_string(++serial);
  std::ofstream(base + ".in", std::ios::binary) << input;
  const std::string program = command.empty() ? std::string("'") + GANGSHEET_EXE + "' " + args : command;
  std::string cmd = program + " < '" + base + ".in' > '" + base + ".out' 2> '" + base + ".err'";
  if (!dir.empty()) cmd = "cd '" + dir.string() + "' && " + cmd;
  const int raw = std::system(cmd.c_str());
  ProgramRun r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
  r.out = slurp(base + ".out");
  r.err = slurp(base + ".err");
  for (const char* ext : {".in", ".out", ".err"}) std::remove((base + ext).c_str());
  return r;
}

}  // namespace ruvex::testing
