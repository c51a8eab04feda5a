// Test support: switches the C library's numbers to a decimal comma, as the window's toolkit does on
// a German desktop, so tests can show that numbers are still written and read with a full stop.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/test_env.h"

namespace ruvex::testing {

// True when a decimal comma is in effect afterwards; the locale is generated into a temporary
// folder when none is installed. False when the system can do neither.
inline bool useCommaDecimals() {
  auto commaInEffect = [] {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.1f", 1.5);
    return std::string(buf) == "1,5";
  };
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de-DE", "German_Germany.1252"}) {
    if (std::setlocale(LC_NUMERIC, name) && commaInEffect()) return true;
  }
#ifdef _WIN32
  return false;  // the system's own names above are all there is
#endif
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "ruvex-locales";
  std::filesystem::create_directories(dir);
  const std::string make =
      "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
  if (std::system(make.c_str()) == -1) return false;
  setEnv("LOCPATH", dir.string());
  return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && commaInEffect();
}

// Back to the C library's own numbers.
inline void useFullStopDecimals() {
  std::setlocale(LC_NUMERIC, "C");
  unsetEnv("LOCPATH");
}

}  // namespace ruvex::testing
