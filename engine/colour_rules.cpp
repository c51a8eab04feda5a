// Colour-profile classification from the iCCP data and the texts of the sheet's colour and DPI rules.
#include "engine/colour_rules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/ascii_text.h"
#include "engine/gang_error.h"
#include "engine/number_text.h"
#include "engine/png_shared.h"
#include "engine/unicode_text.h"
#include "engine/zlib_stream.h"

namespace ruvex {

namespace {

// For example, U+00DC takes the two-byte branch: 0xC0 | 3 and 0x80 | 0x1C give the bytes C3 9C.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

std::string utf8Of(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) appendUtf8(out, c);
  return out;
}

std::u32string latin1(std::span<const uint8_t> bytes) {
  return {bytes.begin(), bytes.end()};
}

// White space as text trimming knows it: ASCII blanks and controls, no-break and typographic spaces.
bool isSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// Zeros go first, since isSpace does not count them: left in place, the padding of "Name \0\0"
// would shield the blank before it.
std::u32string trimmed(std::u32string s) {
  while (!s.empty() && s.back() == 0) s.pop_back();
  size_t b = 0, e = s.size();
  while (b < e && isSpace(s[b])) ++b;
  while (e > b && isSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Big-endian UTF-16 code units to code points; a lone surrogate becomes U+FFFD.
std::u32string utf16be(std::span<const uint8_t> bytes) {
  std::u32string out;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char32_t u = (char32_t(bytes[i]) << 8) | bytes[i + 1];
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      const char32_t l = (char32_t(bytes[i + 2]) << 8) | bytes[i + 3];
      if (l >= 0xDC00 && l <= 0xDFFF) {
        // D83D DE00, for example, gives 0x10000 + 0xF400 + 0x200 = U+1F600. The extra step of 2
        // passes the low half, which would otherwise come out again as U+FFFD.
        out += char32_t(0x10000 + ((u - 0xD800) << 10) + (l - 0xDC00));
        i += 2;
        continue;
      }
    }
    out += (u >= 0xD800 && u <= 0xDFFF) ? char32_t(0xFFFD) : u;
  }
  return out;
}

// "s", any run of white space (none included), "rgb", ignoring case.
bool mentionsSrgb(const std::u32string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (asciiLower(text[i]) != 's') continue;
    size_t j = i + 1;
    while (j < text.size() && isSpace(text[j])) ++j;
    if (j + 3 <= text.size() && asciiLower(text[j]) == 'r' && asciiLower(text[j + 1]) == 'g' &&
        asciiLower(text[j + 2]) == 'b') {
      return true;
    }
  }
  return false;
}

// What could be read from the profile itself: its colour space and its description.
struct ProfileReading {
  std::optional<std::u32string> space;
  std::optional<std::u32string> description;
};

// Leaves r.description unset when the tag's type is neither of the two read here or its fixed part
// does not fit. The offsets come from the file, so they are added in 64 bits, where 32-bit values
// cannot wrap around.
void readDescription(std::span<const uint8_t> p, uint64_t offset, ProfileReading& r) {
  const uint64_t size = p.size();
  if (offset + 4 > size) return;
  const uint8_t* type = p.data() + offset;
  if (std::memcmp(type, "desc", 4) == 0) {
    if (offset + 12 > size) return;
    const uint32_t count = readU32be(p.data() + offset + 8);
    // The stored count includes the closing zero: 17 for a text of 16 characters. Taking 1 from a
    // count of 0 would wrap to about four billion.
    const uint64_t n = count > 0 ? count - 1 : 0;
    const uint64_t start = offset + 12;
    const uint64_t end = std::min(size, start + n);
    r.description = latin1(p.subspan(start, end > start ? end - start : 0));
  } else if (std::memcmp(type, "mluc", 4) == 0) {
    if (offset + 12 > size) return;
    if (readU32be(p.data() + offset + 8) == 0) return;
    if (offset + 28 > size) return;
    // The first record is used whatever its language. Its length is in bytes, and its text offset
    // counts from the start of the tag, not of the profile.
    const uint64_t length = readU32be(p.data() + offset + 20);
    const uint64_t start = offset + readU32be(p.data() + offset + 24);
    if (start >= size) {
      r.description = std::u32string();
      return;
    }
    const uint64_t end = std::min(size, start + length);
    r.description = utf16be(p.subspan(start, end - start));
  }
}

