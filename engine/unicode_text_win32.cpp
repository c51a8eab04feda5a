// Case mapping and decomposition with the system's own text functions (LCMapStringEx,
// NormalizeString). Their case tables map one character to one; the few full mappings that
// change a text's length, and the final sigma, are applied here so names compare as they do
// elsewhere.
#include <windows.h>

#include "engine/unicode_text.h"

namespace ruvex {

namespace {

std::u16string mapped(const std::u16string& s, DWORD flags) {
  if (s.empty()) return s;
  const auto* in = reinterpret_cast<const wchar_t*>(s.data());
  const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, flags, in, static_cast<int>(s.size()), nullptr, 0,
                              nullptr, nullptr, 0);
  if (n <= 0) return s;
  std::u16string out(static_cast<size_t>(n), u'\0');
  LCMapStringEx(LOCALE_NAME_INVARIANT, flags, in, static_cast<int>(s.size()),
                reinterpret_cast<wchar_t*>(out.data()), n, nullptr, nullptr, 0);
  return out;
}

bool isCased(char16_t c) {
  const std::u16string one(1, c);
  return mapped(one, LCMAP_LOWERCASE) != one || mapped(one, LCMAP_UPPERCASE) != one;
}

// Characters a word's casing looks through: combining accents, apostrophes, the middle dot.
bool isCaseIgnorable(char16_t c) {
  return (c >= 0x300 && c <= 0x36F) || c == u'\'' || c == 0xB7 || c == 0x2019 || c == u'.' || c == u':';
}

// A capital sigma ends a word when a cased letter comes before it and none after it.
bool isFinalSigma(const std::u16string& s, size_t at) {
  size_t before = at;
  while (before > 0 && isCaseIgnorable(s[before - 1])) --before;
  if (before == 0 || !isCased(s[before - 1])) return false;
  size_t after = at + 1;
  while (after < s.size() && isCaseIgnorable(s[after])) ++after;
  return after == s.size() || !isCased(s[after]);
}

}  // namespace

std::string lowerCase(std::string_view text) {
  std::u16string s;
  for (char16_t c : utf16Of(text)) {
    if (c == 0x130) {
      s += u"i\u0307";  // I with a dot keeps its dot
    } else {
      s.push_back(c);
    }
  }
  std::u16string lower = mapped(s, LCMAP_LOWERCASE);
  if (lower.size() == s.size()) {
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == 0x3A3 && isFinalSigma(s, i)) lower[i] = 0x3C2;
    }
  }
  return utf8Of(lower);
}

std::string upperCase(std::string_view text) {
  std::u16string s;
  for (char16_t c : utf16Of(text)) {
    switch (c) {
      case 0xDF:
        s += u"SS";
        break;
      case 0xFB00:
        s += u"FF";
        break;
      case 0xFB01:
        s += u"FI";
        break;
      case 0xFB02:
        s += u"FL";
        break;
      case 0xFB03:
        s += u"FFI";
        break;
      case 0xFB04:
        s += u"FFL";
        break;
      case 0xFB05:
      case 0xFB06:
        s += u"ST";
        break;
      case 0x149:
        s += u"\u02BCN";
        break;
      default:
        s.push_back(c);
    }
  }
  return utf8Of(mapped(s, LCMAP_UPPERCASE));
}

std::optional<std::string> decomposed(std::string_view text) {
  const std::u16string s = utf16Of(text);
  if (s.empty()) return std::string();
  const auto* in = reinterpret_cast<const wchar_t*>(s.data());
  int n = NormalizeString(NormalizationD, in, static_cast<int>(s.size()), nullptr, 0);
  // The first answer is an estimate; a buffer too small is told and the call made again.
  for (int attempt = 0; attempt < 4 && n > 0; ++attempt) {
    std::u16string out(static_cast<size_t>(n), u'\0');
    const int got = NormalizeString(NormalizationD, in, static_cast<int>(s.size()),
                                    reinterpret_cast<wchar_t*>(out.data()), n);
    if (got > 0) {
      out.resize(static_cast<size_t>(got));
      return utf8Of(out);
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
    n = -got;
  }
  return std::nullopt;
}

}  // namespace ruvex
