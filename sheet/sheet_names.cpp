// Naming saved sheets.
#include "sheet/sheet_names.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdio>

#include "engine/ascii_text.h"

namespace ruvex {

namespace {

// White space as the page's text functions know it (line breaks and Unicode spaces included).
bool isSpace(char16_t c) {
  switch (c) {
    case u'\t':
    case u'\n':
    case 0x0B:
    case 0x0C:
    case u'\r':
    case u' ':
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool isForbidden(char16_t c) {
  return c < 0x20 || c == u'\\' || c == u'/' || c == u':' || c == u'*' || c == u'?' || c == u'"' ||
         c == u'<' || c == u'>' || c == u'|';
}

std::u16string trimmed(const std::u16string& s) {
  size_t b = 0, e = s.size();
  while (b < e && isSpace(s[b])) ++b;
  while (e > b && isSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// con, prn, aux, nul, com0–com9 and lpt0–lpt9, alone or followed by a dot and anything.
bool isReservedDeviceName(const std::u16string& s) {
  auto starts = [&](const char16_t* word) {
    size_t i = 0;
    for (; word[i]; ++i) {
      if (i >= s.size() || asciiLower(s[i]) != word[i]) return size_t{0};
    }
    return i;
  };
  size_t n = 0;
  for (const char16_t* w : {u"con", u"prn", u"aux", u"nul"}) {
    if ((n = starts(w)) != 0) break;
  }
  if (n == 0) {
    for (const char16_t* w : {u"com", u"lpt"}) {
      size_t k = starts(w);
      if (k != 0 && k < s.size() && s[k] >= u'0' && s[k] <= u'9') {
        n = k + 1;
        break;
      }
    }
  }
  if (n == 0) return false;
  return n == s.size() || s[n] == u'.';
}

std::string toUtf8(const std::u16string& s) {
  std::string out;
  icu::UnicodeString(s.data(), static_cast<int32_t>(s.size())).toUTF8String(out);
  return out;
}

// Where the first n characters of s end, counting a surrogate pair as one character (a code point),
// as the page counts them; s.size() when s is shorter.
size_t endOfCharacters(const std::u16string& s, size_t n) {
  size_t at = 0;
  for (size_t count = 0; count < n && at < s.size(); ++count) {
    const bool high = s[at] >= 0xD800 && s[at] <= 0xDBFF;
    const bool pair = high && at + 1 < s.size() && s[at + 1] >= 0xDC00 && s[at + 1] <= 0xDFFF;
    at += pair ? 2 : 1;
  }
  return at;
}

std::u16string fromUtf8(std::string_view text) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  return std::u16string(u.getBuffer(), static_cast<size_t>(u.length()));
}

}  // namespace

std::string cleanName(std::string_view text) {
  std::u16string s = fromUtf8(text);
  for (char16_t& c : s) {
    if (isForbidden(c)) c = u' ';
  }
  std::u16string squeezed;
  for (char16_t c : s) {
    if (isSpace(c)) {
      if (squeezed.empty() || squeezed.back() != u' ') squeezed.push_back(u' ');
    } else {
      squeezed.push_back(c);
    }
  }
  s = trimmed(squeezed);
  // Dots and spaces go together at the start, so ". .x" never comes out as the hidden ".x".
  size_t lead = 0;
  while (lead < s.size() && (s[lead] == u'.' || isSpace(s[lead]))) ++lead;
  s.erase(0, lead);
  auto dropTrailingDots = [](std::u16string& t) {
    size_t end = t.size();
    while (end > 0 && (t[end - 1] == u'.' || isSpace(t[end - 1]))) --end;
    t.resize(end);
  };
  dropTrailingDots(s);
  // The cut to 120 characters (code points, so an emoji counts once and is never cut in two) keeps
  // room for the " _" of a device name and never exposes a trailing dot.
  const std::u16string suffix = isReservedDeviceName(s) ? u" _" : u"";
  const size_t keep = endOfCharacters(s, kMaxNameCharacters - suffix.size());
  if (keep < s.size()) {
    s.resize(keep);
    dropTrailingDots(s);
  }
  return toUtf8(trimmed(s + suffix));
}

std::string stamp(std::time_t when) {
  std::tm t{};
  localtime_r(&when, &t);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

std::string isoUtc(long long msSince1970) {
  long long secs = msSince1970 / 1000;
  long long ms = msSince1970 % 1000;
  if (ms < 0) {
    ms += 1000;
    --secs;
  }
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm u{};
  gmtime_r(&t, &u);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", u.tm_year + 1900, u.tm_mon + 1,
                u.tm_mday, u.tm_hour, u.tm_min, u.tm_sec, static_cast<int>(ms));
  return buf;
}

std::vector<std::string> sheetFileNames(const std::string& base, size_t n) {
  if (n == 1) return {base + ".png"};
  std::vector<std::string> out;
  out.reserve(n);
  for (size_t k = 1; k <= n; ++k)
    out.push_back(base + "-" + std::to_string(k) + "of" + std::to_string(n) + ".png");
  return out;
}

std::string baseName(std::string_view path) {
  size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

SheetNameClaim::SheetNameClaim(std::string base, size_t sheets, std::set<std::string> takenLower)
    : base_(std::move(base)), sheets_(sheets), taken_(std::move(takenLower)), candidate_(base_) {}

bool SheetNameClaim::isFree(const std::string& candidate) const {
  if (taken_.count(lowerCase(candidate + ".json"))) return false;
  for (const std::string& f : sheetFileNames(candidate, sheets_)) {
    if (taken_.count(lowerCase(f))) return false;
  }
  return true;
}

std::string SheetNameClaim::next() {
  while (!isFree(candidate_)) {
    ++number_;
    candidate_ = base_ + "-" + std::to_string(number_);
  }
  return candidate_;
}

void SheetNameClaim::refused(const std::string& candidate) {
  taken_.insert(lowerCase(candidate + ".json"));
}

}  // namespace ruvex