// A short profile still gives what fits: nothing under 20 bytes, the colour space alone under 132,
// and the tag table from there on.
ProfileReading readProfile(std::span<const uint8_t> p) {
  ProfileReading r;
  if (p.size() < 20) return r;
  r.space = latin1(p.subspan(16, 4));
  if (p.size() < 132) return r;
  const uint64_t count = readU32be(p.data() + 128);
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t entry = 132 + 12 * i;
    // The count is whatever the file claims, so this check ends the walk where the data really
    // ends.
    if (entry + 12 > p.size()) break;
    if (std::memcmp(p.data() + entry, "desc", 4) == 0) {
      readDescription(p, readU32be(p.data() + entry + 4), r);
      break;
    }
  }
  return r;
}

// The keyword runs up to the first zero byte; that zero and one method byte come before the
// compressed profile. The name is the trimmed description, or the keyword when there is none or it
// is blank.
ProfileFacts embedded(std::span<const uint8_t> icc) {
  const auto zero = std::find(icc.begin(), icc.end(), uint8_t{0});
  const std::u32string keyword = latin1(std::span(icc.begin(), zero));
  ProfileReading reading;
  const size_t keywordEnd = size_t(zero - icc.begin());
  // Without a zero byte, keywordEnd is the whole size, so nothing is inflated.
  if (keywordEnd + 2 <= icc.size()) {
    try {
      const auto profile = gangStream_("in", "deflate", icc.subspan(keywordEnd + 2), kMaxProfileBytes);
      reading = readProfile(profile);
    } catch (const GangError&) {
      // Damaged or oversized: judged by the keyword alone.
    }
  }
  std::u32string name = trimmed(reading.description.value_or(keyword));
  if (name.empty()) name = keyword;
  ProfileFacts f;
  f.kind = "icc";
  f.space = utf8Of(reading.space.value_or(U"????"));
  f.name = name.empty() ? "unnamed profile" : utf8Of(name);
  f.srgbLike = f.space == "RGB " && mentionsSrgb(name + U" " + keyword);
  // With the key of untagged pictures, sRGB-like profiles fall into their group in
  // gangProfileProblems_, whatever their names.
  f.key = f.srgbLike ? "srgb" : f.space + "|" + lowerCase(f.name);
  return f;
}

std::string whatSpace(const std::string& space) {
  if (space == "CMYK") return "a CMYK";
  if (space == "GRAY") return "a greyscale";
  if (space == "Lab ") return "a Lab";
  return "a non-RGB";
}

}  // namespace

Json toJson(const ProfileFacts& f) {
  return Json{
      {"kind", f.kind}, {"space", f.space}, {"name", f.name}, {"srgbLike", f.srgbLike}, {"key", f.key}};
}

ProfileFacts profileFactsFromJson(const Json& j) {
  if (!j.is_object()) throw GangError("profile facts must be an object");
  auto text = [&](const char* field) {
    if (!j.contains(field) || !j[field].is_string()) {
      throw GangError(std::string("profile facts need a text ") + field);
    }
    return j[field].get<std::string>();
  };
  ProfileFacts f;
  f.kind = text("kind");
  f.space = text("space");
  f.name = text("name");
  if (!j.contains("srgbLike") || !j["srgbLike"].is_boolean())
    throw GangError("profile facts need a boolean srgbLike");
  f.srgbLike = j["srgbLike"].get<bool>();
  f.key = text("key");
  return f;
}

// Grey comes first and overrides both other arguments; an embedded profile outranks the sRGB flag.
// The three results without a profile have the key "srgb", which lets them share a sheet.
ProfileFacts gangProfile_(bool color, std::optional<std::span<const uint8_t>> icc, bool srgb) {
  if (!color) return {"none", "GRAY", "no profile", true, "srgb"};
  if (!icc)
    return srgb ? ProfileFacts{"srgb", "RGB ", "sRGB", true, "srgb"}
                : ProfileFacts{"none", "RGB ", "no profile", true, "srgb"};
  return embedded(*icc);
}

