// Small text helpers that look only at ASCII: lower case, case-blind comparisons, the ".png" suffix
// and hexadecimal digits. Anything outside ASCII passes through unchanged; text a person reads is
// folded by unicode_text instead.
#pragma once

#include <string>
#include <string_view>

namespace ruvex {

// c in lower case when it is an ASCII capital, else c. For any character type.
template <typename Char>
constexpr Char asciiLower(Char c) {
  return c >= Char('A') && c <= Char('Z') ? static_cast<Char>(c + ('a' - 'A')) : c;
}

inline std::string asciiLowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiLower(c);
  return out;
}

inline bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

inline bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

inline bool endsWithIgnoringAsciiCase(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && equalsIgnoringAsciiCase(text.substr(text.size() - tail.size()), tail);
}

// The name ends in ".png" in any case (".png" alone included).
inline bool hasPngSuffix(std::string_view name) {
  return endsWithIgnoringAsciiCase(name, ".png");
}

// The name without a final ".png" in any case.
inline std::string withoutPngSuffix(std::string_view name) {
  return std::string(hasPngSuffix(name) ? name.substr(0, name.size() - 4) : name);
}

// The value of a hexadecimal digit in either case, or -1 for any other character.
constexpr int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace ruvex
