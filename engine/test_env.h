// Test support: setting and clearing environment variables the same way on every system.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

namespace ruvex::testing {

inline void setEnv(const std::string& name, const std::string& value) {
#ifdef _WIN32
  ::_putenv_s(name.c_str(), value.c_str());
#else
  ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

inline void unsetEnv(const std::string& name) {
#ifdef _WIN32
  ::_putenv_s(name.c_str(), "");  // an empty value removes the variable here
#else
  ::unsetenv(name.c_str());
#endif
}

// Local time becomes UTC for the rest of the process.
inline void useUtcAsLocalTime() {
  setEnv("TZ", "UTC");
#ifdef _WIN32
  ::_tzset();
#else
  ::tzset();
#endif
}

// The seconds since 1970 of a broken-down UTC time.
inline long long secondsOfUtc(std::tm t) {
#ifdef _WIN32
  return ::_mkgmtime(&t);
#else
  return ::timegm(&t);
#endif
}

}  // namespace ruvex::testing