ProfileFacts gangProfile_(const DecodedImage& img) {
  std::optional<std::span<const uint8_t>> icc;
  if (img.icc) icc = std::span<const uint8_t>(*img.icc);
  return gangProfile_(img.color, icc, img.srgb);
}

std::vector<std::string> gangProfileProblems_(const std::vector<NamedProfile>& list) {
  std::vector<std::string> problems;
  for (const auto& e : list) {
    // A grey picture without a profile has the space "GRAY" but the kind "none", so it is passed
    // over here.
    if (!e.profile || e.profile->kind != "icc" || e.profile->space == "RGB ") continue;
    problems.push_back(e.name + " is tagged with " + whatSpace(e.profile->space) + " colour profile (" +
                       e.profile->name + "). Re-save it as RGB with the sRGB profile, then add it again.");
  }
  if (!problems.empty()) return problems;

  struct Group {
    std::string key;
    std::string label;
    std::vector<std::string> names;
  };
  // Groups stand in order of first appearance, which fixes the order of the text. A label is its
  // first member's name; later ones may differ in letter case, as the key is in lower case.
  std::vector<Group> groups;
  for (const auto& e : list) {
    const std::string key = e.profile ? e.profile->key : "srgb";
    const bool srgbLike = e.profile ? e.profile->srgbLike : true;
    auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.key == key; });
    if (it == groups.end()) {
      // e.profile is read here only when srgbLike is false, which needs a profile.
      groups.push_back({key, srgbLike ? "sRGB or no profile" : e.profile->name, {}});
      // The push may have moved the groups, so the iterator is taken anew.
      it = groups.end() - 1;
    }
    it->names.push_back(e.name);
  }
  if (groups.size() <= 1) return {};
  std::string parts;
  for (size_t g = 0; g < groups.size(); ++g) {
    if (g) parts += "; ";
    for (size_t n = 0; n < groups[g].names.size(); ++n) {
      if (n) parts += ", ";
      parts += groups[g].names[n];
    }
    parts += groups[g].names.size() > 1 ? " are " : " is ";
    parts += groups[g].label;
  }
  return {"The colour profiles don't match, so some colours would print wrong: " + parts +
          ". Save them all as sRGB (or all with the same profile)."};
}

namespace {

// Halves go up: 99.5 reads as 100, 134.4 as 134.
std::string roundedDpi(double dpi) {
  return shortestNumber(std::floor(dpi + 0.5));
}

}  // namespace

bool isUsableDpi(std::optional<double> dpi) {
  return dpi && std::isfinite(*dpi) && *dpi > 0 && *dpi <= kMaxUsableDpi;
}

std::string gangDpiProblem_(std::string_view name, std::optional<double> dpi, double minDpi) {
  const std::string who(name);
  if (!isUsableDpi(dpi)) {
    return who + " has no DPI saved in it. Set its print width. Ruvex does not guess or add detail.";
  }
  // The half matches the rounding in the texts: 149.5 would be shown as 150, which cannot be
  // called under 150. With that minimum the milder text below covers 135 up to 149.5.
  if (*dpi >= minDpi - 0.5) return "";
  if (*dpi >= minDpi * 0.9) {
    return who + " is " + roundedDpi(*dpi) + " DPI at this size, just under " + shortestNumber(minDpi) +
           ". It may print a little soft. Ruvex does not add detail.";
  }
  return who + " is " + roundedDpi(*dpi) + " DPI at this size, under " + shortestNumber(minDpi) +
         ". It may print blurry. Ruvex does not add detail.";
}

std::string gangMixProblem_(std::string_view name, double dpi, double sheetDpi) {
  // k is how many grid pixels one art pixel spans along a side; dpi is the divisor and must not be
  // zero. The 0.01 leaves room for rounded DPI values: 300 / 100.2 = 2.994 passes as 3, while 300
  // / 199.6 = 1.503 does not.
  const double k = sheetDpi / dpi;
  if (std::abs(k - std::floor(k + 0.5)) <= 0.01) return "";
  return std::string(name) + " is " + roundedDpi(dpi) + " DPI and the sheet file uses a " +
         shortestNumber(sheetDpi) +
         " DPI grid. They share a sheet only when one is a whole fraction of the other (such as 150 with "
         "300). "
         "Re-save the file. Ruvex does not add detail.";
}

}  // namespace ruvex
